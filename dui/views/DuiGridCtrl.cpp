#include "dui/views/DuiGridCtrl.h"

#include <cwchar>

CDuiGridCtrl::CDuiGridCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
}

BOOL CDuiGridCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiGridCtrl::GetClassName() const {
    return GetClassNameStatic();
}
