#pragma once
// What the list, the tree and the grid share: reading their skin attributes, drawing strip cells, and turning
// their scroll bars' positions into the offsets they draw at.

#include "dui/views/DuiGridCtrl.h"
#include "platform/gdi/Gdiplus.h"

class CControlBaseFont;
class CDuiScroll;

namespace duiview {

// A colour attribute; 0 (none) when empty.
DWORD ResolveColor(const CString& text);
// The text with the skin's substitutions made.
CString Substituted(CString text);
// The views' "align"/"valign" (hAlign/vAlign of the font base: 0 near, 1 centre, 2 far).
Gdiplus::StringAlignment FromFontAlign(int align);
// One cell of a horizontal strip; a cell past the strip's end draws nothing.
void DrawStripCell(Gdiplus::Graphics& graphics, Gdiplus::Image* image, int cell, int cellWidth, int x, int y,
                   int height);

// The strip `value` names, in `cells` cells side by side; false when nothing loads, and the slot keeps the image
// it had then.
bool LoadStripImage(const CString& value, BOOL useEmbeddedColorManagement, GridImagePtr& slot, CSize& size, int cells);
// The "font-title" attribute: the named font's face, size and style; false, with them kept, for no such font.
bool LoadTitleFont(const CString& name, CString& face, int& size, int& style);
// A row's own image: a file loads into `target` with its size; a number is the `index` of a cell of the view's
// strip, whose cell size it takes while that strip is loaded.
void LoadRowImage(const CControlBaseFont& view, const CString& value, int& index, GridImagePtr& target, int& width,
                  int& height);

// How far the bar's position moves content that is `overflow` pixels larger than the view; 0 without a range.
int ScrollOffset(const CDuiScroll& bar, int overflow);
// The same for the vertical bar, where a negative offset (the content fits) is 0 and puts the bar at the top.
int VerticalScrollOffset(CDuiScroll& bar, int overflow);
// Shows the horizontal bar along the bottom of `rect` while the columns, `total` wide, are wider than it.
void PlaceHorizontalBar(CDuiScroll& bar, const CRect& rect, int scrollWidth, int total);
// The bar position whose drawing offset (ScrollOffset) is exactly `offset`, for content `overflow` pixels larger
// than the view: the offset is the position scaled by overflow / range, not the position itself.
int PositionForOffset(const CDuiScroll& bar, int overflow, int offset);
// Moves the vertical bar so that the content band [top, bottom) lies wholly in a view `viewHeight` high: a band
// above the view goes to its top; a band below it goes to the offset `below` (kept so that the band is wholly in
// view). False when the band is in view already.
bool ScrollBandIntoView(CDuiScroll& bar, int overflow, int viewHeight, int top, int bottom, int below);
// The same for row `row` of rows `rowHeight` high: from below it comes in one row up from the bottom of the rows
// that fit the view.
bool ScrollRowIntoView(CDuiScroll& bar, int overflow, int viewHeight, int row, int rowHeight);
// Up and Down move the current row within `count` rows; true when it moved.
bool StepCurrentRow(int& currentRow, UINT key, int count);

} // namespace duiview
