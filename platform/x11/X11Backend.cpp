#include "platform/base/CodePage.h"
#include "platform/x11/X11Backend.h"

#include "platform/gdi/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/Input.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowSurface.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Keys.h"
#include "platform/x11/X11Layered.h"
#include "platform/x11/X11Present.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

struct MotifHints {
    unsigned long flags;
    unsigned long functions;
    unsigned long decorations;
    long inputMode;
    unsigned long status;
};

class X11Backend final : public IWindowBackend {
public:
    explicit X11Backend(Display* dpy) : m_dpy(dpy) {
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
        m_compositor = atom("_NET_WM_CM_S0");
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        XkbSetDetectableAutoRepeat(dpy, True, nullptr);
        std::setlocale(LC_CTYPE, "");
        XSetLocaleModifiers("");
        m_im = XOpenIM(dpy, nullptr, nullptr, nullptr);
        m_clipboard = std::make_unique<x11::Clipboard>(dpy, m_mutex);
        m_presenter = std::make_unique<x11::Presenter>(dpy);
        m_shapes = std::make_unique<x11::Shapes>(dpy);
        WatchCompositor();
        x11::Clipboard* clip = m_clipboard.get();
        SetClipboardBridge(ClipboardBridge{[clip](const std::wstring& text) { clip->Publish(text); },
                                           [clip] { return clip->Fetch(); }});
        ReportScreen();
    }

    ~X11Backend() override {
        SetClipboardBridge({});
        std::lock_guard lock(m_mutex);
        m_presenter.reset();
        for (auto& [hwnd, w] : m_windows) {
            if (w.ic)
                XDestroyIC(w.ic);
            XDestroyWindow(m_dpy, w.xid);
        }
        m_clipboard.reset();
        if (m_im)
            XCloseIM(m_im);
        if (m_wake >= 0)
            close(m_wake);
        XCloseDisplay(m_dpy);
    }

    void WindowCreated(HWND hwnd) override {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
        std::lock_guard lock(m_mutex);
        if (!m_uiThread)
            m_uiThread = GetWindowThreadProcessId(hwnd, nullptr);
        XSetWindowAttributes a{};
        a.colormap = m_colormap;
        a.border_pixel = 0;
        a.background_pixel = 0;
        // Menus, drop-downs and tooltips are placed by the program, not by a window manager.
        a.override_redirect = (style & WS_POPUP) && (ex & WS_EX_TOOLWINDOW) ? True : False;
        a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask | FocusChangeMask | LeaveWindowMask;
        int w = std::max<int>(1, rc.right - rc.left), h = std::max<int>(1, rc.bottom - rc.top);
        Window xid = XCreateWindow(m_dpy, m_root, rc.left, rc.top, w, h, 0, m_depth, InputOutput, m_visual,
                                   CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
        XSetWMProtocols(m_dpy, xid, &m_wmDelete, 1);
        // The window system draws every frame itself.
        MotifHints hints{2, 0, 0, 0, 0};
        XChangeProperty(m_dpy, xid, m_motifHints, m_motifHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hints), 5);
        XSizeHints size{};
        size.flags = PPosition | PSize | USPosition;
        size.x = rc.left, size.y = rc.top, size.width = w, size.height = h;
        XSetWMNormalHints(m_dpy, xid, &size);
        XClassHint cls{const_cast<char*>("qx"), const_cast<char*>("Qx")};
        XSetClassHint(m_dpy, xid, &cls);
        HWND owner = GetWindow(hwnd, GW_OWNER);
        if (auto it = m_windows.find(owner); it != m_windows.end())
            XSetTransientForHint(m_dpy, xid, it->second.xid);
        XWin win;
        win.xid = xid;
        win.rect = rc;
        if (m_im)
            win.ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xid,
                               XNFocusWindow, xid, nullptr);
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

    void WindowDestroyed(HWND hwnd) override {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(hwnd);
        if (it == m_windows.end())
            return;
        if (it->second.ic)
            XDestroyIC(it->second.ic);
        m_presenter->Forget(hwnd);
        m_shapes->Forget(hwnd);
        XDestroyWindow(m_dpy, it->second.xid);
        m_byXid.erase(it->second.xid);
        m_windows.erase(it);
        XFlush(m_dpy);
    }

    void WindowShown(HWND hwnd, bool visible) override {
        {
            std::lock_guard lock(m_mutex);
            XWin* w = Find(hwnd);
            if (!w)
                return;
            w->mapped = visible;
            if (visible)
                XMapRaised(m_dpy, w->xid);
            else
                XUnmapWindow(m_dpy, w->xid);
            XFlush(m_dpy);
        }
        if (visible)
            Present(hwnd, nullptr);
    }

    void WindowMoved(HWND hwnd, const RECT& rc) override {
        std::lock_guard lock(m_mutex);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        bool resized =
            rc.right - rc.left != w->rect.right - w->rect.left || rc.bottom - rc.top != w->rect.bottom - w->rect.top;
        w->rect = rc;
        XMoveResizeWindow(m_dpy, w->xid, rc.left, rc.top, std::max<int>(1, rc.right - rc.left),
                          std::max<int>(1, rc.bottom - rc.top));
        if (resized)
            UpdateShapeLocked(hwnd, *w);
        XFlush(m_dpy);
    }

    void WindowRestacked(HWND hwnd, HWND above) override {
        std::lock_guard lock(m_mutex);
        XWin* w = Find(hwnd);
        if (!w)
            return;
        XWin* a = Find(above);
        if (!a) {
            XRaiseWindow(m_dpy, w->xid);
        } else {
            Window order[2] = {a->xid, w->xid};
            XRestackWindows(m_dpy, order, 2);
        }
        XFlush(m_dpy);
    }

    void WindowActivated(HWND hwnd) override {
        std::lock_guard lock(m_mutex);
        XWin* w = Find(hwnd);
        if (!w || !w->mapped)
            return;
        XWindowAttributes attrs;
        if (XGetWindowAttributes(m_dpy, w->xid, &attrs) && attrs.map_state == IsViewable)
            XSetInputFocus(m_dpy, w->xid, RevertToParent, CurrentTime);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w->xid;
        ev.xclient.message_type = m_activeWindow;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 1;
        XSendEvent(m_dpy, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XFlush(m_dpy);
    }

    void WindowTitleChanged(HWND hwnd, const std::wstring&) override {
        std::lock_guard lock(m_mutex);
        if (XWin* w = Find(hwnd))
            SetTitleLocked(w->xid, hwnd);
        XFlush(m_dpy);
    }

    void WindowStyleChanged(HWND hwnd, DWORD, DWORD) override {
        // Click-through and layering change the shapes.
        std::lock_guard lock(m_mutex);
        if (XWin* w = Find(hwnd)) {
            UpdateShapeLocked(hwnd, *w);
            XFlush(m_dpy);
        }
    }

    void WindowLayeredChanged(HWND hwnd, BYTE alpha, COLORREF, DWORD flags) override {
        std::lock_guard lock(m_mutex);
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
        std::lock_guard lock(m_mutex);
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

    void CaptureChanged(HWND hwnd) override {
        std::lock_guard lock(m_mutex);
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

    bool ServesThread(DWORD threadId) override {
        std::lock_guard lock(m_mutex);
        return m_uiThread == threadId;
    }

    void PumpNativeEvents() override {
        while (true) {
            XEvent ev;
            {
                std::lock_guard lock(m_mutex);
                if (!XPending(m_dpy))
                    break;
                XNextEvent(m_dpy, &ev);
                if (XFilterEvent(&ev, None))
                    continue;
            }
            Handle(ev);
        }
        CheckFocusLeft();
    }

    void WaitNativeEvents(int timeoutMs) override {
        {
            std::lock_guard lock(m_mutex);
            if (XPending(m_dpy))
                return;
        }
        pollfd fds[2] = {{ConnectionNumber(m_dpy), POLLIN, 0}, {m_wake, POLLIN, 0}};
        poll(fds, 2, timeoutMs);
        if (fds[1].revents & POLLIN) {
            uint64_t n;
            [[maybe_unused]] auto r = read(m_wake, &n, sizeof n);
        }
    }

    void WakeNativeWait() override {
        uint64_t one = 1;
        [[maybe_unused]] auto r = write(m_wake, &one, sizeof one);
    }

private:
    struct XWin {
        Window xid{0};
        XIC ic{nullptr};
        RECT rect{0, 0, 0, 0};
        bool mapped{false};
    };

    XWin* Find(HWND hwnd) {
        auto it = m_windows.find(hwnd);
        return it == m_windows.end() ? nullptr : &it->second;
    }

    HWND HwndOf(Window xid) {
        std::lock_guard lock(m_mutex);
        auto it = m_byXid.find(xid);
        return it == m_byXid.end() ? nullptr : it->second;
    }

    void SetTitleLocked(Window xid, HWND hwnd) {
        wchar_t buf[512] = {};
        GetWindowTextW(hwnd, buf, 511);
        const std::string utf8 = platform::ToUtf8(buf).Str();
        XChangeProperty(m_dpy, xid, m_netWmName, m_utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XStoreName(m_dpy, xid, utf8.c_str());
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

    // A compositor came or went: layered windows are shown the other way.
    bool HandleCompositorEvent(const XEvent& ev) {
        if (m_fixesEvent < 0 || ev.type != m_fixesEvent + XFixesSelectionNotify)
            return false;
        const auto& note = reinterpret_cast<const XFixesSelectionNotifyEvent&>(ev);
        if (note.selection != m_compositor)
            return true;
        std::vector<HWND> layered;
        {
            std::lock_guard lock(m_mutex);
            m_compositing = note.subtype == XFixesSetSelectionOwnerNotify && note.owner != None;
            for (auto& [hwnd, w] : m_windows)
                if (w.mapped && HasPerPixelAlpha(hwnd))
                    layered.push_back(hwnd);
        }
        for (HWND h : layered)
            Present(h, nullptr);
        return true;
    }

    // The window's bounding shape: its window region, and for a layered window without a compositor its
    // shown pixels. Its input shape: the bounding shape without fully transparent pixels, or nothing for a
    // click-through window.
    void UpdateShapeLocked(HWND hwnd, XWin& w) {
        std::optional<UpdateRegion> bounding, input;
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (GetWindowRgn(hwnd, region) != 0) {
            DWORD need = GetRegionData(region, 0, nullptr);
            std::vector<char> buf(need);
            auto* data = reinterpret_cast<RGNDATA*>(buf.data());
            if (need && GetRegionData(region, need, data) == need) {
                auto* r = reinterpret_cast<RECT*>(buf.data() + sizeof(RGNDATAHEADER));
                bounding = UpdateRegion::FromRects(std::vector<RECT>(r, r + data->rdh.nCount));
            }
        }
        DeleteObject(region);
        const auto ex = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE));
        const x11::Frame picture = m_presenter->Kept(hwnd);
        if (picture.pixels && HasPerPixelAlpha(hwnd)) {
            if (!m_compositing) {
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

    // Shows `area` (window coordinates; null: all) of the top-level window's picture, its surface with the
    // child windows over it, through the picture kept for the window.
    void Present(HWND top, const RECT* area) {
        WindowSurface* sf = GetWindowSurface(top);
        if (!sf || sf->width <= 0 || sf->height <= 0)
            return;
        const bool perPixel = HasPerPixelAlpha(top);
        std::lock_guard lock(m_mutex);
        XWin* win = Find(top);
        if (!win || !win->mapped)
            return;
        x11::Frame frame = m_presenter->Prepare(top, m_visual, m_depth, sf->width, sf->height);
        if (!frame.pixels)
            return;
        RECT all{0, 0, frame.width, frame.height};
        RECT rc = area && !frame.fresh ? *area : all;
        if (!IntersectRect(&rc, &rc, &all))
            return;
        // Only a layered window of its own alpha may be see-through.
        ComposeWindowArea(top, rc, frame.pixels, frame.stride, !perPixel);
        if (perPixel) {
            if (!m_compositing)
                x11::BlendOverBackground(frame, rc, x11::WindowBackgroundColour(top));
            UpdateShapeLocked(top, *win);
        }
        m_presenter->Send(top, win->xid, rc);
        XFlush(m_dpy);
    }

    void Inject(InputEvent::Kind kind, int x, int y, MouseButton button = MouseButton::Left, int wheel = 0) {
        InputEvent ev;
        ev.kind = kind;
        ev.pt = POINT{x, y};
        ev.button = button;
        ev.wheelDelta = wheel;
        InjectInput(ev);
    }

    void Handle(XEvent& ev) {
        if (HandleCompositorEvent(ev))
            return;
        switch (ev.type) {
        case Expose: {
            HWND h = HwndOf(ev.xexpose.window);
            if (h) {
                RECT rc{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height};
                Present(h, &rc);
            }
            break;
        }
        case MotionNotify: {
            // Only the latest position of a run of moves counts.
            XEvent next;
            while (XCheckTypedWindowEvent(m_dpy, ev.xmotion.window, MotionNotify, &next))
                ev = next;
            Inject(InputEvent::Kind::MouseMove, ev.xmotion.x_root, ev.xmotion.y_root);
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            int b = static_cast<int>(ev.xbutton.button);
            bool down = ev.type == ButtonPress;
            int x = ev.xbutton.x_root, y = ev.xbutton.y_root;
            if (b >= 4 && b <= 7) {
                if (down)
                    Inject(b <= 5 ? InputEvent::Kind::Wheel : InputEvent::Kind::HorizontalWheel, x, y,
                           MouseButton::Left, (b == 4 || b == 7) ? WHEEL_DELTA : -WHEEL_DELTA);
                break;
            }
            MouseButton button = b == 3 ? MouseButton::Right : b == 2 ? MouseButton::Middle : MouseButton::Left;
            Inject(down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp, x, y, button);
            break;
        }
        case KeyPress:
        case KeyRelease:
            HandleKey(ev.xkey);
            break;
        case ConfigureNotify: {
            HWND h = HwndOf(ev.xconfigure.window);
            if (!h)
                break;
            int rx = 0, ry = 0;
            Window child;
            XTranslateCoordinates(m_dpy, ev.xconfigure.window, m_root, 0, 0, &rx, &ry, &child);
            RECT now;
            GetWindowRect(h, &now);
            RECT seen{rx, ry, rx + ev.xconfigure.width, ry + ev.xconfigure.height};
            if (!EqualRect(&now, &seen)) {
                {
                    std::lock_guard lock(m_mutex);
                    if (XWin* w = Find(h))
                        w->rect = seen;
                }
                SetWindowPos(h, nullptr, seen.left, seen.top, seen.right - seen.left, seen.bottom - seen.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        }
        case FocusIn: {
            HWND h = HwndOf(ev.xfocus.window);
            {
                std::lock_guard lock(m_mutex);
                if (XWin* w = Find(h); w && w->ic)
                    XSetICFocus(w->ic);
            }
            if (h && GetActiveWindow() != h && ev.xfocus.mode == NotifyNormal)
                SetActiveWindow(h);
            break;
        }
        case FocusOut: {
            std::lock_guard lock(m_mutex);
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
        case SelectionRequest:
        case SelectionClear:
        case SelectionNotify:
        case PropertyNotify:
            m_clipboard->HandleEvent(ev);
            break;
        default:
            break;
        }
    }

    void HandleKey(XKeyEvent& key) {
        bool down = key.type == KeyPress;
        KeySym plain = XLookupKeysym(&key, 0);
        UINT vk = x11::KeySymToVirtualKey(plain);
        std::string text;
        if (down) {
            std::lock_guard lock(m_mutex);
            XWin* w = Find(HwndOf(key.window));
            char buf[256];
            KeySym sym = 0;
            int n;
            if (w && w->ic) {
                Status status;
                n = Xutf8LookupString(w->ic, &key, buf, sizeof buf - 1, &sym, &status);
                if (status != XLookupChars && status != XLookupBoth)
                    n = 0;
            } else {
                n = XLookupString(&key, buf, sizeof buf - 1, &sym, nullptr);
            }
            text.assign(buf, static_cast<size_t>(std::max(n, 0)));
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

    // The keyboard went to another program: the program's active window loses activation, which closes
    // its auto-closing popups. A move between the program's own windows is not a loss.
    void CheckFocusLeft() {
        bool ours;
        {
            std::lock_guard lock(m_mutex);
            if (!m_focusLeft)
                return;
            m_focusLeft = false;
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(m_dpy, &focus, &revert);
            ours = m_byXid.count(focus) != 0;
        }
        if (!ours && GetActiveWindow())
            SetActiveWindow(nullptr);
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

    void ReportScreen() {
        ScreenInfo screen;
        screen.width = DisplayWidth(m_dpy, m_screen);
        screen.height = DisplayHeight(m_dpy, m_screen);
        screen.workArea = RECT{0, 0, screen.width, screen.height};
        int dpi = 96;
        if (const char* rms = XResourceManagerString(m_dpy)) {
            XrmInitialize();
            XrmDatabase db = XrmGetStringDatabase(rms);
            char* type = nullptr;
            XrmValue value;
            if (db && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
                dpi = std::max(48, std::atoi(value.addr));
            if (db)
                XrmDestroyDatabase(db);
        }
        screen.dpiX = screen.dpiY = dpi;
        SetScreenInfo(screen);
    }

    Display* m_dpy;
    int m_screen{0};
    Window m_root{0};
    Visual* m_visual{nullptr};
    int m_depth{24};
    Colormap m_colormap{0};
    Atom m_wmProtocols, m_wmDelete, m_netWmName, m_utf8, m_motifHints, m_opacity, m_activeWindow, m_compositor;
    XIM m_im{nullptr};
    int m_wake{-1};
    std::unique_ptr<x11::Clipboard> m_clipboard;
    std::unique_ptr<x11::Presenter> m_presenter;
    std::unique_ptr<x11::Shapes> m_shapes;
    bool m_compositing{false};
    int m_fixesEvent{-1};
    std::recursive_mutex m_mutex;
    DWORD m_uiThread{0};
    bool m_focusLeft{false};
    std::unordered_map<HWND, XWin> m_windows;
    std::unordered_map<Window, HWND> m_byXid;
};

} // namespace

std::shared_ptr<IWindowBackend> CreateX11Backend(const char* display) {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    Display* dpy = XOpenDisplay(display);
    if (!dpy)
        return nullptr;
    gdi::InstallWindowDCs();
    return std::make_shared<X11Backend>(dpy);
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
