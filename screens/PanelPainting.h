#pragma once
// The scrolled painting the own panels share: chosen children of a panel drawn at the panel's offsets into
// a bitmap of the shown area, then copied into the panel's rectangle.

#include "dui/core/DuiPanel.h"

#include <functional>
#include <vector>

struct ShiftedPaint {
    // Children drawn, in order; the panel's bars are never among them.
    std::vector<CControlBase*> children;
    bool drawBars{true};
    bool dropFrame{false};
    // Draws over the children in content coordinates, before the copy.
    std::function<void(HDC memory, int horizontal, int vertical)> overlay;
};

void DrawShiftedChildren(CDuiPanel& panel, HDC dc, CRect updateRect, const ShiftedPaint& paint);
