// The grid control's drawing: the background kept under the cells, the header, the rows and cells, a cell drawn
// again after its data changed, the straight way into the dialog and the pager.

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

// Maps an alignment value to GDI+ by comparing it with the two values the caller passes; anything
// else, 0 included, falls to Near. Horizontal callers pass 0x4000 and 0x8000, vertical ones 0x1000
// and 0x2000. A column's 0xFFFF means "not set" and would also come out as Near, so
// ApplyColumnFormat and DrawCell test for it before calling.
Gdiplus::StringAlignment GridStringAlignment(UINT value, UINT centre, UINT far) {
    if (value == centre)
        return Gdiplus::StringAlignmentCenter;
    if (value == far)
        return Gdiplus::StringAlignmentFar;
    return Gdiplus::StringAlignmentNear;
}

} // namespace

// Builds the three fonts from the grid's font fields as they stand now; a later change to those
// fields does not reach them. DrawControl and a whole DrawStraight therefore reset cellFonts, and
// RedrawCell builds them again when it next needs them. DrawRows makes its own fonts from the same
// fields, so both places must be changed together.
CDuiGridCtrl::CellFonts::CellFonts(const CDuiGridCtrl& owner)
    : grid(owner.fontFace.GetString(), static_cast<Gdiplus::REAL>(owner.fontSize), owner.fontStyle, Gdiplus::UnitPixel),
      underline(owner.fontFace.GetString(), static_cast<Gdiplus::REAL>(owner.fontSize),
                owner.fontStyle | Gdiplus::FontStyleUnderline, Gdiplus::UnitPixel),
      title(owner.titleFontFace.GetString(), static_cast<Gdiplus::REAL>(owner.titleFontSize), owner.titleFontStyle,
            Gdiplus::UnitPixel) {}

void CDuiGridCtrl::ReleaseBackground() {
    if (backDC) {
        // The DC's first bitmap goes back in before anything is deleted, because GDI does not
        // delete a bitmap that is still selected into a DC.
        SelectObject(backDC, backOldBitmap);
        DeleteDC(backDC);
        DeleteObject(backBitmap);
    }
    backDC = nullptr;
    backBitmap = nullptr;
    backOldBitmap = nullptr;
    backSize = CSize(0, 0);
}

// Makes sure backDC holds a bitmap of exactly this width and of a height between `height` and the
// larger of `height` and `roomHeight`. With height 450 and room 500 a bitmap 480 tall is kept,
// while one of 440 or 520 is replaced by one of 500. The pixels are not cleared here:
// PaintBackground fills them afterwards.
bool CDuiGridCtrl::KeepBackground(HDC dc, int width, int height, int roomHeight) {
    const int tallest = std::max(height, roomHeight);
    if (!backDC || backSize.cx != width || backSize.cy < height || backSize.cy > tallest) {
        ReleaseBackground();
        backDC = CreateCompatibleDC(dc);
        backBitmap = CreateDIBSection32(CRect(0, 0, width, tallest));
        // On failure backDC ends up null, and that is what the rest of the drawing tests:
        // PaintBackground then fills memDC alone, and RedrawCell asks for a repaint instead of
        // restoring a cell's background.
        if (!backDC || !backBitmap) {
            ReleaseBackground();
            return false;
        }
        backOldBitmap = SelectObject(backDC, backBitmap);
        backSize = CSize(width, tallest);
    }
    return true;
}

namespace {

// The alpha DrawVerticalTransition blends at between two equal percentages.
BYTE GridBlendAlpha(int percent) {
    // The weight of the white over the dialog's pixels: 0 percent gives 255, 100 gives 0, and the
    // default 30 gives 70 * 255 / 100.0 = 178.5, cut to 178. The mask wraps a percentage outside 0
    // to 100 rather than limiting it.
    return static_cast<BYTE>(static_cast<int>((100 - percent) * 255 / 100.0) & 0xFF);
}

} // namespace

// White, with what lies under the grid showing through at bkTransparent, into memDC and backDC (which RedrawCell
// takes a cell's background from). The shown bands are blended into both bitmaps in one pass that reads the
// dialog once; the rest of memDC is copied to backDC as it is.
void CDuiGridCtrl::PaintBackground(HDC dc, int viewWidth, int drawWidth, int height) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    const int percent = bkTransparent;
    // The scrolled band, and with fixed columns scrolled aside also the part they are drawn on: both are shown
    // from the grid's left edge, so both take the background there.
    struct Band {
        int left;
        int right;
        // The fixed columns' white reaches to the scrolled band even where the view is narrower than the offset.
        int whiteRight;
    };
    // Bands are in bitmap coordinates. With an offset of 100 and a view 400 wide the scrolled band
    // is 100 to 500 and the fixed columns' band 0 to 100. With an offset of 600 the fixed band
    // blends 0 to 400, but its white runs on to 600.
    std::vector<Band> bands{{horizontalOffset, horizontalOffset + viewWidth, horizontalOffset + viewWidth}};
    if (fixedColumnCount > 0 && horizontalOffset > 0)
        bands.push_back({0, std::min(horizontalOffset, viewWidth), horizontalOffset});
    // Collects the areas already written to backDC by the blending, so that the copy at the end
    // can leave them out. Without a backDC it stays null, which sends each band through the plain
    // fill below.
    HRGN blended = backDC ? CreateRectRgn(0, 0, 0, 0) : nullptr;
    for (auto [left, right, whiteRight] : bands) {
        const CRect fill(left, 0, right, height);
        struct Blend {
            CRect area;
            CPoint from;
        };
        std::vector<Blend> blends;
        if (headerHeight > 0)
            blends.push_back({CRect(left, 0, right, headerHeight), CPoint(rect.left, rect.top)});
        blends.push_back(
            {CRect(left, headerHeight + firstRowOffset, right, std::min(height, rect.Height() + firstRowOffset)),
             CPoint(rect.left, rect.top + headerHeight)});
        // An area without height comes up when the grid is no taller than its header; it is
        // dropped here, before the areas are checked and blended.
        std::erase_if(blends, [](const Blend& blend) { return blend.area.Height() <= 0; });
        const bool inside = std::all_of(blends.begin(), blends.end(), [&](const Blend& blend) {
            return blend.area.top >= fill.top && blend.area.bottom <= fill.bottom;
        });
        // The simple way: the whole band white, then each area blended over it. Nothing is added
        // to `blended`, so backDC receives these pixels by the copy at the end.
        if (!blended || fill.IsRectEmpty() || !inside) {
            const CRect whole(left, 0, whiteRight, height);
            FillRect(memDC, &whole, white);
            for (const Blend& blend : blends)
                DrawVerticalTransition(memDC, dc, blend.area, blend.from, percent, percent);
            continue;
        }
        // White where nothing shows through: the rows between the header and the partly scrolled first row, and
        // below the last shown row.
        std::sort(blends.begin(), blends.end(), [](const Blend& a, const Blend& b) { return a.area.top < b.area.top; });
        // y is the lower edge of what is covered so far. With a header of 30 and the rows' area
        // starting at 50, the strip 30 to 50 is filled white before y moves on. The sort above is
        // needed because the walk goes downwards only, and the max keeps y from moving back.
        int y = fill.top;
        for (const Blend& blend : blends) {
            if (blend.area.top > y) {
                CRect strip(left, y, right, blend.area.top);
                FillRect(memDC, &strip, white);
            }
            y = std::max(y, blend.area.bottom);
        }
        if (y < fill.bottom) {
            CRect strip(left, y, right, fill.bottom);
            FillRect(memDC, &strip, white);
        }
        if (whiteRight > right) {
            CRect aside(right, 0, whiteRight, height);
            FillRect(memDC, &aside, white);
        }
        for (const Blend& blend : blends) {
            const CRect& area = blend.area;
            // Success means both bitmaps have the area, so it joins `blended`. On failure the area
            // is made in memDC alone and left out of the region, and the copy below then brings it
            // to backDC.
            if (BlendOverColor(memDC, backDC, area.left, area.top, area.Width(), area.Height(), dc, blend.from.x,
                               blend.from.y, RGB(255, 255, 255), GridBlendAlpha(percent))) {
                HRGN part = CreateRectRgn(area.left, area.top, area.right, area.bottom);
                CombineRgn(blended, blended, part, RGN_OR);
                DeleteObject(part);
            } else {
                FillRect(memDC, &area, white);
                DrawVerticalTransition(memDC, dc, area, blend.from, percent, percent);
            }
        }
    }
    DeleteObject(white);
    // Leaving here drops no region, since `blended` was created only if backDC exists.
    if (!backDC)
        return;
    // Copies to backDC what the blending did not write there, by clipping to the full drawing
    // minus `blended`. This must run before the header and rows are drawn into memDC, or
    // RedrawCell would restore old text as background. The clip is lifted afterwards because
    // backDC is kept for later drawings and would otherwise stay cut to this shape.
    HRGN rest = CreateRectRgn(0, 0, drawWidth, height);
    CombineRgn(rest, rest, blended, RGN_DIFF);
    SelectClipRgn(backDC, rest);
    BitBlt(backDC, 0, 0, drawWidth, height, memDC, 0, 0, SRCCOPY);
    SelectClipRgn(backDC, nullptr);
    DeleteObject(rest);
    DeleteObject(blended);
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CDuiGridCtrl::ApplyColumnFormat(int column, Gdiplus::StringFormat& format) const {
    // Changes only the alignments the column sets itself. A value of 0xFFFF, or a column without
    // information, leaves the format as the caller prepared it, so callers set their defaults
    // first.
    const GridColumnInfo* info = GetColumnInfo(column);
    if (!info)
        return;
    if (info->uAlignment != 0xFFFF)
        format.SetAlignment(GridStringAlignment(info->uAlignment, 0x4000, 0x8000));
    if (info->uVAlignment != 0xFFFF)
        format.SetLineAlignment(GridStringAlignment(info->uVAlignment, 0x1000, 0x2000));
}

// Gives the width from the running x, so columns must be walked from left to right. With x0 = 19 a
// first column of 100 is drawn 81 wide and still ends at 100. A width of -1 in a grid 500 wide
// gives 320 at x = 180. The column index is not checked.
int CDuiGridCtrl::HeaderColumnWidth(int column, int x, int x0) const {
    int width = columns[static_cast<size_t>(column)].nWidth;
    if (width == -1)
        return rect.Width() - x;
    return column == 0 ? width - x0 : width;
}

// Walks the columns once, opening a key's span at the first column that carries it and moving the
// end to each later one. Two columns of 100 and 80 sharing a key give the span 0 to 180. If a
// column without the key stands between two that have it, the span still runs across it.
CDuiGridCtrl::HeaderGroups CDuiGridCtrl::CollectHeaderGroups(int x0) const {
    HeaderGroups groups;
    auto& [span, depth] = groups;
    int x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = HeaderColumnWidth(i, x, x0);
        const auto& keys = columns[static_cast<size_t>(i)].hdGroupKeys;
        for (size_t j = 0; j < keys.size(); ++j) {
            auto found = span.find(keys[j]);
            if (found == span.end())
                span[keys[j]] = {x, x + w};
            else
                found->second.second = x + w;
            // The deepest level wins: a key at index 0 in one column and index 1 in another gets
            // depth 2. The columns under a shared top group thus divide the header into the same
            // number of bands, even where one of them has fewer keys. A new key starts from the
            // map's 0.
            depth[keys[j]] = std::max(depth[keys[j]], static_cast<int>(j) + 1);
        }
        x += w;
    }
    return groups;
}

// Computes the title boxes with the same arithmetic as DrawHeader but paints nothing. The check
// box room, the band heights and the choice of the column that places a group are written out in
// both methods, so a change to one must be made in the other.
std::vector<CDuiGridCtrl::HeaderBox> CDuiGridCtrl::LayoutHeader() const {
    std::vector<HeaderBox> boxes;
    int x0 = headerCheck != -1 && imageCheck ? sizeCheck.cx + 3 : 0;
    auto widthAt = [&](int i, int x) { return HeaderColumnWidth(i, x, x0); };
    auto [span, depth] = CollectHeaderGroups(x0);
    int x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = widthAt(i, x);
        const GridColumnInfo& column = columns[static_cast<size_t>(i)];
        int n = static_cast<int>(column.hdGroupKeys.size());
        if (n > 0) {
            // The last key is the topmost group, and its depth sets the number of bands above the
            // title. In a header of 60 with depth 2 each band is 20. A column with only that one
            // key has the group box at 0, 19 high, and its title at 20, 20 * (2 - 1 + 1) - 1 = 39
            // high.
            int levels = depth[column.hdGroupKeys.back()];
            int band = headerHeight / (levels + 1);
            for (int j = n - 1; j >= 0; --j) {
                const CString& key = column.hdGroupKeys[static_cast<size_t>(j)];
                const auto& [start, end] = span[key];
                // A group is placed by the column whose right edge closes the span; earlier
                // columns of the group skip it. Its box therefore comes after the titles of those
                // earlier columns and just before the title of the closing one.
                if (x + w == end) {
                    // Only the part after the last comma is shown, so a key "A,B" reads "B". Keys
                    // with different text before the comma stay separate groups even when they
                    // show the same title.
                    int comma = key.ReverseFind(L',');
                    boxes.push_back({comma < 0 ? key : key.Mid(comma + 1),
                                     CRect(start, band * (n - j - 1), end - start, band - 1)});
                }
            }
            boxes.push_back({column.strTitle, CRect(x, band * n, w, band * (levels - n + 1) - 1)});
        } else {
            boxes.push_back({column.strTitle, CRect(x, 0, w, headerHeight - 1)});
        }
        x += w;
    }
    return boxes;
}

// Draws in band coordinates, with the header's top left corner at 0,0. DrawControl passes a
// graphics on memDC, DrawStraight one on the dialog with a translation set, so nothing here may
// add rect.left or the horizontal offset. It also records headerCheckRect and fixedHeaderRight for
// use outside the drawing.
void CDuiGridCtrl::DrawHeader(void* graphicsPtr, int drawWidth) {
    auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPtr);
    Gdiplus::StringFormat headerFormat;
    headerFormat.SetAlignment(GridStringAlignment(headerAlign, 0x4000, 0x8000));
    headerFormat.SetLineAlignment(GridStringAlignment(headerVAlign, 0x1000, 0x2000));
    if (!textWrap)
        headerFormat.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    Gdiplus::Font titleFont(titleFontFace.GetString(), static_cast<Gdiplus::REAL>(titleFontSize), titleFontStyle,
                            Gdiplus::UnitPixel);
    Gdiplus::SolidBrush headerBrush{Gdiplus::Color(clrHeader.GetValue())};

    if (useHeaderBk) {
        Gdiplus::SolidBrush back{Gdiplus::Color(clrHeaderBk.GetValue())};
        graphics.FillRectangle(&back, 0, 0, drawWidth, headerHeight);
    } else if (imageHeader) {
        DrawImageFrame(graphics, imageHeader.get(), CRect(0, 0, drawWidth, headerHeight), 0, 0, sizeHeader.cx,
                       sizeHeader.cy, 0);
    }
    int x0 = 0;
    // Cleared first, so that a header without a check box leaves no rectangle from an earlier
    // drawing behind.
    headerCheckRect.SetRectEmpty();
    if (headerCheck != -1 && imageCheck) {
        // Centred when the header is lower than two check boxes or vAlign is 1, otherwise 3 from
        // the top. A header of 30 with a box 16 high gives (30 - 16) / 2 + 1 = 8. The strip cells
        // used are 2 and 4 for checked, 0 and 1 for any other state, the second of each pair under
        // the mouse.
        int dy = headerHeight < 2 * sizeCheck.cy || vAlign == 1 ? (headerHeight - sizeCheck.cy) / 2 + 1 : 3;
        int cell = headerCheck == 1 ? (headerCheckHover ? 4 : 2) : (headerCheckHover ? 1 : 0);
        duiview::DrawStripCell(graphics, imageCheck.get(), cell, sizeCheck.cx, 0, dy, sizeCheck.cy);
        headerCheckRect = CRect(0, dy, sizeCheck.cx, dy + sizeCheck.cy);
        x0 = sizeCheck.cx + 3;
    }

    auto widthAt = [&](int i, int x) { return HeaderColumnWidth(i, x, x0); };
    auto [span, depth] = CollectHeaderGroups(x0);
    Gdiplus::SolidBrush sepBrush{Gdiplus::Color(clrSeperator.GetValue())};
    bool rowLines = headerRowSeperator && clrSeperator.GetValue() != 0;
    int x = x0;
    for (int i = 0; i < GetColumnCount(); ++i) {
        int w = widthAt(i, x);
        const GridColumnInfo& column = columns[static_cast<size_t>(i)];
        bool last = i == GetColumnCount() - 1;
        int n = static_cast<int>(column.hdGroupKeys.size());
        int levels = n > 0 ? depth[column.hdGroupKeys.back()] : 0;
        // A column without groups has levels 0, which makes its band the whole header height.
        int band = headerHeight / (levels + 1);
        if (n > 0) {
            for (int j = n - 1; j >= 0; --j) {
                const CString& key = column.hdGroupKeys[static_cast<size_t>(j)];
                const auto& [start, end] = span[key];
                if (x + w != end)
                    continue;
                int comma = key.ReverseFind(L',');
                CString text = comma < 0 ? key : key.Mid(comma + 1);
                graphics.DrawString(text.GetString(), text.GetLength(), &titleFont,
                                    duictl::RectF(start, band * (n - j - 1), end - start, band - 1), &headerFormat,
                                    &headerBrush);
                if (imageColumnSep && !last)
                    graphics.DrawImage(imageColumnSep.get(),
                                       duictl::RectF(x + w - 1, band * (n - j - 1), sizeColumnSep.cx, band - 1));
            }
        }
        if (imageColumnSep && !last) {
            if (n > 0)
                graphics.DrawImage(imageColumnSep.get(),
                                   duictl::RectF(x + w - 1, band * n, sizeColumnSep.cx, band * (levels - n + 1) - 1));
            else
                graphics.DrawImage(imageColumnSep.get(),
                                   duictl::RectF(x + w - 1, 0, sizeColumnSep.cx, headerHeight - 1));
        }
        if (rowLines) {
            if (n > 0) {
                // Each column draws its own stretch of the lines, and the stretches join up under
                // a group. In a header of 60 with three bands, a key of depth 2 has its line at 20
                // * 1 - 1 = 19 and a key of depth 1 at 39. The bottom line follows the last full
                // band: a header of 62 leaves a remainder of 2 and puts it at 59.
                int d = levels + 1;
                for (const CString& key : column.hdGroupKeys)
                    graphics.FillRectangle(&sepBrush, x, headerHeight / d * (d - depth[key]) - 1, w, 1);
                graphics.FillRectangle(&sepBrush, x, headerHeight - headerHeight % d - 1, w, 1);
            } else {
                graphics.FillRectangle(&sepBrush, x, headerHeight - 1, w, 1);
            }
        }
        int titleX = x;
        if (imageHeaderSort && i == sortColumn) {
            // Mode 1 takes cell 4 and mode 0 takes cell 0, set against the column's right edge.
            // With a mark shown, the title's rectangle moves 20 to the left at unchanged width, so
            // its right end stays 20 clear of the column's edge.
            int cell = sortMode == 1 ? 4 : (sortMode == 0 ? 0 : 8);
            int y = n > 0 ? band * n + (band * (levels - n + 1) - sizeHeaderSort.cy) / 2 + 1
                          : (headerHeight - sizeHeaderSort.cy) / 2 + 1;
            // Cell 8 lies past the strip: the default order shows no mark, and nothing is read past the strip.
            duiview::DrawStripCell(graphics, imageHeaderSort.get(), cell, sizeHeaderSort.cx, x + w - sizeHeaderSort.cx,
                                   y, sizeHeaderSort.cy);
            if (sortMode == 0 || sortMode == 1)
                titleX = x - 20;
        }
        if (n > 0) {
            graphics.DrawString(column.strTitle.GetString(), column.strTitle.GetLength(), &titleFont,
                                duictl::RectF(titleX, band * n, w, band * (levels - n + 1) - 1), &headerFormat,
                                &headerBrush);
        } else {
            // A column colour of 0 means none is set, and clrHeader is used. The column's own
            // colour and its alignment under useHeaderAlign apply to columns without groups; a
            // title below a group uses the header's brush and format.
            Gdiplus::SolidBrush brush{Gdiplus::Color(column.clrText ? column.clrText : clrHeader.GetValue())};
            Gdiplus::StringFormat columnFormat;
            columnFormat.SetAlignment(duiview::FromFontAlign(hAlign));
            columnFormat.SetLineAlignment(duiview::FromFontAlign(vAlign));
            ApplyColumnFormat(i, columnFormat);
            graphics.DrawString(column.strTitle.GetString(), column.strTitle.GetLength(), &titleFont,
                                duictl::RectF(titleX, 0, w, headerHeight - 1),
                                useHeaderAlign ? &columnFormat : &headerFormat, &brush);
        }
        x += w;
        // The right edge of the fixed columns, taken while the grid is scrolled sideways.
        // DrawControl copies this width from the bitmap's left edge over the scrolled header, and
        // PlaceCellControls hides controls that would lie under it.
        if (fixedColumnCount > 0 && horizontalOffset > 0 && i == fixedColumnCount - 1)
            fixedHeaderRight = x;
    }
}

// Turns the cell's text rectangle from band into dialog coordinates and places the cell's controls
// there. With rect.top 100, firstRowOffset 20 and a row top of 130, the area starts at 131 + 100 -
// 20 = 211. Fixed columns leave out the horizontal offset because they do not scroll.
void CDuiGridCtrl::PlaceCellControls(int row, int column, CRect textRect, int top) {
    GridItemInfo& cell = rows[static_cast<size_t>(row)].items[static_cast<size_t>(column)];
    int viewWidth = rect.Width() - scrollWidth;
    int drawWidth = std::max(GetTotalColumnWidth(), viewWidth);
    for (CControlBase* control : cell.Controls()) {
        CRect area(textRect.left, top + 1, textRect.right, top + rowHeight - 1);
        if (area.right > drawWidth)
            area.right -= scrollWidth;
        bool fixed = column < fixedColumnCount;
        area.OffsetRect(rect.left - (fixed ? 0 : horizontalOffset), rect.top - firstRowOffset);
        // A control without a position text is not moved, but its present rectangle still goes
        // through the visibility test below.
        if (!control->GetPosText().IsEmpty())
            control->SetPositionWithParent(area.left, area.top, area.right, area.bottom);
        // A control is shown only if it lies wholly between the header and the grid's edges; one
        // that is partly outside is hidden rather than cut. A control of a scrolling column is
        // also hidden once it reaches under the fixed columns.
        const CRect& placed = control->rect;
        bool inside = placed.left >= rect.left && placed.top >= rect.top + headerHeight &&
                      placed.right <= rect.right && placed.bottom <= rect.bottom;
        if (inside && placed.left < rect.left + fixedHeaderRight && fixedColumnCount > 0 && !fixed)
            inside = false;
        control->SetVisible(inside);
        if (inside)
            shownControls.push_back(control);
    }
}

void CDuiGridCtrl::HideOffscreenControls() {
    // Only controls shown by an earlier pass can be visible: hiding those keeps a pass proportional to the
    // visible rows.
    std::vector<CControlBase*> previous;
    previous.swap(shownControls);
    for (int row = firstViewRow; row <= lastViewRow && row < GetRowCount(); ++row)
        for (GridItemInfo& cell : rows[static_cast<size_t>(row)].items)
            for (CControlBase* control : cell.Controls())
                if (control->GetVisible())
                    shownControls.push_back(control);
    for (CControlBase* control : previous)
        if (std::find(shownControls.begin(), shownControls.end(), control) == shownControls.end())
            control->SetVisible(FALSE);
}

// What the cells of one drawing pass share. The graphics and fonts are references, so it must not
// outlive the caller's objects: DrawRows lends its local fonts, RedrawCell the kept cellFonts.
// Both fill it by position, so the order of the members matters.
struct CDuiGridCtrl::CellPaint {
    Gdiplus::Graphics& graphics;
    const Gdiplus::Font& gridFont;
    const Gdiplus::Font& underlineFont;
    const Gdiplus::Font& titleFont;
    int drawWidth;
    bool stripOk;
};

// Draws one cell in band coordinates. x is where its content starts: for the first column behind
// the row's check box and image, for the others the cell's left edge. Only the horizontal part of
// GetCellRect is used, since its y counts from the first row of the grid. It also stores the text
// width and places the cell's controls.
void CDuiGridCtrl::DrawCell(const CellPaint& paint, int row, int i, int x, int top) {
    Gdiplus::Graphics& graphics = paint.graphics;
    GridRowInfo& info = rows[static_cast<size_t>(row)];
    GridItemInfo& cell = info.items[static_cast<size_t>(i)];
    bool hover = row == hoverRow;
    auto imageDy = [&](int h) { return rowHeight < 2 * h || vAlign == 1 ? (rowHeight - h) / 2 + 1 : 3; };
    CRect cellRect = GetCellRect(row, i);
    const GridItemExtra& extra = cell.Extra();
    bool isLink = !extra.strLink.IsEmpty();
    // A cell with content splits the row: at a height of 50 the title gets the upper 25, less a
    // pixel at the top and bottom. A link keeps the full height because its content is not drawn.
    int lineHeight = extra.strContent.IsEmpty() || isLink ? rowHeight : rowHeight / 2;
    // The first column gives up what the row's check box and image took: a cell from 0 to 120 with
    // x at 19 is 101 wide. A cell running past drawWidth then loses scrollWidth: with drawWidth
    // 480 and a bar of 20, one that would end at 500 ends at 480.
    int width = cellRect.Width() - (i == 0 ? x - cellRect.left : 0);
    if (x + width > paint.drawWidth)
        width -= scrollWidth;
    CRect text(x, top + 1, x + width, top + lineHeight - 1);
    int shift = 0;
    if (extra.image) {
        graphics.DrawImage(extra.image.get(), x, top + imageDy(extra.imageHeight), extra.imageWidth, extra.imageHeight);
        shift = extra.imageWidth + 3;
    } else if (cell.nImageIndex != -1 && paint.stripOk) {
        duiview::DrawStripCell(graphics, image, cell.nImageIndex, imageWidth, x, top + imageDy(imageHeight),
                               imageHeight);
        shift = imageWidth + 3;
    }
    text.left += shift;
    // The first that applies wins: hover, current row, the cell's colour, the row's, the grid's.
    // For the first three a value of 0 means not set and falls through; the row has a flag
    // instead, so its colour may be 0.
    DWORD color = clrText.GetValue();
    if (hover && clrHover.GetValue() != 0)
        color = clrHover.GetValue();
    else if (row == currentRow && clrPush.GetValue() != 0)
        color = clrPush.GetValue();
    else if (cell.clrText != 0)
        color = cell.clrText;
    else if (info.hasTextColor)
        color = info.clrText;
    int available = text.Width();
    // Remembers the width the text had to fit in at this drawing, after images and bar were taken
    // off, so the cell is written to even though this is a drawing method.
    cell.textSpace = available;
    const std::wstring_view shown = isLink ? extra.strLink.View() : cell.TitleView();
    // A link drops the colour chosen above: the hover colour applies only when the mouse is on
    // this very cell, not elsewhere in the row, and the current row and row colours play no part.
    if (isLink) {
        color = hover && info.nHoverItem == i ? clrHover.GetValue()
                                              : (cell.clrText != 0 ? cell.clrText : clrText.GetValue());
    }
    Gdiplus::StringFormat format;
    const GridColumnInfo& column = columns[static_cast<size_t>(i)];
    format.SetAlignment(column.uAlignment != 0xFFFF ? GridStringAlignment(column.uAlignment, 0x4000, 0x8000)
                                                    : duiview::FromFontAlign(hAlign));
    format.SetLineAlignment(column.uVAlignment != 0xFFFF ? GridStringAlignment(column.uVAlignment, 0x1000, 0x2000)
                                                         : duiview::FromFontAlign(vAlign));
    if (!textWrap)
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    Gdiplus::SolidBrush textBrush{Gdiplus::Color(color)};
    Gdiplus::SolidBrush titleBrush{Gdiplus::Color(clrTitle.GetValue())};
    // The title font wins over underlining, and it brings clrTitle with it, so hover and current
    // row colours do not show on such a title. The content line below still uses the colour chosen
    // above.
    const Gdiplus::Font* font =
        cell.useTitleFont ? &paint.titleFont : (cell.underline ? &paint.underlineFont : &paint.gridFont);
    graphics.DrawString(shown.data(), static_cast<int>(shown.size()), font,
                        duictl::RectF(text.left, text.top, text.Width(), text.Height()), &format,
                        cell.useTitleFont ? &titleBrush : &textBrush);
    // The second line, in the plain grid font. At a row height of 50 it starts at top + 28 and is
    // 21 high, which ends it at top + 49, inside the row.
    if (!extra.strContent.IsEmpty() && !isLink)
        graphics.DrawString(extra.strContent.GetString(), extra.strContent.GetLength(), &paint.gridFont,
                            duictl::RectF(text.left, text.top + rowHeight / 2 + 2, text.Width(), rowHeight / 2 - 4),
                            &format, &textBrush);
    if (!extra.controls.empty() && placingControls)
        PlaceCellControls(row, i, text, top);
}

// Finds where the first cell starts without drawing the row, for RedrawCell. It repeats the steps
// DrawRows takes with x, so the two must stay alike or a redrawn cell would shift. A check box of
// 16 and an image of 24 give 19 + 27 = 46; a leftPos other than 0 replaces the sum.
int CDuiGridCtrl::RowTextStart(int row) const {
    const GridRowInfo& info = rows[static_cast<size_t>(row)];
    if (leftPos != 0)
        return leftPos;
    int x = 0;
    if (info.nCheck != -1 && imageCheck)
        x = sizeCheck.cx + 3;
    if (info.image)
        x += info.imageWidth + 3;
    else if (info.nImageIndex != -1 && image && image->GetLastStatus() == Gdiplus::Ok)
        x += imageWidth + 3;
    return x;
}

// Brings one cell up to date by the cheapest way open: an update of its rectangle over a view
// drawn straight, a repaint of the grid when the bitmaps are not current, or a redraw inside
// memDC. FALSE means there is no such cell; TRUE is also returned when the row is out of view and
// nothing is painted.
BOOL CDuiGridCtrl::RedrawCell(int row, int column) {
    if (!GetItemInfo(row, column))
        return FALSE;
    CRect cellRect = GetCellRect(row, column);
    int top = (row - firstViewRow) * rowHeight + headerHeight;
    int x = column == 0 ? RowTextStart(row) : cellRect.left;
    // With column separators on, the last pixel column is left alone. backDC was copied before the
    // separators were drawn, so restoring that pixel would wipe the line, and DrawCell does not
    // draw it again.
    int right = cellRect.right - (showColumnSeperator || showDataColumnSeperator ? 1 : 0);
    // The row's top line may hold the previous row's separator: it is left as drawn.
    CRect area(x, top + 1, right, top + rowHeight);
    // Only the cell's rectangle on screen is painted again.
    CRect screen(area.left - (column < fixedColumnCount ? 0 : horizontalOffset) + rect.left,
                 area.top - headerHeight - firstRowOffset + rect.top + headerHeight, 0, 0);
    // From band to dialog coordinates, then cut to the grid. A cell scrolled out sideways leaves
    // an empty rectangle, which the code below takes as nothing to invalidate.
    screen.right = screen.left + area.Width();
    screen.bottom = screen.top + area.Height();
    screen.IntersectRect(&screen, &rect);
    const bool inView = row >= firstViewRow && row <= lastViewRow;
    // Over a view drawn straight, the cell is painted straight as well: it asks the dialog for its rectangle only.
    // After a number of cells so, it asks for the whole grid, which brings the bitmaps up to date for the cheaper
    // way through them.
    constexpr int kStraightCells = 16;
    // The count goes up only for cells that are on screen, since the empty test comes first.
    // Sixteen cells are painted this way; the seventeenth fails the test, reaches the branch below
    // with `updated` still false and repaints the grid.
    if (!updated && straightShown && inView && (screen.IsRectEmpty() || ++straightCells <= kStraightCells)) {
        if (!screen.IsRectEmpty())
            InvalidateRect(&screen, FALSE);
        return TRUE;
    }
    // Outside the drawn rows, or before a first drawing, the next full drawing shows the cell.
    if (!updated || !memDC || !backDC || !inView) {
        if (inView)
            Repaint();
        return TRUE;
    }
    // The old text must go before the new is drawn, or both would show. The order is the one of a
    // full drawing: background, row colour, cell.
    BitBlt(memDC, area.left, area.top, area.Width(), area.Height(), backDC, area.left, area.top, SRCCOPY);
    const GridRowInfo& info = rows[static_cast<size_t>(row)];
    DWORD back = 0;
    // The same choice of row colour as in DrawRows, filled here for the cell's area alone; if the
    // two differed, the cell would stand out from its row.
    if (row == hoverRow && clrRowHover.GetValue() != 0)
        back = clrRowHover.GetValue();
    else if (row == currentRow && clrRowCurrent.GetValue() != 0)
        back = clrRowCurrent.GetValue();
    else if (info.hasBackColor)
        back = info.clrBack;
    Gdiplus::Graphics graphics(memDC);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    // Keeps whatever the cell draws past its edges off the neighbouring cells, which are not
    // redrawn here.
    graphics.SetClip(Gdiplus::Rect(area.left, area.top, area.Width(), area.Height()));
    if (back != 0) {
        Gdiplus::SolidBrush brush{Gdiplus::Color(back)};
        graphics.FillRectangle(&brush, area.left, area.top, area.Width(), area.Height());
    }
    if (!cellFonts)
        cellFonts = std::make_unique<CellFonts>(*this);
    int viewWidth = rect.Width() - scrollWidth;
    CellPaint paint{graphics,
                    cellFonts->grid,
                    cellFonts->underline,
                    cellFonts->title,
                    std::max(GetTotalColumnWidth(), viewWidth),
                    image && image->GetLastStatus() == Gdiplus::Ok};
    DrawCell(paint, row, column, x, top);
    // The drawing copies from the still-current bitmap.
    if (!screen.IsRectEmpty())
        InvalidateRect(&screen, FALSE);
    return TRUE;
}

// Draws the rows that are both in view and within fromRow to toRow, both included. The column
// range includes fromX but not toX. With the default arguments the whole view is drawn;
// DrawStraight narrows them for a part. Coordinates are those of the band, where the first row in
// view starts right below the header.
void CDuiGridCtrl::DrawRows(void* graphicsPtr, int drawWidth, int fromRow, int toRow, int fromX, int toX) {
    auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPtr);
    Gdiplus::Font gridFont(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
    Gdiplus::Font underlineFont(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize),
                                fontStyle | Gdiplus::FontStyleUnderline, Gdiplus::UnitPixel);
    Gdiplus::Font titleFont(titleFontFace.GetString(), static_cast<Gdiplus::REAL>(titleFontSize), titleFontStyle,
                            Gdiplus::UnitPixel);
    auto imageDy = [&](int h) { return rowHeight < 2 * h || vAlign == 1 ? (rowHeight - h) / 2 + 1 : 3; };
    bool stripOk = image && image->GetLastStatus() == Gdiplus::Ok;
    CellPaint paint{graphics, gridFont, underlineFont, titleFont, drawWidth, stripOk};
    if (placingControls)
        shownControls.clear();
    for (int row = std::max(firstViewRow, fromRow); row <= std::min(lastViewRow, toRow) && row < GetRowCount();
         ++row) {
        GridRowInfo& info = rows[static_cast<size_t>(row)];
        int v = row - firstViewRow;
        int top = v * rowHeight + headerHeight;
        bool hover = row == hoverRow;
        // One fill at most: hover before current row before the row's own colour. A hover or
        // current colour of 0 is skipped, so the next in line shows through.
        if (hover && clrRowHover.GetValue() != 0) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(clrRowHover.GetValue())};
            graphics.FillRectangle(&brush, 0, top, drawWidth, rowHeight);
        } else if (row == currentRow && clrRowCurrent.GetValue() != 0) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(clrRowCurrent.GetValue())};
            graphics.FillRectangle(&brush, 0, top, drawWidth, rowHeight);
        } else if (info.hasBackColor) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(info.clrBack)};
            graphics.FillRectangle(&brush, 0, top, drawWidth, rowHeight);
        }
        int x = 0;
        info.rcCheck.SetRectEmpty();
        if (info.nCheck != -1 && imageCheck) {
            int dy = imageDy(sizeCheck.cy);
            int cell = info.nCheck == 1 ? (hover ? 4 : 2) : (hover ? 1 : 0);
            duiview::DrawStripCell(graphics, imageCheck.get(), cell, sizeCheck.cx, 0, top + dy, sizeCheck.cy);
            // Stored relative to the first row of the grid, without header or scrolling, unlike
            // the position it is drawn at. Row 7 at a height of 50 with dy 3 and a box 16 high
            // gives 353 to 369, and scrolling does not make that stale.
            info.rcCheck =
                CRect(0, dy + row * rowHeight, sizeCheck.cx, dy + sizeCheck.cy + row * rowHeight);
            x = sizeCheck.cx + 3;
        }
        if (info.image) {
            graphics.DrawImage(info.image.get(), x, top + imageDy(info.imageHeight), info.imageWidth,
                               info.imageHeight);
            x += info.imageWidth + 3;
        } else if (info.nImageIndex != -1 && stripOk) {
            duiview::DrawStripCell(graphics, image, info.nImageIndex, imageWidth, x, top + imageDy(imageHeight),
                                   imageHeight);
            x += imageWidth + 3;
        }
        if (info.rightImage)
            graphics.DrawImage(info.rightImage.get(), drawWidth - info.rightImageWidth - 1,
                               top + imageDy(info.rightImageHeight), info.rightImageWidth, info.rightImageHeight);
        else if (info.nRightImageIndex != -1 && stripOk)
            duiview::DrawStripCell(graphics, image, info.nRightImageIndex, imageWidth, drawWidth - imageWidth - 1,
                                   top + imageDy(imageHeight), imageHeight);
        if (leftPos != 0)
            x = leftPos;
        // A row may have fewer items than there are columns, or more; the smaller count keeps both
        // lookups in range.
        const int cells = std::min(static_cast<int>(info.items.size()), GetColumnCount());
        // Within [fromX, toX): the cells crossing it, and their neighbours for what a cell draws past its edges.
        auto crosses = [&](int i) {
            if (i < 0 || i >= cells)
                return false;
            const CRect r = GetCellRect(row, i);
            return r.right > fromX && r.left < toX;
        };
        // The unlimited range is tested once, which spares the usual full drawing the rectangle
        // lookups of `crosses`.
        const bool allCells = fromX == INT_MIN && toX == INT_MAX;
        for (int i = 0; i < cells; ++i) {
            CRect cellRect = GetCellRect(row, i);
            if (allCells || crosses(i - 1) || crosses(i) || crosses(i + 1))
                DrawCell(paint, row, i, x, top);
            // Moved on for skipped cells too, since the next cell starts at this edge. Only the
            // first cell begins at the x left by the check box and images.
            x = cellRect.right;
            if (fixedColumnCount > 0 && horizontalOffset > 0 && i == fixedColumnCount - 1)
                fixedRowsRight = x;
        }
        // This line is the first pixel line of the next row's band, which is why RedrawCell starts
        // one pixel below a row's top. A separator image wins over a colour. clrRowSeperator only
        // replaces the line's colour under gridRowColor: with clrSeperator 0 no line is drawn.
        int separatorY = (v + 1) * rowHeight + headerHeight;
        if (imageRowSep) {
            graphics.DrawImage(imageRowSep.get(), 0, separatorY, drawWidth - 2, sizeRowSep.cy);
        } else if (clrSeperator.GetValue() != 0) {
            DWORD lineColor = gridRowColor && clrRowSeperator != 0 ? clrRowSeperator : clrSeperator.GetValue();
            Gdiplus::SolidBrush brush{Gdiplus::Color(lineColor)};
            graphics.FillRectangle(&brush, 0, separatorY, drawWidth - 2, 1);
        }
    }
}

// Decides between three ways: draw straight into the dialog, draw the view into memDC and copy it,
// or just copy what memDC already holds. ComputeView has to run first, because the band height,
// the view compared with the last one and the rows drawn all follow from the first and last row in
// view.
void CDuiGridCtrl::DrawControl(HDC dc, CRect updateRect) {
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    int total = GetTotalColumnWidth();
    int viewWidth = rect.Width() - scrollWidth;
    int drawWidth = std::max(total, viewWidth);
    ComputeView();
    // Whole rows, including the hidden part of the first: rows 3 to 9 at 50 with a header of 30
    // make 380. An empty grid still gets the height of one row, so that its background is painted.
    int height = (lastViewRow - firstViewRow + 1) * rowHeight + headerHeight;
    if (GetRowCount() == 0)
        height = headerHeight + rowHeight;
    // The band holds a row more or less as the view scrolls: its bitmaps are as tall as the most rows the view
    // can show, so that scrolling makes none.
    const int viewRows = std::max(0, rect.Height() - headerHeight) / rowHeight + 2;
    const int roomHeight = std::max(height, headerHeight + rowHeight * std::min(viewRows, GetRowCount()));
    const std::array<int, 9> view{firstViewRow, firstRowOffset, horizontalOffset, drawWidth,    height,
                                  rect.left,    rect.top,       rect.Width(),     rect.Height()};
    // On the first drawing this is true: shownView starts as zeros, while the grid's width and
    // height are above 0 here.
    const bool moved = view != shownView;
    const bool redraw =
        moved || !updated || memWidth != drawWidth || memHeight != roomHeight || bandHeight != height;
    const CRect shown = ShownArea(viewWidth, height);
    CRect asked;
    const bool anyAsked = asked.IntersectRect(&shown, &updateRect) != FALSE;
    // The update's rectangle only bounds the region the dialog painted under the grid: the grid counts as
    // painted whole where the paint's region takes all of it.
    const bool wholeAsked = anyAsked && asked == shown && DrawsWholeRect(dc, shown);
    // Stored only when part of the grid is being painted. After an update beside it the move stays
    // pending, and the next real painting still sees the view as moved.
    if (anyAsked)
        shownView = view;
    // A view that moved (a scroll, a new page) is drawn once and replaced: straight into the dialog, without the
    // grid's own bitmaps and their copy; so are the cells drawn again over it, for a while. A view painted whole
    // again unmoved, and the cells drawn again after that, go through the bitmaps as before.
    bool straight = false;
    // A moved view needs the whole shown area to be asked for, while an unmoved one goes straight
    // only for a part, and only over a view already drawn so. A moved view of which just a part is
    // asked goes through the bitmaps.
    if (redraw && anyAsked && (moved ? wholeAsked : straightShown && !wholeAsked)) {
        straight = DrawStraight(dc, asked, viewWidth, drawWidth, height);
        if (straight && moved) {
            straightShown = true;
            straightCells = 0;
        }
        // A part that cannot be drawn straight (a region of several rectangles) ends the straight cells: the next
        // cell asks for the whole grid.
        if (!straight && !moved)
            straightShown = false;
    }
    if (straight) {
        updated = FALSE; // memDC holds an older view
    } else if (redraw && anyAsked) {
        // An update beside what the grid shows (its scroll bar's) draws nothing.
        if (wholeAsked)
            straightShown = false;
        PrepareMemDC(dc, drawWidth, roomHeight);
        bandHeight = height;
        // The result is not needed: the methods that use the background test backDC themselves,
        // and the grid is drawn without it as well.
        KeepBackground(dc, drawWidth, height, roomHeight);
        PaintBackground(dc, viewWidth, drawWidth, height);
        cellFonts.reset();
        Gdiplus::Graphics graphics(memDC);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        if (headerHeight > 0 && GetColumnCount() > 0)
            DrawHeader(&graphics, drawWidth);
        if (GetRowCount() > 0)
            DrawRows(&graphics, drawWidth);
        // Drawn after the rows, whose colour fills run across the full width and would cover the
        // lines.
        DrawColumnSeparators(&graphics, height);
        HideOffscreenControls();
        // Outside a part painted again the dialog holds the grid, not what lies under it: what the bitmaps
        // blended there is wrong, and they serve only this paint.
        updated = wholeAsked ? TRUE : FALSE;
    }
    // Only what the update asks for is copied: a quote cell repainted does not copy the whole grid.
    auto blit = [&](int x, int y, int width, int height, int fromX, int fromY) {
        if (straight || (redraw && !anyAsked))
            return;
        // Nothing past the band: the bitmap may be taller than what was drawn into it.
        CRect target(x, y, x + width, y + std::min(height, bandHeight - fromY));
        CRect part;
        if (!part.IntersectRect(&target, &updateRect))
            return;
        // The source moves along with the cut. With the grid at 100 and an offset of 30, an update
        // starting at 150 is read from memDC at 30 + 150 - 100 = 80.
        BitBlt(dc, part.left, part.top, part.Width(), part.Height(), memDC, fromX + part.left - x,
               fromY + part.top - y, SRCCOPY);
    };
    if (headerHeight > 0) {
        blit(rect.left, rect.top, viewWidth, headerHeight, horizontalOffset, 0);
        // The fixed columns are copied last and from the bitmap's left edge, so they cover the
        // scrolled header that the copy before put in their place. The rows below do the same.
        if (fixedColumnCount > 0 && fixedHeaderRight > 0)
            blit(rect.left, rect.top, fixedHeaderRight, headerHeight, 0, 0);
    }
    // The horizontal bar, as thick as the vertical one, covers the bottom of the grid when the
    // columns are wider than it, so that strip is not painted over.
    int rowsHeight = rect.Height() - headerHeight - (total > rect.Width() ? scrollWidth : 0);
    blit(rect.left, rect.top + headerHeight, viewWidth, rowsHeight, horizontalOffset, headerHeight + firstRowOffset);
    if (fixedRowsRight > 0)
        blit(rect.left, rect.top + headerHeight, fixedRowsRight, rowsHeight, 0, headerHeight + firstRowOffset);
    if (gridEdge || gridHeaderEdge) {
        // The edges are drawn on the dialog itself after the copies, which would otherwise cover
        // them. The frame ends with the rows if they are shorter than the grid: 3 rows of 50 and a
        // header of 30 put its bottom at rect.top + 180. With gridHeaderEdge alone it closes below
        // the header.
        int right = rect.left + (total > rect.Width() ? viewWidth : total);
        int contentBottom = headerHeight + GetRowCount() * rowHeight;
        int bottom = gridEdge ? (contentBottom < rect.Height() ? rect.top + contentBottom : rect.bottom)
                              : rect.top + headerHeight;
        CRect edge(rect.left, rect.top, right, bottom);
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
    }
    if (IsPaging())
        DrawPager(dc);
}

void CDuiGridCtrl::DrawColumnSeparators(void* graphicsPtr, int height) {
    auto& graphics = *static_cast<Gdiplus::Graphics*>(graphicsPtr);
    int x = 0;
    for (int i = 0; i + 1 < GetColumnCount(); ++i) {
        // x is added up for each column, drawn or not, because the width of a later column can
        // depend on where it starts. The last column has no separator after it.
        x += ResolvedColumnWidth(i, x);
        if (showColumnSeperator && imageColumnSep)
            graphics.DrawImage(imageColumnSep.get(), x - 1, headerHeight, sizeColumnSep.cx, height - headerHeight);
        if (showDataColumnSeperator && imageDataColumnSep && columns[static_cast<size_t>(i)].dataSeparator == L"1")
            graphics.DrawImage(imageDataColumnSep.get(), x - 1, headerHeight, sizeDataColumnSep.cx,
                               height - headerHeight);
    }
}

// What the copies from memDC cover in the dialog: the header and the rows the view shows, in the band drawn.
CRect CDuiGridCtrl::ShownArea(int viewWidth, int height) const {
    // The smaller of the room below the header and the rows left after the scrolled-off part. A
    // grid of 400 with a header of 30, a band of 380 and an offset of 20 gives min(370, 330) =
    // 330. DrawControl compares the paint's rectangle with this area, so it must match what the
    // copies cover.
    const int rowsHeight =
        std::min(rect.Height() - headerHeight - (GetTotalColumnWidth() > rect.Width() ? scrollWidth : 0),
                 height - headerHeight - firstRowOffset);
    if (viewWidth <= 0)
        return CRect();
    return CRect(rect.left, rect.top, rect.left + viewWidth, rect.top + headerHeight + std::max(0, rowsHeight));
}

// The pixels the way through memDC leaves in the dialog, drawn there directly in `area` (a part of what the grid
// shows, where the dialog has just painted what lies under it): those pixels blended in place, then the header
// and the rows crossing the area, each moved to where the copy would put them and cut to the area. Nothing is
// kept. False, with nothing drawn, where fixed columns stand aside a scrolled band (two copies from one bitmap)
// or the dialog's pixels cannot be blended in place (a clip cutting the area, among others).
bool CDuiGridCtrl::DrawStraight(HDC dc, const CRect& area, int viewWidth, int drawWidth, int height) {
    if (fixedColumnCount > 0 && horizontalOffset > 0)
        return false;
    const CRect shown = ShownArea(viewWidth, height);
    // The blend comes before any other drawing, so a failure leaves the dialog untouched for the
    // bitmap way. Source and target are the same pixels, and no second bitmap is given because no
    // background is kept. From here on the method does not return false.
    if (area.IsRectEmpty() ||
        !BlendOverColor(dc, nullptr, area.left, area.top, area.Width(), area.Height(), dc, area.left, area.top,
                        RGB(255, 255, 255), GridBlendAlpha(bkTransparent)))
        return false;
    CRect header(shown.left, shown.top, shown.right, std::min(shown.bottom, rect.top + headerHeight));
    CRect body(shown.left, header.bottom, shown.right, shown.bottom);
    header.IntersectRect(&header, &area);
    body.IntersectRect(&body, &area);
    const bool whole = area == shown;
    // A whole view may follow a change of font, so the kept fonts are dropped, as in a full
    // drawing through memDC.
    if (whole)
        cellFonts.reset();
    auto pass = [&](const CRect& cut, int dy, auto&& draw) {
        if (cut.IsRectEmpty())
            return;
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, cut.left, cut.top, cut.right, cut.bottom);
        Gdiplus::Graphics graphics(dc);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        // Shifts band coordinates to where the copy would have put them. With rect.top 100, a
        // header of 30 and an offset of 20, the first row starts at 110, and the clip beginning at
        // 130 cuts away its scrolled-off part. Saving and restoring the DC keeps the clip from
        // reaching the next pass.
        graphics.TranslateTransform(static_cast<Gdiplus::REAL>(rect.left - horizontalOffset),
                                    static_cast<Gdiplus::REAL>(dy));
        draw(graphics);
        RestoreDC(dc, saved);
    };
    if (headerHeight > 0 && GetColumnCount() > 0)
        pass(header, rect.top, [&](Gdiplus::Graphics& graphics) { DrawHeader(&graphics, drawWidth); });
    // The rows crossing the body's part, and one more each side for what a row draws past its own band (its
    // separator, an image taller than the row).
    const int firstY = body.top - rect.top + firstRowOffset - headerHeight;
    // The bottom is exclusive, hence the -1. With rect.top 100, a header of 30, an offset of 20
    // and rows of 50, a body from 230 to 260 gives 120 and 149, both in the third row shown; with
    // one more on each side, the second to fourth are drawn.
    const int lastY = body.bottom - 1 - rect.top + firstRowOffset - headerHeight;
    const int fromRow = whole ? 0 : firstViewRow + std::max(0, firstY) / rowHeight - 1;
    const int toRow = whole ? INT_MAX : firstViewRow + std::max(0, lastY) / rowHeight + 1;
    const int fromX = whole ? INT_MIN : body.left - rect.left + horizontalOffset;
    const int toX = whole ? INT_MAX : body.right - rect.left + horizontalOffset;
    // DrawCell and DrawRows read this flag. It has to be set back after the pass, so no return may
    // be added in between, or later drawings would stop placing the cells' controls.
    placingControls = whole;
    pass(body, rect.top - firstRowOffset, [&](Gdiplus::Graphics& graphics) {
        if (GetRowCount() > 0)
            DrawRows(&graphics, drawWidth, fromRow, toRow, fromX, toX);
        DrawColumnSeparators(&graphics, height);
    });
    placingControls = true;
    if (whole)
        HideOffscreenControls();
    return true;
}

// Draws on the dialog in its own coordinates, outside memDC, so the pager is painted anew at each
// DrawControl while paging is on.
void CDuiGridCtrl::DrawPager(HDC dc) {
    auto triangle = [dc](const CRect& box, bool enabled, bool up) {
        HBRUSH grey = CreateSolidBrush(0x808080);
        FillRect(dc, &box, grey);
        DeleteObject(grey);
        HPEN pen = CreatePen(PS_SOLID, 1, enabled ? 0 : 0xC0C0C0);
        HBRUSH brush = CreateSolidBrush(enabled ? 0 : 0x808080);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        int mid = (box.left + box.right) / 2;
        // The base lies 3 inside one edge and the tip 3 inside the other. For an upward triangle
        // in a box from 10,5 to 40,25 the base is at 22 and the tip at 25,8.
        int base = up ? box.bottom - 3 : box.top + 3;
        int tip = up ? box.top + 3 : box.bottom - 3;
        POINT points[3] = {{box.left + 1, base}, {box.right - 1, base}, {mid, tip}};
        Polygon(dc, points, 3);
        // The old pen and brush go back first, since GDI objects should not be deleted while
        // selected into a DC.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    };
    triangle(prevPageBox, currentPage >= 2, true);
    // The next page is enabled if rows are left after this one: 95 rows at 20 a page leave 15 on
    // page 4, and -5 on page 5, where the triangle is grey.
    triangle(nextPageBox, GetRowCount() - pageRowSize * currentPage >= 1, false);
    // A COLORREF holds blue in its highest used byte, so 0xFF0000 is blue here, not red.
    HBRUSH blue = CreateSolidBrush(0xFF0000);
    FillRect(dc, &pageNumBox, blue);
    DeleteObject(blue);
    HFONT font = CreateFontW(16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微軟正黑體");
    HGDIOBJ oldFont = SelectObject(dc, font);
    COLORREF oldColor = SetTextColor(dc, 0x00FF00);
    CString number;
    number.Format(L"%d", currentPage);
    // The box is split at half its height: the page number is centred in the upper half, the
    // character for "page" in the lower.
    int middle = (pageNumBox.top + pageNumBox.bottom) / 2;
    CRect upper(pageNumBox.left, pageNumBox.top, pageNumBox.right, middle);
    CRect lower(pageNumBox.left, middle, pageNumBox.right, pageNumBox.bottom);
    DrawTextW(dc, number.GetString(), number.GetLength(), &upper, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    DrawTextW(dc, L"頁", 1, &lower, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetTextColor(dc, oldColor);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}
