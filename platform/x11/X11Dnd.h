#pragma once
// Files dropped from other X programs (XDND, version 5): every top-level window is drop-aware; a drop is taken
// where a window of the program accepts files at the point, its text/uri-list is read from the source and
// handed to the window system as WM_DROPFILES. Only local file: URIs become files. Callers hold the backend's
// lock; the drop is posted, so no window procedure runs under it.

#include "platform/base/WinTypes.h"

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::x11 {

class Dnd {
public:
    // `toLogical` turns screen pixels into the window system's coordinates.
    Dnd(Display* dpy, std::function<POINT(POINT)> toLogical);
    void MakeAware(Window xid);
    // True when the event belonged to a drop.
    bool HandleEvent(const XEvent& ev);

private:
    void SendStatus(Window target, bool accept);
    void Finish(Window target, bool accepted);

    Display* m_dpy;
    std::function<POINT(POINT)> m_toLogical;
    Atom m_aware, m_enter, m_position, m_status, m_leave, m_drop, m_finished, m_selection, m_uriList,
        m_actionCopy, m_property;
    Window m_source{None};
    int m_x{0}, m_y{0};
};

// The local files of a text/uri-list, percent-decoded; other URIs are left out.
std::vector<std::wstring> FilesFromUriList(const std::string& list);

} // namespace platform::x11
