#pragma once
// The circle ("circle"): an anti-aliased ellipse filling the control, optionally outlined. It sends no DUI
// messages.

#include "dui/core/ControlBase.h"

#include <cstdint>

class CDuiCircle : public CControlBase {
public:
    CDuiCircle(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"circle"; }

    DWORD fillArgb{0};
    DWORD frameArgb{0xFF000000};
    bool framed{false};
};
