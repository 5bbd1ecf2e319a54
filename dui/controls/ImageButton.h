#pragma once
// The image button ("imgbtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CImageButton : public CControlBaseFont {
public:
    CImageButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"imgbtn"; }
};
