#pragma once
// The focus-highlight edit ("fhl_edit"): an edit box whose frame shows its highlight cell for as long as it
// has the keyboard focus, not only while the pointer is over it. Its creator belongs in the application's own
// control table.

#include "dui/controls/DuiEdit.h"

class CFocusHighLightEdit : public CDuiEdit {
public:
    using CDuiEdit::CDuiEdit;

    // The creator: an edit of this kind for the tag "fhl_edit", none for any other tag.
    static CControlBase* Create(LPCWSTR tag, HWND hWnd, CDuiObject* parentObject);

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    static LPCWSTR GetClassNameStatic() { return L"fhl_edit"; }

    int SetControlFocus(BOOL focused) override;
    void SetControlDisable(BOOL isDisabled) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL HitTestInnerButton(CPoint point) override;
    BOOL IsToggled() override;
};
