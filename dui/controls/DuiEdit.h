#pragma once
// The edit box ("edit"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiEdit : public CControlBaseFont {
public:
    CDuiEdit(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"edit"; }
};
