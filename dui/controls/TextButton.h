#pragma once
// The text button ("textbtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CTextButton : public CControlBaseFont {
public:
    CTextButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"textbtn"; }
};
