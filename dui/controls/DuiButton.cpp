#include "dui/controls/DuiButton.h"

#include <cwchar>

CDuiButton::CDuiButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiButton::GetClassName() const {
    return GetClassNameStatic();
}
