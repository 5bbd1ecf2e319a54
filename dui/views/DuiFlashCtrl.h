#pragma once
// The Flash host ("flash"), as the framework creates it from its tag.

#include "dui/views/DuiActiveX.h"

class CDuiFlashCtrl : public CDuiActiveX {
public:
    CDuiFlashCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"flash"; }
};
