#pragma once
// The text with coloured runs ("text"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiText : public CControlBaseFont {
public:
    CDuiText(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"text"; }
};
