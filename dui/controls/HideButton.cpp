/*
 * Draws a label that is always visible and a title that appears only while the mouse is over the
 * control. Mouse handling keeps two facts, the button state and whether the pointer is inside the
 * control, and DrawControl turns both into one of four cells in an off-screen strip. Rebuilding
 * that strip also measures the text and sets clickRect, which the mouse methods test, so hits
 * depend on an earlier draw.
 */
#include "dui/controls/HideButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>

namespace {
// Pixels between label and title: a label 40 wide puts the title at 50.
constexpr int LabelGap = 10;
}

CHideButton::CHideButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CHideButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CHideButton::GetClassName() const {
    return GetClassNameStatic();
}

// The base class gets each attribute first, and names are tried here only when it returns a
// failure. A name known here returns 1, an unknown one E_FAIL.
HRESULT CHideButton::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    struct {
        const wchar_t* name;
        CColor* color;
    } const colours[] = {{L"crtext", &textColor},
                         {L"crhover", &hoverColor},
                         {L"crpush", &pressedColor},
                         {L"crdisable", &disabledColor},
                         {L"crtip", &labelColor}};
    for (const auto& entry : colours) {
        if (attributeName == entry.name) {
            *entry.color = ParseColor(value, entry.color->GetValue());
            return 1;
        }
    }
    // This fills the permanent label; the hover part is the inherited title.
    if (attributeName == L"text") {
        label = value;
        ParseDuiString(label);
        return 1;
    }
    return E_FAIL;
}

// Moves are ignored while pressed, so the pressed look holds until the button is released.
BOOL CHideButton::OnControlMouseMove(UINT, CPoint point) {
    if (disabled || state == Pressed)
        return FALSE;
    int nextOver = rect.PtInRect(point) ? 1 : 0;
    // Over the label alone the state stays Normal although mouseOver is 1. The control's rectangle
    // is tested as well because clickRect is sized from the text and can reach past it.
    int next = nextOver && clickRect.PtInRect(point) ? Hover : Normal;
    if (next == state && nextOver == mouseOver)
        return FALSE;
    state = next;
    mouseOver = nextOver;
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

BOOL CHideButton::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !clickRect.PtInRect(point))
        return FALSE;
    return duictl::PressButton(*this, state, Pressed);
}

BOOL CHideButton::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    int previous = state;
    bool clicked = false;
    if (clickRect.PtInRect(point)) {
        // Only a release on the title after a press counts as a click.
        clicked = state == Pressed;
        state = Hover;
    } else {
        state = Normal;
        if (!rect.PtInRect(point))
            mouseOver = 0;
    }
    // Kept in a local so that the return after the message reads no member.
    bool changed = previous != state;
    if (changed)
        UpdateControl(FALSE, FALSE);
    // Last: the handler may delete this button.
    if (clicked)
        SendMessage(MSG_BUTTON_UP, 0, 0);
    return changed ? TRUE : FALSE;
}

void CHideButton::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    if (!updated || memWidth != 4 * w || memHeight != h) {
        duictl::PrepareCells(*this, dc, 4, w, h);
        Gdiplus::Graphics graphics(memDC);
        Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format = duictl::AlignedFormat(
            *this, Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        CSize labelSize = GetTextBoundsI(font, &format, label);
        CSize titleSize = GetTextBoundsI(font, &format, title);
        int titleLeft = labelSize.cx + LabelGap;
        // Stored in the same coordinates as rect: with rect.left 100, a label 40 wide and a title
        // 60 wide, it spans 150 to 210.
        clickRect.SetRect(rect.left + titleLeft, rect.top, rect.left + titleLeft + titleSize.cx,
                          rect.top + titleSize.cy);
        Gdiplus::SolidBrush labelBrush{Gdiplus::Color(labelColor.GetValue())};
        // Cell 0 holds the label alone; cells 1 to 3 add the title in these colours, hence the
        // index cell - 1.
        CColor* titleColours[] = {&textColor, &hoverColor, &pressedColor};
        for (int cell = 0; cell < 4; ++cell) {
            int x = cell * w;
            graphics.DrawString(label.GetString(), label.GetLength(), &font,
                                duictl::RectF(x, 0, titleLeft, labelSize.cy), &format, &labelBrush);
            if (cell == 0)
                continue;
            Gdiplus::SolidBrush titleBrush{Gdiplus::Color(titleColours[cell - 1]->GetValue())};
            graphics.DrawString(title.GetString(), title.GetLength(), &font,
                                duictl::RectF(x + titleLeft, 0, w - titleLeft, titleSize.cy), &format, &titleBrush);
        }
    }
    // Adding 1 skips the label-only cell, so Hover (1) shows cell 2.
    int cell = mouseOver ? state + 1 : 0;
    BitBlt(dc, rect.left, rect.top, w, h, memDC, cell * w, 0, SRCCOPY);
}
