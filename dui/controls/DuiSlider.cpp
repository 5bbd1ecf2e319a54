/*
 * Turns a value into a thumb offset and a fill width, and a pointer position back into a value.
 * The mouse handlers go through MoveValueTo, which stores the value, places the thumb and asks for
 * a redraw; they then send MSG_SLIDER_VALUE as their last use of the object. DrawControl paints
 * one cell for each of four thumb states into a tall cached bitmap and copies out the one that
 * matches the current state.
 */
#include "dui/controls/DuiSlider.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cwchar>

CDuiSlider::CDuiSlider(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    hAlign = 0x4000;
    vAlign = 0x1000;
    imageCount = 2;
}

CDuiSlider::~CDuiSlider() {
    // The slider owns these three images; SetAttribute also deletes the old one when it loads a
    // replacement.
    delete backImage;
    delete foreImage;
    delete thumbImage;
}

BOOL CDuiSlider::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiSlider::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiSlider::SetAttribute(const CString& attributeName, const CString& text, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, text, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    struct {
        const wchar_t* name;
        std::int32_t* member;
    } const integers[] = {{L"value", &value},
                          {L"max-value", &maxValue},
                          {L"slider-height", &sliderHeight},
                          {L"thumb-width", &thumbWidth},
                          {L"thumb-height", &thumbHeight},
                          {L"thumb-top", &thumbTop},
                          {L"head-len", &headLength}};
    for (const auto& entry : integers) {
        // The number is stored as parsed, without a check against the maximum; ThumbOffset keeps
        // the thumb inside the control anyway.
        if (n == entry.name) {
            *entry.member = DuiParseInt(text);
            // The thumb is drawn from the value: its hit rectangle goes with it.
            PlaceThumb();
            return 1;
        }
    }
    struct {
        const wchar_t* name;
        Gdiplus::Image** image;
        CSize* size;
    } const images[] = {{L"img-back", &backImage, &backSize},
                        {L"img-fore", &foreImage, &foreSize},
                        {L"img-thumb", &thumbImage, &thumbSize}};
    for (const auto& entry : images) {
        if (n == entry.name) {
            delete *entry.image;
            *entry.image = duictl::LoadImageReference(text, imgEcm);
            // The old image is already gone at this point, so a failed load leaves a null pointer
            // and an empty size, and drawing leaves that part out.
            if (!*entry.image) {
                *entry.size = CSize();
                return E_FAIL;
            }
            entry.size->cx = static_cast<int>((*entry.image)->GetWidth());
            entry.size->cy = static_cast<int>((*entry.image)->GetHeight());
            return loading ? 1 : 0;
        }
    }
    if (n == L"crtext") {
        textColor = ParseColor(text, 0xFE808080);
        return 1;
    }
    if (n == L"show-text") {
        showText = DuiParseFlag(text) ? 1 : 0;
        return 0;
    }
    return E_FAIL;
}

// A maximum below 1 or an empty control makes an empty range: the thumb stays at the left and the track
// shows no fill, where the arithmetic would otherwise divide by zero.
int CDuiSlider::ThumbOffset() const {
    int w = rect.Width();
    if (maxValue <= 0)
        return 0;
    // The thumb is centred on the value's point and then held inside the control. With a width of
    // 200, a maximum of 100 and a thumb of 20, a value of 50 gives 100 - 10 = 90, and 100 gives
    // 190, held to 180.
    int x = static_cast<int>(static_cast<long long>(w) * value / maxValue) - thumbWidth / 2;
    if (x <= 0)
        return 0;
    return std::min(x, w - thumbWidth);
}

void CDuiSlider::PlaceThumb() {
    int x = ThumbOffset();
    // The thumb hangs from the control's top edge; thumbTop shifts only the track.
    thumbRect.SetRect(rect.left + x, rect.top, rect.left + x + thumbWidth, rect.top + thumbHeight);
}

int CDuiSlider::FillWidth(int width) const {
    if (maxValue <= 0)
        return 0;
    // Unlike the thumb's offset this has no half-thumb correction, so the fill ends under the
    // thumb's centre: 50 of 100 fills 100 of 200 pixels.
    return static_cast<int>(static_cast<long long>(value) * width / maxValue);
}

void CDuiSlider::SetControlRect(int left, int top, int right, int bottom) {
    rect.SetRect(left, top, right, bottom);
    // A size of 0 means not set and is derived from the control's height or the thumb image, which
    // holds four cells side by side. The result is stored, so later layouts keep it. This comes
    // before PlaceThumb, which needs the thumb's size.
    if (sliderHeight == 0)
        sliderHeight = rect.Height() - thumbTop;
    if (thumbWidth == 0)
        thumbWidth = thumbSize.cx / 4;
    if (thumbHeight == 0)
        thumbHeight = thumbSize.cy;
    PlaceThumb();
}

bool CDuiSlider::MoveValueTo(int x) {
    int w = rect.Width();
    // With the left edge at 10, a width of 200 and a maximum of 100, a pointer at 110 gives 50. A
    // drag beyond either edge is held to 0 or the maximum by the clamp.
    int next = (w > 0 && maxValue > 0) ? static_cast<int>(static_cast<long long>(x - rect.left) * maxValue / w) : 0;
    next = std::clamp(next, 0, std::max(0, maxValue));
    if (next == value)
        return false;
    value = next;
    PlaceThumb();
    // No message is sent from here: callers do that last, since its handler may destroy the
    // slider.
    UpdateControl(TRUE, FALSE);
    return true;
}

int CDuiSlider::SetValueFromPoint(int x) {
    // The answer is kept in a local so that no member is read after the message.
    int moved = value;
    if (MoveValueTo(x)) {
        moved = value;
        // Last: the handler may delete this slider.
        SendMessage(MSG_SLIDER_VALUE, static_cast<WPARAM>(moved), 0);
    }
    return moved;
}

CString CDuiSlider::ValueText() const {
    CString text;
    // The percent sign appears only when the maximum is exactly 100: the title "Level " with a
    // value of 40 gives "Level 40%".
    text.Format(L"%s%d%s", title.GetString(), value, maxValue == 100 ? L"%" : L"");
    return text;
}

bool CDuiSlider::SetThumbState(int next) {
    if (next == thumbState)
        return false;
    thumbState = next;
    UpdateControl(FALSE, FALSE);
    return true;
}

void CDuiSlider::SetControlDisable(BOOL isDisabled) {
    disabled = isDisabled;
    // Overwriting the state also ends a drag in progress.
    thumbState = isDisabled ? ThumbDisabled : ThumbNormal;
    UpdateControl(FALSE, FALSE);
}

BOOL CDuiSlider::OnControlLButtonDown(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    int previous = thumbState;
    // The hit test comes before the value moves, because moving it shifts thumbRect. A press
    // beside the thumb moves the value but starts no drag.
    if (thumbRect.PtInRect(point))
        thumbState = ThumbDragging;
    bool moved = MoveValueTo(point.x);
    // Worked out before the message, as the members may be gone afterwards.
    bool changed = previous != thumbState;
    if (changed)
        UpdateControl(FALSE, FALSE);
    // Last: the handler may delete this slider.
    if (moved)
        SendMessage(MSG_SLIDER_VALUE, static_cast<WPARAM>(value), 0);
    return changed ? TRUE : FALSE;
}

BOOL CDuiSlider::OnControlLButtonUp(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    return SetThumbState(thumbRect.PtInRect(point) ? ThumbHover : ThumbNormal);
}

BOOL CDuiSlider::OnControlMouseMove(UINT, CPoint point) {
    if (disabled)
        return FALSE;
    if (thumbState == ThumbDragging) {
        // Nothing of the slider may be used after this call, hence the constant answer.
        SetValueFromPoint(point.x);
        return TRUE;
    }
    if (leftDown)
        return FALSE;
    int nextOver = rect.PtInRect(point) ? 1 : 0;
    int nextState = nextOver && thumbRect.PtInRect(point) ? ThumbHover : ThumbNormal;
    // A stale cache forces a redraw even when neither the hover nor the state changed.
    if (nextOver == mouseOver && nextState == thumbState && updated)
        return FALSE;
    mouseOver = nextOver;
    thumbState = nextState;
    SetUpdate(FALSE);
    UpdateControl(FALSE, FALSE);
    return TRUE;
}

void CDuiSlider::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The bitmap is four control heights tall, one cell per thumb state, so its height is compared
    // with 4 * h.
    if (!updated || memWidth != w || memHeight != 4 * h) {
        duictl::PrepareCells(*this, dc, 4, w, h, true);
        Gdiplus::Graphics graphics(memDC);
        int fill = FillWidth(w);
        int thumbX = ThumbOffset();
        CString text = ValueText();
        Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
        Gdiplus::StringFormat format = duictl::AlignedFormat(
            *this, Gdiplus::StringFormatFlagsNoClip | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::SolidBrush textBrush{Gdiplus::Color(textColor.GetValue())};
        for (int cell = 0; cell < 4; ++cell) {
            int y0 = cell * h;
            CRect track(0, y0 + thumbTop, w, y0 + thumbTop + sliderHeight);
            CRect filled(track.left, track.top, fill, track.bottom);
            // A separate fill image takes precedence; without one, the shared image supplies the
            // track from its first cell and the fill from the cell to its right.
            if (foreImage) {
                if (backImage)
                    DrawImageFrameEx(graphics, backImage, track, 0, 0, backSize.cx, backSize.cy, headLength, 0,
                                     headLength, 0);
                if (value != 0)
                    DrawImageFrameEx(graphics, foreImage, filled, 0, 0, foreSize.cx, foreSize.cy, headLength, 0,
                                     headLength, 0);
            } else if (image) {
                DrawImageFrame(graphics, image, track, 0, 0, imageWidth, imageHeight, 2);
                if (value != 0)
                    DrawImageFrame(graphics, image, filled, imageWidth, 0, imageWidth, imageHeight, 2);
            }
            if (thumbImage) {
                int cellWidth = thumbSize.cx / 4;
                graphics.DrawImage(thumbImage, Gdiplus::Rect(thumbX, y0, thumbWidth, thumbHeight), cell * cellWidth, 0,
                                   cellWidth, thumbSize.cy, Gdiplus::UnitPixel);
            }
            if (showText)
                graphics.DrawString(text.GetString(), text.GetLength(), &font, duictl::RectF(0, y0, w, h), &format,
                                    &textBrush);
        }
    }
    // The state picks the cell: state 2 with a height of 30 copies from row 60. The state must
    // therefore stay within 0 to 3.
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, thumbState * h, SRCCOPY);
}
