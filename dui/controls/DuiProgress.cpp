/*
 * Draws a horizontal bar filled to value / maxValue of its width and, while it runs, moves the
 * value on from timer ticks. Loading an image, setting a number or a counting step clears
 * `updated`; DrawControl then renders into memDC when PrepareBackground asks for it and copies
 * memDC to the target in either case. NeedsTimer and OnControlTimer share one condition, running
 * and visible, so a stopped or hidden bar does not count.
 */
#include "dui/controls/DuiProgress.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <cwchar>

namespace {

// Anything but 1 and 2 falls back to near, so an unexpected flag still gives a usable alignment.
Gdiplus::StringAlignment ToStringAlignment(int flag) {
    if (flag == 1)
        return Gdiplus::StringAlignmentCenter;
    if (flag == 2)
        return Gdiplus::StringAlignmentFar;
    return Gdiplus::StringAlignmentNear;
}

} // namespace

CDuiProgress::CDuiProgress(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    hAlign = 0x4000;
    vAlign = 0x1000;
    // The inherited image holds two cells side by side: DrawControl takes the background from x =
    // 0 and the filled part from x = imageWidth.
    imageCount = 2;
}

CDuiProgress::~CDuiProgress() {
    delete backImage;
    delete foreImage;
}

BOOL CDuiProgress::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiProgress::GetClassName() const {
    return GetClassNameStatic();
}

// Replaces one of the two owned images and records its pixel size. An empty text or a skin name
// that resolves to nothing fails before the old image is touched. A name that resolves but does
// not load leaves the target null and the size zero.
HRESULT CDuiProgress::LoadOwnImage(const CString& text, Gdiplus::Image*& target, CSize& size, BOOL loading) {
    if (text.IsEmpty())
        return E_FAIL;
    CString name = text;
    if (name.Find(L"skin:") == 0) {
        name = DuiSystem::Instance()->GetSkin(name);
        if (name.IsEmpty())
            return E_FAIL;
    }
    delete target;
    target = nullptr;
    size = CSize(0, 0);
    Gdiplus::Image* loaded = duictl::LoadNamedImage(name, imgEcm);
    if (!loaded)
        return E_FAIL;
    target = loaded;
    size = CSize(static_cast<int>(loaded->GetWidth()), static_cast<int>(loaded->GetHeight()));
    updated = FALSE;
    return loading;
}

HRESULT CDuiProgress::SetAttribute(const CString& attributeName, const CString& text, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, text, loading);
    // A result of zero or above means the base class took the attribute, so the names below are
    // reached only when it refused.
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"img-back")
        return LoadOwnImage(text, backImage, backSize, loading);
    if (n == L"img-fore")
        return LoadOwnImage(text, foreImage, foreSize, loading);
    if (n == L"run") {
        if (text.IsEmpty())
            return E_FAIL;
        // A disabled bar accepts the attribute but keeps its running state.
        if (disabled)
            return loading;
        std::int32_t wasRunning = running;
        running = text == L"true" ? 1 : 0;
        if (visible && running != wasRunning) {
            updated = FALSE;
            UpdateControl(TRUE);
        }
        if (running)
            RequestTimer();
        return loading;
    }
    if (n == L"show-text") {
        showText = DuiParseInt(text) > 0 || text == L"true";
        return 0;
    }
    if (n == L"crtext") {
        textColor = ParseColor(text, textColor.value);
        return 1;
    }
    // Each row pairs an attribute name with the field it fills, so another plain number needs only
    // a new row.
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiProgress::*member;
    } numbers[] = {{L"value", &CDuiProgress::value},
                   {L"max-value", &CDuiProgress::maxValue},
                   {L"timer-count", &CDuiProgress::timerCount},
                   {L"head-len", &CDuiProgress::headLength}};
    for (const auto& number : numbers) {
        if (n == number.name) {
            this->*number.member = DuiParseInt(text);
            updated = FALSE;
            return 1;
        }
    }
    return E_FAIL;
}

// The filled width is worked out in 64 bits, so a large value times the width does not overflow: a
// width of 200 with value 30 of 100 gives 60 pixels. A fore image takes precedence over the
// inherited two-cell image.
void CDuiProgress::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        Gdiplus::Graphics graphics(memDC);
        // A maximum of zero or below has no share of the width: only the background is drawn.
        int filled = maxValue > 0 ? static_cast<int>(static_cast<long long>(w) * value / maxValue) : 0;
        if (foreImage) {
            if (backImage)
                DrawImageFrameEx(graphics, backImage, CRect(0, 0, w, h), 0, 0, backSize.cx, backSize.cy, headLength, 0,
                                 headLength, 0);
            // A small share can round down to no pixels, as 1 of 100 does on a width of 50; the
            // foreground is then skipped.
            if (value != 0 && filled > 0)
                DrawImageFrameEx(graphics, foreImage, CRect(0, 0, filled, h), 0, 0, foreSize.cx, foreSize.cy,
                                 headLength, 0, headLength, 0);
        } else if (image) {
            DrawImageFrame(graphics, image, CRect(0, 0, w, h), 0, 0, imageWidth, imageHeight, 2);
            if (value != 0 && filled > 0)
                DrawImageFrame(graphics, image, CRect(0, 0, filled, h), imageWidth, 0, imageWidth, imageHeight, 2);
        }
        if (showText) {
            CString text;
            // The percent sign appears only when the value really is a percentage: value 30 gives
            // "30%" with a maximum of 100 but "30" with 250.
            text.Format(L"%s%d%s", title.GetString(), value, maxValue == 100 ? L"%" : L"");
            Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle,
                               Gdiplus::UnitPixel);
            graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
            Gdiplus::StringFormat format(0x4800);
            format.SetAlignment(ToStringAlignment(GetHorzAlignFlag(hAlign)));
            // Dividing by 4 turns the vertical flags 4 and 8 into the 1 and 2 that
            // ToStringAlignment tests.
            format.SetLineAlignment(ToStringAlignment(GetVertAlignFlag(vAlign) / 4));
            Gdiplus::SolidBrush brush{Gdiplus::Color(textColor.GetValue())};
            graphics.DrawString(text.GetString(), text.GetLength(), &font,
                                Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(w), static_cast<Gdiplus::REAL>(h)),
                                &format, &brush);
        }
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}

BOOL CDuiProgress::NeedsTimer() const {
    return running && visible;
}

// Returns TRUE only on a tick that moves the value. With timerCount 3, two ticks just count and
// the third advances and repaints.
BOOL CDuiProgress::OnControlTimer() {
    if (!running || !visible)
        return FALSE;
    if (++tickCount < timerCount)
        return FALSE;
    ++value;
    // The wrap comes before the repaint, so with a maximum of 100 the step after 99 shows 0, not a
    // full bar.
    if (value >= maxValue)
        value = 0;
    tickCount = 0;
    updated = FALSE;
    UpdateControl(TRUE);
    return TRUE;
}
