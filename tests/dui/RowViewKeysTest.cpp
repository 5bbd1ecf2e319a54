// Keyboard navigation in the row views: after every Up or Down the current row is drawn whole, however far the
// content overflows the view (the drawing offset is the bar's position scaled to the overflow).

#include "dui/core/DlgBase.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiListCtrl.h"
#include "dui/views/DuiTreeCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace headless = platform::headless;

namespace row_view_keys_test {

namespace {

// Enough rows that the walk stays short of the last one: the 450 Down presses get no further than
// about row 450 of 500. At 20 pixels a row the grid's content is 10000 high against 200 visible.
constexpr int kRows = 500;

// Where the last drawing put the current row, in content pixels, against the part of the content it showed.
struct Placement {
    int viewTop;
    int viewHeight;
    int rowTop;
    int rowBottom;
};

// One view under test. The name serves twice, as the control to look up in the dialog and as the
// suffix of the test's name, so it has to match the XML and hold only characters gtest accepts
// there.
struct ViewCase {
    const wchar_t* name;
    std::function<Placement(CControlBase*)> placement;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ViewCase;
// without it a failure would dump the struct's raw bytes.
void PrintTo(const ViewCase& view, std::ostream* out) {
    *out << CStringA(view.name).GetString();
}

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& piece, int count) {
    std::string all;
    for (int i = 0; i < count; ++i)
        all += piece;
    return all;
}

class RowViewKeysTest : public ::testing::TestWithParam<ViewCase> {
protected:
    // The skin files are written before the system is created, and the index entry ties dlg_rows,
    // the name the dialog is created by, to rows.xml.
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_rows\" file=\"rows.xml\"/>\n"));
        // The view heights differ in how rows fit: the grid shows 230 - 30 = 200 pixels, exactly
        // ten rows of 20, while the list's 200 holds six and two thirds of 30 and the tree's 210
        // ten and a half of 20. A row flush with one edge there leaves a cut row at the other.
        folder.WriteFile("xml/rows.xml",
                         "<?xml version=\"1.0\"?>\n<dlg name=\"rows\" width=\"960\" height=\"300\"><body>"
                         "<gridctrl name=\"grid\" pos=\"0,0,300,230\" header-height=\"30\" row-height=\"20\" "
                         "down-row=\"1\"><column title=\"Name\" width=\"100\"/>" +
                             Repeat("<row><item title=\"R\"/></row>", kRows) +
                             "</gridctrl>"
                             "<listctrl name=\"list\" pos=\"320,0,620,200\" row-height=\"30\" down-row=\"1\">" +
                             Repeat("<row title=\"R\"/>", kRows) +
                             "</listctrl>"
                             "<treectrl name=\"tree\" pos=\"640,0,940,210\" row-height=\"20\" down-row=\"1\">"
                             "<column title=\"Name\" width=\"200\"/>" +
                             Repeat("<node/>", kRows) + "</treectrl></body></dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_rows", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
    }
    // Runs even when an assertion in SetUp failed, which is fine because system is set before the
    // first one. Dialogs go first, while the system still exists.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    // Not owned here: the system destroys it in TearDown.
    CDlgBase* dialog{nullptr};
};

TEST_P(RowViewKeysTest, TheCurrentRowIsDrawnWholeAfterEveryKey) {
    CControlBase* view = dialog->GetControl(GetParam().name);
    ASSERT_NE(view, nullptr);
    dialog->SetFocusControl(view);
    duitest::Canvas canvas(960, 300, 0xFFFFFFFF);
    view->Draw(canvas.dc(), CRect(0, 0, 960, 300));
    // Down to row 449, back up to row 0, and one more Down: every step draws, then the row must be in that drawing.
    std::vector<UINT> keys(450, VK_DOWN);
    keys.insert(keys.end(), 449, VK_UP);
    keys.push_back(VK_DOWN);
    for (std::size_t press = 0; press < keys.size(); ++press) {
        ASSERT_TRUE(view->OnControlKeyDown(keys[press], 1, 0));
        view->Draw(canvas.dc(), CRect(0, 0, 960, 300));
        const Placement at = GetParam().placement(view);
        // Bottoms are exclusive, so touching the edge passes: grid row 10 spans 200..220 and is
        // whole for any offset from 20 to 200. The assertion ends the test at the first bad press,
        // before later keys can hide it.
        ASSERT_TRUE(at.rowTop >= at.viewTop && at.rowBottom <= at.viewTop + at.viewHeight)
            << "after key " << press + 1 << " the row at " << at.rowTop << ".." << at.rowBottom
            << " is outside the drawn " << at.viewTop << ".." << at.viewTop + at.viewHeight;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Views, RowViewKeysTest,
    ::testing::Values(ViewCase{L"grid",
                               [](CControlBase* control) {
                                   // The cast is unchecked, so each case's name must belong to a
                                   // control of that type. Row tops count from below the header,
                                   // hence its height comes off the view's.
                                   auto* grid = static_cast<CDuiGridCtrl*>(control);
                                   int top = grid->currentRow * grid->rowHeight;
                                   return Placement{grid->verticalOffset, grid->rect.Height() - grid->headerHeight,
                                                    top, top + grid->rowHeight};
                               }},
                      ViewCase{L"list",
                               [](CControlBase* control) {
                                   auto* list = static_cast<CDuiListCtrl*>(control);
                                   int top = list->currentRow * list->rowHeight;
                                   return Placement{list->virtualTop, list->rect.Height(), top, top + list->rowHeight};
                               }},
                      ViewCase{L"tree",
                               [](CControlBase* control) {
                                   auto* tree = static_cast<CDuiTreeCtrl*>(control);
                                   // The tree's row rectangle is read from the node, not computed
                                   // from an index. The current row must not be negative, so this
                                   // is called only after a key was handled.
                                   const CRect& row = tree->nodes[static_cast<std::size_t>(tree->currentRow)].rcRow;
                                   return Placement{tree->virtualTop, tree->rect.Height(), row.top, row.bottom};
                               }}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(CStringA(info.param.name).GetString()); });

} // namespace

} // namespace row_view_keys_test
