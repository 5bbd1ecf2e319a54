#include "dui/controls/DuiCircle.h"

#include <cwchar>

CDuiCircle::CDuiCircle(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiCircle::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiCircle::GetClassName() const {
    return GetClassNameStatic();
}
