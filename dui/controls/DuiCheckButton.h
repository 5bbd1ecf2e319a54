#pragma once
// The check button ("chkbtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiCheckButton : public CControlBaseFont {
public:
    CDuiCheckButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"chkbtn"; }
};
