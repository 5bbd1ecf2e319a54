#include "dui/controls/ImageButton.h"

#include <cwchar>

CImageButton::CImageButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CImageButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CImageButton::GetClassName() const {
    return GetClassNameStatic();
}
