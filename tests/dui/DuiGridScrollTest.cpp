// Where the grid and the tree leave their rows: a sort keeps the row that was at the top at the top, and the
// row the keys make current lies wholly in sight, above the horizontal bar when the columns need one.

#include "dui/controls/DuiScroll.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiTreeCtrl.h"
#include "dui/views/RowViewShared.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dui_grid_scroll_test {

namespace {

constexpr int kRows = 100;
constexpr int kRowHeight = 20;

class DuiGridScrollTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    // 300 x 200 with a 20-pixel header; row i reads i in both columns, as a number and as text.
    std::unique_ptr<CDuiGridCtrl> MakeGrid(int columnWidth) {
        auto grid = std::make_unique<CDuiGridCtrl>(nullptr, nullptr);
        grid->SetAttribute(L"row-height", L"20", TRUE);
        grid->SetAttribute(L"header-height", L"20", TRUE);
        grid->SetAttribute(L"crrowcurrent", L"FFC0C0", TRUE);
        grid->hoverRow = -1;
        grid->SetControlRect(0, 0, 300, 200);
        grid->InsertColumn(-1, L"n", columnWidth);
        grid->InsertColumn(-1, L"t", columnWidth);
        for (int i = 0; i < kRows; ++i) {
            wchar_t text[8];
            std::swprintf(text, 8, L"%03d", i);
            int row = grid->InsertRow(-1, text);
            grid->SetSubItem(row, 0, std::to_wstring(i).c_str());
            grid->SetSubItem(row, 1, text);
        }
        return grid;
    }
    // On a fresh canvas: the views blend their background with what is under them.
    void Draw(CControlBase& view) {
        canvas = std::make_unique<duitest::Canvas>(300, 200, 0xFFFFFFFF);
        view.SetUpdate(FALSE);
        view.Draw(canvas->dc(), CRect(0, 0, 300, 200));
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    std::unique_ptr<duitest::Canvas> canvas;
};

TEST_F(DuiGridScrollTest, TheRowAtTheTopBeforeASortIsAtTheTopAfterIt) {
    const struct {
        const char* name;
        int (CDuiGridCtrl::*sort)(int, int, int, int);
        int column;
    } cases[] = {{"numeric", &CDuiGridCtrl::SortNumeric, 0}, {"text", &CDuiGridCtrl::SortText, 1}};
    for (const auto& c : cases) {
        auto grid = MakeGrid(100);
        CDuiScroll& bar = *grid->GetVerticalBar();
        const int overflow = kRows * kRowHeight - 180;
        bar.SetScrollCurrentPos(duiview::PositionForOffset(bar, overflow, 40 * kRowHeight));
        Draw(*grid);
        ASSERT_EQ(grid->firstViewRow, 40) << c.name;
        ASSERT_EQ(grid->firstRowOffset, 0) << c.name;

        ASSERT_EQ((grid.get()->*c.sort)(c.column, 0, 0, -1), 1) << c.name;
        Draw(*grid);
        EXPECT_EQ(grid->firstViewRow, kRows - 1 - 40) << c.name << ": row 40 sorts down to 59";
        EXPECT_EQ(grid->firstRowOffset, 0) << c.name << ": and shows whole";
        EXPECT_EQ(grid->GetItemInfo(grid->firstViewRow, 0)->Title(), L"40") << c.name;
    }
}

// Down from the first row to the last, then Up back: after each key the current row lies between the header
// and the bottom of the rows' part of the view, which the horizontal bar (8 pixels) shortens when shown. A walk
// stops at its first row out of place.
TEST_F(DuiGridScrollTest, KeysBringTheCurrentRowWhollyAboveTheHorizontalBar) {
    for (int columnWidth : {100, 200}) {
        auto grid = MakeGrid(columnWidth);
        const int bottom = columnWidth == 200 ? 192 : 200;
        ASSERT_EQ(grid->GetHorizontalBar()->GetVisible() != FALSE, columnWidth == 200);
        Draw(*grid);
        auto check = [&](int row) {
            grid->currentRow = row;
            grid->EnsureRowVisible(row);
            Draw(*grid);
            const int top = 20 + (row - grid->firstViewRow) * kRowHeight - grid->firstRowOffset;
            EXPECT_GE(top, 20) << "row " << row << ", columns " << columnWidth;
            EXPECT_LE(top + kRowHeight, bottom) << "row " << row << ", columns " << columnWidth;
            return top >= 20 && top + kRowHeight <= bottom;
        };
        for (int step = 0; step < 2 * kRows; ++step)
            if (!check(step < kRows ? step : 2 * kRows - 1 - step))
                break;
        if (columnWidth == 200) {
            check(kRows - 1);
            EXPECT_TRUE(canvas->SavePng((QX_TEST_BINARY_DIR + "/grid_last_row_over_bar.png").c_str()));
            EXPECT_EQ(canvas->At(150, 190), 0xFFFFC0C0u) << "the last row's bottom line, just over the bar";
        }
    }
}

TEST_F(DuiGridScrollTest, KeysBringTheCurrentNodeWhollyAboveTheHorizontalBar) {
    for (int columnWidth : {250, 400}) {
        CDuiTreeCtrl tree(nullptr, nullptr);
        tree.SetAttribute(L"row-height", L"20", TRUE);
        tree.SetControlRect(0, 0, 300, 200);
        tree.InsertColumn(-1, L"name", columnWidth);
        for (int i = 0; i < kRows; ++i)
            tree.InsertNode(0, TreeNodeInfo());
        const int bottom = columnWidth == 400 ? 192 : 200;
        ASSERT_EQ(tree.GetHorizontalBar()->GetVisible() != FALSE, columnWidth == 400);
        Draw(tree);
        auto check = [&](int index) {
            tree.EnsureNodeVisible(tree.nodes[static_cast<size_t>(index)].nId);
            Draw(tree);
            const CRect& row = tree.nodes[static_cast<size_t>(index)].rcRow;
            EXPECT_GE(row.top - tree.virtualTop, 0) << "node " << index << ", columns " << columnWidth;
            EXPECT_LE(row.bottom - tree.virtualTop, bottom) << "node " << index << ", columns " << columnWidth;
            return row.top >= tree.virtualTop && row.bottom - tree.virtualTop <= bottom;
        };
        for (int step = 0; step < 2 * kRows; ++step)
            if (!check(step < kRows ? step : 2 * kRows - 1 - step))
                break;
    }
}

} // namespace

} // namespace dui_grid_scroll_test
