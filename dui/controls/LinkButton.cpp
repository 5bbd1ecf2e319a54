/*
 * Shows the title as a link that changes colour with the mouse and, on a click, opens its target
 * and then notifies through a DUI message. The state value links input to drawing: the mouse
 * methods and SetControlDisable set it, and DrawControl uses it as the index of the cell to copy.
 * Rebuilding the strip also sets clickRect, so only the measured text reacts to the mouse, not the
 * whole control.
 */
#include "dui/controls/LinkButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/sys/Process.h"

#include <cwchar>

CLinkButton::CLinkButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CLinkButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CLinkButton::GetClassName() const {
    return GetClassNameStatic();
}

// Names are tried here only after the base class has refused them, so a name the base accepts
// never reaches this table.
HRESULT CLinkButton::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    struct {
        const wchar_t* name;
        CColor* color;
    } const colours[] = {
        {L"crtext", &textColor}, {L"crhover", &hoverColor}, {L"crpush", &pressedColor}, {L"crdisable", &disabledColor}};
    for (const auto& entry : colours) {
        if (attributeName == entry.name) {
            *entry.color = ParseColor(value, entry.color->GetValue());
            return 1;
        }
    }
    if (attributeName == L"href") {
        href = value;
        ParseDuiString(href);
        return 1;
    }
    return E_FAIL;
}

// Overwriting the state also drops a press under way, so the release that follows sends no click.
void CLinkButton::SetControlDisable(BOOL isDisabled) {
    disabled = isDisabled;
    state = isDisabled ? Disabled : Normal;
    UpdateControl(FALSE, FALSE);
}

BOOL CLinkButton::OnControlMouseMove(UINT, CPoint point) {
    // A press keeps its look until release, even if the pointer leaves the text.
    if (disabled || state == Pressed)
        return FALSE;
    int next = clickRect.PtInRect(point) ? Hover : Normal;
    if (next == state)
        return FALSE;
    state = next;
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

BOOL CLinkButton::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !clickRect.PtInRect(point))
        return FALSE;
    return duictl::PressButton(*this, state, Pressed);
}

BOOL CLinkButton::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    int previous = state;
    bool clicked = false;
    if (clickRect.PtInRect(point)) {
        // Tested before the state is overwritten below: a release counts as a click only if the
        // press began on the text.
        clicked = state == Pressed;
        // The target comes from the skin: only web and mail links go to the opener, never a program.
        if (clicked && platform::IsOpenableUrl(href.GetString()))
            ShellExecuteW(nullptr, L"open", href.GetString(), nullptr, nullptr, SW_SHOWNORMAL);
        state = Hover;
    } else {
        state = Normal;
    }
    // This cannot swallow a click, because a click always changes the state from Pressed to Hover.
    if (previous == state)
        return FALSE;
    UpdateControl(FALSE, FALSE);
    // Sent last, once the state and drawing are up to date; nothing of the button is read
    // afterwards.
    if (clicked)
        SendMessage(MSG_BUTTON_UP, 0, 0);
    return TRUE;
}

void CLinkButton::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The strip holds four cells side by side, so a control 80 by 20 needs 320 by 20 and any other
    // size forces a rebuild.
    if (!updated || memWidth != 4 * w || memHeight != h) {
        duictl::PrepareCells(*this, dc, 4, w, h);
        Gdiplus::Graphics graphics(memDC);
        Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        CSize bounds = GetTextBoundsI(font, &format, title);
        // Only the vertical position is used; the text always starts at the left edge, and
        // clickRect relies on that. With rect.top 50, y 8 and a text height of 14, it spans 58 to
        // 72.
        int y = GetAlignedPosition(w, h, bounds.cx, bounds.cy, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign)).y;
        clickRect.SetRect(rect.left, rect.top + y, rect.left + bounds.cx, rect.top + y + bounds.cy);
        // The order must match the State enum, since the state selects the cell: Pressed (2) at
        // width 80 copies from x = 160.
        CColor* colours[] = {&textColor, &hoverColor, &pressedColor, &disabledColor};
        for (int cell = 0; cell < 4; ++cell) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(colours[cell]->GetValue())};
            graphics.DrawString(title.GetString(), title.GetLength(), &font, duictl::RectF(cell * w, y, w, bounds.cy),
                                &format, &brush);
        }
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, state * w, 0, SRCCOPY);
}
