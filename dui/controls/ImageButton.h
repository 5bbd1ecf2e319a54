#pragma once
// The image button ("imgbtn"): the push button with the hover fade on (ten frames) by default.

#include "dui/controls/DuiButton.h"

class CImageButton : public CDuiButton {
public:
    CImageButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"imgbtn"; }
};
