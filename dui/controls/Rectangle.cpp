/*
 * Paints a rectangle, either rounded or faded into what lies behind it, and keeps the finished
 * picture in a memory DC. SetAttribute only stores the settings; DrawControl turns them into
 * pixels when the picture is out of date or the size has changed, and otherwise just copies it to
 * the screen. For the fade, BackgroundCopy supplies the pixels under the control from a bitmap
 * shared by the thread. The background becomes part of the kept picture, as it was when the
 * picture was built.
 */
#include "dui/controls/Rectangle.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>

namespace {

// A bitmap of the background under a control, for blending; released with the object.
class BackgroundCopy {
public:
    // One bitmap per thread, grown as needed and kept: a list that scrolls rebuilds many rectangles a
    // frame, and a fresh bitmap each time costs more in zeroing and page faults than the copy itself. What is
    // kept stays bounded: a size past the bound gets a bitmap of its own, released with the copy.
    BackgroundCopy(HDC dc, const CRect& area) {
        // Only one copy per thread may be in use at a time: a second one overwrites the shared
        // bitmap or releases the DC the first still points to.
        Scratch& kept = Kept();
        // At least 1 by 1, because a bitmap of zero size is not a usable color bitmap.
        const int width = std::max<int>(area.Width(), 1);
        const int height = std::max<int>(area.Height(), 1);
        Scratch* used = &kept;
        // The kept bitmap grows in each direction separately, so alternating sizes settle on one
        // that holds both. Kept 3000 x 100 and asked for 100 x 3000, it would need 9,000,000
        // pixels, past the bound of 4,194,304, so it is remade at just 100 x 3000.
        if (!kept.dc || kept.width < width || kept.height < height) {
            int keptWidth = std::max(kept.width, width);
            int keptHeight = std::max(kept.height, height);
            // A wide and a tall rectangle would otherwise keep the area of both.
            if (Pixels(keptWidth, keptHeight) > kMaxKeptPixels) {
                keptWidth = width;
                keptHeight = height;
            }
            if (Pixels(keptWidth, keptHeight) <= kMaxKeptPixels) {
                kept.Release();
                kept.Make(dc, keptWidth, keptHeight);
            } else {
                m_own.Make(dc, width, height);
                used = &m_own;
            }
        }
        // The bitmap may be larger than the area; only the area's size from the top left corner
        // holds the current background.
        m_dc = used->dc;
        if (m_dc)
            BitBlt(m_dc, 0, 0, area.Width(), area.Height(), dc, area.left, area.top, SRCCOPY);
    }
    BackgroundCopy(const BackgroundCopy&) = delete;
    BackgroundCopy& operator=(const BackgroundCopy&) = delete;
    // Null when no bitmap of the area could be made.
    HDC dc() const { return m_dc; }

private:
    // 16 MB of pixels: a full-screen rectangle at 2560 x 1600 still reuses its bitmap.
    static constexpr long long kMaxKeptPixels = 4LL * 1024 * 1024;
    // Widening before the multiplication keeps large sizes from overflowing int.
    static long long Pixels(int width, int height) { return static_cast<long long>(width) * height; }

    // Owns a memory DC with its bitmap. If no bitmap can be made it stays empty, and the next copy
    // tries again.
    struct Scratch {
        HDC dc{nullptr};
        HBITMAP bitmap{nullptr};
        HGDIOBJ replaced{nullptr};
        int width{0};
        int height{0};
        ~Scratch() { Release(); }
        // The size is recorded only with a bitmap made for it.
        void Make(HDC compatible, int w, int h) {
            bitmap = CreateCompatibleBitmap(compatible, w, h);
            if (!bitmap)
                return;
            dc = CreateCompatibleDC(compatible);
            replaced = SelectObject(dc, bitmap);
            width = w;
            height = h;
        }
        void Release() {
            // A bitmap cannot be deleted while selected into a DC, so the original one goes back
            // first. Clearing the fields makes a second Release harmless.
            if (dc) {
                SelectObject(dc, replaced);
                DeleteDC(dc);
            }
            if (bitmap)
                DeleteObject(bitmap);
            dc = nullptr;
            bitmap = nullptr;
            replaced = nullptr;
            width = 0;
            height = 0;
        }
    };
    static Scratch& Kept() {
        // Lives until the thread ends, when its destructor frees the bitmap.
        thread_local Scratch scratch;
        return scratch;
    }

    // Stays empty unless the area is past the bound.
    Scratch m_own;
    HDC m_dc{nullptr};
};

// The position in the list is the GDI+ DashStyle value, so the order must not change: "dot" gives
// 2 and "dotdot" gives 4, the dash-dot-dot style. Names match exactly; an unknown one returns
// false and leaves style alone.
bool ParseDashStyle(const CString& value, std::int32_t& style) {
    static const wchar_t* const names[] = {L"solid", L"dash", L"dot", L"dashdot", L"dotdot", L"custom"};
    for (int i = 0; i < 6; ++i) {
        if (value == names[i]) {
            style = i;
            return true;
        }
    }
    return false;
}

} // namespace

CRectangle::CRectangle(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

CRectangle::CRectangle(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, DWORD fillArgb,
                       BOOL isVisible)
    : CControlBase(hWnd, parentObject, controlId, controlRect, isVisible), fillColor(fillArgb) {}

BOOL CRectangle::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBase::IsClass(className);
}

LPCWSTR CRectangle::GetClassName() const {
    return GetClassNameStatic();
}

LPCWSTR CRectangle::GetBaseClassName() const {
    return L"control";
}

HRESULT CRectangle::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // Names the base class accepts never reach the code below.
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"transparent-type")
        return duictl::ParseFadeDirection(value, fadeDirection) ? 0 : E_FAIL;
    if (n == L"dashstyle")
        return ParseDashStyle(value, dashStyle) ? 0 : E_FAIL;
    if (n == L"color") {
        fillColor = ParseColor(value, fillColor.value);
        return 1;
    }
    // Setting a frame color also turns the frame on for rounded rectangles; the square form draws
    // with the frame pen either way.
    if (n == L"crframe") {
        frameColor = ParseColor(value, frameColor.value);
        framed = true;
        return loading;
    }
    if (n == L"round") {
        rounded = DuiParseFlag(value);
        return 1;
    }
    // Only the name is kept here; the color is looked up when the picture is next built, and then
    // replaces fillColor.
    if (n == L"defclr") {
        defaultColorName = value;
        ParseDuiString(defaultColorName);
        return 1;
    }
    static const struct {
        const wchar_t* name;
        std::int32_t CRectangle::*member;
    } numbers[] = {{L"begin-transparent", &CRectangle::beginOpacity},
                   {L"end-transparent", &CRectangle::endOpacity},
                   {L"frame-width", &CRectangle::frameWidth},
                   {L"round-radius", &CRectangle::cornerRadius}};
    for (const auto& number : numbers) {
        if (n == number.name) {
            this->*number.member = DuiParseInt(value);
            return 1;
        }
    }
    return E_FAIL;
}

void CRectangle::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The costly part runs only when the picture is stale or has another size.
    if (!updated || memWidth != w || memHeight != h) {
        if (!defaultColorName.IsEmpty()) {
            CString hex = DuiSystem::Instance()->GetString(defaultColorName);
            // The text is read as hex RGB and made opaque: 3366CC becomes 0xFF3366CC. Emptying the
            // name afterwards makes this happen once, so a color set later is not overwritten.
            fillColor = CColor(static_cast<DWORD>(HexToInt(hex.GetString(), 6)) | 0xFF000000u);
            defaultColorName.Empty();
        }
        PrepareMemDC(dc, w, h);
        Gdiplus::Pen framePen(Gdiplus::Color(frameColor.GetValue()), static_cast<Gdiplus::REAL>(frameWidth));
        framePen.SetDashStyle(static_cast<Gdiplus::DashStyle>(dashStyle));
        Gdiplus::SolidBrush fill{Gdiplus::Color(fillColor.GetValue())};
        if (rounded) {
            // The corners outside the curve are not painted, so the background must be there
            // first; the smoothed edge blends with it too.
            BitBlt(memDC, 0, 0, w, h, dc, rect.left, rect.top, SRCCOPY);
            Gdiplus::Graphics graphics(memDC);
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
            // A pen draws centred on its path, so a framed shape is one pixel smaller to keep the
            // right and bottom lines inside the bitmap.
            Gdiplus::RectF area(0, 0, static_cast<Gdiplus::REAL>(framed ? w - 1 : w),
                                static_cast<Gdiplus::REAL>(framed ? h - 1 : h));
            DrawRoundRect(graphics, area, static_cast<float>(cornerRadius), &fill, framed ? &framePen : nullptr);
        } else {
            {
                // The inner scope destroys the Graphics object, which completes its drawing before
                // GDI functions use the same DC.
                Gdiplus::Graphics graphics(memDC);
                graphics.Clear(Gdiplus::Color(fillColor.GetValue()));
                // The frame is inset by its own width: with a width of 2 in a box 100 wide, it
                // runs from 2 to 98.
                graphics.DrawRectangle(
                    &framePen, static_cast<Gdiplus::REAL>(frameWidth), static_cast<Gdiplus::REAL>(frameWidth),
                    static_cast<Gdiplus::REAL>(w - 2 * frameWidth), static_cast<Gdiplus::REAL>(h - 2 * frameWidth));
            }
            BackgroundCopy background(dc, rect);
            CRect whole(0, 0, w, h);
            // Direction 0 fades horizontally, any other value vertically. If no background copy
            // could be made, the fill stays solid.
            if (background.dc() && fadeDirection == 0)
                DrawHorizontalTransition(memDC, background.dc(), whole, whole, beginOpacity, endOpacity);
            else if (background.dc())
                DrawVerticalTransition(memDC, background.dc(), whole, CPoint(0, 0), beginOpacity, endOpacity);
        }
    }
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
