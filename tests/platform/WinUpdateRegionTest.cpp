/*
 * Checks that painting stays within a window's update region, from the invalidation to the pixels
 * and the rectangles presented. The fixture installs the window DCs and a backend that records
 * what is presented. The test window fills its whole client area at each paint, so a pixel that
 * keeps its old colour proves that the region clipped the drawing. The tests paint once in red,
 * switch to blue, invalidate a part and compare the captured image.
 */
#include "platform/gdi/WindowDC.h"
#include "tests/platform/WinTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using wintest::TestWindow;
namespace headless = platform::headless;

namespace win_update_region_test {

namespace {

// The headless backend, also noting every rectangle presented.
class RecordingBackend : public platform::HeadlessBackend {
public:
    void SurfacePresented(HWND hwnd, const RECT& damage) override { presented.push_back({hwnd, damage}); }
    struct Present {
        HWND hwnd;
        RECT rect;
    };
    std::vector<Present> presented;
};

class UpdateRegions : public ::testing::Test {
protected:
    // Runs before the test body creates its windows, so everything they present reaches the
    // recording backend.
    UpdateRegions() {
        platform::gdi::InstallWindowDCs();
        platform::SetWindowBackend(backend);
    }
    // The backend is process-wide, so a plain one is put back for the tests that follow.
    ~UpdateRegions() override { platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>()); }

    std::shared_ptr<RecordingBackend> backend{std::make_shared<RecordingBackend>()};
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
// Pixels have alpha in the top byte and then red, green, blue, the reverse of a COLORREF: RGB(255,
// 0, 0) is 0x0000FF but is drawn as 0xFFFF0000.
constexpr uint32_t kRedPixel = 0xFFFF0000u;
constexpr uint32_t kBluePixel = 0xFF0000FFu;

// A window whose every paint fills all of its client area with the current colour.
struct FillingWindow {
    explicit FillingWindow(RECT rc) : window(rc, WS_POPUP) {
        // Captures this, so the object must not move. The colour is read at paint time, so
        // changing it affects the next paint only.
        window.handler = [this](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            paints.push_back(ps.rcPaint);
            RECT all;
            // Fills the client area and not rcPaint, which leaves the clipping to the DC.
            GetClientRect(h, &all);
            HBRUSH brush = CreateSolidBrush(colour);
            FillRect(dc, &all, brush);
            DeleteObject(brush);
            EndPaint(h, &ps);
            return 0;
        };
    }
    TestWindow window;
    COLORREF colour{kRed};
    std::vector<RECT> paints;
};

bool SameRect(const RECT& a, const RECT& b) {
    return EqualRect(&a, &b) != FALSE;
}

} // namespace

TEST_F(UpdateRegions, TwoInvalidatedCornersRepaintAndPresentOnlyThemselves) {
    FillingWindow w(RECT{0, 0, 200, 100});
    ShowWindow(w.window.hwnd, SW_SHOW);
    headless::PumpMessages();
    // A known red base is needed: without it, a pixel left alone could not be told from one never
    // painted.
    ASSERT_EQ(headless::CaptureWindow(w.window.hwnd).At(100, 50), kRedPixel);

    w.colour = kBlue;
    // Drops the records of the first paint, so the counts below belong to the second alone.
    w.paints.clear();
    backend->presented.clear();
    const RECT topLeft{0, 0, 16, 16}, bottomRight{184, 84, 200, 100};
    InvalidateRect(w.window.hwnd, &topLeft, FALSE);
    InvalidateRect(w.window.hwnd, &bottomRight, FALSE);

    HRGN update = CreateRectRgn(0, 0, 0, 0);
    // Two separate rectangles make a complex region. 15,15 is the last pixel of the first corner,
    // as right and bottom are exclusive, and 100,8 lies between the corners.
    EXPECT_EQ(GetUpdateRgn(w.window.hwnd, update, FALSE), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(update, 15, 15));
    EXPECT_FALSE(PtInRegion(update, 100, 8));
    DeleteObject(update);
    headless::PumpMessages();

    ASSERT_EQ(w.paints.size(), 1u);
    EXPECT_TRUE(SameRect(w.paints[0], RECT{0, 0, 200, 100})); // rcPaint is the bounding box
    auto image = headless::CaptureWindow(w.window.hwnd);
    EXPECT_EQ(image.At(0, 0), kBluePixel);
    EXPECT_EQ(image.At(15, 15), kBluePixel);
    EXPECT_EQ(image.At(199, 99), kBluePixel);
    // The first pixel diagonally beyond the top left corner; 183,83 below is its counterpart at
    // the bottom right.
    EXPECT_EQ(image.At(16, 16), kRedPixel);
    EXPECT_EQ(image.At(100, 8), kRedPixel); // inside the bounding box, outside the region
    EXPECT_EQ(image.At(183, 83), kRedPixel);

    // The damage is presented one rectangle at a time in the region's order, not as one box of 200
    // by 100.
    ASSERT_EQ(backend->presented.size(), 2u);
    EXPECT_TRUE(SameRect(backend->presented[0].rect, topLeft));
    EXPECT_TRUE(SameRect(backend->presented[1].rect, bottomRight));
    // Painting has validated the window, so no update is left.
    EXPECT_FALSE(GetUpdateRect(w.window.hwnd, nullptr, FALSE));
}

TEST_F(UpdateRegions, RegionsAreInvalidatedValidatedAndReadBack) {
    FillingWindow w(RECT{0, 0, 100, 100});
    ShowWindow(w.window.hwnd, SW_SHOW);
    headless::PumpMessages();

    // An ellipse: its corners stay valid.
    HRGN ellipse = CreateEllipticRgn(0, 0, 100, 100);
    // Each invalidation adds to the update region, and GetUpdateRgn copies that region into a
    // region the caller already owns.
    EXPECT_TRUE(InvalidateRgn(w.window.hwnd, ellipse, FALSE));
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(w.window.hwnd, update, FALSE), COMPLEXREGION);
    EXPECT_TRUE(EqualRgn(update, ellipse));
    RECT box;
    EXPECT_TRUE(GetUpdateRect(w.window.hwnd, &box, FALSE));
    EXPECT_TRUE(SameRect(box, RECT{0, 0, 100, 100}));

    // Validating the left half leaves the right half; a region outside the client area adds nothing.
    HRGN left = CreateRectRgn(0, 0, 50, 100);
    EXPECT_TRUE(ValidateRgn(w.window.hwnd, left));
    HRGN outside = CreateRectRgn(200, 200, 300, 300);
    // Succeeds although nothing of the region is left after clipping to the client area.
    EXPECT_TRUE(InvalidateRgn(w.window.hwnd, outside, FALSE));
    EXPECT_TRUE(GetUpdateRect(w.window.hwnd, &box, FALSE));
    // The ellipse without its left half spans 50 to 100, so the box shrinks with the region.
    EXPECT_EQ(box.left, 50);
    EXPECT_EQ(box.right, 100);

    w.colour = kBlue;
    headless::PumpMessages();
    auto image = headless::CaptureWindow(w.window.hwnd);
    EXPECT_EQ(image.At(75, 50), kBluePixel);
    EXPECT_EQ(image.At(25, 50), kRedPixel); // validated
    EXPECT_EQ(image.At(99, 0), kRedPixel);  // an ellipse's corner

    // Validating everything through a null region; an empty update reads back as an empty region.
    InvalidateRect(w.window.hwnd, nullptr, FALSE);
    EXPECT_TRUE(ValidateRgn(w.window.hwnd, nullptr));
    // The handle still held the ellipse from before; the call replaces its content even when there
    // is nothing to update.
    EXPECT_EQ(GetUpdateRgn(w.window.hwnd, update, FALSE), NULLREGION);
    // A stale region handle is an error, not a repaint of everything.
    DeleteObject(left);
    // The handle has to be told apart from null, which would stand for the whole client area. The
    // next check confirms that nothing was invalidated.
    EXPECT_FALSE(InvalidateRgn(w.window.hwnd, left, FALSE));
    EXPECT_FALSE(GetUpdateRect(w.window.hwnd, nullptr, FALSE));
    for (HRGN r : {ellipse, update, outside})
        DeleteObject(r);
}

TEST_F(UpdateRegions, RedrawWindowTakesARegion) {
    FillingWindow w(RECT{0, 0, 100, 100});
    ShowWindow(w.window.hwnd, SW_SHOW);
    headless::PumpMessages();
    w.colour = kBlue;
    HRGN corner = CreateRectRgn(90, 90, 100, 100);
    // RDW_UPDATENOW paints before the call returns, so no pump is needed and the region can be
    // deleted right after.
    RedrawWindow(w.window.hwnd, nullptr, corner, RDW_INVALIDATE | RDW_UPDATENOW);
    DeleteObject(corner);
    auto image = headless::CaptureWindow(w.window.hwnd);
    EXPECT_EQ(image.At(95, 95), kBluePixel);
    EXPECT_EQ(image.At(50, 50), kRedPixel);
}

} // namespace win_update_region_test
