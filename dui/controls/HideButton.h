#pragma once
// The hide button ("hidebtn"): a label shown at all times and, while the mouse is over the control, its
// title to the right of the label as the clickable part. A press on the title is DUI message 1, a click
// message 2. The clickable rectangle comes from the last rebuild of the drawing.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CHideButton : public CControlBaseFont {
public:
    enum State : std::int32_t { Normal = 0, Hover = 1, Pressed = 2 };

    CHideButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;

    static LPCWSTR GetClassNameStatic() { return L"hidebtn"; }

    CColor textColor{static_cast<DWORD>(0xFF2786E6)};
    CColor hoverColor{static_cast<DWORD>(0xFF5DA9F2)};
    CColor pressedColor{static_cast<DWORD>(0xFF1570EB)};
    // Stored, never drawn.
    CColor disabledColor{static_cast<DWORD>(0xFF808080)};
    CColor labelColor{static_cast<DWORD>(0xFF383838)};
    CString label;
    CRect clickRect;
    std::int32_t state{Normal};
    std::int32_t mouseOver{0};
};
