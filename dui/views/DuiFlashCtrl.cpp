/*
 * Lets the ActiveX host answer to the "flash" tag as well as its own names; all other behaviour is
 * inherited.
 */
#include "dui/views/DuiFlashCtrl.h"

#include <cwchar>

CDuiFlashCtrl::CDuiFlashCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiActiveX(hWnd, parentObject) {}

BOOL CDuiFlashCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiActiveX::IsClass(className);
}

LPCWSTR CDuiFlashCtrl::GetClassName() const {
    return GetClassNameStatic();
}
