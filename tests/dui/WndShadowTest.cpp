// The window shadow: its window placed and sized around the parent, the computed soft edge, the cut-out
// under the parent, following the parent's moves and hiding, taking no clicks, and going with the parent.

#include "dui/core/WndShadow.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiPng.h"

#include <gtest/gtest.h>

namespace headless = platform::headless;

namespace wnd_shadow_test {

namespace {

// Puts a shadow of size 8 with no offset on a visible 400 by 300 popup at 100,100. The expected
// numbers in the tests follow from these values.
class WndShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::gdi::InstallWindowDCs();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"ShadowTestParent";
        // The result is not checked: SetUp runs for each test and registers the same class name
        // again.
        RegisterClassW(&wc);
        parent = CreateWindowExW(0, L"ShadowTestParent", L"parent", WS_POPUP, 100, 100, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        // The window takes over the region, so it is not deleted here.
        SetWindowRgn(parent, CreateRectRgn(0, 0, 400, 300), FALSE);
        ShowWindow(parent, SW_SHOW);
        CWndShadow::Initialize(nullptr);
        ASSERT_TRUE(CWndShadow::IsReady());
        shadow.Create(parent);
        shadow.SetSize(8);
        shadow.SetPosition(0, 0);
        headless::PumpMessages();
    }
    void TearDown() override {
        // One test destroys the parent itself, so it may already be gone.
        if (IsWindow(parent))
            DestroyWindow(parent);
        headless::PumpMessages();
    }
    // The alpha is the top byte of the 32-bit pixel.
    std::uint32_t Alpha(const headless::Image& image, int x, int y) { return image.At(x, y) >> 24; }

    HWND parent{nullptr};
    CWndShadow shadow;
};

// Both limits are 20 in either direction: 21 and -21 are refused, while 20 and -20 are still
// accepted.
TEST_F(WndShadowTest, LimitsOfSizeAndPosition) {
    EXPECT_FALSE(shadow.SetSize(21));
    EXPECT_FALSE(shadow.SetPosition(0, -21));
    EXPECT_TRUE(shadow.SetSize(-20));
    EXPECT_TRUE(shadow.SetPosition(20, -20));
}

TEST_F(WndShadowTest, SurroundsTheParentWithASoftEdgeAndIsClearUnderIt) {
    RECT placed{};
    GetWindowRect(shadow.shadowWnd, &placed);
    // The shadow reaches 8 pixels past each side: 100 - 8 = 92, 400 + 16 = 416 and 300 + 16 = 316.
    EXPECT_EQ(placed.left, 92);
    EXPECT_EQ(placed.top, 92);
    EXPECT_EQ(placed.right - placed.left, 416);
    EXPECT_EQ(placed.bottom - placed.top, 316);
    EXPECT_TRUE(GetWindowLongW(shadow.shadowWnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) << "takes no clicks";
    EXPECT_EQ(GetWindow(shadow.shadowWnd, GW_OWNER), parent);

    headless::Image picture = headless::CaptureWindow(shadow.shadowWnd);
    ASSERT_EQ(picture.width, 416);
    duitest::WritePng((QX_TEST_BINARY_DIR + "/window_shadow.png").c_str(), picture.width, picture.height,
                      [&](int x, int y) { return picture.At(x, y) | 0x00000000u; });
    // Ordered from the parent's edge outwards. Column 208 is the middle of the picture, and the
    // rows run from 7, next to the parent, up to 0.
    const std::uint32_t expected[] = {150, 150, 150, 125, 100, 75, 50, 24};
    for (int out = 1; out <= 8; ++out)
        EXPECT_EQ(Alpha(picture, 208, 8 - out), expected[out - 1]) << out << " pixels above the top edge";
    EXPECT_EQ(Alpha(picture, 208, 150), 0u) << "clear under the parent";
    EXPECT_EQ(picture.At(208, 6) & 0xFFFFFF, 0u) << "black";
}

TEST_F(WndShadowTest, FollowsMovesHidesWithTheParentAndGoesWithIt) {
    // SWP_NOSIZE makes the two zeros for the size ignored. The shadow must land at 300 - 8 and 200
    // - 8.
    SetWindowPos(parent, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    headless::PumpMessages();
    RECT placed{};
    GetWindowRect(shadow.shadowWnd, &placed);
    EXPECT_EQ(placed.left, 292);
    EXPECT_EQ(placed.top, 192);

    ShowWindow(parent, SW_HIDE);
    headless::PumpMessages();
    EXPECT_FALSE(IsWindowVisible(shadow.shadowWnd));

    // Copied first, so the check after the destruction does not depend on what the member holds by
    // then.
    HWND shadowWnd = shadow.shadowWnd;
    DestroyWindow(parent);
    headless::PumpMessages();
    EXPECT_FALSE(IsWindow(shadowWnd));
    EXPECT_EQ(CWndShadow::ShadowOf(parent), nullptr);
}

} // namespace

} // namespace wnd_shadow_test
