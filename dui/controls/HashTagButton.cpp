/*
 * Draws a text button as a pill, once for each of four states side by side in an off-screen strip,
 * and copies one cell to the screen. The constructor's colours fit the pill fills chosen in
 * DrawControl, so the two must change together. DrawControl takes the corner radii from PillRadii
 * and leaves strip handling, cell colours and the final copy to CTextButton.
 */
#include "dui/controls/HashTagButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DrawHelpers.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

constexpr DWORD GoldArgb = 0xFFFFB600;
constexpr DWORD GoldEdgeArgb = 0x66FFB600;
constexpr DWORD BlackArgb = 0xFF000000;
constexpr float PillHeight = 20.0f;

} // namespace

CHashTagButton::CHashTagButton(HWND hWnd, CDuiObject* parentObject) : CTextButton(hWnd, parentObject) {
    // Normal text is gold on the black pill. Hover and pressed text is black because the pill
    // itself turns gold in those cells.
    textColor = CColor(static_cast<DWORD>(0xFFFFB600));
    hoverColor = CColor(static_cast<DWORD>(0xFF000000));
    pressedColor = CColor(static_cast<DWORD>(0xFF000000));
    hAlign = 0x4000;
    vAlign = 0x1000;
}

BOOL CHashTagButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CTextButton::IsClass(className);
}

LPCWSTR CHashTagButton::GetClassName() const {
    return GetClassNameStatic();
}

// Starts from half the pill's width, which is the button less 5 pixels on either side. Up to a
// width of 50 that half is kept with a vertical radius of 10: 40 wide gives (15, 10), so the ends
// meet in the middle. Wider buttons get round corners: 100 wide gives 45, cut to (10, 10).
Gdiplus::PointF CHashTagButton::PillRadii(int width) {
    float rx = static_cast<float>(width - 10) * 0.5f;
    float ry = 10.0f;
    if (std::fabs(rx - 10.0f) > 10.0f) {
        rx = std::min(10.0f, rx);
        ry = rx;
    }
    return Gdiplus::PointF(rx, ry);
}

void CHashTagButton::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    // The cells are redrawn only when PrepareStrip returns true, while BlitState below runs on
    // each paint of a non-empty control.
    if (PrepareStrip(dc, w, h)) {
        Gdiplus::Graphics graphics(memDC);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
        Gdiplus::PointF radii = PillRadii(w);
        float rx = radii.X;
        float ry = radii.Y;
        Gdiplus::Pen edge{Gdiplus::Color(GoldEdgeArgb), 1.0f};
        Gdiplus::Pen black{Gdiplus::Color(BlackArgb), 1.0f};
        Gdiplus::SolidBrush gold{Gdiplus::Color(GoldArgb)};
        Gdiplus::SolidBrush blackFill{Gdiplus::Color(BlackArgb)};
        for (int cell = 0; cell < 4; ++cell) {
            float left = static_cast<float>(cell * w + 5);
            float right = left + static_cast<float>(w - 10);
            // The pressed pill sits one pixel lower, and its text moves by one pixel too, which
            // gives the pushed look.
            float top = cell == Pressed ? 3.0f : 2.0f;
            float bottom = top + PillHeight;
            Gdiplus::GraphicsPath pill;
            // The outline runs clockwise from the top edge. Each arc box is twice the radii, so a
            // vertical radius of 10 fills the height of 20 and the side lines shrink to nothing.
            pill.AddLine(left + rx, top, right - rx, top);
            pill.AddArc(right - 2 * rx, top, 2 * rx, 2 * ry, 270.0f, 90.0f);
            pill.AddLine(right, top + ry, right, bottom - ry);
            pill.AddArc(right - 2 * rx, bottom - 2 * ry, 2 * rx, 2 * ry, 0.0f, 90.0f);
            pill.AddLine(right - rx, bottom, left + rx, bottom);
            pill.AddArc(left, bottom - 2 * ry, 2 * rx, 2 * ry, 90.0f, 90.0f);
            pill.AddLine(left, bottom - ry, left, top + ry);
            pill.AddArc(left, top, 2 * rx, 2 * ry, 180.0f, 90.0f);
            // Gold is filled over its edge, but the black pill gets the translucent gold edge
            // last, or the fill would cover its inner half.
            if (cell == Hover || cell == Pressed) {
                graphics.DrawPath(&edge, &pill);
                graphics.FillPath(&gold, &pill);
            } else {
                graphics.DrawPath(&black, &pill);
                graphics.FillPath(&blackFill, &pill);
                graphics.DrawPath(&edge, &pill);
            }
        }
        Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format;
        format.SetAlignment(Gdiplus::StringAlignmentNear);
        format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        CSize bounds = GetTextBoundsI(font, &format, title);
        // Alignment works within the pill's width, w - 10, so the 5-pixel inset is added back when
        // each cell's text origin is set.
        CPoint at =
            GetAlignedPosition(w - 10, h, bounds.cx, bounds.cy, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign));
        at.x += 1;
        for (int cell = 0; cell < 4; ++cell) {
            int shift = cell == Pressed ? 1 : 0;
            Gdiplus::SolidBrush brush{Gdiplus::Color(CellColor(cell))};
            Gdiplus::PointF origin(static_cast<Gdiplus::REAL>(at.x + cell * w + 5 + shift),
                                   static_cast<Gdiplus::REAL>(at.y + shift));
            graphics.DrawString(title.GetString(), title.GetLength(), &font, origin, &format, &brush);
        }
    }
    BlitState(dc);
}
