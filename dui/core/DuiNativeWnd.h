#pragma once
// A control that places a real child window inside the skin's layout: moved, shown and hidden with the
// control, destroyed (or asked to close) when replaced or destroyed.

#include "dui/core/ControlBase.h"

class CWnd;

class CDuiNativeWnd : public CControlBase {
public:
    CDuiNativeWnd(HWND hWnd, CDuiObject* parentObject);
    ~CDuiNativeWnd() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void SetControlWndVisible(BOOL isVisible) override;
    BOOL OnControlKeyDown(UINT key, UINT repeat, UINT modifier) override;

    BOOL SetNativeWnd(CWnd* window);
    CWnd* GetNativeWnd() const { return nativeObject; }
    CDlgBase* GetOwnerDialog() const { return GetParentDialog(TRUE); }

    static LPCWSTR GetClassNameStatic() { return L"nativewnd"; }

    CWnd* nativeObject{nullptr};
    CString title;
    bool delayCreate{false};
    bool closeByMessage{false};

protected:
    void ReleaseNativeWnd();
};
