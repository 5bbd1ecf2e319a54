#pragma once
// The area drawn beneath a container's controls ("area"), as the framework creates it from its tag.

#include "dui/core/ControlBase.h"

class CArea : public CControlBase {
public:
    CArea(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"area"; }
};
