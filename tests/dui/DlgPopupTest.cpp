// The popup window: creation as a layered tool popup, its background, input routed to its controls,
// the close button, auto-close on deactivation, the report to the parent window, and the opener's handle
// that expires when the popup has deleted itself.

#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace dlg_popup_test {

namespace {

// 0x0400 is WM_USER, so this value, 0x044D, is in the range for private window messages. Open
// hands it to Create, and OwnerWnd picks the popup's report out by it.
constexpr UINT kClosedMessage = 0x0400 + 77;

// A top-level window that records the close reports of its popups.
class OwnerWnd : public CWnd {
public:
    BOOL Open() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"PopupTestOwner";
        // The result is ignored because each test opens its own owner and registers the same class
        // name again. Whether the owner can open is decided by CreateEx below.
        RegisterClassW(&wc);
        if (!CreateEx(0, L"PopupTestOwner", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr))
            return FALSE;
        return TRUE;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        // The report is only noted here and still goes on to CWnd, so recording changes nothing in
        // how the owner handles its messages.
        if (msg == kClosedMessage)
            reports.push_back({wParam, lParam});
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    }
    // The wParam and lParam of each report in order of arrival. The fixture is new for each test,
    // so the count starts at zero.
    std::vector<std::pair<WPARAM, LPARAM>> reports;
};

class DlgPopupTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"popup_test\" file=\"popup.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"popup_keep\" file=\"keep.xml\"/>\n"));
        folder.WriteFile("xml/popup.xml", "<?xml version=\"1.0\"?>\n"
                                          "<popup name=\"pick\" width=\"120\" height=\"80\">\n"
                                          "  <button name=\"button.close\" pos=\"90,4\" width=\"24\" height=\"20\"/>\n"
                                          "  <button name=\"choice\" pos=\"10,40\" width=\"60\" height=\"24\"/>\n"
                                          "</popup>\n");
        // This popup has no close button and no autoclose, so only CloseWindow ends it in these
        // tests. Its picture has the popup's own size, 100 by 60.
        folder.WriteFile("xml/keep.xml", "<?xml version=\"1.0\"?>\n"
                                         "<popup name=\"keep\" width=\"100\" height=\"60\" autoclose=\"0\"\n"
                                         "       bkimg=\"bg.png\" translucent=\"128\"/>\n");
        // Opaque white at every pixel, so any grey that TranslucentDrawsHalfTransparent reads
        // comes from translucent and not from the picture.
        ASSERT_TRUE(duitest::WritePng(folder / "bg.png", 100, 60, [](int, int) { return 0xFFFFFFFFu; }));
        system = std::make_unique<SystemScope>(L"");
        ASSERT_TRUE(owner.Open());
        headless::PumpMessages();
    }
    void TearDown() override {
        // The owner goes first and its last messages are pumped while the system still exists;
        // only then is the system ended.
        owner.DestroyWindow();
        headless::PumpMessages();
        system.reset();
    }

    // Opens a popup of that XML at (x, y) and holds only its life handle, as an opener does.
    CDlgPopup* Open(const CString& xml, int x, int y) {
        auto* popup = new CDlgPopup();
        popup->LoadXmlFile(xml);
        // Until Create succeeds there is no window whose end would delete the popup, so a failure
        // has to delete it here. After success the popup deletes itself and callers must not.
        if (!popup->Create(&owner, CRect(x, y, x + 10, y + 10), kClosedMessage)) {
            delete popup;
            return nullptr;
        }
        // Taken before the messages are pumped: from then on the popup may be closed and deleted,
        // and only the handle can tell.
        alive = popup->GetLifeHandle();
        popup->ShowWindow(SW_SHOW);
        ::SetActiveWindow(popup->GetSafeHwnd());
        headless::PumpMessages();
        return popup;
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    OwnerWnd owner;
    // Holds the handle of the popup opened last. Each Open overwrites it, so a test with two
    // popups copies it first.
    std::weak_ptr<const void> alive;
};

TEST_F(DlgPopupTest, IsALayeredToolPopupOfItsXmlSizeDrawnWhiteWithABlueBorder) {
    CDlgPopup* popup = Open(L"popup_test", 50, 40);
    ASSERT_NE(popup, nullptr);
    HWND hwnd = popup->GetSafeHwnd();
    EXPECT_TRUE(popup->GetStyle() & WS_POPUP);
    EXPECT_TRUE(popup->GetExStyle() & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(popup->GetExStyle() & WS_EX_LAYERED) << "drawn through UpdateLayeredWindow";
    EXPECT_EQ(::GetParent(hwnd), owner.GetSafeHwnd());
    CRect placed;
    popup->GetWindowRect(&placed);
    // Create was given only a 10 by 10 rectangle at (50, 40). The size comes from the XML: 50 +
    // 120 = 170 and 40 + 80 = 120.
    EXPECT_EQ(placed, CRect(50, 40, 170, 120));
    ASSERT_NE(popup->GetControl(L"choice"), nullptr);
    EXPECT_EQ(popup->GetControl(L"choice")->GetHWnd(), hwnd) << "the controls draw in the popup's window";

    // Read from the screen, with (0, 0) at the popup's corner. The point (60, 20) checked below
    // lies left of the close button, which starts at x 90, and above the choice button, which
    // starts at y 40, so it shows plain background.
    headless::Image shown = platform::gdi::CaptureScreen(placed);
    headless::SaveWindowPng(hwnd, (QX_TEST_BINARY_DIR + "/popup_over_owner.png").c_str());
    EXPECT_EQ(shown.At(0, 0) & 0xFFFFFF, 0x0093D1u) << "1-pixel border in RGB(0, 147, 209)";
    EXPECT_EQ(shown.At(60, 20) & 0xFFFFFF, 0xFFFFFFu);
    popup->CloseWindow();
    headless::PumpMessages();
}

TEST_F(DlgPopupTest, TheCloseButtonClosesOnThePressReportsToTheParentAndTheHandleExpires) {
    CDlgPopup* popup = Open(L"popup_test", 50, 40);
    ASSERT_NE(popup, nullptr);
    HWND hwnd = popup->GetSafeHwnd();
    // Screen point (150, 50) is (100, 10) inside the popup, within the close button's 90 to 114 by
    // 4 to 24.
    headless::MouseMove(POINT{50 + 100, 40 + 10});
    headless::PumpMessages();
    headless::MouseDown(POINT{50 + 100, 40 + 10});
    headless::PumpMessages();
    // No release has been sent yet, so the press alone must have closed the window. The popup
    // pointer is dangling from here on, which is why only hwnd, alive and the owner are looked at.
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_TRUE(alive.expired()) << "the popup deleted itself with its window";
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports[0], (std::pair<WPARAM, LPARAM>{1, 0}));
    // Lets go of the simulated button after the popup is gone, so that it does not stay pressed.
    headless::MouseUp(POINT{50 + 100, 40 + 10});
    headless::PumpMessages();
}

TEST_F(DlgPopupTest, LosingActivationClosesAnAutoclosePopupOnly) {
    CDlgPopup* closing = Open(L"popup_test", 50, 40);
    ASSERT_NE(closing, nullptr);
    // The second Open below replaces alive, so the first popup's handle is kept apart.
    std::weak_ptr<const void> closingAlive = alive;
    ::SetActiveWindow(owner.GetSafeHwnd());
    headless::PumpMessages();
    EXPECT_TRUE(closingAlive.expired());
    EXPECT_EQ(owner.reports.size(), 1u);

    CDlgPopup* keeping = Open(L"popup_keep", 200, 40);
    ASSERT_NE(keeping, nullptr);
    ::SetActiveWindow(owner.GetSafeHwnd());
    headless::PumpMessages();
    EXPECT_FALSE(alive.expired()) << "autoclose 0 stays open";
    EXPECT_TRUE(::IsWindow(keeping->GetSafeHwnd()));
    // Autoclose 0 only ignores the loss of activation; an explicit close still destroys the window
    // and deletes the object.
    keeping->CloseWindow();
    headless::PumpMessages();
    EXPECT_TRUE(alive.expired());
}

TEST_F(DlgPopupTest, TranslucentDrawsHalfTransparent) {
    CDlgPopup* popup = Open(L"popup_keep", 500, 400); // clear of the owner, over the black screen
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->translucent, 128);
    CRect placed;
    popup->GetWindowRect(&placed);
    headless::Image shown = platform::gdi::CaptureScreen(placed);
    // The middle of the 100 by 60 popup. White at 128 of 255 over black gives about 128, and the
    // wide bounds of 40 and 220 only rule out nearly invisible and nearly opaque.
    std::uint32_t pixel = shown.At(50, 30);
    int red = static_cast<int>((pixel >> 16) & 0xFF);
    EXPECT_GT(red, 40) << "white at half strength over black";
    EXPECT_LT(red, 220);
    popup->CloseWindow();
    headless::PumpMessages();
}

TEST_F(DlgPopupTest, AttributesFollowTheirTable) {
    // No window is created, so the popup can live on the stack and attributes can be set before
    // Create.
    CDlgPopup popup;
    EXPECT_EQ(popup.SetAttribute(L"bkmode", L"mid", TRUE), 1);
    EXPECT_EQ(popup.bkMode, 2);
    EXPECT_EQ(popup.SetAttribute(L"bkmode", L"tile", TRUE), E_FAIL);
    EXPECT_EQ(popup.SetAttribute(L"bkimg", L"", TRUE), E_FAIL);
    EXPECT_EQ(popup.SetAttribute(L"width", L"200", FALSE), 1);
    // The answer 0 is not a refusal: the value is stored, as the next line shows. Refusals answer
    // E_FAIL.
    EXPECT_EQ(popup.SetAttribute(L"bkalpha", L"0", FALSE), 0);
    EXPECT_EQ(popup.bkAlpha, 0);
    EXPECT_EQ(popup.SetAttribute(L"unknown", L"1", FALSE), E_FAIL);
    EXPECT_TRUE(popup.IsClass(L"popup"));
    EXPECT_FALSE(popup.IsClass(L"dlg"));
}

} // namespace

} // namespace dlg_popup_test
