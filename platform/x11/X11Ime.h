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

// Text an input method committed, as opposed to what the key alone types: it goes to the window as a
// composition's result, the rest as characters. `plain` is the key's text without the input method.
bool IsInputMethodCommit(const InputContext& context, const std::string& text, const std::string& plain);

} // namespace platform::x11
