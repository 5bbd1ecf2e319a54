#pragma once
// The hashtag button ("tagbtn"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CHashTagButton : public CControlBaseFont {
public:
    CHashTagButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"tagbtn"; }
};
