/*
 * Translates Windows styles into the types and states a window manager understands, and carries
 * them over as X properties and client messages. WindowTypeFor and WmStateFor are pure functions
 * of the styles; WindowManager writes their results and reads back what the desktop reports. A
 * state change takes one of two paths: before the window is managed its property is written
 * directly, afterwards a request is sent to the root window. Property reads go through
 * ReadCardinals, whose empty result stands for no usable answer.
 */
#include "platform/x11/X11WindowManager.h"

#include "platform/win/WinUser.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <climits>

namespace platform::x11 {

namespace {

// The action codes of a _NET_WM_STATE request, and the source indication that marks a request as
// coming from a normal application.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;

const wchar_t kDialogClass[] = L"#32770";

// _NET_WM_MOVERESIZE directions.
constexpr long kSizeTopLeft = 0, kSizeTop = 1, kSizeTopRight = 2, kSizeRight = 3, kSizeBottomRight = 4, kSizeBottom = 5,
               kSizeBottomLeft = 6, kSizeLeft = 7, kMove = 8;

// Hit tests that are no border or corner, HTCAPTION among them, fall through to a move.
long MoveResizeDirection(int hitTest) {
    switch (hitTest) {
    case HTLEFT:
        return kSizeLeft;
    case HTRIGHT:
        return kSizeRight;
    case HTTOP:
        return kSizeTop;
    case HTBOTTOM:
        return kSizeBottom;
    case HTTOPLEFT:
        return kSizeTopLeft;
    case HTTOPRIGHT:
        return kSizeTopRight;
    case HTBOTTOMLEFT:
        return kSizeBottomLeft;
    case HTBOTTOMRIGHT:
        return kSizeBottomRight;
    default:
        return kMove;
    }
}

// A missing property, another type or a format other than 32 all give an empty vector, so callers
// need just check the size. At most 1024 items are read; Xlib hands format 32 data over as long
// whatever the width of long.
std::vector<long> ReadCardinals(Display* dpy, Window xid, Atom property, Atom type) {
    std::vector<long> out;
    Atom actual;
    int format;
    unsigned long count = 0, rest;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, xid, property, 0, 1024, False, type, &actual, &format, &count, &rest, &data) ==
            Success &&
        data && format == 32) {
        auto* values = reinterpret_cast<long*>(data);
        out.assign(values, values + count);
    }
    // Xlib may allocate a buffer even when the value is not usable, so it is freed on that path as
    // well.
    if (data)
        XFree(data);
    return out;
}

} // namespace

// WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a
// popup tool window with just WS_BORDER still counts as placed by the program.
bool PlacedByTheProgram(const std::wstring& className, DWORD style, DWORD exStyle) {
    // A dialog draws its own caption and keeps off the taskbar as a tool window, yet stays a dialog.
    return (style & WS_POPUP) && (exStyle & WS_EX_TOOLWINDOW) && (style & WS_CAPTION) != WS_CAPTION &&
           className != kDialogClass;
}

// The order of the tests decides. A toast is also a popup tool window, so it must be recognised
// before PopupMenu, and PopupMenu before the wider Utility test. A captioned tool window of the
// dialog class passes all of these and ends as Dialog, unless WS_EX_APPWINDOW makes it Normal
// first.
WindowType WindowTypeFor(const std::wstring& className, DWORD style, DWORD exStyle, bool owned) {
    if (className == L"tooltips_class32")
        return WindowType::Tooltip;
    bool popup = (style & WS_POPUP) != 0;
    bool tool = (exStyle & WS_EX_TOOLWINDOW) != 0;
    bool dialog = className == kDialogClass;
    // A toast: shown over everything without taking the keyboard.
    if (popup && tool && (exStyle & WS_EX_NOACTIVATE) && (exStyle & WS_EX_TOPMOST))
        return WindowType::Notification;
    if (PlacedByTheProgram(className, style, exStyle))
        return WindowType::PopupMenu;
    if (tool && !dialog)
        return WindowType::Utility;
    // An owned window with a taskbar button of its own is a window of its own to the window manager.
    if (exStyle & WS_EX_APPWINDOW)
        return WindowType::Normal;
    if (owned || dialog || (style & DS_MODALFRAME))
        return WindowType::Dialog;
    return WindowType::Normal;
}

// The modal flag stays false because it is not derived from the styles; a caller that needs it
// sets it on the result. An owned window with WS_EX_APPWINDOW keeps its taskbar entry, but adding
// WS_EX_TOOLWINDOW takes it away again.
WmState WmStateFor(DWORD style, DWORD exStyle, bool owned) {
    WmState s;
    s.above = (exStyle & WS_EX_TOPMOST) != 0;
    // As a taskbar shows them: unowned windows and WS_EX_APPWINDOW, never tool windows.
    s.skipTaskbar = (exStyle & WS_EX_TOOLWINDOW) || (owned && !(exStyle & WS_EX_APPWINDOW));
    s.maximized = (style & WS_MAXIMIZE) != 0;
    s.hidden = (style & WS_MINIMIZE) != 0;
    return s;
}

WindowManager::WindowManager(Display* dpy) : m_dpy(dpy), m_root(DefaultRootWindow(dpy)) {
    wmState = Intern("WM_STATE");
    netWmState = Intern("_NET_WM_STATE");
    netWorkArea = Intern("_NET_WORKAREA");
    m_supportingCheck = Intern("_NET_SUPPORTING_WM_CHECK");
    m_type = Intern("_NET_WM_WINDOW_TYPE");
    m_pid = Intern("_NET_WM_PID");
    m_icon = Intern("_NET_WM_ICON");
    m_moveResize = Intern("_NET_WM_MOVERESIZE");
    m_currentDesktop = Intern("_NET_CURRENT_DESKTOP");
    m_clientMachine = Intern("WM_CLIENT_MACHINE");
    m_above = Intern("_NET_WM_STATE_ABOVE");
    m_skipTaskbar = Intern("_NET_WM_STATE_SKIP_TASKBAR");
    m_maxVert = Intern("_NET_WM_STATE_MAXIMIZED_VERT");
    m_maxHorz = Intern("_NET_WM_STATE_MAXIMIZED_HORZ");
    m_hidden = Intern("_NET_WM_STATE_HIDDEN");
    m_modal = Intern("_NET_WM_STATE_MODAL");
    // Must follow the order of the WindowType enumerators, because SetType uses the enumerator's
    // value as the index into m_types.
    const char* types[6] = {"_NET_WM_WINDOW_TYPE_NORMAL",  "_NET_WM_WINDOW_TYPE_DIALOG",
                            "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                            "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION"};
    for (int i = 0; i < 6; ++i)
        m_types[i] = Intern(types[i]);
}

// The window manager publishes its check window on the root; an absent or zero value counts as
// none running.
bool WindowManager::Running() {
    auto check = ReadCardinals(m_dpy, m_root, m_supportingCheck, XA_WINDOW);
    return !check.empty() && check[0] != 0;
}

void WindowManager::SetType(Window xid, WindowType type) {
    Atom atom = m_types[static_cast<int>(type)];
    XChangeProperty(m_dpy, xid, m_type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&atom), 1);
}

void WindowManager::SetProcessHints(Window xid) {
    long pid = static_cast<long>(getpid());
    XChangeProperty(m_dpy, xid, m_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    // The pid means something only together with the machine it runs on.
    char host[256] = {};
    // The zeroed buffer and the size reduced by one keep the name terminated even if gethostname
    // cuts it short.
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(m_dpy, xid, m_clientMachine, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), static_cast<int>(std::char_traits<char>::length(host)));
    XClassHint cls{const_cast<char*>("qx"), const_cast<char*>("Qx")};
    XSetClassHint(m_dpy, xid, &cls);
}

// Sizes are raised to at least 1 because X windows cannot be empty. The maximum is then raised to
// the minimum: a minSize of 300 with a maxSize of 0 gives 300 for both, which fixes that
// dimension, so maxSize must hold a real limit.
void WindowManager::SetSizeHints(Window xid, const RECT& rc, POINT minSize, POINT maxSize) {
    XSizeHints size{};
    // USPosition presents the position as the user's own choice, which window managers tend to
    // respect more than a program's.
    size.flags = PPosition | PSize | USPosition | PMinSize | PMaxSize;
    size.x = rc.left, size.y = rc.top;
    size.width = std::max<int>(1, rc.right - rc.left), size.height = std::max<int>(1, rc.bottom - rc.top);
    size.min_width = std::max<int>(1, minSize.x), size.min_height = std::max<int>(1, minSize.y);
    size.max_width = std::max<int>(size.min_width, maxSize.x);
    size.max_height = std::max<int>(size.min_height, maxSize.y);
    XSetWMNormalHints(m_dpy, xid, &size);
}

void WindowManager::SetIcon(Window xid, const std::vector<unsigned long>& cardinals) {
    // Width, height and at least one pixel are needed; anything shorter removes the icon set
    // earlier.
    if (cardinals.size() < 3) {
        XDeleteProperty(m_dpy, xid, m_icon);
        return;
    }
    XChangeProperty(m_dpy, xid, m_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(cardinals.data()), static_cast<int>(cardinals.size()));
}

// The message names xid but is sent to the root with the redirect and notify masks, which is how
// EWMH requests reach the window manager. Xlib only queues it; it leaves with the next flush or
// round trip.
void WindowManager::SendToRoot(Window xid, Atom type, long a0, long a1, long a2, long a3, long a4) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = a0;
    ev.xclient.data.l[1] = a1;
    ev.xclient.data.l[2] = a2;
    ev.xclient.data.l[3] = a3;
    ev.xclient.data.l[4] = a4;
    XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

void WindowManager::ApplyState(Window xid, bool managed, const WmState& from, const WmState& to) {
    // The property is replaced whole, so `from` plays no part here, and an empty list clears
    // states written before.
    if (!managed) {
        std::vector<Atom> atoms;
        if (to.above)
            atoms.push_back(m_above);
        if (to.skipTaskbar)
            atoms.push_back(m_skipTaskbar);
        if (to.maximized) {
            atoms.push_back(m_maxVert);
            atoms.push_back(m_maxHorz);
        }
        if (to.hidden)
            atoms.push_back(m_hidden);
        if (to.modal)
            atoms.push_back(m_modal);
        XChangeProperty(m_dpy, xid, netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        return;
    }
    // Only differences are sent, so an unchanged state is not forced back over what the user chose
    // in the meantime. `from` should therefore be the state last known to be in effect.
    auto change = [&](bool was, bool now, Atom a, Atom b) {
        if (was != now)
            SendToRoot(xid, netWmState, now ? kStateAdd : kStateRemove, static_cast<long>(a), static_cast<long>(b),
                       kSourceApplication, 0);
    };
    change(from.above, to.above, m_above, 0);
    change(from.skipTaskbar, to.skipTaskbar, m_skipTaskbar, 0);
    // Both directions travel in one request, so the window does not pass through a half-maximized
    // state.
    change(from.maximized, to.maximized, m_maxVert, m_maxHorz);
    change(from.modal, to.modal, m_modal, 0);
    // Hidden is the window manager's to set; iconifying goes through WM_CHANGE_STATE.
}

WmState WindowManager::ReadState(Window xid) {
    WmState s;
    for (long a : ReadCardinals(m_dpy, xid, netWmState, XA_ATOM)) {
        auto atom = static_cast<Atom>(a);
        s.above |= atom == m_above;
        s.skipTaskbar |= atom == m_skipTaskbar;
        s.maximized |= atom == m_maxVert; // both come together; one is enough to call it maximized
        s.hidden |= atom == m_hidden;
        s.modal |= atom == m_modal;
    }
    // Either source is enough, since a window manager may mark a minimized window through WM_STATE
    // alone.
    s.hidden |= IsIconic(xid);
    return s;
}

bool WindowManager::IsIconic(Window xid) {
    // WM_STATE is both the name and the type of this property; its first item is the state.
    auto state = ReadCardinals(m_dpy, xid, wmState, wmState);
    return !state.empty() && state[0] == IconicState;
}

void WindowManager::Iconify(Window xid, int screen) {
    XIconifyWindow(m_dpy, xid, screen);
}

// On false, area is left untouched.
bool WindowManager::ReadWorkArea(RECT& area) {
    auto values = ReadCardinals(m_dpy, m_root, netWorkArea, XA_CARDINAL);
    if (values.size() < 4)
        return false;
    size_t desktop = 0;
    auto current = ReadCardinals(m_dpy, m_root, m_currentDesktop, XA_CARDINAL);
    // The property holds x, y, width and height for each desktop. With 8 values and current
    // desktop 1, 1 * 4 + 3 = 7 is below 8, so the values from index 4 are used; an index beyond
    // the list falls back to the first desktop.
    if (!current.empty() && current[0] >= 0 && static_cast<size_t>(current[0]) * 4 + 3 < values.size())
        desktop = static_cast<size_t>(current[0]);
    const long* v = values.data() + desktop * 4;
    if (v[2] <= 0 || v[3] <= 0 || v[0] > INT_MAX / 2 || v[1] > INT_MAX / 2)
        return false;
    // Width and height become edges: 0, 27, 1920, 1053 gives the rectangle 0, 27, 1920, 1080.
    area = RECT{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                static_cast<LONG>(v[1] + v[3])};
    return true;
}

void WindowManager::StartMoveResize(Window xid, POINT root, int hitTest) {
    // The window manager takes the pointer grab it now needs.
    XUngrabPointer(m_dpy, CurrentTime);
    // Naming Button1 tells the window manager which button's release ends the drag.
    SendToRoot(xid, m_moveResize, root.x, root.y, MoveResizeDirection(hitTest), Button1, kSourceApplication);
}

} // namespace platform::x11
