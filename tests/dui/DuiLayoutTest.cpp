// The split layout: placing divisions by percent with a splitter, dragging within the limits, the
// "split-imm" release rule, reset, and the positions remembered through the control-state JSON.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiLayout.h"
#include "dui/core/DuiPanel.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>

namespace headless = platform::headless;

namespace dui_layout_test {

namespace {

// Loads a skin dialog holding two split layouts and drives them through direct mouse handler
// calls, size setters and saved JSON, then checks the panel rectangles that result. SetUp builds
// the dialog from XML and keeps pointers to both layouts, so each test starts from the sizes
// written there. One layout is vertical and sized in percent of a 1000-pixel width; the other is
// sized in pixels and has split-imm off. Expected edges follow one convention: a first division of
// size n ends at n - 1, and its splitter starts at n.
class DuiLayoutTest : public ::testing::Test {
protected:
    // Both XML files are written before the dialog is created, because the name dlg_layout leads
    // to layout.xml through the resource index. A failed ASSERT here keeps the test body from
    // running, so the tests use the pointers unchecked.
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_layout\" file=\"layout.xml\"/>\n"));
        folder.WriteFile("xml/layout.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"layout\" width=\"1000\" height=\"400\">\n"
                         " <body>\n"
                         "  <layout name=\"split\" pos=\"0,0,-0,-0\" layout-type=\"vertical\" split-width=\"6\">\n"
                         "   <layout-div name=\"left\" div-pos=\"%30\" min-pos=\"100\" max-pos=\"%50\"\n"
                         "               reset_pos=\"%20\"/>\n"
                         "   <layout-div name=\"right\" div-pos=\"10\"/>\n"
                         "  </layout>\n"
                         "  <layout name=\"lazy\" pos=\"0,0,200,100\" split-imm=\"0\" split-width=\"4\">\n"
                         "   <layout-div name=\"top\" div-pos=\"40\"/>\n"
                         "   <layout-div name=\"bottom\"/>\n"
                         "  </layout>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_layout", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        split = dynamic_cast<CDuiLayout*>(dialog->GetControl(L"split"));
        lazy = dynamic_cast<CDuiLayout*>(dialog->GetControl(L"lazy"));
        ASSERT_TRUE(split && lazy);
        // The percent expectations rest on this width: 30% gives 300 and the 50% limit gives 500.
        ASSERT_EQ(split->rect.Width(), 1000);
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    // Returns a copy, so a rectangle taken before a drag does not follow it. The index is not
    // checked.
    CRect Div(CDuiLayout* layout, int index) { return layout->divisions[static_cast<std::size_t>(index)].panel->rect; }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    // Plain pointers that the fixture never deletes; they are not to be used once TearDown has
    // destroyed the dialogs.
    CDlgBase* dialog{nullptr};
    CDuiLayout* split{nullptr};
    CDuiLayout* lazy{nullptr};
};

TEST_F(DuiLayoutTest, PercentDivisionsSplitterAndTheLastReachingTheFarEdge) {
    EXPECT_EQ(Div(split, 0).left, 0);
    // 30% of 1000 is 300, so the panel ends at 299, the 6-pixel splitter covers 300 to 306 and the
    // next panel starts at 306.
    EXPECT_EQ(Div(split, 0).right, 299);
    EXPECT_EQ(split->divisions[0].splitterRect, CRect(300, 0, 306, 400));
    EXPECT_EQ(Div(split, 1).left, 306);
    EXPECT_EQ(Div(split, 1).right, 1000) << "the last division's own div-pos is ignored";
}

TEST_F(DuiLayoutTest, DraggingHoldsToTheLimitsAndKeepsAPercentDivisionInPercent) {
    struct Case {
        int x;
        int expectedRight;
    };
    // min-pos 100; max-pos 50 percent of the parent's width (the dialog, 1000).
    const Case cases[] = {{400, 399}, {50, 99}, {-20, 99}, {900, 499}, {1500, 499}};
    for (const Case& c : cases) {
        // x = 302 falls inside the splitter at 300 to 306. The size follows the pointer itself,
        // not the distance from the press: a move to 400 gives size 400 and right edge 399.
        split->OnControlLButtonDown(1, CPoint(302, 10));
        split->OnControlMouseMove(1, CPoint(c.x, 10));
        split->OnControlLButtonUp(0, CPoint(c.x, 10));
        EXPECT_EQ(Div(split, 0).right, c.expectedRight) << "dragged to " << c.x;
        // Puts the splitter back at 300, so that the next case's press at 302 hits it again.
        split->SetDivisionSize(0, 300);
    }
    EXPECT_EQ(split->SetDivisionSize(0, 250), -1) << "a percent division answers -1";
    // 250 of 1000 pixels is stored as 25 percent.
    EXPECT_FLOAT_EQ(split->divisions[0].sizeSpec.value, 25.0f);

    split->ResetLayout();
    EXPECT_EQ(Div(split, 0).right, 199) << "reset_pos 20%";
}

TEST_F(DuiLayoutTest, WithoutSplitImmOnlyThePressAndTheReleaseMoveTheSplitter) {
    // The splitter starts at 40 and is 4 pixels wide, so y = 41 hits it. The press makes the size
    // 41, which moves the bottom from 39 to 40.
    lazy->OnControlLButtonDown(1, CPoint(10, 41));
    EXPECT_EQ(Div(lazy, 0).bottom, 40) << "the press moves the splitter to the pressed point";
    lazy->OnControlMouseMove(1, CPoint(10, 70));
    EXPECT_EQ(Div(lazy, 0).bottom, 40);
    lazy->OnControlLButtonUp(0, CPoint(10, 70));
    EXPECT_EQ(Div(lazy, 0).bottom, 69);
    // The release at 70 sets the size to 70, and the 4-pixel splitter then puts the second panel
    // at 74.
    EXPECT_EQ(Div(lazy, 1).top, 74);
}

TEST_F(DuiLayoutTest, PositionsRoundTripThroughTheControlState) {
    split->SetDivisionSize(0, 400);
    lazy->SetDivisionSize(0, 55);
    rapidjson::Document document(rapidjson::kObjectType);
    // Each layout writes under its own name, so both share one document.
    split->SaveState(document, document.GetAllocator());
    lazy->SaveState(document, document.GetAllocator());
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    EXPECT_STREQ(text.GetString(),
                 R"({"split":{"layout-div":[{"name":"left","pos":"40.000000%","left":{"xml":""}},)"
                 R"({"name":"right","pos":"-1","right":{"xml":""}}]},)"
                 R"("lazy":{"layout-div":[{"name":"top","pos":"55","top":{"xml":""}},)"
                 R"({"name":"bottom","pos":"-1","bottom":{"xml":""}}]}})");

    // Moves both layouts away from the saved sizes, so the checks below pass only if LoadState
    // restores them.
    split->SetDivisionSize(0, 150);
    lazy->SetDivisionSize(0, 10);
    split->LoadState(document);
    lazy->LoadState(document);
    EXPECT_EQ(Div(split, 0).right, 399);
    EXPECT_EQ(Div(lazy, 0).bottom, 54);
    for (CDuiLayout* layout : {split, lazy}) {
        EXPECT_EQ(layout->divisions[1].pixelSize, -1) << "a division sized by its skin stays so";
        EXPECT_GT(Div(layout, 1).Width() * Div(layout, 1).Height(), 0) << "and does not collapse";
    }

    rapidjson::Document odd;
    // The first entry is a number instead of an object, and loading has to get past it to the two
    // named ones. The missing pos gives size 0, hence a bottom of -1.
    odd.Parse(R"({"lazy":{"layout-div":[7,{"name":"top"},{"name":"bottom","pos":"25.5%"}]}})");
    lazy->LoadState(odd);
    EXPECT_EQ(Div(lazy, 0).bottom, -1) << "an entry without pos collapses its division";
    EXPECT_EQ(lazy->divisions[1].sizeSpec.kind, DuiPosItem::Percent);

    rapidjson::Document hostile;
    // 2147483647 is the largest 32-bit int, so adding even the splitter width to it would
    // overflow. The text "nan%" must end up as 0, since a NaN would spread through every size
    // computed from it.
    hostile.Parse(R"({"lazy":{"layout-div":[{"name":"top","pos":"2147483647"},{"name":"bottom","pos":"nan%"}]}})");
    lazy->LoadState(hostile);
    EXPECT_LE(lazy->divisions[0].pixelSize, 1 << 20) << "a stored size is held to what a layout can hold";
    EXPECT_EQ(lazy->divisions[1].sizeSpec.value, 0.0f);
}

} // namespace

} // namespace dui_layout_test
