/*
 * Fixes the shared scroll bar to the horizontal axis and names it "scrollh", leaving geometry,
 * drawing and input to the base.
 */
#include "dui/controls/DuiScrollHorizontal.h"

#include <cwchar>

CDuiScrollHorizontal::CDuiScrollHorizontal(HWND hWnd, CDuiObject* parentObject)
    : CDuiScroll(hWnd, parentObject, Horizontal) {}

CDuiScrollHorizontal::CDuiScrollHorizontal(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect,
                                           BOOL isVisible)
    : CDuiScroll(hWnd, parentObject, Horizontal, controlId, controlRect, isVisible) {}

// Falling through to the base lets the bar match "scroll" as well.
BOOL CDuiScrollHorizontal::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiScroll::IsClass(className);
}

LPCWSTR CDuiScrollHorizontal::GetClassName() const {
    return GetClassNameStatic();
}
