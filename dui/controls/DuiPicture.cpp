/*
 * Shows one image in a control, in a mode that decides whether it is aligned at its own size,
 * repeated, stretched, framed or scaled in proportion. The mode and its border sizes come from
 * attributes or from the two SetShowMode methods, which also ask for a repaint through
 * MarkForRedraw. DrawControl paints the chosen mode into memDC and then copies that to the window.
 */
#include "dui/controls/DuiPicture.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>

CDuiPicture::CDuiPicture(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    imageCount = 1;
}

CDuiPicture::CDuiPicture(HWND hWnd, CDuiObject* parentObject, UINT controlId, CRect controlRect, BOOL isVisible)
    : CControlBaseFont(hWnd, parentObject, controlId, controlRect, L"", isVisible) {
    imageCount = 1;
}

BOOL CDuiPicture::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiPicture::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiPicture::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"mode") {
        static const struct {
            const wchar_t* name;
            Mode mode;
        } modes[] = {{L"normal", Normal}, {L"tile", Tile}, {L"extrude", Extrude},
                     {L"frame", Frame},   {L"mid", Mid},   {L"ratioextrude", RatioExtrude}};
        for (const auto& entry : modes) {
            if (value == entry.name) {
                mode = entry.mode;
                return 0;
            }
        }
        // An unknown mode name is refused and the current mode stays in force.
        return E_FAIL;
    }
    // Each row ties an attribute name to the field it fills, so another integer attribute needs
    // only a new row. The 1 returned on a match counts as accepted, just as 0 does, since the test
    // on the base class result above is for >= 0.
    static const struct {
        const wchar_t* name;
        std::int32_t CDuiPicture::*member;
    } numbers[] = {{L"framesize", &CDuiPicture::frameSize},
                   {L"width-lt", &CDuiPicture::widthLT},
                   {L"height-lt", &CDuiPicture::heightLT},
                   {L"width-rb", &CDuiPicture::widthRB},
                   {L"height-rb", &CDuiPicture::heightRB}};
    for (const auto& number : numbers) {
        if (n == number.name) {
            this->*number.member = DuiParseInt(value);
            return 1;
        }
    }
    return E_FAIL;
}

void CDuiPicture::MarkForRedraw() {
    // Cleared before UpdateControl, so that a repaint started from inside that call already finds
    // the old drawing marked stale.
    updated = FALSE;
    UpdateControl(TRUE, FALSE);
}

// Answers 0 without repainting when nothing would change. The frame size is compared only for
// Frame: asking for Tile with size 5 while already in Tile with size 3 returns 0 and keeps the 3.
int CDuiPicture::SetShowMode(int newMode, int newFrameSize) {
    if (newMode == mode && (newMode != Frame || newFrameSize == frameSize))
        return 0;
    mode = newMode;
    frameSize = newFrameSize;
    MarkForRedraw();
    return 1;
}

// Makes no comparison with the old values, so each call switches to Mid, repaints and answers 1.
int CDuiPicture::SetShowModeMid(int leftWidth, int topHeight, int rightWidth, int bottomHeight) {
    widthLT = leftWidth;
    heightLT = topHeight;
    widthRB = rightWidth;
    heightRB = bottomHeight;
    mode = Mid;
    MarkForRedraw();
    return 1;
}

void CDuiPicture::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    if (duictl::PrepareBackground(*this, dc, w, h)) {
        int cw = imageWidth;
        int ch = imageHeight;
        if (image && cw > 0 && ch > 0) {
            Gdiplus::Graphics graphics(memDC);
            switch (mode) {
            case Normal: {
                CPoint at = GetAlignedPosition(w, h, cw, ch, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign));
                graphics.DrawImage(image, Gdiplus::Rect(at.x, at.y, cw, ch), 0, 0, cw, ch, Gdiplus::UnitPixel);
                break;
            }
            case Tile:
                for (int x = 0; x < w; x += cw)
                    for (int y = 0; y < h; y += ch) {
                        // The last column and row are cropped, not squeezed, because source and
                        // target shrink together: a 100 wide control with a 40 wide image gets
                        // tiles of 40, 40 and 20.
                        int tileWidth = std::min(cw, w - x);
                        int tileHeight = std::min(ch, h - y);
                        graphics.DrawImage(image, Gdiplus::Rect(x, y, tileWidth, tileHeight), 0, 0, tileWidth,
                                           tileHeight, Gdiplus::UnitPixel);
                    }
                break;
            case Extrude:
                // Fills the control exactly, scaling width and height independently, so the
                // proportions of the image may change.
                graphics.DrawImage(image, Gdiplus::Rect(0, 0, w, h), 0, 0, cw, ch, Gdiplus::UnitPixel);
                break;
            case Frame:
                DrawImageFrame(graphics, image, CRect(0, 0, w, h), 0, 0, cw, ch, frameSize);
                break;
            case Mid:
                DrawImageFrameEx(graphics, image, CRect(0, 0, w, h), 0, 0, cw, ch, widthLT, heightLT, widthRB,
                                 heightRB);
                break;
            case RatioExtrude: {
                // The longer side of the image is fitted to the matching side of the control, and
                // a square image goes by height. A 200 by 100 image in a 100 by 80 control gets
                // scale 0.5, is drawn 100 by 50 and starts at x 0, y 15. The cast to float comes
                // before the division, which would otherwise drop the fraction.
                float scale = ch < cw ? static_cast<float>(w) / cw : static_cast<float>(h) / ch;
                int drawnWidth = static_cast<int>(cw * scale);
                int drawnHeight = static_cast<int>(ch * scale);
                int x = drawnWidth < w ? (w - drawnWidth) / 2 : 0;
                int y = drawnHeight < h ? (h - drawnHeight) / 2 : 0;
                graphics.DrawImage(image, Gdiplus::Rect(x, y, drawnWidth, drawnHeight), 0, 0, cw, ch,
                                   Gdiplus::UnitPixel);
                break;
            }
            default:
                break;
            }
        }
    }
    // Stands outside the block above, so a control without an image still copies its prepared
    // background.
    BitBlt(dc, rect.left, rect.top, w, h, memDC, 0, 0, SRCCOPY);
}
