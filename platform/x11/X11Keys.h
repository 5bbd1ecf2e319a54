#pragma once
// Key symbols of X to the window system's virtual keys. Internal to the X11 backend.

#include "platform/base/WinTypes.h"

namespace platform::x11 {

// The virtual key of an unshifted key symbol; 0 when it has none.
UINT KeySymToVirtualKey(unsigned long keysym);

} // namespace platform::x11
