/*
 * Draws a scrolling list of equally high rows and turns mouse, wheel and key input into row, link
 * and check box messages. Row rectangles are kept in content coordinates, with 0 at the top of the
 * first row, and the hit tests shift them by virtualTop, which ComputeView takes from the scroll
 * bar. Drawing also produces state: DrawControl stores the check box and link rectangles and the
 * flags for cut text, which the hit tests and row tips read later. The visible rows are kept in a
 * memory bitmap that is redrawn when updated is cleared or its size changes, so changes to the
 * rows must end in Repaint.
 */
#include "dui/views/DuiListCtrl.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/RowViewShared.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr UINT kListVerticalBarId = 1;

} // namespace

// The bar is created with a fixed control ID, by which HandleMessage recognises its messages, and
// joins the child controls. The title face starts as the ordinary face until font-title replaces
// it.
CDuiListCtrl::CDuiListCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
    titleFontFace = fontFace;
    vScroll = new CDuiScrollVertical(hWnd, this, kListVerticalBarId, CRect(0, 0, 0, 0), FALSE);
    controls.push_back(vScroll);
}

CDuiListCtrl::~CDuiListCtrl() = default;

BOOL CDuiListCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiListCtrl::GetClassName() const {
    return GetClassNameStatic();
}

// Returns 1 for a load during setup, 0 for a later change and E_FAIL when the image can't be
// loaded.
HRESULT CDuiListCtrl::LoadListImage(const CString& value, GridImagePtr& slot, CSize& size, int cells, BOOL loading) {
    // A failed load keeps the previous image.
    return duiview::LoadStripImage(value, imgEcm, slot, size, cells) ? (loading ? 1 : 0) : E_FAIL;
}

// The panel gets each attribute first, and only names it rejects are looked up here. A name
// unknown to both ends in E_FAIL.
HRESULT CDuiListCtrl::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CDuiPanel::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"img-sep")
        return LoadListImage(value, imageSep, sizeSep, 1, loading);
    // The check strip is split into six cells; DrawControl picks cells 0, 1, 2 and 4.
    if (n == L"img-check")
        return LoadListImage(value, imageCheck, sizeCheck, 6, loading);
    if (n == L"font-title")
        return duiview::LoadTitleFont(value, titleFontFace, titleFontSize, titleFontStyle) ? (loading ? 1 : 0) : E_FAIL;
    if (n == L"single-check") {
        singleCheck = DuiParseFlag(value) ? 1 : 0;
        return 0;
    }
    // Colours and integers are set through tables of member pointers, so a further plain attribute
    // needs only a table entry.
    static const std::pair<const wchar_t*, CColor CDuiListCtrl::*> colours[] = {
        {L"crtext", &CDuiListCtrl::clrText},         {L"crhover", &CDuiListCtrl::clrHover},
        {L"crpush", &CDuiListCtrl::clrPush},         {L"crtitle", &CDuiListCtrl::clrTitle},
        {L"crsep", &CDuiListCtrl::clrSeperator},     {L"crrowhover", &CDuiListCtrl::clrRowHover},
        {L"crrowcurrent", &CDuiListCtrl::clrRowCurrent},
    };
    for (const auto& [name, member] : colours)
        if (n == name) {
            this->*member = ParseColor(value, 0xFF000000);
            return 1;
        }
    static const std::pair<const wchar_t*, int CDuiListCtrl::*> integers[] = {
        {L"row-height", &CDuiListCtrl::rowHeight}, {L"wrap", &CDuiListCtrl::wrap},
        {L"down-row", &CDuiListCtrl::downRow},     {L"bk-transparent", &CDuiListCtrl::bkTransparent},
        {L"row-tip", &CDuiListCtrl::rowTip},
    };
    for (const auto& [name, member] : integers)
        if (n == name) {
            this->*member = DuiParseInt(value);
            // A row height below one pixel would divide by zero in every row computation.
            if (n == L"row-height" && rowHeight < 1)
                rowHeight = 1;
            return 1;
        }
    return E_FAIL;
}

void CDuiListCtrl::LoadRowImage(const CString& value, int& index, GridImagePtr& target, int& width, int& height) {
    duiview::LoadRowImage(*this, value, index, target, width, height);
}

BOOL CDuiListCtrl::Load(DuiXmlNode node) {
    if (!CDuiPanel::Load(node))
        return FALSE;
    for (DuiXmlNode row = node.child(L"row"); row; row = row.next_sibling(L"row")) {
        CString check = row.attr(L"check");
        // Index -1 appends the row. A missing check attribute is passed as -1, which means the row
        // has no check box, whereas 0 would give it an unchecked one.
        int index = InsertRow(-1, row.attr(L"id"), duiview::Substituted(row.attr(L"title")),
                              duiview::Substituted(row.attr(L"content")), row.attr(L"time"), -1,
                              duiview::ResolveColor(row.attr(L"crtext")), L"", -1, L"", row.attr(L"link1"),
                              row.attr(L"linkaction1"), row.attr(L"link2"), row.attr(L"linkaction2"),
                              check.IsEmpty() ? -1 : DuiParseInt(check), duiview::ResolveColor(row.attr(L"crback")));
        // The images are loaded into the stored row, not passed to InsertRow. The reference holds
        // only until the next insert, which may move the vector's elements.
        ListRowInfo& info = rows[static_cast<size_t>(index)];
        LoadRowImage(row.attr(L"image"), info.nImageIndex, info.image, info.imageWidth, info.imageHeight);
        LoadRowImage(row.attr(L"right-img"), info.nRightImageIndex, info.rightImage, info.rightImageWidth,
                     info.rightImageHeight);
    }
    CalcRowsLayout();
    return TRUE;
}

// Inserts before index, or appends when index is negative or not below the row count, and returns
// the place the row got. A text or back colour of 0 means the row has none of its own, so fully
// zero can't be used as a colour.
int CDuiListCtrl::InsertRow(int index, const CString& id, const CString& title, const CString& content,
                            const CString& time, int imageIndex, DWORD textColor, const CString& imageFile,
                            int rightImageIndex, const CString& rightImageFile, const CString& link1,
                            const CString& linkAction1, const CString& link2, const CString& linkAction2, int check,
                            DWORD backColor) {
    ListRowInfo row;
    row.strId = id;
    row.strTitle = title;
    row.strContent = content;
    row.strTime = time;
    row.nImageIndex = imageIndex;
    row.nRightImageIndex = rightImageIndex;
    row.hasTextColor = textColor != 0;
    row.clrText = textColor;
    row.hasBackColor = backColor != 0;
    row.clrBack = backColor;
    row.strLink1 = link1;
    row.strLinkAction1 = linkAction1;
    row.strLink2 = link2;
    row.strLinkAction2 = linkAction2;
    row.nCheck = check;
    // One row with content switches the whole list to two-line rows, and nothing here switches it
    // back.
    if (!content.IsEmpty())
        singleLine = false;
    int unused = -1;
    // An image file takes precedence over an index into the shared strip. The index the loader
    // reports is dropped, and the row keeps the one passed in.
    if (!imageFile.IsEmpty())
        LoadRowImage(imageFile, unused, row.image, row.imageWidth, row.imageHeight);
    else if (imageIndex != -1 && image && image->GetLastStatus() == Gdiplus::Ok) {
        row.imageWidth = imageWidth;
        row.imageHeight = imageHeight;
    }
    if (!rightImageFile.IsEmpty())
        LoadRowImage(rightImageFile, unused, row.rightImage, row.rightImageWidth, row.rightImageHeight);
    else if (rightImageIndex != -1 && image && image->GetLastStatus() == Gdiplus::Ok) {
        row.rightImageWidth = imageWidth;
        row.rightImageHeight = imageHeight;
    }
    int at;
    if (index < 0 || index >= GetRowCount()) {
        rows.push_back(std::move(row));
        at = GetRowCount() - 1;
        // Appending places only the new row; earlier rows keep their rectangles.
        rows.back().rcRow = CRect(0, at * rowHeight, rect.Width() - scrollWidth, (at + 1) * rowHeight);
        vScroll->SetVisible(rect.Height() < GetRowCount() * rowHeight);
        vScroll->SetScrollMaxRange(GetRowCount() * rowHeight);
    } else {
        // Inserting in the middle shifts the rows after it, so all rectangles are laid out again.
        rows.insert(rows.begin() + index, std::move(row));
        at = index;
        CalcRowsLayout();
    }
    Repaint();
    return at;
}

// Places row i from i * rowHeight to (i + 1) * rowHeight: with 40 pixels, row 3 covers 120 to 160.
// Check box and link rectangles are emptied, so they can't be hit until the next draw has stored
// them again.
int CDuiListCtrl::CalcRowsLayout() {
    for (int i = 0; i < GetRowCount(); ++i) {
        ListRowInfo& row = rows[static_cast<size_t>(i)];
        row.rcRow = CRect(0, i * rowHeight, rect.Width() - scrollWidth, (i + 1) * rowHeight);
        row.rcCheck.SetRectEmpty();
        row.rcLink1.SetRectEmpty();
        row.rcLink2.SetRectEmpty();
    }
    // The bar shows only when the rows are taller than the control: at 30 pixels a row and a
    // height of 100, three rows (90) hide it and four (120) show it.
    vScroll->SetVisible(rect.Height() < GetRowCount() * rowHeight);
    vScroll->SetScrollMaxRange(GetRowCount() * rowHeight);
    return 1;
}

// Moves the control and the bar, and refits the row widths. Clearing updated makes the next draw
// rebuild the bitmap and, with it, the check box and link places.
void CDuiListCtrl::SetControlRect(int left, int top, int right, int bottom) {
    rect = CRect(left, top, right, bottom);
    vScroll->SetRect(right - scrollWidth, top, right, bottom);
    for (int i = 0; i < GetRowCount(); ++i)
        rows[static_cast<size_t>(i)].rcRow = CRect(0, i * rowHeight, rect.Width() - scrollWidth, (i + 1) * rowHeight);
    vScroll->SetVisible(rect.Height() < GetRowCount() * rowHeight);
    vScroll->SetScrollMaxRange(GetRowCount() * rowHeight);
    updated = FALSE;
}

// The flag must be cleared before the update, or DrawControl would copy the old bitmap.
void CDuiListCtrl::Repaint() {
    updated = FALSE;
    UpdateControl(TRUE, FALSE);
}

// Derives the scroll offset and the visible rows, partly visible ones included. With 10 rows of 30
// pixels, a height of 100 and an offset of 45, the first is 45 / 30 = 1 and the last 145 / 30 = 4.
// An empty list gives 0 for both, so loops over the range must still check the row count.
void CDuiListCtrl::ComputeView() {
    int count = GetRowCount();
    virtualTop = duiview::VerticalScrollOffset(*vScroll, count * rowHeight - rect.Height());
    firstViewRow = virtualTop / rowHeight;
    lastViewRow = std::max(0, std::min((virtualTop + rect.Height()) / rowHeight, count - 1));
}

void CDuiListCtrl::DrawControl(HDC dc, CRect) {
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    ComputeView();
    int W = rect.Width() - scrollWidth;
    int H = rowHeight;
    // The band is the run of whole rows that touch the view, and bandOffset is how far the view
    // starts inside it. For rows 1 to 4 of 30 pixels at offset 45, the band is 120 high and the
    // view starts 15 below its top.
    int bandHeight = (lastViewRow - firstViewRow + 1) * H;
    int bandOffset = std::max(0, virtualTop - firstViewRow * H);
    // The band holds a row more or less as the view scrolls: its bitmap is as tall as the most rows the view can
    // show, so that scrolling makes none.
    const int roomHeight = std::max(bandHeight, H * std::min(rect.Height() / H + 2, GetRowCount()));
    if (!updated || memWidth != W || memHeight != roomHeight || drawnBand != bandHeight) {
        PrepareMemDC(dc, W, roomHeight);
        drawnBand = bandHeight;
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        CRect fill(0, 0, W, bandHeight);
        FillRect(memDC, &fill, white);
        DeleteObject(white);
        // Only the part of the band that the view shows gets the background, hence the start at
        // bandOffset.
        DrawVerticalTransition(memDC, dc, CRect(0, bandOffset, W, std::min(bandHeight, bandOffset + rect.Height())),
                               CPoint(rect.left, rect.top), bkTransparent, bkTransparent);
        Gdiplus::Graphics graphics(memDC);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::Font titleFont(titleFontFace.GetString(), static_cast<Gdiplus::REAL>(titleFontSize), titleFontStyle,
                                Gdiplus::UnitPixel);
        Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
        Gdiplus::StringFormat format1;
        format1.SetAlignment(duiview::FromFontAlign(hAlign));
        format1.SetLineAlignment(duiview::FromFontAlign(vAlign));
        format1.SetTrimming(Gdiplus::StringTrimmingEllipsisWord);
        Gdiplus::StringFormat format2;
        format2.SetAlignment(Gdiplus::StringAlignmentFar);
        format2.SetLineAlignment(duiview::FromFontAlign(vAlign));
        if (!wrap) {
            format1.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
            format2.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        }
        bool stripOk = image && image->GetLastStatus() == Gdiplus::Ok;
        // The row count check is needed for an empty list, where firstViewRow and lastViewRow are
        // both 0.
        for (int i = firstViewRow; i <= lastViewRow && i < GetRowCount(); ++i) {
            ListRowInfo& row = rows[static_cast<size_t>(i)];
            int y = (i - firstViewRow) * H;
            // Gives the top margin of an element of height e. Anything over half the row height,
            // or any element when vAlign is 1, is centred one pixel low; otherwise it sits 3
            // pixels down. In a 40 pixel row a 24 pixel image gets (40 - 24) / 2 + 1 = 9, and a 16
            // pixel one gets 3.
            auto offset = [&](int e) { return 2 * e > H || vAlign == 1 ? (H - e) / 2 + 1 : 3; };
            bool hover = i == hoverRow;
            bool current = i == currentRow;
            DWORD back = 0;
            // Hover wins over current, and current over the row's own colour. A colour of 0 counts
            // as not set and lets the next one through.
            if (hover && clrRowHover.GetValue() != 0)
                back = clrRowHover.GetValue();
            else if (current && clrRowCurrent.GetValue() != 0)
                back = clrRowCurrent.GetValue();
            else if (row.hasBackColor)
                back = row.clrBack;
            if (back != 0) {
                Gdiplus::SolidBrush brush{Gdiplus::Color(back)};
                graphics.FillRectangle(&brush, 0, y, W, H);
            }
            int x = 0;
            if (row.nCheck != -1 && imageCheck) {
                // Checked rows use cell 2, or 4 under the pointer; unchecked rows use 0, or 1
                // under the pointer.
                int cell = hover ? (row.nCheck == 1 ? 4 : 1) : (row.nCheck == 1 ? 2 : 0);
                int o = offset(sizeCheck.cy);
                duiview::DrawStripCell(graphics, imageCheck.get(), cell, sizeCheck.cx, 0, y + o, sizeCheck.cy);
                // Stored from i * H, not from y: y is a place in the bitmap, while the hit tests
                // expect content coordinates.
                row.rcCheck = CRect(0, i * H + o, sizeCheck.cx, i * H + o + sizeCheck.cy);
                x = sizeCheck.cx + 3;
            }
            // A picture of the row's own wins over the strip index. Either one moves x on, so the
            // text starts 3 pixels after it.
            if (row.image) {
                graphics.DrawImage(row.image.get(), x, y + offset(row.imageHeight), row.imageWidth, row.imageHeight);
                x += row.imageWidth + 3;
            } else if (row.nImageIndex != -1 && stripOk) {
                duiview::DrawStripCell(graphics, image, row.nImageIndex, imageWidth, x, y + offset(imageHeight),
                                       imageHeight);
                x += imageWidth + 3;
            }
            int reserve = 0;
            if (row.rightImage) {
                graphics.DrawImage(row.rightImage.get(), W - row.rightImageWidth - 1, y + offset(row.rightImageHeight),
                                   row.rightImageWidth, row.rightImageHeight);
                reserve = row.rightImageWidth + 1;
            } else if (row.nRightImageIndex != -1 && stripOk) {
                duiview::DrawStripCell(graphics, image, row.nRightImageIndex, imageWidth, W - imageWidth - 1,
                                       y + offset(imageHeight), imageHeight);
                reserve = imageWidth + 1;
            }
            int lineHeight = singleLine ? H : H / 2;
            // The title's room shrinks by the time and the links. With W 300, a time 40 wide and
            // one link 50 wide it is 280 - 45 - 60 = 175.
            int titleWidth = W - 20;
            int timeWidth = row.strTime.IsEmpty() ? 0 : GetTextBounds(font, row.strTime).cx;
            if (!row.strTime.IsEmpty())
                titleWidth -= timeWidth + 5;
            int linkReserve = 0;
            struct LinkSlot {
                const CString* text;
                CRect* stored;
                int index;
            };
            // The links are placed from the right edge inwards, so the second one comes first.
            // With W 300, no right image, and widths 40 and 30, link 2 starts at 300 - 50 = 250
            // and link 1 at 300 - 90 = 210.
            for (const LinkSlot& link : {LinkSlot{&row.strLink2, &row.rcLink2, 1}, LinkSlot{&row.strLink1, &row.rcLink1, 0}}) {
                if (link.text->IsEmpty())
                    continue;
                CSize size = GetTextBounds(font, *link.text);
                linkReserve += size.cx + 10;
                int left = W - linkReserve - reserve;
                int top = (H - size.cy) / 2;
                *link.stored = CRect(left, i * H + top, left + size.cx, i * H + top + size.cy);
                // nHoverLink keeps its value after the pointer has left the row, so the link
                // lights up only while the row is hovered or current.
                bool lit = (hover || current) && row.nHoverLink == link.index;
                Gdiplus::SolidBrush brush{Gdiplus::Color(lit ? clrHover.GetValue() : clrText.GetValue())};
                graphics.DrawString(link.text->GetString(), link.text->GetLength(), &font,
                                    duictl::RectF(left, y + top, size.cx + 8, size.cy), &format2, &brush);
            }
            titleWidth -= linkReserve;
            // These flags tell the mouse handler whether the row needs a tip with its full text.
            row.titleCut = !row.strTitle.IsEmpty() && GetTextBounds(font, row.strTitle).cx > titleWidth;
            row.contentCut = !row.strContent.IsEmpty() && GetTextBounds(font, row.strContent).cx > titleWidth;
            DWORD titleColor = clrTitle.GetValue();
            DWORD textColor = clrText.GetValue();
            // Unlike the back colours, the hover and current text colours apply without a test for
            // 0, and a row's own colour shows only in its normal state.
            if (hover)
                titleColor = textColor = clrHover.GetValue();
            else if (current)
                titleColor = textColor = clrPush.GetValue();
            else if (row.hasTextColor)
                titleColor = textColor = row.clrText;
            Gdiplus::SolidBrush titleBrush{Gdiplus::Color(titleColor)};
            Gdiplus::SolidBrush textBrush{Gdiplus::Color(textColor)};
            graphics.DrawString(row.strTitle.GetString(), row.strTitle.GetLength(), &titleFont,
                                duictl::RectF(x, y + 1, titleWidth, lineHeight - 2), &format1, &titleBrush);
            if (!row.strTime.IsEmpty())
                graphics.DrawString(
                    row.strTime.GetString(), row.strTime.GetLength(), &font,
                    duictl::RectF(W - (timeWidth + 10) - linkReserve - reserve - 2, y + 1, timeWidth + 10, lineHeight),
                    &format2, &textBrush);
            if (!singleLine)
                graphics.DrawString(row.strContent.GetString(), row.strContent.GetLength(), &font,
                                    duictl::RectF(x, y + 1 + H / 2 + 2, W - 20, H / 2 - 4), &format1, &textBrush);
            // A separator image wins over the separator colour, and a colour of 0 draws no line.
            if (imageSep) {
                graphics.DrawImage(imageSep.get(), 0, y + H, W - 2, sizeSep.cy);
            } else if (clrSeperator.GetValue() != 0) {
                Gdiplus::SolidBrush brush{Gdiplus::Color(clrSeperator.GetValue())};
                graphics.FillRectangle(&brush, 0, y + H, W - 2, 1);
            }
        }
        updated = TRUE;
    }
    // Each paint ends in this copy, whether or not the bitmap was redrawn. The height is limited
    // to what the band holds below bandOffset, so a short list copies no more than its rows.
    BitBlt(dc, rect.left, rect.top, W, std::min(rect.Height(), bandHeight - bandOffset), memDC, 0, bandOffset,
           SRCCOPY);
}

// ---- Hit tests and input ------------------------------------------------------------------------------------

bool CDuiListCtrl::HitTestRow(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    // Turns content coordinates into the control's place: a row top of 120 with virtualTop 45 and
    // rect.top 10 lies at 85.
    CRect area = rows[static_cast<size_t>(row)].rcRow;
    area.OffsetRect(rect.left, rect.top - virtualTop);
    return area.PtInRect(point) != FALSE;
}

// A row without a check box, or one not drawn since the last layout, has an empty rectangle, which
// contains no point.
bool CDuiListCtrl::HitTestCheckBox(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    CRect area = rows[static_cast<size_t>(row)].rcCheck;
    area.OffsetRect(rect.left, rect.top - virtualTop);
    return area.PtInRect(point) != FALSE;
}

// Returns 0 for the first link, 1 for the second and -1 for neither. The same numbers are kept in
// nHoverLink and sent as the lParam of message 1.
int CDuiListCtrl::HitTestLink(CPoint point, int row) const {
    if (row < 0 || row >= GetRowCount())
        return -1;
    CRect one = rows[static_cast<size_t>(row)].rcLink1;
    CRect two = rows[static_cast<size_t>(row)].rcLink2;
    one.OffsetRect(rect.left, rect.top - virtualTop);
    two.OffsetRect(rect.left, rect.top - virtualTop);
    return one.PtInRect(point) ? 0 : (two.PtInRect(point) ? 1 : -1);
}

// Finds the row by division instead of a search, which works because all rows are equally high.
// HitTestRow then rejects points beside the row, such as those over the scroll bar.
int CDuiListCtrl::RowAt(CPoint point) const {
    int y = point.y - rect.top + virtualTop;
    // The sign is tested first because integer division rounds towards zero: -5 / 30 would give
    // row 0.
    int row = y >= 0 ? y / rowHeight : -1;
    return row >= 0 && row < GetRowCount() && HitTestRow(point, row) ? row : -1;
}

// Follows the pointer in a fixed order: outside the control, still on the hovered row, on the
// current row, then on any other row. A repaint is asked for only when the hovered row or the link
// under the pointer has changed.
BOOL CDuiListCtrl::OnControlMouseMove(UINT, CPoint point) {
    if (rows.empty())
        return FALSE;
    int oldHover = hoverRow;
    bool linkChanged = false;
    // Shows the full title if it was cut, else the full content if that was cut, and otherwise
    // takes the tip away.
    auto tipFor = [this](int row) {
        if (!rowTip)
            return;
        ListRowInfo& info = rows[static_cast<size_t>(row)];
        if (info.titleCut)
            ShowRowTip(row, info.strTitle);
        else if (info.contentCut)
            ShowRowTip(row, info.strContent);
        else
            HideRowTip();
    };
    if (!rect.PtInRect(point)) {
        hoverRow = -1;
    } else if (hoverRow >= 0 && hoverRow < GetRowCount() && HitTestRow(point, hoverRow)) {
        tipFor(hoverRow);
        int link = HitTestLink(point, hoverRow);
        if (rows[static_cast<size_t>(hoverRow)].nHoverLink != link) {
            rows[static_cast<size_t>(hoverRow)].nHoverLink = link;
            Repaint();
        }
        return FALSE;
    } else {
        hoverRow = -1;
        // The current row is tried before the search and isn't made the hover row, so it keeps its
        // current colours under the pointer. Its link is still tracked.
        if (currentRow >= 0 && currentRow < GetRowCount() && HitTestRow(point, currentRow)) {
            tipFor(currentRow);
            int link = HitTestLink(point, currentRow);
            linkChanged = rows[static_cast<size_t>(currentRow)].nHoverLink != link;
            rows[static_cast<size_t>(currentRow)].nHoverLink = link;
        } else {
            int row = RowAt(point);
            if (row >= 0) {
                hoverRow = row;
                int link = HitTestLink(point, row);
                linkChanged = rows[static_cast<size_t>(row)].nHoverLink != link;
                rows[static_cast<size_t>(row)].nHoverLink = link;
            }
        }
    }
    if (oldHover != hoverRow || linkChanged) {
        Repaint();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiListCtrl::OnControlLButtonDown(UINT, CPoint point) {
    if (rows.empty())
        return FALSE;
    SetWindowFocus();
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->SetFocusControl(this);
    if (hoverRow >= 0 && hoverRow < GetRowCount()) {
        // A press on the check box is left to OnControlLButtonUp, which does the checking.
        if (!HitTestRow(point, hoverRow) || HitTestCheckBox(point, hoverRow))
            return FALSE;
        int row = hoverRow;
        rows[static_cast<size_t>(row)].nHoverLink = HitTestLink(point, row);
        if (currentRow != row) {
            // With downRow set, the pressed row becomes the current one and stops being the
            // hovered one. Without it the press is only reported and the selection stays.
            if (downRow) {
                currentRow = row;
                hoverRow = -1;
            }
            // Redrawn first: the handler may remove this list.
            Repaint();
            SendMessage(1, static_cast<WPARAM>(row), rows[static_cast<size_t>(row)].nHoverLink);
            return TRUE;
        }
        return FALSE;
    }
    // Pressing the current row again sends message 1 again, so its links keep working after it has
    // been selected.
    if (currentRow >= 0 && currentRow < GetRowCount() && HitTestRow(point, currentRow) &&
        !HitTestCheckBox(point, currentRow)) {
        rows[static_cast<size_t>(currentRow)].nHoverLink = HitTestLink(point, currentRow);
        SendMessage(1, static_cast<WPARAM>(currentRow), rows[static_cast<size_t>(currentRow)].nHoverLink);
        return TRUE;
    }
    return FALSE;
}

// Handles only the check box. The hovered row is used if there is one, else the current row, since
// the current row is normally not hovered.
BOOL CDuiListCtrl::OnControlLButtonUp(UINT, CPoint point) {
    int row = hoverRow >= 0 && hoverRow < GetRowCount()
                  ? hoverRow
                  : (currentRow >= 0 && currentRow < GetRowCount() ? currentRow : -1);
    if (row < 0 || !HitTestRow(point, row) || !HitTestCheckBox(point, row))
        return FALSE;
    ListRowInfo& info = rows[static_cast<size_t>(row)];
    // With single check a click always leaves this row checked, so clicking can't clear the last
    // one. Rows at -1 have no box and are skipped, or they would gain one.
    if (singleCheck) {
        for (ListRowInfo& other : rows)
            if (&other != &info && other.nCheck != -1)
                other.nCheck = 0;
        info.nCheck = 1;
    } else {
        info.nCheck = info.nCheck == 1 ? 0 : 1;
    }
    Repaint();
    // Sent last, when the new states are stored and the repaint has been asked for; lParam carries
    // the new state.
    SendMessage(4, static_cast<WPARAM>(row), info.nCheck);
    return TRUE;
}

BOOL CDuiListCtrl::OnControlLButtonDblClk(UINT, CPoint point) {
    if (!rect.PtInRect(point))
        return FALSE;
    int row = RowAt(point);
    if (row < 0)
        return FALSE;
    SendMessage(3, static_cast<WPARAM>(row), -1);
    return TRUE;
}

// Up and down step the current row only with the focus, with downRow set and without modifiers.
// The key counts as handled even when the row can't move further. The step itself sends no row
// message.
BOOL CDuiListCtrl::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    if (IsFocusControl() && downRow && modifier == 0 && (key == VK_UP || key == VK_DOWN)) {
        if (duiview::StepCurrentRow(currentRow, key, GetRowCount())) {
            EnsureRowVisible(currentRow);
            Repaint();
        }
        return TRUE;
    }
    return CDuiPanel::OnControlKeyDown(key, repeat, modifier);
}

// The visible range is worked out again only if the bar really moved.
void CDuiListCtrl::EnsureRowVisible(int row) {
    if (!duiview::ScrollRowIntoView(*vScroll, GetRowCount() * rowHeight - rect.Height(), rect.Height(), row,
                                    rowHeight))
        return;
    ComputeView();
    Repaint();
}

// The wheel: the list scrolls its own bar, not the panel's.
BOOL CDuiListCtrl::OnControlScroll(BOOL, UINT down, CPoint, int notches) {
    // When all rows fit there is nothing to scroll, and FALSE leaves the wheel unhandled.
    if (GetRowCount() * rowHeight <= rect.Height())
        return FALSE;
    // Down gives positive steps and up negative ones. At either end the bar doesn't move, but the
    // wheel still counts as handled.
    if (vScroll->ScrollRow(down ? notches : -notches)) {
        ComputeView();
        Repaint();
    }
    return TRUE;
}

BOOL CDuiListCtrl::OnControlScrollEx(BOOL vertical, UINT down, CPoint point) {
    return OnControlScroll(vertical, down, point, 1);
}

// Takes the bar's message 5 as a scroll, and the list's own message 1 as a link click when lParam
// isn't -1. The panel gets every message afterwards as well.
LRESULT CDuiListCtrl::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (controlId == kListVerticalBarId && msg == 5) {
        ComputeView();
        Repaint();
    } else if (controlId == static_cast<UINT>(id) && msg == 1 && lParam != -1) {
        if (ListRowInfo* row = GetRowInfo(static_cast<int>(wParam))) {
            // The conditional yields a copy of the text, which the reference keeps alive, so
            // action doesn't depend on the row staying in place. A link without an action starts
            // no task.
            const CString& action = lParam == 0 ? row->strLinkAction1 : (lParam == 1 ? row->strLinkAction2 : CString());
            if (!action.IsEmpty())
                AddDuiActionTask(id, 2, wParam, lParam, name, action, GetParent());
        }
    }
    return CDuiPanel::HandleMessage(controlId, msg, wParam, lParam);
}

void CDuiListCtrl::ShowRowTip(int row, const CString& text) {
    // Mouse moves call this again and again, so a tip already shown for the row is left alone. The
    // scroll offset is compared too, because after scrolling the same row lies elsewhere and its
    // tip must be placed anew.
    if (row < 0 || row >= GetRowCount() || (row == tipRow && virtualTop == tipVirtualTop))
        return;
    const ListRowInfo& info = rows[static_cast<size_t>(row)];
    if (info.titleCut || info.contentCut) {
        CRect area = info.rcRow;
        area.OffsetRect(rect.left, rect.top - virtualTop);
        ShowTooltip(this, text, area, FALSE, rect.Width());
    }
    tipRow = row;
    tipVirtualTop = virtualTop;
}

// Clears the tooltip only if a row was recorded for it, then forgets the row so that its tip can
// be shown again.
void CDuiListCtrl::HideRowTip() {
    if (tipRow != -1)
        ClearTooltip();
    tipRow = -1;
    tipVirtualTop = 0;
}
