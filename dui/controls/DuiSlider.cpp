#include "dui/controls/DuiSlider.h"

#include <cwchar>

CDuiSlider::CDuiSlider(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiSlider::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiSlider::GetClassName() const {
    return GetClassNameStatic();
}
