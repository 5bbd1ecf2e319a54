#pragma once
// The tab control ("tabctrl"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiTabCtrl : public CControlBaseFont {
public:
    CDuiTabCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"tabctrl"; }
};
