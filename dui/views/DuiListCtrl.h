#pragma once
// The list ("listctrl"), as the framework creates it from its tag.

#include "dui/core/DuiPanel.h"

class CDuiListCtrl : public CDuiPanel {
public:
    CDuiListCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"listctrl"; }
};
