/*
 * Paints one straight line in a control whose rectangle may have no width or no height. SetPos
 * resolves a position string of two or four items against the parent's rectangle, and SetAttribute
 * takes colour, dash style, direction and width once the base class has declined the name.
 * DrawControl paints the line into memDC and copies it to the window.
 */
#include "dui/controls/DuiLine.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>

CDuiLine::CDuiLine(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

BOOL CDuiLine::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBase::IsClass(className);
}

LPCWSTR CDuiLine::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CDuiLine::GetBaseClassName() const {
    return L"control";
}

HRESULT CDuiLine::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"color") {
        colorArgb = ParseColor(value, colorArgb).GetValue();
        return 0;
    }
    if (n == L"style") {
        // The index found here is stored and later cast to Gdiplus::DashStyle, so the order must
        // follow that enum, from solid as 0 to dash-dot-dot as 4.
        static const wchar_t* const names[] = {L"solid", L"dash", L"dot", L"dash-dot", L"dash-dot-dot"};
        for (int i = 0; i < 5; ++i) {
            if (value == names[i]) {
                dashStyle = i;
                return 0;
            }
        }
        return E_FAIL;
    }
    if (n == L"direction") {
        if (value == L"vertical")
            direction = 0;
        else if (value == L"horizontal")
            direction = 1;
        else
            return E_FAIL;
        return 0;
    }
    if (n == L"line-width") {
        lineWidth = DuiParseInt(value);
        return 0;
    }
    return E_FAIL;
}

// Two items place the top left corner and take the size from fixedWidth and fixedHeight; four
// items give all the edges. Any other count leaves the rectangle as it was, though posText already
// holds the new string. With no parent, the items are resolved against an empty rectangle at the
// origin.
HRESULT CDuiLine::SetPos(const CString& pos, BOOL loading) {
    if (pos.IsEmpty())
        return E_FAIL;
    posText = pos;
    DuiPosItem items[4];
    int count = ParsePosItems(pos, items, 4);
    if (count == 2) {
        CRect reference = parent ? parent->GetRect() : CRect();
        int left = CalcPosItem(items[0], reference.left, reference.right);
        int top = CalcPosItem(items[1], reference.top, reference.bottom);
        SetRect(left, top, left + fixedWidth, top + fixedHeight);
    } else if (count == 4) {
        CRect reference;
        if (parent) {
            // The four-item form prefers the parent's layout rectangle and falls back to its full
            // rectangle when that is empty; the two-item form goes straight to the full one.
            reference = parent->GetLayoutRect();
            if (reference.IsRectEmpty())
                reference = parent->GetRect();
        }
        int left = CalcPosItem(items[0], reference.left, reference.right);
        int top = CalcPosItem(items[1], reference.top, reference.bottom);
        int right = CalcPosItem(items[2], reference.left, reference.right);
        int bottom = CalcPosItem(items[3], reference.top, reference.bottom);
        // A line is one pixel thin, so either side being positive is enough.
        if (right - left > 0 || bottom - top > 0)
            SetRect(left, top, right, bottom);
    }
    return loading;
}

void CDuiLine::Draw(HDC dc, CRect updateRect) {
    if (!visible)
        return;
    DrawControl(dc, updateRect);
}

void CDuiLine::DrawControl(HDC dc, CRect) {
    // A zero side still needs a bitmap column or row to carry the line.
    int w = std::max<int>(rect.Width(), 1);
    int h = std::max<int>(rect.Height(), 1);
    // The clamp above lifts negative sides to 1 as well, so the raw sides are tested here to drop
    // a reversed rectangle.
    if (rect.Width() < 0 || rect.Height() < 0)
        return;
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        Gdiplus::Graphics graphics(memDC);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeNone);
        Gdiplus::Pen pen(Gdiplus::Color(colorArgb), static_cast<Gdiplus::REAL>(lineWidth));
        pen.SetDashStyle(static_cast<Gdiplus::DashStyle>(dashStyle));
        if (direction == 0)
            graphics.DrawLine(&pen, 0, 0, 0, rect.Height());
        else
            graphics.DrawLine(&pen, 0, 0, rect.Width(), 0);
    }
    // Copies the clamped size: a 100 by 0 rectangle goes out as 100 by 1, where a height of 0
    // would copy nothing.
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
