#include "dui/controls/LinkButton.h"

#include <cwchar>

CLinkButton::CLinkButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CLinkButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CLinkButton::GetClassName() const {
    return GetClassNameStatic();
}
