#pragma once
// The progress bar ("progress"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiProgress : public CControlBaseFont {
public:
    CDuiProgress(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"progress"; }
};
