#include "screens/PanelPainting.h"

#include "platform/gdi/Gdi.h"

#include <algorithm>

namespace {

constexpr COLORREF kDropFrameColor = 0xD6900D;

} // namespace

void DrawShiftedChildren(CDuiPanel& panel, HDC dc, CRect updateRect, const ShiftedPaint& paint) {
    const CRect& rect = panel.rect;
    const int v = panel.GetVirtualTop();
    const int h = panel.GetVirtualLeft();
    const int viewWidth = rect.Width();
    const int viewHeight = rect.Height();
    const int barWidth = paint.drawBars && panel.virtualHeight > viewHeight ? panel.scrollWidth : 0;
    const int barHeight = paint.drawBars && panel.virtualWidth > viewWidth ? panel.scrollWidth : 0;
    const int shownWidth = std::max(viewWidth - barWidth, 0);
    const int shownHeight = std::max(viewHeight - barHeight, 0);
    HDC memory = ::CreateCompatibleDC(dc);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, std::max(shownWidth, 1), std::max(shownHeight, 1));
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, shownWidth, shownHeight, dc, rect.left, rect.top, SRCCOPY);
    POINT oldOrigin{};
    ::SetViewportOrgEx(memory, -(rect.left + h), -(rect.top + v), &oldOrigin);
    CRect shifted = updateRect;
    shifted.OffsetRect(h, v);
    const CRect shown(rect.left + h, rect.top + v, rect.left + h + shownWidth, rect.top + v + shownHeight);
    shifted.IntersectRect(&shifted, &shown);
    const bool offsetChanged = v != panel.lastVerticalOffset;
    for (CControlBase* child : paint.children) {
        if (!child || !child->IsVisible())
            continue;
        // Children out of sight are not drawn; one that scrolls into sight does so under a new offset.
        CRect seen;
        if (!seen.IntersectRect(&child->rect, &shown))
            continue;
        // A child under a new offset only needs its cached image dropped: the whole panel is being drawn.
        if (offsetChanged)
            child->SetUpdate(FALSE);
        child->Draw(memory, shifted);
    }
    if (paint.overlay)
        paint.overlay(memory, h, v);
    if (paint.drawBars)
        for (CControlBase* bar : {panel.verticalBar, panel.horizontalBar})
            if (bar->IsVisible())
                bar->Draw(dc, bar->rect);
    panel.lastVerticalOffset = v;
    panel.lastHorizontalOffset = h;
    ::SetViewportOrgEx(memory, oldOrigin.x, oldOrigin.y, nullptr);
    ::BitBlt(dc, rect.left, rect.top, shownWidth, shownHeight, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    if (paint.dropFrame) {
        HBRUSH frame = ::CreateSolidBrush(kDropFrameColor);
        ::FrameRect(dc, &rect, frame);
        ::DeleteObject(frame);
    }
}
