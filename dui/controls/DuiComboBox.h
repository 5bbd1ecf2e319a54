#pragma once
// The combo box ("combobox"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiComboBox : public CControlBaseFont {
public:
    CDuiComboBox(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"combobox"; }
};
