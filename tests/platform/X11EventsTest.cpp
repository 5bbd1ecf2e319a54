// X events under a window manager: focus changes the program makes itself, windows of several threads,
// mouse buttons and moves in order, and protocol errors.

#include "tests/platform/JoiningThread.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <thread>

using wintest::TestWindow;

namespace {

class X11Events : public x11test::X11Fixture {
protected:
    // Retrieves and dispatches until the queue is empty; false when it never empties.
    static bool DrainWithPeek() {
        MSG msg;
        for (int n = 0; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
            if (n > 10000)
                return false;
            DispatchMessageW(&msg);
        }
        return true;
    }

    static std::optional<LRESULT> PaintSolid(HWND h, UINT msg, COLORREF color) {
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        return 0;
    }
};

TEST_F(X11Events, TwoWindowsActivatedBackToBackSettleAndPeekMessageReturns) {
    TestWindow a(RECT{50, 50, 250, 200}, WS_POPUP);
    SetWindowTextW(a.hwnd, L"first");
    TestWindow b(RECT{300, 50, 500, 200}, WS_POPUP);
    SetWindowTextW(b.hwnd, L"second");
    ShowWindow(a.hwnd, SW_SHOW);
    ShowWindow(b.hwnd, SW_SHOW);
    Window xb = XidOf(b.hwnd);
    ASSERT_NE(xb, 0u);

    bool settled = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!settled && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(DrainWithPeek()) << "PeekMessage kept finding messages";
        settled = FocusedWindow() == xb && GetActiveWindow() == b.hwnd;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(settled);
    // No more activations follow once the focus has come to rest.
    int activations = a.Count(WM_ACTIVATE) + b.Count(WM_ACTIVATE);
    EXPECT_LT(activations, 10);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(DrainWithPeek());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(a.Count(WM_ACTIVATE) + b.Count(WM_ACTIVATE), activations);
    EXPECT_EQ(GetActiveWindow(), b.hwnd);
    EXPECT_EQ(FocusedWindow(), xb);
}

TEST_F(X11Events, AWorkerThreadCreatingTheFirstWindowDoesNotTakeTheUiThreadsEvents) {
    // The worker's window takes the focus first, and the worker comes to that focus event only after the UI
    // thread's window took the focus from it, as a slow worker does. It waits in a message sent to a third
    // thread, where it still answers the messages sent to it but reads no window-system events.
    std::atomic<HWND> holder{nullptr};
    std::atomic<bool> release{false}, drained{false};
    auto letGo = [&] {
        release = true;
        release.notify_all();
    };
    testsupport::JoiningThread holding(
        [&] {
            TestWindow h;
            h.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (msg != WM_APP)
                    return std::nullopt;
                release.wait(false);
                return 0;
            };
            holder = h.hwnd;
            holder.notify_all();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        },
        [&] {
            holder.wait(nullptr);
            letGo();
            PostMessageW(holder, WM_QUIT, 0, 0);
        });
    holder.wait(nullptr);
    std::atomic<DWORD> workerId{0};
    testsupport::JoiningThread worker(
        [&] {
            TestWindow w(RECT{600, 400, 700, 500}, WS_POPUP | WS_VISIBLE);
            SetWindowTextW(w.hwnd, L"worker");
            workerId = GetCurrentThreadId();
            workerId.notify_all();
            SendMessageW(holder, WM_APP, 0, 0);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            drained = true;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        },
        [&] {
            workerId.wait(0);
            letGo();
            PostThreadMessageW(workerId, WM_QUIT, 0, 0);
        });
    workerId.wait(0);
    Window workerXid = 0;
    ASSERT_TRUE(PumpUntil([&] {
        XSync(peer, False);
        workerXid = FindByName(DefaultRootWindow(peer), "worker");
        return workerXid && FocusedWindow() == workerXid;
    }));

    TestWindow ui(RECT{60, 60, 260, 210}, WS_POPUP);
    SetWindowTextW(ui.hwnd, L"ui");
    ui.handler = [](HWND h, UINT msg, WPARAM, LPARAM) { return PaintSolid(h, msg, RGB(0, 255, 0)); };
    ShowWindow(ui.hwnd, SW_SHOW);
    Window xid = XidOf(ui.hwnd);
    ASSERT_NE(xid, 0u);
    // Exposed once the window manager shows it: the UI thread paints it.
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(160, 130) == 0x00FF00; }));

    // Keys typed into it reach the UI thread.
    SetForegroundWindow(ui.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == xid; }));
    letGo();
    ASSERT_TRUE(PumpUntil([&] { return drained.load(); }));
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, XK_q), True, CurrentTime);
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, XK_q), False, CurrentTime);
    XFlush(peer);
    ASSERT_TRUE(PumpUntil([&] { return ui.Count(WM_CHAR) > 0; }));
    EXPECT_EQ(ui.Last(WM_CHAR)->wParam, static_cast<WPARAM>('q'));

    // And so does the window manager's close.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(peer, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    XSendEvent(peer, xid, False, NoEventMask, &ev);
    XFlush(peer);
    EXPECT_TRUE(PumpUntil([&] { return ui.Count(WM_CLOSE) > 0; }));
}

TEST_F(X11Events, MovesAreMergedOnlyUpToTheNextButtonAndSideButtonsArriveAsXButtons) {
    TestWindow w(RECT{100, 100, 400, 300}, WS_POPUP);
    SetWindowTextW(w.hwnd, L"buttons");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    XTestFakeMotionEvent(peer, -1, 150, 150, CurrentTime);
    XTestFakeMotionEvent(peer, -1, 160, 160, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, CurrentTime);
    XTestFakeMotionEvent(peer, -1, 170, 170, CurrentTime);
    XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    for (unsigned button : {8u, 9u}) {
        XTestFakeButtonEvent(peer, button, True, CurrentTime);
        XTestFakeButtonEvent(peer, button, False, CurrentTime);
    }
    XFlush(peer);
    ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_XBUTTONUP) == 2; }));

    // The press lands where the pointer was, and the move after it comes after it.
    std::vector<wintest::Received> mouse;
    for (auto& r : w.log)
        if (r.msg == WM_MOUSEMOVE || r.msg == WM_LBUTTONDOWN || r.msg == WM_LBUTTONUP)
            mouse.push_back(r);
    auto down = std::find_if(mouse.begin(), mouse.end(), [](auto& r) { return r.msg == WM_LBUTTONDOWN; });
    ASSERT_NE(down, mouse.end());
    ASSERT_NE(down, mouse.begin());
    auto at = [](const wintest::Received& r) { return POINT{GET_X_LPARAM(r.lParam), GET_Y_LPARAM(r.lParam)}; };
    EXPECT_EQ(at(*std::prev(down)).x, 60);
    EXPECT_EQ(at(*down).x, 60);
    auto up = std::find_if(down, mouse.end(), [](auto& r) { return r.msg == WM_LBUTTONUP; });
    ASSERT_NE(up, mouse.end());
    EXPECT_TRUE(std::any_of(down, up, [&](auto& r) { return r.msg == WM_MOUSEMOVE && at(r).x == 70; }));

    std::vector<WORD> sides;
    for (auto& r : w.log)
        if (r.msg == WM_XBUTTONDOWN)
            sides.push_back(GET_XBUTTON_WPARAM(r.wParam));
    EXPECT_EQ(sides, (std::vector<WORD>{XBUTTON1, XBUTTON2}));
    EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 1); // side buttons are not left clicks
}

TEST_F(X11Events, AProtocolErrorIsLoggedAndTheProgramGoesOn) {
    TestWindow w(RECT{100, 100, 200, 200}, WS_POPUP);
    SetWindowTextW(w.hwnd, L"doomed");
    ShowWindow(w.hwnd, SW_SHOW);
    Window xid = XidOf(w.hwnd);
    ASSERT_NE(xid, 0u);
    // Another program destroys the X window; the program's next requests on it fail on the server.
    XDestroyWindow(peer, xid);
    XSync(peer, False);
    testing::internal::CaptureStderr();
    SetWindowTextW(w.hwnd, L"still here");
    SetWindowPos(w.hwnd, nullptr, 120, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // A new window afterwards still works: the process lives and the backend serves it.
    TestWindow next(RECT{300, 100, 400, 200}, WS_POPUP);
    SetWindowTextW(next.hwnd, L"after the error");
    ShowWindow(next.hwnd, SW_SHOW);
    Window nextXid = XidOf(next.hwnd);
    EXPECT_TRUE(PumpUntil([&] { return nextXid && Viewable(nextXid); }));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("X error: BadWindow"), std::string::npos) << log;
}

} // namespace
