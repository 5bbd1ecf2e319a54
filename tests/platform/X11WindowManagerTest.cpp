// The window manager's side: window types and states read back as other programs read them, minimize,
// maximize and restore, moves and sizes by the borders, and the work area.

#include "platform/gdi/Icon.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <thread>

using wintest::TestWindow;

namespace {

class X11WindowManager : public x11test::X11Fixture {
protected:
    bool HasState(Window xid, const std::string& state) {
        return Xprop(xid, "_NET_WM_STATE").find("_NET_WM_STATE_" + state) != std::string::npos;
    }

    RECT Rect(HWND h) {
        RECT rc{};
        GetWindowRect(h, &rc);
        return rc;
    }

    // A press at `from`, moved to `to` in steps, released; the program handles its messages in between. The
    // window manager lets go of the pointer at the release; the window hears of it at the next move.
    void Drag(HWND h, POINT from, POINT to) {
        int entered = CountOf(h, WM_ENTERSIZEMOVE);
        auto grabbed = [&] { return CountOf(h, WM_ENTERSIZEMOVE) > entered; };
        XTestFakeMotionEvent(peer, -1, from.x, from.y, CurrentTime);
        XTestFakeButtonEvent(peer, 1, True, CurrentTime);
        XFlush(peer);
        EXPECT_TRUE(PumpUntil(grabbed));
        for (int step = 1; step <= 8; ++step) {
            XTestFakeMotionEvent(peer, -1, from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8,
                                 CurrentTime);
            XSync(peer, False);
            PumpUntil([] { return false; }, 20);
        }
        XTestFakeButtonEvent(peer, 1, False, CurrentTime);
        XSync(peer, False);
        for (int nudge = 0; nudge < 50 && CountOf(h, WM_EXITSIZEMOVE) <= entered; ++nudge) {
            XTestFakeMotionEvent(peer, -1, to.x + nudge % 2, to.y, CurrentTime);
            XSync(peer, False);
            PumpUntil([] { return false; }, 20);
        }
        EXPECT_GT(CountOf(h, WM_EXITSIZEMOVE), entered);
    }

    std::function<int(HWND, UINT)> CountOf;
};

const wchar_t kTooltipClass[] = L"tooltips_class32";

struct TypeCase {
    const char* name;
    DWORD style;
    DWORD exStyle;
    bool owned;
    const wchar_t* className;
    const char* type;
    std::vector<const char*> states;
    std::vector<const char*> notStates;
};

TEST_F(X11WindowManager, WindowTypesAndStatesFollowTheStyles) {
    WNDCLASSW tip{};
    tip.lpfnWndProc = DefWindowProcW;
    tip.lpszClassName = kTooltipClass;
    RegisterClassW(&tip); // the layer may have it already
    TestWindow owner(RECT{10, 10, 200, 100}, WS_OVERLAPPEDWINDOW);
    SetWindowTextW(owner.hwnd, L"報價 main");

    const TypeCase cases[] = {
        {"normal", WS_POPUP | WS_CAPTION, 0, false, nullptr, "NORMAL", {}, {"SKIP_TASKBAR", "ABOVE"}},
        {"dialog", WS_POPUP | WS_CAPTION, 0, true, nullptr, "DIALOG", {"SKIP_TASKBAR"}, {"ABOVE"}},
        {"utility", WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, true, nullptr, "UTILITY", {"SKIP_TASKBAR"}, {}},
        {"menu", WS_POPUP, WS_EX_TOOLWINDOW, true, nullptr, "POPUP_MENU", {"SKIP_TASKBAR"}, {}},
        {"tooltip", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, true, kTooltipClass, "TOOLTIP", {"ABOVE"}, {}},
        {"toast",
         WS_POPUP,
         WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST,
         false,
         nullptr,
         "NOTIFICATION",
         {"ABOVE", "SKIP_TASKBAR"},
         {}},
        {"topmost", WS_POPUP, WS_EX_TOPMOST, false, nullptr, "NORMAL", {"ABOVE"}, {"SKIP_TASKBAR"}},
        {"owned app window", WS_POPUP, WS_EX_APPWINDOW, true, nullptr, "DIALOG", {}, {"SKIP_TASKBAR"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND h;
        std::unique_ptr<TestWindow> test;
        if (c.className) {
            h = CreateWindowExW(c.exStyle, c.className, L"", c.style, 300, 300, 80, 20, c.owned ? owner.hwnd : nullptr,
                                nullptr, nullptr, nullptr);
        } else {
            test = std::make_unique<TestWindow>(RECT{300, 300, 400, 380}, c.style, c.owned ? owner.hwnd : nullptr,
                                                c.exStyle);
            h = test->hwnd;
        }
        std::wstring title(c.name, c.name + std::strlen(c.name));
        SetWindowTextW(h, title.c_str());
        ShowWindow(h, SW_SHOWNA);
        Window xid = XidOf(h);
        ASSERT_NE(xid, 0u);
        std::string props = Xprop(xid, "_NET_WM_WINDOW_TYPE _NET_WM_PID WM_CLASS WM_TRANSIENT_FOR");
        EXPECT_NE(props.find(std::string("_NET_WM_WINDOW_TYPE_") + c.type), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos) << props;
        EXPECT_NE(props.find("WM_CLASS(STRING) = \"qx\", \"Qx\""), std::string::npos) << props;
        EXPECT_EQ(props.find("WM_TRANSIENT_FOR(WINDOW)") != std::string::npos, c.owned) << props;
        for (const char* s : c.states)
            EXPECT_TRUE(HasState(xid, s)) << s << ": " << Xprop(xid, "_NET_WM_STATE");
        for (const char* s : c.notStates)
            EXPECT_FALSE(HasState(xid, s)) << s;
        if (c.className)
            DestroyWindow(h);
    }
    // The title in UTF-8, as other programs show it.
    Window main = XidOf(owner.hwnd);
    Atom type;
    int format;
    unsigned long count = 0, rest;
    unsigned char* data = nullptr;
    XGetWindowProperty(peer, main, XInternAtom(peer, "_NET_WM_NAME", False), 0, 256, False,
                       XInternAtom(peer, "UTF8_STRING", False), &type, &format, &count, &rest, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "報價 main");
    XFree(data);

    // The icon the window is given, as width, height and ARGB pixels.
    std::string ico = std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.ico";
    auto icon = static_cast<HICON>(
        LoadImageW(nullptr, std::wstring(ico.begin(), ico.end()).c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr);
    SendMessageW(owner.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    data = nullptr;
    XGetWindowProperty(peer, main, XInternAtom(peer, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type, &format,
                       &count, &rest, &data);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[0], 16);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1], 16);
    EXPECT_EQ(rest, 16u * 16u * 4u);
    XFree(data);
    DestroyIcon(icon);
}

class SizableWindow : public TestWindow {
public:
    SizableWindow(const wchar_t* title)
        : TestWindow(RECT{100, 100, 400, 300}, WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX) {
        SetWindowTextW(hwnd, title);
        handler = [](HWND h, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == WM_GETMINMAXINFO) {
                reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{200, 150};
                return 0;
            }
            if (msg != WM_NCHITTEST)
                return std::nullopt;
            // A skinned window: a caption strip at the top, a sizing corner at the bottom right.
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT rc;
            GetWindowRect(h, &rc);
            if (pt.x >= rc.right - 8 && pt.y >= rc.bottom - 8)
                return HTBOTTOMRIGHT;
            if (pt.y < rc.top + 20)
                return HTCAPTION;
            return HTCLIENT;
        };
    }
};

TEST_F(X11WindowManager, MinimizeMaximizeAndRestoreFromTheProgram) {
    SizableWindow w(L"program states");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));

    ShowWindow(w.hwnd, SW_MINIMIZE);
    EXPECT_TRUE(PumpUntil([&] { return !Viewable(xid) && HasState(xid, "HIDDEN"); })) << "still on screen";
    ShowWindow(w.hwnd, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] { return Viewable(xid) && !HasState(xid, "HIDDEN"); }));
    EXPECT_TRUE(PumpUntil([&] { return SameRect(Geometry(xid), RECT{100, 100, 400, 300}); }));

    ShowWindow(w.hwnd, SW_MAXIMIZE);
    RECT screen{0, 0, 800, 600};
    EXPECT_TRUE(PumpUntil([&] { return HasState(xid, "MAXIMIZED_VERT") && SameRect(Geometry(xid), screen); }));
    EXPECT_TRUE(IsZoomed(w.hwnd));
    ShowWindow(w.hwnd, SW_RESTORE);
    EXPECT_TRUE(PumpUntil([&] {
        return !HasState(xid, "MAXIMIZED_VERT") && SameRect(Geometry(xid), RECT{100, 100, 400, 300});
    }));
    EXPECT_TRUE(SameRect(Rect(w.hwnd), RECT{100, 100, 400, 300}));

    SetWindowPos(w.hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(PumpUntil([&] { return HasState(xid, "ABOVE"); }));
    SetWindowPos(w.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(PumpUntil([&] { return !HasState(xid, "ABOVE"); }));
}

TEST_F(X11WindowManager, MinimizeMaximizeAndRestoreFromTheWindowManager) {
    SizableWindow w(L"manager states");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    const std::string id = std::to_string(xid);

    ASSERT_TRUE(server->Run("wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz"));
    EXPECT_TRUE(PumpUntil([&] { return IsZoomed(w.hwnd) && SameRect(Rect(w.hwnd), RECT{0, 0, 800, 600}); }));
    EXPECT_TRUE(PumpUntil([&] { return w.Last(WM_SIZE) && w.Last(WM_SIZE)->wParam == SIZE_MAXIMIZED; }));

    ASSERT_TRUE(server->Run("wmctrl -i -r " + id + " -b remove,maximized_vert,maximized_horz"));
    EXPECT_TRUE(PumpUntil([&] { return !IsZoomed(w.hwnd) && SameRect(Rect(w.hwnd), RECT{100, 100, 400, 300}); }));

    ASSERT_TRUE(server->Run("xdotool windowminimize " + id));
    EXPECT_TRUE(PumpUntil([&] { return IsIconic(w.hwnd); }));
    EXPECT_EQ(w.Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));

    ASSERT_TRUE(server->Run("wmctrl -i -a " + id));
    EXPECT_TRUE(PumpUntil([&] { return !IsIconic(w.hwnd) && Viewable(xid); }));

    auto topmost = [&] { return (GetWindowLongW(w.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_TRUE(server->Run("wmctrl -i -r " + id + " -b add,above"));
    EXPECT_TRUE(PumpUntil(topmost));
    ASSERT_TRUE(server->Run("wmctrl -i -r " + id + " -b remove,above"));
    EXPECT_TRUE(PumpUntil([&] { return !topmost(); }));
}

TEST_F(X11WindowManager, MovedAndSizedByTheBordersThroughTheWindowManager) {
    SizableWindow w(L"borders");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));

    CountOf = [&](HWND, UINT msg) { return w.Count(msg); };
    Drag(w.hwnd, POINT{397, 297}, POINT{457, 337});
    EXPECT_TRUE(PumpUntil([&] {
        return SameRect(Rect(w.hwnd), RECT{100, 100, 460, 340});
    })) << Rect(w.hwnd).right
        << "x" << Rect(w.hwnd).bottom;
    ASSERT_TRUE(w.Last(WM_SIZING).has_value());
    EXPECT_EQ(w.Last(WM_SIZING)->wParam, static_cast<WPARAM>(WMSZ_BOTTOMRIGHT));
    EXPECT_TRUE(SameRect(Geometry(xid), Rect(w.hwnd)));

    // The window's minimum track size holds however far the corner goes.
    Drag(w.hwnd, POINT{457, 337}, POINT{150, 150});
    EXPECT_TRUE(PumpUntil([&] {
        return SameRect(Rect(w.hwnd), RECT{100, 100, 300, 250});
    })) << Rect(w.hwnd).right
        << "x" << Rect(w.hwnd).bottom;

    // The caption moves it.
    Drag(w.hwnd, POINT{150, 110}, POINT{200, 150});
    EXPECT_TRUE(PumpUntil([&] {
        return SameRect(Rect(w.hwnd), RECT{150, 140, 350, 290});
    })) << Rect(w.hwnd).left
        << "," << Rect(w.hwnd).top;
}

TEST_F(X11WindowManager, MovedAndSizedByTheProgramAndByOtherPrograms) {
    SizableWindow w(L"placed");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));

    SetWindowPos(w.hwnd, nullptr, 200, 150, 250, 180, SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] { return SameRect(Geometry(xid), RECT{200, 150, 450, 330}); }));

    ASSERT_TRUE(server->Run("wmctrl -i -r " + std::to_string(xid) + " -e 0,50,60,320,240"));
    EXPECT_TRUE(PumpUntil([&] { return SameRect(Rect(w.hwnd), RECT{50, 60, 370, 300}); }));
    // The client area is what the frame leaves of the new size.
    RECT client;
    GetClientRect(w.hwnd, &client);
    EXPECT_EQ(client.right, 320 - 2 * GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(w.Last(WM_SIZE)->lParam, MAKELPARAM(client.right, client.bottom));
}

// The test's peer plays a window manager: it frames the window at the root's corner before it places the frame.
class X11FramedByPeer : public X11WindowManager {
protected:
    const x11test::ServerOptions& Options() const override {
        static const x11test::ServerOptions noWindowManager{.windowManager = false};
        return noWindowManager;
    }
};

TEST_F(X11FramedByPeer, AWindowKeepsItsPlaceWhileAWindowManagerFramesIt) {
    SizableWindow w(L"framed");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    SetWindowPos(w.hwnd, nullptr, 250, 200, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    // The server has moved it; the program has not read the news yet.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!SameRect(Geometry(xid), RECT{250, 200, 550, 400}) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(SameRect(Geometry(xid), RECT{250, 200, 550, 400}));
    const Window root = DefaultRootWindow(peer);
    Window frame = XCreateSimpleWindow(peer, root, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(peer, frame);
    XReparentWindow(peer, xid, frame, 0, 0);
    XSync(peer, False);
    // The program reads the move while the frame is still at the corner.
    PumpUntil([] { return false; }, 300);
    XMoveWindow(peer, frame, 250, 200);
    XSync(peer, False);
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(SameRect(Rect(w.hwnd), RECT{250, 200, 550, 400}));
    XReparentWindow(peer, xid, root, 250, 200);
    XDestroyWindow(peer, frame);
    XSync(peer, False);
}

TEST_F(X11WindowManager, TheWorkAreaIsWhatTheWindowManagerLeavesFree) {
    // A panel of another program along the top edge.
    Window panel = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 800, 30, 0, 0, 0);
    Atom dock = XInternAtom(peer, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(peer, panel, XInternAtom(peer, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, 30, 0, 0, 0, 0, 0, 0, 799, 0, 0};
    XChangeProperty(peer, panel, XInternAtom(peer, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XMapWindow(peer, panel);
    XFlush(peer);

    RECT work{};
    EXPECT_TRUE(PumpUntil([&] {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        return SameRect(work, RECT{0, 30, 800, 600}) != 0;
    })) << work.top;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    EXPECT_TRUE(SameRect(info.rcWork, RECT{0, 30, 800, 600}));
    XDestroyWindow(peer, panel);
    XFlush(peer);
}

} // namespace
