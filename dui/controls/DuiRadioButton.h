#pragma once
// The radio button ("radiobtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiRadioButton : public CControlBaseFont {
public:
    CDuiRadioButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"radiobtn"; }
};
