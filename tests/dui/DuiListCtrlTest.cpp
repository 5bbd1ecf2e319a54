// The list: rows from XML and from code, the single-line layout, links placed from the right, check boxes
// and presses in a skinned dialog, and drawing only the rows in view (list.png).

#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiXmlDocument.h"
#include "dui/controls/DuiScroll.h"
#include "dui/views/DuiListCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace dui_list_ctrl_test {

namespace {

struct ListMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const ListMessage&) const = default;
};

// Writes into a journal it holds by reference, so the vector must outlive the handler;
// DuiListInputTest destroys its handlers in TearDown, while its journal member still exists.
class RecordingHandler : public CDuiHandler {
public:
    explicit RecordingHandler(std::vector<ListMessage>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Messages 7 and 8 stay out of the journal, so an exact comparison does not depend on
        // them.
        if (msg != 7 && msg != 8)
            m_journal.push_back({msg, wParam, lParam});
        return 0;
    }

private:
    std::vector<ListMessage>& m_journal;
};

class DuiListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(DuiListCtrlTest, RowsComeFromXmlAndCodeAndTheBarFollowsTheirCount) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(L"<listctrl row-height=\"40\">"
                                  L" <row id=\"r1\" title=\"One\" time=\"09:00\" check=\"0\" link1=\"Buy\" linkaction1=\"b\"/>"
                                  L" <row id=\"r2\" title=\"Two\" crback=\"FF00FF00\"/>"
                                  L"</listctrl>"));
    CDuiListCtrl list(nullptr, nullptr);
    list.SetAttribute(L"row-height", L"40", TRUE);
    // Two rows of 40 take 80 of the 100 pixels, so the bar stays hidden; the two rows inserted
    // below bring the total to 160 and make it show.
    list.SetControlRect(0, 0, 200, 100);
    ASSERT_TRUE(list.Load(document.Root().first_child()));
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.GetRowInfo(0)->nCheck, 0);
    EXPECT_EQ(list.GetRowInfo(0)->strLinkAction1, L"b");
    // The second row has no check attribute, which reads as -1 and so differs from the 0 of an
    // unchecked box.
    EXPECT_EQ(list.GetRowInfo(1)->nCheck, -1);
    EXPECT_TRUE(list.GetRowInfo(1)->hasBackColor);
    EXPECT_TRUE(list.singleLine);
    EXPECT_FALSE(list.GetVerticalBar()->GetVisible());

    EXPECT_EQ(list.InsertRow(0, L"r0", L"Zero", L"second line"), 0);
    // Index 9 is past the end of a list of three rows, so the row is appended and its real index,
    // 3, comes back.
    EXPECT_EQ(list.InsertRow(9, L"r3", L"Three"), 3);
    EXPECT_FALSE(list.singleLine) << "one row with content makes every row two lines";
    EXPECT_EQ(list.GetRowInfo(3)->rcRow, CRect(0, 120, 192, 160));
    EXPECT_TRUE(list.GetVerticalBar()->GetVisible());
    EXPECT_EQ(list.GetVerticalBar()->maxRange, 160);
    EXPECT_EQ(list.SetAttribute(L"img-check", L"missing.png", TRUE), E_FAIL);
    EXPECT_EQ(list.SetAttribute(L"no-such", L"1", TRUE), E_FAIL);
}

TEST_F(DuiListCtrlTest, DrawsOnlyTheRowsInViewWithLinksAtTheRight) {
    CDuiListCtrl list(nullptr, nullptr);
    list.SetAttribute(L"row-height", L"30", TRUE);
    list.SetAttribute(L"crrowhover", L"00000000", TRUE);
    list.SetAttribute(L"crsep", L"FF000000", TRUE);
    list.SetControlRect(0, 0, 300, 100);
    for (int i = 0; i < 1000; ++i)
        list.InsertRow(-1, L"", CString(L"Row ") + std::to_wstring(i).c_str(), L"", L"10:3" + CString(std::to_wstring(i % 10).c_str()),
                       -1, 0, L"", -1, L"", L"Buy", L"buy", L"Sell", L"sell", -1, i % 2 ? 0xFFFFE0E0 : 0);
    list.hoverRow = -1;
    duitest::Canvas canvas(300, 100, 0xFFFFFFFF);
    list.Draw(canvas.dc(), CRect(0, 0, 300, 100));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/list.png").c_str()));
    // At 30 pixels a row, 100 pixels hold rows 0 to 2 and the first 10 pixels of row 3, which
    // counts as in view.
    EXPECT_EQ(list.lastViewRow, 3);
    EXPECT_EQ(canvas.At(150, 30 + 5), 0xFFFFE0E0u) << "row 1's back colour";
    EXPECT_EQ(canvas.At(150, 60), 0xFF000000u) << "separator under row 1";
    const ListRowInfo* row = list.GetRowInfo(0);
    EXPECT_GT(row->rcLink1.left, 150);
    EXPECT_LT(row->rcLink1.right, row->rcLink2.left) << "link 1 sits left of link 2";

    // All rows take 1000 * 30 = 30000 pixels, so at the end of the range the view starts at 29900,
    // inside row 996, which is cut at the top but still counts as the first in view.
    list.GetVerticalBar()->SetScrollCurrentPos(list.GetVerticalBar()->maxRange);
    list.HandleMessage(1, 5, 0, 0);
    list.Draw(canvas.dc(), CRect(0, 0, 300, 100));
    EXPECT_EQ(list.firstViewRow, 996);
    EXPECT_EQ(list.lastViewRow, 999);
}

class DuiListInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The picture and the XML have to be on disk before the system starts and the dialog is
        // created from them.
        ASSERT_TRUE(duitest::WritePng(folder / "check.png", 6 * 12, 12, [](int, int) { return 0xFF808080u; }));
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_list\" file=\"list.xml\"/>\n"));
        folder.WriteFile("xml/list.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"list\" width=\"400\" height=\"300\">\n"
                         " <body>\n"
                         "  <listctrl name=\"news\" pos=\"0,0,300,200\" row-height=\"30\" img-check=\"check.png\"\n"
                         "            single-check=\"1\" down-row=\"1\">\n"
                         "   <row id=\"a\" title=\"A\" check=\"1\"/><row id=\"b\" title=\"B\" check=\"0\"/>\n"
                         "   <row id=\"c\" title=\"C\"/>\n"
                         "  </listctrl>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_list", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        (*system)->RegisterHandler(dialog, new RecordingHandler(journal), L"");
        list = dynamic_cast<CDuiListCtrl*>(dialog->GetControl(L"news"));
        ASSERT_NE(list, nullptr);
        duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
        list->Draw(canvas.dc(), CRect(0, 0, 400, 300));
        // Whatever creating and drawing the dialog sent is dropped, so a test's journal begins
        // with its own input.
        journal.clear();
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    // The middle of a row's height, for a list that is not scrolled: row 2 gives 2 * 30 + 15 = 75
    // below the list's top.
    CPoint RowPoint(int row, int x) const { return CPoint(list->rect.left + x, list->rect.top + row * 30 + 15); }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiListCtrl* list{nullptr};
    std::vector<ListMessage> journal;
};

TEST_F(DuiListInputTest, SingleCheckKeepsTheBoxCheckedAndPressesSelect) {
    ASSERT_TRUE(list->imageCheck);
    ASSERT_FALSE(list->GetRowInfo(1)->rcCheck.IsRectEmpty()) << list->rect.left << "," << list->rect.top;
    // The box sits 3 pixels below the row's top (top alignment), 12 high.
    CPoint box(list->rect.left + 5, list->rect.top + 30 + 8);
    list->OnControlMouseMove(0, box);
    EXPECT_FALSE(list->OnControlLButtonDown(1, box)) << "a press on the check box is no row press";
    EXPECT_TRUE(list->OnControlLButtonUp(0, box));
    EXPECT_EQ(list->GetRowInfo(0)->nCheck, 0);
    EXPECT_EQ(list->GetRowInfo(1)->nCheck, 1);
    // A second release on the same box, with no press before it, still sends a message but does
    // not clear the check.
    EXPECT_TRUE(list->OnControlLButtonUp(0, box));
    EXPECT_EQ(list->GetRowInfo(1)->nCheck, 1) << "a checked box stays checked";

    CPoint title = RowPoint(2, 100);
    list->OnControlMouseMove(0, title);
    EXPECT_TRUE(list->OnControlLButtonDown(1, title));
    EXPECT_EQ(list->currentRow, 2);
    EXPECT_TRUE(list->OnControlLButtonDblClk(0, title));
    // The two releases on the box give the two {4, 1, 1}; the press and the double click on row 2
    // give the rest. wParam is the row, and lParam equals its check value, -1 for row c, which has
    // no check attribute.
    EXPECT_EQ(journal, (std::vector<ListMessage>{{4, 1, 1}, {4, 1, 1}, {1, 2, -1}, {3, 2, -1}}));
}

TEST_F(DuiListInputTest, AWheelNotchOverAListOfAHundredRowsScrollsIt) {
    // Starts at 3 because the dialog's XML already holds three rows. A hundred rows of 30 make
    // 3000 pixels against a list 200 high.
    for (int i = 3; i < 100; ++i)
        list->InsertRow(-1, L"", L"Row");
    ASSERT_EQ(list->GetVerticalBar()->currentPos, 0);
    POINT inside{list->rect.left + 50, list->rect.top + 40};
    ::ClientToScreen(dialog->GetSafeHwnd(), &inside);
    // The input goes through the message queue, not straight to the list, so it needs screen
    // coordinates; the pointer is moved over the list before the wheel turns.
    headless::MouseMove(inside);
    headless::Wheel(inside, -120);
    headless::PumpMessages();
    EXPECT_GT(list->GetVerticalBar()->currentPos, 0);
    EXPECT_GT(list->firstViewRow, 0);
}

TEST_F(DuiListInputTest, KeysMoveTheCurrentRowWithinRange) {
    dialog->SetFocusControl(list);
    std::vector<int> walked;
    // No row is current at first, so Up stays at -1; the fourth Down finds the last row, 2, and
    // stays there. A key that moves nothing still returns true.
    for (UINT key : {VK_UP, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}) {
        EXPECT_TRUE(list->OnControlKeyDown(key, 1, 0));
        walked.push_back(list->currentRow);
    }
    EXPECT_EQ(walked, (std::vector<int>{-1, 0, 1, 2, 2, 1}));
    // Moving by key sends the handler nothing but, at most, messages 7 and 8, which it does not
    // record.
    EXPECT_TRUE(journal.empty());
}

} // namespace

} // namespace dui_list_ctrl_test
