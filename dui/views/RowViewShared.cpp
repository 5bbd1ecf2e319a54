/*
 * Helpers shared by the row-based views: resolving attribute texts into colours, fonts and images,
 * and converting between scroll bar positions and pixel offsets. Loaders report through reference
 * parameters and leave the image or font outputs alone on failure, so a caller's earlier values
 * survive. In the scrolling part, ScrollOffset turns a position into pixels and PositionForOffset
 * goes the other way; the functions that bring a row into view build on this pair. Overflow means
 * how many pixels the content exceeds the view by.
 */
#include "dui/views/RowViewShared.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiScroll.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiFontInfo.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"

#include <algorithm>

namespace duiview {

DWORD ResolveColor(const CString& text) {
    return text.IsEmpty() ? 0 : ParseColor(text, 0).GetValue();
}

// The text is taken by value because the parser changes it in place; the caller's string keeps its
// placeholders.
CString Substituted(CString text) {
    DuiSystem::Instance()->ParseDuiString(text);
    return text;
}

Gdiplus::StringAlignment FromFontAlign(int align) {
    return align == 1 ? Gdiplus::StringAlignmentCenter
                      : (align == 2 ? Gdiplus::StringAlignmentFar : Gdiplus::StringAlignmentNear);
}

// Draws only a cell that lies wholly inside the strip. With an image 80 wide and cells of 20, cell
// 3 is taken from x = 60, while cell 4 would end at 100 and is skipped. Source and target sizes
// are equal, so nothing is scaled.
void DrawStripCell(Gdiplus::Graphics& graphics, Gdiplus::Image* image, int cell, int cellWidth, int x, int y,
                   int height) {
    if (!image || cellWidth <= 0 || cell < 0 || (cell + 1) * cellWidth > static_cast<int>(image->GetWidth()))
        return;
    graphics.DrawImage(image, Gdiplus::Rect(x, y, cellWidth, height), cell * cellWidth, 0, cellWidth, height,
                       Gdiplus::UnitPixel);
}

// The cell count must not be zero, as the width is divided by it; a remainder is cut off, so 82
// pixels in 4 cells give 20 each. The slot takes ownership of the loaded image.
bool LoadStripImage(const CString& value, BOOL useEmbeddedColorManagement, GridImagePtr& slot, CSize& size, int cells) {
    Gdiplus::Image* loaded = duictl::LoadImageReference(value, useEmbeddedColorManagement);
    if (!loaded)
        return false;
    slot.reset(loaded);
    size = CSize(static_cast<int>(loaded->GetWidth()) / cells, static_cast<int>(loaded->GetHeight()));
    return true;
}

bool LoadTitleFont(const CString& name, CString& face, int& size, int& style) {
    DuiFontInfo font;
    if (name.IsEmpty() || !DuiSystem::Instance()->GetFont(name, font))
        return false;
    face = font.face;
    size = font.size;
    style = font.style;
    return true;
}

// A reference is either a file, recognised by a dot, or a number selecting a cell of the view's
// own image. A "skin:" name is looked up first and its result then goes through the same test. The
// file case sets the target and leaves the index alone; the number case does the reverse.
void LoadRowImage(const CControlBaseFont& view, const CString& value, int& index, GridImagePtr& target, int& width,
                  int& height) {
    CString reference = value;
    if (reference.Find(L"skin:") == 0)
        reference = DuiSystem::Instance()->GetSkin(reference);
    if (reference.IsEmpty())
        return;
    if (reference.Find(L'.') >= 0) {
        Gdiplus::Image* loaded = nullptr;
        if (DuiSystem::Instance()->LoadImageFile(reference, view.imgEcm, loaded) && loaded) {
            target.reset(loaded);
            width = static_cast<int>(loaded->GetWidth());
            height = static_cast<int>(loaded->GetHeight());
        }
        return;
    }
    index = DuiParseInt(reference);
    if (view.image && view.image->GetLastStatus() == Gdiplus::Ok) {
        width = view.imageWidth;
        height = view.imageHeight;
    }
}

// Rounds towards zero: an overflow of 200 at position 333 of 1000 gives 66. A range below 1 would
// mean dividing by zero or less, so it counts as not scrolled.
int ScrollOffset(const CDuiScroll& bar, int overflow) {
    return bar.maxRange < 1 ? 0 : static_cast<int>(static_cast<double>(overflow) * bar.currentPos / bar.maxRange);
}

// The offset turns negative when the content has become shorter than the view while the bar was
// still scrolled; the bar is then put back to its start.
int VerticalScrollOffset(CDuiScroll& bar, int overflow) {
    int offset = ScrollOffset(bar, overflow);
    if (offset < 0) {
        offset = 0;
        bar.SetScrollCurrentPos(0);
    }
    return offset;
}

// Content exactly as wide as the view needs no bar. The bar stops scrollWidth short of the right
// edge, which keeps the corner below a vertical bar free.
void PlaceHorizontalBar(CDuiScroll& bar, const CRect& rect, int scrollWidth, int total) {
    bool show = rect.Width() < total;
    bar.SetVisible(show);
    bar.SetScrollMaxRange(total);
    if (show)
        bar.SetRect(rect.left, rect.bottom - scrollWidth, rect.right - scrollWidth, rect.bottom);
}

int PositionForOffset(const CDuiScroll& bar, int overflow, int offset) {
    if (overflow <= 0 || bar.maxRange < 1)
        return 0;
    // The offset rounds down, so the smallest position that reaches `offset` draws at exactly `offset` while the
    // range is at least the overflow (each position step moves less than a pixel).
    long long wanted = std::clamp(offset, 0, overflow);
    // Division rounded up. For overflow 200, range 1000 and offset 66 this gives 330, and
    // ScrollOffset turns 330 back into 66. The product is formed in 64 bits, since large lists
    // could exceed an int.
    return static_cast<int>((wanted * bar.maxRange + overflow - 1) / overflow);
}

// Scrolls as little as needed: a band above the view is aligned to its top, a visible one is left
// alone. For a band below, `below` is the preferred offset, limited so that it neither passes the
// band's top nor leaves its bottom hidden. Returns true only if the bar moved.
bool ScrollBandIntoView(CDuiScroll& bar, int overflow, int viewHeight, int top, int bottom, int below) {
    int offset = std::max(0, ScrollOffset(bar, overflow));
    int wanted;
    if (top < offset)
        wanted = top;
    else if (bottom <= offset + viewHeight)
        return false;
    else
        wanted = std::max(bottom - viewHeight, std::min(below, top));
    int position = PositionForOffset(bar, overflow, wanted);
    if (position == bar.currentPos)
        return false;
    bar.SetScrollCurrentPos(position);
    return true;
}

bool ScrollRowIntoView(CDuiScroll& bar, int overflow, int viewHeight, int row, int rowHeight) {
    if (rowHeight <= 0)
        return false;
    // The preferred offset leaves a spare row underneath. With a view of 100 and rows of 20, row 7
    // spans 140 to 160 and the offset becomes (7 - 5 + 2) * 20 = 80, so row 8 shows as well.
    int top = row * rowHeight;
    return ScrollBandIntoView(bar, overflow, viewHeight, top, top + rowHeight,
                              (row - viewHeight / rowHeight + 2) * rowHeight);
}

// Stops at both ends without wrapping. From -1, Down selects row 0 if there is one, and Up changes
// nothing.
bool StepCurrentRow(int& currentRow, UINT key, int count) {
    int before = currentRow;
    if (key == VK_UP && currentRow > 0)
        --currentRow;
    else if (key == VK_DOWN && currentRow < count - 1)
        ++currentRow;
    return currentRow != before;
}

} // namespace duiview
