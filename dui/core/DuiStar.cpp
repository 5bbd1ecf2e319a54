#include "dui/core/DuiStar.h"

#include "platform/gdi/Gdiplus.h"

#include <cmath>
#include <cwchar>

CDuiStar::CDuiStar(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

CDuiStar::~CDuiStar() = default;

BOOL CDuiStar::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"star") == 0) || CControlBase::IsClass(className);
}

LPCWSTR CDuiStar::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CDuiStar::GetBaseClassName() const {
    return L"control";
}

HRESULT CDuiStar::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    if (attributeName == L"color") {
        CColor parsed = ParseColor(value, color.value);
        color.key = parsed.key;
        color.id = parsed.id;
        color.value = parsed.value;
        return 0;
    }
    if (attributeName == L"radius") {
        radius = DuiParseInt(value);
        return 0;
    }
    return E_FAIL;
}

void CDuiStar::DrawControl(HDC dc, CRect) {
    if (!dc || radius <= 0)
        return;
    // A five-pointed star centred in the control, inner points at 0.382 of the radius.
    Gdiplus::PointF points[10];
    float cx = (rect.left + rect.right) / 2.0f;
    float cy = (rect.top + rect.bottom) / 2.0f;
    for (int i = 0; i < 10; ++i) {
        float r = (i % 2 == 0) ? static_cast<float>(radius) : radius * 0.382f;
        double angle = -M_PI / 2 + i * M_PI / 5;
        points[i] =
            Gdiplus::PointF(cx + static_cast<float>(r * std::cos(angle)), cy + static_cast<float>(r * std::sin(angle)));
    }
    Gdiplus::Graphics graphics(dc);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    Gdiplus::SolidBrush brush(Gdiplus::Color(color.GetValue()));
    graphics.FillPolygon(&brush, points, 10);
}
