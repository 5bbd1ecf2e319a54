/*
 * Tracks the mouse and enabling as one of four states and shows the matching cell of a pre-drawn
 * strip. The handlers change state, and DrawControl rebuilds the strip when it is stale before
 * BlitState copies one cell. State values double as cell numbers and as indices into CellColor, so
 * their order has to match. A click needs a press followed by a release on the button.
 */
#include "dui/controls/TextButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>

CTextButton::CTextButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {}

BOOL CTextButton::IsClass(LPCWSTR className) const {
    // The base class is asked as well, so the button also answers to the class names its base
    // accepts. The null test guards wcscmp, which needs a valid string.
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CTextButton::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CTextButton::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"text_type") {
        textType = DuiParseFlag(value) ? 1 : 0;
        return 1;
    }
    if (n == L"text_crline") {
        lineColor = ParseColor(value, 0xFF000000).GetValue();
        return 1;
    }
    struct {
        const wchar_t* name;
        CColor* color;
    } const colours[] = {
        {L"crtext", &textColor}, {L"crhover", &hoverColor}, {L"crpush", &pressedColor}, {L"crdisable", &disabledColor}};
    for (const auto& entry : colours) {
        if (n == entry.name) {
            *entry.color = ParseColor(value, entry.color->GetValue());
            return 1;
        }
    }
    // An unknown mode fails and leaves the current one in place.
    if (n == L"mode") {
        if (value == L"normal")
            mode = ModeNormal;
        else if (value == L"hover-bold")
            mode = ModeHoverBold;
        else
            return E_FAIL;
        return 1;
    }
    return E_FAIL;
}

DWORD CTextButton::CellColor(int cell) {
    CColor* colours[] = {&textColor, &hoverColor, &pressedColor, &disabledColor};
    return colours[cell]->GetValue();
}

bool CTextButton::SetState(int next) {
    // Answers whether anything changed, which the mouse handlers return; repeated moves inside the
    // button thus cause no updates.
    if (next == state)
        return false;
    state = next;
    UpdateControl(FALSE, FALSE);
    return true;
}

void CTextButton::SetControlDisable(BOOL isDisabled) {
    disabled = isDisabled;
    // Enabling returns to Normal even under the mouse; Hover comes back with the next move. A
    // press in progress is forgotten, so its release is no click.
    state = isDisabled ? Disabled : Normal;
    UpdateControl(FALSE, FALSE);
}

BOOL CTextButton::OnControlMouseMove(UINT, CPoint point) {
    // A pressed button ignores moves, so dragging off and back before the release still clicks.
    if (disabled || state == Pressed)
        return FALSE;
    return SetState(rect.PtInRect(point) ? Hover : Normal);
}

BOOL CTextButton::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return FALSE;
    return duictl::PressButton(*this, state, Pressed);
}

BOOL CTextButton::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    if (!rect.PtInRect(point))
        return SetState(Normal);
    // Read before SetState replaces Pressed with Hover. A release without a press on this button
    // only sets the hover look.
    bool clicked = state == Pressed;
    bool changed = SetState(Hover);
    // Last: the handler may delete this button.
    if (clicked)
        SendMessage(MSG_BUTTON_UP, 0, 0);
    return changed ? TRUE : FALSE;
}

bool CTextButton::PrepareStrip(HDC dc, int width, int height) {
    // The strip is four cells wide: a button 80 wide needs a bitmap of 320, and any other size is
    // redrawn.
    if (updated && memWidth == 4 * width && memHeight == height)
        return false;
    duictl::PrepareCells(*this, dc, 4, width, height);
    return true;
}

void CTextButton::BlitState(HDC dc) {
    // The state selects the source cell: Pressed, 2, in a button 80 wide starts at x = 160.
    BitBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(), memDC, state * rect.Width(), 0, SRCCOPY);
}

void CTextButton::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    if (PrepareStrip(dc, w, h)) {
        Gdiplus::Graphics graphics(memDC);
        if (textType) {
            Gdiplus::SolidBrush line{Gdiplus::Color(lineColor)};
            // Each cell gets the bar, starting 2 pixels down and h - 6 tall, so 14 for a height of
            // 20.
            for (int cell = 0; cell < 4; ++cell)
                graphics.FillRectangle(&line, duictl::RectF(cell * w, 2, 3, h - 6));
        }
        Gdiplus::Font regular = duictl::ControlFont(*this, fontStyle);
        Gdiplus::Font bold = duictl::ControlFont(*this, fontStyle + 1);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format = duictl::AlignedFormat(
            *this, Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        for (int cell = 0; cell < 4; ++cell) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(CellColor(cell))};
            // Bold applies only without the bar, and only to the hover and pressed cells.
            bool useBold = !textType && mode == ModeHoverBold && (cell == Hover || cell == Pressed);
            Gdiplus::RectF box = duictl::RectF(cell * w + (textType ? 5 : 0), 0, w, h);
            graphics.DrawString(title.GetString(), title.GetLength(), useBold ? &bold : &regular, box, &format, &brush);
        }
    }
    BlitState(dc);
}
