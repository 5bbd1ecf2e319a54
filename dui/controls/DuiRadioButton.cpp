#include "dui/controls/DuiRadioButton.h"

#include <cwchar>

CDuiRadioButton::CDuiRadioButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiRadioButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiRadioButton::GetClassName() const {
    return GetClassNameStatic();
}
