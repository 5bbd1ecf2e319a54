#pragma once
// The web browser host ("webbrowser"), as the framework creates it from its tag.

#include "dui/views/DuiActiveX.h"

class CDuiWebBrowserCtrl : public CDuiActiveX {
public:
    CDuiWebBrowserCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"webbrowser"; }
};
