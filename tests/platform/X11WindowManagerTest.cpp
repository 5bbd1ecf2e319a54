// The window manager's side: window types and states read back as other programs read them, minimize,
// maximize and restore, moves and sizes by the borders, and the work area.

#include "platform/gdi/Icon.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/Dialog.h"
#include "platform/win/ShellApi.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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
        EXPECT_TRUE(PumpUntil(grabbed)) << "the window manager took the window at the press";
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
        EXPECT_GT(CountOf(h, WM_EXITSIZEMOVE), entered) << "the window manager let go of the window at the release";
    }

    std::function<int(HWND, UINT)> CountOf;
};

const wchar_t kTooltipClass[] = L"tooltips_class32";
const wchar_t kDialogClass[] = L"#32770";

struct TypeCase {
    const char* name;
    DWORD style;
    DWORD exStyle;
    bool owned;
    const wchar_t* className;
    const char* type;
    std::vector<const char*> states;
    std::vector<const char*> notStates;
    DWORD exStyleAfterCreation = 0; // as a skin dialog takes the tool style once its skin is read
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
        // A window manager minimises a transient window together with its owner.
        {"owned app window", WS_POPUP, WS_EX_APPWINDOW, true, nullptr, "NORMAL", {}, {"SKIP_TASKBAR"}},
        // A skin dialog is a captionless tool popup too, but the window manager focuses it and lists it with its
        // owner as a dialog; a menu-typed one some window managers keep from the keyboard.
        {"skin dialog", WS_POPUP, 0, true, kDialogClass, "DIALOG", {"SKIP_TASKBAR"}, {"ABOVE"}, WS_EX_TOOLWINDOW},
        {"unowned skin dialog", WS_POPUP, 0, false, kDialogClass, "DIALOG", {"SKIP_TASKBAR"}, {}, WS_EX_TOOLWINDOW},
        {"topmost skin dialog",
         WS_POPUP,
         WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
         true,
         kDialogClass,
         "DIALOG",
         {"SKIP_TASKBAR", "ABOVE"},
         {}},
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
        if (c.exStyleAfterCreation)
            SetWindowLongW(h, GWL_EXSTYLE, static_cast<LONG>(c.exStyle | c.exStyleAfterCreation));
        std::wstring title(c.name, c.name + std::strlen(c.name));
        SetWindowTextW(h, title.c_str());
        ShowWindow(h, SW_SHOWNA);
        Window xid = XidOf(h);
        ASSERT_NE(xid, 0u);
        // Only what the window manager cannot place is left out of its hands.
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(peer, xid, &attributes));
        const std::string type = c.type;
        EXPECT_EQ(attributes.override_redirect != 0,
                  type == "POPUP_MENU" || type == "TOOLTIP" || type == "NOTIFICATION");
        std::string props = Xprop(xid, "_NET_WM_WINDOW_TYPE _NET_WM_PID WM_CLASS WM_TRANSIENT_FOR");
        EXPECT_NE(props.find(std::string("_NET_WM_WINDOW_TYPE_") + c.type), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos) << props;
        EXPECT_NE(props.find("WM_CLASS(STRING) = \"qx\", \"Qx\""), std::string::npos) << props;
        EXPECT_EQ(props.find("WM_TRANSIENT_FOR(WINDOW)") != std::string::npos,
                  c.owned && !(c.exStyle & WS_EX_APPWINDOW))
            << props;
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
    // The icon goes on the program's own connection, which the server may read after this one's next request.
    data = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        XGetWindowProperty(peer, main, XInternAtom(peer, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type,
                           &format, &count, &rest, &data);
        return data != nullptr;
    })) << "the icon never reached the window";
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

// The window manager gives the focus to the window mapped last: a dialog's shadow, mapped after its dialog, took
// the keyboard from it. Windows that take no clicks or no activation say in their hints that they take no input.
TEST_F(X11WindowManager, OnlyWindowsThatTakeClicksAndActivationTakeTheKeyboard) {
    TestWindow owner(RECT{10, 10, 200, 100}, WS_OVERLAPPEDWINDOW);
    const struct {
        const char* name;
        DWORD exStyle;
        const char* input;
    } cases[] = {
        {"dialog", 0, "True"},
        {"layered dialog", WS_EX_LAYERED, "True"},
        {"shadow", WS_EX_LAYERED | WS_EX_TRANSPARENT, "False"},
        {"toast", WS_EX_NOACTIVATE, "False"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow w(RECT{300, 300, 400, 380}, WS_POPUP, owner.hwnd, c.exStyle);
        const std::string title = std::string("keyboard ") + c.name;
        SetWindowTextW(w.hwnd, std::wstring(title.begin(), title.end()).c_str());
        ShowWindow(w.hwnd, SW_SHOWNA);
        const std::string hints = Xprop(XidOf(w.hwnd), "WM_HINTS");
        EXPECT_NE(hints.find(std::string("Client accepts input or input focus: ") + c.input), std::string::npos)
            << hints;
    }
}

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

// A window drawn as the skinned dialogs are: no frame of the window manager, a 1-pixel edge that it never paints
// after the first time, 3-pixel sizing borders and a caption strip, a minimum size learned after it was created,
// and a client area whose right end looks different from the rest, so that a picture kept from an older size shows.
class SkinnedWindow : public TestWindow {
public:
    explicit SkinnedWindow(const wchar_t* title, RECT rc = RECT{100, 100, 400, 300}, HWND owner = nullptr,
                           COLORREF colour = RGB(32, 64, 160))
        : TestWindow(rc, WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, owner) {
        SetWindowTextW(hwnd, title);
        handler = [this, colour](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            switch (msg) {
            case WM_GETMINMAXINFO: {
                // Maximized over the work area, frame and all, as the skinned dialogs answer.
                auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
                RECT work;
                SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
                mmi->ptMinTrackSize = minimum;
                mmi->ptMaxPosition = POINT{work.left, work.top};
                mmi->ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
                return 0;
            }
            case WM_NCCALCSIZE: {
                auto* rc = reinterpret_cast<RECT*>(lParam);
                if (wParam)
                    rc = &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0];
                InflateRect(rc, -1, -1);
                return 0;
            }
            case WM_NCHITTEST: {
                RECT w;
                GetWindowRect(h, &w);
                const int x = GET_X_LPARAM(lParam) - w.left, y = GET_Y_LPARAM(lParam) - w.top;
                const bool left = x < 3, right = x >= w.right - w.left - 3;
                const bool top = y < 3, bottom = y >= w.bottom - w.top - 3;
                if (IsZoomed(h))
                    return y < 20 ? HTCAPTION : HTCLIENT;
                if (top)
                    return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
                if (bottom)
                    return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
                if (left || right)
                    return left ? HTLEFT : HTRIGHT;
                return y < 20 ? HTCAPTION : HTCLIENT;
            }
            case WM_NCPAINT:
                return 0;
            case WM_ERASEBKGND:
                return 1;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(h, &ps);
                RECT client;
                GetClientRect(h, &client);
                HBRUSH body = CreateSolidBrush(colour);
                HBRUSH end = CreateSolidBrush(RGB(220, 40, 40));
                FillRect(dc, &client, body);
                RECT stripe{std::max<LONG>(0, client.right - 20), 0, client.right, client.bottom};
                FillRect(dc, &stripe, end);
                DeleteObject(body);
                DeleteObject(end);
                EndPaint(h, &ps);
                return 0;
            }
            default:
                return std::nullopt;
            }
        };
        minimum = POINT{200, 150};
        // The frame as its handler answers it, not as it was made before the handler was set.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    POINT minimum{1, 1};
};

class X11WindowStates : public X11WindowManager {
protected:
    std::vector<uint32_t> Capture(const RECT& rc) {
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), rc.left, rc.top, static_cast<unsigned>(rc.right - rc.left),
                                static_cast<unsigned>(rc.bottom - rc.top), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (!img)
            return out;
        for (int y = 0; y < rc.bottom - rc.top; ++y)
            for (int x = 0; x < rc.right - rc.left; ++x)
                out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
        XDestroyImage(img);
        return out;
    }

    // The window's painted picture is on the screen: its body and its right-hand stripe.
    bool Painted(const RECT& rc) {
        const int mid = (rc.top + rc.bottom) / 2;
        return ScreenPixel((rc.left + rc.right) / 2 - 15, mid) == 0x2040A0 && ScreenPixel(rc.right - 10, mid) == 0xDC2828;
    }

    // The window shows the picture a new window of its size paints: nothing black, stale or cut off. Both pictures
    // are kept in the build folder.
    void ExpectWholePicture(HWND h, const std::string& name) {
        RECT rc{};
        GetWindowRect(h, &rc);
        ASSERT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.right <= 800 && rc.bottom <= 600) << name << ": off the screen";
        const std::string base = std::string(QX_TEST_BINARY_DIR) + "/x11-states-" + name;
        ASSERT_TRUE(PumpUntil([&] { return Painted(rc); }, 10000)) << name << ": never painted";
        std::vector<uint32_t> shown = Capture(rc);
        SaveScreenPng(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, base + ".png");
        SkinnedWindow fresh(L"fresh", rc);
        ShowWindow(fresh.hwnd, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(XidOf(fresh.hwnd)); }, 10000));
        std::vector<uint32_t> expected;
        // The fresh window is done when its picture stops changing; a bound fails the test.
        ASSERT_TRUE(PumpUntil([&] {
            if (!Painted(rc))
                return false;
            auto now = Capture(rc);
            bool same = now == expected;
            expected = std::move(now);
            return same;
        }, 10000));
        SaveScreenPng(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, base + "-fresh.png");
        ASSERT_EQ(shown.size(), expected.size());
        int differ = 0, firstX = -1, firstY = -1;
        const int width = rc.right - rc.left;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != expected[i] && differ++ == 0)
                firstX = static_cast<int>(i) % width, firstY = static_cast<int>(i) / width;
        EXPECT_EQ(differ, 0) << name << ": first at " << firstX << "," << firstY << " of " << width << "x"
                             << rc.bottom - rc.top << " (see " << base << ".png)";
    }
};

enum class Step { Minimize, Maximize, Restore, ManagerMaximize, ManagerUnmaximize, ManagerMinimize, Activate, NetActive };

TEST_F(X11WindowStates, StateSequencesKeepTheWindowWhole) {
    const RECT normal{100, 100, 400, 300}, screen{0, 0, 800, 600};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        RECT rect;
        WPARAM lastSize;
    };
    using S = Step;
    const Case cases[] = {
        {"minimize-activate", {S::Minimize, S::Activate}, normal, SIZE_RESTORED},
        {"maximize-minimize-activate", {S::Maximize, S::Minimize, S::Activate}, screen, SIZE_MAXIMIZED},
        {"maximize-minimize-activate-restore", {S::Maximize, S::Minimize, S::Activate, S::Restore}, normal,
         SIZE_RESTORED},
        {"manager-maximize-restore", {S::ManagerMaximize, S::Restore}, normal, SIZE_RESTORED},
        {"manager-maximize-restore-twice",
         {S::ManagerMaximize, S::Restore, S::Maximize, S::Restore, S::ManagerMaximize, S::ManagerUnmaximize},
         normal,
         SIZE_RESTORED},
        {"maximize-manager-minimize-net-active", {S::Maximize, S::ManagerMinimize, S::NetActive}, screen,
         SIZE_MAXIMIZED},
        {"twice-round",
         {S::Maximize, S::Minimize, S::Activate, S::Minimize, S::NetActive, S::Restore, S::Minimize, S::Activate},
         normal,
         SIZE_RESTORED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinnedWindow w(L"states", normal);
        ShowWindow(w.hwnd, SW_SHOW);
        const Window xid = XidOf(w.hwnd);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
        const std::string id = std::to_string(xid);
        auto minimized = [&] { return IsIconic(w.hwnd) && !Viewable(xid); };
        auto shown = [&] { return !IsIconic(w.hwnd) && Viewable(xid) && GetActiveWindow() == w.hwnd; };
        auto maximized = [&] { return IsZoomed(w.hwnd) && HasState(xid, "MAXIMIZED_VERT"); };
        auto restored = [&] { return !IsZoomed(w.hwnd) && !HasState(xid, "MAXIMIZED_VERT"); };
        int step = 0;
        for (Step s : c.steps) {
            SCOPED_TRACE(step++);
            switch (s) {
            case S::Minimize:
                ShowWindow(w.hwnd, SW_MINIMIZE);
                ASSERT_TRUE(PumpUntil(minimized));
                break;
            case S::Maximize:
                ShowWindow(w.hwnd, SW_MAXIMIZE);
                ASSERT_TRUE(PumpUntil(maximized));
                break;
            case S::Restore:
                ShowWindow(w.hwnd, SW_RESTORE);
                ASSERT_TRUE(PumpUntil(restored));
                break;
            case S::ManagerMaximize:
                ASSERT_TRUE(server->Run("wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz"));
                ASSERT_TRUE(PumpUntil(maximized));
                break;
            case S::ManagerUnmaximize:
                ASSERT_TRUE(server->Run("wmctrl -i -r " + id + " -b remove,maximized_vert,maximized_horz"));
                ASSERT_TRUE(PumpUntil(restored));
                break;
            case S::ManagerMinimize:
                ASSERT_TRUE(server->Run("xdotool windowminimize " + id));
                ASSERT_TRUE(PumpUntil(minimized));
                EXPECT_EQ(w.Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
                break;
            case S::Activate:
                ASSERT_TRUE(server->Run("xdotool windowactivate " + id));
                ASSERT_TRUE(PumpUntil(shown)) << IsIconic(w.hwnd) << Viewable(xid) << (GetActiveWindow() == w.hwnd)
                                              << Xprop(xid, "_NET_WM_STATE WM_STATE");
                break;
            case S::NetActive:
                ASSERT_TRUE(server->Run("wmctrl -i -a " + id));
                ASSERT_TRUE(PumpUntil(shown));
                break;
            }
        }
        EXPECT_TRUE(PumpUntil([&] { return SameRect(Geometry(xid), c.rect) && SameRect(Rect(w.hwnd), c.rect); }))
            << "on the screen " << Geometry(xid).left << "," << Geometry(xid).top << " " << Geometry(xid).right << "x"
            << Geometry(xid).bottom << ", in the program " << Rect(w.hwnd).right << "x" << Rect(w.hwnd).bottom;
        EXPECT_EQ(w.Last(WM_SIZE)->wParam, c.lastSize);
        ExpectWholePicture(w.hwnd, c.name);
        // The window works on: the program's own restore brings it back to where it was.
        ShowWindow(w.hwnd, SW_RESTORE);
        EXPECT_TRUE(PumpUntil([&] { return SameRect(Geometry(xid), normal) && restored(); })) << "stuck";
    }
}

TEST_F(X11WindowStates, BorderDragsSizeFromThatBorderAndRepaintTheWhole) {
    struct Case {
        const char* name;
        POINT press; // from the window's top-left corner; negative: from its right or bottom edge
        POINT by;
        RECT rect;
        WPARAM sizing; // WMSZ_..., or 0 for a move
    };
    const Case cases[] = {
        {"right", {-3, 100}, {-50, 0}, {100, 100, 350, 300}, WMSZ_RIGHT},
        {"left", {2, 100}, {40, 0}, {140, 100, 400, 300}, WMSZ_LEFT},
        {"top", {150, 1}, {0, 30}, {100, 130, 400, 300}, WMSZ_TOP},
        {"bottom", {150, -3}, {0, -40}, {100, 100, 400, 260}, WMSZ_BOTTOM},
        {"bottom-right", {-2, -2}, {60, 40}, {100, 100, 460, 340}, WMSZ_BOTTOMRIGHT},
        {"top-left", {1, 1}, {-30, -20}, {70, 80, 400, 300}, WMSZ_TOPLEFT},
        {"top-right", {-1, 2}, {-40, 20}, {100, 120, 360, 300}, WMSZ_TOPRIGHT},
        {"bottom-left", {2, -1}, {-20, -30}, {80, 100, 400, 270}, WMSZ_BOTTOMLEFT},
        {"right-below-minimum", {-2, 100}, {-250, 0}, {100, 100, 300, 300}, WMSZ_RIGHT},
        {"caption", {150, 10}, {50, 40}, {150, 140, 450, 340}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinnedWindow w(L"edges");
        ShowWindow(w.hwnd, SW_SHOW);
        const Window xid = XidOf(w.hwnd);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
        ASSERT_TRUE(PumpUntil([&] { return Painted(Rect(w.hwnd)); }));
        const RECT at = Rect(w.hwnd);
        const POINT press{c.press.x < 0 ? at.right + c.press.x : at.left + c.press.x,
                          c.press.y < 0 ? at.bottom + c.press.y : at.top + c.press.y};
        CountOf = [&](HWND, UINT msg) { return w.Count(msg); };
        Drag(w.hwnd, press, POINT{press.x + c.by.x, press.y + c.by.y});
        EXPECT_TRUE(PumpUntil([&] { return SameRect(Rect(w.hwnd), c.rect) && SameRect(Geometry(xid), c.rect); }))
            << Rect(w.hwnd).left << "," << Rect(w.hwnd).top << "," << Rect(w.hwnd).right << "," << Rect(w.hwnd).bottom;
        if (c.sizing) {
            ASSERT_TRUE(w.Last(WM_SIZING).has_value());
            EXPECT_EQ(w.Last(WM_SIZING)->wParam, c.sizing);
        } else {
            EXPECT_FALSE(w.Last(WM_SIZING).has_value());
        }
        ExpectWholePicture(w.hwnd, std::string("drag-") + c.name);
    }
}

// The window manager learns the limits the window answers when it is shown, and again when they change.
TEST_F(X11WindowStates, TheManagerKeepsTheWindowsMinimumSize) {
    SkinnedWindow w(L"limits");
    w.minimum = POINT{240, 180};
    ShowWindow(w.hwnd, SW_SHOW);
    const Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    auto minimumHint = [&] {
        XSizeHints hints{};
        long supplied = 0;
        XGetWMNormalHints(peer, xid, &hints, &supplied);
        return (hints.flags & PMinSize) ? POINT{hints.min_width, hints.min_height} : POINT{0, 0};
    };
    EXPECT_EQ(minimumHint().x, 240);
    EXPECT_EQ(minimumHint().y, 180);

    ASSERT_TRUE(server->Run("wmctrl -i -r " + std::to_string(xid) + " -e 0,100,100,120,90"));
    EXPECT_TRUE(PumpUntil([&] {
        return SameRect(Geometry(xid), RECT{100, 100, 340, 280}) && SameRect(Rect(w.hwnd), RECT{100, 100, 340, 280});
    })) << Geometry(xid).right << "x" << Geometry(xid).bottom;
    ExpectWholePicture(w.hwnd, "manager-below-minimum");

    // A changed limit reaches the manager with the next size.
    w.minimum = POINT{260, 200};
    SetWindowPos(w.hwnd, nullptr, 0, 0, 300, 220, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] { return minimumHint().x == 260 && minimumHint().y == 200; }));
}

// One tray icon window for each icon record, however often the window it belongs to is made anew.
TEST_F(X11WindowStates, ATrayIconWindowLivesAsLongAsItsRecord) {
    auto iconWindows = [&] {
        XSync(peer, False);
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        XQueryTree(peer, DefaultRootWindow(peer), &root, &parent, &children, &n);
        int count = 0;
        for (unsigned i = 0; i < n; ++i) {
            char* name = nullptr;
            if (XFetchName(peer, children[i], &name) && name) {
                count += std::string(name) == "QX tray";
                XFree(name);
            }
        }
        if (children)
            XFree(children);
        return count;
    };
    std::unique_ptr<TestWindow> main;
    for (int build = 0; build < 10; ++build) {
        main = std::make_unique<TestWindow>(RECT{10, 10, 200, 100}, WS_POPUP);
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = main->hwnd;
        icon.uID = 1;
        icon.uFlags = NIF_TIP;
        std::wcscpy(icon.szTip, L"QX tray");
        ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
    }
    // The program's connection sends its requests on its own time: the server shows them a moment later.
    EXPECT_TRUE(PumpUntil([&] { return iconWindows() == 1; })) << iconWindows();
    main.reset();
    EXPECT_TRUE(PumpUntil([&] { return iconWindows() == 0; })) << iconWindows();
    EXPECT_FALSE(platform::TrayIconShown(nullptr, 1));
}

// A drop shadow's picture grows with its dialog in one step: the window manager's answer to its earlier, smaller
// size, arriving after the program has grown it again, must not cut the picture to that size (it showed the
// shadow on the top and left only).
TEST_F(X11WindowStates, AGrownShadowKeepsItsWholePictureOnScreen) {
    platform::gdi::InstallWindowDCs();
    SkinnedWindow dialog(L"shadowed dialog", RECT{300, 200, 500, 350}, nullptr, RGB(30, 160, 60));
    ShowWindow(dialog.hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(XidOf(dialog.hwnd)); }));
    TestWindow shadow(RECT{0, 0, 0, 0}, WS_POPUPWINDOW, dialog.hwnd, WS_EX_LAYERED | WS_EX_TRANSPARENT);
    SetWindowTextW(shadow.hwnd, L"shadow");
    auto push = [&](RECT at) {
        const int w = at.right - at.left, h = at.bottom - at.top;
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        uint32_t* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        std::fill_n(bits, static_cast<size_t>(w) * h, 0xFFC83228u); // opaque red
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        POINT to{at.left, at.top}, from{0, 0};
        SIZE size{w, h};
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        UpdateLayeredWindow(shadow.hwnd, nullptr, &to, &size, dc, &from, 0, &blend, ULW_ALPHA);
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    };
    ShowWindow(shadow.hwnd, SW_SHOWNA);
    push(RECT{305, 205, 505, 355}); // as a shadow is first drawn, before it knows its size
    push(RECT{292, 192, 508, 358}); // at once grown around the dialog
    const Window xid = XidOf(shadow.hwnd);
    const auto whole = [&] {
        return SameRect(Geometry(xid), RECT{292, 192, 508, 358}) && ScreenPixel(505, 355) == 0xC83228 &&
               ScreenPixel(294, 194) == 0xC83228;
    };
    EXPECT_TRUE(PumpUntil(whole, 10000)) << "bottom right " << std::hex << ScreenPixel(505, 355);
    RECT rc{};
    GetWindowRect(shadow.hwnd, &rc);
    EXPECT_TRUE(SameRect(rc, RECT{292, 192, 508, 358}));
    SaveScreenPng(280, 180, 240, 190, std::string(QX_TEST_BINARY_DIR) + "/x11-grown-shadow.png");
}

// Owned windows stay above their owners, a message box over a dialog over the main window included, after the
// owner is activated by the user.
TEST_F(X11WindowStates, OwnedWindowsStayAboveTheirOwners) {
    SkinnedWindow main(L"owner main", RECT{50, 50, 450, 350}, nullptr, RGB(32, 64, 160));
    ShowWindow(main.hwnd, SW_SHOW);
    SkinnedWindow dialog(L"owned dialog", RECT{100, 100, 350, 300}, main.hwnd, RGB(30, 160, 60));
    ShowWindow(dialog.hwnd, SW_SHOW);
    SkinnedWindow box(L"owned box", RECT{150, 150, 300, 250}, dialog.hwnd, RGB(200, 200, 40));
    ShowWindow(box.hwnd, SW_SHOW);
    const Window mainXid = XidOf(main.hwnd), dialogXid = XidOf(dialog.hwnd), boxXid = XidOf(box.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(mainXid) && Viewable(dialogXid) && Viewable(boxXid); }));
    Window transientFor = 0;
    XGetTransientForHint(peer, boxXid, &transientFor);
    EXPECT_EQ(transientFor, dialogXid);
    XGetTransientForHint(peer, dialogXid, &transientFor);
    EXPECT_EQ(transientFor, mainXid);
    auto shownAbove = [&] {
        return ScreenPixel(80, 80) == 0x2040A0 && ScreenPixel(120, 120) == 0x1EA03C && ScreenPixel(200, 200) == 0xC8C828;
    };
    EXPECT_TRUE(PumpUntil(shownAbove, 10000));
    for (const char* how : {"program", "window manager"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "program")
            SetActiveWindow(main.hwnd);
        else
            ASSERT_TRUE(server->Run("xdotool windowactivate " + std::to_string(mainXid)));
        EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == main.hwnd; }));
        EXPECT_TRUE(PumpUntil(shownAbove, 10000)) << std::hex << ScreenPixel(120, 120) << " " << ScreenPixel(200, 200);
    }
    SaveScreenPng(0, 0, 500, 400, std::string(QX_TEST_BINARY_DIR) + "/x11-owned-above.png");
}

// A dialog that plays `user` inside its own modal loop, then ends.
class ScriptedDialog : public CDialog {
public:
    ScriptedDialog(HWND owner, std::function<void(HWND)> user) : CDialog(0, CWnd::FromHandle(owner)), m_user(user) {}

    BOOL OnInitDialog() override {
        SetWindowText(L"modal dialog");
        SetWindowPos(nullptr, 150, 150, 240, 160, SWP_NOZORDER | SWP_NOACTIVATE);
        PostMessage(WM_USER + 1);
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg != WM_USER + 1)
            return CDialog::OnWndMsg(msg, wParam, lParam, result);
        // The loop shows the dialog once it is idle, which it is not while this runs.
        ShowWindow(SW_SHOW);
        m_user(m_hWnd);
        EndDialog(IDOK);
        *result = 0;
        return TRUE;
    }

private:
    std::function<void(HWND)> m_user;
};

// A modal dialog is modal on the desktop too: the window manager passes its disabled owner by, so one Alt+Tab from
// the dialog reaches another program, even after a press on the owner, and one more brings the dialog back.
TEST_F(X11WindowManager, OneAltTabFromAModalDialogReachesAnotherProgramAndOneBringsItBack) {
    TestWindow main(RECT{50, 50, 450, 350}, WS_POPUP);
    SetWindowTextW(main.hwnd, L"modal owner");
    // Another program's window, which had the keyboard before the program's.
    const Window other = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 480, 300, 200, 150, 0, 0, 0xFFFFFF);
    XStoreName(peer, other, "another program");
    XMapWindow(peer, other);
    XSync(peer, False);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); }));
    ASSERT_TRUE(server->Run("xdotool windowactivate --sync " + std::to_string(other)));
    ShowWindow(main.hwnd, SW_SHOW);
    const Window mainXid = XidOf(main.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == mainXid; })) << "the owner never took the keyboard";

    // Alt+Tab as a user presses it: Alt goes up once the window manager shows its list of windows, which it does once
    // it has taken the keyboard for the cycle; released before, Alt would go to the window with the keyboard and the
    // cycle would wait for a release that never comes.
    const auto cycleListShown = [&] {
        return x11test::FindWindowWhere(peer, DefaultRootWindow(peer), [&](Window w) {
                   XClassHint hint{};
                   if (!XGetClassHint(peer, w, &hint))
                       return false;
                   const bool list = hint.res_class && std::string(hint.res_class) == "OPENBOX_FOCUS_CYCLE_POPUP";
                   XFree(hint.res_name);
                   XFree(hint.res_class);
                   return list && Viewable(w);
               }) != 0;
    };
    const auto altTab = [&] {
        const KeyCode alt = XKeysymToKeycode(peer, XK_Alt_L), tab = XKeysymToKeycode(peer, XK_Tab);
        XTestFakeKeyEvent(peer, alt, True, CurrentTime);
        XTestFakeKeyEvent(peer, tab, True, CurrentTime);
        XTestFakeKeyEvent(peer, tab, False, CurrentTime);
        XSync(peer, False);
        EXPECT_TRUE(PumpUntil(cycleListShown, 10000)) << "the window manager never showed its Alt+Tab list";
        XTestFakeKeyEvent(peer, alt, False, CurrentTime);
        XSync(peer, False);
    };
    bool ran = false;
    ScriptedDialog dialog(main.hwnd, [&](HWND hwnd) {
        ran = true;
        const Window ours = backend->NativeWindow(hwnd);
        const auto inDialog = [&] { return FocusedWindow() == ours && GetActiveWindow() == hwnd; };
        ASSERT_TRUE(PumpUntil(inDialog, 10000)) << "the dialog never took the keyboard";
        const std::string props = Xprop(ours, "_NET_WM_STATE WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE");
        EXPECT_NE(props.find("_NET_WM_STATE_MODAL"), std::string::npos) << props;
        char owner[32];
        std::snprintf(owner, sizeof owner, "window id # 0x%lx", mainXid);
        EXPECT_NE(props.find(owner), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos) << props;

        // A press on the owner beside the dialog: the dialog keeps the keyboard. The window manager has handled the
        // press once it has raised the owner (it writes its stacking list anew).
        const Window root = DefaultRootWindow(peer);
        const Atom stacking = XInternAtom(peer, "_NET_CLIENT_LIST_STACKING", False);
        XSelectInput(peer, root, PropertyChangeMask);
        XSync(peer, False);
        XEvent ev;
        while (XCheckWindowEvent(peer, root, PropertyChangeMask, &ev)) {
        }
        XTestFakeMotionEvent(peer, -1, 80, 80, CurrentTime);
        XTestFakeButtonEvent(peer, 1, True, CurrentTime);
        XTestFakeButtonEvent(peer, 1, False, CurrentTime);
        XSync(peer, False);
        ASSERT_TRUE(PumpUntil(
            [&] {
                return XCheckWindowEvent(peer, root, PropertyChangeMask, &ev) && ev.xproperty.atom == stacking;
            },
            10000))
            << "the window manager never raised the owner for the press";
        XSelectInput(peer, root, NoEventMask);
        ASSERT_TRUE(PumpUntil(inDialog, 10000)) << "the press on the owner took the keyboard from the dialog";

        altTab();
        EXPECT_TRUE(PumpUntil([&] { return FocusedWindow() == other; }, 10000))
            << "one Alt+Tab did not reach the other program; the keyboard is on " << FocusedWindow();
        EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == nullptr; }, 10000)) << "the program kept its activation";
        altTab();
        EXPECT_TRUE(PumpUntil(inDialog, 10000))
            << "one Alt+Tab did not bring the dialog back; the keyboard is on " << FocusedWindow();
        SaveScreenPng(0, 0, 800, 600, std::string(QX_TEST_BINARY_DIR) + "/x11-modal-alt-tab.png");
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(IsWindowEnabled(main.hwnd));
    XDestroyWindow(peer, other);
    XSync(peer, False);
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
