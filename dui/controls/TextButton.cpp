#include "dui/controls/TextButton.h"

#include <cwchar>

CTextButton::CTextButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CTextButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CTextButton::GetClassName() const {
    return GetClassNameStatic();
}
