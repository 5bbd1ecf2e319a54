#pragma once
// The hide button ("hidebtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CHideButton : public CControlBaseFont {
public:
    CHideButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"hidebtn"; }
};
