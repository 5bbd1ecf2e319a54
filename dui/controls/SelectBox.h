#pragma once
// The grid of colour or picture cells ("selectbox"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CSelectBox : public CControlBaseFont {
public:
    CSelectBox(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"selectbox"; }
};
