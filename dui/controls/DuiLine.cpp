#include "dui/controls/DuiLine.h"

#include <cwchar>

CDuiLine::CDuiLine(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiLine::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiLine::GetClassName() const {
    return GetClassNameStatic();
}
