// The X11 backend's input services against a real X server: cursors, tooltips, the tray, drops.

#include "platform/base/CodePage.h"
#include "platform/controls/ToolTip.h"
#include "platform/gdi/Icon.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/XvfbServer.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <string>
#include <thread>

using wintest::TestWindow;
namespace headless = platform::headless;

namespace {

class X11Input : public ::testing::Test {
public:
    void SetUp() override {
        if (!Server().Running())
            GTEST_SKIP() << "Xvfb could not be started";
        backend = platform::CreateX11Backend(Server().Name());
        ASSERT_NE(backend, nullptr);
        platform::SetWindowBackend(backend);
        peer = XOpenDisplay(Server().Name());
        ASSERT_NE(peer, nullptr);
    }
    void TearDown() override {
        if (peer)
            XCloseDisplay(peer);
        platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
        backend.reset();
    }

    // Pumps the program's messages (and with them the X events) until `done` or a time limit.
    template <class Pred> bool PumpUntil(Pred done, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            headless::PumpMessages();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The screen as another X program sees it, RGB.
    uint32_t ScreenPixel(int x, int y) {
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), x, y, 1, 1, AllPlanes, ZPixmap);
        uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    bool SaveScreenPng(int x, int y, int w, int h, const std::string& path) {
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                AllPlanes, ZPixmap);
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        guchar* px = gdk_pixbuf_get_pixels(pb);
        int stride = gdk_pixbuf_get_rowstride(pb);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                unsigned long p = XGetPixel(img, i, j);
                guchar* o = px + j * stride + i * 3;
                o[0] = (p >> 16) & 0xFF, o[1] = (p >> 8) & 0xFF, o[2] = p & 0xFF;
            }
        bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
        XDestroyImage(img);
        return ok;
    }

    std::string CursorName() {
        XFixesCursorImage* image = XFixesGetCursorImage(peer);
        if (!image)
            return {};
        std::string name = image->name ? image->name : "";
        XFree(image);
        return name;
    }

    void MovePointer(int x, int y) {
        XWarpPointer(peer, None, DefaultRootWindow(peer), 0, 0, 0, 0, x, y);
        XSync(peer, False);
    }

    static wintest::XvfbServer& Server() {
        static wintest::XvfbServer server;
        return server;
    }
    std::shared_ptr<platform::IWindowBackend> backend;
    Display* peer{nullptr};
};

LRESULT SizingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCHITTEST) {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &pt);
        return pt.x < 6 ? HTLEFT : HTCLIENT;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

TEST_F(X11Input, ThePointerShowsTheClassCursorAndTheBorderCursor) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SizingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = L"QxX11CursorWindow";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, L"QxX11CursorWindow", L"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    XSync(peer, False);
    MovePointer(150, 150);
    EXPECT_TRUE(PumpUntil([&] { return CursorName() == "hand2"; })) << CursorName();
    MovePointer(102, 150);
    EXPECT_TRUE(PumpUntil([&] { return CursorName() == "sb_h_double_arrow"; })) << CursorName();
    MovePointer(160, 150);
    EXPECT_TRUE(PumpUntil([&] { return CursorName() == "hand2"; })) << CursorName();
    // The program's own choice wins until the next move asks again.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_TRUE(PumpUntil([&] { return CursorName() == "watch"; })) << CursorName();
    DestroyWindow(h);
}

namespace {

// Waits for an X event of `type` on `window` of the peer connection while the program pumps its messages.
template <class Fixture> bool PeerEvent(Fixture& f, Display* peer, Window window, int type, XEvent& out) {
    return f.PumpUntil([&] { return XCheckTypedWindowEvent(peer, window, type, &out) == True; });
}

XEvent ClientMessageTo(Window window, Atom type, std::initializer_list<long> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    int i = 0;
    for (long v : data)
        ev.xclient.data.l[i++] = v;
    return ev;
}

} // namespace

TEST_F(X11Input, ATooltipShowsAndHidesOnTheScreen) {
    platform::RegisterToolTipClass();
    TestWindow window(RECT{100, 100, 400, 300}, WS_POPUP | WS_VISIBLE);
    CWnd owner;
    owner.Attach(window.hwnd);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner));
    RECT tool{10, 10, 60, 40};
    ASSERT_TRUE(tip.AddTool(&owner, L"最佳五檔", &tool, 1));
    MSG move{window.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20), 0, {0, 0}};
    tip.RelayEvent(&move);
    headless::AdvanceClock(500);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip.GetSafeHwnd()) != FALSE; }));
    RECT rc;
    GetWindowRect(tip.GetSafeHwnd(), &rc);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(rc.left + 2, rc.bottom - 2) == 0xFFFFE1u; }))
        << std::hex << ScreenPixel(rc.left + 2, rc.bottom - 2);
    SaveScreenPng(rc.left - 10, rc.top - 10, rc.right - rc.left + 20, rc.bottom - rc.top + 20,
                  QX_TEST_BINARY_DIR "/x11-tooltip.png");
    tip.Pop();
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(rc.left + 2, rc.bottom - 2) != 0xFFFFE1u; }));
    tip.DestroyWindow();
    owner.Detach();
}

TEST_F(X11Input, TheTrayIconDocksInTheTrayHostAndReportsClicks) {
    Window root = DefaultRootWindow(peer);
    Window host = XCreateSimpleWindow(peer, root, 700, 500, 40, 40, 0, 0, 0);
    XSelectInput(peer, host, SubstructureNotifyMask);
    XMapWindow(peer, host);
    XSetSelectionOwner(peer, XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False), host, CurrentTime);
    XSync(peer, False);

    TestWindow owner;
    std::string icoPath = std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.ico";
    CString ico = platform::FromUtf8(icoPath);
    NOTIFYICONDATAW data{};
    data.hWnd = owner.hwnd;
    data.uID = 3;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 4;
    data.hIcon = static_cast<HICON>(LoadImageW(nullptr, ico.GetString(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    XEvent ev;
    ASSERT_TRUE(PeerEvent(*this, peer, host, ClientMessage, ev)) << "the dock request";
    EXPECT_EQ(ev.xclient.message_type, XInternAtom(peer, "_NET_SYSTEM_TRAY_OPCODE", False));
    EXPECT_EQ(ev.xclient.data.l[1], 0); // SYSTEM_TRAY_REQUEST_DOCK
    auto icon = static_cast<Window>(ev.xclient.data.l[2]);
    XReparentWindow(peer, icon, host, 9, 9);
    XMapWindow(peer, icon);
    XSync(peer, False);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(710, 510) != 0; })) << "the icon is drawn";
    SaveScreenPng(700, 500, 40, 40, QX_TEST_BINARY_DIR "/x11-tray.png");

    XTestFakeMotionEvent(peer, -1, 715, 515, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    XTestFakeButtonEvent(peer, 3, True, CurrentTime);
    XTestFakeButtonEvent(peer, 3, False, CurrentTime);
    XSync(peer, False);
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_USER + 4) >= 4; }));
    std::vector<LPARAM> mice;
    for (auto& r : owner.log)
        if (r.msg == WM_USER + 4) {
            EXPECT_EQ(r.wParam, 3u);
            mice.push_back(r.lParam);
        }
    EXPECT_EQ(mice, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(PeerEvent(*this, peer, host, DestroyNotify, ev)) << "the icon leaves the tray";
    DestroyIcon(data.hIcon);
}

TEST_F(X11Input, FilesDroppedByAnXdndSourceReachTheAcceptingWindow) {
    TestWindow target(RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE);
    std::vector<std::wstring> files;
    POINT at{};
    target.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_DROPFILES)
            return std::nullopt;
        auto drop = reinterpret_cast<HDROP>(wParam);
        for (UINT i = 0; i < DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
            wchar_t name[MAX_PATH];
            DragQueryFileW(drop, i, name, MAX_PATH);
            files.push_back(name);
        }
        DragQueryPoint(drop, &at);
        DragFinish(drop);
        return 0;
    };
    Window root = DefaultRootWindow(peer);
    Window xid = None;
    ASSERT_TRUE(PumpUntil([&] {
        int x, y;
        XTranslateCoordinates(peer, root, root, 150, 160, &x, &y, &xid);
        return xid != None;
    }));
    auto atom = [&](const char* name) { return XInternAtom(peer, name, False); };
    Window source = XCreateSimpleWindow(peer, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(peer, atom("XdndSelection"), source, CurrentTime);
    auto send = [&](XEvent ev) {
        XSendEvent(peer, xid, False, NoEventMask, &ev);
        XSync(peer, False);
    };
    auto position = [&] {
        send(ClientMessageTo(xid, atom("XdndPosition"),
                             {static_cast<long>(source), 0, (150L << 16) | 160, CurrentTime,
                              static_cast<long>(atom("XdndActionCopy"))}));
    };
    send(ClientMessageTo(xid, atom("XdndEnter"),
                         {static_cast<long>(source), 5L << 24, static_cast<long>(atom("text/uri-list"))}));
    XEvent ev;
    position();
    ASSERT_TRUE(PeerEvent(*this, peer, source, ClientMessage, ev));
    EXPECT_EQ(ev.xclient.message_type, atom("XdndStatus"));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 0) << "refused: the window takes no files yet";

    DragAcceptFiles(target.hwnd, TRUE);
    position();
    ASSERT_TRUE(PeerEvent(*this, peer, source, ClientMessage, ev));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 1);
    send(ClientMessageTo(xid, atom("XdndDrop"), {static_cast<long>(source), 0, CurrentTime}));

    ASSERT_TRUE(PeerEvent(*this, peer, source, SelectionRequest, ev));
    const XSelectionRequestEvent& req = ev.xselectionrequest;
    EXPECT_EQ(req.target, atom("text/uri-list"));
    std::string list = "file:///tmp/%E5%A0%B1%E5%83%B9.csv\r\nhttp://example.com/x\r\nfile:///tmp/b%20c.txt\r\n";
    XChangeProperty(peer, req.requestor, req.property, req.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.property = req.property;
    reply.xselection.time = req.time;
    XSendEvent(peer, req.requestor, False, NoEventMask, &reply);
    XSync(peer, False);

    ASSERT_TRUE(PeerEvent(*this, peer, source, ClientMessage, ev));
    EXPECT_EQ(ev.xclient.message_type, atom("XdndFinished"));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 1);
    ASSERT_TRUE(PumpUntil([&] { return !files.empty(); }));
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/報價.csv", L"/tmp/b c.txt"}));
    EXPECT_EQ(at.x, 50);
    EXPECT_EQ(at.y, 60);
}
