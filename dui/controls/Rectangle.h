#pragma once
// The filled rectangle ("rect"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CRectangle : public CControlBaseFont {
public:
    CRectangle(HWND hWnd, CDuiObject* parentObject);
    CRectangle(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, DWORD argb);

    DWORD color{0};

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"rect"; }
};
