#pragma once
// The link button ("linkbtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CLinkButton : public CControlBaseFont {
public:
    CLinkButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"linkbtn"; }
};
