#pragma once
// The string drawn from image glyphs ("imgstr"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiImageString : public CControlBaseFont {
public:
    CDuiImageString(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"imgstr"; }
};
