#pragma once
// The check box ("chkbtn"): an image of six states at the left and the title at its right. A click or
// Space toggles it; a click is DUI message 2, a key change message 4 with the new check in lParam.
// The radio button shares its body (CDuiCheckBase) and differs in what a click does.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

// Shared body of the check box and the radio button; it answers to no class name of its own.
class CDuiCheckBase : public CControlBaseFont {
public:
    // Image cells of the six states.
    enum State : std::int32_t {
        Unchecked = 0,
        UncheckedHover = 1,
        Checked = 2,
        UncheckedDisabled = 3,
        CheckedHover = 4,
        CheckedDisabled = 5
    };
    enum : UINT { MSG_CHECK_KEY = 4 };

    CDuiCheckBase(HWND hWnd, CDuiObject* parentObject);

    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlDisable(BOOL isDisabled) override;
    int SetControlFocus(BOOL focused) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;

    BOOL GetCheck() const { return checked; }

    std::int32_t state{Unchecked};
    std::int32_t checked{0};
    std::int32_t pressed{0};
    std::int32_t focused{0};
    std::int32_t showFocus{1};
    CColor textColor{static_cast<DWORD>(0xFE000000)};

protected:
    // The click (release inside after a press inside) and the key change of each class.
    virtual void OnClick() = 0;
    virtual void OnCheckKey() = 0;
    // Applies "check" to an enabled control.
    virtual void ApplyCheck(bool check);
    // Extra left offset of the title.
    virtual int TitleIndent() const { return 0; }

    int RestState() const { return checked ? Checked : Unchecked; }
    int HotState() const { return checked ? CheckedHover : UncheckedHover; }
    bool SetState(int next);
};

class CDuiCheckButton : public CDuiCheckBase {
public:
    CDuiCheckButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;

    static LPCWSTR GetClassNameStatic() { return L"chkbtn"; }

protected:
    void OnClick() override;
    void OnCheckKey() override;
};
