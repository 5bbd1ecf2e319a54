#pragma once
// The hashtag button ("tagbtn"): the text button's text inside a pill with curved ends, black normally
// and gold under the mouse.

#include "dui/controls/TextButton.h"
#include "platform/gdi/Gdiplus.h"

class CHashTagButton : public CTextButton {
public:
    CHashTagButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    void DrawControl(HDC dc, CRect updateRect) override;

    // Corner radii of the pill of a button `width` pixels wide.
    static Gdiplus::PointF PillRadii(int width);

    static LPCWSTR GetClassNameStatic() { return L"tagbtn"; }
};
