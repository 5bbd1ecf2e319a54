#pragma once
// The X11 display backend: top-level windows are real X windows, each showing its surface; X input,
// moves, activation and closing come back as the window system's input and messages; the CLIPBOARD
// selection carries text to and from other X programs. One reader thread reads the display and hands each
// event to the thread that owns its window, which handles it when it next waits for messages. A window
// manager learns the windows' types, states, owners and limits, and moves and sizes them by their borders.
// A process that is not DPI-aware is shown scaled up by dpi/96.

#include "platform/win/WindowBackend.h"

#include <functional>
#include <memory>
#include <string>

struct _XDisplay;

namespace platform {

// A backend on the X display `display` (null: the DISPLAY variable); null when it cannot be opened.
std::shared_ptr<IWindowBackend> CreateX11Backend(const char* display = nullptr);

// Waits until the X server has handled every request of an X11 backend (tests and benchmarks that read the
// screen or time presents); does nothing for another backend.
void SyncX11Backend(IWindowBackend& backend);

// Whether an X11 backend shows windows through memory shared with its server (MIT-SHM); set QX_X11_NO_SHM
// before it is made to have it send every picture over the connection instead.
bool X11BackendSharesMemory(IWindowBackend& backend);

// The X server went away (it ended, or the connection to it broke). Xlib's own handler would end the process at
// once, before the program saved anything; here the process goes on, every X request from then on does nothing,
// and `lost` runs once, on the backend's reader thread. Null: nobody is told. Set it before the loss can come.
void SetX11DisplayLostHandler(std::function<void()> lost);

// The same for a connection another part opened to the display (the web engine's toolkit): its loss no longer
// ends the process, whose own connection brings the news. Call after that part set its handlers.
void KeepProcessWhenDisplayBreaks(_XDisplay* display);

// Uses the X11 backend when DISPLAY is set and QX_HEADLESS is not; answers whether it did. Called once at
// start-up, before the first window.
bool UseX11BackendIfAvailable();

} // namespace platform
