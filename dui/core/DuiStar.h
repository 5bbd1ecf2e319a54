#pragma once
// The small star shape control ("star"): a colour and a radius.

#include "app/Color.h"
#include "dui/core/ControlBase.h"

class CDuiStar : public CControlBase {
public:
    CDuiStar(HWND hWnd, CDuiObject* parentObject);
    ~CDuiStar() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    LPCWSTR GetBaseClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"star"; }

    CColor color;
    int radius{0};
};
