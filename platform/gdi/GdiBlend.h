#pragma once
// A blend that stands for a fill and an AlphaBlend in one pass, for views that repaint a faded background over
// their whole area each time they draw.

#include "platform/gdi/Gdi.h"

// Writes into `first` and `second` at (x, y) the pixels that filling the rectangle with `under` and then
// AlphaBlend of src's (sx, sy) rectangle at the constant alpha (no per-pixel alpha) would leave in `first`:
// the source is read once and neither destination is read but as the source. FALSE, with nothing drawn, where
// that AlphaBlend would fail or take another route, or where either destination would not take the whole
// rectangle (a clip, the bitmap's edge): the caller then draws as it did before. `second` may be null: one
// destination. `src` may be `first` itself, blended in place, where the rectangles are the same pixels.
BOOL BlendOverColor(HDC first, HDC second, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                    COLORREF under, BYTE alpha);

// Whether drawing on the DC reaches every pixel of the rectangle (logical coordinates): its clip, a paint's
// update region among them, and its bitmap's edge leave none of it out.
BOOL DrawsWholeRect(HDC dc, const RECT& rect);
