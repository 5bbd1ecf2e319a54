#include "dui/controls/DuiComboBox.h"

#include <cwchar>

CDuiComboBox::CDuiComboBox(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CDuiComboBox::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiComboBox::GetClassName() const {
    return GetClassNameStatic();
}
