/*
 * Paints an ellipse as large as the control, with an optional one-pixel outline. SetAttribute
 * stores the colours, and DrawControl renders them into memDC when PrepareBackground asks for it,
 * then copies memDC to the target.
 */
#include "dui/controls/DuiCircle.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <cwchar>

CDuiCircle::CDuiCircle(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

BOOL CDuiCircle::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBase::IsClass(className);
}

LPCWSTR CDuiCircle::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CDuiCircle::GetBaseClassName() const {
    return L"control";
}

HRESULT CDuiCircle::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    if (attributeName == L"color") {
        fillArgb = ParseColor(value, fillArgb).GetValue();
        return 0;
    }
    if (attributeName == L"crframe") {
        // Giving a frame colour is also what turns the outline on; without this attribute `framed`
        // stays false.
        frameArgb = HexStringToArgb(value);
        framed = true;
        return loading;
    }
    return E_FAIL;
}

void CDuiCircle::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The ellipse is redrawn just when this returns true; otherwise memDC still holds the picture
    // and is copied as it is.
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        Gdiplus::Graphics graphics(memDC);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::SolidBrush brush{Gdiplus::Color(fillArgb)};
        // One less than the size, since GDI+ draws the outline on the far edge: at width 20 it
        // runs from x = 0 to 19 and stays inside the bitmap.
        graphics.FillEllipse(&brush, 0, 0, w - 1, h - 1);
        if (framed) {
            Gdiplus::Pen pen(Gdiplus::Color(frameArgb), 1.0f);
            graphics.DrawEllipse(&pen, 0, 0, w - 1, h - 1);
        }
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
