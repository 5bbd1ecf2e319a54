/*
 * Draws the title by cutting one cell per character out of an image strip. The mask attribute
 * fixes both the order of the characters and the cell width; DrawControl then looks each title
 * character up in the mask, paints its cell into memDC and copies that to the window.
 */
#include "dui/controls/DuiImageString.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <cwchar>

CDuiImageString::CDuiImageString(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    title = L"0";
}

BOOL CDuiImageString::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiImageString::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiImageString::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    if (attributeName != L"mask")
        return E_FAIL;
    if (value.IsEmpty())
        return E_FAIL;
    mask = value;
    // Cell count equals mask length, so a strip 120 pixels wide with mask "0123456789" has cells
    // 12 wide. The empty mask is refused above, which keeps the division below from seeing zero.
    imageCount = mask.GetLength();
    if (image) {
        imageWidth = static_cast<std::int32_t>(image->GetWidth()) / imageCount;
        imageHeight = static_cast<std::int32_t>(image->GetHeight());
    }
    updated = FALSE;
    return loading;
}

void CDuiImageString::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        int cw = imageWidth;
        int ch = imageHeight;
        if (image && cw > 0 && ch > 0) {
            int n = title.GetLength();
            // The row is aligned as one block of cw * n pixels, counting characters the mask
            // lacks.
            CPoint at = GetAlignedPosition(w, h, cw * n, ch, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign));
            Gdiplus::Graphics graphics(memDC);
            for (int i = 0; i < n; ++i, at.x += cw) {
                int cell = mask.Find(title[i]);
                // A character missing from the mask paints nothing, yet the loop still advances by
                // cw, leaving a gap one cell wide.
                if (cell >= 0)
                    graphics.DrawImage(image, Gdiplus::Rect(at.x, at.y, cw, ch), cell * cw, 0, cw, ch,
                                       Gdiplus::UnitPixel);
            }
        }
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
