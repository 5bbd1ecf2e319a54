#include "dui/controls/DuiScrollHorizontal.h"

#include <cwchar>

CDuiScrollHorizontal::CDuiScrollHorizontal(HWND hWnd, CDuiObject* parentObject) : CDuiScroll(hWnd, parentObject) {}

CDuiScrollHorizontal::CDuiScrollHorizontal(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect)
    : CDuiScroll(hWnd, parentObject, controlId, controlRect) {}

BOOL CDuiScrollHorizontal::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiScroll::IsClass(className);
}

LPCWSTR CDuiScrollHorizontal::GetClassName() const {
    return GetClassNameStatic();
}
