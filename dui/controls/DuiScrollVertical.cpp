/*
 * Fixes the shared scroll bar to the vertical axis and names it "scrollv", leaving geometry,
 * drawing and input to the base.
 */
#include "dui/controls/DuiScrollVertical.h"

#include <cwchar>

CDuiScrollVertical::CDuiScrollVertical(HWND hWnd, CDuiObject* parentObject)
    : CDuiScroll(hWnd, parentObject, Vertical) {}

CDuiScrollVertical::CDuiScrollVertical(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect,
                                       BOOL isVisible)
    : CDuiScroll(hWnd, parentObject, Vertical, controlId, controlRect, isVisible) {}

// Falling through to the base lets the bar match "scroll" as well.
BOOL CDuiScrollVertical::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiScroll::IsClass(className);
}

LPCWSTR CDuiScrollVertical::GetClassName() const {
    return GetClassNameStatic();
}
