#pragma once
// The picture ("img"), as the framework creates it from its tag.

#include "dui/core/ControlBaseFont.h"

class CDuiPicture : public CControlBaseFont {
public:
    CDuiPicture(HWND hWnd, CDuiObject* parentObject);
    CDuiPicture(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"img"; }
};
