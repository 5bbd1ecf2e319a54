#pragma once
// The X11 display backend: top-level windows are real X windows, each showing its surface; X input,
// moves, activation and closing come back as the window system's input and messages; the CLIPBOARD
// selection carries text to and from other X programs. One reader thread reads the display and hands each
// event to the thread that owns its window, which handles it when it next waits for messages. A window
// manager learns the windows' types, states, owners and limits, and moves and sizes them by their borders.
// A process that is not DPI-aware is shown scaled up by dpi/96.

#include "platform/win/WindowBackend.h"

#include <memory>
#include <string>

namespace platform {

// A backend on the X display `display` (null: the DISPLAY variable); null when it cannot be opened.
std::shared_ptr<IWindowBackend> CreateX11Backend(const char* display = nullptr);

// Waits until the X server has handled every request of an X11 backend (tests and benchmarks that read the
// screen or time presents); does nothing for another backend.
void SyncX11Backend(IWindowBackend& backend);

// Whether an X11 backend shows windows through memory shared with its server (MIT-SHM); set QX_X11_NO_SHM
// before it is made to have it send every picture over the connection instead.
bool X11BackendSharesMemory(IWindowBackend& backend);

// Uses the X11 backend when DISPLAY is set and QX_HEADLESS is not; answers whether it did. Called once at
// start-up, before the first window.
bool UseX11BackendIfAvailable();

} // namespace platform
