#pragma once
// The announcement list of the login window ("announcement"): a slider pane with two colours the owner
// draws its items with.

#include "app/Color.h"
#include "screens/SliderPane.h"

class CDuiLoginAnnouncement : public CSliderPane {
public:
    CDuiLoginAnnouncement(HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;

    static LPCWSTR GetClassNameStatic() { return L"announcement"; }

    CColor iColor;
    CColor contentColor;
};
