/*
 * Keeps a list of selectable rows, lays them out, paints them and turns pointer and key input into
 * reports to the parent. Layout is the hub: it gives the rows their rectangles in content
 * coordinates, sizes the window and sets up the scroll bar, so a change to the rows or to
 * currentRow must be followed by it. Painting subtracts ScrollOffset from those rectangles, while
 * the pointer hooks add it to the window's y before testing them. currentRow is both highlight and
 * choice: pointer and keys move it, and a button release or Return reports it.
 */
#include "dui/controls/PopupList.h"

#include "dui/controls/DuiComboBox.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <utility>

namespace {

// Two-line lists give the current row 44 pixels, the rows beside it 33 and the rest 24. Layout
// adds the differences to contentHeight as the literals 20 and 18, so those must change together
// with these heights.
constexpr int kRowHeight = 24;
constexpr int kCurrentTwoLine = 44;
constexpr int kNeighbourTwoLine = 33;
constexpr UINT kScrollBarId = 1;

// The caller owns the returned image; an empty name gives null without asking the loader.
Gdiplus::Image* LoadFile(const CString& file) {
    Gdiplus::Image* image = nullptr;
    if (!file.IsEmpty())
        DuiSystem::Instance()->LoadImageFile(file, FALSE, image);
    return image;
}

// An id of 0 means no image and gives null.
Gdiplus::Image* LoadResource(UINT id, const CString& type) {
    Gdiplus::Image* image = nullptr;
    if (id)
        LoadImageFromResource(id, type, FALSE, image);
    return image;
}

} // namespace

CPopupList::CPopupList() {
    // Without a DuiSystem instance the face name stays empty.
    fontFace = DuiSystem::Instance() ? DuiSystem::Instance()->ResolveFontFace(L"") : CString(L"");
    scrollBar = new CDuiScrollVertical(nullptr, this, kScrollBarId, CRect(0, 0, 0, 0), FALSE);
    controls.push_back(scrollBar);
}

// Row has no destructor of its own, so the images held by the rows are deleted here. The
// dynamic_cast gives null for a missing owner as well as for one that is not a combo box, and both
// skip ListGone.
CPopupList::~CPopupList() {
    for (Row& row : rows)
        delete row.image;
    delete headImage;
    delete deleteImage;
    if (auto* combo = dynamic_cast<CDuiComboBox*>(ownerObject))
        combo->ListGone(this);
}

// ---- Rows ---------------------------------------------------------------------------------------------------

int CPopupList::AddRow(const CString& name, const CString& desc, const CString& value, int imageId,
                       const CString& imageFile, DWORD nameColor, DWORD descColor) {
    // The image file is tried before the resource id. The result is the new row count, so the
    // added row's index is one less.
    Row row;
    row.name = name;
    row.desc = desc;
    row.value = value;
    row.imageId = imageId;
    row.imageFile = imageFile;
    row.nameColor = nameColor;
    row.descColor = descColor;
    row.image = LoadFile(imageFile);
    // GDI+ can hand back an image object whose loading failed; its width is then 0, and it is
    // deleted before the resource takes its place.
    if (!row.image || row.image->GetWidth() == 0) {
        delete row.image;
        row.image = LoadResource(static_cast<UINT>(imageId), L"PNG");
    }
    if (row.image) {
        row.imageWidth = static_cast<std::int32_t>(row.image->GetWidth());
        row.imageHeight = static_cast<std::int32_t>(row.image->GetHeight());
    }
    rows.push_back(std::move(row));
    // The first row added becomes current, so a filled list starts with a highlight.
    if (currentRow == -1)
        currentRow = 0;
    Layout(true);
    return static_cast<int>(rows.size());
}

// Returns false for an index outside the rows. currentRow steps back only when it would pass the
// end: deleting the last of three rows while it is current moves it from 2 to 1, and deleting the
// sole row makes it -1, the mark of an empty list.
bool CPopupList::DeleteRow(int index) {
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return false;
    delete rows[static_cast<size_t>(index)].image;
    rows.erase(rows.begin() + index);
    if (currentRow > static_cast<int>(rows.size()) - 1)
        --currentRow;
    Layout(true);
    Repaint();
    return true;
}

// Makes the first row with this value current and scrolls it into view. Without a match nothing
// changes, and the parent gets no report either way.
void CPopupList::SetSelectValue(const CString& value) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].value == value) {
            currentRow = static_cast<int>(i);
            Layout(true);
            Repaint();
            return;
        }
}

// When the index is out of range, text keeps what it held.
bool CPopupList::GetRowName(int index, CString& text) const {
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return false;
    text = rows[static_cast<size_t>(index)].name;
    return true;
}

bool CPopupList::GetRowValue(int index, CString& text) const {
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return false;
    text = rows[static_cast<size_t>(index)].value;
    return true;
}

// ---- Setters ------------------------------------------------------------------------------------------------

void CPopupList::SetScrollImage(const CString& reference) {
    // A "skin:" reference is first exchanged for what the skin names. A result with a dot is taken
    // as a file name, one without as a resource number, tried as PNG and then as BMP.
    CString resolved = reference;
    if (resolved.Find(L"skin:") == 0)
        resolved = DuiSystem::Instance()->GetSkin(resolved);
    if (resolved.IsEmpty())
        return;
    if (resolved.Find(L'.') < 0) {
        UINT id = static_cast<UINT>(DuiParseInt(resolved));
        if (!scrollBar->SetImage(id, L"PNG"))
            scrollBar->SetImage(id, L"BMP");
    } else {
        scrollBar->SetImage(resolved);
    }
}

// The old image is freed first, as the list owns the one it holds; an id of 0 just removes it.
void CPopupList::SetHeadImage(UINT resourceId, const CString& type) {
    delete headImage;
    headImage = LoadResource(resourceId, type);
}

void CPopupList::SetHeadImage(const CString& file) {
    delete headImage;
    headImage = LoadFile(file);
}

// deleteRect is computed from this image's size in Layout, so the new image gets its place at the
// next Layout.
void CPopupList::SetDeleteImage(UINT resourceId, const CString& type) {
    delete deleteImage;
    deleteImage = LoadResource(resourceId, type);
}

void CPopupList::SetDeleteImage(const CString& file) {
    delete deleteImage;
    deleteImage = LoadFile(file);
}

// Row heights do not depend on the font, so a new size needs no Layout; it shows at the next
// paint.
void CPopupList::SetFont(const CString& face, int size, int style) {
    fontFace = face;
    fontSize = size;
    fontStyle = style;
}

HRESULT CPopupList::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDlgPopup::SetAttribute(attributeName, value, loading);
    // The base class sees every attribute first. When it accepts a width or height, the value is
    // mirrored here, because Layout works from listWidth and listHeight alone.
    if (result >= 0) {
        if (attributeName == L"width")
            listWidth = DuiParseInt(value);
        else if (attributeName == L"height")
            listHeight = DuiParseInt(value);
        return result;
    }
    // Reached when the base class declined the attribute; the size still counts for the list.
    if (attributeName == L"width" || attributeName == L"height") {
        (attributeName == L"width" ? listWidth : listHeight) = DuiParseInt(value);
        return 1;
    }
    if (attributeName == L"img-scroll") {
        SetScrollImage(value);
        return 1;
    }
    if (attributeName == L"scroll-width") {
        scrollWidth = DuiParseInt(value);
        return 1;
    }
    return E_FAIL;
}

// Rows are appended in document order, after the base class has loaded; if that fails, no row is
// added.
BOOL CPopupList::Load(DuiXmlNode node) {
    if (!CDlgPopup::Load(node))
        return FALSE;
    for (DuiXmlNode item = node.child(L"item"); item; item = item.next_sibling(L"item")) {
        CString name = item.attr(L"name"), desc = item.attr(L"desc"), value = item.attr(L"value");
        ParseDuiString(name);
        ParseDuiString(desc);
        ParseDuiString(value);
        CString image = item.attr(L"image");
        if (image.Find(L"skin:") == 0)
            image = DuiSystem::Instance()->GetSkin(image);
        int imageId = 0;
        // An image without a dot is a resource number: "12" becomes imageId 12 with an empty file
        // name, so AddRow goes straight to the resource.
        if (!image.IsEmpty() && image.Find(L'.') < 0) {
            imageId = DuiParseInt(image);
            image.Empty();
        }
        AddRow(name, desc, value, imageId, image, ParseColor(item.attr(L"crtext"), 0xFF001423).GetValue(),
               ParseColor(item.attr(L"crdesc"), 0xFFFFFFFF).GetValue());
    }
    return TRUE;
}

// ---- Layout -------------------------------------------------------------------------------------------------

int CPopupList::ClientHeight() const {
    // Before the window exists, this gives the height Layout will ask for, so scroll arithmetic
    // works early too.
    if (!m_hWnd)
        return listHeight != 0 ? listHeight : contentHeight;
    RECT rc;
    ::GetClientRect(m_hWnd, &rc);
    return rc.bottom - rc.top;
}

bool CPopupList::ScrollShown() const {
    return scrollBar->GetVisible() != FALSE;
}

// Converts the bar's position into pixels by which the content is shifted up. With content 244,
// client height 100 and maxRange 244, position 122 gives 144 * 122 / 244 = 72. A hidden bar or an
// empty range means no shift, which also avoids dividing by zero.
int CPopupList::ScrollOffset() const {
    if (!ScrollShown() || scrollBar->maxRange <= 0)
        return 0;
    return (contentHeight - ClientHeight()) * scrollBar->currentPos / scrollBar->maxRange;
}

// Recomputes everything that depends on the rows or the current row. Pass true to bring the
// current row into view, as keys and selection do; hovering passes false so that the list does not
// scroll under the pointer.
void CPopupList::Layout(bool scrollToCurrent) {
    singleLine = std::none_of(rows.begin(), rows.end(), [](const Row& r) { return !r.desc.IsEmpty(); });
    const int n = static_cast<int>(rows.size());
    // The 4 is a margin of 2 above and below. In two-line lists the current row adds 20 and its
    // two neighbours 9 each. Both neighbours are counted even when the current row is first or
    // last, so the height stays the same while the highlight moves.
    contentHeight = n * kRowHeight + 4;
    if (!singleLine)
        contentHeight += 20 + (n >= 2 ? 18 : 0);
    int y = 2;
    for (int i = 0; i < n; ++i) {
        int h = kRowHeight;
        if (!singleLine)
            h = i == currentRow                                ? kCurrentTwoLine
                : (i == currentRow - 1 || i == currentRow + 1) ? kNeighbourTwoLine
                                                               : kRowHeight;
        rows[static_cast<size_t>(i)].rect = CRect(2, y, listWidth - 2, y + h);
        y += h;
    }
    // The delete image holds four frames side by side, hence the quarter width. It sits 9 pixels
    // from the right edge, centred on the current row, in the same content coordinates as the row.
    if (deleteImage && currentRow >= 0 && currentRow < n) {
        const CRect& row = rows[static_cast<size_t>(currentRow)].rect;
        int cw = static_cast<int>(deleteImage->GetWidth()) / 4, ch = static_cast<int>(deleteImage->GetHeight());
        int top = row.top + (row.Height() - ch) / 2 + 1;
        deleteRect = CRect(listWidth - cw - 9, top, listWidth - 9, top + ch);
    } else {
        deleteRect = CRect(0, 0, 0, 0);
    }
    int windowHeight = listHeight != 0 ? listHeight : contentHeight;
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, listWidth, windowHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A listHeight of 0 lets the window grow to its content, so a bar is needed only with a fixed
    // height that is too small.
    bool needed = listHeight != 0 && listHeight < contentHeight;
    if (needed && scrollToCurrent) {
        for (Row& row : rows)
            row.rect.right = listWidth - scrollWidth - 2;
        scrollBar->SetControlRect(listWidth - scrollWidth - 1, 1, listWidth - 1, listHeight - 1);
        if (currentRow >= 0 && currentRow < n) {
            const CRect& cur = rows[static_cast<size_t>(currentRow)].rect;
            int e = listHeight - 1;
            // s turns pixels into bar positions and v is the present shift in pixels. With content
            // 244 and listHeight 100, e is 99 and s is 244 / 146, about 1.67. Row 5 of a
            // single-line list ends at 146, so from position 0 the bar goes to 48 * 1.67, cut to
            // 80, which puts the row's end at the window's bottom. A row above the view is aligned
            // by its top instead.
            double s = static_cast<double>(contentHeight) / (contentHeight - e + 1);
            double v = scrollBar->currentPos / s;
            if (cur.bottom - e + 1 >= v)
                scrollBar->SetScrollCurrentPos(static_cast<int>((cur.bottom - e + 1) * s));
            else if (v >= cur.top)
                scrollBar->SetScrollCurrentPos(static_cast<int>(cur.top * s));
        }
    }
    scrollBar->SetVisible(needed ? TRUE : FALSE);
    scrollBar->SetScrollMaxRange(contentHeight);
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CPopupList::DrawWindowEx(HDC dc, CRect rect) {
    Gdiplus::Graphics g(dc);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    // backColor is a COLORREF, with red in the low byte, so it is taken apart by channel; the
    // hover and text colors are already ARGB. With a frame, a one-pixel border is left unpainted.
    Gdiplus::SolidBrush back{Gdiplus::Color(255, GetRValue(backColor), GetGValue(backColor), GetBValue(backColor))};
    if (noFrame)
        g.FillRectangle(&back, rect.left, rect.top, rect.Width(), rect.Height());
    else
        g.FillRectangle(&back, rect.left + 1, rect.top + 1, rect.Width() - 2, rect.Height() - 2);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    Gdiplus::FontFamily family(fontFace.GetString());
    Gdiplus::Font font(&family, static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    const int offset = ScrollOffset();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        CRect r = row.rect;
        r.OffsetRect(0, -offset);
        // Icons are squares 4 pixels lower than their row, starting 1 pixel in: up to 20 wide in
        // single-line lists and 40 in the current two-line row. Indents of 25 and 47 clear them
        // and keep the names of rows with icons aligned as the highlight moves.
        int indent = row.image ? (singleLine ? 25 : 47) : 5;
        bool current = static_cast<int>(i) == currentRow;
        if (current) {
            Gdiplus::SolidBrush hover{Gdiplus::Color(hoverColor)};
            g.FillRectangle(&hover, r.left, r.top, r.Width(), r.Height());
        }
        Gdiplus::SolidBrush nameBrush{Gdiplus::Color(row.nameColor)};
        float x = static_cast<float>(r.left + indent);
        float w = static_cast<float>(r.Width() - indent - 2);
        // The description appears only in the current row, which splits its height between name
        // and description; elsewhere the name has the full height.
        if (current && !row.desc.IsEmpty()) {
            float half = r.Height() / 2.0f;
            Gdiplus::SolidBrush descBrush{Gdiplus::Color(row.descColor)};
            g.DrawString(row.name.GetString(), row.name.GetLength(), &font,
                         Gdiplus::RectF(x, static_cast<float>(r.top + 1), w, half), &format, &nameBrush);
            g.DrawString(row.desc.GetString(), row.desc.GetLength(), &font,
                         Gdiplus::RectF(x, static_cast<float>(r.top) + half, w, half), &format, &descBrush);
        } else {
            g.DrawString(row.name.GetString(), row.name.GetLength(), &font,
                         Gdiplus::RectF(x, static_cast<float>(r.top), w, static_cast<float>(r.Height())), &format,
                         &nameBrush);
        }
    }
}

void CPopupList::DrawWindowEx2(HDC dc, CRect) {
    Gdiplus::Graphics g(dc);
    const int offset = ScrollOffset();
    if (deleteImage && currentRow >= 0 && currentRow < static_cast<int>(rows.size())) {
        int cw = static_cast<int>(deleteImage->GetWidth()) / 4, ch = static_cast<int>(deleteImage->GetHeight());
        // deleteState picks the frame: 0 at rest, 1 under the pointer, 2 pressed.
        g.DrawImage(deleteImage, Gdiplus::Rect(deleteRect.left, deleteRect.top - offset, cw, ch), deleteState * cw, 0,
                    cw, ch, Gdiplus::UnitPixel);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!row.image)
            continue;
        // The icon follows the row's height, so it grows as its row becomes current.
        int side = row.rect.Height() - 4;
        CRect square(row.rect.left + 1, row.rect.top + 2 - offset, row.rect.left + 1 + side,
                     row.rect.top + 2 - offset + side);
        g.DrawImage(row.image, Gdiplus::Rect(square.left, square.top, side, side), 0, 0, row.imageWidth,
                    row.imageHeight, Gdiplus::UnitPixel);
        if (headImage) {
            // The head image has two frames, and the right one goes with the current row. It is
            // drawn after the icon and so lies over it.
            int cw = static_cast<int>(headImage->GetWidth()) / 2;
            DrawImageFrame(g, headImage, square, static_cast<int>(i) == currentRow ? cw : 0, 0, cw,
                           static_cast<int>(headImage->GetHeight()), 5);
        }
    }
}

// Does nothing before the window exists. The background is not erased, since painting fills it.
void CPopupList::Repaint() {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

// ---- Pointer and keys ---------------------------------------------------------------------------------------

int CPopupList::RowAt(CPoint p) const {
    // Takes a point in content coordinates. PtInRect leaves out the bottom edge, so touching rows
    // do not compete: in a single-line list y = 26 belongs to row 1, not row 0.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].rect.PtInRect(p))
            return static_cast<int>(i);
    return -1;
}

BOOL CPopupList::OnMouseMoveHook(int x, int y) {
    RECT client{0, 0, listWidth, ClientHeight()};
    if (!::PtInRect(&client, POINT{x, y})) {
        deleteState = 0;
        return TRUE;
    }
    // Rows and deleteRect are tested in content coordinates, but the scroll bar in window
    // coordinates, because it does not move with the content.
    CPoint p(x, y + ScrollOffset());
    BOOL r = TRUE;
    if (currentRow < 0) {
        r = FALSE;
    } else if (rows[static_cast<size_t>(currentRow)].rect.PtInRect(p)) {
        int next = deleteImage && deleteRect.PtInRect(p) ? 1 : 0;
        r = next != deleteState;
        deleteState = next;
    }
    // Over the bar the highlight stays where it is, so dragging does not change the choice.
    if ((ScrollShown() && scrollBar->rect.PtInRect(CPoint(x, y))) || currentRow < 0)
        return r;
    int at = RowAt(p);
    if (at >= 0)
        currentRow = at;
    Layout(false);
    // Layout may have moved deleteRect to another row, so the state is worked out again for the
    // new place.
    deleteState = deleteImage && deleteRect.PtInRect(p) ? 1 : 0;
    Repaint();
    return TRUE;
}

BOOL CPopupList::OnLButtonDownHook(int x, int y) {
    // Remembered for the release, which may happen away from the bar after a drag.
    pressedOnScrollBar = ScrollShown() && scrollBar->rect.PtInRect(CPoint(x, y));
    if (deleteState == 1) {
        deleteState = 2;
        Repaint();
        return TRUE;
    }
    return FALSE;
}

// A release chooses the current row only if it falls inside that row. After a press on the delete
// image it reports a deletion if still over that image, and otherwise cancels the press. The row
// itself is not removed here; the parent is only told of it.
BOOL CPopupList::OnLButtonUpHook(int x, int y) {
    CPoint p(x, y + ScrollOffset());
    if (std::exchange(pressedOnScrollBar, false))
        return FALSE;
    if (deleteState != 2) {
        if (currentRow >= 0 && rows[static_cast<size_t>(currentRow)].rect.PtInRect(p))
            Report(MSG_ROW_CHOSEN, currentRow);
        return FALSE;
    }
    if (deleteImage && deleteRect.PtInRect(p)) {
        if (currentRow < 0)
            return FALSE;
        Report(MSG_ROW_DELETE, currentRow);
        return TRUE;
    }
    deleteState = 0;
    return TRUE;
}

int CPopupList::OnKeyDownHook(UINT key, UINT, UINT) {
    const int last = static_cast<int>(rows.size()) - 1;
    auto moveTo = [&](int row) {
        currentRow = row;
        Layout(true);
        Repaint();
    };
    switch (key) {
    case VK_RETURN:
        // In an empty list the reported row is -1.
        Report(MSG_ROW_CHOSEN, currentRow);
        return 1;
    case VK_PRIOR:
    case VK_NEXT: {
        if (rows.empty())
            return 0;
        int range = scrollBar->maxRange;
        int page = scrollBar->pageRange;
        // Page keys estimate the rows per page as the row count divided by whole pages, less one
        // row of overlap. With 10 rows, range 244 and page 100 there are 2 whole pages, so 5 rows
        // each and a step of 4: row 6 goes up to 2, row 3 goes down to 7. Without usable pages, or
        // past an end, they jump to the first or last row.
        bool pages = listHeight < range && page > 0 && page < range && range / page >= 1;
        if (key == VK_PRIOR) {
            int step = pages ? static_cast<int>(rows.size()) / (range / page) - 1 : 0;
            moveTo(pages && currentRow >= step ? currentRow - step : 0);
        } else {
            int t = pages ? static_cast<int>(rows.size()) / (range / page) + currentRow : last + 1;
            moveTo(pages && t - 1 <= last ? t - 1 : last);
        }
        return 0;
    }
    case VK_UP:
        if (currentRow < 0)
            return 0;
        if (currentRow == 0) {
            // Moving up from the first row closes the list. The message is posted, not sent, so
            // this handler returns before the window goes.
            PostMessage(WM_CLOSE);
            return 1;
        }
        moveTo(currentRow - 1);
        return 1;
    case VK_DOWN:
        if (currentRow < last) {
            moveTo(currentRow + 1);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CPopupList::Report(UINT msg, int row) {
    SendMessageToParent(msg, messageId, row);
}

// ---- The window ---------------------------------------------------------------------------------------------

void CPopupList::InitUI(CRect clientRect) {
    // The list takes its width from the created window, and Layout then sets the height from the
    // rows or the fixed listHeight.
    CDlgPopup::InitUI(clientRect);
    listWidth = clientRect.Width();
    Layout(true);
}

BOOL CPopupList::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The wheel scrolls the list wherever the pointer is over it, not only over the bar.
    if (msg == WM_MOUSEWHEEL && ScrollShown()) {
        // The cast keeps the sign: a backward turn of -120 would otherwise read as 65416. Forward
        // turns are positive and move toward the top.
        int delta = static_cast<short>(HIWORD(wParam));
        scrollBar->SetScrollCurrentPos(std::max(0, std::min<int>(scrollBar->maxRange, scrollBar->currentPos - delta)));
        Repaint();
        *result = 1;
        return TRUE;
    }
    return CDlgPopup::OnWndMsg(msg, wParam, lParam, result);
}
