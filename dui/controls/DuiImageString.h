#pragma once
// The image string ("imgstr"): the title drawn as a row of cells cut from an image strip, one cell per
// character, the cell chosen by the character's place in the mask (digits drawn from a picture of digits).

#include "dui/core/ControlBaseFont.h"

class CDuiImageString : public CControlBaseFont {
public:
    CDuiImageString(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;

    static LPCWSTR GetClassNameStatic() { return L"imgstr"; }

    CString mask;
};
