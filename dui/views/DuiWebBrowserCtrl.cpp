#include "dui/views/DuiWebBrowserCtrl.h"

#include <cwchar>

CDuiWebBrowserCtrl::CDuiWebBrowserCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiActiveX(hWnd, parentObject) {}

BOOL CDuiWebBrowserCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiActiveX::IsClass(className);
}

LPCWSTR CDuiWebBrowserCtrl::GetClassName() const {
    return GetClassNameStatic();
}
