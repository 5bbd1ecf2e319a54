/*
 * Turns image references, alignment values and font fields into GDI+ objects, and fills a
 * control's memDC with background before the control paints on it. LoadImageReference resolves
 * skin names and leaves the loading to LoadNamedImage. PrepareBackground is the one-cell case of
 * PrepareCells, skipped while the kept picture still fits.
 */
#include "dui/controls/ControlDrawing.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

namespace duictl {

Gdiplus::Image* LoadImageReference(CString reference, BOOL useEmbeddedColorManagement) {
    if (reference.IsEmpty())
        return nullptr;
    if (reference.Find(L"skin:") == 0) {
        // The skin's answer replaces the reference and may be empty, which counts as no image.
        reference = DuiSystem::Instance()->GetSkin(reference);
        if (reference.IsEmpty())
            return nullptr;
    }
    return LoadNamedImage(reference, useEmbeddedColorManagement);
}

Gdiplus::Image* LoadNamedImage(const CString& name, BOOL useEmbeddedColorManagement) {
    Gdiplus::Image* loaded = nullptr;
    // A name without a dot is read as a resource number, tried as PNG and then as BMP. The result
    // stays null when nothing loads.
    if (name.Find(L'.') < 0) {
        UINT resourceId = static_cast<UINT>(DuiParseInt(name));
        if (!LoadImageFromResource(resourceId, L"PNG", useEmbeddedColorManagement, loaded))
            LoadImageFromResource(resourceId, L"BMP", useEmbeddedColorManagement, loaded);
    } else {
        DuiSystem::Instance()->LoadImageFile(name, useEmbeddedColorManagement, loaded);
    }
    return loaded;
}

namespace {

Gdiplus::StringAlignment FromAlign(int align, int centre, int far) {
    if (align == centre)
        return Gdiplus::StringAlignmentCenter;
    if (align == far)
        return Gdiplus::StringAlignmentFar;
    return Gdiplus::StringAlignmentNear;
}

} // namespace

Gdiplus::StringFormat AlignedFormat(const CControlBaseFont& control, INT flags) {
    Gdiplus::StringFormat format;
    // Values other than the two given fall back to near alignment.
    format.SetAlignment(FromAlign(control.hAlign, 0x4000, 0x8000));
    format.SetLineAlignment(FromAlign(control.vAlign, 0x1000, 0x2000));
    format.SetFormatFlags(flags);
    return format;
}

Gdiplus::Font ControlFont(const CControlBaseFont& control, int style) {
    return Gdiplus::Font(control.fontFace.GetString(), static_cast<Gdiplus::REAL>(control.fontSize), style,
                         Gdiplus::UnitPixel);
}

void PrepareCells(CControlBase& control, HDC dc, int cells, int width, int height, bool vertical) {
    control.PrepareMemDC(dc, vertical ? width : cells * width, vertical ? cells * height : height);
    // Every cell gets the same piece of background: three cells 20 wide, side by side, start at 0,
    // 20 and 40.
    for (int cell = 0; cell < cells; ++cell)
        BitBlt(control.memDC, vertical ? 0 : cell * width, vertical ? cell * height : 0, width, height, dc,
               control.rect.left, control.rect.top, SRCCOPY);
}

bool PrepareBackground(CControlBase& control, HDC dc, int width, int height) {
    // False tells the caller that memDC can be shown as it is; true means it must paint again.
    if (control.updated && control.memWidth == width && control.memHeight == height)
        return false;
    PrepareCells(control, dc, 1, width, height);
    return true;
}

bool ParseFadeDirection(const CString& value, std::int32_t& direction) {
    if (value == L"horizontal")
        direction = 0;
    else if (value == L"vertical")
        direction = 1;
    else
        return false;
    return true;
}

BOOL PressButton(CControlBase& button, std::int32_t& state, std::int32_t pressed) {
    // Kept in a local because the return value is needed after the handler may have deleted the
    // button. The message goes out even when the state did not change.
    bool changed = state != pressed;
    state = pressed;
    if (changed)
        button.UpdateControl(FALSE, FALSE);
    // Last: the handler may delete this button (a panel swap or a removal).
    button.SendMessage(CControlBase::MSG_BUTTON_DOWN, 0, 0);
    return changed ? TRUE : FALSE;
}

} // namespace duictl
