// The tooltip window: shown after the initial delay over a tool, hidden on leaving, clicking and the
// auto-pop time, and placed where a tracking tool asks.

#include "WinTestSupport.h"

#include "platform/controls/ToolTip.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/WindowSurface.h"

#include <gtest/gtest.h>

using namespace wintest;
namespace headless = platform::headless;

namespace tool_tip_test {

namespace {

// Drives a tooltip control with relayed mouse messages, against a clock that moves only when the
// test moves it. The fixture gives each test a visible popup at screen (100, 100) and one tool
// with id 1 over its client area from (10, 10) to (60, 40). Both the relaying and the waiting
// helper pump messages before they return, so the next expectation sees the outcome of that step.
// Delays, hiding, wrapping and tracking are then read back from the tip's real window: its
// visibility, its rectangle and, in one test, its pixels.
class ToolTip : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept before the install below replaces it, so that TearDown can put it back for tests
        // that run later in the same process.
        previousDCs = platform::GetWindowDCFactory();
        platform::gdi::InstallWindowDCs();
        owner.Attach(window.hwnd);
        ASSERT_TRUE(tip.Create(&owner));
        RECT tool{10, 10, 60, 40};
        ASSERT_TRUE(tip.AddTool(&owner, L"成交量 Volume", &tool, 1));
    }
    void TearDown() override {
        tip.DestroyWindow();
        // The owner only borrowed the handle that the test window created, so it lets go before
        // the members are destroyed.
        owner.Detach();
        platform::SetWindowDCFactory(previousDCs);
    }

    void Relay(UINT msg, int x, int y) {
        // The point travels in lParam as client coordinates; the message's own screen point stays
        // at (0, 0).
        MSG m{window.hwnd, msg, 0, MAKELPARAM(x, y), 0, {0, 0}};
        tip.RelayEvent(&m);
        headless::PumpMessages();
    }
    void Wait(UINT ms) {
        headless::AdvanceClock(ms);
        headless::PumpMessages();
    }
    bool Shown() const { return IsWindowVisible(tip.GetSafeHwnd()) != FALSE; }

    // Declared first, so it is constructed before the windows and destroyed after them.
    HeldClock clock; // the delays are counted by the test alone
    TestWindow window{RECT{100, 100, 400, 300}, WS_POPUP | WS_VISIBLE};
    CWnd owner;
    CToolTipCtrl tip;
    platform::IWindowDCFactory* previousDCs{nullptr};
};

} // namespace

TEST_F(ToolTip, ShowsAfterTheInitialDelayBelowThePointerAndHidesOnLeaving) {
    Relay(WM_MOUSEMOVE, 20, 20);
    EXPECT_FALSE(Shown());
    // 499 ms and then 1 ms more pin the initial delay to exactly 500 ms.
    Wait(499);
    EXPECT_FALSE(Shown()) << "not before the initial delay";
    Wait(1);
    ASSERT_TRUE(Shown());
    RECT rc;
    GetWindowRect(tip.GetSafeHwnd(), &rc);
    // Client x 20 in a window at screen x 100 gives 120: the tip's left edge lines up with the
    // pointer.
    EXPECT_EQ(rc.left, 120) << rc.top << " " << rc.right << " " << rc.bottom;
    EXPECT_GT(rc.top, 120);
    EXPECT_GT(rc.right - rc.left, 40);
    headless::PumpMessages();
    headless::SaveWindowPng(tip.GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/tooltip.png").c_str());
    headless::Image image = headless::CaptureWindow(tip.GetSafeHwnd());
    EXPECT_EQ(image.At(0, 0), 0xFF767676u);                // border
    EXPECT_EQ(image.At(2, image.height - 2), 0xFFFFFFE1u); // background
    bool text = false;
    for (int x = 0; x < image.width; ++x)
        text = text || (image.At(x, image.height / 2) & 0xFFFFFF) < 0x808080;
    EXPECT_TRUE(text) << "dark text pixels across the middle";

    // Outside the tool, which ends at (60, 40), yet still inside the 300 by 200 window.
    Relay(WM_MOUSEMOVE, 200, 150);
    EXPECT_FALSE(Shown());
}

TEST_F(ToolTip, AClickOrTheAutoPopTimeHidesTheTip) {
    Relay(WM_MOUSEMOVE, 20, 20);
    Wait(500);
    ASSERT_TRUE(Shown());
    Relay(WM_LBUTTONDOWN, 20, 20);
    EXPECT_FALSE(Shown());
    // Still the same tool, so this move must not start a new delay after the click.
    Relay(WM_MOUSEMOVE, 21, 20);
    Wait(500);
    EXPECT_FALSE(Shown()) << "no tip again over the clicked tool";

    // Leaving the tool and entering it again lifts the suppression left by the click.
    Relay(WM_MOUSEMOVE, 200, 150);
    Relay(WM_MOUSEMOVE, 20, 20);
    Wait(500);
    ASSERT_TRUE(Shown());
    Wait(5000);
    EXPECT_FALSE(Shown());
}

TEST_F(ToolTip, AnInactiveTipOrARemovedToolShowsNothing) {
    tip.Activate(FALSE);
    Relay(WM_MOUSEMOVE, 20, 20);
    Wait(500);
    EXPECT_FALSE(Shown());
    tip.Activate(TRUE);
    // The pointer was already over the tool while the tip was inactive, so it leaves and comes
    // back to enter afresh.
    Relay(WM_MOUSEMOVE, 200, 150);
    Relay(WM_MOUSEMOVE, 20, 20);
    Wait(500);
    ASSERT_TRUE(Shown());
    tip.DelTool(&owner, 1);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(tip.GetToolCount(), 0);
    Relay(WM_MOUSEMOVE, 25, 25);
    Wait(500);
    EXPECT_FALSE(Shown());
}

TEST_F(ToolTip, TheMaximumWidthWrapsLongText) {
    // The window handle and id 1 pick out the fixture's tool; only its text is replaced.
    TOOLINFOW info{sizeof(TOOLINFOW), 0, window.hwnd, 1, {}, nullptr, nullptr, 0, nullptr};
    std::wstring longText = L"這是一段很長的說明文字，需要在最大寬度之內換行顯示。";
    info.lpszText = longText.data();
    SendMessageW(tip.GetSafeHwnd(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    // The return value is the previous maximum, and -1 means that none was set.
    EXPECT_EQ(tip.SetMaxTipWidth(120), -1);
    Relay(WM_MOUSEMOVE, 20, 20);
    Wait(500);
    ASSERT_TRUE(Shown());
    RECT rc;
    GetWindowRect(tip.GetSafeHwnd(), &rc);
    EXPECT_LE(rc.right - rc.left, 120);
    EXPECT_GT(rc.bottom - rc.top, 30) << "more than one line";
}

TEST_F(ToolTip, ATrackingToolShowsWhereItIsPlaced) {
    // With TTF_ABSOLUTE the tip sits at exactly the tracked screen point. Id 7 keeps this tool
    // apart from the fixture's id 1.
    TOOLINFOW info{sizeof(TOOLINFOW), TTF_TRACK | TTF_ABSOLUTE, window.hwnd, 7, {}, nullptr, nullptr, 0, nullptr};
    std::wstring text = L"追蹤";
    info.lpszText = text.data();
    SendMessageW(tip.GetSafeHwnd(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(tip.GetSafeHwnd(), TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));
    // Activation shows the tip at once; the held clock is not advanced in this test.
    SendMessageW(tip.GetSafeHwnd(), TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    ASSERT_TRUE(Shown());
    RECT rc;
    GetWindowRect(tip.GetSafeHwnd(), &rc);
    EXPECT_EQ(rc.left, 300);
    EXPECT_EQ(rc.top, 200);
    // A new position moves the visible tip without a second activation.
    SendMessageW(tip.GetSafeHwnd(), TTM_TRACKPOSITION, 0, MAKELPARAM(310, 220));
    GetWindowRect(tip.GetSafeHwnd(), &rc);
    EXPECT_EQ(rc.left, 310);
    SendMessageW(tip.GetSafeHwnd(), TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
    EXPECT_FALSE(Shown());
}

} // namespace tool_tip_test
