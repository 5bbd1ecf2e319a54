#pragma once
// The X input method of a top-level window: over-the-spot pre-edit (the input method draws it at the spot the
// program gives, below the caret) where the input method offers that style, else no pre-edit at all. Callers
// hold the backend's lock.

#include "platform/base/WinTypes.h"

#include <X11/Xlib.h>

#include <string>

namespace platform::x11 {

struct InputContext {
    XIC ic{nullptr};
    bool overTheSpot{false};
};

InputContext CreateInputContext(XIM im, Window xid);
// `spot`: window coordinates of the pre-edit's baseline start.
void MoveInputSpot(const InputContext& context, POINT spot);

// Text an input method committed, as opposed to what a key types: it goes to the window as a composition's
// result, the rest as characters. `status` is the lookup's answer: a key the input method let through comes
// with its keysym (XLookupBoth), a commit as characters alone (XLookupChars).
bool IsInputMethodCommit(const InputContext& context, const std::string& text, int status);

} // namespace platform::x11
