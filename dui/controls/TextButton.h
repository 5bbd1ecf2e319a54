#pragma once
// The text button ("textbtn"): a button of text only, in four colours for its normal, mouse-over, pressed
// and disabled looks, optionally bold under the mouse, optionally with a coloured bar at its left. A press
// is DUI message 1, a click message 2. The drawing is cached as a strip of four cells.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CTextButton : public CControlBaseFont {
public:
    enum State : std::int32_t { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
    enum Mode : std::int32_t { ModeNormal = 0, ModeHoverBold = 1 };

    CTextButton(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlDisable(BOOL isDisabled) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;

    static LPCWSTR GetClassNameStatic() { return L"textbtn"; }

    // Resolved once when set.
    DWORD lineColor{0xFF000000};
    std::int32_t textType{0};
    std::int32_t mode{ModeNormal};
    CColor textColor{static_cast<DWORD>(0xFF2786E6)};
    CColor hoverColor{static_cast<DWORD>(0xFF5DA9F2)};
    CColor pressedColor{static_cast<DWORD>(0xFF1570EB)};
    CColor disabledColor{static_cast<DWORD>(0xFF808080)};
    std::int32_t state{Normal};

protected:
    // The colour of the look of each cell (normal, hover, pressed, disabled), resolved now.
    DWORD CellColor(int cell);
    // Prepares the strip of four cells when it is not valid; answers whether it must be drawn.
    bool PrepareStrip(HDC dc, int width, int height);
    void BlitState(HDC dc);
    bool SetState(int next);
};
