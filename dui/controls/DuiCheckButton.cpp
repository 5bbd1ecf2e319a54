#include "dui/controls/DuiCheckButton.h"

#include <cwchar>

CDuiCheckButton::CDuiCheckButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiCheckButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiCheckButton::GetClassName() const {
    return GetClassNameStatic();
}
