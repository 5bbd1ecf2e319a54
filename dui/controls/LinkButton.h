#pragma once
// The link button ("linkbtn"): its title is a hyperlink; a click opens the "href" target with the
// desktop's opener. A press on the title is DUI message 1, a click message 2. The clickable rectangle
// comes from the last rebuild of the drawing.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CLinkButton : public CControlBaseFont {
public:
    enum State : std::int32_t { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };

    CLinkButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlDisable(BOOL isDisabled) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;

    static LPCWSTR GetClassNameStatic() { return L"linkbtn"; }

    CColor textColor{static_cast<DWORD>(0xFF2786E6)};
    CColor hoverColor{static_cast<DWORD>(0xFF1570EB)};
    CColor pressedColor{static_cast<DWORD>(0xFF1570EB)};
    CColor disabledColor{static_cast<DWORD>(0xFF808080)};
    CString href;
    CRect clickRect;
    std::int32_t state{Normal};
};
