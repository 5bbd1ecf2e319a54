/*
 * Prepares a layered window's ARGB picture for display and gives its X window the matching shape.
 * One half works on pixels: it blends them over a background colour and reads their alpha into a
 * region. The other half sends such regions to the server as bounding and input shapes, through
 * XFixes where it is recent enough and otherwise through the Shape extension, for the bounding
 * shape alone. What was last sent is remembered per window, so unchanged shapes cause no requests.
 */
#include "platform/x11/X11Layered.h"

#include "platform/gdi/Gdi.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace platform::x11 {

void BlendOverBackground(const Frame& frame, const RECT& area, COLORREF background) {
    // Blue comes first so that bg[c] matches the byte at bit 8 * c of a 0xAARRGGBB pixel.
    const uint32_t bg[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
    int x0 = std::max<int>(0, area.left), x1 = std::min<int>(frame.width, area.right);
    int y0 = std::max<int>(0, area.top), y1 = std::min<int>(frame.height, area.bottom);
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = frame.Row(y);
        for (int x = x0; x < x1; ++x) {
            uint32_t p = row[x];
            uint32_t a = p >> 24;
            // Fainter pixels are left to be cut away and opaque ones have nothing to blend. Since
            // alpha is kept, a second pass over the same pixels would add the background again.
            if (a < kShownAlpha || a == 255)
                continue;
            uint32_t out = p & 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                // The colour is already multiplied by alpha, so only the background is scaled;
                // adding 127 rounds it. With alpha 128, channel 64 and background 255, the sum is
                // 64 + 127 = 191.
                uint32_t v = ((p >> (8 * c)) & 0xFF) + (bg[c] * (255 - a) + 127) / 255;
                // The clamp keeps a channel that exceeds its alpha from carrying into the next
                // byte.
                out |= std::min<uint32_t>(v, 255) << (8 * c);
            }
            row[x] = out;
        }
    }
}

// If rows 0 and 1 reach minAlpha in columns 2 to 4 and row 2 nowhere, open grows to (2, 0, 5, 2)
// and moves to done at row 2.
UpdateRegion AlphaOutline(const Frame& frame, uint32_t minAlpha) {
    // Runs of each row; a row with the same runs as the one above makes those rectangles taller.
    std::vector<RECT> done, open, runs;
    for (int y = 0; y < frame.height; ++y) {
        runs.clear();
        const uint32_t* row = frame.Row(y);
        for (int x = 0; x < frame.width;) {
            while (x < frame.width && (row[x] >> 24) < minAlpha)
                ++x;
            int start = x;
            while (x < frame.width && (row[x] >> 24) >= minAlpha)
                ++x;
            if (x > start)
                runs.push_back(RECT{start, y, x, y + 1});
        }
        bool same = runs.size() == open.size() &&
                    std::equal(runs.begin(), runs.end(), open.begin(),
                               [](const RECT& a, const RECT& b) { return a.left == b.left && a.right == b.right; });
        if (same) {
            for (RECT& r : open)
                r.bottom = y + 1;
        } else {
            done.insert(done.end(), open.begin(), open.end());
            open = runs;
        }
    }
    // The last band has no differing row after it, so it is added here; otherwise an outline
    // touching the bottom edge would lose it.
    done.insert(done.end(), open.begin(), open.end());
    return UpdateRegion::FromRects(done);
}

COLORREF WindowBackgroundColour(HWND hwnd) {
    constexpr COLORREF kWindowColour = RGB(255, 255, 255);
    auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND));
    // A system colour index plus one names the colour of the window background.
    if (reinterpret_cast<uintptr_t>(brush) <= 64)
        return kWindowColour;
    LOGBRUSH lb{};
    // Only a solid brush names a single colour; other styles, and a failed query, fall back to
    // white.
    if (GetObjectW(brush, sizeof lb, &lb) == sizeof lb && lb.lbStyle == BS_SOLID)
        return lb.lbColor;
    return kWindowColour;
}

Shapes::Shapes(Display* dpy) : m_dpy(dpy) {
    int event = 0, error = 0, major = 2, minor = 0;
    // Regions as window shapes need XFixes 2.
    m_fixes = XFixesQueryExtension(dpy, &event, &error) && XFixesQueryVersion(dpy, &major, &minor) && major >= 2;
}

// No value removes the shape, so the whole window counts again, while an empty region leaves
// nothing of it.
void Shapes::Set(Window xid, int kind, const std::optional<UpdateRegion>& shape) {
    if (!m_fixes) {
        if (kind != ShapeBounding)
            return;
        if (!shape) {
            XShapeCombineMask(m_dpy, xid, ShapeBounding, 0, 0, None, ShapeSet);
            return;
        }
        std::vector<XRectangle> rects;
        for (const RECT& r : shape->Rects())
            rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                       static_cast<unsigned short>(r.right - r.left),
                                       static_cast<unsigned short>(r.bottom - r.top)});
        // YXBanded promises rectangles sorted by y, then x, in bands; the server may reject
        // another order with an error.
        XShapeCombineRectangles(m_dpy, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                                YXBanded);
        return;
    }
    if (!shape) {
        XFixesSetWindowShapeRegion(m_dpy, xid, kind, 0, 0, None);
        return;
    }
    std::vector<XRectangle> rects;
    for (const RECT& r : shape->Rects())
        rects.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                   static_cast<unsigned short>(r.right - r.left),
                                   static_cast<unsigned short>(r.bottom - r.top)});
    XserverRegion region = XFixesCreateRegion(m_dpy, rects.data(), static_cast<int>(rects.size()));
    XFixesSetWindowShapeRegion(m_dpy, xid, kind, 0, 0, region);
    // The window keeps its own copy of the shape, so the region can go at once.
    XFixesDestroyRegion(m_dpy, region);
}

void Shapes::Apply(HWND hwnd, Window xid, const std::optional<UpdateRegion>& bounding,
                   const std::optional<UpdateRegion>& input) {
    // A new entry holds no values, which would equal an unshaped request; added forces the first
    // send anyway. Entries go by hwnd, not xid, so a new X window for the same hwnd needs Forget
    // first.
    auto [it, added] = m_last.try_emplace(hwnd);
    Last& last = it->second;
    if (added || last.bounding != bounding)
        Set(xid, ShapeBounding, bounding);
    if (added || last.input != input)
        Set(xid, ShapeInput, input);
    last.bounding = bounding;
    last.input = input;
}

} // namespace platform::x11
