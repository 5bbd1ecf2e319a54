/*
 * Draws a page slider and turns mouse input into page choices for the grid. Drawing lays out the
 * track and stores the marker's rectangle, and the mouse hooks test against these stored values,
 * so they follow whatever was drawn last. Clicks, drags and the wheel all end in ChoosePage, which
 * updates the current page, tells the parent and repaints. The grid pointer is used once more on
 * destruction, so the grid has to detach itself if it goes first.
 */
#include "dui/views/PopupPageNum.h"

#include "dui/views/DuiGridCtrl.h"
#include "platform/gdi/Gdi.h"

#include <cmath>

// The page count is raised to at least 1, but the current page is taken as given; drawing shows no
// marker while it is out of range.
CPopupPageNum::CPopupPageNum(int pages, int current, CDuiGridCtrl* owner)
    : pageCount(pages < 1 ? 1 : pages), currentPage(current), grid(owner) {
    SetParentObject(owner);
    width = 400;
    height = 70;
}

// Lets the grid drop its pointer to this popup. After DetachGrid the pointer is null and the call
// is skipped.
CPopupPageNum::~CPopupPageNum() {
    if (grid)
        grid->OnPagePopupClosed(this);
}

// A client area of 400 by 70 gives a track from 36 to 364 at height 35. The side margins leave
// room for the marker, which reaches 15 pixels to either side of its page.
void CPopupPageNum::LayoutTrack(CRect client) {
    client.DeflateRect(1, 1);
    trackLeft = client.left + 35;
    trackRight = client.right - 35;
    trackY = (client.top + client.bottom) / 2;
}

int CPopupPageNum::PageFromX(int x) const {
    if (x < trackLeft)
        return 1;
    // A single page has no steps, and the division below would be by zero.
    if (x > trackRight || pageCount < 2)
        return x > trackRight ? pageCount : 1;
    double step = static_cast<double>(trackRight - trackLeft) / (pageCount - 1);
    // Rounds to the nearest page. With the track from 36 to 364 and 5 pages a step is 82 pixels,
    // so x = 150 lies 1.39 steps in and gives page 2.
    return static_cast<int>(std::lround((x - trackLeft) / step)) + 1;
}

std::vector<CPopupPageNum::Tick> CPopupPageNum::Ticks() const {
    std::vector<Tick> ticks;
    if (pageCount < 2)
        return ticks;
    int span = trackRight - trackLeft;
    ticks.push_back({trackLeft, 1});
    // Rounds up the spacing so that at most 14 ticks appear. For 40 pages, (39 + 12) / 13 gives 3:
    // the inner labels run 4, 7, up to 37, with 1 and 40 at the ends.
    int d = (pageCount - 1 + 12) / 13;
    // k counts pages from zero. The last page is left out because it is added afterwards exactly
    // at the track's right end.
    for (int k = d; k + 1 < pageCount; k += d)
        ticks.push_back({trackLeft + static_cast<int>(std::floor(static_cast<double>(k) / (pageCount - 1) * span)),
                         k + 1});
    ticks.push_back({trackRight, pageCount});
    return ticks;
}

void CPopupPageNum::DrawWindowEx(HDC dc, CRect rect) {
    HBRUSH frame = CreateSolidBrush(0x707070);
    FillRect(dc, &rect, frame);
    DeleteObject(frame);
    CRect inner = rect;
    inner.DeflateRect(1, 1);
    HBRUSH back = CreateSolidBrush(0x1F1F1F);
    FillRect(dc, &inner, back);
    DeleteObject(back);
    // Takes the full rectangle, not the inner one, because LayoutTrack removes the border itself.
    LayoutTrack(rect);
    HPEN trackPen = CreatePen(PS_SOLID, 3, 0x707070);
    HFONT font = CreateFontW(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微軟正黑體");
    HGDIOBJ oldPen = SelectObject(dc, trackPen);
    HGDIOBJ oldFont = SelectObject(dc, font);
    MoveToEx(dc, trackLeft, trackY, nullptr);
    LineTo(dc, trackRight, trackY);
    if (pageCount > 1) {
        HPEN tickPen = CreatePen(PS_SOLID, 2, 0x707070);
        SelectObject(dc, tickPen);
        SetTextAlign(dc, TA_CENTER);
        SetTextColor(dc, 0x707070);
        SetBkMode(dc, TRANSPARENT);
        for (const Tick& tick : Ticks()) {
            MoveToEx(dc, tick.x, trackY - 2, nullptr);
            LineTo(dc, tick.x, trackY + 3);
            CString label;
            label.Format(L"%d", tick.label);
            TextOutW(dc, tick.x, inner.bottom - 16, label.GetString(), label.GetLength());
        }
        if (currentPage >= 1 && currentPage <= pageCount) {
            // A COLORREF holds blue in its high byte, so both are blues, the brighter one while
            // dragging.
            COLORREF color = dragging ? 0xFFA000 : 0xC08000;
            HBRUSH markerBrush = CreateSolidBrush(color);
            HPEN markerPen = CreatePen(PS_SOLID, 1, color);
            SelectObject(dc, markerPen);
            HGDIOBJ oldBrush = SelectObject(dc, markerBrush);
            // Uses the same formula as Ticks, so the marker sits on its page's tick. On a track
            // from 36 to 364, page 3 of 5 lands at 200, which PageFromX maps back to 3. The
            // enclosing check for more than one page keeps the divisor above zero.
            int x = trackLeft + static_cast<int>(std::floor(static_cast<double>(currentPage - 1) / (pageCount - 1) *
                                                            (trackRight - trackLeft)));
            markerRect = CRect(x - 15, trackY - 15, x + 15, trackY + 15);
            Ellipse(dc, markerRect.left, markerRect.top, markerRect.right, markerRect.bottom);
            SetTextColor(dc, 0xFFFFFF);
            CString label;
            label.Format(L"%d", currentPage);
            TextOutW(dc, x, trackY - 7, label.GetString(), label.GetLength());
            SelectObject(dc, oldBrush);
            DeleteObject(markerBrush);
            DeleteObject(markerPen);
        }
        SelectObject(dc, trackPen);
        DeleteObject(tickPen);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(trackPen);
    DeleteObject(font);
}

// The page is stored before the message goes out, so a receiver that looks at the popup sees the
// new value. Callers compare with the current page first, so an unchanged page is not sent again.
void CPopupPageNum::ChoosePage(int page) {
    currentPage = page;
    SendMessageToParent(CDuiGridCtrl::PageNumberChosen, static_cast<WPARAM>(page), 0);
    if (GetSafeHwnd())
        ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// A press on the marker only starts a drag. Elsewhere only x counts, so a press at any height
// jumps to the nearest page.
BOOL CPopupPageNum::OnLButtonDownHook(int x, int y) {
    if (markerRect.PtInRect(CPoint(x, y))) {
        dragging = true;
        return TRUE;
    }
    int page = PageFromX(x);
    if (page == currentPage)
        return FALSE;
    ChoosePage(page);
    return TRUE;
}

// The grid is told each time the drag reaches another page, not on release, so it follows the
// marker while the button is still down.
BOOL CPopupPageNum::OnMouseMoveHook(int x, int y) {
    if (!dragging)
        return FALSE;
    int page = PageFromX(x);
    (void)y;
    if (page == currentPage)
        return FALSE;
    ChoosePage(page);
    return TRUE;
}

BOOL CPopupPageNum::OnLButtonUpHook(int, int) {
    bool was = dragging;
    dragging = false;
    return was ? TRUE : FALSE;
}

// The button may be released outside the window, where this popup would not see it, so leaving
// ends the drag. The page chosen last stays.
BOOL CPopupPageNum::OnMouseLeave() {
    if (dragging) {
        dragging = false;
        if (GetSafeHwnd())
            ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
    }
    return TRUE;
}

// Moves one page per message however large the delta is; zero counts as forward. At page 1 a
// backward turn gives 0, is limited to 1 again and sends nothing.
BOOL CPopupPageNum::OnMouseWheel(short delta) {
    int page = delta <= 0 ? currentPage + 1 : currentPage - 1;
    page = std::max(1, std::min(page, pageCount));
    if (page != currentPage)
        ChoosePage(page);
    return TRUE;
}

// The wheel is used up here and does not reach the base class. Mouse leave goes to the base first,
// and its answer is the one returned.
BOOL CPopupPageNum::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg == WM_MOUSEWHEEL) {
        OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        if (result)
            *result = 0;
        return TRUE;
    }
    if (msg == WM_MOUSELEAVE) {
        BOOL handled = CDlgPopup::OnWndMsg(msg, wParam, lParam, result);
        OnMouseLeave();
        return handled;
    }
    return CDlgPopup::OnWndMsg(msg, wParam, lParam, result);
}
