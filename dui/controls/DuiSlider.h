#pragma once
// The horizontal slider ("slider"): a track, a filled part up to the value, a thumb dragged or moved by a
// click on the track, and optionally the value as text. Every change by the mouse is DUI message 5 with
// the value in wParam. The drawing is cached as four cells stacked vertically, one per thumb state.

#include "app/Color.h"
#include "dui/core/ControlBaseFont.h"

#include <cstdint>

class CDuiSlider : public CControlBaseFont {
public:
    enum ThumbState : std::int32_t { ThumbNormal = 0, ThumbHover = 1, ThumbDragging = 2, ThumbDisabled = 3 };
    enum : UINT { MSG_SLIDER_VALUE = 5 };

    CDuiSlider(HWND hWnd, CDuiObject* parentObject);
    ~CDuiSlider() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void SetControlDisable(BOOL isDisabled) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;

    // The value the pointer's x stands for; a new value moves the thumb and is reported.
    int SetValueFromPoint(int x);
    // The text "show-text" draws: the title, the value, and "%" for a maximum of exactly 100.
    CString ValueText() const;

    static LPCWSTR GetClassNameStatic() { return L"slider"; }

    std::int32_t value{0};
    std::int32_t maxValue{100};
    std::int32_t sliderHeight{0};
    std::int32_t thumbWidth{0};
    std::int32_t thumbHeight{0};
    std::int32_t thumbTop{0};
    std::int32_t headLength{0};
    CColor textColor{static_cast<DWORD>(0xFE808080)};
    std::int32_t showText{0};
    Gdiplus::Image* backImage{nullptr};
    Gdiplus::Image* foreImage{nullptr};
    Gdiplus::Image* thumbImage{nullptr};
    CSize backSize;
    CSize foreSize;
    CSize thumbSize;
    CRect thumbRect;
    std::int32_t thumbState{ThumbNormal};
    std::int32_t mouseOver{0};

private:
    // Moves the value and the thumb to the pointer's x without reporting; true when the value changed.
    bool MoveValueTo(int x);
    // The thumb's x offset in the control.
    int ThumbOffset() const;
    void PlaceThumb();
    // The track's x where the filled part ends.
    int FillWidth(int width) const;
    bool SetThumbState(int next);
};
