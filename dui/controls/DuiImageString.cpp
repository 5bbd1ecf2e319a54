#include "dui/controls/DuiImageString.h"

#include <cwchar>

CDuiImageString::CDuiImageString(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiImageString::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiImageString::GetClassName() const {
    return GetClassNameStatic();
}
