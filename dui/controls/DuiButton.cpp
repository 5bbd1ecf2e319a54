/*
 * Runs a push button and paints it from a cached strip of cells. The mouse, key and timer methods
 * change state, focus and fade counters and ask for a redraw; DrawControl then copies the cell
 * that VisibleCell picks, after RenderStrip has rebuilt the strip if it is stale. Cells 0 to 3 are
 * the values of State, and the cells after them blend the normal image into the hover image.
 * Messages to the owner can end in the button's deletion, so they are sent last or followed by a
 * check of the life handle.
 */
#include "dui/controls/DuiButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {

constexpr UINT VK_RETURN_ = 13;
constexpr UINT VK_SPACE_ = 32;
constexpr DWORD DisabledTextArgb = 0xFF808080;
constexpr DWORD FocusFrameArgb = 0xFF808080;
constexpr int IconTitleGap = 20;

// An identity matrix with the alpha factor at [3][3]: colours stay as they are, and 0.25 makes an
// opaque pixel a quarter opaque.
Gdiplus::ColorMatrix AlphaScale(float alpha) {
    Gdiplus::ColorMatrix matrix{};
    for (int i = 0; i < 5; ++i)
        matrix.m[i][i] = 1.0f;
    matrix.m[3][3] = alpha;
    return matrix;
}

} // namespace

CDuiButton::CDuiButton(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    tabStop = TRUE;
    hAlign = 0x4000;
    vAlign = 0x1000;
}

CDuiButton::CDuiButton(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, const CString& text,
                       BOOL isVisible, BOOL isDisabled)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, text, isVisible, isDisabled, TRUE, L"", 12, 0),
      textColor(static_cast<DWORD>(0xE1404040)) {
    tabStop = TRUE;
    hAlign = 0x4000;
    vAlign = 0x1000;
    // The state has to agree with the flag from the start, because SetControlDisable returns early
    // when the flag does not change.
    if (isDisabled)
        state = Disabled;
}

CDuiButton::~CDuiButton() {
    // The button owns its icon; deleting a null one does nothing.
    delete icon;
}

BOOL CDuiButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiButton::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiButton::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"crtext") {
        textColor = ParseColor(value, 0xFF000000);
        return 1;
    }
    if (n == L"animate") {
        animate = DuiParseInt(value);
        return 0;
    }
    // Counts the extra blend cells, not the images in the strip: 8 makes a cache of 12 cells, and
    // 0 leaves the four state cells.
    if (n == L"maxindex") {
        // Negative counts would give the cached strip a negative width.
        fadeFrameCount = std::max(0, DuiParseInt(value));
        return 0;
    }
    if (n == L"img-btn")
        return SetIconImage(value) ? (loading ? 1 : 0) : E_FAIL;
    if (n == L"showfocus") {
        showFocus = DuiParseFlag(value) ? 1 : 0;
        return 1;
    }
    if (n == L"img_frame_side") {
        frameSide = DuiParseInt(value);
        return 0;
    }
    return E_FAIL;
}

BOOL CDuiButton::SetIconImage(const CString& reference) {
    delete icon;
    // Assigned right after the delete, so the old pointer does not linger. When loading fails the
    // icon is null and both sizes become 0.
    icon = duictl::LoadImageReference(reference, imgEcm);
    iconWidth = icon ? static_cast<std::int32_t>(icon->GetWidth()) : 0;
    iconHeight = icon ? static_cast<std::int32_t>(icon->GetHeight()) : 0;
    return icon != nullptr;
}

// ---- States -------------------------------------------------------------------------------------------------

void CDuiButton::SetControlDisable(BOOL isDisabled) {
    // Compares truth values, since a BOOL can hold any non-zero number: 1 and -1 both mean
    // disabled.
    if (!disabled == !isDisabled)
        return;
    disabled = isDisabled;
    // Enabling goes to Normal even under the mouse; the next move inside the rectangle sets Hover.
    state = isDisabled ? Disabled : Normal;
    UpdateControl(FALSE, FALSE);
}

int CDuiButton::SetControlFocus(BOOL isFocused) {
    // The focus report may reach a handler that removes this button.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // After this call the life handle must be tested before any member is read, which is why
    // expired() stands first in the condition below.
    CControlBaseFont::SetControlFocus(isFocused);
    // A disabled button takes no focus, but one losing it (disabled while it had it) drops its frame and its keys.
    if (alive.expired() || !visible || (disabled && isFocused))
        return 0;
    focused = isFocused ? 1 : 0;
    UpdateControl(TRUE, FALSE);
    return 1;
}

BOOL CDuiButton::OnControlMouseMove(UINT, CPoint point) {
    // A pressed button ignores moves, so it keeps its pressed look when dragged off; the release
    // decides what follows.
    if (disabled || state == Pressed)
        return FALSE;
    std::int32_t next = rect.PtInRect(point) ? Hover : Normal;
    if (next == state)
        return FALSE;
    state = next;
    // A fade is started only from either end. In the middle of one, changing state is enough,
    // because OnControlTimer takes its direction from state.
    bool atRest = fadeFrame == 0 || fadeFrame == fadeFrameCount;
    if (animate && visible && !disabled && atRest) {
        // A fade-in starts halfway so that the button reacts at once: with 8 frames it begins at
        // 4.
        if (fadeFrame == 0)
            fadeFrame = fadeFrameCount / 2;
        fadeRunning = 1;
        RequestTimer();
    }
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

BOOL CDuiButton::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled || !rect.PtInRect(point))
        return FALSE;
    // Kept in a local for the return value, because the members may be gone once the message has
    // been handled.
    bool changed = state != Pressed;
    state = Pressed;
    if (animate) {
        // A press ends a running fade and leaves the counter at the hover end, where a later
        // fade-out begins.
        fadeRunning = 0;
        fadeFrame = fadeFrameCount;
    }
    focused = 1;
    if (changed)
        UpdateControl(FALSE, FALSE);
    // Last: the handler may delete this button (a panel swap or a removal).
    SendMessage(MSG_BUTTON_DOWN, 0, 0);
    return changed ? TRUE : FALSE;
}

BOOL CDuiButton::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    // A click needs the release to fall inside and the button to have been pressed before; a
    // release after a press made elsewhere is no click.
    std::int32_t previous = state;
    bool clicked = false;
    if (rect.PtInRect(point)) {
        state = Hover;
        clicked = previous == Pressed;
    } else {
        state = Normal;
        // A press released outside fades out from full hover: with 8 frames the cells run from 11
        // down to 4, then cell 0.
        if (animate) {
            fadeRunning = 1;
            fadeFrame = fadeFrameCount;
            RequestTimer();
        }
    }
    if (state == previous)
        return FALSE;
    UpdateControl(FALSE, FALSE);
    // Sent after the redraw, with no member used afterwards, as the handler may delete the button.
    if (clicked)
        SendMessage(MSG_BUTTON_UP, 0, 0);
    return TRUE;
}

BOOL CDuiButton::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    // A button disabled while it had the focus (a sign-in waiting for its answer) is not pressed again.
    if (focused && !disabled && (key == VK_SPACE_ || key == VK_RETURN_) && modifier == 0) {
        // The key sends press and click in one go, without passing through the pressed state. The
        // handle is taken first because the press handler may delete the button, and then no click
        // is sent.
        std::weak_ptr<const void> alive = GetLifeHandle();
        SendMessage(MSG_BUTTON_DOWN, 0, 0);
        if (!alive.expired())
            SendMessage(MSG_BUTTON_UP, 0, 0);
        return TRUE;
    }
    return CControlBaseFont::OnControlKeyDown(key, repeat, modifier);
}

BOOL CDuiButton::NeedsTimer() const {
    return fadeRunning != 0;
}

BOOL CDuiButton::OnControlTimer() {
    if (!fadeRunning)
        return FALSE;
    // One step per tick towards the current state: Hover counts up and Normal counts down. From 4
    // of 8, hovering reaches the end in four ticks.
    if (state == Normal && fadeFrame > 0)
        --fadeFrame;
    else if (state == Hover && fadeFrame < fadeFrameCount)
        ++fadeFrame;
    // At either end the fade stops, and VisibleCell goes back to the plain state cell, which shows
    // the same image as the last blend.
    if (fadeFrame == 0 || fadeFrame == fadeFrameCount)
        fadeRunning = 0;
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

// ---- Drawing ------------------------------------------------------------------------------------------------

int CDuiButton::VisibleCell() const {
    // Blend k is stored in cell 3 + k, so k = 1 is cell 4. A running fade takes precedence over
    // selected.
    if (fadeFrame != 0 && fadeRunning && animate)
        return 3 + fadeFrame;
    if (selected)
        return Pressed;
    return state;
}

void CDuiButton::RenderStrip(HDC dc, int width, int height) {
    // Four state cells plus the blends: a button 80 pixels wide with 8 blends needs 12 cells, or
    // 960 pixels. Each cell first receives the background from dc, so transparent image parts show
    // it.
    int cells = fadeFrameCount + 4;
    PrepareMemDC(dc, cells * width, height);
    for (int cell = 0; cell < cells; ++cell)
        BitBlt(memDC, cell * width, 0, width, height, dc, rect.left, rect.top, SRCCOPY);

    Gdiplus::Graphics graphics(memDC);
    for (int cell = 0; cell < 4; ++cell) {
        CRect target(cell * width, 0, (cell + 1) * width, height);
        if (image)
            DrawImageFrame(graphics, image, target, cell * imageWidth, 0, imageWidth, imageHeight, frameSide);
        // The frame becomes part of the cached state cells, so a change of focus shows once the
        // strip is rendered again.
        if (focused && showFocus) {
            Gdiplus::Pen pen(Gdiplus::Color(FocusFrameArgb), 1.0f);
            pen.SetDashStyle(Gdiplus::DashStyleDot);
            // Leaves three pixels free on each side: at width 80 the lines run at x = 3 and x =
            // 76.
            graphics.DrawRectangle(&pen, static_cast<Gdiplus::REAL>(target.left + 3), 3.0f,
                                   static_cast<Gdiplus::REAL>(width - 7), static_cast<Gdiplus::REAL>(height - 7));
        }
    }
    // Starts at 1, as cell 0 already shows the pure normal image. With no blends the body does not
    // run, so the division by fadeFrameCount never sees zero.
    for (int k = 1; image && k <= fadeFrameCount; ++k) {
        Gdiplus::RectF target(static_cast<Gdiplus::REAL>((3 + k) * width), 0, static_cast<Gdiplus::REAL>(width),
                              static_cast<Gdiplus::REAL>(height));
        // For k = 2 of 8 the normal image is drawn at 0.75 and the hover image over it at 0.25;
        // the last blend is hover alone.
        float share = static_cast<float>(k) / static_cast<float>(fadeFrameCount);
        Gdiplus::ImageAttributes attributes;
        Gdiplus::ColorMatrix normal = AlphaScale(1.0f - share);
        attributes.SetColorMatrix(&normal);
        graphics.DrawImage(image, target, 0, 0, static_cast<Gdiplus::REAL>(imageWidth),
                           static_cast<Gdiplus::REAL>(imageHeight), Gdiplus::UnitPixel, &attributes);
        Gdiplus::ColorMatrix hover = AlphaScale(share);
        attributes.SetColorMatrix(&hover);
        graphics.DrawImage(image, target, static_cast<Gdiplus::REAL>(imageWidth), 0,
                           static_cast<Gdiplus::REAL>(imageWidth), static_cast<Gdiplus::REAL>(imageHeight),
                           Gdiplus::UnitPixel, &attributes);
    }

    if (icon) {
        int x0 = (width - iconWidth) / 2;
        // With a title, 20 pixels are kept free below the icon: height 100 and a 32-pixel icon
        // give y = 24, and without a title y = 34.
        int y0 = (height - (title.IsEmpty() ? 0 : IconTitleGap) - iconHeight) / 2;
        for (int cell = 0; cell < cells; ++cell) {
            // The pressed cell moves its icon one pixel right and down; the title below does the
            // same, so both move together.
            int shift = cell == Pressed ? 1 : 0;
            graphics.DrawImage(icon, cell * width + x0 + shift, y0 + shift, iconWidth, iconHeight);
        }
    }

    if (!title.IsEmpty()) {
        Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        CSize bounds = GetTextBoundsI(font, &format, title);
        CPoint at =
            GetAlignedPosition(width, height, bounds.cx, bounds.cy, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign));
        // The title is aligned as if alone, then lowered by half the icon's height to make room:
        // 16 pixels for a 32-pixel icon.
        if (icon)
            at.y += iconHeight / 2;
        Gdiplus::SolidBrush textBrush(Gdiplus::Color(textColor.GetValue()));
        Gdiplus::SolidBrush greyBrush{Gdiplus::Color(DisabledTextArgb)};
        // The blend cells get the title as well, so it stays in place during a fade; the disabled
        // cell alone uses grey.
        for (int cell = 0; cell < cells; ++cell) {
            int shift = cell == Pressed ? 1 : 0;
            Gdiplus::PointF origin(static_cast<Gdiplus::REAL>(at.x + cell * width + shift),
                                   static_cast<Gdiplus::REAL>(at.y + shift));
            graphics.DrawString(title.GetString(), title.GetLength(), &font, origin, &format,
                                cell == Disabled ? &greyBrush : &textBrush);
        }
    }
}

void CDuiButton::DrawControl(HDC dc, CRect) {
    int width = rect.Width();
    int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    // The cell count is part of the width test, so a new "maxindex" rebuilds the strip even while
    // updated is set.
    if (!updated || memWidth != (fadeFrameCount + 4) * width || memHeight != height)
        RenderStrip(dc, width, height);
    // Cell 5 of an 80-pixel button is copied from x = 400.
    BitBlt(dc, rect.left, rect.top, width, height, memDC, VisibleCell() * width, 0, SRCCOPY);
}
