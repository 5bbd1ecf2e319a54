#pragma once
// The X11 display backend: top-level windows are real X windows, each showing its surface; X input,
// moves, activation and closing come back as the window system's input and messages; the CLIPBOARD
// selection carries text to and from other X programs.

#include "platform/win/WindowBackend.h"

#include <memory>
#include <string>

namespace platform {

// A backend on the X display `display` (null: the DISPLAY variable); null when it cannot be opened.
std::shared_ptr<IWindowBackend> CreateX11Backend(const char* display = nullptr);

// Uses the X11 backend when DISPLAY is set and QX_HEADLESS is not; answers whether it did. Called once at
// start-up, before the first window.
bool UseX11BackendIfAvailable();

} // namespace platform
