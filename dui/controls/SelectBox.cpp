#include "dui/controls/SelectBox.h"

#include <cwchar>

CSelectBox::CSelectBox(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CSelectBox::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CSelectBox::GetClassName() const {
    return GetClassNameStatic();
}
