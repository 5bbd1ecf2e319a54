#include "dui/controls/DuiTabCtrl.h"

#include <cwchar>

CDuiTabCtrl::CDuiTabCtrl(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiTabCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiTabCtrl::GetClassName() const {
    return GetClassNameStatic();
}
