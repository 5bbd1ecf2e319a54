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
    // The shown area's bitmap is kept between frames of the same size: a scrolled frame otherwise spends a
    // good part of its time zeroing and faulting in a fresh one. One past kMaxKeptPixels is not kept.
    constexpr long long kMaxKeptPixels = 4LL * 1024 * 1024;
    thread_local struct Kept {
        HDC dc{nullptr};
        HBITMAP bitmap{nullptr};
        HGDIOBJ replaced{nullptr};
        int width{0};
        int height{0};
        bool busy{false};
        ~Kept() { Release(); }
        // The size is recorded only with a bitmap made for it.
        void Make(HDC compatible, int w, int h) {
            bitmap = ::CreateCompatibleBitmap(compatible, w, h);
            if (!bitmap)
                return;
            dc = ::CreateCompatibleDC(compatible);
            replaced = ::SelectObject(dc, bitmap);
            width = w;
            height = h;
        }
        void Release() {
            if (dc) {
                ::SelectObject(dc, replaced);
                ::DeleteDC(dc);
            }
            if (bitmap)
                ::DeleteObject(bitmap);
            dc = nullptr;
            bitmap = nullptr;
            width = 0;
            height = 0;
        }
    } kept;
    const int bitmapWidth = std::max(shownWidth, 1);
    const int bitmapHeight = std::max(shownHeight, 1);
    // A panel drawn inside another one's painting, or one too large to keep, gets its own bitmap.
    const bool own = kept.busy || static_cast<long long>(bitmapWidth) * bitmapHeight > kMaxKeptPixels;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    if (own) {
        bitmap = ::CreateCompatibleBitmap(dc, bitmapWidth, bitmapHeight);
        if (!bitmap)
            return;
        memory = ::CreateCompatibleDC(dc);
        old = ::SelectObject(memory, bitmap);
    } else {
        if (!kept.dc || kept.width != bitmapWidth || kept.height != bitmapHeight) {
            kept.Release();
            kept.Make(dc, bitmapWidth, bitmapHeight);
        }
        if (!kept.dc)
            return;
        memory = kept.dc;
        kept.busy = true;
    }
    ::BitBlt(memory, 0, 0, shownWidth, shownHeight, dc, rect.left, rect.top, SRCCOPY);
    POINT oldOrigin{};
    ::SetViewportOrgEx(memory, -(rect.left + h), -(rect.top + v), &oldOrigin);
    CRect shifted = updateRect;
    shifted.OffsetRect(h, v);
    const CRect shown(rect.left + h, rect.top + v, rect.left + h + shownWidth, rect.top + v + shownHeight);
    shifted.IntersectRect(&shifted, &shown);
    const bool offsetChanged = v != panel.lastVerticalOffset;
    for (CControlBase* child : paint.children) {
        if (!child)
            continue;
        // Children out of sight are not drawn; one that scrolls into sight does so under a new offset. The
        // rectangle is tested first: asking a child whether it is shown walks its parents.
        CRect seen;
        if (!seen.IntersectRect(&child->rect, &shown) || !child->IsVisible())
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
    if (own) {
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
        ::DeleteDC(memory);
    } else {
        kept.busy = false;
    }
    if (paint.dropFrame) {
        HBRUSH frame = ::CreateSolidBrush(kDropFrameColor);
        ::FrameRect(dc, &rect, frame);
        ::DeleteObject(frame);
    }
}
