#include "dui/views/DuiListCtrl.h"

#include <cwchar>

CDuiListCtrl::CDuiListCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
}

BOOL CDuiListCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiListCtrl::GetClassName() const {
    return GetClassNameStatic();
}
