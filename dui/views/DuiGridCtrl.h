#pragma once
// The grid with sorting and paging ("gridctrl"), as the framework creates it from its tag.

#include "dui/core/DuiPanel.h"

class CDuiGridCtrl : public CDuiPanel {
public:
    CDuiGridCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"gridctrl"; }
};
