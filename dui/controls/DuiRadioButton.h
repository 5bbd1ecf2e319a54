#pragma once
// The radio button ("radiobtn"): a click or Space checks it and unchecks the visible, enabled radio
// buttons of the same group under the same parent.

#include "dui/controls/DuiCheckButton.h"

class CDuiRadioButton : public CDuiCheckBase {
public:
    CDuiRadioButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;

    // Unchecks the other radio buttons of the group that share this one's parent.
    void UncheckGroup();

    static LPCWSTR GetClassNameStatic() { return L"radiobtn"; }

    CString group;
    // Carried for handlers; the button does not use it.
    CString value;

protected:
    void OnClick() override;
    void OnCheckKey() override;
    void ApplyCheck(bool check) override;
    int TitleIndent() const override { return 3; }
};
