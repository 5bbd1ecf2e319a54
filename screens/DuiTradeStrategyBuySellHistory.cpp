/*
 * Draws a price history that can be wider than its control. LayoutPoints turns the records into
 * points in chart coordinates and sets the virtual width and the scroll bar's range; it has to run
 * after the data or the size changes, and SetControlRect does so. DrawSubControls paints those
 * points, the grid and the markers into a memory bitmap shifted by GetVirtualLeft, then adds the
 * value labels unshifted. Markers and time labels refer to records by index. Scrolling moves the
 * bar and repaints without a new layout.
 */
#include "screens/DuiTradeStrategyBuySellHistory.h"

#include "dui/controls/DuiScroll.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace {

// Strip kept free at the right edge for the value labels, which are centred 20 pixels from that
// edge.
constexpr int kValueLabelWidth = 40;
constexpr Gdiplus::ARGB kGridColor = 0xFF1A2125;
constexpr Gdiplus::ARGB kTextColor = 0xFFA3AEB2;
constexpr Gdiplus::ARGB kSelectedColor = 0xFFFFB600;
constexpr Gdiplus::ARGB kBuyColor = 0xFFFF0000;
constexpr Gdiplus::ARGB kSellColor = 0xFF00C800;

// Gives null for a null bar or one of another class, so callers test the result.
CDuiScroll* AsScroll(CControlBase* bar) {
    return dynamic_cast<CDuiScroll*>(bar);
}

// Where a price sits between the range's ends, 0 at the minimum; a flat or broken range puts every price
// in the middle rather than dividing by nothing.
double RangeShare(double price, double minimum, double maximum) {
    const double span = maximum - minimum;
    if (!std::isfinite(span) || span == 0)
        return 0.5;
    // A price of 15 between 10 and 20 gives 0.5. Prices outside the range are not clamped: 25
    // gives 1.5 and lands above the plot.
    const double share = (price - minimum) / span;
    return std::isfinite(share) ? share : 0.5;
}

bool Overlap(const Gdiplus::RectF& a, const Gdiplus::RectF& b) {
    // The comparisons are strict, so boxes that merely touch, such as 0..10 and 10..20, do not
    // overlap.
    return a.X < b.GetRight() && b.X < a.GetRight() && a.Y < b.GetBottom() && b.Y < a.GetBottom();
}

} // namespace

CDuiTradeStrategyBuySellHistory::CDuiTradeStrategyBuySellHistory(HWND hWnd, CDuiObject* parentObject)
    : CDuiPanel(hWnd, parentObject) {}

BOOL CDuiTradeStrategyBuySellHistory::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiTradeStrategyBuySellHistory::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiTradeStrategyBuySellHistory::SetAttribute(const CString& name, const CString& value, BOOL loading) {
    if (name == L"data_space") {
        if (value.IsEmpty())
            return E_FAIL;
        // Text that is not a number gives 0. The next LayoutPoints replaces the value with its own
        // spacing.
        dataSpace = static_cast<float>(std::wcstod(value.GetString(), nullptr));
        return 1;
    }
    return CDuiPanel::SetAttribute(name, value, loading);
}

BOOL CDuiTradeStrategyBuySellHistory::LoadChildControls(CRect clientRect, DuiXmlNode element) {
    BOOL loaded = CDuiPanel::LoadChildControls(clientRect, element);
    scrollEnabled = 1;
    SetAttribute(L"normal_scroll_skin", L"1", FALSE);
    SetAttribute(L"font", L"default", FALSE);
    return loaded;
}

int CDuiTradeStrategyBuySellHistory::HorizontalBarHeight() const {
    // A hidden bar takes no height. The bar object itself must exist by the time this is called.
    return horizontalBar->GetVisible() ? horizontalBar->rect.Height() : 0;
}

void CDuiTradeStrategyBuySellHistory::SetControlRect(int l, int t, int r, int b) {
    // The base call comes first because the layout is computed from the control's rectangle.
    CDuiPanel::SetControlRect(l, t, r, b);
    LayoutPoints();
}

void CDuiTradeStrategyBuySellHistory::LayoutPoints() {
    const int count = static_cast<int>(records.size());
    const int width = rect.Width();
    const int height = rect.Height();
    // The points are spread over the free width if that leaves more than a pixel each, otherwise
    // they stand 2 pixels apart and the chart scrolls. At width 440, 100 records get 400 / 100 = 4
    // pixels and fit; 500 records get 2 pixels and a virtual width of 1000.
    const float spacing =
        count > 0 && width - kValueLabelWidth > count ? static_cast<float>(width - kValueLabelWidth) / count : 2.0f;
    dataSpace = spacing;
    virtualWidth = static_cast<int>(std::ceil(static_cast<double>(count) * spacing));
    // The bar's visibility must be settled before the plot height is taken, since a visible bar
    // makes the plot lower.
    horizontalBar->SetControlVisible(width < virtualWidth);
    if (CDuiScroll* bar = AsScroll(horizontalBar))
        bar->SetScrollMaxRange(virtualWidth);
    // The 38 pixels are 3 above the plot and 35 below it for the time labels.
    const float plot = static_cast<float>(height - 38 - HorizontalBarHeight());
    points.clear();
    points.reserve(records.size());
    for (int i = 0; i < count; ++i) {
        const double share = RangeShare(records[static_cast<std::size_t>(i)].price, minimum, maximum);
        // Screen y grows downwards, so the share is subtracted. At height 238 without a bar the
        // plot is 200 high: the minimum lies at 203, the middle at 103 and the maximum at 3.
        points.emplace_back(static_cast<float>(i) * spacing, plot - static_cast<float>(share) * plot + 3);
    }
}

int CDuiTradeStrategyBuySellHistory::GetVirtualLeft() {
    CDuiScroll* bar = AsScroll(horizontalBar);
    if (!bar || bar->maxRange <= 0 || rect.Width() >= virtualWidth)
        return 0;
    // The extra 50 pixels make up for the 40-pixel label strip and leave 10 to spare at the far
    // end. Width 440 and virtual width 1000 give a travel of 610, so a bar halfway along shifts
    // the chart by 305. The wide type keeps the multiplication from overflowing.
    const long long travel = static_cast<long long>(rect.left) + virtualWidth - rect.right + 50;
    return static_cast<int>(travel * bar->currentPos / bar->maxRange);
}

BOOL CDuiTradeStrategyBuySellHistory::OnControlScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    if (virtualWidth < rect.Width())
        return FALSE;
    BOOL moved = FALSE;
    if (CDuiScroll* bar = AsScroll(horizontalBar)) {
        moved = bar->ScrollRow(down == 1 ? 1 : -1) ? TRUE : FALSE;
        if (moved) {
            UpdateControl(TRUE);
            bar->UpdateControl(TRUE);
        }
    }
    // The base call stands first so that it runs even when the bar has already moved; the other
    // order would skip it.
    return CDuiPanel::OnControlScroll(vertical, down, point, notches) || moved;
}

// ---- Painting -------------------------------------------------------------------------------------------------

void CDuiTradeStrategyBuySellHistory::DrawTimeLabels(Gdiplus::Graphics& graphics, const Gdiplus::Font& font,
                                                     int plotBottom) {
    // Works in chart coordinates; the caller has already set the scroll shift on the graphics
    // object.
    Gdiplus::Pen grid(Gdiplus::Color(kGridColor), 1.0f);
    Gdiplus::SolidBrush text{Gdiplus::Color(kTextColor)};
    const float right = static_cast<float>(virtualWidth);
    Gdiplus::RectF last;
    bool haveLast = false;
    for (const TimeLabel& label : timeLabels) {
        const float x = static_cast<float>(label.index) * dataSpace;
        // The vertical line is drawn even if the label under it is skipped for lack of room.
        graphics.DrawLine(&grid, x, 3.0f, x, static_cast<float>(plotBottom));
        const CString shown = (showFirstText ? label.first : CString()) + label.second;
        // The label at index 0 starts at its line instead of being centred, which would push half
        // of it past the left edge. It is centred vertically in the 35-pixel strip: a box 15 high
        // starts 10 below the plot.
        if (label.index == 0) {
            Gdiplus::RectF box;
            graphics.MeasureString(shown.GetString(), shown.GetLength(), &font, Gdiplus::PointF(0, 0), &box);
            const Gdiplus::PointF origin(x, plotBottom + (35 - box.Height) / 2);
            graphics.DrawString(shown.GetString(), shown.GetLength(), &font, origin, &text);
            last = Gdiplus::RectF(origin.X, origin.Y, box.Width, box.Height);
            haveLast = true;
            continue;
        }
        const Gdiplus::RectF centred =
            MeasureStringCentered(graphics, shown, Gdiplus::PointF(x, static_cast<float>(plotBottom + 17)), font);
        // Each label is compared with the last one drawn, so in a crowded row the earlier label
        // wins.
        if (haveLast && Overlap(centred, last))
            continue;
        Gdiplus::PointF origin(centred.X, centred.Y);
        // A label that would stick out past the chart's end is moved left until it ends there.
        if (centred.GetRight() > right)
            origin.X = right + 1 - centred.Width;
        graphics.DrawString(shown.GetString(), shown.GetLength(), &font, origin,
                            Gdiplus::StringFormat::GenericDefault(), &text);
        last = centred;
        haveLast = true;
    }
}

BOOL CDuiTradeStrategyBuySellHistory::DrawSubControls(HDC dc, CRect) {
    const int width = rect.Width();
    const int height = rect.Height();
    const int barHeight = HorizontalBarHeight();
    const int h = GetVirtualLeft();
    const int v = GetVirtualTop();
    const int shownWidth = std::max(width - kValueLabelWidth, 0);
    const int shownHeight = std::max(height - barHeight, 0);
    const Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);

    HDC memory = ::CreateCompatibleDC(dc);
    // At least one pixel each way, so there is a bitmap to draw on even when the control has no
    // room for the plot.
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max(shownWidth, 1), std::max(shownHeight, 1));
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, shownWidth, shownHeight, dc, rect.left, rect.top, SRCCOPY);
    {
        // The inner block ends the graphics object's life before its memory DC is copied from and
        // deleted.
        Gdiplus::Graphics graphics(memory);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        graphics.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
        // From here on drawing uses chart coordinates, the same ones LayoutPoints stored.
        graphics.TranslateTransform(static_cast<Gdiplus::REAL>(-h), static_cast<Gdiplus::REAL>(-v));

        const int plotBottom = height - 35 - barHeight;
        const float bottom = static_cast<float>(plotBottom);
        const float right = static_cast<float>(virtualWidth);
        Gdiplus::Pen grid(Gdiplus::Color(kGridColor), 1.0f);
        graphics.DrawLine(&grid, 0.0f, 3.0f, right, 3.0f);
        graphics.DrawLine(&grid, 0.0f, bottom, right, bottom);
        graphics.DrawLine(&grid, right - 1, 3.0f, right - 1, bottom);
        // Together with the top line this makes five levels. With the bottom at 203 they lie at
        // 53, 103, 153 and 203, the last over the line already drawn.
        for (int k = 1; k <= 4; ++k) {
            const float y = 3.0f + k * (bottom - 3.0f) / 4.0f;
            graphics.DrawLine(&grid, 0.0f, y, right, y);
        }

        DrawTimeLabels(graphics, font, plotBottom);

        if (!points.empty()) {
            Gdiplus::Pen line(Gdiplus::Color(kTextColor), 1.0f);
            // Only the stretch of the line in sight, with one point either side, is stroked.
            const int lastIndex = static_cast<int>(points.size()) - 1;
            std::size_t first = 0;
            std::size_t last = static_cast<std::size_t>(lastIndex);
            // With no usable spacing the division is skipped and the whole line is stroked.
            if (dataSpace > 0) {
                // A shift of 305, a spacing of 2 and 400 visible pixels give points 151 to 354.
                // Clamping happens before the conversion, because a negative number would become a
                // huge unsigned index.
                const double from = std::floor(h / dataSpace) - 1;
                const double to = std::ceil((h + shownWidth) / dataSpace) + 1;
                first = static_cast<std::size_t>(std::clamp(from, 0.0, static_cast<double>(lastIndex)));
                last = static_cast<std::size_t>(std::clamp(to, 0.0, static_cast<double>(lastIndex)));
            }
            // A line needs two points; a single record still shows its marker.
            if (last > first)
                graphics.DrawLines(&line, points.data() + first, static_cast<INT>(last - first + 1));
            Gdiplus::SolidBrush selected{Gdiplus::Color(kSelectedColor)};
            Gdiplus::SolidBrush buy{Gdiplus::Color(kBuyColor)};
            Gdiplus::SolidBrush sell{Gdiplus::Color(kSellColor)};
            for (const auto& [key, marker] : markers) {
                // Markers are filled in separately from the records, so an index without a point
                // is skipped.
                if (marker.index < 0 || marker.index >= static_cast<int>(points.size()))
                    continue;
                const Gdiplus::PointF& at = points[static_cast<std::size_t>(marker.index)];
                // Selection outranks the type and gets a larger dot. An unselected marker of a
                // type other than 0 or 1 is not drawn.
                if (key == selectedKey)
                    FillCircle(graphics, at, 4.0f, &selected);
                else if (marker.type == 0)
                    FillCircle(graphics, at, 3.0f, &buy);
                else if (marker.type == 1)
                    FillCircle(graphics, at, 3.0f, &sell);
            }
        }
    }
    for (CControlBase* bar : {verticalBar, horizontalBar})
        if (bar->GetVisible())
            bar->Draw(dc, bar->rect);
    ::BitBlt(dc, rect.left, rect.top, shownWidth, shownHeight, memory, 0, 0, SRCCOPY);
    lastHorizontalOffset = h;
    lastVerticalOffset = v;
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);

    // The value labels go straight to the target after the bitmap has been copied, so they stay
    // put while the chart scrolls.
    Gdiplus::Graphics target(dc);
    target.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    target.SetCompositingQuality(Gdiplus::CompositingQualityHighQuality);
    Gdiplus::SolidBrush text{Gdiplus::Color(kTextColor)};
    // The same spacing as the grid: height 238 without a bar gives 50, so the first label sits on
    // the top line and the fifth on the bottom one.
    const int step = (height - barHeight - 38) / 4;
    for (std::size_t k = 0; k < valueLabels.size(); ++k) {
        const Gdiplus::PointF centre(static_cast<float>(rect.right - 20),
                                     static_cast<float>(rect.top + 3 + static_cast<int>(k) * step));
        DrawStringCentered(target, valueLabels[k], centre, font, &text);
    }
    return TRUE;
}
