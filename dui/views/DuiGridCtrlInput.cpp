// The grid control's input: hit tests, mouse and keys, scrolling, cell tips, column resizing and the pager's
// clicks.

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

namespace {

// Turns mouse, wheel and key input on the grid into changes of hover row, current row, check
// states, column widths, scroll offsets and page, and reports clicks on rows and boxes as numbered
// messages. Cell and header rectangles are kept in content coordinates, so each hit test shifts
// them by the control's position and the scroll offsets first. Mouse moves set hoverRow and
// resizeState, and the button handlers that follow rely on both. Whatever moves the scroll bar or
// changes the page recomputes the view before repainting, because later hit tests read the new
// offsets.
constexpr UINT PopupOpenerId = 1031;

} // namespace

// ---- Hit tests ----------------------------------------------------------------------------------------------

bool CDuiGridCtrl::HitTestRow(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    CRect area = GetRowRect(row);
    // No horizontalOffset here, unlike in the cell tests: scrolling sideways leaves the area in
    // which a row is hit where it is.
    area.OffsetRect(rect.left, rect.top + headerHeight - verticalOffset - PagingPixelOffset());
    return area.PtInRect(point) != FALSE;
}

bool CDuiGridCtrl::HitTestCheckBox(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    CRect box = rows[static_cast<size_t>(row)].rcCheck;
    box.OffsetRect(rect.left - horizontalOffset, rect.top + headerHeight - verticalOffset - PagingPixelOffset());
    // Adding horizontalOffset back cancels the shift above, so with fixed columns the box is hit
    // at its unscrolled place.
    if (fixedColumnCount > 0 && horizontalOffset > 0)
        box.OffsetRect(horizontalOffset, 0);
    return box.PtInRect(point) != FALSE;
}

// Returns -1 when the point is in no cell, a value the callers store in nHoverItem and send on as
// the column. Cells are tried from the left, so a fixed column wins over a scrolled one beneath
// it: with column 0 fixed at 0..80, column 1 at 80..200 and an offset of 50, column 1 covers
// 30..150, yet x = 60 gives 0.
int CDuiGridCtrl::HitTestColumn(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return -1;
    // A row may hold fewer items than there are columns, or more; the smaller count keeps both
    // lookups in range.
    int cells = std::min(static_cast<int>(rows[static_cast<size_t>(row)].items.size()), GetColumnCount());
    for (int i = 0; i < cells; ++i) {
        CRect cell = GetCellRect(row, i);
        cell.OffsetRect(rect.left - horizontalOffset, rect.top + headerHeight - verticalOffset - PagingPixelOffset());
        if (i < fixedColumnCount && horizontalOffset > 0)
            cell.OffsetRect(horizontalOffset, 0);
        // The first leftPos pixels of column 0 belong to no cell, so a point there hits the row
        // but gives column -1.
        if (i == 0)
            cell.left += leftPos;
        if (cell.PtInRect(point))
            return i;
    }
    return -1;
}

int CDuiGridCtrl::GripHit(CPoint point) const {
    int sepWidth = imageColumnSep ? sizeColumnSep.cx : 0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int right = columns[static_cast<size_t>(i)].rcHeader.right;
        // The grip reaches two pixels to each side of the separator over the full header height.
        // With a right edge at 100 and a separator 1 wide it takes x from 98 to 102, as PtInRect
        // leaves out the right edge.
        CRect grip(right - 2, 0, right + sepWidth + 2, headerHeight);
        grip.OffsetRect(rect.left - horizontalOffset, rect.top);
        if (grip.PtInRect(point))
            return i;
    }
    return -1;
}

bool CDuiGridCtrl::InHeaderCheck(CPoint point) const {
    // A headerCheck of -1 means the header has no box. The other values are its state, which
    // OnControlLButtonUp toggles.
    if (headerCheck == -1 || headerHeight <= 0 || !rect.PtInRect(point))
        return false;
    CRect box = headerCheckRect;
    box.OffsetRect(rect.left, rect.top);
    return box.PtInRect(point) != FALSE;
}

// ---- Mouse and keys -----------------------------------------------------------------------------------------

void CDuiGridCtrl::TakeFocus() {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->SetFocusControl(this);
}

void CDuiGridCtrl::Repaint() {
    updated = FALSE;
    UpdateControl(TRUE, FALSE);
}

// Message numbers used here: 1 left press, 2 left release, 3 double click, 4 check change, 11
// right press, 12 right release. wParam carries the row and lParam the column, except for 4, where
// lParam is the new check state.
void CDuiGridCtrl::SendDuiMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    SendMessage(msg, wParam, lParam);
}

// Looks for the row under the point in three steps: the row already hovered, then the current row,
// then the row computed from y. The current row is not made the hover row; while the pointer is
// over it hoverRow stays -1, and the button handlers fall back to currentRow for that case.
BOOL CDuiGridCtrl::OnControlMouseMove(UINT, CPoint point) {
    if (rows.empty())
        return FALSE;
    int oldHover = hoverRow;
    int oldHoverColumn = hoverRow >= 0 && hoverRow < GetRowCount() ? rows[static_cast<size_t>(hoverRow)].nHoverItem : -2;
    bool columnChanged = false;
    // A cut-off title takes precedence over cut-off content. With gridTip off, nothing is shown or
    // hidden.
    auto tipFor = [this](int row, int column) {
        if (!gridTip)
            return;
        GridItemInfo* cell = GetItemInfo(row, column);
        if (cell && TitleTruncated(*cell))
            ShowCellTip(row, column, cell->Title());
        else if (cell && ContentTruncated(*cell))
            ShowCellTip(row, column, cell->Content());
        else
            HideCellTip();
    };
    if (rect.PtInRect(point)) {
        // Quick path for moves inside one row: it repaints on a change of column alone and leaves
        // before the header and grip checks.
        if (hoverRow >= 0 && hoverRow < GetRowCount() && HitTestRow(point, hoverRow)) {
            int column = HitTestColumn(point, hoverRow);
            GridRowInfo& row = rows[static_cast<size_t>(hoverRow)];
            if (row.nHoverItem != column) {
                row.nHoverItem = column;
                Repaint();
            }
            tipFor(hoverRow, column);
            return FALSE;
        }
        hoverRow = -1;
        if (currentRow >= 0 && currentRow < GetRowCount() && HitTestRow(point, currentRow)) {
            int column = HitTestColumn(point, currentRow);
            GridRowInfo& row = rows[static_cast<size_t>(currentRow)];
            columnChanged = row.nHoverItem != column;
            row.nHoverItem = column;
            tipFor(currentRow, column);
        } else {
            // Rows share one height, so the row under the point follows from y.
            int y = point.y - rect.top - headerHeight + verticalOffset + PagingPixelOffset();
            // The sign test matters because integer division rounds toward zero: with rows 30
            // high, y = -5 would give row 0. For a top of 100, a header of 30, a scroll offset of
            // 45 and no paging offset, point.y = 190 gives y = 105 and row 3.
            int candidate = y >= 0 ? y / rowHeight : -1;
            if (candidate >= 0 && candidate < GetRowCount() && HitTestRow(point, candidate)) {
                hoverRow = candidate;
                int column = HitTestColumn(point, candidate);
                GridRowInfo& row = rows[static_cast<size_t>(candidate)];
                columnChanged = row.nHoverItem != column;
                row.nHoverItem = column;
            }
        }
    } else {
        hoverRow = -1;
    }
    bool oldCheckHover = headerCheckHover;
    headerCheckHover = InHeaderCheck(point);
    int oldResize = resizeState;
    bool oldGrip = gripHover;
    if (modifyColumnWidth && rect.PtInRect(point)) {
        // resizeState is 2 while a column is dragged, 1 after a release over a grip and 0
        // otherwise. The x passed on is turned into content coordinates, the same as rcHeader
        // uses.
        if (resizeState == 2) {
            ResizeColumn(resizeColumn, point.x + horizontalOffset - rect.left);
            return TRUE;
        }
        if (!leftDown) {
            int grip = GripHit(point);
            gripHover = grip >= 0;
            cursor = DuiSystemCursor(gripHover ? 32644 : 32512); // IDC_SIZEWE, IDC_ARROW
            resizeState = 0;
        }
    }
    (void)oldHoverColumn;
    if (oldHover != hoverRow || columnChanged || oldResize != resizeState || oldCheckHover != headerCheckHover ||
        oldGrip != gripHover) {
        Repaint();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlLButtonDown(UINT, CPoint point) {
    TakeFocus();
    if (modifyColumnWidth && !disabled) {
        // Grips are tested before the rows and before the check for an empty grid, so columns can
        // be grabbed even when there are no rows.
        int grip = GripHit(point);
        if (grip >= 0) {
            int before = resizeState;
            resizeColumn = grip;
            resizeState = 2;
            if (before != resizeState) {
                Repaint();
                return TRUE;
            }
        }
    }
    if (rows.empty() || columns.empty())
        return PagerClick(point) ? TRUE : FALSE;
    // A press on a check box is left out here, since the box reacts on release in
    // OnControlLButtonUp.
    if (hoverRow >= 0 && hoverRow < GetRowCount() && HitTestRow(point, hoverRow) && !HitTestCheckBox(point, hoverRow)) {
        int h = hoverRow;
        int column = HitTestColumn(point, h);
        rows[static_cast<size_t>(h)].nHoverItem = column;
        if (h != currentRow) {
            // With downRow the press itself moves the current row. hoverRow is cleared to keep the
            // rule that the current row is not also the hover row, which is why h was saved
            // beforehand.
            if (downRow) {
                currentRow = h;
                hoverRow = -1;
            }
            // The else branch is reached just when downRow is off and no row is current, because
            // with downRow currentRow has become h by now. For message 1 the link action is queued
            // in HandleMessage instead.
            if (currentRow != -1)
                SendDuiMessage(1, static_cast<WPARAM>(downRow ? currentRow : h), column);
            else
                QueueLinkAction(h, column); // without "down-row" no message 1 goes out, but links still work
            Repaint();
            return TRUE;
        }
    } else if ((hoverRow < 0 || hoverRow >= GetRowCount()) && currentRow >= 0 && currentRow < GetRowCount() &&
               HitTestRow(point, currentRow) && !HitTestCheckBox(point, currentRow)) {
        int column = HitTestColumn(point, currentRow);
        rows[static_cast<size_t>(currentRow)].nHoverItem = column;
        SendDuiMessage(1, static_cast<WPARAM>(currentRow), column);
        return TRUE;
    }
    return PagerClick(point) ? TRUE : FALSE;
}

BOOL CDuiGridCtrl::OnControlLButtonUp(UINT, CPoint point) {
    if (modifyColumnWidth && !disabled) {
        resizeState = GripHit(point) >= 0 ? 1 : 0;
        // Applies the final pointer position, then forgets the column so that a later release does
        // not resize it again. The handler goes on afterwards, so the same release can still reach
        // the tests below.
        if (resizeColumn != -1)
            ResizeColumn(resizeColumn, point.x + horizontalOffset - rect.left);
        resizeColumn = -1;
    }
    if (InHeaderCheck(point)) {
        headerCheck = headerCheck == 1 ? 0 : 1;
        // Rows with nCheck -1 have no box and keep that value. The message sent afterwards has -1
        // as its row, which tells a change of all boxes from a change of one.
        for (GridRowInfo& row : rows)
            if (row.nCheck != -1)
                row.nCheck = headerCheck;
        SendDuiMessage(4, static_cast<WPARAM>(-1), headerCheck);
        Repaint();
        return TRUE;
    }
    if (sortClick && !disabled)
        HeaderClickSort(point);
    int row = hoverRow >= 0 && hoverRow < GetRowCount() ? hoverRow
                                                         : (currentRow >= 0 && currentRow < GetRowCount() ? currentRow : -1);
    if (row >= 0 && HitTestRow(point, row) && HitTestCheckBox(point, row)) {
        GridRowInfo& info = rows[static_cast<size_t>(row)];
        // With singleCheck a click checks this row and clears the others. Clicking a checked box
        // again leaves it checked, so it cannot be emptied this way.
        if (singleCheck) {
            for (GridRowInfo& other : rows)
                if (&other != &info && other.nCheck != -1)
                    other.nCheck = 0;
            info.nCheck = 1;
        } else {
            info.nCheck = info.nCheck == 1 ? 0 : 1;
        }
        SendDuiMessage(4, static_cast<WPARAM>(row), info.nCheck);
        Repaint();
        return TRUE;
    }
    // After a header click the hover row is passed over in favour of the current row; the hit test
    // below still has to confirm that the point lies in it.
    int clicked = (hoverRow < 0 || hoverRow >= GetRowCount() || headerClicked)
                      ? (currentRow >= 0 && currentRow < GetRowCount() ? currentRow : -1)
                      : hoverRow;
    if (clicked >= 0 && HitTestRow(point, clicked) && !HitTestCheckBox(point, clicked)) {
        int column = HitTestColumn(point, clicked);
        rows[static_cast<size_t>(clicked)].nHoverItem = column;
        SendDuiMessage(2, static_cast<WPARAM>(clicked), column);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlLButtonDblClk(UINT, CPoint point) {
    if (rows.empty() || !rect.PtInRect(point))
        return FALSE;
    // The row is worked out from y, not taken from hoverRow, which the first press of the double
    // click may have reset to -1.
    int y = point.y - rect.top - headerHeight + verticalOffset + PagingPixelOffset();
    int row = y >= 0 ? y / rowHeight : -1;
    if (row >= 0 && row < GetRowCount() && HitTestRow(point, row) && !HitTestCheckBox(point, row)) {
        SendDuiMessage(3, static_cast<WPARAM>(row), HitTestColumn(point, row));
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlRButtonDown(UINT, CPoint point) {
    if (rows.empty())
        return FALSE;
    TakeFocus();
    if (hoverRow >= 0 && hoverRow < GetRowCount()) {
        if (!HitTestRow(point, hoverRow) || HitTestCheckBox(point, hoverRow))
            return FALSE;
        int h = hoverRow;
        rows[static_cast<size_t>(h)].nHoverItem = HitTestColumn(point, h);
        // A right press on the row that is already current sends no message 11 from this branch;
        // the branch below does so when no row is hovered.
        if (h == currentRow)
            return FALSE;
        if (downRow) {
            currentRow = h;
            hoverRow = -1;
        }
        SendDuiMessage(11, static_cast<WPARAM>(h), rows[static_cast<size_t>(h)].nHoverItem);
        Repaint();
        return TRUE;
    }
    if (currentRow >= 0 && currentRow < GetRowCount() && HitTestRow(point, currentRow) &&
        !HitTestCheckBox(point, currentRow)) {
        int column = HitTestColumn(point, currentRow);
        rows[static_cast<size_t>(currentRow)].nHoverItem = column;
        SendDuiMessage(11, static_cast<WPARAM>(currentRow), column);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlRButtonUp(UINT, CPoint point) {
    // The hover row comes first and the current row second, which covers a right press that has
    // just made the hovered row current and cleared hoverRow.
    for (int row : {hoverRow, currentRow}) {
        if (row < 0 || row >= GetRowCount() || !HitTestRow(point, row) || HitTestCheckBox(point, row))
            continue;
        int column = HitTestColumn(point, row);
        rows[static_cast<size_t>(row)].nHoverItem = column;
        SendDuiMessage(12, static_cast<WPARAM>(row), column);
        Repaint();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiGridCtrl::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    const bool pageKey = key == VK_HOME || key == VK_END || key == VK_PRIOR || key == VK_NEXT;
    if (IsFocusControl() && downRow && modifier == 0 && (key == VK_UP || key == VK_DOWN || pageKey)) {
        const bool moved =
            pageKey ? StepCurrentRowByPage(key) : duiview::StepCurrentRow(currentRow, key, GetRowCount());
        if (moved) {
            EnsureRowVisible(currentRow);
            Repaint();
        }
        // The key counts as handled even if the row could not move, so at the first or last row it
        // does not go on to the base panel.
        return TRUE;
    }
    return CDuiPanel::OnControlKeyDown(key, repeat, modifier);
}

bool CDuiGridCtrl::StepCurrentRowByPage(UINT key) {
    if (GetRowCount() == 0)
        return false;
    // Within the page shown when the grid pages its rows; a page of the view is the rows it shows whole.
    const int first = PageRowOffset();
    const int last = first + (IsPaging() ? RowsOnPage() : GetRowCount()) - 1;
    const int viewRows = std::max(1, RowsViewHeight() / std::max(1, rowHeight));
    // No current row, or one before this page, counts as the place just above the first row. With
    // first = 0 and 10 rows in view, Page Down from -1 lands on row 9. On a page of rows 20 to 39
    // with 8 in view, row 25 goes to 33 and then stops at 39.
    const int from = std::clamp(currentRow, first - 1, last);
    int to = from;
    if (key == VK_HOME)
        to = first;
    else if (key == VK_END)
        to = last;
    else if (key == VK_PRIOR)
        to = std::max(first, from - viewRows);
    else
        to = std::min(last, from + viewRows);
    const int before = currentRow;
    currentRow = to;
    return currentRow != before;
}

void CDuiGridCtrl::EnsureRowVisible(int row) {
    // The bar scrolls within the shown page, so the row is passed relative to the page's first
    // row.
    if (!duiview::ScrollRowIntoView(*vScroll, RowsOverflow(), RowsViewHeight(), row - PageRowOffset(), rowHeight))
        return;
    // The offsets of the next drawing follow the bar; hit tests use them before that drawing.
    ComputeView();
    Repaint();
}

BOOL CDuiGridCtrl::OnControlScroll(BOOL, UINT down, CPoint, int notches) {
    if (GetRowCount() * rowHeight + headerHeight <= rect.Height())
        return FALSE;
    if (vScroll->ScrollRow(down ? notches : -notches)) {
        ComputeView();
        Repaint();
    }
    // Handled even when the bar did not move, for example at its end; FALSE is returned just when
    // the rows fit without scrolling.
    return TRUE;
}

BOOL CDuiGridCtrl::OnControlScrollEx(BOOL vertical, UINT down, CPoint point) {
    return OnControlScroll(vertical, down, point, 1);
}

LRESULT CDuiGridCtrl::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if ((controlId == VerticalBarId || controlId == HorizontalBarId) && msg == 5) {
        ComputeView();
        // An lParam of -1 is the column HitTestColumn gives for a miss, so there is no cell whose
        // link could be followed.
        Repaint();
    } else if (controlId == static_cast<UINT>(id) && msg == 1 && lParam != -1) {
        QueueLinkAction(static_cast<int>(wParam), static_cast<int>(lParam));
    }
    if (msg == PageNumberChosen && static_cast<int>(wParam) >= 1) {
        // The chosen number is capped at the last page. Row layout is redone before the view, in
        // the same order as in PagerClick, and the message still goes to the base panel.
        currentPage = std::min(static_cast<int>(wParam), GetPageCount());
        CalcRowsLayout();
        ComputeView();
        Repaint();
    }
    return CDuiPanel::HandleMessage(controlId, msg, wParam, lParam);
}

void CDuiGridCtrl::QueueLinkAction(int row, int column) {
    GridItemInfo* cell = GetItemInfo(row, column);
    if (cell && !cell->LinkAction().IsEmpty())
        AddDuiActionTask(id, 2, static_cast<WPARAM>(row), column, name, cell->LinkAction(), GetParent());
}

void CDuiGridCtrl::ShowCellTip(int row, int column, const CString& text) {
    if (row < 0 || row >= GetRowCount())
        return;
    // Mouse moves within one cell arrive here repeatedly, so an unchanged cell keeps its tip. The
    // scroll offset is compared too, because after scrolling the same cell sits elsewhere and the
    // tip needs a new area.
    if (row == tipRow && column == tipColumn && verticalOffset == tipOffset)
        return;
    tipRow = row;
    tipColumn = column;
    tipOffset = verticalOffset;
    GridItemInfo* cell = GetItemInfo(row, column);
    if (cell && (TitleTruncated(*cell) || ContentTruncated(*cell))) {
        CRect area = GetCellRect(row, column);
        area.OffsetRect(rect.left - (column >= fixedColumnCount ? horizontalOffset : 0),
                        rect.top + headerHeight - verticalOffset);
        ShowTooltip(this, text, area, FALSE, rect.Width());
    } else {
        ClearTooltip();
    }
}

bool CDuiGridCtrl::TitleTruncated(const GridItemInfo& cell) const {
    if (cell.TitleLength() == 0 || cell.textSpace < 0)
        return false;
    Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    // Text exactly as wide as textSpace counts as fitting. A negative textSpace means no cut-off
    // is reported, whatever the text.
    return cell.textSpace < GetTextBounds(font, cell.Title()).cx;
}

bool CDuiGridCtrl::ContentTruncated(const GridItemInfo& cell) const {
    if (cell.Content().IsEmpty() || cell.textSpace < 0)
        return false;
    Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    return cell.textSpace < GetTextBounds(font, cell.Content()).cx;
}

void CDuiGridCtrl::HideCellTip() {
    if (tipRow != -1)
        ClearTooltip();
    tipRow = -1;
    tipColumn = -1;
    tipOffset = 0;
}

void CDuiGridCtrl::ResizeColumn(int column, int x) {
    if (column < 0 || column >= GetColumnCount())
        return;
    const CRect& header = columns[static_cast<size_t>(column)].rcHeader;
    // x is in content coordinates. For a header from 100 to 180 and x = 200 the width becomes 80 +
    // 20 = 100. Dragging left of the header's left edge gives a negative width, which is ignored,
    // so the column keeps its last one.
    int width = header.Width() + (x - header.right);
    if (width < 0)
        return;
    bool lastColumn = column == GetColumnCount() - 1;
    SetColumnWidth(column, width, lastColumn ? -1 : columns[static_cast<size_t>(column) + 1].nWidth);
}

// ---- Paging -------------------------------------------------------------------------------------------------

bool CDuiGridCtrl::PagerClick(CPoint point) {
    if (!IsPaging())
        return false;
    if (prevPageBox.PtInRect(point) && currentPage > 1) {
        // Another page exists if rows remain after the current one: with 45 rows and 20 to a page,
        // page 2 leaves 5 and moves on, page 3 leaves -15 and stays.
        --currentPage;
    } else if (nextPageBox.PtInRect(point) && GetRowCount() - pageRowSize * currentPage >= 1) {
        ++currentPage;
    } else if (pageNumBox.PtInRect(point) && !pagePopup) {
        pagePopup = new CPopupPageNum(GetPageCount(), currentPage, this);
        CRect area(nextPageBox.left - 400, nextPageBox.bottom - 70, nextPageBox.left, nextPageBox.bottom);
        CDlgBase* dialog = GetParentDialog(TRUE);
        BOOL opened = dialog ? dialog->OpenDlgPopup(pagePopup, area, PopupOpenerId, TRUE)
                             : OpenPopup(pagePopup, area, PopupOpenerId, TRUE);
        if (!opened)
            pagePopup = nullptr; // gone with its window that could not be made; the next click tries again
        return true;
    } else {
        return false;
    }
    CalcRowsLayout();
    ComputeView();
    Repaint();
    return true;
}

void CDuiGridCtrl::OnPagePopupClosed(CPopupPageNum* closed) {
    // Compares pointers so that a notice from some other popup leaves the one now held in place.
    if (pagePopup == closed)
        pagePopup = nullptr;
}
