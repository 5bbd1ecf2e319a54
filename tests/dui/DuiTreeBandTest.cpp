// The tree's cell controls as the view scrolls: a drawing hides the controls of the rows that left the band
// and touches no other row's.

#include "dui/core/ControlBase.h"
#include "dui/views/DuiTreeCtrl.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dui_tree_band_test {

namespace {

// Counts the times it is hidden.
class CountingControl : public CControlBase {
public:
    // Starts hidden, so a control that is visible later in the test was shown by a drawing.
    CountingControl() : CControlBase(nullptr, nullptr) { visible = FALSE; }
    void SetControlVisible(BOOL isVisible) override {
        // Counts each hide call, even on a control that is already hidden, so needless calls show
        // up as well as real changes.
        if (!isVisible)
            ++hides;
        CControlBase::SetControlVisible(isVisible);
    }
    int hides{0};
};

TEST(DuiTreeBandTest, AWheelNotchHidesOnlyTheControlsOfTheRowsThatLeftTheBand) {
    SkinFolder folder;
    SystemScope system(L"");
    CDuiTreeCtrl tree(nullptr, nullptr);
    tree.SetAttribute(L"row-height", L"20", TRUE);
    tree.SetAttribute(L"header-height", L"20", TRUE);
    tree.SetControlRect(0, 0, 300, 200);
    tree.InsertColumn(-1, L"name", 200);
    std::vector<std::unique_ptr<CountingControl>> controls;
    // 400 rows against a view 200 high leave most rows outside the band, so a drawing that hid
    // every row out of view would give a count far above the few rows one notch moves.
    for (int i = 0; i < 400; ++i) {
        int id = tree.InsertNode(0, TreeNodeInfo());
        tree.SetSubItem(id, 0, L"row");
        controls.push_back(std::make_unique<CountingControl>());
        // The tree gets a plain pointer and the vector keeps ownership. The unique_ptr keeps each
        // control's address fixed while the vector grows.
        tree.GetItemInfo(id, 0)->controls.push_back(controls.back().get());
    }
    tree.CalcNodesLayout();
    duitest::Canvas canvas(300, 200, 0xFFFFFFFF);
    // Clears the counts first, so the result belongs to this one drawing.
    auto draw = [&] {
        for (auto& control : controls)
            control->hides = 0;
        tree.Draw(canvas.dc(), CRect(0, 0, 300, 200));
        int hides = 0;
        for (auto& control : controls)
            hides += control->hides;
        return hides;
    };
    draw();
    ASSERT_TRUE(controls[0]->GetVisible());
    ASSERT_FALSE(controls[399]->GetVisible());

    for (int notch = 0; notch < 3; ++notch) {
        const int firstBefore = tree.firstDrawnRow;
        ASSERT_TRUE(tree.OnControlScroll(TRUE, 1, CPoint(10, 10), 1));
        const int hides = draw();
        // The first drawn row moves only with a drawing, so it is read before the scroll and again
        // after draw().
        const int left = tree.firstDrawnRow - firstBefore;
        EXPECT_LE(hides, left) << "notch " << notch << ": only rows that scrolled out are hidden";
        for (int row = 0; row < tree.firstDrawnRow; ++row)
            EXPECT_FALSE(controls[static_cast<size_t>(row)]->GetVisible()) << "row " << row << " scrolled out";
        EXPECT_TRUE(controls[static_cast<size_t>(tree.firstDrawnRow) + 1]->GetVisible());
    }
    ASSERT_GT(tree.firstDrawnRow, 0) << "the notches scrolled";
    tree.SetUpdate(FALSE);
    EXPECT_EQ(draw(), 0) << "a drawing of the same band hides nothing";
}

} // namespace

} // namespace dui_tree_band_test
