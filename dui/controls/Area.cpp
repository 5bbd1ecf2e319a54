#include "dui/controls/Area.h"

#include <cwchar>

CArea::CArea(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

BOOL CArea::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBase::IsClass(className);
}

LPCWSTR CArea::GetClassName() const {
    return GetClassNameStatic();
}
