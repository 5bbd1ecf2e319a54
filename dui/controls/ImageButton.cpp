/*
 * Turns on the hover fade by setting two inherited fields in the constructor; drawing and mouse
 * handling stay with CDuiButton.
 */
#include "dui/controls/ImageButton.h"

#include <cwchar>

CImageButton::CImageButton(HWND hWnd, CDuiObject* parentObject) : CDuiButton(hWnd, parentObject) {
    fadeFrameCount = 10;
    animate = 1;
}

BOOL CImageButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiButton::IsClass(className);
}

LPCWSTR CImageButton::GetClassName() const {
    return GetClassNameStatic();
}
