#include "dui/core/WndShadow.h"

bool CWndShadow::Initialize(HINSTANCE) {
    return false;
}

void CWndShadow::Create(HWND) {}

bool CWndShadow::SetImage(Gdiplus::Image* shadowImage, int left, int top, int right, int bottom) {
    image = shadowImage;
    leftWidth = left;
    topHeight = top;
    rightWidth = right;
    bottomHeight = bottom;
    return true;
}

bool CWndShadow::SetSize(int newSize) {
    if (newSize < -20 || newSize > 20)
        return false;
    size = static_cast<std::int8_t>(newSize);
    return true;
}

bool CWndShadow::SetPosition(int x, int y) {
    if (x < -20 || x > 20 || y < -20 || y > 20)
        return false;
    xOffset = static_cast<std::int8_t>(x);
    yOffset = static_cast<std::int8_t>(y);
    return true;
}

void CWndShadow::Update(HWND) {}

void CWndShadow::MakeShadow(std::uint32_t*, HWND, const RECT&) {}

LRESULT CWndShadow::ParentProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, msg, wParam, lParam);
}
