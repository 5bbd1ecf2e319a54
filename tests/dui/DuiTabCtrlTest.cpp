// The tab control in a skinned dialog: loading tabs from XML, selection by mouse with its DUI messages,
// link and button tabs, the item width rule, the saved state, the slide on the framework tick, and the
// strip's drawing (saved as tabctrl.png in the build folder).

#include "dui/controls/DuiTabCtrl.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"
#include "tests/platform/WinTestSupport.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace headless = platform::headless;

namespace dui_tab_ctrl_test {

namespace {

// Colours are 0xAARRGGBB with full alpha, so a pixel read back from a canvas can be compared with
// them directly.
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00A000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Grey = 0xFF808080;

struct Delivered {
    CString control;
    UINT msg;
    WPARAM wParam;
};

// Writes each message into the caller's vector and answers 0. It holds a reference only, so the
// vector has to outlive the handler; the fixture's journal does, because TearDown destroys the
// handlers while the fixture still exists.
class RecordingHandler : public CDuiHandler {
public:
    explicit RecordingHandler(std::vector<Delivered>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM) override {
        m_journal.push_back({name, msg, wParam});
        return 0;
    }

private:
    std::vector<Delivered>& m_journal;
};

class DuiTabCtrlTest : public ::testing::Test {
protected:
    // The order matters: images and XML files are on disk before the framework instance is made,
    // because creating the dialog reads them. The folder member was constructed earlier, so the
    // platform path already points at it.
    void SetUp() override {
        // Hover image: two 40 x 4 cells, green (hover) and blue (selected). Tab button: four 8 x 8 cells.
        ASSERT_TRUE(duitest::WritePng(folder / "hover.png", 80, 4, [](int x, int) { return x < 40 ? Green : Blue; }));
        ASSERT_TRUE(duitest::WritePng(folder / "sep.png", 2, 30, [](int, int) { return Grey; }));
        ASSERT_TRUE(duitest::WritePng(folder / "btn.png", 32, 8, [](int x, int) {
            static const std::uint32_t cells[] = {Grey, Green, Red, White};
            return cells[x / 8];
        }));
        // The index maps resource names to files. The tests ask for the names: dlg_tabs for the
        // dialog, more_tabs for the appended tabs, dlg_extra for the action.
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_tabs\" file=\"tabs.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"more_tabs\" file=\"more.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_extra\" file=\"extra.xml\"/>\n"));
        folder.WriteFile("xml/extra.xml", "<?xml version=\"1.0\"?>\n<dlg name=\"extra\" width=\"100\" height=\"80\">"
                                          "<body/></dlg>\n");
        folder.WriteFile("xml/more.xml", "<?xml version=\"1.0\"?>\n<root>\n <tabctrl>\n"
                                         "  <tab name=\"extra\" title=\"Extra\" pos=\"0,30,-0,-0\"/>\n"
                                         " </tabctrl>\n</root>\n");
        // The tests rely on the resulting indices: hidden is 0, a is 1, b is 2 and link is 3. The
        // second tab named a takes no index. With 80-pixel items and a 2-pixel separator, a covers
        // x 0 to 80, b 82 to 162 and link 164 to 244.
        folder.WriteFile("xml/tabs.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"tabs\" width=\"400\" height=\"300\">\n"
                         " <body>\n"
                         "  <tabctrl name=\"tabs\" pos=\"0,0,300,200\" tab-height=\"30\" item-width=\"80\"\n"
                         "           crtext=\"000000\" img-sep=\"sep.png\" img-hover=\"hover.png\"\n"
                         "           img-tabbtn=\"btn.png\">\n"
                         "   <tab name=\"hidden\" title=\"Hidden\" visible=\"0\" active=\"true\" pos=\"0,30,-0,-0\"/>\n"
                         "   <tab name=\"a\" title=\"Alpha\" tip=\"First page\" pos=\"0,30,-0,-0\">\n"
                         "    <rect name=\"page.a\" pos=\"0,0,-0,-0\" color=\"FF0000\"/>\n"
                         "   </tab>\n"
                         "   <tab name=\"a\" title=\"Duplicate\"/>\n"
                         "   <tab name=\"b\" title=\"Beta\" pos=\"0,30,-0,-0\">\n"
                         "    <rect name=\"page.b\" pos=\"0,0,-0,-0\" color=\"0000FF\"/>\n"
                         "   </tab>\n"
                         "   <tab name=\"link\" title=\"Link\" outlink=\"1\" pos=\"0,30,-0,-0\"/>\n"
                         "  </tabctrl>\n"
                         " </body>\n"
                         "</dlg>\n");
        platform::gdi::InstallWindowDCs();
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_tabs", nullptr, L"", FALSE, 0, TRUE, 1);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        tabs = dynamic_cast<CDuiTabCtrl*>(dialog->GetControl(L"tabs"));
        ASSERT_NE(tabs, nullptr);
        (*system)->RegisterHandler(dialog, new RecordingHandler(journal), L"");
        // Drops whatever was recorded while setting up, so the tests can compare exact message
        // counts.
        journal.clear();
    }
    // Dialogs and handlers go first, while the instance still exists; resetting the scope then
    // releases the framework. The dialog and tabs pointers dangle from here on.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // An unknown name gives a negative index and so false. A false result alone therefore does not
    // tell a hidden panel from a missing tab.
    bool PanelShown(const wchar_t* tabName) {
        int index = tabs->GetItemIndex(tabName);
        return index >= 0 && tabs->tabs[static_cast<size_t>(index)].panel->GetVisible();
    }
    // The index is used unchecked, so the name must belong to an existing tab.
    CPoint CentreOf(const wchar_t* tabName) {
        return tabs->tabs[static_cast<size_t>(tabs->GetItemIndex(tabName))].rect.CenterPoint();
    }
    // Calls the control directly, without the dialog's routing. The move comes first, as with a
    // real pointer, so the hover state is up to date when the button goes down; the flag 1 is
    // MK_LBUTTON.
    void Click(CPoint point) {
        tabs->OnControlMouseMove(0, point);
        tabs->OnControlLButtonDown(1, point);
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    // Neither pointer is owned here: the dialog belongs to the framework instance, and the control
    // was looked up in the dialog.
    CDlgBase* dialog{nullptr};
    CDuiTabCtrl* tabs{nullptr};
    std::vector<Delivered> journal;
};

TEST_F(DuiTabCtrlTest, LoadsTabsSkippingDuplicatesAndMovingPastAHiddenActiveTab) {
    ASSERT_EQ(tabs->GetItemCount(), 4);
    EXPECT_EQ(tabs->tabs[1].title, L"Alpha");
    EXPECT_EQ(tabs->tabs[2].name, L"b");
    EXPECT_EQ(tabs->tabs[3].id, 3);
    EXPECT_TRUE(tabs->tabs[3].outlink);
    EXPECT_EQ(tabs->selectedIndex, 1) << "the hidden active tab hands the selection on";
    // A hidden tab keeps its index but gets an empty rectangle, so tab a starts at the left edge.
    EXPECT_TRUE(tabs->tabs[0].rect.IsRectEmpty());
    EXPECT_EQ(tabs->tabs[1].rect, CRect(0, 0, 80, 30));
    EXPECT_EQ(tabs->tabs[2].rect, CRect(82, 0, 162, 30)) << "after the 2-pixel separator";
    EXPECT_EQ(tabs->tabs[1].buttonRect, CRect(80 - 8 - 3, 6, 80 - 3, 14)) << "3 left of the right edge, 6 down";
    EXPECT_TRUE(PanelShown(L"a"));
    EXPECT_FALSE(PanelShown(L"b"));
    // The page position 0,30,-0,-0 is relative to the control: it starts below the 30-pixel strip,
    // and -0 stands for the right and bottom edges, giving 300 and 200.
    EXPECT_EQ(tabs->tabs[1].panel->GetRect(), CRect(0, 30, 300, 200));
}

TEST_F(DuiTabCtrlTest, ClickingTabsSelectsAndReports) {
    Click(CentreOf(L"b"));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].control, L"tabs");
    EXPECT_EQ(journal[0].msg, 1u);
    // Message 1 carries the number of the clicked tab, here 2 for b.
    EXPECT_EQ(journal[0].wParam, 2u);
    EXPECT_EQ(tabs->selectedIndex, 2);
    EXPECT_EQ(tabs->previousIndex, 1);
    EXPECT_TRUE(PanelShown(L"b"));
    EXPECT_FALSE(PanelShown(L"a"));

    // A link tab only reports.
    journal.clear();
    Click(CentreOf(L"link"));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 1u);
    EXPECT_EQ(journal[0].wParam, 3u);
    // The link's number 3 was reported, but the selection and the visible page stay with b.
    EXPECT_EQ(tabs->selectedIndex, 2);
    EXPECT_TRUE(PanelShown(L"b"));

    // The button on tab a: message 6, pressed until the next move, no selection.
    journal.clear();
    // The button spans 69 to 77 across and 6 to 14 down, so its centre is (73, 10). Tab a is not
    // selected at this point, which shows that its button works on an unselected tab.
    CRect button = tabs->tabs[1].buttonRect;
    CPoint onButton(button.CenterPoint());
    tabs->OnControlMouseMove(0, onButton);
    EXPECT_EQ(tabs->tabs[1].buttonState, 1);
    tabs->OnControlLButtonDown(1, onButton);
    EXPECT_EQ(tabs->tabs[1].buttonState, 2);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 6u);
    EXPECT_EQ(journal[0].wParam, 1u);
    EXPECT_EQ(tabs->selectedIndex, 2);
    // x = 250 lies past the link tab's right edge at 244, on the bare strip, so the button falls
    // back to state 0.
    tabs->OnControlMouseMove(0, CPoint(250, 10));
    EXPECT_EQ(tabs->tabs[1].buttonState, 0);

    // Out of range and the same index change nothing.
    journal.clear();
    // SelectItem returns the selection in force after the call, so all three calls answer 2.
    EXPECT_EQ(tabs->SelectItem(9, TRUE), 2);
    EXPECT_EQ(tabs->SelectItem(-1, TRUE), 2);
    EXPECT_EQ(tabs->SelectItem(2, TRUE), 2);
    EXPECT_TRUE(journal.empty());
}

TEST_F(DuiTabCtrlTest, AnActionTabQueuesItsActionAndIsSelected) {
    // The action names the resource dlg_extra, while the check at the end looks for the dialog by
    // the name in its XML, extra.
    tabs->tabs[2].action = L"win:dlg_extra";
    int dialogs = (*system)->GetDuiDialogCount();
    Click(CentreOf(L"b"));
    EXPECT_EQ(tabs->selectedIndex, 2);
    EXPECT_EQ((*system)->GetDuiDialogCount(), dialogs) << "the action runs later, from the queue";
    // The dialog appears only after the queue has got to the action and messages have been pumped,
    // so the loop pumps between short sleeps. The deadline ends the loop if no dialog comes, and
    // the last check then fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((*system)->GetDuiDialogCount() == dialogs && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        headless::PumpMessages();
    }
    EXPECT_NE((*system)->GetDuiDialogByName(L"extra"), nullptr);
}

TEST_F(DuiTabCtrlTest, StripAcceptsTheMouseOnlyOnTabs) {
    // The tabs end at 3 * 80 + 2 * 2 = 244, so x = 290 misses them. Below y = 30 the point belongs
    // to the page area, where the control takes the mouse again.
    EXPECT_TRUE(tabs->AcceptsMouse(0, CPoint(10, 10)));
    EXPECT_FALSE(tabs->AcceptsMouse(0, CPoint(290, 10))) << "empty strip";
    EXPECT_TRUE(tabs->AcceptsMouse(0, CPoint(290, 100))) << "below the strip";
}

TEST_F(DuiTabCtrlTest, SavedStateRestoresTheSelection) {
    rapidjson::Document document(rapidjson::kObjectType);
    // The state is stored under the control's own name, with the selected index as "select".
    tabs->SaveState(document, document.GetAllocator());
    ASSERT_TRUE(document.HasMember("tabs"));
    EXPECT_EQ(document["tabs"]["select"].GetInt(), 1);

    document["tabs"]["select"] = 2;
    // Restoring goes through the same reporting as a click: the handler gets message 1 with the
    // restored index.
    tabs->LoadState(document);
    EXPECT_EQ(tabs->selectedIndex, 2);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 1u);
    EXPECT_EQ(journal[0].wParam, 2u);
}

TEST_F(DuiTabCtrlTest, TabsFromAnotherFileAreAppendedAndDeletingRepairsTheSelection) {
    tabs->LoadXmlFile(CString(L"more_tabs"));
    ASSERT_EQ(tabs->GetItemCount(), 5);
    EXPECT_EQ(tabs->tabs[4].title, L"Extra");
    // Appending leaves the selection alone: the new tab gets index 4 and its panel stays hidden.
    EXPECT_TRUE(PanelShown(L"a"));
    EXPECT_FALSE(PanelShown(L"extra"));

    // Tab 4 is selected first so that its removal leaves no selected tab. Of the remaining ones, 3
    // is a link and 0 is hidden, so the choice falls on 2 rather than 1.
    tabs->SelectItem(4, TRUE);
    tabs->DeleteItem(4);
    EXPECT_EQ(tabs->GetItemCount(), 4);
    EXPECT_EQ(tabs->selectedIndex, 2) << "the last visible tab that is not a link";
    EXPECT_TRUE(PanelShown(L"b"));
    // An index out of range is ignored.
    tabs->DeleteItem(17);
    EXPECT_EQ(tabs->GetItemCount(), 4);
    tabs->DeleteItem(CString(L"link"));
    EXPECT_EQ(tabs->GetItemCount(), 3);
    EXPECT_EQ(tabs->GetControl(L"link"), nullptr) << "the panel went with its tab";

    // Deleting a tab before the selected one keeps the selection on the same tab.
    tabs->DeleteItem(0);
    EXPECT_EQ(tabs->selectedIndex, 1);
    EXPECT_EQ(tabs->tabs[1].name, L"b");
    EXPECT_TRUE(PanelShown(L"b"));
}

// Each case slides from one tab to another and counts the ticks. At 30 pixels a tick, 300 pixels
// take 10 ticks; 305 pixels need an eleventh for the last 5. Sign is 1 towards a higher index and
// -1 towards a lower one.
TEST_F(DuiTabCtrlTest, SlideTakesAnimateCountTicksAndGoesByDirection) {
    struct Case {
        int width;
        int from;
        int to;
        int ticks;
        int sign;
    };
    for (const Case& c : {Case{300, 2, 1, 10, -1}, Case{305, 1, 2, 11, 1}}) {
        tabs->animate = 1;
        // The width is set before the selection changes, because it is the distance the slide has
        // to cover.
        tabs->SetRect(0, 0, c.width, 200);
        tabs->SelectItem(c.from, FALSE);
        // Selecting the starting tab may itself begin a slide. Clearing the flag ends it, so the
        // count covers only the next one.
        tabs->running = 0;
        tabs->SelectItem(c.to, FALSE);
        ASSERT_TRUE(tabs->running);
        int ticks = 0;
        // The limit of 100 stops a slide that never ends from hanging the test.
        while (tabs->running && ticks < 100) {
            // The tick answers true for every step, the last included, and false once nothing is
            // moving.
            EXPECT_TRUE(tabs->OnControlTimer());
            ++ticks;
            // Multiplying by the sign lets one check serve both directions; an offset of 0 passes
            // either way.
            EXPECT_EQ(tabs->slideOffsetX * c.sign >= 0, true);
        }
        EXPECT_EQ(ticks, c.ticks) << c.width;
        EXPECT_FALSE(tabs->OnControlTimer());
    }
    // No usable step ends the slide at once.
    tabs->animateCount = 0;
    // The last case left tab 2 selected, so this is a real change and starts a slide.
    tabs->SelectItem(1, FALSE);
    EXPECT_TRUE(tabs->OnControlTimer());
    EXPECT_FALSE(tabs->running);
}

// The width is divided evenly and then kept between the two limits. For 300 pixels, 4 tabs give
// 75; 8 tabs give 37, raised to 60; 2 tabs give 150, cut to 120.
TEST_F(DuiTabCtrlTest, ItemWidthRuleSharesTheControlBetweenTabs) {
    struct Case {
        int tabCount;
        int expected;
    };
    for (const Case& c : {Case{4, 75}, Case{8, 60}, Case{2, 120}}) {
        CDuiTabCtrl control(nullptr, nullptr);
        control.SetRect(0, 0, 300, 30);
        control.tabHeight = 30;
        for (int i = 0; i < c.tabCount; ++i)
            control.InsertImageItem(-1, i, CString(L"t") + CString(std::to_wstring(i).c_str()), L"T", L"", L"", nullptr,
                                    -1, FALSE, 50);
        control.SetItemWidth(120, 60, TRUE);
        EXPECT_EQ(control.currentItemWidth, c.expected) << c.tabCount;
        EXPECT_EQ(control.tabs[1].rect.Width(), c.expected) << c.tabCount;
    }
}

TEST_F(DuiTabCtrlTest, VerticalStripAndAnEmptyControl) {
    // Two 30 x 20 tab images of three cells each: red, green, blue.
    ASSERT_TRUE(duitest::WritePng(folder / "cells.png", 90, 20, [](int x, int) {
        static const std::uint32_t cells[] = {Red, Green, Blue};
        return cells[x / 30];
    }));
    // The control has neither parent nor dialog; layout and drawing work without them.
    CDuiTabCtrl control(nullptr, nullptr);
    // The orientation is set before the tabs go in, so they are stacked downwards from the
    // control's corner at (10, 10).
    control.SetAttribute(L"tab-type", L"vertical", TRUE);
    control.SetRect(10, 10, 110, 110);
    control.InsertImageItem(-1, 0, L"x", L"", L"", L"cells.png", nullptr);
    control.InsertImageItem(-1, 1, L"y", L"", L"", L"cells.png", nullptr);
    // The image is 90 pixels wide and holds three cells, so one tab is 90 / 3 = 30 wide and 20
    // high.
    EXPECT_EQ(control.tabWidth, 30) << "the first tab's natural width";
    EXPECT_EQ(control.tabs[0].rect, CRect(10, 10, 40, 30));
    EXPECT_EQ(control.tabs[1].rect, CRect(10, 30, 40, 50));
    // The states are set directly, without mouse calls, to test only which cell is drawn.
    control.selectedIndex = 1;
    control.hoverIndex = 0;
    duitest::Canvas canvas(120, 120, White);
    control.Draw(canvas.dc(), CRect(0, 0, 120, 120));
    EXPECT_EQ(canvas.At(20, 20), Green) << "hovered: cell 1";
    EXPECT_EQ(canvas.At(20, 40), Blue) << "selected: cell 2";
    EXPECT_EQ(canvas.At(60, 20), White) << "the strip is one tab wide";

    // No tabs: the background strip only, and nothing to select or hover.
    CDuiTabCtrl empty(nullptr, nullptr);
    empty.SetAttribute(L"tab-height", L"20", TRUE);
    empty.SetRect(0, 0, 100, 50);
    duitest::Canvas blank(100, 50, White);
    empty.Draw(blank.dc(), CRect(0, 0, 100, 50));
    EXPECT_EQ(blank.At(50, 10), White);
    // The selected index is 0 even with no tabs, so an index of 0 does not prove that a tab
    // exists; the tab count has to be checked too.
    EXPECT_EQ(empty.selectedIndex, 0);
    empty.OnControlMouseMove(0, CPoint(10, 10));
    EXPECT_EQ(empty.hoverIndex, -1);
    EXPECT_FALSE(empty.OnControlLButtonDown(0, CPoint(10, 10)));
    // Key 13 is Enter; with no tab to act on it is left unhandled.
    EXPECT_FALSE(empty.OnControlKeyDown(13, 1, 0));
}

TEST_F(DuiTabCtrlTest, VerticalSlideBringsTheNewPageInFromTheTop) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(
        L"<tabctrl name=\"side\" pos=\"0,0,200,200\" tab-type=\"vertical\" tab-width=\"40\" item-height=\"20\""
        L"         animate=\"1\">"
        L" <tab name=\"p\" title=\"P\" pos=\"40,0,-0,-0\"><rect name=\"p.page\" pos=\"0,0,-0,-0\" "
        L"color=\"FF0000\"/></tab>"
        L" <tab name=\"q\" title=\"Q\" pos=\"40,0,-0,-0\"><rect name=\"q.page\" pos=\"0,0,-0,-0\" "
        L"color=\"0000FF\"/></tab>"
        L"</tabctrl>"));
    // This control is built on the fixture's dialog but is not one of its children, so the test
    // ticks and draws it itself.
    CDuiTabCtrl side(nullptr, dialog);
    ASSERT_TRUE(side.Load(document.Child(L"tabctrl")));
    ASSERT_EQ(side.GetItemCount(), 2);
    EXPECT_EQ(side.tabs[1].rect, CRect(0, 20, 40, 40));
    // Tab 0 is selected after loading. Going to 1 and straight back starts a slide towards a lower
    // index, even though the first slide has not finished.
    side.SelectItem(1, TRUE);
    side.SelectItem(0, TRUE);
    ASSERT_TRUE(side.running);
    // A lower index: offsets go negative, the old page moves down and the new one enters from the top.
    for (int i = 0; i < 5; ++i)
        side.OnControlTimer();
    // Five ticks of 200 / 10 = 20 pixels, upwards because the index fell.
    EXPECT_EQ(side.slideOffsetY, -100);
    duitest::Canvas canvas(200, 200, White);
    side.Draw(canvas.dc(), CRect(0, 0, 200, 200));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/tabctrl-vertical-slide.png").c_str()));
    // At -100 the new page covers y -100 to 100 and the old one 100 to 300. So y = 50 shows the
    // new page and y = 150 the old one.
    EXPECT_EQ(canvas.At(100, 50), Red) << "the new page's bottom half at the top";
    EXPECT_EQ(canvas.At(100, 150), Blue) << "the old page's top half below it";
    // Visibility switches when the slide starts, not when it ends: the old page is still drawn
    // here although its panel is already hidden.
    EXPECT_FALSE(side.tabs[1].panel->GetVisible());
    EXPECT_TRUE(side.tabs[0].panel->GetVisible());
}

// Both 0 and 1 mean that a value was accepted, and E_FAIL that it was refused. A caller should
// compare with E_FAIL, since a plain test for zero would misread the result.
TEST_F(DuiTabCtrlTest, AttributeResults) {
    CDuiTabCtrl control(nullptr, nullptr);
    EXPECT_EQ(control.SetAttribute(L"tab-type", L"vertical", TRUE), 0);
    EXPECT_EQ(control.orientation, 1);
    EXPECT_EQ(control.SetAttribute(L"tab-type", L"diagonal", TRUE), E_FAIL);
    // A refused value leaves the earlier one in place.
    EXPECT_EQ(control.orientation, 1);
    EXPECT_EQ(control.SetAttribute(L"tabimg-mode", L"mid", TRUE), 0);
    EXPECT_EQ(control.SetAttribute(L"tabimg-mode", L"odd", TRUE), E_FAIL);
    EXPECT_EQ(control.SetAttribute(L"img-hover", L"hover.png", TRUE), 1);
    // The stored size is that of one cell: the 80-pixel image holds two, so 40 by 4.
    EXPECT_EQ(control.hoverSize, CSize(40, 4));
    EXPECT_EQ(control.SetAttribute(L"img-sep", L"missing.png", TRUE), E_FAIL);
    EXPECT_EQ(control.SetAttribute(L"tabbtnpos", L"", TRUE), E_FAIL);
    EXPECT_EQ(control.SetAttribute(L"tabbtnpos", L"-12,2", TRUE), 1);
    // The count is the number of coordinates given, so "-12,2" makes 2.
    EXPECT_EQ(control.buttonPosCount, 2);
    // The attribute is matched with exactly this spelling, so skins have to write it the same way.
    EXPECT_EQ(control.SetAttribute(L"tab-left-pading", L"7", TRUE), 1);
    EXPECT_EQ(control.leftPadding, 7);
    EXPECT_EQ(control.SetAttribute(L"nosuch", L"1", TRUE), E_FAIL);
    EXPECT_TRUE(control.IsClass(L"tabctrl"));
    // The control also answers to the class name of its base.
    EXPECT_TRUE(control.IsClass(L"controlfont"));
}

TEST_F(DuiTabCtrlTest, StripShowsHoverAndSelectedCellsAndSeparators) {
    tabs->OnControlMouseMove(0, CentreOf(L"b"));
    EXPECT_EQ(tabs->hoverIndex, 2);
    duitest::Canvas canvas(300, 200, White);
    tabs->SetUpdate(FALSE); // the strip is rendered over this canvas, not the dialog's window
    tabs->Draw(canvas.dc(), CRect(0, 0, 300, 200));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/tabctrl.png").c_str()));

    // The hover image is only 4 pixels high and sits at the top of the tab, hence y = 1. Centred
    // in 80 pixels, its 40-pixel cell covers x 20 to 60 in tab a and 102 to 142 in tab b.
    EXPECT_EQ(canvas.At(40, 1), Blue) << "selected tab a: hover cell 1, centred";
    EXPECT_EQ(canvas.At(9, 1), White) << "the 40-pixel cell starts 20 pixels in";
    EXPECT_EQ(canvas.At(122, 1), Green) << "hovered tab b: hover cell 0";
    EXPECT_EQ(canvas.At(81, 15), Grey) << "separator between a and b";
    EXPECT_EQ(canvas.At(163, 15), Grey) << "separator after b, before the link tab";
    EXPECT_EQ(canvas.At(100, 100), Red) << "the selected tab's panel";
    EXPECT_EQ(canvas.At(80 - 7, 10), Grey) << "tab button in its normal cell";
    // Counts title pixels in an area below the 4-pixel hover image and left of the button at x =
    // 69. Only a minimum is asked for, so the check does not depend on the exact font.
    int ink = 0;
    for (int y = 5; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            ink += canvas.At(x, y) != White && canvas.At(x, y) != Blue;
    EXPECT_GT(ink, 20) << "the title";
}

TEST_F(DuiTabCtrlTest, AHoverChangeRecomposesTheCachedStripWithoutRenderingItAgain) {
    duitest::Canvas canvas(300, 200, White);
    tabs->SetUpdate(FALSE);
    tabs->Draw(canvas.dc(), CRect(0, 0, 300, 200));
    ASSERT_TRUE(tabs->updated);
    // Rendering again would copy the background under the strip anew: this one's red would show.
    duitest::Canvas red(300, 200, Red);
    const CPoint link = CentreOf(L"link");
    // Each step changes the hovered tab, so each move must answer true. The last point lies on the
    // page below the strip and hovers no tab.
    for (const auto& [point, hovered] : {std::pair{CentreOf(L"b"), 2}, {link, 3}, {CPoint(290, 190), -1}}) {
        EXPECT_TRUE(tabs->OnControlMouseMove(0, point));
        EXPECT_EQ(tabs->hoverIndex, hovered);
        EXPECT_TRUE(tabs->updated) << "the strip cache is kept";
        tabs->Draw(red.dc(), CRect(0, 0, 300, 200));
        // White where no cell is drawn is the first canvas's background, kept in the cache,
        // although the drawing now goes to the red one.
        EXPECT_EQ(red.At(122, 1), hovered == 2 ? Green : White) << "tab b's hover cell follows the pointer";
        EXPECT_EQ(red.At(link.x, 1), hovered == 3 ? Green : White) << "and the link tab's";
    }
}

// Unlike the tests that call the control directly, this one sends the click through the window's
// messages and reads the result from the window itself.
TEST_F(DuiTabCtrlTest, InjectedClickSwitchesTabsWithTheSlide) {
    // The point is taken by value, so converting it in place leaves the caller's copy alone.
    auto screen = [&](CPoint client) {
        dialog->ClientToScreen(&client);
        return client;
    };
    CRect window;
    dialog->GetWindowRect(&window);
    // The capture is addressed from the window's top left corner, so client coordinates need the
    // offset of the client area added.
    CPoint origin = screen(CPoint(0, 0)) - window.TopLeft();
    auto shown = [&](int x, int y) {
        std::uint32_t pixel = headless::CaptureWindow(dialog->m_hWnd).At(origin.x + x, origin.y + y);
        // Alpha is forced to full so that the pixel can be compared with the opaque colour
        // constants.
        return pixel | 0xFF000000u;
    };
    // Only the test's ticks move the slide, however slowly the click is handled.
    wintest::HeldClock held;
    tabs->animate = 1;
    dialog->UpdateWindow();
    EXPECT_EQ(shown(100, 100), Red);

    CPoint onB = screen(CentreOf(L"b"));
    headless::MouseMove(onB);
    headless::PumpMessages();
    headless::Click(onB);
    headless::PumpMessages();
    ASSERT_FALSE(journal.empty());
    // Only the last message is checked, so others delivered earlier do not matter.
    EXPECT_EQ(journal.back().msg, 1u);
    EXPECT_EQ(journal.back().wParam, 2u);
    ASSERT_TRUE(tabs->running);

    // Half way (5 of 10 ticks of 30 pixels): the old page has moved 150 pixels left, the new one follows it.
    for (int i = 0; i < 5; ++i)
        dialog->OnTimer(dialog->tickTimerId);
    dialog->UpdateWindow();
    // The old page now covers x -150 to 150 and the new one 150 to 450, so x = 50 is still red and
    // x = 250 already blue.
    EXPECT_EQ(shown(50, 100), Red);
    EXPECT_EQ(shown(250, 100), Blue);
    for (int i = 0; i < 5; ++i)
        dialog->OnTimer(dialog->tickTimerId);
    EXPECT_FALSE(tabs->running);
    dialog->UpdateWindow();
    EXPECT_EQ(shown(50, 100), Blue);
    EXPECT_TRUE(headless::SaveWindowPng(dialog->m_hWnd, (QX_TEST_BINARY_DIR + "/tabctrl-window.png").c_str()));
}

TEST_F(DuiTabCtrlTest, TooltipsShowACutTitleOrThePanelsTip) {
    // The selected tab a: its title fits, so its page's tip.
    tabs->OnControlMouseMove(0, CentreOf(L"a"));
    EXPECT_EQ(dialog->GetTooltip().text, L"First page");
    EXPECT_EQ(tabs->tipIndex, 1);

    // Tab b with a title wider than its box: drawn cut, and hovering shows the whole title.
    tabs->tabs[2].title = L"Beta with a title far too long";
    // The new title was written straight into the tab, so the cached strip is marked stale. The
    // draw below renders it again, after which textCut tells which titles did not fit.
    tabs->SetUpdate(FALSE);
    duitest::Canvas canvas(300, 200, White);
    tabs->Draw(canvas.dc(), CRect(0, 0, 300, 200));
    EXPECT_TRUE(tabs->tabs[2].textCut);
    EXPECT_FALSE(tabs->tabs[1].textCut);
    tabs->OnControlMouseMove(0, CentreOf(L"b"));
    EXPECT_EQ(tabs->hoverIndex, 2);
    // The first move makes b the hovered tab; the tip is checked after a second move within the
    // same tab.
    tabs->OnControlMouseMove(0, CentreOf(L"b") + CPoint(1, 0));
    EXPECT_EQ(dialog->GetTooltip().text, L"Beta with a title far too long");
    EXPECT_EQ(tabs->tipIndex, 2);

    tabs->tabTip = 0;
    // x = 350 is beyond the control's right edge at 300 but still inside the dialog.
    tabs->OnControlMouseMove(0, CPoint(350, 100));
    EXPECT_EQ(tabs->tipIndex, -1) << "leaving the control forgets the tip";
}

} // namespace

} // namespace dui_tab_ctrl_test
