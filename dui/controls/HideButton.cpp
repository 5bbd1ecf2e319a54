#include "dui/controls/HideButton.h"

#include <cwchar>

CHideButton::CHideButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CHideButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CHideButton::GetClassName() const {
    return GetClassNameStatic();
}
