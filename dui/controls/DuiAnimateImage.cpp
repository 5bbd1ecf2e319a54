#include "dui/controls/DuiAnimateImage.h"

#include <cwchar>

CDuiAnimateImage::CDuiAnimateImage(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiAnimateImage::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiAnimateImage::GetClassName() const {
    return GetClassNameStatic();
}
