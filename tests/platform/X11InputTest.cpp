// The X11 backend's input services against a real X server: cursors, tooltips, the tray, drops.

#include "platform/gdi/Icon.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/XvfbServer.h"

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
protected:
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
