#include "platform/x11/X11Backend.h"

#include "platform/base/CodePage.h"
#include "platform/gdi/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Icon.h"
#include "platform/gdi/WindowDC.h"
#include "platform/sys/Process.h"
#include "platform/sys/Thread.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/Input.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowSurface.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Cursor.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11Dnd.h"
#include "platform/x11/X11Ime.h"
#include "platform/x11/X11Keys.h"
#include "platform/x11/X11Tray.h"
#include "platform/x11/X11Layered.h"
#include "platform/x11/X11Present.h"
#include "platform/x11/X11WindowManager.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using Guard = std::lock_guard<x11::DisplayLock>;

// How long a focus change the program asked for may take to come back from the X server (and window manager);
// meanwhile focus events for other windows are the stale results of earlier requests.
constexpr auto kFocusSettleTime = std::chrono::milliseconds(1000);

struct MotifHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};

int OnXError(Display* dpy, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(dpy, error->error_code, text, sizeof text - 1);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code, error->minor_code,
                 error->resourceid);
    return 0;
}

// Told once the backend's connection broke, on its reader thread.
std::mutex g_displayLostLock;
std::function<void()> g_displayLost;

int OnXIOError(Display* dpy) {
    std::fprintf(stderr, "X connection to %s broken: the program goes on without its display\n", DisplayString(dpy));
    return 0;
}

// A display's exit handler that returns: Xlib marks the connection dead and its requests do nothing from then on.
// Xlib took the display's user lock for the thread that met the loss, for an exit that never came: given back,
// the other threads' requests return as well rather than wait for it for ever.
void GoOnWithoutTheDisplay(Display* dpy, void*) {
    XUnlockDisplay(dpy);
}

// The window whose change the backend is applying from X right now on this thread; the window system's
// notifications about it are not sent back to X.
thread_local HWND t_applying = nullptr;

class ApplyingFromX {
public:
    explicit ApplyingFromX(HWND hwnd) : m_saved(t_applying) { t_applying = hwnd; }
    ~ApplyingFromX() { t_applying = m_saved; }
    ApplyingFromX(const ApplyingFromX&) = delete;
    ApplyingFromX& operator=(const ApplyingFromX&) = delete;

private:
    HWND m_saved;
};

// The X events of one thread's windows, read by the reader thread and handled by the owner.
struct ThreadEvents {
    std::deque<XEvent> events;
    std::condition_variable cv;
    bool woken{false};
};

class X11Backend final : public IWindowBackend {
public:
    explicit X11Backend(Display* dpy) : m_dpy(dpy), m_lock(dpy, [this] { WakeReader(); }), m_wm(dpy) {
        m_screen = DefaultScreen(dpy);
        m_root = RootWindow(dpy, m_screen);
        XVisualInfo vi;
        if (XMatchVisualInfo(dpy, m_screen, 32, TrueColor, &vi)) {
            m_visual = vi.visual;
            m_depth = 32;
            m_colormap = XCreateColormap(dpy, m_root, m_visual, AllocNone);
        } else {
            m_visual = DefaultVisual(dpy, m_screen);
            m_depth = DefaultDepth(dpy, m_screen);
            m_colormap = DefaultColormap(dpy, m_screen);
        }
        auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
        m_wmProtocols = atom("WM_PROTOCOLS");
        m_wmDelete = atom("WM_DELETE_WINDOW");
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_motifHints = atom("_MOTIF_WM_HINTS");
        m_opacity = atom("_NET_WM_WINDOW_OPACITY");
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_wmPid = atom("_NET_WM_PID");
        m_compositor = atom("_NET_WM_CM_S0");
        m_resourceManager = atom("RESOURCE_MANAGER");
        m_wakeReader = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        XSetIOErrorExitHandler(dpy, &OnConnectionLost, this);
        XkbSetDetectableAutoRepeat(dpy, True, nullptr);
        std::setlocale(LC_CTYPE, "");
        XSetLocaleModifiers("");
        m_im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        // StructureNotify brings the MANAGER announcement of a tray host that starts later.
        XSelectInput(dpy, m_root, PropertyChangeMask | StructureNotifyMask);
        m_clipboard = std::make_unique<x11::Clipboard>(dpy, m_lock);
        m_cursors = std::make_unique<x11::CursorCache>(dpy);
        m_tray = std::make_unique<x11::Tray>(dpy, m_screen);
        m_dnd = std::make_unique<x11::Dnd>(dpy,
                                           [this](POINT p) { return POINT{FromScreen(p.x), FromScreen(p.y)}; });
        m_presenter = std::make_unique<x11::Presenter>(dpy);
        m_segments = m_presenter->Segments();
        m_segments->OnFreed([this] { WakeReader(); });
        m_shapes = std::make_unique<x11::Shapes>(dpy);
        WatchCompositor();
        x11::Clipboard* clip = m_clipboard.get();
        SetClipboardBridge(ClipboardBridge{[clip](const std::wstring& text) { clip->Publish(text); },
                                           [clip] { return clip->Fetch(); }});
        ReportScreen();
        XFlush(dpy);
        m_reader = platform::sys::StartThread([this] { ReadEvents(); });
    }

    ~X11Backend() override {
        m_stop = true;
        WakeReader();
        m_reader.join();
        SetClipboardBridge({});
        Guard lock(m_lock);
        m_presenter.reset();
        for (auto& [hwnd, w] : m_windows) {
            if (w.ic)
                XDestroyIC(w.ic);
            XDestroyWindow(m_dpy, w.xid);
        }
        m_clipboard.reset();
        m_cursors.reset();
        m_tray.reset();
        if (m_im)
            XCloseIM(m_im);
        // The connection's loss handler wakes the reader through its descriptor: closed only once the connection is.
        XCloseDisplay(m_dpy);
        if (m_wakeReader >= 0)
            close(m_wakeReader);
    }

    void Sync() {
        Guard lock(m_lock);
        XSync(m_dpy, False);
    }

    bool SharesMemory() {
        Guard lock(m_lock);
        return m_presenter->UsesSharedMemory();
    }

    // ---- What the window system tells the backend ----------------------------------------------------------------

    void WindowCreated(HWND hwnd) override {
        RECT logical;
        GetWindowRect(hwnd, &logical);
        auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
        wchar_t cls[64] = {};
        GetClassNameW(hwnd, cls, 63);
        HWND owner = GetWindow(hwnd, GW_OWNER);
        DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
        MINMAXINFO mmi = MinMaxInfo(hwnd);
        const RECT rc = ToScreen(logical);
        {
            Guard lock(m_lock);
            // Only a window that is layered from the start gets the ARGB visual: a compositor then blends it,
            // while the others are copied straight to the screen.
            const bool argb = (ex & WS_EX_LAYERED) && m_depth == 32;
            Visual* visual = argb ? m_visual : DefaultVisual(m_dpy, m_screen);
            const int depth = argb ? m_depth : DefaultDepth(m_dpy, m_screen);
            XSetWindowAttributes a{};
            a.colormap = argb ? m_colormap : DefaultColormap(m_dpy, m_screen);
            a.border_pixel = 0;
            a.background_pixel = 0;
            a.override_redirect = x11::PlacedByTheProgram(cls, style, ex);
            a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                           PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | LeaveWindowMask |
                           PropertyChangeMask;
            int w = std::max<int>(1, rc.right - rc.left), h = std::max<int>(1, rc.bottom - rc.top);
            Window xid = XCreateWindow(m_dpy, m_root, rc.left, rc.top, w, h, 0, depth, InputOutput, visual,
                                       CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
            XSetWMProtocols(m_dpy, xid, &m_wmDelete, 1);
            XDefineCursor(m_dpy, xid, m_cursors->Get(GetCursor()));
            m_dnd->MakeAware(xid);
            // The window system draws every frame itself.
            MotifHints hints{2, 0, 0, 0, 0};
            XChangeProperty(m_dpy, xid, m_motifHints, m_motifHints, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&hints), 5);
            XWin win;
            win.xid = xid;
            win.visual = visual;
            win.depth = depth;
            win.rect = rc;
            win.threadId = thread;
            win.overrideRedirect = a.override_redirect;
            win.owned = owner != nullptr;
            SetSizeHintsLocked(win, mmi);
            m_wm.SetProcessHints(xid);
            // A window that takes no clicks takes no keyboard (a dialog's shadow): the window manager, which gives
            // the focus to the window mapped last, would take it from the dialog the shadow surrounds.
            if (XWMHints* focusHints = XAllocWMHints()) {
                focusHints->flags = InputHint;
                focusHints->input = !(ex & WS_EX_NOACTIVATE) && !((ex & WS_EX_LAYERED) && (ex & WS_EX_TRANSPARENT));
                XSetWMHints(m_dpy, xid, focusHints);
                XFree(focusHints);
            }
            m_wm.SetType(xid, x11::WindowTypeFor(cls, style, ex, win.owned));
            win.state = x11::WmStateFor(style & ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE), ex, win.owned);
            m_wm.ApplyState(xid, false, {}, win.state);
            SetOwnerHintLocked(xid, owner, ex);
            x11::InputContext input = x11::CreateInputContext(m_im, xid);
            win.ic = input.ic;
            win.overTheSpot = input.overTheSpot;
            if (win.ic) {
                long mask = 0;
                XGetICValues(win.ic, XNFilterEvents, &mask, nullptr);
                XSelectInput(m_dpy, xid, a.event_mask | mask);
            }
            m_windows[hwnd] = win;
            m_byXid[xid] = hwnd;
            SetTitleLocked(xid, hwnd);
            XFlush(m_dpy);
        }
        std::lock_guard queues(m_queueMutex);
        m_threads.try_emplace(thread, std::make_shared<ThreadEvents>());
    }

    // An owned window stays with its owner, unless it has a taskbar button of its own: a window manager minimises
    // a window together with the one it is transient for, so such a window would take its owner along.
    void SetOwnerHintLocked(Window xid, HWND owner, DWORD ex) {
        auto it = m_windows.find(owner);
        if (it != m_windows.end() && !(ex & WS_EX_APPWINDOW))
            XSetTransientForHint(m_dpy, xid, it->second.xid);
        else
            XDeleteProperty(m_dpy, xid, XA_WM_TRANSIENT_FOR);
    }

    void WindowDestroyed(HWND hwnd) override {
        Guard lock(m_lock);
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end())
            return;
        if (it->second.ic)
            XDestroyIC(it->second.ic);
        m_presenter->Forget(hwnd);
        m_presenter->DropFreed();
        m_shapes->Forget(hwnd);
        XDestroyWindow(m_dpy, it->second.xid);
        if (m_focus.xid == it->second.xid)
            m_focus = {};
        if (m_activateOnMap == hwnd)
            m_activateOnMap = nullptr;
        // A window closed while its manager moved it: the next release belongs to no move.
        if (m_sizing.hwnd == hwnd)
            m_sizing = {};
        m_byXid.erase(it->second.xid);
        m_windows.erase(it);
        // Native children left over went with it.
        for (auto n = m_natives.begin(); n != m_natives.end();) {
            if (n->second.top != hwnd) {
                ++n;
                continue;
            }
            m_nativeByXid.erase(n->second.xid);
            n = m_natives.erase(n);
        }
        m_nativeCount = m_natives.size();
        XFlush(m_dpy);
    }

    void WindowShown(HWND hwnd, bool visible) override {
        // The limits as the window answers them now: a dialog learns its size only after it was created.
        if (visible)
            RefreshSizeHints(hwnd);
        // A window of its own alpha is cut to its shown pixels without a compositor: cut before the map, the pixels
        // it leaves out never show its background, a black frame, until what lies under them is drawn again.
        if (visible && HasPerPixelAlpha(hwnd)) {
            bool cutFirst = false;
            {
                Guard lock(m_lock);
                const XWin* w = Find(hwnd);
                cutFirst = w && !w->mapped && !BlendedByCompositorLocked(*w);
            }
            // What it draws now is lost with the unmapped window: the Present after the map shows the picture.
            if (cutFirst)
                Present(hwnd, std::vector<RECT>{}, true);
        }
        {
            Guard lock(m_lock);
            XWin* w = Find(hwnd);
            if (!w)
                return;
            w->mapped = visible;
            if (visible) {
                w->iconic = false;
                XMapRaised(m_dpy, w->xid);
                if (m_activateOnMap == hwnd) {
                    m_activateOnMap = nullptr;
                    RequestFocusLocked(*w);
                }
            } else {
                // Withdrawn, so that a window manager forgets it until it is shown again.
                XWithdrawWindow(m_dpy, w->xid, m_screen);
            }
            XFlush(m_dpy);
        }
        if (visible)
            Present(hwnd, nullptr);
    }

    void WindowMoved(HWND hwnd, const RECT& logical) override {
        if (t_applying == hwnd)
            return;
        const RECT rc = ToScreen(logical);
        const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        // A minimized window keeps its place on the screen for when it comes back; its state says the rest.
        if (style & WS_MINIMIZE)
            return;
        const bool maximized = style & WS_MAXIMIZE;
        RefreshSizeHints(hwnd);
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        if (ManagedLocked(*w) && maximized != w->state.maximized) {
            // A window manager maximizes to its own work area and remembers the place to restore to; the
            // restored place is set after it let go of the window.
            if (maximized)
                return;
            x11::WmState to = w->state;
            to.maximized = false;
            ApplyStateLocked(*w, to);
        }
        bool resized =
            rc.right - rc.left != w->rect.right - w->rect.left || rc.bottom - rc.top != w->rect.bottom - w->rect.top;
        w->rect = rc;
        w->configSerial = NextRequest(m_dpy);
        XMoveResizeWindow(m_dpy, w->xid, rc.left, rc.top, std::max<int>(1, rc.right - rc.left),
                          std::max<int>(1, rc.bottom - rc.top));
        if (resized)
            UpdateShapeLocked(hwnd, *w);
        XFlush(m_dpy);
    }

    void WindowRestacked(HWND hwnd, HWND above) override {
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        XWin* a = Find(above);
        XWindowChanges changes{};
        changes.stack_mode = Above;
        unsigned mask = CWStackMode;
        if (a) {
            changes.sibling = a->xid;
            changes.stack_mode = Below;
            mask |= CWSibling;
        }
        // A window manager has made the windows children of its frames: the restack goes through it.
        XReconfigureWMWindow(m_dpy, w->xid, m_screen, mask, &changes);
        XFlush(m_dpy);
    }

    // The program's own activation becomes the X input focus. An activation the backend applied from X itself is
    // not sent back: that echo is what made two windows take the focus from each other for ever.
    void WindowActivated(HWND hwnd) override {
        if (!hwnd || t_applying == hwnd)
            return;
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w || w->overrideRedirect)
            return;
        // The X server refuses the focus to an unmapped window: the activation waits for the map.
        m_activateOnMap = w->mapped ? nullptr : hwnd;
        if (w->mapped)
            RequestFocusLocked(*w);
    }

    void WindowTitleChanged(HWND hwnd, const std::wstring&) override {
        Guard lock(m_lock);
        if (XWin* w = Find(hwnd))
            SetTitleLocked(w->xid, hwnd);
        XFlush(m_dpy);
    }

    void WindowStyleChanged(HWND hwnd, DWORD style, DWORD ex) override {
        wchar_t cls[64] = {};
        GetClassNameW(hwnd, cls, 63);
        HWND owner = GetWindow(hwnd, GW_OWNER);
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        SetOwnerHintLocked(w->xid, owner, ex);
        // A window manager reads the type when it takes the window on; set it anyway for the next time.
        m_wm.SetType(w->xid, x11::WindowTypeFor(cls, style, ex, w->owned));
        x11::WmState to = x11::WmStateFor(style, ex, w->owned);
        to.maximized = w->state.maximized;
        to.hidden = w->state.hidden;
        to.modal = w->state.modal;
        ApplyStateLocked(*w, to);
        // Click-through and layering change the shapes.
        UpdateShapeLocked(hwnd, *w);
        XFlush(m_dpy);
    }

    void WindowStateChanged(HWND hwnd, DWORD style) override {
        if (t_applying == hwnd)
            return;
        // A window minimized from maximized stays maximized for the window manager, which then brings it back
        // maximized whoever restores it.
        WINDOWPLACEMENT placement{};
        GetWindowPlacement(hwnd, &placement);
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        x11::WmState to = w->state;
        to.maximized = (style & WS_MAXIMIZE) || (placement.flags & WPF_RESTORETOMAXIMIZED);
        to.hidden = (style & WS_MINIMIZE) != 0;
        bool managed = ManagedLocked(*w);
        ApplyStateLocked(*w, to);
        if (to.hidden && !w->iconic && w->mapped) {
            // Minimized windows leave the screen: the window manager iconifies, or without one they are unmapped.
            w->iconic = true;
            if (managed)
                m_wm.Iconify(w->xid, m_screen);
            else
                XUnmapWindow(m_dpy, w->xid);
        } else if (!to.hidden && w->iconic && w->mapped) {
            w->iconic = false;
            XMapRaised(m_dpy, w->xid);
        }
        XFlush(m_dpy);
    }

    // A modal dialog says so (EWMH's modal state on a window transient for its owner): window managers then focus
    // the dialog for a press on the owner, and their Alt+Tab passes the owner by, which would only hand the
    // keyboard straight back to the dialog.
    void WindowModalChanged(HWND hwnd, bool modal) override {
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w || w->overrideRedirect || w->state.modal == modal)
            return;
        x11::WmState to = w->state;
        to.modal = modal;
        ApplyStateLocked(*w, to);
        XFlush(m_dpy);
    }

    void WindowIconChanged(HWND hwnd) override {
        auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
        if (!icon)
            icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0));
        std::vector<unsigned long> cardinals;
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        POINT hotspot{};
        if (icon && gdi::GetIconPixels(icon, pixels, width, height, hotspot) && width > 0 && height > 0) {
            cardinals.reserve(pixels.size() + 2);
            cardinals.push_back(static_cast<unsigned long>(width));
            cardinals.push_back(static_cast<unsigned long>(height));
            for (uint32_t p : pixels)
                cardinals.push_back(Unpremultiply(p));
        }
        Guard lock(m_lock);
        if (XWin* w = Find(hwnd))
            m_wm.SetIcon(w->xid, cardinals);
        XFlush(m_dpy);
    }

    void InputSpotChanged(HWND hwnd, POINT spot) override {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        RECT topRect;
        if (!top || !ClientToScreen(hwnd, &spot) || !GetWindowRect(top, &topRect))
            return;
        Guard lock(m_lock);
        if (XWin* w = Find(top))
            x11::MoveInputSpot(x11::InputContext{w->ic, w->overTheSpot},
                               POINT{ToScreen(spot.x - topRect.left), ToScreen(spot.y - topRect.top)});
        XFlush(m_dpy);
    }

    void TrayIconChanged(HWND owner, UINT id, const NOTIFYICONDATAW* icon) override {
        Guard lock(m_lock);
        m_tray->Update(owner, id, icon);
    }

    void CursorChanged(HCURSOR cursor) override {
        Guard lock(m_lock);
        // The pointer is over at most one of the program's windows; the others show it when it gets there.
        Cursor shape = m_cursors->Get(cursor);
        for (auto& [hwnd, w] : m_windows)
            XDefineCursor(m_dpy, w.xid, shape);
        XFlush(m_dpy);
    }

    void WindowLayeredChanged(HWND hwnd, BYTE alpha, COLORREF, DWORD flags) override {
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        if (flags & LWA_ALPHA) {
            unsigned long opacity = static_cast<unsigned long>(alpha) * 0xFFFFFFFFul / 255;
            XChangeProperty(m_dpy, w->xid, m_opacity, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&opacity), 1);
        } else {
            XDeleteProperty(m_dpy, w->xid, m_opacity);
        }
        XFlush(m_dpy);
    }

    void WindowRegionChanged(HWND hwnd) override {
        Guard lock(m_lock);
        if (XWin* w = Find(hwnd))
            UpdateShapeLocked(hwnd, *w);
        XFlush(m_dpy);
    }

    void SurfacePresented(HWND hwnd, const RECT& damage) override {
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (!top)
            return;
        // Child windows report damage in their own surface; the X window shows the top-level picture.
        RECT child, parent;
        GetWindowRect(hwnd, &child);
        GetWindowRect(top, &parent);
        RECT rc = damage;
        OffsetRect(&rc, child.left - parent.left, child.top - parent.top);
        Present(top, &rc);
    }

    void SurfacesPresented(HWND hwnd, const std::vector<RECT>& damage) override {
        if (GetAncestor(hwnd, GA_ROOT) != hwnd) {
            IWindowBackend::SurfacesPresented(hwnd, damage);
            return;
        }
        if (!damage.empty())
            Present(hwnd, damage);
    }

    // Touches no display and takes no lock of the backend's: the window system holds its own lock here.
    std::unique_ptr<SurfaceMemory> AllocateSurface(int width, int height) override {
        return m_segments->Allocate(width, height);
    }

    void CaptureChanged(HWND hwnd) override {
        Guard lock(m_lock);
        XWin* w = Find(hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr);
        if (w && w->mapped) {
            // Keep receiving the mouse outside the window while the program holds the capture.
            XGrabPointer(m_dpy, w->xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
        } else {
            XUngrabPointer(m_dpy, CurrentTime);
        }
        XFlush(m_dpy);
    }

    bool BeginSystemMove(HWND hwnd, POINT cursor) override { return StartMoveResize(hwnd, cursor, HTCAPTION); }

    bool BeginSystemSize(HWND hwnd, POINT cursor, int hitTest) override {
        // The window manager keeps the limits the window gives now.
        MINMAXINFO mmi = MinMaxInfo(hwnd, true);
        {
            Guard lock(m_lock);
            if (XWin* w = Find(hwnd))
                SetSizeHintsLocked(*w, mmi);
        }
        return StartMoveResize(hwnd, cursor, hitTest);
    }

    // ---- Native events ---------------------------------------------------------------------------------------------

    bool ServesThread(DWORD threadId) override {
        std::lock_guard lock(m_queueMutex);
        return m_threads.count(threadId) != 0;
    }

    // Handles the events that were queued for this thread when the pump started, no more: events that handling
    // them causes wait for the next pump, so that a pump always returns.
    void PumpNativeEvents() override {
        auto queue = ThisThreadEvents();
        if (!queue)
            return;
        std::vector<XEvent> batch;
        {
            std::lock_guard lock(m_queueMutex);
            batch.assign(queue->events.begin(), queue->events.end());
            queue->events.clear();
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            // Only the latest of a run of moves counts; a move is never merged past a button or key.
            if (batch[i].type == MotionNotify && i + 1 < batch.size() && batch[i + 1].type == MotionNotify)
                continue;
            Handle(batch[i]);
        }
        CheckFocusLeft();
        ResyncExpiredStates();
    }

    // A change asked of the window manager that never came back as asked: what the window manager shows is the
    // truth after all, read again now since no event may come to say so.
    void ResyncExpiredStates() {
        std::vector<Window> due;
        {
            Guard lock(m_lock);
            const DWORD thread = GetCurrentThreadId();
            const auto now = Clock::now();
            for (auto& [hwnd, w] : m_windows)
                if (w.asked && w.threadId == thread && now >= w.askedUntil)
                    due.push_back(w.xid);
        }
        for (Window xid : due)
            SyncStateFromWindowManager(xid);
    }

    void WaitNativeEvents(int timeoutMs) override {
        auto queue = ThisThreadEvents();
        if (!queue)
            return;
        std::unique_lock lock(m_queueMutex);
        auto ready = [&] { return !queue->events.empty() || queue->woken; };
        if (timeoutMs < 0)
            queue->cv.wait(lock, ready);
        else
            queue->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        queue->woken = false;
    }

    unsigned long NativeWindow(HWND hwnd) override {
        Guard lock(m_lock);
        const XWin* w = Find(hwnd);
        return w ? w->xid : 0;
    }

    NativeChild CreateNativeChild(HWND hwnd) override {
        const NativePlace place = PlaceOfNative(hwnd);
        const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
        Guard lock(m_lock);
        const XWin* top = Find(place.top);
        if (!top || m_natives.count(hwnd))
            return {};
        XSetWindowAttributes a{};
        a.colormap = DefaultColormap(m_dpy, m_screen);
        a.border_pixel = 0;
        a.background_pixel = BlackPixel(m_dpy, m_screen);
        // Exposures only: clicks and moves go on to the top-level window, whose input the program reads.
        a.event_mask = ExposureMask;
        const RECT& rc = place.rect;
        const Window xid =
            XCreateWindow(m_dpy, top->xid, rc.left, rc.top, std::max<int>(1, rc.right - rc.left),
                          std::max<int>(1, rc.bottom - rc.top), 0, DefaultDepth(m_dpy, m_screen), InputOutput,
                          DefaultVisual(m_dpy, m_screen), CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
        if (place.visible)
            XMapWindow(m_dpy, xid);
        m_natives[hwnd] = Native{xid, place.top, thread, rc, place.visible};
        m_nativeByXid[xid] = hwnd;
        m_nativeCount = m_natives.size();
        // The window is there before another connection draws into it.
        XSync(m_dpy, False);
        return NativeChild{xid, DisplayString(m_dpy)};
    }

    void ReleaseNativeChild(HWND hwnd) override {
        Guard lock(m_lock);
        auto it = m_natives.find(hwnd);
        if (it == m_natives.end())
            return;
        XDestroyWindow(m_dpy, it->second.xid);
        m_nativeByXid.erase(it->second.xid);
        m_natives.erase(it);
        m_nativeCount = m_natives.size();
        XFlush(m_dpy);
    }

    void ChildWindowChanged(HWND hwnd) override {
        if (m_nativeCount == 0)
            return;
        std::vector<HWND> natives;
        {
            Guard lock(m_lock);
            for (auto& [h, n] : m_natives)
                natives.push_back(h);
        }
        for (HWND h : natives) {
            if (h != hwnd && !IsChild(hwnd, h))
                continue;
            const NativePlace place = PlaceOfNative(h);
            Guard lock(m_lock);
            auto it = m_natives.find(h);
            if (it == m_natives.end() || place.top != it->second.top)
                continue;
            Native& n = it->second;
            const RECT& rc = place.rect;
            if (!EqualRect(&rc, &n.rect))
                XMoveResizeWindow(m_dpy, n.xid, rc.left, rc.top, std::max<int>(1, rc.right - rc.left),
                                  std::max<int>(1, rc.bottom - rc.top));
            if (place.visible != n.mapped) {
                if (place.visible)
                    XMapWindow(m_dpy, n.xid);
                else
                    XUnmapWindow(m_dpy, n.xid);
            }
            n.rect = rc;
            n.mapped = place.visible;
            XFlush(m_dpy);
        }
    }

    void WakeNativeWait(DWORD threadId) override {
        std::lock_guard lock(m_queueMutex);
        auto it = m_threads.find(threadId);
        if (it == m_threads.end())
            return;
        it->second->woken = true;
        it->second->cv.notify_all();
    }

private:
    struct XWin {
        Window xid{0};
        XIC ic{nullptr};
        RECT rect{0, 0, 0, 0}; // screen pixels
        Visual* visual{nullptr};
        int depth{24};
        DWORD threadId{0};
        bool mapped{false};
        bool iconic{false};
        bool overTheSpot{false};
        bool overrideRedirect{false};
        bool owned{false};
        bool reparented{false};        // framed by a window manager
        POINT minHint{0, 0}, maxHint{0, 0}; // the size limits the window manager was told, screen pixels
        unsigned long configSerial{0}; // the request of the program's last move or resize
        x11::WmState state; // as last told to or heard from the window manager
        // A change asked of the window manager and not yet seen back: its state reads meanwhile are stale. Each
        // state the change names is pending until a read shows it once.
        std::optional<x11::WmState> asked;
        bool pendingAbove{false}, pendingMaximized{false}, pendingHidden{false};
        Clock::time_point askedUntil{};
    };

    // Tells the window manager (or the window's property) the window's new states.
    void ApplyStateLocked(XWin& w, const x11::WmState& to) {
        bool managed = ManagedLocked(w);
        m_wm.ApplyState(w.xid, managed, w.state, to);
        if (managed && !(to == w.state)) {
            w.pendingAbove |= to.above != w.state.above;
            w.pendingMaximized |= to.maximized != w.state.maximized;
            w.pendingHidden |= to.hidden != w.state.hidden;
            w.asked = to;
            w.askedUntil = Clock::now() + kFocusSettleTime;
        }
        w.state = to;
    }

    struct FocusRequest {
        Window xid{0};
        Clock::time_point until{};
    };

    void RequestFocusLocked(const XWin& w) {
        // A window that holds the focus already gets no FocusIn back: a request for it would stay pending and
        // hide a real loss of the focus for its whole settle time.
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_dpy, &focus, &revert);
        if (focus == w.xid) {
            m_focus = {};
            return;
        }
        m_focus = FocusRequest{w.xid, Clock::now() + kFocusSettleTime};
        XWindowAttributes attrs;
        if (XGetWindowAttributes(m_dpy, w.xid, &attrs) && attrs.map_state == IsViewable)
            XSetInputFocus(m_dpy, w.xid, RevertToParent, CurrentTime);
        SendActiveWindowLocked(w.xid);
        XFlush(m_dpy);
    }

    // Asks the window manager to activate (raise and focus) `xid`.
    void SendActiveWindowLocked(Window xid) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = xid;
        ev.xclient.message_type = m_activeWindow;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1; // from an application
        XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    }

    // A size by the borders handed to the window manager.
    struct Sizing {
        HWND hwnd{nullptr};
        int hitTest{0};
    };

    XWin* Find(HWND hwnd) {
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : &it->second;
    }

    // Where a native child shows: the client area of its window, in screen pixels of its top-level window.
    struct NativePlace {
        HWND top{nullptr};
        RECT rect{0, 0, 0, 0};
        bool visible{false};
    };
    NativePlace PlaceOfNative(HWND hwnd) const {
        NativePlace place;
        place.top = GetAncestor(hwnd, GA_ROOT);
        RECT topRect{}, client{};
        POINT origin{0, 0};
        if (!place.top || !GetWindowRect(place.top, &topRect) || !GetClientRect(hwnd, &client) ||
            !ClientToScreen(hwnd, &origin))
            return place;
        const LONG left = origin.x - topRect.left, top = origin.y - topRect.top;
        place.rect = ToScreen(RECT{left, top, left + client.right, top + client.bottom});
        // The top-level window's own showing is X's: a child of an unmapped window is not seen anyway.
        place.visible = client.right > 0 && client.bottom > 0;
        for (HWND h = hwnd; h && h != place.top; h = GetParent(h))
            place.visible = place.visible && (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE);
        return place;
    }

    HWND NativeOf(Window xid) {
        Guard lock(m_lock);
        auto it = m_nativeByXid.find(xid);
        return it == m_nativeByXid.end() ? nullptr : it->second;
    }

    HWND HwndOf(Window xid) {
        Guard lock(m_lock);
        auto it = m_byXid.find(xid);
        return it == m_byXid.end() ? nullptr : it->second;
    }

    bool ManagedLocked(const XWin& w) { return w.mapped && !w.overrideRedirect && m_wm.Running(); }

    // ---- Coordinates: window-system pixels to screen pixels and back ------------------------------------------------

    double Scale() const { return WindowScale(); }
    int ToScreen(int v) const { return static_cast<int>(std::lround(v * Scale())); }
    RECT ToScreen(const RECT& rc) const {
        return RECT{ToScreen(rc.left), ToScreen(rc.top), ToScreen(rc.right), ToScreen(rc.bottom)};
    }
    int FromScreen(int v) const { return static_cast<int>(std::floor(v / Scale())); }
    int FromScreenRounded(int v) const { return static_cast<int>(std::lround(v / Scale())); }
    RECT FromScreen(const RECT& rc) const {
        return RECT{FromScreenRounded(rc.left), FromScreenRounded(rc.top), FromScreenRounded(rc.right),
                    FromScreenRounded(rc.bottom)};
    }

    // The track size limits; windows without a sizing frame are asked only when a size by the borders starts.
    static MINMAXINFO MinMaxInfo(HWND hwnd, bool sizing = false) {
        MINMAXINFO mmi{};
        mmi.ptMinTrackSize = POINT{1, 1};
        mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        mmi.ptMaxSize = mmi.ptMaxTrackSize;
        if (!sizing && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME))
            return mmi;
        mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        return mmi;
    }

    void SetSizeHintsLocked(XWin& w, const MINMAXINFO& mmi) {
        w.minHint = POINT{ToScreen(mmi.ptMinTrackSize.x), ToScreen(mmi.ptMinTrackSize.y)};
        w.maxHint = POINT{ToScreen(mmi.ptMaxTrackSize.x), ToScreen(mmi.ptMaxTrackSize.y)};
        m_wm.SetSizeHints(w.xid, w.rect, w.minHint, w.maxHint);
    }

    // Tells the window manager the window's limits when they changed since it was last told.
    void RefreshSizeHints(HWND hwnd) {
        const MINMAXINFO mmi = MinMaxInfo(hwnd);
        Guard lock(m_lock);
        XWin* w = Find(hwnd);
        if (!w || w->overrideRedirect)
            return;
        const POINT minHint{ToScreen(mmi.ptMinTrackSize.x), ToScreen(mmi.ptMinTrackSize.y)};
        const POINT maxHint{ToScreen(mmi.ptMaxTrackSize.x), ToScreen(mmi.ptMaxTrackSize.y)};
        if (minHint.x == w->minHint.x && minHint.y == w->minHint.y && maxHint.x == w->maxHint.x &&
            maxHint.y == w->maxHint.y)
            return;
        SetSizeHintsLocked(*w, mmi);
        XFlush(m_dpy);
    }

    static unsigned long Unpremultiply(uint32_t p) {
        uint32_t a = p >> 24;
        if (a == 0)
            return 0;
        auto channel = [&](int shift) { return std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a); };
        return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }

    void SetTitleLocked(Window xid, HWND hwnd) {
        wchar_t buf[512] = {};
        GetWindowTextW(hwnd, buf, 511);
        const std::string utf8 = platform::ToUtf8(buf).Str();
        XChangeProperty(m_dpy, xid, m_netWmName, m_utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XStoreName(m_dpy, xid, utf8.c_str());
    }

    bool StartMoveResize(HWND hwnd, POINT cursor, int hitTest) {
        {
            Guard lock(m_lock);
            XWin* w = Find(hwnd);
            if (!w || !ManagedLocked(*w))
                return false;
            m_sizing = Sizing{hwnd, hitTest};
            m_wm.StartMoveResize(w->xid, POINT{ToScreen(cursor.x), ToScreen(cursor.y)}, hitTest);
            XFlush(m_dpy);
        }
        SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
        return true;
    }

    // The window manager has let go of the pointer: the press that started the move or size is over. The
    // release it kept is given where the pointer is now, the window's new border, as Windows' sizing loop leaves
    // the button up.
    void EndSizingIfReleased(unsigned int state, int xRoot, int yRoot) {
        HWND sized;
        {
            Guard lock(m_lock);
            if (!m_sizing.hwnd || (state & Button1Mask))
                return;
            sized = m_sizing.hwnd;
            m_sizing = {};
        }
        Inject(InputEvent::Kind::ButtonUp, xRoot, yRoot);
        if (IsWindow(sized))
            SendMessageW(sized, WM_EXITSIZEMOVE, 0, 0);
    }

    // The compositor is watched, not asked for at every present: XFixes tells when the owner of its
    // selection changes.
    void WatchCompositor() {
        int error = 0;
        if (XFixesQueryExtension(m_dpy, &m_fixesEvent, &error))
            XFixesSelectSelectionInput(m_dpy, m_root, m_compositor,
                                       XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        else
            m_fixesEvent = -1;
        // Asked after the watch began (a round trip), so no change can fall between the two.
        m_compositing = XGetSelectionOwner(m_dpy, m_compositor) != None;
    }

    // Called with the display lock held. A compositor came or went: the layered windows, noted in
    // `represent`, are to be shown the other way.
    bool RouteCompositorEvent(const XEvent& ev, std::vector<HWND>& represent) {
        if (m_fixesEvent < 0 || ev.type != m_fixesEvent + XFixesSelectionNotify)
            return false;
        const auto& note = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
        if (note.selection != m_compositor)
            return true;
        m_compositing = note.subtype == XFixesSetSelectionOwnerNotify && note.owner != None;
        for (auto& [hwnd, w] : m_windows)
            if (w.mapped && HasPerPixelAlpha(hwnd))
                represent.push_back(hwnd);
        return true;
    }

    bool BlendedByCompositorLocked(const XWin& w) const { return m_compositing && w.depth == 32; }

    // The window's bounding shape: its window region, and for a layered window without a compositor its
    // shown pixels. Its input shape: the bounding shape without fully transparent pixels, or nothing for a
    // click-through window. In screen pixels, as the kept picture is.
    void UpdateShapeLocked(HWND hwnd, XWin& w) {
        std::optional<UpdateRegion> bounding, input;
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (GetWindowRgn(hwnd, region) != 0) {
            DWORD need = GetRegionData(region, 0, nullptr);
            std::vector<char> buf(need);
            auto* data = reinterpret_cast<RGNDATA*>(buf.data());
            if (need && GetRegionData(region, need, data) == need) {
                auto* r = reinterpret_cast<RECT*>(buf.data() + sizeof(RGNDATAHEADER));
                std::vector<RECT> rects;
                for (DWORD i = 0; i < data->rdh.nCount; ++i)
                    rects.push_back(ToScreen(r[i]));
                bounding = UpdateRegion::FromRects(rects);
            }
        }
        DeleteObject(region);
        const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
        const x11::Frame picture = m_presenter->Kept(hwnd);
        if (picture.pixels && HasPerPixelAlpha(hwnd)) {
            if (!BlendedByCompositorLocked(w)) {
                UpdateRegion shown = x11::AlphaOutline(picture, x11::kShownAlpha);
                if (bounding)
                    bounding->Intersect(shown);
                else
                    bounding = std::move(shown);
            }
            input = x11::AlphaOutline(picture, 1);
            if (bounding)
                input->Intersect(*bounding);
        }
        if ((ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            input = UpdateRegion();
        m_shapes->Apply(hwnd, w.xid, bounding, input);
    }

    // Scales premultiplied pixels of `area` (window-system pixels) up to the screen rectangle `target`, bilinear,
    // as a process that is not DPI-aware is shown.
    void ScaleToScreen(const std::vector<uint32_t>& src, const RECT& area, const RECT& target,
                       const x11::Frame& dst) const {
        const int sw = area.right - area.left, sh = area.bottom - area.top;
        const int tw = target.right - target.left, th = target.bottom - target.top;
        const double scale = Scale();
        for (int y = 0; y < th; ++y) {
            double fy = (target.top + y + 0.5) / scale - 0.5 - area.top;
            int y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, sh - 1), y1 = std::min(y0 + 1, sh - 1);
            int wy = static_cast<int>(std::clamp(fy - y0, 0.0, 1.0) * 256);
            for (int x = 0; x < tw; ++x) {
                double fx = (target.left + x + 0.5) / scale - 0.5 - area.left;
                int x0 = std::clamp(static_cast<int>(std::floor(fx)), 0, sw - 1), x1 = std::min(x0 + 1, sw - 1);
                int wx = static_cast<int>(std::clamp(fx - x0, 0.0, 1.0) * 256);
                uint32_t p00 = src[static_cast<size_t>(y0) * sw + x0], p01 = src[static_cast<size_t>(y0) * sw + x1];
                uint32_t p10 = src[static_cast<size_t>(y1) * sw + x0], p11 = src[static_cast<size_t>(y1) * sw + x1];
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    auto c = [&](uint32_t p) { return static_cast<int>((p >> shift) & 0xFF); };
                    int top = c(p00) * (256 - wx) + c(p01) * wx;
                    int bottom = c(p10) * (256 - wx) + c(p11) * wx;
                    int v = (top * (256 - wy) + bottom * wy) >> 16;
                    out |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
                }
                dst.Row(target.top + y)[target.left + x] = out;
            }
        }
    }

    // Shows parts of the top-level window's picture (its surface with the child windows over it) through the
    // picture kept for the window; `areas` are in window-system pixels of the window, none for all of it.
    // `unmapped`: a window not yet mapped is presented too, for its shape.
    void Present(HWND top, const std::vector<RECT>& areas, bool unmapped = false) {
        WindowSurface* sf = GetWindowSurface(top);
        if (!sf || sf->width <= 0 || sf->height <= 0)
            return;
        const bool perPixel = HasPerPixelAlpha(top);
        const double scale = Scale();
        Guard lock(m_lock);
        XWin* win = Find(top);
        if (!win || (!win->mapped && !unmapped))
            return;
        const RECT whole = ToScreen(RECT{0, 0, sf->width, sf->height});
        m_presenter->DropFreed();
        // An opaque window of a 24-bit visual shown at its own size: the server reads its surface as it lies.
        bool first = false;
        if (scale == 1.0 && !perPixel && win->depth != 32 &&
            m_presenter->ShowsDirectly(sf->pixels, win->visual, win->depth, sf->width, sf->height, first)) {
            PresentDirectly(top, *win, sf->pixels, first ? std::vector<RECT>{} : areas, whole);
            return;
        }
        x11::Frame frame = m_presenter->Prepare(top, win->visual, win->depth, whole.right, whole.bottom);
        if (!frame.pixels)
            return;
        std::vector<RECT> rects = areas;
        if (rects.empty() || frame.fresh)
            rects.assign(1, RECT{0, 0, sf->width, sf->height});
        std::vector<RECT> targets;
        for (RECT rc : rects) {
            RECT target;
            if (scale == 1.0) {
                RECT all{0, 0, frame.width, frame.height};
                if (!IntersectRect(&rc, &rc, &all))
                    continue;
                // Only a layered window of its own alpha may be see-through; a window without alpha ignores it.
                ComposeWindowArea(top, rc, frame.Row(rc.top) + rc.left, frame.stride, !perPixel && win->depth == 32);
                target = rc;
            } else {
                // A process that is not DPI-aware: composed at its own size, then scaled up into the picture.
                RECT surface{0, 0, sf->width, sf->height};
                if (!IntersectRect(&rc, &rc, &surface))
                    continue;
                // Scaled pixels blend with their neighbours: the picture is read one pixel beyond the area.
                const RECT source{std::max<LONG>(rc.left - 1, 0), std::max<LONG>(rc.top - 1, 0),
                                  std::min<LONG>(rc.right + 1, sf->width), std::min<LONG>(rc.bottom + 1, sf->height)};
                const int w = source.right - source.left, h = source.bottom - source.top;
                std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
                ComposeWindowArea(top, source, pixels.data(), w * 4, !perPixel && win->depth == 32);
                target = RECT{
                    static_cast<LONG>(std::floor(rc.left * scale)), static_cast<LONG>(std::floor(rc.top * scale)),
                    static_cast<LONG>(std::ceil(rc.right * scale)), static_cast<LONG>(std::ceil(rc.bottom * scale))};
                RECT all{0, 0, frame.width, frame.height};
                if (!IntersectRect(&target, &target, &all))
                    continue;
                ScaleToScreen(pixels, source, target, frame);
            }
            if (perPixel && !BlendedByCompositorLocked(*win))
                x11::BlendOverBackground(frame, target, x11::WindowBackgroundColour(top));
            targets.push_back(target);
        }
        if (perPixel)
            UpdateShapeLocked(top, *win);
        for (const RECT& target : targets)
            m_presenter->Send(top, win->xid, target);
        m_presenter->Finish();
        XFlush(m_dpy);
    }

    // What only the window's own surface shows goes from the surface itself; what child windows cover is
    // composed into the kept picture first.
    void PresentDirectly(HWND top, const XWin& win, const void* pixels, const std::vector<RECT>& areas,
                         const RECT& whole) {
        std::vector<RECT> own, covered;
        for (RECT rc : areas.empty() ? std::vector<RECT>{whole} : areas) {
            if (!IntersectRect(&rc, &rc, &whole))
                continue;
            UpdateRegion children = ChildWindowsOver(top, rc);
            if (children.Empty()) {
                own.push_back(rc);
                continue;
            }
            UpdateRegion rest(rc);
            rest.Subtract(children);
            for (const RECT& r : rest.Rects())
                own.push_back(r);
            for (const RECT& r : children.Rects())
                covered.push_back(r);
        }
        if (!covered.empty()) {
            const x11::Frame frame = m_presenter->Prepare(top, win.visual, win.depth, whole.right, whole.bottom);
            if (frame.pixels)
                for (const RECT& rc : covered)
                    if (ComposeWindowArea(top, rc, frame.Row(rc.top) + rc.left, frame.stride, false))
                        m_presenter->Send(top, win.xid, rc);
        }
        for (const RECT& rc : own)
            m_presenter->SendDirect(top, win.xid, pixels, rc);
        m_presenter->Finish();
        XFlush(m_dpy);
    }

    void Present(HWND top, const RECT* area) { Present(top, area ? std::vector<RECT>{*area} : std::vector<RECT>{}); }

    // ---- Events ----------------------------------------------------------------------------------------------------

    void WakeReader() {
        uint64_t one = 1;
        [[maybe_unused]] auto r = write(m_wakeReader, &one, sizeof one);
    }

    // Xlib's exit handler of the connection, on whichever thread met the loss, inside an X call: only the flag and
    // the reader's wake-up here, the news goes out from the reader.
    static void OnConnectionLost(Display* dpy, void* self) {
        GoOnWithoutTheDisplay(dpy, nullptr);
        auto* backend = static_cast<X11Backend*>(self);
        backend->m_lost = true;
        backend->WakeReader();
    }

    // On the reader thread, once the connection is lost: the program hears of it, and the reader waits for its end.
    void TellDisplayLost() {
        std::function<void()> lost;
        {
            std::lock_guard lock(g_displayLostLock);
            lost = g_displayLost;
        }
        if (lost)
            lost();
        while (!m_stop) {
            pollfd wake{m_wakeReader, POLLIN, 0};
            poll(&wake, 1, -1);
            uint64_t n;
            [[maybe_unused]] auto r = read(m_wakeReader, &n, sizeof n);
        }
    }

    std::shared_ptr<ThreadEvents> ThisThreadEvents() {
        std::lock_guard lock(m_queueMutex);
        auto it = m_threads.find(GetCurrentThreadId());
        return it == m_threads.end() ? nullptr : it->second;
    }

    // The reader thread: every X event goes to the queue of the thread that owns its window, so that a thread
    // handles the keys, exposes and closes of its own windows whichever thread created the first one.
    void ReadEvents() {
        while (!m_stop) {
            if (m_lost) {
                TellDisplayLost();
                return;
            }
            bool rootChanged = false;
            std::vector<HWND> represent;
            {
                Guard lock(m_lock);
                // The server lets go of surfaces freed since.
                m_presenter->DropFreed();
                while (XPending(m_dpy)) {
                    XEvent ev;
                    XNextEvent(m_dpy, &ev);
                    if (XFilterEvent(&ev, None) || RouteCompositorEvent(ev, represent))
                        continue;
                    rootChanged |= Route(ev);
                }
                // A window's picture is read only by the thread that owns it, which may be resizing or destroying
                // it meanwhile: the new showing goes to that thread as an exposure of the whole window.
                for (HWND h : represent)
                    if (XWin* w = Find(h)) {
                        XEvent expose{};
                        expose.xexpose.type = Expose;
                        expose.xexpose.display = m_dpy;
                        expose.xexpose.window = w->xid;
                        expose.xexpose.width = w->rect.right - w->rect.left;
                        expose.xexpose.height = w->rect.bottom - w->rect.top;
                        Route(expose);
                    }
            }
            if (rootChanged)
                ReportScreen();
            pollfd fds[2] = {{ConnectionNumber(m_dpy), POLLIN, 0}, {m_wakeReader, POLLIN, 0}};
            poll(fds, 2, -1);
            if (fds[1].revents & POLLIN) {
                uint64_t n;
                [[maybe_unused]] auto r = read(m_wakeReader, &n, sizeof n);
            }
        }
    }

    // Called with the display lock held; answers whether the screen's properties changed.
    bool Route(XEvent& ev) {
        // Tray icons and drops only post messages, so they are served here, for any thread.
        if (m_tray->HandleEvent(ev) || m_dnd->HandleEvent(ev))
            return false;
        switch (ev.type) {
        case SelectionRequest:
        case SelectionClear:
        case SelectionNotify:
            m_clipboard->HandleEvent(ev);
            return false;
        case PropertyNotify:
            if (ev.xproperty.window == m_root)
                return ev.xproperty.atom == m_wm.netWorkArea || ev.xproperty.atom == m_resourceManager;
            if (!m_byXid.count(ev.xproperty.window)) {
                m_clipboard->HandleEvent(ev);
                return false;
            }
            break;
        case FocusIn:
            if (ev.xfocus.detail != NotifyPointer && ev.xfocus.detail != NotifyInferior)
                m_newestFocusIn = ev.xfocus.window;
            break;
        default:
            break;
        }
        DWORD thread = 0;
        if (auto it = m_byXid.find(ev.xany.window); it != m_byXid.end())
            thread = m_windows[it->second].threadId;
        else if (auto n = m_nativeByXid.find(ev.xany.window); n != m_nativeByXid.end())
            thread = m_natives[n->second].threadId;
        else
            return false;
        std::lock_guard lock(m_queueMutex);
        auto queue = m_threads.find(thread);
        if (queue == m_threads.end())
            return false;
        queue->second->events.push_back(ev);
        queue->second->cv.notify_all();
        return false;
    }

    void Inject(InputEvent::Kind kind, int x, int y, MouseButton button = MouseButton::Left, int wheel = 0) {
        InputEvent ev;
        ev.kind = kind;
        ev.pt = POINT{FromScreen(x), FromScreen(y)};
        ev.button = button;
        ev.wheelDelta = wheel;
        InjectInput(ev);
    }

    void Handle(XEvent& ev) {
        switch (ev.type) {
        case Expose: {
            if (HWND h = HwndOf(ev.xexpose.window)) {
                RECT rc{FromScreen(ev.xexpose.x), FromScreen(ev.xexpose.y),
                        FromScreen(ev.xexpose.x + ev.xexpose.width) + 1,
                        FromScreen(ev.xexpose.y + ev.xexpose.height) + 1};
                Present(h, &rc);
            } else if (HWND native = NativeOf(ev.xexpose.window)) {
                // What draws into it draws again when its window paints.
                InvalidateRect(native, nullptr, FALSE);
            }
            break;
        }
        case MotionNotify:
            EndSizingIfReleased(ev.xmotion.state, ev.xmotion.x_root, ev.xmotion.y_root);
            Inject(InputEvent::Kind::MouseMove, ev.xmotion.x_root, ev.xmotion.y_root);
            break;
        case ButtonPress:
        case ButtonRelease:
            EndSizingIfReleased(ev.xbutton.state, ev.xbutton.x_root, ev.xbutton.y_root);
            HandleButton(ev.xbutton);
            break;
        case KeyPress:
        case KeyRelease:
            HandleKey(ev.xkey);
            break;
        case ConfigureNotify:
            HandleConfigure(ev.xconfigure);
            break;
        case ReparentNotify: {
            Guard lock(m_lock);
            if (XWin* w = Find(HwndOf(ev.xreparent.window)))
                w->reparented = ev.xreparent.parent != m_root;
            break;
        }
        case PropertyNotify:
            if (ev.xproperty.atom == m_wm.wmState || ev.xproperty.atom == m_wm.netWmState)
                SyncStateFromWindowManager(ev.xproperty.window);
            break;
        case FocusIn:
            if (HwndOf(ev.xfocus.window))
                SyncKeysWithServer();
            HandleFocusIn(ev.xfocus);
            break;
        case FocusOut: {
            Guard lock(m_lock);
            if (XWin* w = Find(HwndOf(ev.xfocus.window)); w && w->ic)
                XUnsetICFocus(w->ic);
            if (ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyInferior &&
                ev.xfocus.detail != NotifyPointer)
                m_focusLeft = true;
            break;
        }
        case ClientMessage:
            if (ev.xclient.message_type == m_wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == m_wmDelete) {
                if (HWND h = HwndOf(ev.xclient.window))
                    PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            break;
        default:
            break;
        }
    }

    void HandleButton(const XButtonEvent& b) {
        int n = static_cast<int>(b.button);
        bool down = b.type == ButtonPress;
        if (n >= 4 && n <= 7) {
            if (down)
                Inject(n <= 5 ? InputEvent::Kind::Wheel : InputEvent::Kind::HorizontalWheel, b.x_root, b.y_root,
                       MouseButton::Left, (n == 4 || n == 7) ? WHEEL_DELTA : -WHEEL_DELTA);
            return;
        }
        MouseButton button;
        switch (n) {
        case Button1:
            button = MouseButton::Left;
            break;
        case Button2:
            button = MouseButton::Middle;
            break;
        case Button3:
            button = MouseButton::Right;
            break;
        case 8:
            button = MouseButton::X1;
            break;
        case 9:
            button = MouseButton::X2;
            break;
        default:
            return; // buttons the program has no message for
        }
        Inject(down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp, b.x_root, b.y_root, button);
    }

    // A new place or size from the X server: the window system takes it without sending it back, after the
    // window's WM_SIZING when the window manager is sizing it by a border.
    void HandleConfigure(const XConfigureEvent& c) {
        HWND h = HwndOf(c.window);
        if (!h)
            return;
        // A click-through layered window (a drop shadow) is placed and sized by the program alone: a window
        // manager's answer to one of its earlier moves, arriving after a later one, would cut the picture it holds
        // to that earlier size.
        const auto ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
        if ((ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT))
            return;
        RECT now;
        GetWindowRect(h, &now);
        const RECT shown = ToScreen(now);
        RECT seen;
        int hitTest = 0;
        {
            Guard lock(m_lock);
            XWin* w = Find(h);
            if (!w)
                return;
            // An event sent before the server had the program's last move is old news: the answer to that move
            // follows it.
            if (static_cast<long>(c.serial - w->configSerial) < 0)
                return;
            // The event's own geometry where it has one: a window manager's own notices carry root coordinates,
            // and the server's carry the parent's, which are the root's until a window manager framed the window.
            // A framed window's place is asked of the server only when its size changed (its manager does not
            // tell then); asked at any other time it may catch the frame before the manager placed it.
            if (c.send_event || !w->reparented) {
                seen = RECT{c.x, c.y, c.x + c.width, c.y + c.height};
            } else if (c.width == shown.right - shown.left && c.height == shown.bottom - shown.top) {
                return;
            } else {
                int rx = 0, ry = 0;
                Window child;
                XTranslateCoordinates(m_dpy, c.window, m_root, 0, 0, &rx, &ry, &child);
                seen = RECT{rx, ry, rx + c.width, ry + c.height};
            }
            if (m_sizing.hwnd == h)
                hitTest = m_sizing.hitTest;
            if (EqualRect(&seen, &shown))
                return;
            w->rect = seen;
        }
        RECT rc = FromScreen(seen);
        bool resized = rc.right - rc.left != now.right - now.left || rc.bottom - rc.top != now.bottom - now.top;
        if (resized && hitTest >= HTLEFT && hitTest <= HTBOTTOMRIGHT) {
            RECT asked = rc;
            SendMessageW(h, WM_SIZING, static_cast<WPARAM>(hitTest - HTLEFT + WMSZ_LEFT),
                         reinterpret_cast<LPARAM>(&rc));
            if (!EqualRect(&asked, &rc)) {
                // The window keeps its own limits: its answer goes back to the screen.
                SetWindowPos(h, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
                return;
            }
        }
        {
            ApplyingFromX applying(h);
            SetWindowPos(h, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        RECT taken;
        GetWindowRect(h, &taken);
        if (!EqualRect(&taken, &rc) && !IsIconic(h) && !IsZoomed(h)) {
            // The window refused the size (it keeps its own minimum): the screen shows the size it has, not a
            // cut-off picture of it.
            WindowMoved(h, taken);
        }
        if (resized) {
            // The window's new picture is shown at its new size, every pixel of it.
            RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        }
    }

    // The window manager minimized, maximized or restored a window: the window system follows.
    void SyncStateFromWindowManager(Window xid) {
        HWND h = HwndOf(xid);
        if (!h)
            return;
        x11::WmState seen;
        {
            Guard lock(m_lock);
            XWin* w = Find(h);
            if (!w)
                return;
            if (!w->mapped) {
                w->asked.reset();
                return;
            }
            seen = m_wm.ReadState(xid);
            if (w->asked && Clock::now() < w->askedUntil) {
                const x11::WmState& asked = *w->asked;
                w->pendingAbove &= seen.above != asked.above;
                w->pendingMaximized &= seen.maximized != asked.maximized;
                w->pendingHidden &= seen.hidden != asked.hidden;
                if (w->pendingAbove || w->pendingMaximized || w->pendingHidden)
                    return; // the window manager has not yet done what the program asked
            }
            w->asked.reset();
            w->pendingAbove = w->pendingMaximized = w->pendingHidden = false;
            w->state.maximized = seen.maximized;
            w->state.hidden = seen.hidden;
            w->state.above = seen.above;
            w->state.skipTaskbar = seen.skipTaskbar;
            w->iconic = seen.hidden;
        }
        ApplyingFromX applying(h);
        if (seen.above != static_cast<bool>(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST))
            SetWindowPos(h, seen.above ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (seen.hidden && !IsIconic(h))
            ShowWindow(h, SW_SHOWMINNOACTIVE);
        else if (!seen.hidden && IsIconic(h))
            ShowWindow(h, seen.maximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
        else if (!seen.hidden && seen.maximized != static_cast<bool>(IsZoomed(h)))
            ShowWindow(h, seen.maximized ? SW_SHOWMAXIMIZED : SW_RESTORE);
    }

    void HandleFocusIn(const XFocusChangeEvent& f) {
        HWND h = HwndOf(f.window);
        if (!h || f.detail == NotifyPointer || f.detail == NotifyInferior)
            return;
        {
            Guard lock(m_lock);
            // Each thread handles the focus events of its own windows, so a slow thread can come to one after
            // a newer one went to another thread's window: the focus has moved on, and acting on the old one
            // would take the activation back from where it now is.
            if (f.window != m_newestFocusIn)
                return;
            if (XWin* w = Find(h); w && w->ic)
                XSetICFocus(w->ic);
            if (m_focus.xid && Clock::now() < m_focus.until) {
                // The program's own request coming back, or a stale result of an earlier one: neither is news.
                if (m_focus.xid == f.window)
                    m_focus = {};
                return;
            }
            m_focus = {};
        }
        if (f.mode != NotifyNormal && f.mode != NotifyWhileGrabbed)
            return;
        if (!IsWindowEnabled(h)) {
            FocusLastActivePopup(h);
            return;
        }
        if (GetActiveWindow() != h) {
            ApplyingFromX applying(h);
            SetActiveWindow(h);
        }
    }

    // A window under a modal dialog takes no keyboard, whoever gave it the focus (a press, Alt+Tab, a pager): the
    // dialog the user was in takes it, with the X focus, as a press on the window brings the dialog forward.
    void FocusLastActivePopup(HWND disabled) {
        const HWND popup = GetLastActivePopup(disabled);
        if (!popup || popup == disabled || !IsWindowEnabled(popup)) {
            FocusForeignDialogOf(disabled);
            return;
        }
        if (GetActiveWindow() != popup) {
            SetActiveWindow(popup); // the activation asks for the X focus itself
            return;
        }
        Guard lock(m_lock);
        if (XWin* w = Find(popup); w && !w->overrideRedirect && w->mapped)
            RequestFocusLocked(*w);
    }

    // A window of another toolkit in the process (the open-file chooser) that names the disabled window as its owner
    // is the dialog the user is in, as one of the program's own would be.
    void FocusForeignDialogOf(HWND disabled) {
        Guard lock(m_lock);
        XWin* w = Find(disabled);
        if (!w)
            return;
        const Window dialog = ForeignTransientLocked(m_root, w->xid, 0);
        if (!dialog)
            return;
        XSetInputFocus(m_dpy, dialog, RevertToParent, CurrentTime);
        SendActiveWindowLocked(dialog);
        XFlush(m_dpy);
    }

    // A viewable window, not the program's own, transient for `owner`, among the root's children and the windows a
    // window manager framed them in.
    Window ForeignTransientLocked(Window parent, Window owner, int depth) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_dpy, parent, &root, &up, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            const Window child = children[i];
            XWindowAttributes attrs{};
            if (!XGetWindowAttributes(m_dpy, child, &attrs) || attrs.map_state != IsViewable)
                continue;
            Window transientFor = 0;
            if (!m_byXid.count(child) && XGetTransientForHint(m_dpy, child, &transientFor) && transientFor == owner &&
                OfThisProcessLocked(child))
                found = child;
            else if (depth < 2 && !m_byXid.count(child))
                found = ForeignTransientLocked(child, owner, depth + 1);
        }
        if (children)
            XFree(children);
        return found;
    }

    // Whether `xid` says it is this process's (EWMH's _NET_WM_PID, which the toolkits set): another program's
    // window that names ours as its owner gets no focus from us.
    bool OfThisProcessLocked(Window xid) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool ours = false;
        if (XGetWindowProperty(m_dpy, xid, m_wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                Success &&
            data && type == XA_CARDINAL && format == 32 && count == 1)
            ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == ::getpid();
        if (data)
            XFree(data);
        return ours;
    }

    // The keyboard went to another program: the program's active window loses activation, which closes
    // its auto-closing popups. A move between the program's own windows is not a loss.
    void CheckFocusLeft() {
        bool ours;
        {
            Guard lock(m_lock);
            // While the program's own request is on its way the focus may rest anywhere for a moment: the loss
            // is judged once the request came back or its settle time ran out, never dropped.
            if (!m_focusLeft || (m_focus.xid && Clock::now() < m_focus.until))
                return;
            m_focusLeft = false;
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_dpy, &focus, &revert);
            ours = m_byXid.count(focus) != 0;
        }
        // Keys pressed or released from now on reach the other program: none is held here meanwhile.
        if (!ours)
            SyncKeyState({});
        HWND active = GetActiveWindow();
        if (!ours && active) {
            ApplyingFromX applying(active);
            SetActiveWindow(nullptr);
        }
    }

    // The keyboard comes back: what was pressed or released while another program had it (the Alt of an
    // Alt+Tab, released there) is read from the server, since no key event told.
    void SyncKeysWithServer() {
        std::bitset<256> down;
        {
            Guard lock(m_lock);
            char keys[32] = {};
            XQueryKeymap(m_dpy, keys);
            for (int code = 8; code < 256; ++code) {
                if (!(keys[code / 8] & (1 << (code % 8))))
                    continue;
                const KeySym sym = XkbKeycodeToKeysym(m_dpy, static_cast<KeyCode>(code), 0, 0);
                if (const UINT vk = x11::KeySymToVirtualKey(sym))
                    down.set(vk & 0xFF);
            }
        }
        SyncKeyState(down);
    }

    void HandleKey(XKeyEvent& key) {
        bool down = key.type == KeyPress;
        KeySym plain = XLookupKeysym(&key, 0);
        UINT vk = x11::KeySymToVirtualKey(plain);
        std::string text;
        bool composed = false;
        if (down) {
            Guard lock(m_lock);
            XWin* w = Find(HwndOf(key.window));
            char buf[256];
            KeySym sym = 0;
            int n;
            if (w && w->ic) {
                Status status;
                n = Xutf8LookupString(w->ic, &key, buf, sizeof buf - 1, &sym, &status);
                if (status != XLookupChars && status != XLookupBoth)
                    n = 0;
                text.assign(buf, static_cast<size_t>(std::max(n, 0)));
                composed = x11::IsInputMethodCommit(x11::InputContext{w->ic, w->overTheSpot}, text, status);
            } else {
                n = XLookupString(&key, buf, sizeof buf - 1, &sym, nullptr);
                text.assign(buf, static_cast<size_t>(std::max(n, 0)));
            }
        }
        if (composed) {
            // The input method composed this text over the spot: it reaches the focus window as a composition.
            HWND target = GetFocus() ? GetFocus() : HwndOf(key.window);
            platform::ImeStartComposition(target);
            platform::ImeCommit(target, DecodeUtf8(text));
            platform::ImeEndComposition(target);
            return;
        }
        if (vk) {
            InputEvent ev;
            ev.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            ev.vk = vk;
            InjectInput(ev);
        }
        // Keys with a virtual key get their characters from the window system's translation; text the
        // input method composes, or keys the virtual keys cannot spell, arrive as characters.
        bool asciiKey = vk && (text.empty() || (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80));
        if (!down || asciiKey)
            return;
        for (wchar_t c : DecodeUtf8(text)) {
            if (c < 0x20 && c != L'\t' && c != L'\r')
                continue;
            InputEvent ev;
            ev.kind = InputEvent::Kind::Char;
            ev.ch = c;
            InjectInput(ev);
        }
    }

    static std::wstring DecodeUtf8(const std::string& s) {
        std::wstring out;
        for (size_t i = 0; i < s.size();) {
            auto c = static_cast<unsigned char>(s[i]);
            int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
            if (len == 0 || i + len > s.size()) {
                ++i;
                continue;
            }
            uint32_t cp = len == 1 ? c : c & (0x7F >> len);
            for (int k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
            out += static_cast<wchar_t>(cp);
            i += static_cast<size_t>(len);
        }
        return out;
    }

    // The screen in pixels, its DPI from the Xft.dpi resource and the work area the window manager announces.
    void ReportScreen() {
        ScreenInfo screen;
        {
            Guard lock(m_lock);
            screen.width = DisplayWidth(m_dpy, m_screen);
            screen.height = DisplayHeight(m_dpy, m_screen);
            screen.workArea = RECT{0, 0, screen.width, screen.height};
            RECT work;
            if (m_wm.ReadWorkArea(work))
                screen.workArea = work;
            screen.dpiX = screen.dpiY = ReadDpiLocked();
        }
        SetScreenInfo(screen);
    }

    int ReadDpiLocked() {
        int dpi = 96;
        // The root property itself, not Xlib's copy from when the display was opened.
        Atom type;
        int format;
        unsigned long count = 0, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_dpy, m_root, m_resourceManager, 0, 1 << 20, False, XA_STRING, &type, &format, &count,
                               &rest, &data) != Success ||
            !data)
            return dpi;
        std::string rms(reinterpret_cast<char*>(data), count);
        XFree(data);
        XrmInitialize();
        XrmDatabase db = XrmGetStringDatabase(rms.c_str());
        char* rtype = nullptr;
        XrmValue value;
        if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &rtype, &value) && value.addr)
            dpi = std::clamp(std::atoi(value.addr), 48, 960);
        if (db)
            XrmDestroyDatabase(db);
        return dpi;
    }

    Display* m_dpy;
    x11::DisplayLock m_lock;
    x11::WindowManager m_wm;
    int m_screen{0};
    Window m_root{0};
    Visual* m_visual{nullptr};
    int m_depth{24};
    Colormap m_colormap{0};
    Atom m_wmProtocols, m_wmDelete, m_netWmName, m_utf8, m_motifHints, m_opacity, m_activeWindow, m_wmPid, m_compositor,
        m_resourceManager;
    XIM m_im{nullptr};
    std::unique_ptr<x11::Clipboard> m_clipboard;
    std::unique_ptr<x11::CursorCache> m_cursors;
    std::unique_ptr<x11::Tray> m_tray;
    std::unique_ptr<x11::Dnd> m_dnd;
    std::unique_ptr<x11::Presenter> m_presenter;
    std::shared_ptr<x11::SurfaceSegments> m_segments; // outlives the presenter: surfaces may outlive the backend
    std::unique_ptr<x11::Shapes> m_shapes;
    bool m_compositing{false}; // guarded by the display lock
    int m_fixesEvent{-1};
    // Guarded by m_lock:
    FocusRequest m_focus;
    Sizing m_sizing;
    bool m_focusLeft{false};
    Window m_newestFocusIn{0}; // the window of the last FocusIn the reader routed
    HWND m_activateOnMap{nullptr};
    std::unordered_map<HWND, XWin> m_windows;
    std::unordered_map<Window, HWND> m_byXid;
    // Native windows for other libraries to draw into, by the child window they cover.
    struct Native {
        Window xid{0};
        HWND top{nullptr};
        DWORD threadId{0};
        RECT rect{0, 0, 0, 0}; // screen pixels of the top-level window
        bool mapped{false};
    };
    std::unordered_map<HWND, Native> m_natives;
    std::unordered_map<Window, HWND> m_nativeByXid;
    std::atomic<size_t> m_nativeCount{0}; // read without the lock, for every child window's change
    // Guarded by m_queueMutex (taken after m_lock, never before it):
    std::mutex m_queueMutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadEvents>> m_threads;
    // The reader thread.
    int m_wakeReader{-1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_lost{false}; // the connection broke: X requests do nothing
    std::thread m_reader;
};

} // namespace

void SyncX11Backend(IWindowBackend& backend) {
    if (auto* x = dynamic_cast<X11Backend*>(&backend))
        x->Sync();
}

bool X11BackendSharesMemory(IWindowBackend& backend) {
    auto* x = dynamic_cast<X11Backend*>(&backend);
    return x && x->SharesMemory();
}

std::shared_ptr<IWindowBackend> CreateX11Backend(const char* display) {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        // A protocol error (a window another program destroyed, a focus the window manager refused) is logged;
        // the default handler would end the process.
        XSetErrorHandler(&OnXError);
        XSetIOErrorHandler(&OnXIOError);
    });
    Display* dpy = XOpenDisplay(display);
    if (!dpy)
        return nullptr;
    gdi::InstallWindowDCs();
    return std::make_shared<X11Backend>(dpy);
}

void SetX11DisplayLostHandler(std::function<void()> lost) {
    std::lock_guard lock(g_displayLostLock);
    g_displayLost = std::move(lost);
}

void KeepProcessWhenDisplayBreaks(_XDisplay* display) {
    if (!display)
        return;
    XSetIOErrorHandler(&OnXIOError);
    XSetIOErrorExitHandler(display, &GoOnWithoutTheDisplay, nullptr);
}

bool UseX11BackendIfAvailable() {
    const char* display = std::getenv("DISPLAY");
    const char* headless = std::getenv("QX_HEADLESS");
    if (!display || !*display || (headless && *headless && std::strcmp(headless, "0") != 0))
        return false;
    auto backend = CreateX11Backend(display);
    if (!backend)
        return false;
    SetWindowBackend(backend);
    return true;
}

} // namespace platform
