// Presents through the X11 backend, once through memory shared with the server and once with every picture
// sent over the connection (QX_X11_NO_SHM): whole windows, damaged corners, a damaged area partly under a
// child window, a resize, and no shared segment left behind.
#include "platform/x11/X11Backend.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

using wintest::TestWindow;

namespace x11_present_test {

namespace {

// Shared segments this process made that still exist.
int SegmentsOfThisProcess() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // the heading
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key, id, perms, size, creator;
        if (fields >> key >> id >> perms >> size >> creator && creator == getpid())
            ++count;
    }
    return count;
}

struct Mode {
    const char* name;
    bool shared;
};
void PrintTo(const Mode& mode, std::ostream* out) {
    *out << mode.name;
}

class X11Present : public x11test::X11Fixture, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override {
        if (!GetParam().shared)
            setenv("QX_X11_NO_SHM", "1", 1);
        X11Fixture::SetUp();
        unsetenv("QX_X11_NO_SHM");
    }
};

void Fill(HDC dc, const RECT& rc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

TEST_P(X11Present, WindowsDrawTheirDamageInPlaceAndLeaveNoSegment) {
    const int before = SegmentsOfThisProcess();
    {
        COLORREF face = RGB(32, 64, 96);
        TestWindow w(RECT{60, 60, 300, 220}, WS_POPUP);
        SetWindowTextW(w.hwnd, L"present");
        w.handler = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            Fill(dc, ps.rcPaint, face);
            EndPaint(h, &ps);
            return 0;
        };
        TestWindow child(RECT{200, 120, 230, 150}, WS_CHILD | WS_VISIBLE, w.hwnd);
        child.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            Fill(dc, RECT{0, 0, 30, 30}, RGB(0, 0, 255));
            EndPaint(h, &ps);
            return 0;
        };
        ShowWindow(w.hwnd, SW_SHOW);
        UpdateWindow(w.hwnd);
        ASSERT_TRUE(PumpUntil(
            [&] { return ScreenPixel(60 + 10, 60 + 10) == 0x204060 && ScreenPixel(60 + 215, 60 + 135) == 0x0000FF; }));
        EXPECT_EQ(platform::X11BackendSharesMemory(*backend), GetParam().shared);

        // Two corners, then an area the child partly covers, painted in new colours: each present sends only
        // what was painted, and the child stays over its parent's new pixels.
        face = RGB(255, 0, 0);
        for (const RECT& corner : {RECT{0, 0, 8, 8}, RECT{232, 152, 240, 160}})
            InvalidateRect(w.hwnd, &corner, FALSE);
        UpdateWindow(w.hwnd);
        face = RGB(255, 255, 0);
        const RECT underChild{190, 110, 210, 130};
        InvalidateRect(w.hwnd, &underChild, FALSE);
        UpdateWindow(w.hwnd);
        const auto pixel = [&](int x, int y) { return ScreenPixel(60 + x, 60 + y); };
        ASSERT_TRUE(PumpUntil(
            [&] { return pixel(0, 0) == 0xFF0000 && pixel(239, 159) == 0xFF0000 && pixel(195, 115) == 0xFFFF00; }));
        SaveScreenPng(40, 40, 300, 200,
                      std::string(QX_TEST_BINARY_DIR) + "/x11_present_" + GetParam().name + ".png");
        struct Expected {
            int x, y;
            uint32_t rgb;
        };
        for (const Expected& e : {Expected{7, 7, 0xFF0000}, Expected{8, 8, 0x204060}, Expected{7, 8, 0x204060},
                                  Expected{232, 152, 0xFF0000}, Expected{231, 151, 0x204060},
                                  Expected{209, 119, 0xFFFF00}, Expected{200, 120, 0x0000FF},
                                  Expected{215, 135, 0x0000FF}, Expected{210, 130, 0x0000FF},
                                  Expected{120, 80, 0x204060}})
            EXPECT_EQ(pixel(e.x, e.y), e.rgb) << e.x << "," << e.y;

        // A resize gives the window new memory; it paints and shows all of it in its new colour.
        face = RGB(0, 160, 0);
        SetWindowPos(w.hwnd, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateWindow(w.hwnd);
        EXPECT_TRUE(PumpUntil([&] { return pixel(310, 190) == 0x00A000 && pixel(5, 5) == 0x00A000; }));
        EXPECT_EQ(pixel(215, 135), 0x0000FFu);
        SaveScreenPng(40, 40, 360, 240,
                      std::string(QX_TEST_BINARY_DIR) + "/x11_present_" + GetParam().name + "_resized.png");
    }
    // The server lets go of every segment once the windows are gone.
    EXPECT_TRUE(PumpUntil([&] { return SegmentsOfThisProcess() == before; }));
}

INSTANTIATE_TEST_SUITE_P(Modes, X11Present,
                         ::testing::Values(Mode{"shared", true}, Mode{"plain", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace x11_present_test
