#pragma once
// The line shape ("line"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiLine : public CControlBaseFont {
public:
    CDuiLine(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"line"; }
};
