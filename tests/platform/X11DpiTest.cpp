// A 2560x1440 screen at 144 dpi: a process that is not DPI-aware works at 96 dpi and is shown scaled by 1.5;
// an aware one works in screen pixels.

#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>

#include <cstdlib>

using wintest::TestWindow;

namespace {

class X11Dpi : public x11test::X11Fixture {
protected:
    const x11test::ServerOptions& Options() const override {
        static const x11test::ServerOptions options{"2560x1440x24", 144, true};
        return options;
    }

    // A window of the given size centred on the work area, as the skinned dialogs centre themselves.
    static RECT CentredOnWorkArea(int width, int height) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        int x = work.left + (work.right - work.left - width) / 2;
        int y = work.top + (work.bottom - work.top - height) / 2;
        return RECT{x, y, x + width, y + height};
    }

    static std::optional<LRESULT> PaintHalves(HWND h, UINT msg) {
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        RECT left{0, 0, rc.right / 2, rc.bottom}, right{rc.right / 2, 0, rc.right, rc.bottom};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &left, red);
        FillRect(dc, &right, blue);
        DeleteObject(red);
        DeleteObject(blue);
        EndPaint(h, &ps);
        return 0;
    }
};

TEST_F(X11Dpi, AnUnawareProcessWorksAt96DpiAndItsDialogIsCentredOnTheScreen) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1706);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 960);
    TestWindow dialog(CentredOnWorkArea(400, 300), WS_POPUP);
    SetWindowTextW(dialog.hwnd, L"unaware dialog");
    dialog.handler = [](HWND h, UINT msg, WPARAM, LPARAM) { return PaintHalves(h, msg); };
    ShowWindow(dialog.hwnd, SW_SHOW);
    Window xid = XidOf(dialog.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));

    RECT g = Geometry(xid);
    EXPECT_EQ(g.right - g.left, 600);
    EXPECT_EQ(g.bottom - g.top, 450);
    EXPECT_NEAR((g.left + g.right) / 2, 1280, 2);
    EXPECT_NEAR((g.top + g.bottom) / 2, 720, 2);

    // The picture is scaled up with it.
    EXPECT_TRUE(PumpUntil([&] {
        return ScreenPixel(g.left + 20, g.top + 20) == 0xFF0000 && ScreenPixel(g.right - 20, g.bottom - 20) == 0x0000FF;
    }));
    EXPECT_EQ(ScreenPixel(g.left + 290, g.top + 225), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(g.left + 310, g.top + 225), 0x0000FFu);
    EXPECT_TRUE(SaveScreenPng(g.left - 20, g.top - 20, 640, 490,
                              std::string(QX_TEST_BINARY_DIR) + "/x11_dpi_unaware_dialog.png"));

    // Input is scaled down: a click at the middle of the screen is a click at the middle of the dialog.
    XTestFakeMotionEvent(peer, -1, 1280, 720, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    XFlush(peer);
    ASSERT_TRUE(PumpUntil([&] { return dialog.Count(WM_LBUTTONUP) > 0; }));
    auto down = dialog.Last(WM_LBUTTONDOWN);
    ASSERT_TRUE(down.has_value());
    EXPECT_NEAR(GET_X_LPARAM(down->lParam), 200, 1);
    EXPECT_NEAR(GET_Y_LPARAM(down->lParam), 150, 1);
}

TEST_F(X11Dpi, AnAwareProcessWorksInScreenPixels) {
    SetProcessDPIAware();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
    TestWindow dialog(CentredOnWorkArea(600, 450), WS_POPUP);
    SetWindowTextW(dialog.hwnd, L"aware dialog");
    ShowWindow(dialog.hwnd, SW_SHOW);
    Window xid = XidOf(dialog.hwnd);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    EXPECT_TRUE(SameRect(Geometry(xid), RECT{980, 495, 1580, 945}));
}

} // namespace
