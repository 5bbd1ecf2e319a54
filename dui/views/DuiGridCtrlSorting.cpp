// The grid control's sorting: the header's clicks and modes, and the sorts of GridRowSorter run over the rows
// with the hover, current and first shown rows following their rows.

#include "dui/views/DuiGridCtrl.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiLog.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/PopupPageNum.h"
#include "dui/views/RowViewShared.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiBlend.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

// ---- Sorting ------------------------------------------------------------------------------------------------

CString CDuiGridCtrl::CleanSortText(const CString& text) {
    return GridRowSorter::CleanSortText(text);
}

bool CDuiGridCtrl::IsNumericSortText(const CString& cleaned) {
    return GridRowSorter::IsNumericSortText(cleaned);
}

// Settles whether a sort may run: 0 refuses it, 1 means there is nothing to do, and -1 tells the
// caller to go on. A last of -1 is replaced in the caller's variable by the last row's index, so
// the callers can work out the row count from it afterwards.
int CDuiGridCtrl::SortRangeCheck(int column, int ascending, int first, int& last) const {
    if (last == -1)
        last = GetRowCount() - 1;
    // A range needs at least two rows. With one row in the grid, last becomes 0 and first >= last
    // refuses the sort; an empty grid leaves last at -1 and is refused the same way.
    if (column < 0 || column >= GetColumnCount() || first < 0 || first >= last || last >= GetRowCount())
        return 0;
    if (ascending != 0 && ascending != 1)
        return 1;
    return -1;
}

// Runs one sort and hands it pointers to the row indexes that must keep naming the same rows
// afterwards. The first shown row is followed only when the view is scrolled, so a grid resting at
// its top stays there.
template <class Sort> void CDuiGridCtrl::SortFollowingRows(Sort sort) {
    int topRow = verticalOffset / rowHeight + PageRowOffset();
    bool trackTop = vScroll->maxRange > 0 && topRow > 0 && topRow < GetRowCount();
    int* const followed[] = {&hoverRow, &currentRow, trackTop ? &topRow : nullptr};
    sort(GridFollowedRows(followed));
    // The sort has rewritten topRow, so the bar is moved to wherever that row went. With paging
    // the bar is left alone.
    if (trackTop && !IsPaging())
        vScroll->SetScrollCurrentPos(duiview::PositionForOffset(*vScroll, RowsOverflow(), topRow * rowHeight));
}

// The sorter's numbers are ordered by slot, the storage place of a row, while the caller wants
// them in the present row order; the loop translates between the two.
bool CDuiGridCtrl::ReadNumericKeys(int column, std::vector<double>& keys, bool stopAtText) const {
    double* numbers = sorter.TakeRoom();
    const bool numeric = sorter.ReadNumbersBySlot(column, numbers, stopAtText, nullptr);
    keys.resize(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        keys[r] = numbers[rows.SlotOf(r)];
    return numeric;
}

// Sorts as numbers without stopping at text, unlike SortColumn. The column is checked here because
// the cells are read before SortRangeCheck runs.
int CDuiGridCtrl::SortNumeric(int column, int ascending, int first, int last) {
    if (column < 0 || column >= GetColumnCount())
        return 0;
    double* numbers = sorter.TakeRoom();
    GridNumberKeyBits bits;
    sorter.ReadNumbersBySlot(column, numbers, false, &bits);
    return SortNumbers(numbers, bits, column, ascending, first, last);
}

int CDuiGridCtrl::SortNumbers(double* numbers, const GridNumberKeyBits& bits, int column, int ascending, int first,
                              int last) {
    if (const int done = SortRangeCheck(column, ascending, first, last); done >= 0)
        return done;
    SortFollowingRows([&](GridFollowedRows follow) {
        // Both ends are included: first 2 and last 5 give a count of 4.
        sorter.SortNumbers(numbers, bits, ascending == 1, static_cast<size_t>(first),
                           static_cast<size_t>(last - first + 1), follow);
    });
    return 1;
}

int CDuiGridCtrl::SortText(int column, int ascending, int first, int last) {
    if (const int done = SortRangeCheck(column, ascending, first, last); done >= 0)
        return done;
    SortFollowingRows([&](GridFollowedRows follow) {
        sorter.SortText(column, ascending == 1, static_cast<size_t>(first), static_cast<size_t>(last - first + 1),
                        follow);
    });
    return 1;
}

// Sorts by the caller's compare. Each key is a row index taken before the sort, and the lambda
// uses it to look up the two cells, so these lookups rely on the rows keeping their old order
// while they are compared.
int CDuiGridCtrl::SortRows(const SortCompare& compare, int column, int ascending, int first, int last) {
    if (!compare)
        return 0;
    if (const int done = SortRangeCheck(column, ascending, first, last); done >= 0)
        return done;
    // The caller's compare reads the cells; the key is the row's own index.
    std::vector<int> keys(rows.SlotCount(), 0);
    for (size_t r = 0; r < rows.size(); ++r)
        keys[rows.SlotOf(r)] = static_cast<int>(r);
    SortFollowingRows([&](GridFollowedRows follow) {
        sorter.SortByKey(
            keys, ascending == 1, static_cast<size_t>(first), static_cast<size_t>(last - first + 1),
            [&](int a, int b) { return compare(GetItemInfo(a, column), GetItemInfo(b, column)) < 0; }, follow);
    });
    return 1;
}

// Asks for the default order by message instead of sorting here. The parent's handler is used
// first; if it has none and is itself a control, the grandparent's handler is tried.
void CDuiGridCtrl::SendDefaultOrder() {
    CDuiObject* owner = GetParent();
    CDuiHandler* target = owner ? owner->GetDuiHandler() : nullptr;
    if (!target && owner)
        if (auto* ownerControl = dynamic_cast<CControlBase*>(owner))
            if (CDuiObject* grand = ownerControl->GetParent())
                target = grand->GetDuiHandler();
    if (target)
        target->OnDuiMessage(0, L"sort.default.data", 0, 0, 0);
}

int CDuiGridCtrl::SortColumn(int column, int mode) {
    sortColumn = column;
    sortMode = mode;
    int result = 1;
    if (mode == SortDefaultOrder) {
        SendDefaultOrder();
    } else {
        GridNumberKeyBits bits;
        // A column out of range gets no number buffer and falls through to SortText, whose range
        // check returns 0.
        double* numbers = column >= 0 && column < GetColumnCount() ? sorter.TakeRoom() : nullptr;
        // One pass both tests the column and fills the keys: it stops at the first text, and
        // SortText then takes over.
        bool numeric = numbers && sorter.ReadNumbersBySlot(column, numbers, true, &bits);
        result = numeric ? SortNumbers(numbers, bits, column, mode, 0, -1) : SortText(column, mode, 0, -1);
    }
    CalcRowsLayout();
    ComputeView();
    Repaint();
    return result;
}

bool CDuiGridCtrl::HeaderClickSort(CPoint point) {
    for (int i = 0; i < GetColumnCount(); ++i) {
        CRect header = columns[static_cast<size_t>(i)].rcHeader;
        // Fixed columns stay put; the others move left by the horizontal scroll offset.
        header.OffsetRect(rect.left - (i >= fixedColumnCount ? horizontalOffset : 0), rect.top);
        if (!header.PtInRect(point)) {
            headerClicked = false;
            continue;
        }
        headerClicked = true;
        if (sortCompare) {
            // With a caller's compare the clicks only alternate between 1 and 0, and a new column
            // starts at 1.
            sortMode = i == sortColumn ? (sortMode == 0 ? 1 : 0) : 1;
            sortColumn = i;
            SortRows(sortCompare, i, sortMode, 0, -1);
            CalcRowsLayout();
            Repaint();
            return true;
        }
        int next = 1;
        // Repeated clicks on one column go 1, 0, 2 and back to 1; another column starts at 1.
        if (i == sortColumn)
            next = sortMode == 1 ? 0 : (sortMode == 0 ? 2 : (sortMode == 2 ? 1 : 0));
        bool blocked = std::find(excludedSortColumns.begin(), excludedSortColumns.end(), i) != excludedSortColumns.end();
        // Unless the column allows it, a single cell holding controls blocks the sort. The click
        // still counts as handled.
        if (!columns[static_cast<size_t>(i)].controlSort)
            for (int r = 0; r < GetRowCount() && !blocked; ++r)
                if (const GridItemInfo* cell = GetItemInfo(r, i))
                    blocked = !cell->Controls().empty();
        if (!blocked)
            SortColumn(i, next);
        return true;
    }
    return false;
}
