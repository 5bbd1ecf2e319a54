#include "dui/controls/DuiScroll.h"

#include <cwchar>

CDuiScroll::CDuiScroll(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

CDuiScroll::CDuiScroll(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, L"") {}

BOOL CDuiScroll::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, L"scroll") == 0) || CControlBaseFont::IsClass(className);
}
