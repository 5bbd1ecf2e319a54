// The combo box and its drop-down list: items from XML, the value and the title, the list opening by click and
// by the Down key, navigation and choice by keys and pointer, closing on deactivation, the list's layout, and
// the saved selection.

#include "dui/controls/DuiComboBox.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/PopupList.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace dui_combo_box_test {

namespace {

// One message as the handler received it. The tests compare wParam and lParam as well as the code,
// because a choice in the list also reports which row was taken.
struct Seen {
    CString control;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Appends each message it gets to a vector that it holds by reference, so the vector must outlive
// the handler. Returns 0 for all of them.
class Recorder : public CDuiHandler {
public:
    explicit Recorder(std::vector<Seen>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        m_journal.push_back({name, msg, wParam, lParam});
        return 0;
    }

private:
    std::vector<Seen>& m_journal;
};

class DuiComboBoxTest : public ::testing::Test {
protected:
    // The skin files are written before the system and the dialog are made from them. A failed
    // ASSERT here makes gtest skip the test body, but TearDown still runs, so the system is
    // created before the first check.
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_form\" file=\"form.xml\"/>\n"));
        // The combo box lands at (20,100)-(260,130), which the position checks rely on. Its value
        // attribute names OTC, the last of the three items, so index 2 is the starting selection
        // in every test that does not change it.
        folder.WriteFile("xml/form.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"form\" width=\"320\" height=\"260\">\n"
                         " <body>\n"
                         "  <rect name=\"back\" pos=\"0,0,-0,-0\" crfill=\"#F0F0F0\"/>\n"
                         "  <edit name=\"account\" pos=\"20,20\" width=\"240\" height=\"30\" title=\"9801-123456\"\n"
                         "        crback=\"255,255,255\" crtext=\"32,32,32\"/>\n"
                         "  <edit name=\"password\" pos=\"20,60\" width=\"240\" height=\"30\" password=\"1\"\n"
                         "        title=\"secret\" crback=\"255,255,255\"/>\n"
                         "  <combobox name=\"market\" pos=\"20,100\" width=\"240\" height=\"30\" value=\"OTC\"\n"
                         "            crback=\"255,255,255\">\n"
                         "   <item name=\"上市 Listed\" value=\"TSE\"/>\n"
                         "   <item name=\"興櫃 Emerging\" value=\"ESB\"/>\n"
                         "   <item name=\"上櫃 OTC\" value=\"OTC\"/>\n"
                         "  </combobox>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_form", nullptr, L"", FALSE);
        ASSERT_NE(dialog, nullptr);
        dialog->ShowWindow(SW_SHOW);
        // Messages queued by creating and showing the dialog are handled before the recorder is
        // registered, so they do not enter the journal.
        headless::PumpMessages();
        (*system)->RegisterHandler(dialog, new Recorder(journal), L"");
        // The cast gives null both when the control is missing and when the tag made another
        // class, so the one check below covers both.
        combo = dynamic_cast<CDuiComboBox*>(dialog->GetControl(L"market"));
        ASSERT_NE(combo, nullptr);
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        // Reset here and not left to the member destructors: the journal is declared after the
        // system and would be destroyed first, while a recorder may still refer to it.
        system.reset();
    }
    // Presses and releases 30 pixels in from the left edge at half height, (50,115) with the
    // skin's position. It calls the control directly, bypassing the dialog's dispatch, and pumps
    // so that whatever the click queued has happened before the test looks.
    void ClickCombo() {
        CPoint at(combo->rect.left + 30, combo->rect.CenterPoint().y);
        combo->OnLButtonDown(1, at);
        combo->OnLButtonUp(0, at);
        headless::PumpMessages();
    }
    // Sends the key through the headless backend and not to a chosen object, so a test that means
    // the list gives it the focus first.
    void Key(UINT vk) {
        headless::KeyPress(vk);
        headless::PumpMessages();
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiComboBox* combo{nullptr};
    std::vector<Seen> journal;
};

} // namespace

TEST_F(DuiComboBoxTest, ItemsComeAfterTheAttributesSoTheValueNamesTheTitle) {
    EXPECT_EQ(combo->items.size(), 3u);
    EXPECT_EQ(combo->title, L"上櫃 OTC");
    EXPECT_EQ(combo->GetSelectIndex(), 2);
    EXPECT_TRUE(combo->IsClass(L"control"));
    EXPECT_FALSE(combo->IsClass(L"button"));
    // A value that no item has is still kept: the title becomes empty and the index -1, but
    // GetComboValue returns what was set.
    combo->SetComboValue(L"NONE");
    EXPECT_EQ(combo->title, L"");
    EXPECT_EQ(combo->GetComboValue(), L"NONE");
    EXPECT_EQ(combo->GetSelectIndex(), -1);
}

TEST_F(DuiComboBoxTest, AClickOpensTheListUnderTheControlAndKeysChooseARow) {
    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(combo->GetEditWnd(), nullptr) << "a combo box is read-only";
    EXPECT_TRUE(list->IsWindowVisible());
    RECT r;
    list->GetWindowRect(&r);
    // The list's top left corner is expected at the control's bottom left, client point (20,130),
    // converted to screen coordinates because GetWindowRect answers in those.
    POINT expected{combo->rect.left, combo->rect.bottom};
    ::ClientToScreen(dialog->GetSafeHwnd(), &expected);
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);
    EXPECT_EQ(r.right - r.left, combo->rect.Width());
    // Three rows of 24 pixels plus a margin of 2 above and 2 below: 3 * 24 + 4 = 76.
    EXPECT_EQ(r.bottom - r.top, 76) << "three rows and no list height";
    EXPECT_EQ(list->currentRow, 2) << "the current value is marked";

    // A second click while open does not open another list.
    ClickCombo();
    EXPECT_EQ(combo->GetList(), list);

    // The value OTC marks row 2, so one Up moves to row 1 and Enter takes ESB from there.
    list->SetFocus();
    Key(VK_UP);
    EXPECT_EQ(list->currentRow, 1);
    Key(VK_RETURN);
    EXPECT_EQ(combo->GetList(), nullptr);
    EXPECT_EQ(combo->title, L"興櫃 Emerging");
    EXPECT_EQ(combo->GetComboValue(), L"ESB");
    // The whole journal is searched, since other messages of the control may be recorded around
    // this one. The choice is reported with lParam 1, the index of the chosen row.
    bool reported = false;
    for (const Seen& s : journal)
        reported |= s.control == L"market" && s.msg == 16 && s.wParam == 1030 && s.lParam == 1;
    EXPECT_TRUE(reported);
}

TEST_F(DuiComboBoxTest, TheDownKeyOpensTheListOfTheFocusedComboBox) {
    dialog->SetFocusControl(combo);
    combo->OnKeyDown(VK_DOWN, 1, 0);
    headless::PumpMessages();
    ASSERT_NE(combo->GetList(), nullptr);
}

TEST_F(DuiComboBoxTest, ThePointerHighlightsARowAndReleasingOnItChoosesIt) {
    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    // The first row covers y 2 to 26, so y 10 is inside it. The move alone changes currentRow; the
    // value changes with the press and release that follow.
    EXPECT_TRUE(list->OnMouseMoveHook(20, 10));
    EXPECT_EQ(list->currentRow, 0);
    list->OnLButtonDownHook(20, 10);
    list->OnLButtonUpHook(20, 10);
    headless::PumpMessages();
    EXPECT_EQ(combo->GetList(), nullptr);
    EXPECT_EQ(combo->GetComboValue(), L"TSE");
}

TEST_F(DuiComboBoxTest, TheListClosesWhenAnotherWindowIsActivatedAndUpAtTheTopClosesIt) {
    ClickCombo();
    ASSERT_NE(combo->GetList(), nullptr);
    dialog->SetForegroundWindow();
    ::SetActiveWindow(dialog->GetSafeHwnd());
    // The list is looked for after pumping, so that a close that was queued by the change of
    // activation has taken effect.
    headless::PumpMessages();
    EXPECT_EQ(combo->GetList(), nullptr);

    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    // Set directly to spare the key presses: the list opens on row 2, the row of the current
    // value. At row 0 Up closes the list and still answers 1, unlike Down on the last row, which
    // answers 0.
    list->currentRow = 0;
    EXPECT_EQ(list->OnKeyDownHook(VK_UP, 1, 0), 1);
    headless::PumpMessages();
    EXPECT_EQ(combo->GetList(), nullptr);
}

TEST_F(DuiComboBoxTest, TheSelectionIsSavedAndRestored) {
    rapidjson::Document doc(rapidjson::kObjectType);
    combo->SetComboValue(L"ESB");
    combo->SaveState(doc, doc.GetAllocator());
    ASSERT_TRUE(doc.HasMember("market"));
    EXPECT_EQ(doc["market"]["select"].GetInt(), 1);

    // Moves away from the saved item so that the restoring is visible, then empties the journal so
    // that its last entry must come from LoadState.
    combo->SetComboValue(L"TSE");
    journal.clear();
    combo->LoadState(doc);
    EXPECT_EQ(combo->GetComboValue(), L"ESB");
    EXPECT_EQ(combo->title, L"興櫃 Emerging");
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().msg, 16u);
    EXPECT_EQ(journal.back().lParam, 1);

    // Saved states that must change nothing: an index below zero, 3 when the last index is 2, a
    // string in place of a number, and an entry that is no object. After each one the value
    // restored above must still be there.
    for (const char* bad : {R"({"market":{"select":-1}})", R"({"market":{"select":3}})", R"({"market":{"select":"1"}})",
                            R"({"market":5})"}) {
        rapidjson::Document other;
        other.Parse(bad);
        combo->LoadState(other);
        EXPECT_EQ(combo->GetComboValue(), L"ESB") << bad;
    }
    // A value without an item is saved as -1. The cases above show that loading -1 leaves the
    // current selection alone.
    combo->SetComboValue(L"NONE");
    rapidjson::Document none(rapidjson::kObjectType);
    combo->SaveState(none, none.GetAllocator());
    EXPECT_EQ(none["market"]["select"].GetInt(), -1);
}

TEST_F(DuiComboBoxTest, DeletingTheSelectedItemClearsTheTitleButKeepsTheValue) {
    combo->DeleteItem(2);
    EXPECT_EQ(combo->items.size(), 2u);
    EXPECT_EQ(combo->title, L"");
    EXPECT_EQ(combo->GetComboValue(), L"OTC");
    // An index past the end is ignored: two items are left and 7 names none of them.
    combo->DeleteItem(7);
    EXPECT_EQ(combo->items.size(), 2u);
}

TEST_F(DuiComboBoxTest, TheListLaysOutRowsAndScrollsWhenLimited) {
    auto* list = new CPopupList;
    // The list is tested without a combo box. It starts 4 pixels high, just its two margins, and
    // grows as rows are added; its width of 191 sets the right edge of the rows at 191 - 2 = 189.
    ASSERT_TRUE(list->Create(nullptr, CRect(0, 0, 191, 4), 1030));
    for (const wchar_t* n : {L"a", L"b", L"c"})
        list->AddRow(n, L"", n, 0, L"", 0xFF001423, 0xFFFFFFFF);
    EXPECT_EQ(list->contentHeight, 76);
    EXPECT_EQ(list->rows[1].rect, CRect(2, 26, 189, 50));
    EXPECT_EQ(list->ClientHeight(), 76);
    EXPECT_FALSE(list->ScrollShown());
    // Two Downs are taken and end on row 2, so the list started on row 0. The third has nowhere to
    // go and answers 0.
    EXPECT_EQ(list->OnKeyDownHook(VK_DOWN, 1, 0), 1);
    EXPECT_EQ(list->OnKeyDownHook(VK_DOWN, 1, 0), 1);
    EXPECT_EQ(list->OnKeyDownHook(VK_DOWN, 1, 0), 0) << "nothing below the last row";
    EXPECT_EQ(list->currentRow, 2);

    // A height of 60 is less than the 76 the rows need, so the scroll bar appears. It takes 8
    // pixels inside a 1-pixel border, and the rows end one pixel to its left, at 181. The current
    // row 2 reaches down to 74, so Layout must scroll to show it.
    list->listHeight = 60;
    list->Layout(true);
    EXPECT_TRUE(list->ScrollShown());
    EXPECT_EQ(list->GetScrollBar()->rect, CRect(191 - 8 - 1, 1, 190, 59));
    EXPECT_EQ(list->rows[0].rect.right, 191 - 8 - 2);
    EXPECT_GT(list->ScrollOffset(), 0) << "the last row is scrolled into view";

    // Height 0 lifts the limit. One description makes every row taller: the two ordinary rows grow
    // from 24 to 33 and the current one to 44, so 33 + 44 + 33 + 4 = 114, the same as 72 + 4 + 20
    // + 18.
    list->listHeight = 0;
    list->currentRow = 1;
    list->rows[0].desc = L"described";
    list->Layout(true);
    EXPECT_EQ(list->contentHeight, 3 * 24 + 4 + 20 + 18);
    EXPECT_EQ(list->rows[0].rect.Height(), 33);
    EXPECT_EQ(list->rows[1].rect.Height(), 44);
    EXPECT_EQ(list->rows[2].rect.Height(), 33);
    EXPECT_TRUE(list->DeleteRow(2));
    EXPECT_FALSE(list->DeleteRow(5));
    list->DestroyWindow();
}

TEST_F(DuiComboBoxTest, AFormWithAnEditAPasswordAndAnOpenListIsDrawn) {
    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    // y 30 falls in row 1, which covers 26 to 50, so the pointer moves the highlight away from the
    // selected row 2.
    list->OnMouseMoveHook(20, 30);
    // The form's controls and the list, each drawn as its window draws it, put together where they show.
    duitest::Canvas form(320, 260, 0xFFF0F0F0);
    for (const wchar_t* name : {L"account", L"password", L"market"})
        if (CControlBase* control = dialog->GetControl(name))
            control->Draw(form.dc(), CRect(0, 0, 320, 260));
    RECT dropRect, formRect;
    list->GetWindowRect(&dropRect);
    ::GetWindowRect(dialog->GetSafeHwnd(), &formRect);
    // The list gets a canvas of its own with a darker background than the form, so that any part
    // it leaves undrawn stands out in the saved picture.
    duitest::Canvas drop(dropRect.right - dropRect.left, dropRect.bottom - dropRect.top, 0xFFA0A0A0);
    CRect all(0, 0, drop.width(), drop.height());
    list->DrawWindowEx(drop.dc(), all);
    list->DrawWindowEx2(drop.dc(), all);
    // Offset of the list's window from the dialog's, used to choose the source of each pixel. With
    // an offset of (20,130), the picture's pixel (30,140) is read from (10,10) of the list.
    int dx = dropRect.left - formRect.left, dy = dropRect.top - formRect.top;
    EXPECT_TRUE(duitest::WritePng((QX_TEST_BINARY_DIR + "/combo_form.png").c_str(), form.width(), form.height(), [&](int x, int y) {
        int lx = x - dx, ly = y - dy;
        if (lx >= 0 && ly >= 0 && lx < drop.width() && ly < drop.height())
            return drop.At(lx, ly);
        return form.At(x, y);
    }));
    EXPECT_EQ(list->currentRow, 1);
    // The hover colour (0xE10093D1) over the white list.
    EXPECT_EQ(drop.At(drop.width() / 2, 30) & 0xFFFFFF, 0x1EA0D7u) << "the hovered row shows the hover colour";
    EXPECT_EQ(drop.At(drop.width() / 2, 60) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(DuiComboBoxTest, AReversedListOpensAboveAndAListFileAddsRows) {
    folder.WriteFile("xml/more.xml",
                     "<?xml version=\"1.0\"?>\n<popup><item name=\"期貨 Futures\" value=\"FUT\"/></popup>\n");
    // Moved down to leave room above: the control's top at 170 minus the list's height of 120
    // gives the expected top of 50.
    combo->SetControlRect(20, 170, 260, 200);
    combo->isReverse = 1;
    combo->objectHeight = 30;
    combo->listHeight = 120;
    combo->listXml = L"xml/more.xml";
    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    RECT r;
    list->GetWindowRect(&r);
    POINT expected{20, 50};
    ::ClientToScreen(dialog->GetSafeHwnd(), &expected);
    EXPECT_EQ(r.top, expected.y);
    // The four rows need just 4 * 24 + 4 = 100 pixels, so the list height sets the window's height
    // and is no mere upper limit.
    EXPECT_EQ(r.bottom - r.top, 120);
    ASSERT_EQ(list->rows.size(), 4u);
    // The row from the file comes after the combo box's own three, at index 3.
    EXPECT_EQ(list->rows[3].value, L"FUT");
}

TEST_F(DuiComboBoxTest, DraggingTheListsScrollBarThumbScrollsTheRowsAndChoosesNothing) {
    // Twenty rows make 20 * 24 + 4 = 484 pixels of content in a window of 100, so the offset can
    // reach 384. Value "0" starts the list at the top.
    combo->items.clear();
    for (int i = 0; i < 20; ++i) {
        CDuiComboBox::Item item;
        item.name.Format(L"row %d", i);
        item.value.Format(L"%d", i);
        combo->items.push_back(item);
    }
    combo->SetComboValue(L"0");
    combo->SetAttribute(L"list-height", L"100", FALSE);
    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->ScrollShown());
    EXPECT_EQ(list->ScrollOffset(), 0);
    CDuiScrollVertical* bar = list->GetScrollBar();
    RECT window;
    list->GetWindowRect(&window);
    // Presses the middle of the thumb through the backend and returns the screen point of the
    // press. The thumb's rectangle is read anew on each call, as it moves with scrolling.
    auto grabThumb = [&] {
        CPoint grab = bar->thumbRect.CenterPoint();
        POINT at{window.left + grab.x, window.top + grab.y};
        headless::MouseMove(at);
        headless::MouseDown(at);
        headless::PumpMessages();
        return at;
    };
    // A short drag that ends over the current row: the press began on the bar, so no row is chosen.
    POINT at = grabThumb();
    headless::MouseMove(POINT{at.x, at.y + 1});
    headless::PumpMessages();
    const int nudged = list->ScrollOffset();
    EXPECT_GT(nudged, 0);
    // Less than one row's height of 24, so the rows have moved but a little.
    ASSERT_LT(nudged, 20);
    POINT overRow{window.left + 20, at.y + 1};
    // Window coordinate to content coordinate: the scrolled distance is added. At window y 15 and
    // offset 5, the content y is 20, which is in row 0. The loop then makes the row under the
    // pointer current, so a release there would choose it if the list forgot where the press
    // began.
    const int contentY = overRow.y - window.top + nudged;
    for (size_t i = 0; i < list->rows.size(); ++i)
        if (contentY >= list->rows[i].rect.top && contentY < list->rows[i].rect.bottom)
            list->currentRow = static_cast<int>(i);
    headless::MouseMove(overRow);
    headless::MouseUp(overRow);
    headless::PumpMessages();
    ASSERT_EQ(combo->GetList(), list);
    EXPECT_EQ(list->ScrollOffset(), nudged);
    // The pointer may leave the bar, even the list, while the button is held.
    headless::AdvanceClock(1000);
    // Grabbed again after the clock has moved on a second, beyond the usual double-click time, so
    // this counts as a new press.
    at = grabThumb();
    headless::MouseMove(POINT{at.x, at.y + 20});
    headless::PumpMessages();
    EXPECT_GT(list->ScrollOffset(), nudged);
    headless::MouseMove(POINT{at.x - 60, window.bottom + 50});
    headless::PumpMessages();
    // Dragged far below the window, the offset stops at its greatest value, content height minus
    // visible height.
    EXPECT_EQ(list->ScrollOffset(), list->contentHeight - list->ClientHeight());
    headless::MouseUp(POINT{at.x - 60, window.bottom + 50});
    headless::PumpMessages();
    EXPECT_EQ(combo->GetList(), list);
    EXPECT_EQ(combo->GetComboValue(), L"0");
    // A plain click on a row still chooses it.
    headless::AdvanceClock(1000);
    // Ten pixels above the bottom is window y 90, and with the offset of 384 content y 474. Row 19
    // covers 458 to 482, hence the value "19".
    POINT row{window.left + 20, window.bottom - 10};
    headless::MouseMove(row);
    headless::Click(row);
    headless::PumpMessages();
    EXPECT_EQ(combo->GetList(), nullptr);
    EXPECT_EQ(combo->GetComboValue(), L"19");
}

TEST_F(DuiComboBoxTest, ADialogsValueRecordChoosesTheItemWithItsTitle) {
    CDlgBase* form = (*system)->CreateDuiDialog(L"dlg_form", nullptr, L"", TRUE);
    ASSERT_NE(form, nullptr);
    // Set between making the dialog object and creating its window. This value must win over the
    // skin's OTC, and the title and index must follow it.
    form->SetControlAttribute(L"market", L"value", L"TSE");
    ASSERT_TRUE(form->Create(form->GetTemplateId(), nullptr));
    headless::PumpMessages();
    auto* market = dynamic_cast<CDuiComboBox*>(form->GetControl(L"market"));
    ASSERT_NE(market, nullptr);
    EXPECT_EQ(market->GetComboValue(), L"TSE");
    EXPECT_EQ(market->title, L"上市 Listed") << "not the title of the value the skin gave";
    EXPECT_EQ(market->GetSelectIndex(), 0);
}

TEST_F(DuiComboBoxTest, EnterInAnEmptyListEmptiesTheTitleKeepsTheValueAndCloses) {
    // Deletes the first item until none is left, since the indexes shift down after each deletion.
    while (!combo->items.empty())
        combo->DeleteItem(0);
    combo->SetComboValue(L"OTC");
    ClickCombo();
    CPopupList* list = combo->GetList();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->rows.empty());
    list->SetFocus();
    // With no row to take, Enter must still close the list and must not read a row that does not
    // exist.
    Key(VK_RETURN);
    EXPECT_EQ(combo->GetList(), nullptr) << "the list closed";
    EXPECT_EQ(combo->title, L"");
    EXPECT_EQ(combo->GetComboValue(), L"OTC") << "no row was chosen, so the value stays";
}

} // namespace dui_combo_box_test
