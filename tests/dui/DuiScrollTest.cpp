// Scroll bars: thumb placement, track clicks, arrow clicks and drags through the dispatch, the reports to
// the parent, the owners' setters, and the capture the dialog holds during a drag.

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DlgBase.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dui_scroll_test {

namespace {

// A container that records the bar's reports and scroll offsets.
class BarParent : public CControlBase {
public:
    // Large enough to hold the bars that the tests place in it.
    BarParent() : CControlBase(nullptr, nullptr) { rect.SetRect(0, 0, 400, 400); }
    LRESULT OnMessage(UINT, UINT msg, WPARAM wParam, LPARAM) override {
        if (msg == CDuiScroll::MSG_SCROLL_POSITION)
            positions.push_back(static_cast<int>(wParam));
        return 0;
    }
    void PropagateScrollOffset(int offset) override { offsets.push_back(offset); }
    // What the bar reports when the user moves it. Moves by the owner's setters don't appear here,
    // but they do reach the offsets below.
    std::vector<int> positions;
    std::vector<int> offsets;
};

constexpr UINT MK_LBUTTON_ = 1;

class DuiScrollTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    // A code-made vertical bar in the parent, left at x 0, with the given arrows and length.
    CDuiScrollVertical* MakeBar(int length, int arrows = 0) {
        // The arrow size is set before the rectangle, because SetRect places thumb and arrows with
        // it.
        auto* bar = new CDuiScrollVertical(nullptr, &parent, 1, CRect());
        parent.AddControl(bar);
        bar->arrowSize = arrows;
        bar->SetRect(0, 0, 12, length);
        // As owners do once the bar has its size: the automatic page follows the new length.
        bar->SetScrollMaxRange(400);
        return bar;
    }

    std::unique_ptr<SystemScope> system;
    BarParent parent;
};

// The thumb is 100 pixels long on a track of 200, which leaves 100 pixels of travel for the range
// of 400. Position 200 therefore puts it at 200 * 100 / 400 = 50.
TEST_F(DuiScrollTest, ThumbFollowsThePositionAndTrackClicksStepAPage) {
    CDuiScrollVertical* bar = MakeBar(200);
    EXPECT_EQ(bar->pageRange, 200);
    EXPECT_EQ(bar->thumbRect, CRect(0, 0, 12, 100));
    EXPECT_EQ(bar->SetAttribute(L"curpos", L"200", TRUE), 1);
    EXPECT_EQ(bar->thumbRect.top, 50);
    EXPECT_EQ(parent.offsets.back(), 200) << "the parent hears of every position";

    bar->SetScrollCurrentPos(0);
    parent.positions.clear();
    // y 150 is below the thumb. The thumb goes from 0 to 100, the whole of its travel, so the
    // report is 400 and not the 200 of the page.
    EXPECT_TRUE(bar->OnLButtonDown(MK_LBUTTON_, CPoint(5, 150)));
    EXPECT_EQ(bar->thumbRect.top, 100);
    EXPECT_EQ(parent.positions, (std::vector<int>{400}));
    bar->OnLButtonUp(0, CPoint(5, 150));
}

TEST_F(DuiScrollTest, ArrowClicksMoveTheThumbByTheRowRange) {
    // Two arrows of 14 leave a track of 200, from 14 to 214.
    CDuiScrollVertical* bar = MakeBar(228, 14);
    bar->SetScrollSize(200, 40);
    EXPECT_EQ(bar->thumbRect, CRect(0, 14, 12, 114));
    EXPECT_TRUE(bar->secondArrow->GetVisible());
    EXPECT_EQ(bar->secondArrow->rect, CRect(0, 214, 12, 228));

    parent.positions.clear();
    bar->OnLButtonDown(MK_LBUTTON_, CPoint(5, 220));
    EXPECT_TRUE(parent.positions.empty()) << "no repeat while an arrow is held";
    bar->OnLButtonUp(0, CPoint(5, 220));
    // The row range of 40 moves the thumb 40 pixels, from 14 to 54. On 100 pixels of travel that
    // is 40 * 400 / 100 = 160 in the range.
    EXPECT_EQ(bar->thumbRect.top, 54);
    EXPECT_EQ(parent.positions, (std::vector<int>{160}));

    // Up at the top does nothing.
    bar->SetScrollCurrentPos(0);
    parent.positions.clear();
    bar->OnLButtonDown(MK_LBUTTON_, CPoint(5, 5));
    bar->OnLButtonUp(0, CPoint(5, 5));
    EXPECT_TRUE(parent.positions.empty());
}

// The expected lengths fit length * length / range with a least value of 100: 400 * 400 / 800
// gives 200, while 600 with a range of 100000 would give 3 and gets 100. A bar too short for 100
// gets half its length, 15 for 30.
TEST_F(DuiScrollTest, ThumbLengthAndPageFollowTheirRules) {
    const struct {
        int length;
        int maxRange;
        int thumb;
    } cases[] = {{30, 400, 15}, {200, 400, 100}, {400, 800, 200}, {600, 100000, 100}, {150, 1000, 100}};
    for (const auto& c : cases) {
        BarParent owner;
        // Declared after its owner, so it is destroyed first and its parent pointer stays valid.
        CDuiScrollVertical bar(nullptr, &owner, 1, CRect());
        bar.SetScrollMaxRange(c.maxRange);
        // Drops the page worked out while the bar had no length. As the XML bar below shows,
        // SetRect by itself keeps a page that is already there.
        bar.pageRange = 0;
        bar.SetRect(0, 0, 12, c.length);
        EXPECT_EQ(bar.thumbRect.Height(), c.thumb) << c.length << " " << c.maxRange;
    }

    // An XML bar never resized by its owner keeps the page it computed with no length.
    CDuiScrollVertical fromXml(nullptr, &parent);
    EXPECT_EQ(fromXml.pageRange, 40);
    fromXml.SetRect(0, 0, 12, 200);
    EXPECT_EQ(fromXml.pageRange, 40);
    EXPECT_EQ(fromXml.SetAttribute(L"maxrange", L"", TRUE), E_FAIL);
}

TEST_F(DuiScrollTest, SettersHoldRowsToTheRangeAndAFullPageDisablesTheBar) {
    CDuiScrollVertical* bar = MakeBar(200);
    // Three rows of 40 make 120. The result is 1 if the position changed and 0 if the bar already
    // stood at the end.
    EXPECT_EQ(bar->ScrollRow(3), 1);
    EXPECT_EQ(bar->currentPos, 120);
    EXPECT_EQ(bar->ScrollRow(100), 1);
    EXPECT_EQ(bar->currentPos, 400) << "held to the maximum range, not to maximum less page";
    EXPECT_EQ(bar->ScrollRow(1), 0);
    EXPECT_EQ(bar->ScrollRow(-100), 1);
    EXPECT_EQ(bar->currentPos, 0);
    EXPECT_TRUE(parent.positions.empty()) << "owners' moves are not reported back";

    // A page as large as the range of 400 leaves nothing to scroll, so the arrows are hidden and
    // clicks are refused.
    bar->SetScrollSize(400, 0);
    EXPECT_FALSE(bar->scrollable);
    EXPECT_FALSE(bar->firstArrow->GetVisible());
    EXPECT_FALSE(bar->OnControlLButtonDown(MK_LBUTTON_, CPoint(5, 150)));
    EXPECT_EQ(bar->thumbRect.top, 0);
}

TEST_F(DuiScrollTest, HorizontalBarsRunAlongTheWidth) {
    auto* bar = new CDuiScrollHorizontal(nullptr, &parent, 2, CRect());
    parent.AddControl(bar);
    bar->SetRect(0, 0, 200, 12);
    bar->SetScrollMaxRange(400);
    EXPECT_EQ(bar->thumbRect, CRect(0, 0, 100, 12));
    // The first arrow's id is the bar's own id, 2, plus 1.
    EXPECT_EQ(bar->firstArrow->id, 3);
    bar->OnLButtonDown(MK_LBUTTON_, CPoint(150, 5));
    EXPECT_EQ(bar->thumbRect.left, 100);
    EXPECT_EQ(parent.positions, (std::vector<int>{400}));
}

// The bar in a dialog: the dialog holds it as the capture while the thumb is dragged.
class DuiScrollDialogTest : public ::testing::Test {
protected:
    // The images and the index have to be there before the dialog is made, as it is built from
    // them.
    void SetUp() override {
        // An arrow strip of four 12 x 14 states and a 48 x 36 bar skin of 4 x 3 cells in four colours by column.
        ASSERT_TRUE(duitest::WritePng(folder / "arrow.png", 48, 14, [](int, int) { return 0xFF404040u; }));
        ASSERT_TRUE(duitest::WritePng(folder / "bar.png", 48, 36, [](int x, int) {
            static const std::uint32_t columns[] = {0xFFD0D0D0, 0xFF2060C0, 0xFF40A040, 0xFFC03030};
            // Each column of cells is 12 pixels wide, so x 12 to 23 takes the second colour. The
            // colour in a drawn bar thus tells which column was used.
            return columns[x / 12];
        }));
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_bar\" file=\"bar.xml\"/>\n"));
        folder.WriteFile("xml/bar.xml", "<?xml version=\"1.0\"?>\n"
                                        "<dlg name=\"bar\" width=\"100\" height=\"300\">\n"
                                        " <body>\n"
                                        "  <scrollv name=\"bar\" image=\"bar.png\" upimg=\"arrow.png\"\n"
                                        "           downimg=\"arrow.png\" pagerange=\"200\" pos=\"10,0,22,228\"/>\n"
                                        " </body>\n"
                                        "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_bar", nullptr, L"", FALSE);
        platform::headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        // Borrowed from the dialog, so neither pointer may be used once TearDown has destroyed the
        // dialogs.
        bar = dynamic_cast<CDuiScrollVertical*>(dialog->GetControl(L"bar"));
        ASSERT_NE(bar, nullptr);
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    CDuiScrollVertical* bar{nullptr};
};

// The thumb is pressed at y 50 and has 100 pixels of travel, from 14 to 114. The pointer drags it
// along up to y 150; beyond that the thumb stays at the end.
TEST_F(DuiScrollDialogTest, DraggingStopsAtTheEndsAndResumesAtTheAnchor) {
    EXPECT_EQ(bar->arrowSize, 14);
    EXPECT_EQ(bar->imageWidth, 12) << "the skin is cut as a grid of 4 x 3 cells";
    EXPECT_EQ(bar->thumbRect, CRect(10, 14, 22, 114));

    bar->OnMouseMove(0, CPoint(15, 50));
    EXPECT_EQ(bar->thumbState, CDuiScroll::ThumbHover);
    EXPECT_TRUE(bar->OnLButtonDown(MK_LBUTTON_, CPoint(15, 50)));
    EXPECT_EQ(bar->thumbState, CDuiScroll::ThumbPressed);
    EXPECT_EQ(dialog->GetCaptureControl(), bar);

    bar->OnMouseMove(MK_LBUTTON_, CPoint(15, 90));
    EXPECT_EQ(bar->thumbRect.top, 54);
    // The pointer moved 40 pixels, and 40 of 100 pixels of travel are 160 of the range of 400.
    EXPECT_EQ(bar->currentPos, 160);
    // Far outside the bar in both directions: the drag goes on all the same, and just the position
    // is held to the end.
    bar->OnMouseMove(MK_LBUTTON_, CPoint(60, 400));
    EXPECT_EQ(bar->thumbRect.bottom, 214) << "stopped at the far arrow";
    EXPECT_EQ(bar->currentPos, 400);
    // The thumb stopped when the pointer stood at 150.
    bar->OnMouseMove(MK_LBUTTON_, CPoint(15, 155));
    EXPECT_EQ(bar->thumbRect.bottom, 214) << "the pointer has not come back to where the thumb stopped";
    bar->OnMouseMove(MK_LBUTTON_, CPoint(15, 140));
    // The pointer is 10 pixels short of 150, so the thumb is 10 short of its last place at 114.
    EXPECT_EQ(bar->thumbRect.top, 104);

    bar->OnLButtonUp(0, CPoint(15, 130));
    EXPECT_EQ(dialog->GetCaptureControl(), nullptr);
    // The pointer at y 130 still lies on the thumb, which covers 104 to 204, so the state falls
    // back to hover and not to normal.
    EXPECT_EQ(bar->thumbState, CDuiScroll::ThumbHover);
    // -1 stands for no drag in progress.
    EXPECT_EQ(bar->dragAnchor, -1);
}

TEST_F(DuiScrollDialogTest, DrawsTheTrackOnlyUnderTheMouseAndTheThumbInItsState) {
    // The canvas uses dialog coordinates: x 16 is inside the bar, y 60 on the thumb (14 to 114), y
    // 160 on the free track and y 220 on the lower arrow (214 to 228).
    duitest::Canvas canvas(40, 240, 0xFFFFFFFF);
    bar->Draw(canvas.dc(), CRect(0, 0, 40, 240));
    EXPECT_EQ(canvas.At(16, 60), 0xFF2060C0u) << "normal thumb";
    EXPECT_EQ(canvas.At(16, 160), 0xFFFFFFFFu) << "no track without the mouse over the bar";
    EXPECT_EQ(canvas.At(16, 220), 0xFF404040u) << "the down arrow";

    // The move puts the mouse on the thumb, which changes two things in the drawing below: the
    // thumb takes its hover colour and the track appears.
    bar->OnMouseMove(0, CPoint(15, 60));
    dialog->DrawControl(canvas.dc(), CRect(0, 0, 40, 240));
    EXPECT_EQ(canvas.At(16, 60), 0xFF40A040u) << "thumb under the mouse";
    EXPECT_EQ(canvas.At(16, 160), 0xFFD0D0D0u) << "the track shows under the mouse";
    canvas.SavePng((QX_TEST_BINARY_DIR + "/scroll_bar.png").c_str());
}

} // namespace

} // namespace dui_scroll_test
