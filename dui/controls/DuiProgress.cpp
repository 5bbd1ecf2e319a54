#include "dui/controls/DuiProgress.h"

#include <cwchar>

CDuiProgress::CDuiProgress(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiProgress::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiProgress::GetClassName() const {
    return GetClassNameStatic();
}
