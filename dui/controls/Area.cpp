/*
 * Blends one plain colour over a copy of the background, with a transparency that changes from one
 * edge to the other. Attributes go to the base class first, and only those it refuses are read
 * here. Drawing builds the blend in memDC when PrepareBackground says the kept picture is out of
 * date, and then copies memDC to the target in either case.
 */
#include "dui/controls/Area.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>

CArea::CArea(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

BOOL CArea::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBase::IsClass(className);
}

LPCWSTR CArea::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CArea::GetBaseClassName() const {
    return L"control";
}

HRESULT CArea::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    // An unknown word returns E_FAIL and leaves the direction as it was.
    if (n == L"transparent-type")
        return duictl::ParseFadeDirection(value, fadeDirection) ? 0 : E_FAIL;
    if (n == L"color") {
        color = ParseColorRef(value);
        return 1;
    }
    if (n == L"begin-transparent") {
        beginTransparency = DuiParseInt(value);
        return 1;
    }
    if (n == L"end-transparent") {
        endTransparency = DuiParseInt(value);
        return 1;
    }
    return E_FAIL;
}

void CArea::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // After this call memDC holds the background at its own origin, so the blend works from 0,0
    // and not from the control's position.
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        HDC colorDC = CreateCompatibleDC(dc);
        HBITMAP colorBitmap = CreateCompatibleBitmap(dc, w, h);
        HGDIOBJ replaced = SelectObject(colorDC, colorBitmap);
        CRect whole(0, 0, w, h);
        HBRUSH brush = CreateSolidBrush(color.GetValue());
        FillRect(colorDC, &whole, brush);
        DeleteObject(brush);
        if (fadeDirection == 0)
            DrawHorizontalTransition(memDC, colorDC, whole, whole, beginTransparency, endTransparency);
        else
            DrawVerticalTransition(memDC, colorDC, whole, CPoint(0, 0), beginTransparency, endTransparency);
        // A bitmap must be out of its device context before it can be deleted.
        SelectObject(colorDC, replaced);
        DeleteObject(colorBitmap);
        DeleteDC(colorDC);
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
