#pragma once
// The five-pointed star shape ("star"), filled and outlined in one colour and sized by its rectangle.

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
    // Kept for the skins that give it; the star's size follows the control's rectangle.
    int radius{0};
};
