#pragma once
// The web browser host ("webbrowser"): the WebBrowser class, always, with its events taken by the site.

#include "dui/views/DuiActiveX.h"

class CDuiWebBrowserCtrl : public CDuiActiveX {
public:
    CDuiWebBrowserCtrl(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    BOOL EnableDuiEvent(const CString& eventName) override;
    void SetDefaultClass() override;
    CActiveXCtrl* CreateSite() override;
    void OnActivated() override;
    int Navigate(const CString& target) override;

    static LPCWSTR GetClassNameStatic() { return L"webbrowser"; }
};
