#pragma once
// The date-time picker control ("datetimectrl"): a native date-time picker placed, shown and hidden by the
// skin's layout. Code that needs the chosen date reads it from the native window (GetNativeWnd).

#include "dui/core/DuiNativeWnd.h"

class CDateTimeCtrlDui;

class CDuiDateTimeCtrl : public CDuiNativeWnd {
public:
    CDuiDateTimeCtrl(HWND hWnd, CDuiObject* parentObject);
    ~CDuiDateTimeCtrl() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    static LPCWSTR GetClassNameStatic() { return L"datetimectrl"; }

    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL OnAttributeLoaded() override;

    CDateTimeCtrlDui* GetPicker() const;

    HFONT pickerFont{nullptr};
    bool notifyDuiMsg{false};
    bool defaultEmpty{false};
};
