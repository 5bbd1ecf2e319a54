// The panel: attribute order and the handler after the children, scrolling a virtual area by its bar and
// the wheel, scrolled drawing and hit testing, nested "xml" content, and the control-state JSON.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiPanel.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>

namespace headless = platform::headless;

namespace dui_panel_test {

namespace {

// Pixels hold alpha in the top byte, then red, green and blue, so the skin's colour "255,0,0"
// reads back as 0xFFFF0000.
constexpr std::uint32_t Red = 0xFFFF0000u;
constexpr std::uint32_t Blue = 0xFF0000FFu;
constexpr std::uint32_t White = 0xFFFFFFFFu;

class DuiPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_panel\" file=\"panel.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"page\" file=\"page.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"loop\" file=\"loop.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"fan\" file=\"fan.xml\"/>\n"));
        // The list is 200 by 100 with a virtual height of 400. One rect lies in the part seen at
        // first, the other at rows 300 to 350, which come into view only after scrolling. The
        // remaining panels each serve one test.
        folder.WriteFile("xml/panel.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"panel\" width=\"300\" height=\"200\">\n"
                         " <body>\n"
                         "  <div name=\"list\" pos=\"10,10,210,110\" scroll=\"1\" virtual-height=\"400\">\n"
                         "   <rect name=\"first\" pos=\"0,0,-0,50\" color=\"255,0,0\"/>\n"
                         "   <rect name=\"last\" pos=\"0,300,-0,350\" color=\"0,0,255\"/>\n"
                         "  </div>\n"
                         "  <div name=\"paged\" pos=\"220,10,290,60\" xml=\"page\">\n"
                         "   <rect name=\"own\" pos=\"0,0,10,10\"/>\n"
                         "  </div>\n"
                         "  <div name=\"looping\" pos=\"220,70,290,90\" xml=\"loop\"/>\n"
                         "  <div name=\"hidden\" pos=\"0,150,50,190\" show=\"0\"/>\n"
                         "  <div name=\"content\" pos=\"0,115,140,145\">\n"
                         "   <button name=\"content.btn\" pos=\"0,0,30,30\"/>\n"
                         "  </div>\n"
                         "  <div name=\"bar\" pos=\"150,115,290,145\" wnd-drag=\"1\">\n"
                         "   <button name=\"bar.btn\" pos=\"0,0,30,30\"/>\n"
                         "  </div>\n"
                         " </body>\n"
                         "</dlg>\n");
        folder.WriteFile("xml/page.xml", "<?xml version=\"1.0\"?>\n<div><rect name=\"from.file\" pos=\"0,0,5,5\"/></div>\n");
        folder.WriteFile("xml/loop.xml", "<?xml version=\"1.0\"?>\n<div xml=\"loop\"/>\n");
        // Three includes of itself would grow as 3, 9, 27 and so on if each were followed.
        folder.WriteFile("xml/fan.xml", "<?xml version=\"1.0\"?>\n<div><div xml=\"fan\"/><div xml=\"fan\"/>"
                                        "<div xml=\"fan\"/></div>\n");
        system = std::make_unique<SystemScope>(L"");
        // The dialog's file holds the panel that loads itself, so each test in this fixture
        // already depends on that chain coming to an end.
        dialog = (*system)->CreateDuiDialog(L"dlg_panel", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        list = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"list"));
        ASSERT_NE(list, nullptr);
    }
    // The dialog and the list are destroyed here with the system's other dialogs; the raw pointers
    // to them are not valid afterwards.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    CDuiScroll* Bar() { return dynamic_cast<CDuiScroll*>(list->verticalBar); }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiPanel* list{nullptr};
};

TEST_F(DuiPanelTest, ItsBarsAreItsFirstTwoChildrenAndOnlyAnOverflowingAxisShowsOne) {
    // Two bars and the two rects. The bars come first in a panel even when it does not scroll, so
    // the content starts at index 2, as the later tests rely on.
    ASSERT_GE(list->GetControls().size(), 4u);
    EXPECT_EQ(list->GetControls()[0]->id, 1);
    EXPECT_EQ(list->GetControls()[1]->id, 2);
    EXPECT_TRUE(list->scrollActive);
    EXPECT_TRUE(list->verticalBar->GetVisible());
    // The children are no wider than the panel, so the horizontal bar exists but stays hidden.
    EXPECT_FALSE(list->horizontalBar->GetVisible());
    EXPECT_EQ(list->verticalBar->rect, CRect(202, 10, 210, 110)) << "the right edge, scroll-width 8";
    // The range is the full virtual height and not the 300 pixels of overflow, which is why a bar
    // position has to be scaled to get an offset.
    EXPECT_EQ(Bar()->maxRange, 400);
    EXPECT_EQ(list->GetVirtualTop(), 0);
}

TEST_F(DuiPanelTest, TheWheelMovesTheBarOneRowAndTheOffsetFollows) {
    EXPECT_TRUE(list->OnScroll(TRUE, 1, CPoint(50, 50), 3));
    EXPECT_EQ(Bar()->currentPos, 40) << "one row whatever the notches";
    // A bar position of 40 in a range of 400 moves the content by a tenth of the 300 hidden
    // pixels, so by 30. The product comes before the division because 40 / 400 in whole numbers is
    // 0.
    EXPECT_EQ(list->GetVirtualTop(), (400 - 100) * 40 / 400);
    EXPECT_TRUE(list->OnScroll(TRUE, 0, CPoint(50, 50), 1));
    EXPECT_EQ(Bar()->currentPos, 0);
    EXPECT_FALSE(list->OnScroll(TRUE, 1, CPoint(250, 150), 1)) << "outside the panel";

    // A point under the scrolled content hits the child that is drawn there.
    Bar()->SetScrollCurrentPos(400);
    // At the end of the bar the offset is 300, so 15 becomes 315. The last rect covers rows 300 to
    // 350 of a panel that starts at 10, that is 310 to 360 in the dialog, and contains that point.
    CPoint point(50, 15);
    EXPECT_TRUE(list->TranslatePoint(point));
    EXPECT_EQ(point, CPoint(50, 315));
    EXPECT_TRUE(dialog->GetControl(L"last")->PtInControl(point));
}

TEST_F(DuiPanelTest, ScrolledDrawingShowsTheContentAtTheOffset) {
    duitest::Canvas top(300, 200, White);
    // The list is drawn by itself, without the dialog behind it, so pixels it does not paint keep
    // the canvas white.
    list->Draw(top.dc(), CRect(0, 0, 300, 200));
    EXPECT_EQ(top.At(50, 20), Red);
    Bar()->SetScrollCurrentPos(400);
    duitest::Canvas bottom(300, 200, White);
    list->Draw(bottom.dc(), CRect(0, 0, 300, 200));
    bottom.SavePng((QX_TEST_BINARY_DIR + "/panel_scrolled.png").c_str());
    // Canvas row 20 is 10 below the panel's top and shows content row 310, inside the blue rect.
    EXPECT_EQ(bottom.At(50, 20), Blue) << "content row 300 at the panel's top";
    // This is content row 390, past the blue rect's end at 350.
    EXPECT_EQ(bottom.At(50, 100), White);
    EXPECT_EQ(bottom.At(50, 5), White) << "nothing drawn outside the panel";
}

TEST_F(DuiPanelTest, AttributeEdges) {
    // Built without a parent or dialog, as the attributes under test only set fields.
    CDuiPanel panel(nullptr, nullptr);
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        int scroll;
        bool swap;
    };
    // All rows act on the same panel in turn, so a value stays until it is set again: the swap
    // rows expect scroll 2 from the second row. "true" counts as 0 for scroll, which is read as a
    // number, but as true for swap.
    const Case cases[] = {
        {L"scroll", L"true", 0, false}, {L"scroll", L"2", 2, false}, {L"swap", L"true", 2, true},
        {L"swap", L"no", 2, false},     {L"swap", L"1", 2, true},    {L"swap", L"0", 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(panel.SetAttribute(c.name, c.value, TRUE), 1);
        EXPECT_EQ(panel.scrollEnabled, c.scroll) << c.name << "=" << platform::ToUtf8(c.value).GetString();
        EXPECT_EQ(panel.swap, c.swap) << c.name << "=" << platform::ToUtf8(c.value).GetString();
    }
    EXPECT_EQ(panel.SetAttribute(L"scroll-width", L"12", TRUE), 1);
    // The attribute is accepted, so the result is 1, yet the width set just before stays at 12.
    EXPECT_EQ(panel.SetAttribute(L"normal_scroll_skin", L"0", TRUE), 1);
    EXPECT_EQ(panel.scrollWidth, 12) << "0 changes nothing";
    // An empty value and an unknown name both come back as E_FAIL, while an accepted attribute
    // returns 1.
    EXPECT_EQ(panel.SetAttribute(L"img-scroll", L"", TRUE), E_FAIL);
    EXPECT_EQ(panel.SetAttribute(L"xml", L"", TRUE), E_FAIL);
    EXPECT_EQ(panel.SetAttribute(L"handler", L"", TRUE), E_FAIL);
    EXPECT_EQ(panel.SetAttribute(L"no-such", L"1", TRUE), E_FAIL);
}

// A press that misses every control of a content panel moves no window; the empty part of a panel the skin marks
// (a bar in a title bar) and the dialog's own background do.
TEST_F(DuiPanelTest, OnlyAMarkedPanelPassesAPressOnItsEmptyPartToTheWindowDrag) {
    dialog->activate = 0; // a dialog that moves itself shows the drag in its own state
    struct Case {
        const char* where;
        CPoint at;
        bool drags;
    };
    // The content panel spans 0 to 140 and the marked one 150 to 290, each with a button over its
    // first 30 pixels. So 100 and 250 are empty parts while 10 and 160 hit buttons. Row 195 lies
    // below all the panels.
    const Case cases[] = {
        {"a content panel's empty part", {100, 130}, false}, {"a content panel's button", {10, 130}, false},
        {"a marked panel's empty part", {250, 130}, true},   {"a marked panel's button", {160, 130}, false},
        {"the dialog's background", {100, 195}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // The move goes first so that the dialog knows what is under the pointer before the press
        // arrives.
        dialog->OnMouseMove(0, c.at);
        dialog->OnLButtonDown(1, c.at);
        EXPECT_EQ(dialog->windowDrag.active != FALSE, c.drags);
        dialog->OnLButtonUp(0, c.at);
        // Cleared by hand so that a drag begun in one case cannot make the next one look as if it
        // had started its own.
        dialog->windowDrag.active = FALSE;
        headless::PumpMessages();
    }
}

TEST_F(DuiPanelTest, XmlContentComesBeforeTheElementsChildrenAndSelfReferenceStops) {
    auto* paged = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"paged"));
    ASSERT_NE(paged, nullptr);
    auto& children = paged->GetControls();
    // Two bars, the rect from the page and the element's own rect, in that order. The page's outer
    // div adds no level: its child sits directly in this panel.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[2]->name, L"from.file");
    EXPECT_EQ(children[3]->name, L"own");
    EXPECT_EQ(paged->xmlName, L"page");
    EXPECT_NE(dialog->GetControl(L"looping"), nullptr) << "a file that loads itself ends at the depth limit";
}

// Counts panels at any depth below the control but not the control itself. Scroll bars are walked
// through but do not count, as they are no panels.
static int CountPanels(CControlBase* control) {
    int count = 0;
    for (CControlBase* child : control->GetControls())
        count += (dynamic_cast<CDuiPanel*>(child) ? 1 : 0) + CountPanels(child);
    return count;
}

TEST_F(DuiPanelTest, AFileThatIncludesItselfSeveralTimesIsLoadedOnceAlongTheChain) {
    CControlBase* hidden = dialog->GetControl(L"hidden");
    ASSERT_NE(hidden, nullptr);
    // Set at run time on a panel that began without content, so the count below holds only what
    // this one load brought in.
    hidden->SetAttribute(L"xml", L"fan", FALSE);
    // The three inner divs are created but stay empty. Following them just one level further would
    // add nine and give 12.
    EXPECT_EQ(CountPanels(hidden), 3) << "its three includes of itself are refused, not multiplied";
}

TEST_F(DuiPanelTest, ControlStateRoundTripsAndSkipsInvisiblePanels) {
    rapidjson::Document document(rapidjson::kObjectType);
    // Each control adds a member under its own name to the one shared document. The third is a
    // panel with show="0" and leaves no member, so the text has two.
    for (CControlBase* control : {dialog->GetControl(L"list"), dialog->GetControl(L"paged"),
                                  dialog->GetControl(L"hidden")})
        control->SaveState(document, document.GetAllocator());
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    EXPECT_STREQ(text.GetString(), R"({"list":{"xml":""},"paged":{"xml":"page"}})");

    rapidjson::Document wrong;
    // Valid JSON of the wrong shape: a string and an array stand where an object is expected.
    wrong.Parse(R"({"list":"text","paged":[1]})");
    list->LoadState(wrong); // a member that is no object is skipped
    rapidjson::Document right;
    right.Parse(text.GetString());
    list->LoadState(right);
}

} // namespace

namespace {

// Answers to a split tab's class name and only notes the pages it is given. Since it loads
// nothing, a change in the panel's children would have to come from the panel itself.
class FakeSplitTab : public CDuiHandler {
public:
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerSplitTab"; }
    void AddTab(CString xml) override { added.push_back(xml); }
    std::vector<CString> added;
};

class DuiSwapPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_swap\" file=\"swap.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"page\" file=\"page.xml\"/>\n"));
        // The target has swap on and the plain panel does not, so the same call can be compared on
        // both kinds.
        folder.WriteFile("xml/swap.xml", "<?xml version=\"1.0\"?>\n"
                                         "<dlg name=\"swap\" width=\"300\" height=\"200\">\n"
                                         " <body>\n"
                                         "  <div name=\"target\" pos=\"0,0,-0,-0\" swap=\"true\">\n"
                                         "   <rect name=\"original\" pos=\"0,0,10,10\"/>\n"
                                         "  </div>\n"
                                         "  <div name=\"plain\" pos=\"0,0,10,10\"/>\n"
                                         " </body>\n"
                                         "</dlg>\n");
        // The title is written with entities because it holds a less-than sign, an ampersand and
        // quotes, the characters that would break the markup if they were carried on unescaped.
        folder.WriteFile("xml/page.xml", "<?xml version=\"1.0\"?>\n"
                                         "<div title=\"a&lt;b &amp; &quot;c&quot;\">"
                                         "<rect name=\"on.page\" pos=\"0,0,5,5\"/></div>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_swap", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        target = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"target"));
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiPanel* target{nullptr};
};

TEST_F(DuiSwapPanelTest, ASplitViewWrapsThePageAndKeepsItsTitleWhole) {
    EXPECT_TRUE(target->AcceptsDrop());
    EXPECT_TRUE(target->LoadXmlFile(L"page", L""));
    // The page is not put into the target directly: the target holds one inner panel besides its
    // bars, and the page goes into that.
    ASSERT_EQ(target->GetControls().size(), 3u) << "the bars and the inner panel";
    CControlBase* inner = target->GetControls()[2];
    EXPECT_EQ(inner->name, L"split.view.panel");
    // The title moves from the page's root to the target and arrives decoded, with each special
    // character present once.
    EXPECT_EQ(target->title, L"a<b & \"c\"");
    EXPECT_NE(dialog->GetControl(L"on.page"), nullptr);
    EXPECT_EQ(dialog->GetControl(L"original"), nullptr) << "the old content is gone";
}

TEST_F(DuiSwapPanelTest, AHostileNameCannotChangeTheTemplate) {
    // Pasted into markup as it stands, the first quote would end the attribute, a rect named
    // "evil" would follow and the open div would take up the rest. Taken as plain text it is just
    // a long page name that no resource has.
    const CString hostile = L"x\"/><rect name=\"evil\" pos=\"0,0,1,1\"/><div a=\"&amp;<";
    for (const wchar_t* mode : {L"", L"tab"}) {
        EXPECT_TRUE(target->LoadXmlFile(hostile, mode)) << "an unknown page still gets its template";
        EXPECT_EQ(dialog->GetControl(L"evil"), nullptr);
        EXPECT_EQ(target->GetControls().size(), 3u);
    }
}

TEST_F(DuiSwapPanelTest, TabModeAddsToASplitTabAndAnotherModeReplacesIt) {
    ASSERT_TRUE(target->LoadXmlFile(L"page", L"tab"));
    ASSERT_EQ(target->GetControls().size(), 3u);
    CControlBase* inner = target->GetControls()[2];
    FakeSplitTab splitTab;
    // Set by hand on the inner panel, since that is where the target has to find a split tab in
    // order to add to it.
    inner->handler = &splitTab;
    EXPECT_TRUE(target->LoadXmlFile(L"page", L"tab"));
    // No resource is called "other", but in this mode only the name is passed on, so the call
    // still succeeds.
    EXPECT_TRUE(target->LoadXmlFile(L"other", L"tab"));
    EXPECT_EQ(splitTab.added, (std::vector<CString>{L"page", L"other"}));
    EXPECT_EQ(target->GetControls()[2], inner) << "nothing replaced";
    // The handler is a local and is destroyed before TearDown runs, so the inner panel must let go
    // of it first.
    inner->handler = nullptr;

    auto* plain = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"plain"));
    // Without swap a missing page makes the load fail, whereas a swap panel returns TRUE even for
    // an unknown one.
    EXPECT_FALSE(plain->LoadXmlFile(L"missing", L"tab"));
    EXPECT_EQ(plain->GetControls().size(), 2u) << "an ordinary panel keeps only its bars after a failed load";
    EXPECT_TRUE(plain->LoadXmlFile(L"page", L"tab"));
    EXPECT_NE(plain->GetControl(L"on.page"), nullptr) << "loaded plainly: mode has no effect";
}

} // namespace

} // namespace dui_panel_test
