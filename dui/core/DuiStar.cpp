/*
 * Draws a five-pointed star that fills the smaller side of its control. SetAttribute stores the
 * colour, and DrawControl later computes the outline, paints it into the control's memory DC and
 * copies that to the target. Tag names and attributes it does not know itself are settled with
 * CControlBase.
 */
#include "dui/core/DuiStar.h"

#include "dui/controls/ControlDrawing.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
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
    // The base class goes first; the names below are tried only when it answers with a failure
    // code, so a name it accepts never reaches them.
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
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // When this returns false the star is not drawn again, and the copy at the end shows what
    // memDC already holds.
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        // Ten points from straight up: outer points on the inscribed circle, inner ones at half its radius.
        Gdiplus::PointF points[10];
        float cx = w / 2.0f;
        float cy = h / 2.0f;
        float outer = std::min(w, h) / 2.0f;
        for (int i = 0; i < 10; ++i) {
            // Steps are 36 degrees, and y grows downwards, so -90 degrees points up. In a 100 by
            // 60 control the centre is (50, 30) and the outer radius 30: point 0 is (50, 0), and
            // point 5, an inner one at radius 15, is (50, 45).
            double angle = i * 2 * M_PI / 10 - M_PI / 2;
            float r = i % 2 == 0 ? outer : outer / 2;
            points[i] = Gdiplus::PointF(static_cast<float>(std::cos(angle) * r + cx),
                                        static_cast<float>(std::sin(angle) * r + cy));
        }
        Gdiplus::Graphics graphics(memDC);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::Color shade(color.GetValue());
        Gdiplus::SolidBrush brush(shade);
        Gdiplus::Pen pen(shade, 2.0f);
        graphics.FillPolygon(&brush, points, 10, Gdiplus::FillModeAlternate);
        graphics.DrawPolygon(&pen, points, 10);
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
