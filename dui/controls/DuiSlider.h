#pragma once
// The slider ("slider"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiSlider : public CControlBaseFont {
public:
    CDuiSlider(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"slider"; }
};
