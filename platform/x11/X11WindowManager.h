#pragma once
// What the window manager is told about the program's top-level windows and what it says back, after the
// freedesktop window-manager hints (EWMH) and ICCCM. Callers hold the display lock.

#include "platform/base/WinTypes.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace platform::x11 {

enum class WindowType { Normal, Dialog, Utility, PopupMenu, Tooltip, Notification };

// Menus, drop-downs and tooltips: placed by the program, not by a window manager (override-redirect).
bool PlacedByTheProgram(const std::wstring& className, DWORD style, DWORD exStyle);

// The window type the styles and class of a window ask for.
WindowType WindowTypeFor(const std::wstring& className, DWORD style, DWORD exStyle, bool owned);

// States both sides may change.
struct WmState {
    bool above{false};
    bool skipTaskbar{false};
    bool maximized{false}; // vertically and horizontally
    bool hidden{false};    // minimized
    bool modal{false};     // the program's own to set: the window's owner waits for it
    bool operator==(const WmState&) const = default;
};

WmState WmStateFor(DWORD style, DWORD exStyle, bool owned);

class WindowManager {
public:
    explicit WindowManager(Display* dpy);

    // True while a window manager runs (it owns _NET_SUPPORTING_WM_CHECK).
    bool Running();

    // Hints set before the window is first mapped.
    void SetType(Window xid, WindowType type);
    void SetProcessHints(Window xid);
    void SetSizeHints(Window xid, const RECT& rc, POINT minSize, POINT maxSize);
    void SetIcon(Window xid, const std::vector<unsigned long>& cardinals); // width, height, ARGB pixels...

    // The states: written to the property while the window is not managed, else asked of the window manager.
    void ApplyState(Window xid, bool managed, const WmState& from, const WmState& to);
    // The states the window manager shows now; `iconic` also from ICCCM's WM_STATE.
    WmState ReadState(Window xid);
    bool IsIconic(Window xid);
    void Iconify(Window xid, int screen);

    // The work area of the current desktop, or false when no window manager announces one.
    bool ReadWorkArea(RECT& area);
    // Hands a press at `root` (screen pixels) over to the window manager to move (HTCAPTION) or size the window.
    void StartMoveResize(Window xid, POINT root, int hitTest);

    Atom wmState{0}, netWmState{0}, netWorkArea{0};

private:
    Atom Intern(const char* name) { return XInternAtom(m_dpy, name, False); }
    void SendToRoot(Window xid, Atom type, long a0, long a1, long a2, long a3, long a4);

    Display* m_dpy;
    Window m_root;
    Atom m_supportingCheck, m_type, m_pid, m_icon, m_moveResize, m_currentDesktop;
    Atom m_above, m_skipTaskbar, m_maxVert, m_maxHorz, m_hidden, m_modal, m_clientMachine;
    Atom m_types[6];
};

} // namespace platform::x11
