#pragma once
// The tree ("treectrl"), as the framework creates it from its tag.

#include "dui/core/DuiPanel.h"

class CDuiTreeCtrl : public CDuiPanel {
public:
    CDuiTreeCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"treectrl"; }
};
