#include "dui/controls/DuiEdit.h"

#include <cwchar>

CDuiEdit::CDuiEdit(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiEdit::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiEdit::GetClassName() const {
    return GetClassNameStatic();
}
