#include "dui/views/DuiTreeCtrl.h"

#include <cwchar>

CDuiTreeCtrl::CDuiTreeCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
}

BOOL CDuiTreeCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiTreeCtrl::GetClassName() const {
    return GetClassNameStatic();
}
