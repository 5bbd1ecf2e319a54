#pragma once
// What the edit and the rich edit share: the image strips beside their text, the small image's box at the
// right, and how a press and a release move their image and frame states.

#include "platform/base/String.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinUser.h"

#include <cstdint>

namespace duictl {

// An image of equal cells side by side, one a state; the image is owned by the control holding the strip.
struct ImageStrip {
    Gdiplus::Image* image{nullptr};
    std::int32_t cellWidth{0};
    std::int32_t cellHeight{0};
    std::int32_t cellCount{0};
};

// Replaces the strip's image by the one `reference` names, cut into square cells while it is less than three
// cells wide and into four otherwise; `oneCell` keeps the whole image as one cell. False, with the strip
// empty, when nothing usable loads.
bool LoadImageStrip(ImageStrip& strip, const CString& reference, BOOL useEmbeddedColorManagement, bool oneCell);

// The small image's box: 2 pixels in from the right edge of `rect`, centred vertically.
CRect SmallImageRect(const CRect& rect, const ImageStrip& small);

// Disables or enables the edit (`Edit` as below), repainting it in the state it returns to; false when it was
// so already.
template <class Edit> bool SetEditDisabled(Edit& edit, BOOL isDisabled) {
    if (!edit.disabled == !isDisabled)
        return false;
    edit.disabled = isDisabled;
    edit.imageState = edit.frameState = isDisabled ? Edit::Disabled : (edit.toggled ? Edit::Pressed : Edit::Normal);
    edit.InvalidateRect(&edit.rect);
    return true;
}

// Repaints the edit when its image or frame state differs from the saved pair; TRUE then.
template <class Edit> BOOL RepaintIfStatesChanged(Edit& edit, std::int32_t oldImage, std::int32_t oldFrame) {
    if (oldImage == edit.imageState && oldFrame == edit.frameState)
        return FALSE;
    edit.UpdateControl(TRUE, FALSE);
    return TRUE;
}

// A press of the pointer on an edit (`Edit` holds imageState, frameState, toggled, smallPressed and
// smallClickable, and names the State and PART_ constants): the text releases a toggled small image, a
// clickable small image toggles. Answers the part for the click message, 0 when none is sent.
template <class Edit> WPARAM PressEdit(Edit& edit, bool inRect, bool inSmallImage) {
    if (!inRect) {
        edit.imageState = edit.frameState = Edit::Normal;
        return 0;
    }
    if (!inSmallImage) {
        if (edit.toggled) {
            edit.toggled = 0;
            edit.imageState = Edit::Hover;
        }
        return Edit::PART_TEXT;
    }
    if (!edit.smallClickable)
        return 0;
    edit.smallPressed = 1;
    edit.toggled = edit.toggled ? 0 : 1;
    edit.imageState = edit.toggled ? Edit::Pressed : Edit::Hover;
    return Edit::PART_SMALL_IMAGE;
}

// The release that follows: the states the pointer leaves behind; the caller clears smallPressed once its
// click message is sent.
template <class Edit> WPARAM ReleaseEdit(Edit& edit, bool inRect, bool inSmallImage) {
    if (!inRect) {
        if (!edit.toggled)
            edit.imageState = edit.frameState = Edit::Normal;
        return 0;
    }
    edit.frameState = Edit::Hover;
    if (!inSmallImage) {
        edit.imageState = edit.toggled ? Edit::Pressed : Edit::Normal;
        return Edit::PART_TEXT;
    }
    if (!edit.smallClickable)
        return 0;
    edit.imageState = edit.toggled ? Edit::Pressed : Edit::Hover;
    return Edit::PART_SMALL_IMAGE;
}

} // namespace duictl
