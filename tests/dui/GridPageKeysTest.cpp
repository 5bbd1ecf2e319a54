// The grid walked with Home, End, Page Up and Page Down, as a user does: a click on a row, then the keys through
// the dialog. The current row goes where each key sends it and lies wholly in sight afterwards; with paging the
// keys keep to the page shown.

#include "dui/core/DlgBase.h"
#include "dui/views/DuiGridCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"
#include "tests/dui/GridDialogFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace headless = platform::headless;

namespace grid_page_keys_test {

namespace {

constexpr int kRows = 100;
constexpr int kRowHeight = 20;
constexpr int kHeaderHeight = 30;
// The rows' part of the view: 200 pixels, ten rows whole.
constexpr int kViewRows = 10;

std::string Rows() {
    std::string rows;
    for (int i = 0; i < kRows; ++i)
        rows += "<row><item title=\"" + std::to_string(i) + "\"/><item title=\"r" + std::to_string(i) + "\"/></row>";
    return rows;
}

class GridPageKeysTest : public duitest::GridDialogFixture {
protected:
    void Open(const std::string& gridAttributes) {
        ASSERT_NO_FATAL_FAILURE(
            ShowDialog("<?xml version=\"1.0\"?>\n<dlg name=\"grid\" width=\"400\" height=\"300\" "
                       "crbk=\"FFFFFF\"><body><gridctrl name=\"grid\" pos=\"10,10,310,240\" "
                       "header-height=\"30\" row-height=\"20\" down-row=\"1\" crrowcurrent=\"FFC0C0\" " +
                       gridAttributes + "><column title=\"n\" width=\"100\"/><column title=\"t\" width=\"100\"/>" +
                       Rows() + "</gridctrl></body></dlg>\n"));
    }

    // A click on the row shown at `shown` (0: the first under the header), as the mouse gives it.
    void ClickShownRow(int shown) {
        CPoint at(60, 10 + kHeaderHeight + shown * kRowHeight + kRowHeight / 2);
        dialog->ClientToScreen(&at);
        headless::MouseMove(at);
        headless::Click(at);
        headless::PumpMessages();
    }
    void Press(UINT key) {
        headless::KeyPress(key);
        headless::PumpMessages();
    }
    // Whether the current row lies between the header and the bottom of the rows' part of the view.
    bool CurrentRowInSight() const {
        const int top = (grid->currentRow - grid->firstViewRow) * kRowHeight - grid->firstRowOffset;
        return top >= 0 && top + kRowHeight <= kViewRows * kRowHeight;
    }

    struct Step {
        UINT key;
        int current;
    };
    void Walk(const std::vector<Step>& steps) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            Press(steps[k].key);
            SCOPED_TRACE(testing::Message() << "step " << k + 1);
            ASSERT_EQ(grid->currentRow, steps[k].current);
            ASSERT_TRUE(CurrentRowInSight())
                << "first shown " << grid->firstViewRow << " offset " << grid->firstRowOffset;
        }
    }
};

TEST_F(GridPageKeysTest, HomeEndAndThePageKeysMoveTheCurrentRowAndKeepItInSight) {
    Open("");
    ClickShownRow(2);
    ASSERT_EQ(grid->currentRow, 2);
    ASSERT_EQ(dialog->focusControl, grid) << "the click gave the grid the keyboard";
    Walk({{VK_NEXT, 2 + kViewRows},
          {VK_NEXT, 2 + 2 * kViewRows},
          {VK_PRIOR, 2 + kViewRows},
          {VK_END, kRows - 1},
          {VK_NEXT, kRows - 1},
          {VK_PRIOR, kRows - 1 - kViewRows},
          {VK_UP, kRows - 2 - kViewRows},
          {VK_HOME, 0},
          {VK_PRIOR, 0},
          {VK_NEXT, kViewRows},
          {VK_END, kRows - 1}});
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    grid->SetUpdate(FALSE);
    grid->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/grid_page_keys_end.png").c_str()));
    EXPECT_EQ(canvas.At(150, 10 + kHeaderHeight + (kViewRows - 1) * kRowHeight + kRowHeight / 2), 0xFFFFC0C0u)
        << "the current row drawn at the bottom of the view";
    EXPECT_EQ(grid->firstViewRow, kRows - kViewRows) << "the last row at the bottom of the view";
}

TEST_F(GridPageKeysTest, WithPagingTheKeysKeepToThePageShown) {
    Open("page-row-size=\"25\"");
    ClickShownRow(0);
    ASSERT_EQ(grid->currentRow, 0);
    Walk({{VK_END, 24}, {VK_NEXT, 24}, {VK_PRIOR, 24 - kViewRows}, {VK_HOME, 0}, {VK_NEXT, kViewRows}});
}

TEST_F(GridPageKeysTest, AKeyWithAModifierOrWithoutTheFocusMovesNothing) {
    Open("");
    ClickShownRow(3);
    headless::KeyDown(VK_CONTROL);
    Press(VK_END);
    headless::KeyUp(VK_CONTROL);
    EXPECT_EQ(grid->currentRow, 3);
    dialog->SetFocusControl(nullptr);
    Press(VK_END);
    EXPECT_EQ(grid->currentRow, 3);
}

} // namespace

} // namespace grid_page_keys_test
