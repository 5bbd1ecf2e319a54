#include "dui/controls/HashTagButton.h"

#include <cwchar>

CHashTagButton::CHashTagButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CHashTagButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CHashTagButton::GetClassName() const {
    return GetClassNameStatic();
}
