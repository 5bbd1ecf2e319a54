/*
 * Checks drawing that ends up in windows, by painting through window DCs and reading back captured
 * pixels. The fixture installs the window DCs before any window exists. Paint handlers run while
 * messages are pumped, so pumping comes before a capture that should show their work. The
 * remaining tests cover window regions, blending of a layered window over the one below, and
 * device caps that depend on the screen and the process's dpi awareness.
 */
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/WindowDC.h"
#include "tests/platform/WinTestSupport.h"

#include <gtest/gtest.h>

using wintest::TestWindow;
namespace headless = platform::headless;

namespace gdi_window_test {

namespace {

class GdiWindow : public ::testing::Test {
protected:
    GdiWindow() { platform::gdi::InstallWindowDCs(); }
};

} // namespace

TEST_F(GdiWindow, PaintDrawsIntoTheWindowSurface) {
    TestWindow w(RECT{0, 0, 60, 40}, WS_POPUP);
    w.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all{0, 0, 60, 40};
        FillRect(dc, &all, red);
        DeleteObject(red);
        // The last pixel of a 60 by 40 window, which shows that painting reaches the far corner.
        SetPixel(dc, 59, 39, RGB(0, 0, 255));
        EndPaint(h, &ps);
        return 0;
    };
    ShowWindow(w.hwnd, SW_SHOW);
    // Showing the window only makes a paint due; the handler runs when messages are pumped.
    headless::PumpMessages();
    auto image = headless::CaptureWindow(w.hwnd);
    EXPECT_EQ(image.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(image.At(59, 39), 0xFF0000FFu);

    // A DC from GetDC draws in client coordinates and keeps to the window.
    HDC dc = GetDC(w.hwnd);
    ASSERT_NE(dc, nullptr);
    // SetPixel returns the colour it set, or CLR_INVALID for a point outside, such as column 60 of
    // a window 60 wide.
    EXPECT_EQ(SetPixel(dc, 1, 1, RGB(0, 255, 0)), RGB(0, 255, 0));
    EXPECT_EQ(SetPixel(dc, 60, 1, RGB(0, 255, 0)), CLR_INVALID);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    ReleaseDC(w.hwnd, dc);
    EXPECT_EQ(headless::CaptureWindow(w.hwnd).At(1, 1), 0xFF00FF00u);
}

TEST_F(GdiWindow, WindowRegionsAreHitTestedAndCopied) {
    TestWindow w(RECT{0, 0, 40, 40}, WS_POPUP | WS_VISIBLE);
    HRGN round = CreateRoundRectRgn(0, 0, 40, 40, 20, 20);
    // On success the system owns the region, so round must not be used or deleted afterwards. Only
    // copy is deleted below.
    EXPECT_TRUE(SetWindowRgn(w.hwnd, round, FALSE));
    // GetWindowRgn fills an existing region, so an empty one is made first.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(GetWindowRgn(w.hwnd, copy), 0);
    EXPECT_FALSE(PtInRegion(copy, 0, 0));
    EXPECT_TRUE(PtInRegion(copy, 20, 20));
    // The corner lies outside the window for the mouse.
    EXPECT_NE(WindowFromPoint(POINT{20, 20}), nullptr);
    EXPECT_NE(WindowFromPoint(POINT{0, 0}), w.hwnd);
    DeleteObject(copy);
}

TEST_F(GdiWindow, LayeredWindowKeepsPerPixelAndConstantAlpha) {
    // A plain white window as the backdrop, so that blended colours can be predicted.
    TestWindow below(RECT{0, 0, 20, 20}, WS_POPUP);
    below.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all{0, 0, 20, 20};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(h, &ps);
        return 0;
    };
    ShowWindow(below.hwnd, SW_SHOWNOACTIVATE);
    TestWindow popup(RECT{0, 0, 10, 10}, WS_POPUP, nullptr, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    ShowWindow(popup.hwnd, SW_SHOWNOACTIVATE);
    headless::PumpMessages();

    // A 10x10 picture: the left half opaque red, the right half transparent.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 10, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            bits[y * 10 + x] = x < 5 ? 0xFFFF0000u : 0;
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    POINT dst{5, 5}, src{0, 0};
    SIZE size{10, 10};
    // Per-pixel alpha is scaled by the constant 128 of 255, about one half.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
    ASSERT_TRUE(UpdateLayeredWindow(popup.hwnd, nullptr, &dst, &size, mem, &src, 0, &half, ULW_ALPHA));
    RECT wr;
    GetWindowRect(popup.hwnd, &wr);
    // The call also moves the window, from 0 to the left edge given in dst.
    EXPECT_EQ(wr.left, 5);

    auto screen = platform::gdi::CaptureScreen(RECT{0, 0, 20, 20});
    // The popup now covers 5 to 14 both ways, so point 2, 2 is clear of it.
    EXPECT_EQ(screen.At(2, 2), 0xFFFFFFFFu); // only the window below
    uint32_t mixed = screen.At(6, 6);        // red at half strength over white
    // Point 6, 6 shows picture pixel 1, 1. Red stays 255 because both layers have it in full,
    // while green comes only from the white below: 255 - 128 = 127.
    EXPECT_EQ((mixed >> 16) & 0xFF, 255u);
    EXPECT_NEAR(static_cast<int>((mixed >> 8) & 0xFF), 127, 2);
    // Point 12, 6 is picture pixel 7, 1, in the transparent half.
    EXPECT_EQ(screen.At(12, 6), 0xFFFFFFFFu); // the transparent half shows what is below
    EXPECT_EQ(screen.At(18, 18), 0xFFFFFFFFu);

    // Not a layered window: refused.
    EXPECT_FALSE(UpdateLayeredWindow(below.hwnd, nullptr, &dst, &size, mem, &src, 0, &half, ULW_ALPHA));
    // The bitmap leaves the DC before either is deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
}

// The screen is 2880 wide at 144 dpi. An unaware process sees it scaled to 96 dpi, 2880 * 96 / 144
// = 1920, while DESKTOPHORZRES reports the real width throughout.
TEST_F(GdiWindow, DeviceCapsFollowTheScreenAndTheDpiAwareness) {
    platform::ScreenInfo screen;
    screen.width = 2880, screen.height = 1620, screen.workArea = RECT{0, 0, 2880, 1580};
    screen.dpiX = screen.dpiY = 144;
    platform::SetScreenInfo(screen);
    HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    // Not DPI-aware: the system's virtual 96 dots per inch and a scaled screen.
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 1920);
    EXPECT_EQ(GetDeviceCaps(display, DESKTOPHORZRES), 2880);
    // The DC created earlier must answer differently from here on, so caps are worked out at each
    // query and not fixed at creation.
    SetProcessDPIAware();
    EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 144);
    EXPECT_EQ(GetDeviceCaps(display, HORZRES), 2880);
    // GDI+ point sizes follow the same resolution.
    Gdiplus::Font tenPoints(L"Arial", 10, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    // 10 points at 144 dots per inch are 10 * 144 / 72 = 20 pixels.
    EXPECT_FLOAT_EQ(tenPoints.EmPixels(), 20.0f);
    DeleteDC(display);
    // The screen info outlives the test, so the defaults are put back for those that follow.
    platform::SetScreenInfo(platform::ScreenInfo{});
}

} // namespace gdi_window_test
