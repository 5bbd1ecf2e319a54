/*
 * Loads the state images drawn beside an edit's text, cuts them into cells, and works out where
 * the small image sits.
 */
#include "dui/controls/EditShared.h"

#include "dui/controls/ControlDrawing.h"

namespace duictl {

bool LoadImageStrip(ImageStrip& strip, const CString& reference, BOOL useEmbeddedColorManagement, bool oneCell) {
    delete strip.image;
    strip = ImageStrip{};
    strip.image = LoadImageReference(reference, useEmbeddedColorManagement);
    if (!strip.image)
        return false;
    int w = static_cast<int>(strip.image->GetWidth());
    int h = static_cast<int>(strip.image->GetHeight());
    if (h <= 0 || w <= 0) {
        delete strip.image;
        strip = ImageStrip{};
        return false;
    }
    if (oneCell) {
        strip.cellWidth = w;
        strip.cellHeight = h;
        strip.cellCount = 1;
    } else if (w / h < 3) {
        // Integer division: 40 by 20 gives 2, so two square cells of 20, while 120 by 20 gives 6
        // and so four cells of 30.
        strip.cellWidth = strip.cellHeight = h;
        strip.cellCount = w / h;
    } else {
        strip.cellWidth = w / 4;
        strip.cellHeight = h;
        strip.cellCount = 4;
    }
    return true;
}

CRect SmallImageRect(const CRect& rect, const ImageStrip& small) {
    // In a rect from (0, 0) to (200, 24), a 16 by 16 cell gets top 4 and spans x from 182 to 198.
    int top = rect.top + (rect.Height() - small.cellHeight) / 2;
    return CRect(rect.right - small.cellWidth - 2, top, rect.right - 2, top + small.cellHeight);
}

} // namespace duictl
