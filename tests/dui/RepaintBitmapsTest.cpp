// Repaints that reuse the bitmaps of the one before: a scrolled data view (grid, list, tree) makes no bitmap
// once it has painted, and what it shows from its kept bitmaps is what a view painted afresh at the same place
// shows.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiListCtrl.h"
#include "dui/views/DuiTreeCtrl.h"
#include "platform/gdi/BitmapCount.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace repaint_bitmaps_test {

namespace {

// The loops run over the size of the first canvas, so the second must be at least as large. The
// tests compare canvases from the same factory, and a result of 0 means that the pictures match
// pixel for pixel.
int Differing(const duitest::Canvas& a, const duitest::Canvas& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.At(x, y) != b.At(x, y) ? 1 : 0;
    return count;
}

class RepaintBitmapsTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    // 200 rows of 24 under a header of 30; columns wider than the view when `wide`, so that a horizontal bar
    // takes the bottom of the rows' area.
    static std::unique_ptr<CDuiGridCtrl> MakeGrid(bool wide) {
        // The grid has no parent and no dialog; the tests drive it directly through its messages
        // and Draw.
        auto grid = std::make_unique<CDuiGridCtrl>(nullptr, nullptr);
        grid->SetAttribute(L"header-height", L"30", TRUE);
        grid->SetAttribute(L"row-height", L"24", TRUE);
        grid->SetControlRect(0, 0, 400, 250);
        // Four columns of 90 make 360 and fit into the width of 400, while four of 150 make 600
        // and need the horizontal bar.
        for (int c = 0; c < 4; ++c)
            grid->InsertColumn(-1, CString(L"c") + std::to_wstring(c).c_str(), wide ? 150 : 90);
        for (int r = 0; r < 200; ++r) {
            int row = grid->InsertRow(-1, L"");
            // Each cell's text holds its row and column, such as 12-3, so a row kept from an
            // earlier position and shown in the wrong place changes pixels.
            for (int c = 0; c < 4; ++c)
                grid->SetSubItem(row, c, (std::to_wstring(r) + L"-" + std::to_wstring(c)).c_str());
        }
        return grid;
    }
    // Moving the bar and telling the grid are two steps, and the message goes second so that the
    // grid finds the new position in its bar.
    static void ScrollTo(CDuiGridCtrl& grid, int position) {
        grid.GetVerticalBar()->SetScrollCurrentPos(position);
        grid.HandleMessage(1, 5, 0, 0);
    }
    static std::unique_ptr<duitest::Canvas> Canvas() {
        // The canvas is 20 wider and higher than the grid and starts in one fixed colour. Pixels
        // the grid leaves alone therefore compare equal, and drawing past its edge in one of the
        // two pictures shows up as a difference.
        return std::make_unique<duitest::Canvas>(420, 270, 0xFF336699u);
    }
    static void Paint(CDuiGridCtrl& grid, const duitest::Canvas& canvas) {
        grid.Draw(canvas.dc(), CRect(0, 0, 420, 270));
    }
    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

// Positions that show whole rows and parts of rows (the band then holds a row more), up to the end.
TEST_F(RepaintBitmapsTest, AScrolledGridMakesNoBitmapAndShowsWhatAFreshGridShows) {
    // Without the horizontal bar the rows have 250 - 30 = 220 pixels. Position 10 ends at 230 and
    // touches rows 0 to 9, ten rows; position 21 ends at 241 and touches row 10 too, eleven rows.
    // The last position lies far past the 200 * 24 = 4800 pixels of rows, so it tests the end of
    // the range.
    const int positions[] = {0, 10, 21, 37, 24 * 20, 24 * 20 + 13, 24 * 30 + 22, 24 * 150 + 5, 100000};
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "with a horizontal bar" : "without a horizontal bar");
        auto grid = MakeGrid(wide);
        // Two paints, at a whole row and at a part of one, come before any counting, because the
        // first paints may make the bitmaps that later ones reuse.
        Paint(*grid, *Canvas());
        ScrollTo(*grid, 10);
        Paint(*grid, *Canvas());
        for (int position : positions) {
            SCOPED_TRACE(position);
            auto kept = Canvas();
            // The count is read after the canvas is made and compared before the fresh grid is
            // built, so nothing but the scroll and the repaint lies between the two readings.
            const auto made = platform::gdi::BitmapsMade();
            ScrollTo(*grid, position);
            Paint(*grid, *kept);
            EXPECT_EQ(platform::gdi::BitmapsMade(), made) << "a repaint of the same size makes no bitmap";

            // This grid is scrolled before its first paint, so it has no picture of another
            // position to reuse and can serve as the reference.
            auto fresh = MakeGrid(wide);
            ScrollTo(*fresh, position);
            auto once = Canvas();
            Paint(*fresh, *once);
            EXPECT_EQ(Differing(*kept, *once), 0);
        }
    }
}

std::string Repeat(const std::string& piece, int count) {
    std::string all;
    for (int i = 0; i < count; ++i)
        all += piece;
    return all;
}

// A list of rows of 30 and a tree of rows of 20, in views that show 6.67 and 10.5 rows.
class RepaintRowViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skin files are written before the system scope is made, so that its index already
        // names dlg_rows when the dialog is created.
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_rows\" file=\"rows.xml\"/>\n"));
        folder.WriteFile("xml/rows.xml",
                         "<?xml version=\"1.0\"?>\n<dlg name=\"rows\" width=\"700\" height=\"300\"><body>"
                         "<listctrl name=\"list\" pos=\"0,0,300,200\" row-height=\"30\">" +
                             Repeat("<row title=\"Row\"/>", 300) +
                             "</listctrl>"
                             "<treectrl name=\"tree\" pos=\"320,0,620,210\" row-height=\"20\">"
                             "<column title=\"Name\" width=\"200\"/>" +
                             Repeat("<node title=\"Node\"/>", 300) + "</treectrl></body></dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_rows", nullptr, L"", FALSE);
        // Messages left over from creating the dialog are handled here, so that they do not run in
        // the middle of a measured repaint.
        platform::headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    static std::unique_ptr<duitest::Canvas> Canvas() {
        // The canvas has the size of the whole dialog, because the list and the tree draw at their
        // own places within it.
        return std::make_unique<duitest::Canvas>(700, 300, 0xFF336699u);
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
};

TEST_F(RepaintRowViewsTest, AScrolledListOrTreeMakesNoBitmapAndShowsWhatAFreshDrawingShows) {
    // The bar is reached through the concrete class of each view, so every entry brings its own
    // cast, which must fit the control of that name in rows.xml.
    struct View {
        const wchar_t* name;
        std::function<CDuiScroll*(CControlBase*)> bar;
    };
    const View views[] = {
        {L"list", [](CControlBase* control) { return static_cast<CDuiListCtrl*>(control)->GetVerticalBar(); }},
        {L"tree", [](CControlBase* control) { return static_cast<CDuiTreeCtrl*>(control)->GetVerticalBar(); }},
    };
    // In the list, position 0 shows pixels 0 to 199 and touches rows 0 to 6, seven rows; position
    // 15 ends at 215, past the edge at 210, and touches eight. At 400 it is seven again, at 413
    // eight, so the number of rows to draw changes in both directions.
    const int positions[] = {0, 7, 15, 29, 400, 413, 426, 3000, 100000};
    for (const View& view : views) {
        SCOPED_TRACE(CStringA(view.name).GetString());
        CControlBase* control = dialog->GetControl(view.name);
        ASSERT_NE(control, nullptr);
        auto scrollTo = [&](int position) {
            view.bar(control)->SetScrollCurrentPos(position);
            control->HandleMessage(1, 5, 0, 0);
        };
        auto paint = [&](const duitest::Canvas& canvas) {
            // Set before every Draw, for the kept and the fresh picture alike, so that both come
            // about in the same way.
            control->SetUpdate(FALSE);
            control->Draw(canvas.dc(), CRect(0, 0, 700, 300));
        };
        // The first paint may make bitmaps and is left out of the counting.
        paint(*Canvas());
        for (int position : positions) {
            SCOPED_TRACE(position);
            auto kept = Canvas();
            const auto made = platform::gdi::BitmapsMade();
            scrollTo(position);
            paint(*kept);
            EXPECT_EQ(platform::gdi::BitmapsMade(), made) << "a repaint of the same size makes no bitmap";

            // Unlike the grid test, this one keeps the same control: it drops the memory DC and
            // paints again at the same position, which gives the reference picture. That paint
            // also leaves the view painted once more, so the next position can again be expected
            // to make no bitmap.
            control->ReleaseMemDC();
            auto fresh = Canvas();
            paint(*fresh);
            EXPECT_EQ(Differing(*kept, *fresh), 0);
        }
    }
}

} // namespace

} // namespace repaint_bitmaps_test
