/*
 * Draws and drives a two-state box with a title. Mouse and key events change `checked`, and
 * SetState then moves `state` to the image cell that fits the check and the pointer. The base
 * class handles the input and leaves the effect of a click or key to OnClick and OnCheckKey of the
 * derived class. DrawControl renders six states side by side into memDC and copies out the one
 * `state` names, so while that strip is valid a state change costs one copy.
 */
#include "dui/controls/DuiCheckButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <cwchar>
#include <memory>

namespace {

constexpr UINT kCheckSpaceKey = 32;
constexpr DWORD GreyArgb = 0xFF808080;

} // namespace

CDuiCheckBase::CDuiCheckBase(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    tabStop = TRUE;
    vAlign = 0x1000;
    // One image cell for each value of State; DrawControl steps through the image by this layout.
    imageCount = 6;
}

HRESULT CDuiCheckBase::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    // A non-negative result means the base class took the attribute, so the tests below see just
    // the names it refused.
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"check") {
        // An empty value fails and leaves the check alone. A disabled box accepts the attribute
        // but keeps its check.
        if (value.IsEmpty())
            return E_FAIL;
        if (!disabled)
            ApplyCheck(value == L"true");
        return loading ? 1 : 0;
    }
    if (n == L"crtext") {
        textColor = ParseColor(value, 0xFE000000);
        return 1;
    }
    if (n == L"showfocus") {
        showFocus = DuiParseFlag(value) ? 1 : 0;
        return 1;
    }
    return E_FAIL;
}

void CDuiCheckBase::ApplyCheck(bool check) {
    checked = check ? 1 : 0;
    SetState(RestState());
}

bool CDuiCheckBase::SetState(int next) {
    // The result tells whether the cell changed; the mouse handlers pass it on as their own
    // result.
    if (next == state)
        return false;
    state = next;
    UpdateControl(FALSE, FALSE);
    return true;
}

void CDuiCheckBase::SetControlDisable(BOOL isDisabled) {
    if (!disabled == !isDisabled)
        return;
    disabled = isDisabled;
    // Works on the numbers of State: from 5, take 2 when unchecked and 3 when enabled. Checked and
    // disabled gives 5, unchecked and disabled 3, checked and enabled 2, unchecked and enabled 0.
    // Renumbering State breaks this sum.
    state = CheckedDisabled - (checked ? 0 : 2) - (isDisabled ? 0 : 3);
    HWND window = GetPaintWnd();
    if (window)
        ::InvalidateRect(window, &rect, TRUE);
}

int CDuiCheckBase::SetControlFocus(BOOL isFocused) {
    // The focus report may reach a handler that removes this box.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CControlBaseFont::SetControlFocus(isFocused);
    // A disabled box takes no focus, but one losing it (disabled while it had it) drops its frame and its keys.
    if (alive.expired() || !visible || (disabled && isFocused))
        return 0;
    focused = isFocused ? 1 : 0;
    // The focus frame is part of the cached cells, hence TRUE here where SetState passes FALSE.
    UpdateControl(TRUE, FALSE);
    return 1;
}

BOOL CDuiCheckBase::OnControlMouseMove(UINT, CPoint point) {
    // While the button is held the look set by the press stays, even with the pointer outside; the
    // release settles it.
    if (disabled || pressed)
        return FALSE;
    return SetState(rect.PtInRect(point) ? HotState() : RestState());
}

BOOL CDuiCheckBase::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return FALSE;
    pressed = 1;
    if (checked)
        focused = 1;
    return SetState(HotState());
}

BOOL CDuiCheckBase::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    bool inside = rect.PtInRect(point);
    // A click needs both the press and the release inside, so dragging off the box cancels it.
    bool click = inside && pressed;
    pressed = 0;
    // Must run before SetState, because HotState and RestState read `checked`. An unchecked box
    // goes from cell 1 to cell 4 here.
    if (click)
        OnClick();
    bool changed = SetState(inside ? HotState() : RestState());
    // Last: the handler may delete this control (a radio group that swaps panels).
    if (click)
        SendMessage(MSG_BUTTON_UP, 0, 0);
    return changed;
}

BOOL CDuiCheckBase::OnControlKeyDown(UINT key, UINT, UINT modifier) {
    bool shortcut =
        shortcutKey != 0 && key == static_cast<UINT>(shortcutKey) && modifier == static_cast<UINT>(shortcutModifier);
    // Space counts with the focus and no modifier; the shortcut needs no focus but its exact
    // modifier.
    bool space = focused && key == kCheckSpaceKey && modifier == 0;
    if (!shortcut && !space)
        return FALSE;
    OnCheckKey();
    // Sent after OnCheckKey, so lParam carries the resulting check.
    SendMessage(MSG_CHECK_KEY, 0, checked);
    return TRUE;
}

void CDuiCheckBase::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The strip is rebuilt when it is out of date or the control's size no longer matches it;
    // otherwise the copy at the end is enough.
    if (!updated || memWidth != 6 * w || memHeight != h) {
        duictl::PrepareCells(*this, dc, 6, w, h);
        Gdiplus::Graphics graphics(memDC);
        int cellWidth = image ? imageWidth : 0;
        // Each cell gets its own part of the image at its left edge, centred in height: an image
        // 16 high in a control 20 high starts at y = 2.
        for (int cell = 0; image && cell < 6; ++cell)
            graphics.DrawImage(image, cell * w, (h - imageHeight) / 2, cell * imageWidth, 0, imageWidth, imageHeight,
                               Gdiplus::UnitPixel);
        if (!title.IsEmpty()) {
            Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
            graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
            Gdiplus::StringFormat format;
            format.SetAlignment(Gdiplus::StringAlignmentNear);
            format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
            CSize bounds = GetTextBoundsI(font, &format, title);
            CPoint at = GetAlignedPosition(w - cellWidth - 3, h, bounds.cx, bounds.cy, GetHorzAlignFlag(hAlign),
                                           GetVertAlignFlag(vAlign));
            Gdiplus::SolidBrush textBrush(Gdiplus::Color(textColor.GetValue()));
            Gdiplus::SolidBrush greyBrush{Gdiplus::Color(GreyArgb)};
            Gdiplus::Pen focusPen(Gdiplus::Color(GreyArgb), 1.0f);
            focusPen.SetDashStyle(Gdiplus::DashStyleDot);
            for (int cell = 0; cell < 6; ++cell) {
                Gdiplus::RectF box = duictl::RectF(cell * w + cellWidth + at.x + TitleIndent(), at.y,
                                                   w - cellWidth - at.x - 3, bounds.cy);
                graphics.DrawString(title.GetString(), title.GetLength(), &font, box, &format,
                                    cell == UncheckedDisabled ? &greyBrush : &textBrush);
                if (focused && showFocus)
                    graphics.DrawRectangle(&focusPen, cell * w + at.x, at.y, bounds.cx + cellWidth + 6, bounds.cy);
            }
        }
    }
    // `state` is also the cell index: state 4 in a control 100 wide copies from x = 400.
    BitBlt(dc, rect.left, rect.top, w, h, memDC, state * w, 0, SRCCOPY);
}

// ---- The check box -------------------------------------------------------------------------------------------

CDuiCheckButton::CDuiCheckButton(HWND hWnd, CDuiObject* parentObject) : CDuiCheckBase(hWnd, parentObject) {}

BOOL CDuiCheckButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiCheckButton::GetClassName() const {
    return GetClassNameStatic();
}

void CDuiCheckButton::OnClick() {
    checked = !checked;
}

void CDuiCheckButton::OnCheckKey() {
    if (disabled)
        return;
    checked = !checked;
    // A key says nothing about the pointer, so the box takes its rest look until the next mouse
    // move.
    SetState(RestState());
}
