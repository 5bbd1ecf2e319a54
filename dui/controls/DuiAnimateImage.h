#pragma once
// The animated image ("animateimg"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiAnimateImage : public CControlBaseFont {
public:
    CDuiAnimateImage(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"animateimg"; }
};
