#pragma once
// The circle shape ("circle"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiCircle : public CControlBaseFont {
public:
    CDuiCircle(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"circle"; }
};
