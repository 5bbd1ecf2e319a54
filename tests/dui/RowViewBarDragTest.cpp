// The own bars of a grid and of a list dragged by their thumbs as the mouse does it: a press on the thumb, moves
// in small steps, a release. The thumb follows the pointer, the rows or columns follow the thumb and the capture
// ends with the release.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiListCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"
#include "tests/dui/GridDialogFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace headless = platform::headless;

namespace row_view_bar_drag_test {

namespace {

// Three columns of 200 in a grid 300 wide, a hundred rows of 20 under a header of 30: both bars show. Beside it a
// list of thirty rows of 30 in 240 pixels.
std::string DialogXml() {
    std::string rows;
    std::string listRows;
    for (int i = 0; i < 100; ++i)
        rows += "<row><item title=\"" + std::to_string(i) + "\"/><item title=\"b\"/><item title=\"c\"/></row>";
    for (int i = 0; i < 30; ++i)
        listRows += "<row id=\"" + std::to_string(i) + "\" title=\"" + std::to_string(i) + "\"/>";
    return "<?xml version=\"1.0\"?>\n<dlg name=\"grid\" width=\"700\" height=\"300\" crbk=\"FFFFFF\"><body>"
           "<gridctrl name=\"grid\" pos=\"10,10,310,250\" header-height=\"30\" row-height=\"20\" "
           "img-scroll=\"bar.png\" img-scrollh=\"bar.png\"><column title=\"a\" width=\"200\"/>"
           "<column title=\"b\" width=\"200\"/><column title=\"c\" width=\"200\"/>" +
           rows + "</gridctrl><listctrl name=\"list\" pos=\"350,10,650,250\" row-height=\"30\">" + listRows +
           "</listctrl></body></dlg>\n";
}

class RowViewBarDragTest : public duitest::GridDialogFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(duitest::WritePng(folder / "bar.png", 48, 36, [](int, int) { return 0xFF8080FFu; }));
        ASSERT_NO_FATAL_FAILURE(ShowDialog(DialogXml()));
        list = dynamic_cast<CDuiListCtrl*>(dialog->GetControl(L"list"));
        ASSERT_NE(list, nullptr);
    }
    void MoveTo(CPoint at) {
        dialog->ClientToScreen(&at);
        headless::MouseMove(at);
        headless::PumpMessages();
    }

    CDuiListCtrl* list{nullptr};
};

TEST_F(RowViewBarDragTest, AThumbDraggedInSmallStepsMovesTheView) {
    struct Case {
        const char* name;
        CDuiScroll* bar;
        CPoint step;
        std::function<int()> offset; // how far the view has moved
    };
    const Case cases[] = {
        {"grid, vertical", grid->GetVerticalBar(), CPoint(0, 2), [&] { return grid->verticalOffset; }},
        {"grid, horizontal", grid->GetHorizontalBar(), CPoint(2, 0), [&] { return grid->horizontalOffset; }},
        {"list", list->GetVerticalBar(), CPoint(0, 2), [&] { return list->virtualTop; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDuiScroll* bar = c.bar;
        ASSERT_TRUE(bar->GetVisible());
        const CRect before = bar->thumbRect;
        ASSERT_EQ(bar->currentPos, 0);
        CPoint at = before.CenterPoint();
        MoveTo(at);
        CPoint screen = at;
        dialog->ClientToScreen(&screen);
        headless::MouseDown(screen);
        headless::PumpMessages();
        EXPECT_EQ(bar->thumbState, CDuiScroll::ThumbPressed);
        EXPECT_EQ(dialog->GetCaptureControl(), bar);
        for (int k = 0; k < 10; ++k) {
            at += c.step;
            MoveTo(at);
        }
        screen = at;
        dialog->ClientToScreen(&screen);
        headless::MouseUp(screen);
        headless::PumpMessages();
        CRect moved = before;
        moved.OffsetRect(10 * c.step.x, 10 * c.step.y);
        EXPECT_EQ(bar->thumbRect, moved) << "the thumb follows the pointer";
        EXPECT_GT(bar->currentPos, 0);
        EXPECT_GT(c.offset(), 0) << "the view follows the thumb";
        EXPECT_EQ(dialog->GetCaptureControl(), nullptr);
        EXPECT_NE(bar->thumbState, CDuiScroll::ThumbPressed);
    }
}

} // namespace

} // namespace row_view_bar_drag_test
