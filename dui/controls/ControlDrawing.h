#pragma once
// Pieces the basic controls share: image references of skin attributes, the string formats of the
// "align"/"valign" attributes, the state strips cached in a control's memory bitmap, and a button's press.

#include "platform/base/String.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinUser.h"

#include <cstdint>

class CControlBase;
class CControlBaseFont;

namespace duictl {

// "skin:" names, decimal resource ids ("PNG", then "BMP") or files; null when empty or not resolved.
Gdiplus::Image* LoadImageReference(CString reference, BOOL useEmbeddedColorManagement);
// A name past its "skin:" lookup: a decimal resource id ("PNG", then "BMP") or a file; null when it does not load.
Gdiplus::Image* LoadNamedImage(const CString& name, BOOL useEmbeddedColorManagement);

// A string format with the alignment and line alignment of the control's "align" and "valign".
Gdiplus::StringFormat AlignedFormat(const CControlBaseFont& control, INT flags);

// The control's face at its size in pixels and the given style.
Gdiplus::Font ControlFont(const CControlBaseFont& control, int style);

// Prepares the control's memory bitmap as `cells` cells of `width` x `height` side by side (or stacked
// when `vertical`), each holding the background under the control in `dc`.
void PrepareCells(CControlBase& control, HDC dc, int cells, int width, int height, bool vertical = false);

// "transparent-type": "horizontal" is 0 and "vertical" 1; false, with `direction` kept, for any other word.
bool ParseFadeDirection(const CString& value, std::int32_t& direction);

// A press on a button: `state` becomes `pressed`, redrawn when that changed it, and the button-down message
// goes out last, as its handler may delete the button. TRUE when the state changed.
BOOL PressButton(CControlBase& button, std::int32_t& state, std::int32_t pressed);

// Whether the control's memory bitmap, `width` x `height`, must be drawn again (not drawn yet or resized); it
// is then prepared as one cell holding the background under the control.
bool PrepareBackground(CControlBase& control, HDC dc, int width, int height);

inline Gdiplus::RectF RectF(int x, int y, int w, int h) {
    return Gdiplus::RectF(static_cast<Gdiplus::REAL>(x), static_cast<Gdiplus::REAL>(y), static_cast<Gdiplus::REAL>(w),
                          static_cast<Gdiplus::REAL>(h));
}

} // namespace duictl
