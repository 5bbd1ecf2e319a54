#include "dui/controls/Rectangle.h"

#include <cwchar>

CRectangle::CRectangle(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

CRectangle::CRectangle(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, DWORD argb)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, L""), color(argb) {}

BOOL CRectangle::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CRectangle::GetClassName() const {
    return GetClassNameStatic();
}
