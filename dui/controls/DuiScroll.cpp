/*
 * Keeps a thumb on a pixel track in step with a position in a range, in both directions. Setters
 * and attributes change the numbers and call Refresh, which places the thumb from the position and
 * drops the cached picture. Arrow clicks, track clicks and drags go through MoveThumb instead,
 * which derives the position from the thumb and reports it to the parent. Length, Start, End and
 * Along reduce both orientations to one axis, so the arithmetic exists once. DrawControl rebuilds
 * the cached bitmap only when it is stale or the size changed, then copies it out.
 */
#include "dui/controls/DuiScroll.h"

#include "dui/controls/DuiButton.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr int ArrowImageSize = 14;
constexpr int PieceBorder = 2;
constexpr UINT ArrowClick = 2;

} // namespace

CDuiScroll::CDuiScroll(HWND hWnd, CDuiObject* parentObject, Orientation axis)
    : CControlBaseFont(hWnd, parentObject), orientation(axis) {
    // The arrows must exist before Refresh, which dereferences both of them when the scrollable
    // flag flips.
    CreateArrows();
    Refresh(FALSE);
}

CDuiScroll::CDuiScroll(HWND hWnd, CDuiObject* parentObject, Orientation axis, UINT controlId, CRect controlRect,
                       BOOL isVisible)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, L"", isVisible, FALSE, TRUE, L"", 12, 0),
      orientation(axis) {
    CreateArrows();
    Refresh(FALSE);
}

// A bar destroyed in mid-drag gives up the mouse capture, so the host does not keep a pointer to a
// dead control.
CDuiScroll::~CDuiScroll() {
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        if (host->GetCaptureControl() == this)
            host->SetCaptureControl(nullptr);
}

void CDuiScroll::CreateArrows() {
    // The ids are 1 and 2 on a vertical bar, 3 and 4 on a horizontal one. HandleMessage relies on
    // them: 1 and 3 move back, 2 and 4 move forward.
    UINT first = orientation == Vertical ? 1 : 3;
    firstArrow = new CDuiButton(ownerWnd, this, first, CRect(), L"", TRUE, FALSE);
    secondArrow = new CDuiButton(ownerWnd, this, first + 1, CRect(), L"", TRUE, FALSE);
    for (CDuiButton* arrow : {firstArrow, secondArrow}) {
        arrow->tabStop = FALSE;
        arrow->showFocus = 0;
        AddControl(arrow);
    }
}

BOOL CDuiScroll::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"scroll") == 0) || CControlBaseFont::IsClass(className);
}

// ---- Geometry -----------------------------------------------------------------------------------------------

int CDuiScroll::Length() const {
    return orientation == Vertical ? rect.Height() : rect.Width();
}

int CDuiScroll::Start() const {
    return orientation == Vertical ? rect.top : rect.left;
}

int CDuiScroll::End() const {
    return orientation == Vertical ? rect.bottom : rect.right;
}

int CDuiScroll::Along(CPoint point) const {
    return orientation == Vertical ? point.y : point.x;
}

int CDuiScroll::ThumbStart() const {
    return orientation == Vertical ? thumbRect.top : thumbRect.left;
}

int CDuiScroll::ThumbEnd() const {
    return orientation == Vertical ? thumbRect.bottom : thumbRect.right;
}

// Start and end run along the bar in the same coordinates as rect; across it the thumb takes the
// full thickness.
void CDuiScroll::SetThumbSpan(int start, int end) {
    if (orientation == Vertical)
        thumbRect.SetRect(rect.left, start, rect.right, end);
    else
        thumbRect.SetRect(start, rect.top, end, rect.bottom);
}

// The thumb takes the share of the track that the page takes of the maximum range, but a result
// under 100 pixels is replaced by the track less 50, held to 15..100. With a track of 272, a page
// of 300 and a maximum of 1000 the share gives 81, so the length becomes 100; a track of 100 would
// give 50.
int CDuiScroll::ThumbLength() const {
    int track = TrackLength();
    // A maximum range of 0 or less shows the whole track as the view.
    double share = maxRange > 0 ? static_cast<double>(pageRange) / maxRange : 1.0;
    int length = std::max(arrowSize / 2, static_cast<int>(share * track));
    if (length < 100)
        length = std::clamp(track - 50, 15, 100);
    return length;
}

// Only the drawn thumb is held inside the track here; currentPos is passed to the parent and
// returned as it stands, even when it lies outside the range.
int CDuiScroll::Refresh(BOOL notify) {
    // The class check is what makes the downcast valid, as the parent is held as a more general
    // type.
    if (notify && parent && parent->IsClass(L"control"))
        static_cast<CControlBase*>(parent)->PropagateScrollOffset(currentPos);
    // A page of 0 asks for an automatic one: the bar's length, or a tenth of the maximum when that
    // exceeds ten lengths. A length of 200 with a maximum of 3000 gives 300. The result is stored,
    // so a later resize does not recompute it; autoPage lets SetScrollMaxRange do so.
    if (pageRange == 0) {
        pageRange = Length();
        if (maxRange > 10 * Length())
            pageRange = maxRange / 10;
        autoPage = 1;
    }
    int length = ThumbLength();
    double lowest = Start() + arrowSize;
    double share = maxRange > 0 ? static_cast<double>(currentPos) / maxRange : 0.0;
    // Example: a bar from 0 to 300 with 14-pixel arrows has a track of 272. With a thumb of 100, a
    // maximum of 1000 and a position of 500, the start is 0.5 * 172 + 14 = 100.
    double start = std::max(lowest, share * (TrackLength() - length) + Start() + arrowSize);
    // The start may not pass a point half an arrow before the far arrow, however large the
    // position is.
    double highest = End() - arrowSize - arrowSize / 2;
    if (start > highest)
        start = highest;
    int thumbStart = static_cast<int>(start);
    SetThumbSpan(thumbStart, thumbStart + length);

    // A page that covers the whole range leaves nothing to scroll: the arrows hide, the mouse
    // handlers refuse input and drawing leaves out the thumb.
    std::int32_t nowScrollable = pageRange < maxRange ? 1 : 0;
    if (nowScrollable != scrollable) {
        scrollable = nowScrollable;
        firstArrow->SetVisible(scrollable);
        secondArrow->SetVisible(scrollable);
    }
    // Not a repaint: the next drawing rebuilds the cached bar.
    updated = FALSE;
    return currentPos;
}

int CDuiScroll::MoveThumb(int delta) {
    if (delta == 0)
        return 0;
    // The limit keeps the thumb between the arrows. The outer comparison with 0 stops a thumb
    // already past a limit from being pushed against the requested direction: it stays put and the
    // answer is 0.
    if (delta < 0)
        delta = std::min(0, std::max(delta, Start() + arrowSize - ThumbStart()));
    else
        delta = std::max(0, std::min(delta, End() - arrowSize - ThumbEnd()));
    if (delta == 0)
        return 0;
    SetThumbSpan(ThumbStart() + delta, ThumbEnd() + delta);
    // This reverses the placing in Refresh. With a track of 272, a thumb of 100 and a maximum of
    // 1000, moving the start from 100 to 110 gives 1000 * 96 / 172 = 558. One pixel is worth
    // several units here, so positions reached by thumb are coarser than those set directly. The
    // product is 64-bit because range times pixels can exceed an int.
    int travel = TrackLength() - ThumbLength();
    // A track no longer than the thumb has no travel; the position stays at its start.
    currentPos =
        travel > 0 ? static_cast<int>(static_cast<long long>(maxRange) * (ThumbStart() - Start() - arrowSize) / travel)
                   : 0;
    UpdateControl(TRUE, FALSE);
    // The message goes out after the thumb, the position and the redraw request are settled, so
    // the parent's handler sees a consistent bar.
    SendMessage(MSG_SCROLL_POSITION, static_cast<WPARAM>(currentPos), 0);
    return delta;
}

void CDuiScroll::SetControlRect(int left, int top, int right, int bottom) {
    CControlBaseFont::SetControlRect(left, top, right, bottom);
    Refresh(TRUE);
    // Refresh touches the arrows' visibility only when scrollable flips, so it is set again for a
    // layout that leaves the flag unchanged.
    firstArrow->SetVisible(scrollable);
    secondArrow->SetVisible(scrollable);
    if (orientation == Vertical) {
        firstArrow->SetRect(left, top, right, top + arrowSize);
        secondArrow->SetRect(left, bottom - arrowSize, right, bottom);
    } else {
        firstArrow->SetRect(left, top, left + arrowSize, bottom);
        secondArrow->SetRect(right - arrowSize, top, right, bottom);
    }
}

// ---- Owners' setters ----------------------------------------------------------------------------------------

int CDuiScroll::SetScrollMaxRange(int maximum) {
    maxRange = maximum;
    // Clearing an automatic page makes Refresh derive it from the new maximum; a page set through
    // SetScrollSize is kept.
    if (autoPage)
        pageRange = 0;
    Refresh(TRUE);
    return 1;
}

int CDuiScroll::SetScrollCurrentPos(int position) {
    // The position is stored without limits, unlike in ScrollRow. The parent learns of it through
    // the offset Refresh propagates, not through MSG_SCROLL_POSITION.
    currentPos = position;
    Refresh(TRUE);
    return 1;
}

// A page of 0 switches back to the automatic page, which Refresh fills in at once; a row of 0
// keeps the current row.
int CDuiScroll::SetScrollSize(int page, int row) {
    pageRange = page;
    if (page != 0)
        autoPage = 0;
    if (row != 0)
        rowRange = row;
    Refresh(TRUE);
    return 1;
}

int CDuiScroll::ScrollRow(int rows) {
    int before = currentPos;
    // The sum is 64-bit so that a large row count cannot overflow before the clamp. From 380 with
    // rows of 40 and a maximum of 400, one row gives 420, held to 400, and answers 1; the next
    // answers 0. A negative maximum counts as 0.
    long long next = static_cast<long long>(currentPos) + static_cast<long long>(rows) * rowRange;
    currentPos = static_cast<int>(std::clamp<long long>(next, 0, std::max(0, maxRange)));
    Refresh(TRUE);
    return currentPos != before ? 1 : 0;
}

// ---- Attributes and images ----------------------------------------------------------------------------------

HRESULT CDuiScroll::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The base class gets the first try; only attributes it rejects with a failure code reach the
    // bar's own names.
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    std::int32_t CDuiScroll::*number = n == L"maxrange"    ? &CDuiScroll::maxRange
                                       : n == L"curpos"    ? &CDuiScroll::currentPos
                                       : n == L"pagerange" ? &CDuiScroll::pageRange
                                       : n == L"rowrange"  ? &CDuiScroll::rowRange
                                                           : nullptr;
    if (number) {
        // An empty value is refused and leaves the number as it was.
        if (value.IsEmpty())
            return E_FAIL;
        this->*number = DuiParseInt(value);
        Refresh(TRUE);
        return loading ? 1 : 0;
    }
    // Each orientation accepts only its own pair of names, so a vertical bar fails on "leftimg".
    bool vertical = orientation == Vertical;
    if (n == (vertical ? L"upimg" : L"leftimg"))
        return SetUpLeftImage(value, loading);
    if (n == (vertical ? L"downimg" : L"rightimg"))
        return SetDownRightImage(value, loading);
    return E_FAIL;
}

HRESULT CDuiScroll::SetUpLeftImage(const CString& reference, BOOL loading) {
    return SetArrowImage(firstArrow, reference, loading);
}

HRESULT CDuiScroll::SetDownRightImage(const CString& reference, BOOL loading) {
    return SetArrowImage(secondArrow, reference, loading);
}

HRESULT CDuiScroll::SetArrowImage(CDuiButton* arrow, CString reference, BOOL loading) {
    if (reference.IsEmpty())
        return E_FAIL;
    // A "skin:" reference is replaced by the text registered for it; one that resolves to nothing
    // fails before the arrow is touched.
    if (reference.Find(L"skin:") == 0) {
        reference = DuiSystem::Instance()->GetSkin(reference);
        if (reference.IsEmpty())
            return E_FAIL;
    }
    if (!arrow->SetImageByText(reference))
        return E_FAIL;
    // The arrows take up no room until an image has loaded. The thumb and the arrow rectangles are
    // not recomputed here; SetControlRect does both.
    arrowSize = ArrowImageSize;
    return loading ? 1 : 0;
}

// The image is a grid of four looks (the track, then the thumb normal, hovered and pressed) by
// three slices (first end, middle, last end). Looks are columns on a vertical bar and rows on a
// horizontal one, so a vertical image of 40 by 30 has cells of 10 by 10.
void CDuiScroll::GridCells() {
    if (!image)
        return;
    int columns = orientation == Vertical ? 4 : 3;
    int rows = orientation == Vertical ? 3 : 4;
    imageWidth = static_cast<std::int32_t>(image->GetWidth() / static_cast<UINT>(columns));
    imageHeight = static_cast<std::int32_t>(image->GetHeight() / static_cast<UINT>(rows));
}

BOOL CDuiScroll::SetImage(CString fileName) {
    BOOL loaded = CControlBaseFont::SetImage(fileName);
    GridCells();
    return loaded;
}

BOOL CDuiScroll::SetImage(UINT resourceId, CString resourceType) {
    BOOL loaded = CControlBaseFont::SetImage(resourceId, resourceType);
    GridCells();
    return loaded;
}

// ---- Messages of the arrows ---------------------------------------------------------------------------------

LRESULT CDuiScroll::OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HandleMessage(id, msg, wParam, lParam);
    return 0;
}

// The row is handed to MoveThumb as a pixel distance, while ScrollRow counts it in units of the
// position.
LRESULT CDuiScroll::HandleMessage(UINT controlId, UINT msg, WPARAM, LPARAM) {
    if (msg != ArrowClick)
        return 0;
    if (controlId == 1 || controlId == 3)
        MoveThumb(-rowRange);
    else if (controlId == 2 || controlId == 4)
        MoveThumb(rowRange);
    return 0;
}

LRESULT CDuiScroll::InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase*) {
    CRect invalid(left, top, right, bottom);
    CControlBase::InvalidateRect(&invalid, erase);
    return 0;
}

// ---- Mouse --------------------------------------------------------------------------------------------------

BOOL CDuiScroll::OnControlLButtonDown(UINT, CPoint point) {
    if (!scrollable || disabled)
        return FALSE;
    // A press beside the thumb pages towards the pointer. The step is the page's share of the
    // track in pixels: 272 * 300 / 1000 = 81.
    if (!thumbRect.PtInRect(point)) {
        int step = maxRange > 0 ? static_cast<int>(static_cast<long long>(TrackLength()) * pageRange / maxRange) : 0;
        return MoveThumb(Along(point) < ThumbStart() ? -step : step) != 0;
    }
    std::int32_t previous = thumbState;
    thumbState = ThumbPressed;
    dragAnchor = Along(point);
    // With the capture held, the drag goes on when the pointer leaves the bar.
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->SetCaptureControl(this);
    if (thumbState == previous)
        return FALSE;
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

BOOL CDuiScroll::OnControlMouseMove(UINT, CPoint point) {
    if (!scrollable || disabled)
        return FALSE;
    if (thumbState == ThumbPressed) {
        // The anchor advances only by what the thumb really moved. If the pointer goes from 150 to
        // 200 but the thumb has 30 pixels left, the anchor stops at 180, and the thumb turns back
        // only once the pointer is below 180.
        dragAnchor += MoveThumb(Along(point) - dragAnchor);
        return TRUE;
    }
    // A button pressed elsewhere and dragged across the bar causes no hover effect.
    if (leftDown)
        return FALSE;
    std::int32_t previousState = thumbState;
    std::int32_t previousOver = mouseOver;
    mouseOver = rect.PtInRect(point) ? 1 : 0;
    thumbState = mouseOver && thumbRect.PtInRect(point) ? ThumbHover : ThumbNormal;
    if (thumbState == previousState && mouseOver == previousOver && updated)
        return FALSE;
    SetUpdate(FALSE);
    UpdateControl(TRUE, FALSE);
    CControlBase::InvalidateRect(&rect, TRUE);
    return TRUE;
}

BOOL CDuiScroll::OnControlLButtonUp(UINT, CPoint point) {
    // The capture is released before the checks below, so a bar disabled or made unscrollable
    // during a drag still lets the mouse go.
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        if (host->GetCaptureControl() == this)
            host->SetCaptureControl(nullptr);
    if (!scrollable || disabled)
        return FALSE;
    std::int32_t previous = thumbState;
    dragAnchor = -1;
    thumbState = thumbRect.PtInRect(point) ? ThumbHover : ThumbNormal;
    if (thumbState == previous)
        return FALSE;
    UpdateControl(TRUE, FALSE);
    return TRUE;
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CDuiScroll::DrawPiece(Gdiplus::Graphics& graphics, int cell, const CRect& area) {
    int cw = imageWidth;
    int ch = imageHeight;
    if (orientation == Vertical) {
        int x = cell * cw;
        DrawImageFrame(graphics, image, CRect(area.left, area.top, area.right, area.top + ch), x, 0, cw, ch,
                       PieceBorder);
        Gdiplus::RectF middle(static_cast<Gdiplus::REAL>(area.left), static_cast<Gdiplus::REAL>(area.top + ch),
                              static_cast<Gdiplus::REAL>(area.Width()),
                              static_cast<Gdiplus::REAL>(area.Height() - 2 * ch));
        if (middle.Height > 0)
            graphics.DrawImage(image, middle, static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(ch),
                               static_cast<Gdiplus::REAL>(cw), static_cast<Gdiplus::REAL>(ch), Gdiplus::UnitPixel);
        DrawImageFrame(graphics, image, CRect(area.left, area.bottom - ch, area.right, area.bottom), x, 2 * ch, cw, ch,
                       PieceBorder);
    } else {
        int y = cell * ch;
        DrawImageFrame(graphics, image, CRect(area.left, area.top, area.left + cw, area.bottom), 0, y, cw, ch,
                       PieceBorder);
        Gdiplus::RectF middle(static_cast<Gdiplus::REAL>(area.left + cw), static_cast<Gdiplus::REAL>(area.top),
                              static_cast<Gdiplus::REAL>(area.Width() - 2 * cw),
                              static_cast<Gdiplus::REAL>(area.Height()));
        if (middle.Width > 0)
            graphics.DrawImage(image, middle, static_cast<Gdiplus::REAL>(cw), static_cast<Gdiplus::REAL>(y),
                               static_cast<Gdiplus::REAL>(cw), static_cast<Gdiplus::REAL>(ch), Gdiplus::UnitPixel);
        DrawImageFrame(graphics, image, CRect(area.right - cw, area.top, area.right, area.bottom), 2 * cw, y, cw, ch,
                       PieceBorder);
    }
}

void CDuiScroll::DrawControl(HDC dc, CRect) {
    int width = rect.Width();
    int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    if (!updated || memWidth != width || memHeight != height) {
        PrepareMemDC(dc, width, height);
        // What lies behind the bar is copied in first, so it shows wherever the pieces do not
        // cover it, and is all there is when the bar cannot scroll.
        BitBlt(memDC, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY);
        if (scrollable && image && imageWidth > 0 && imageHeight > 0) {
            Gdiplus::Graphics graphics(memDC);
            // The track appears only while the pointer is over the bar.
            if (mouseOver) {
                CRect track = orientation == Vertical ? CRect(0, arrowSize, width, height - arrowSize)
                                                      : CRect(arrowSize, 0, width - arrowSize, height);
                DrawPiece(graphics, 0, track);
            }
            // thumbRect is in the coordinates of rect, while the bitmap starts at 0, 0. Look 0 is
            // the track, so the thumb states 0 to 2 select looks 1 to 3.
            CRect thumb = thumbRect;
            thumb.OffsetRect(-rect.left, -rect.top);
            DrawPiece(graphics, 1 + thumbState, thumb);
        }
    }
    BitBlt(dc, rect.left, rect.top, width, height, memDC, 0, 0, SRCCOPY);
}
