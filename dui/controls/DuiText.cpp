#include "dui/controls/DuiText.h"

#include <cwchar>

CDuiText::CDuiText(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiText::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiText::GetClassName() const {
    return GetClassNameStatic();
}
