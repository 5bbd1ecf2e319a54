#include "dui/controls/DuiPicture.h"

#include <cwchar>

CDuiPicture::CDuiPicture(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

CDuiPicture::CDuiPicture(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, L"") {}

BOOL CDuiPicture::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiPicture::GetClassName() const {
    return GetClassNameStatic();
}
