#pragma once
// The HTML view control ("htmlviewctrl"): a CHtmlWebView placed and shown by the native-window control. The
// view's pseudo-URL messages go to the owner object's handler.

#include "dui/core/DuiNativeWnd.h"

class CHtmlWebView;

class CDuiHtmlViewCtrl : public CDuiNativeWnd {
public:
    CDuiHtmlViewCtrl(HWND hWnd, CDuiObject* parentObject);
    ~CDuiHtmlViewCtrl() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    BOOL OnAttributeLoaded() override;

    CHtmlWebView* GetHtmlView() const;

    static LPCWSTR GetClassNameStatic() { return L"htmlviewctrl"; }

    HFONT font{nullptr};
    CDuiObject* ownerObject{nullptr};
};
