#pragma once
// The push button ("button"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiButton : public CControlBaseFont {
public:
    CDuiButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"button"; }
};
