// A grid in a pane that follows its dialog's size: when the dialog shrinks below the columns' width, the grid
// follows its pane and shows a horizontal bar over its bottom, through which the last column comes into sight.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/views/DuiGridCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"
#include "tests/dui/GridDialogFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace headless = platform::headless;

namespace grid_resize_test {

namespace {

class GridResizeTest : public duitest::GridDialogFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(duitest::WritePng(folder / "bar.png", 48, 36, [](int, int) { return 0xFF8080FFu; }));
        ShowDialog(
            "<?xml version=\"1.0\"?>\n<dlg name=\"grid\" width=\"960\" height=\"600\" resize=\"1\" crbk=\"20262E\">"
            "<body><div name=\"pane\" pos=\"0,-232,|-3,-0\" crbk=\"20262E\">"
            "<gridctrl name=\"grid\" pos=\"8,4,-8,-8\" header-height=\"28\" row-height=\"26\" "
            "crtext=\"E6E6E6\" bk-transparent=\"0\" img-scroll=\"bar.png\" img-scrollh=\"bar.png\">"
            "<column title=\"a\" width=\"100\"/><column title=\"b\" width=\"160\"/>"
            "<column title=\"c\" width=\"190\"/><column title=\"d\" width=\"180\"/>"
            "<row><item title=\"1\"/><item title=\"2\"/><item title=\"3\"/><item title=\"last\"/></row>"
            "</gridctrl></div></body></dlg>\n");
    }
};

// Narrow (the dialog's own size), wide (maximized on a larger screen), narrow again: the grid follows its pane,
// and its horizontal bar shows, drawn with the skin's image, exactly while the columns are wider than the grid.
TEST_F(GridResizeTest, TheHorizontalBarShowsWhileTheColumnsAreWiderThanTheGrid) {
    const struct {
        int width, height;
        int gridWidth;
        bool bar;
    } sizes[] = {{960, 600, 460, true}, {1366, 800, 663, false}, {960, 600, 460, true}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.width);
        dialog->MoveWindow(0, 0, size.width, size.height);
        headless::PumpMessages();
        ASSERT_EQ(grid->rect.Width(), size.gridWidth);
        CDuiScroll* bar = grid->GetHorizontalBar();
        ASSERT_EQ(bar->GetVisible() != FALSE, size.bar);
        if (!size.bar)
            continue;
        // The bar at its far end brings the last column's right edge to the view's.
        bar->SetScrollCurrentPos(bar->maxRange);
        grid->HandleMessage(2, 5, 0, 0);
        duitest::Canvas canvas(size.width, size.height, 0xFF20262E);
        grid->SetUpdate(FALSE);
        grid->Draw(canvas.dc(), CRect(0, 0, size.width, size.height));
        EXPECT_EQ(grid->horizontalOffset, 630 - (size.gridWidth - 8));
        const CRect& shown = bar->GetRect();
        EXPECT_EQ(shown.bottom, grid->rect.bottom);
        EXPECT_EQ(shown.Height(), 8);
        EXPECT_EQ(canvas.At(shown.right - 20, shown.CenterPoint().y), 0xFF8080FFu) << "the bar's thumb, drawn";
        EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/grid_horizontal_bar.png").c_str()));
    }
}

} // namespace

} // namespace grid_resize_test
