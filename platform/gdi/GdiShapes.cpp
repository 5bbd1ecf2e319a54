// Rectangles, ellipses, polygons, lines and pixels on a device context.

#include "platform/gdi/Gdi.h"

#include "platform/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace platform::gdi;

namespace {

#if defined(__x86_64__)
// The target attribute enables AVX2 for this function alone, so the program still starts on
// processors without it. Call it only after the check in FillPixels. The rectangle must lie inside
// the bitmap, as nothing is clipped here.
__attribute__((target("avx2"))) void FillPixelsWide(BitmapObject* bm, const cairo_rectangle_int_t& c, uint32_t p) {
    const __m256i eight = _mm256_set1_epi32(static_cast<int>(p));
    for (int y = c.y; y < c.y + c.height; ++y) {
        // Row is asked for each line because rows may run bottom-up in memory.
        uint32_t* row = bm->Row(y) + c.x;
        int x = 0;
        // Eight pixels per store, then the rest singly: a width of 19 takes two stores and three
        // single writes. The unaligned store is needed because c.x may start at any pixel.
        for (; x + 8 <= c.width; x += 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x), eight);
        for (; x < c.width; ++x)
            row[x] = p;
    }
}
#endif

// The colours of the system's colour indexes that FillRect accepts in place of a brush (index + 1).
COLORREF SystemColor(int index) {
    // An index without an entry gets the light gray of the default case, so the lookup cannot
    // fail.
    switch (index) {
    case 0:
        return RGB(200, 200, 200); // scroll bar
    case 1:
        return RGB(0, 0, 0); // desktop
    case 4:
        return RGB(240, 240, 240); // menu
    case 5:
        return RGB(255, 255, 255); // window
    case 6:
        return RGB(100, 100, 100); // window frame
    case 7:
        return RGB(0, 0, 0); // menu text
    case 8:
        return RGB(0, 0, 0); // window text
    case 13:
        return RGB(0, 120, 215); // highlight
    case 14:
        return RGB(255, 255, 255); // highlight text
    case 15:
        return RGB(240, 240, 240); // button face
    case 16:
        return RGB(160, 160, 160); // button shadow
    case 17:
        return RGB(109, 109, 109); // gray text
    case 18:
        return RGB(0, 0, 0); // button text
    case 20:
        return RGB(255, 255, 255); // button highlight
    case 21:
        return RGB(105, 105, 105); // dark shadow
    case 22:
        return RGB(227, 227, 227); // light
    default:
        return RGB(240, 240, 240);
    }
}

// Resolves a brush argument to one plain colour. On false, color has not been set, so callers must
// test the result before using it.
bool BrushColor(DeviceContext* dc, HBRUSH h, COLORREF& color) {
    auto value = reinterpret_cast<uintptr_t>(h);
    // Small values are a colour index plus one, not a handle: 6 means index 5, the white of a
    // window. They have to be sorted out before the table of objects is asked.
    if (value > 0 && value <= 31) {
        color = SystemColor(static_cast<int>(value) - 1);
        return true;
    }
    BrushObject* b = FindBrush(h);
    if (!b || b->style == BS_NULL)
        return false;
    // The DC's brush colour is read at the time of drawing, so a later change to it affects a
    // brush that is already selected.
    color = b->usesDcColor ? dc->S().dcBrushColor : b->color;
    return true;
}

// Fills a device rectangle (inside the bitmap) with one pixel value.
void FillPixels(BitmapObject* bm, const cairo_rectangle_int_t& c, uint32_t p) {
#if defined(__x86_64__)
    // Wide stores where the processor has them: a row written straight is cheaper than a row copied from
    // another, above all for the short rows of small controls.
    static const bool wide = __builtin_cpu_supports("avx2");
    // Checked once, on the first fill, and remembered for the life of the process.
    if (wide) {
        FillPixelsWide(bm, c, p);
        return;
    }
#endif
    // One row by doubling copies, the others copied from it: memcpy runs far faster than a pixel loop.
    uint32_t* first = bm->Row(c.y) + c.x;
    // The first 16 pixels, or fewer in a narrow row, are written singly to give the copying
    // something to start from.
    const int seed = std::min(c.width, 16);
    for (int x = 0; x < seed; ++x)
        first[x] = p;
    // Each pass copies what is already filled: for a width of 50, 16 pixels grow to 32, then
    // min(32, 18) = 18 more complete the row. The length never exceeds done, so source and target
    // do not overlap, as memcpy requires.
    for (int done = seed; done < c.width; done *= 2)
        std::memcpy(first + done, first, static_cast<size_t>(std::min(done, c.width - done)) * 4);
    for (int y = c.y + 1; y < c.y + c.height; ++y)
        std::memcpy(bm->Row(y) + c.x, first, static_cast<size_t>(c.width) * 4);
}

// Fills a logical rectangle with an opaque colour, straight into the pixels.
void FillDeviceRect(DeviceContext* dc, int l, int t, int r, int b, COLORREF color) {
    // A box without area draws nothing, and neither does one with swapped corners; callers that
    // accept corners in either order call Normalize first.
    if (r <= l || b <= t)
        return;
    BitmapObject* bm = dc->Target();
    const uint32_t p = OpaquePixel(color);
    cairo_rectangle_int_t box{l + dc->Dx(), t + dc->Dy(), r - l, b - t};
    // Most fills meet at most one clipping rectangle (a paint's update area): no region needs making for them.
    cairo_region_t* only = dc->systemClip && !dc->S().clip ? dc->systemClip : !dc->systemClip ? dc->S().clip : nullptr;
    // `only` is null both when there is no clip and when there are two. The first test lets the
    // former in, while two clips go on to the general path, which has to combine them.
    if ((!dc->systemClip && !dc->S().clip) || (only && cairo_region_num_rectangles(only) == 1)) {
        cairo_rectangle_int_t bounds{0, 0, bm->Width(), bm->Height()};
        if (only)
            cairo_region_get_rectangle(only, 0, &bounds);
        // The clip may reach past the bitmap, so all three bounds apply. A box from 90 to 120 with
        // a clip from 0 to 95 on a bitmap 100 wide fills 90 to 94.
        const int x0 = std::max({box.x, bounds.x, 0}), y0 = std::max({box.y, bounds.y, 0});
        const int x1 = std::min({box.x + box.width, bounds.x + bounds.width, bm->Width()});
        const int y1 = std::min({box.y + box.height, bounds.y + bounds.height, bm->Height()});
        if (x1 <= x0 || y1 <= y0)
            return;
        // Pixels are written behind cairo's back, so its pending drawing is flushed first, and
        // EndDirectAccess closes the access after the last write.
        bm->BeginDirectAccess();
        FillPixels(bm, cairo_rectangle_int_t{x0, y0, x1 - x0, y1 - y0}, p);
        bm->EndDirectAccess();
        return;
    }
    // The general path: the region is a fresh one this function must destroy, and FillPixels
    // relies on it staying within the bitmap.
    cairo_region_t* region = dc->DrawableRegion();
    cairo_region_intersect_rectangle(region, &box);
    bm->BeginDirectAccess();
    int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(region, i, &c);
        if (c.width > 0 && c.height > 0)
            FillPixels(bm, c, p);
    }
    bm->EndDirectAccess();
    cairo_region_destroy(region);
}

// A pen of width 0 draws one pixel wide.
double PenWidth(DeviceContext* dc) {
    return std::max(1, dc->S().pen->width);
}

// Sets up cairo to stroke with the DC's pen; false when the pen draws nothing.
bool UsePen(DeviceContext* dc, cairo_t* cr) {
    if (!dc->HasPen())
        return false;
    SetSourceColorRef(cr, dc->PenColor());
    double w = PenWidth(dc);
    cairo_set_line_width(cr, w);
    // Without antialiasing a pixel gets the full pen colour or none, with no blended edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    int style = dc->S().pen->style & PS_STYLE_MASK;
    // Lengths in pixels, alternately on and off: a dash pen draws 18 and skips 6.
    static const double dash[] = {18, 6};
    static const double dot[] = {3, 3};
    static const double dashDot[] = {9, 6, 3, 6};
    static const double dashDotDot[] = {9, 3, 3, 3, 3, 3};
    // Styled pens wider than one pixel draw solid, as they do on the system this layer stands in for.
    if (w <= 1) {
        switch (style) {
        case PS_DASH:
            cairo_set_dash(cr, dash, 2, 0);
            break;
        case PS_DOT:
            cairo_set_dash(cr, dot, 2, 0);
            break;
        case PS_DASHDOT:
            cairo_set_dash(cr, dashDot, 4, 0);
            break;
        case PS_DASHDOTDOT:
            cairo_set_dash(cr, dashDotDot, 6, 0);
            break;
        default:
            break;
        }
    }
    return true;
}

// The brush counterpart of UsePen: false means there is nothing to fill with, and the caller skips
// the fill.
bool UseBrush(DeviceContext* dc, cairo_t* cr) {
    if (!dc->HasBrush())
        return false;
    SetSourceColorRef(cr, dc->BrushColor());
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    return true;
}

void Normalize(int& l, int& t, int& r, int& b) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
}

// An outline through pixel centres of the box [l, r) x [t, b), inset for inside-frame pens.
void OutlineBox(DeviceContext* dc, int& l, int& t, int& r, int& b) {
    // A stroke is centred on its path, so a wide pen would spill over the box. With a width of 5
    // each side moves in by 2: for a left edge at 0 the path runs at 2.5 and the stroke covers 0
    // to 5.
    if ((dc->S().pen->style & PS_STYLE_MASK) == PS_INSIDEFRAME) {
        int inset = static_cast<int>(PenWidth(dc)) / 2;
        l += inset, t += inset, r -= inset, b -= inset;
    }
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
    // A box too small to have a radius adds no path. Scaling by zero would also put the cairo
    // context into an error state, which stops all further drawing on it.
    if (rx <= 0 || ry <= 0)
        return;
    // The ellipse is a unit circle under a scale. The scale is undone before the caller strokes,
    // or the pen would be stretched along with the circle.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
    // ew and eh are the full size of the corner ellipse. Halved, they are capped at half the box,
    // so oversized corners turn the shape into an ellipse; without a radius it becomes a plain
    // rectangle.
    double rx = std::min(ew / 2, (r - l) / 2), ry = std::min(eh / 2, (b - t) / 2);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, l, t, r - l, b - t);
        return;
    }
    // Adds a quarter circle that starts at angle a0. With y pointing down, growing angles turn
    // clockwise on the screen and -M_PI / 2 is the top.
    auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    // Clockwise from the top right. cairo_arc joins its start to the current point with a line,
    // which draws the straight sides, so the corners must stay in this order.
    corner(r - rx, t + ry, -M_PI / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, M_PI / 2);
    corner(l + rx, t + ry, M_PI);
    cairo_close_path(cr);
}

// Fills then outlines the path that build() makes; the fill box and the outline box differ by the half
// pixel that separates pixel edges from pixel centres.
template <class Build> BOOL FillAndStroke(HDC h, Build build) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return FALSE;
    cairo_t* cr = dc->BeginCairo();
    // The fill goes first so that the outline lies on top of it. The path is built a second time
    // for the stroke because cairo_fill clears it, and because the two paths differ.
    if (UseBrush(dc, cr)) {
        build(cr, true);
        cairo_set_fill_rule(cr, dc->S().polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
    }
    if (UsePen(dc, cr)) {
        build(cr, false);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // The call succeeds even when there is neither pen nor brush and nothing was drawn.
    return TRUE;
}

} // namespace

// An empty rectangle still returns TRUE; FALSE means a bad DC, a null rectangle or a brush that
// has no colour.
int FillRect(HDC h, const RECT* rc, HBRUSH brush) {
    DeviceContext* dc = FindDC(h);
    COLORREF color;
    if (!dc || !rc || !BrushColor(dc, brush, color))
        return FALSE;
    FillDeviceRect(dc, rc->left, rc->top, rc->right, rc->bottom, color);
    return TRUE;
}

int FrameRect(HDC h, const RECT* rc, HBRUSH brush) {
    DeviceContext* dc = FindDC(h);
    COLORREF color;
    if (!dc || !rc || !BrushColor(dc, brush, color))
        return FALSE;
    if (rc->right <= rc->left || rc->bottom <= rc->top)
        return TRUE;
    // Four one-pixel strips just inside the rectangle. They overlap at the corners, which does no
    // harm because the colour is opaque.
    FillDeviceRect(dc, rc->left, rc->top, rc->right, rc->top + 1, color);
    FillDeviceRect(dc, rc->left, rc->bottom - 1, rc->right, rc->bottom, color);
    FillDeviceRect(dc, rc->left, rc->top, rc->left + 1, rc->bottom, color);
    FillDeviceRect(dc, rc->right - 1, rc->top, rc->right, rc->bottom, color);
    return TRUE;
}

BOOL FillRgn(HDC h, HRGN rgn, HBRUSH brush) {
    DeviceContext* dc = FindDC(h);
    RegionObject* r = FindRegion(rgn);
    COLORREF color;
    if (!dc || !r || !BrushColor(dc, brush, color))
        return FALSE;
    int n = cairo_region_num_rectangles(r->Get());
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(r->Get(), i, &c);
        // The region's rectangles are taken as logical coordinates; FillDeviceRect moves and clips
        // them one by one.
        FillDeviceRect(dc, c.x, c.y, c.x + c.width, c.y + c.height, color);
    }
    return TRUE;
}

// DSTINVERT works on the destination alone, so the selected brush plays no part.
BOOL InvertRect(HDC h, const RECT* rc) {
    return rc && PatBlt(h, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
    Normalize(l, t, r, b);
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return FALSE;
    bool pen = dc->HasPen();
    // Without a pen the filled area is one pixel smaller on the right and bottom.
    if (dc->HasBrush())
        FillDeviceRect(dc, l, t, pen ? r : r - 1, pen ? b : b - 1, dc->BrushColor());
    if (!pen || r - l < 1 || b - t < 1)
        return TRUE;
    OutlineBox(dc, l, t, r, b);
    cairo_t* cr = dc->BeginCairo();
    // The result can be ignored: HasPen has already been tested above.
    UsePen(dc, cr);
    // The path runs through pixel centres: for a box from 0 to 10 it goes from 0.5 to 9.5, so a
    // one-pixel pen covers exactly pixels 0 and 9.
    cairo_rectangle(cr, l + 0.5, t + 0.5, r - l - 1, b - t - 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    return TRUE;
}

BOOL RoundRect(HDC h, int l, int t, int r, int b, int ew, int eh) {
    Normalize(l, t, r, b);
    // The outline's box is half a pixel smaller on each side, so that the stroke falls on the
    // outermost pixels of the filled shape.
    return FillAndStroke(h, [&](cairo_t* cr, bool fill) {
        if (fill)
            RoundRectPath(cr, l, t, r, b, ew, eh);
        else
            RoundRectPath(cr, l + 0.5, t + 0.5, r - 0.5, b - 0.5, ew, eh);
    });
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
    Normalize(l, t, r, b);
    return FillAndStroke(h, [&](cairo_t* cr, bool fill) {
        // The centre stays and the radii shrink: a box from 0 to 10 fills with radius 5 and is
        // outlined with 4.5, from 0.5 to 9.5.
        double inset = fill ? 0 : 0.5;
        EllipsePath(cr, (l + r) / 2.0, (t + b) / 2.0, (r - l) / 2.0 - inset, (b - t) / 2.0 - inset);
    });
}

BOOL Polygon(HDC h, const POINT* pts, int count) {
    // Two points are allowed: they enclose nothing to fill, but the outline still draws the line
    // between them.
    if (!pts || count < 2)
        return FALSE;
    return FillAndStroke(h, [&](cairo_t* cr, bool fill) {
        // The outline is shifted to pixel centres; the fill keeps the points on pixel edges.
        double o = fill ? 0 : 0.5;
        cairo_move_to(cr, pts[0].x + o, pts[0].y + o);
        for (int i = 1; i < count; ++i)
            cairo_line_to(cr, pts[i].x + o, pts[i].y + o);
        cairo_close_path(cr);
    });
}

namespace {

// A one-pixel solid line along a row or column: exact pixels, the end point excluded.
bool StraightLine(DeviceContext* dc, POINT a, POINT b) {
    int style = dc->S().pen->style & PS_STYLE_MASK;
    // False means the line is not this simple case and the caller has to stroke it with cairo.
    if (PenWidth(dc) > 1 || (style != PS_SOLID && style != PS_INSIDEFRAME) || (a.x != b.x && a.y != b.y))
        return false;
    COLORREF c = dc->PenColor();
    if (a.y == b.y) {
        // The start pixel is drawn and the end pixel is not, whichever way the line runs: 4 to 10
        // fills pixels 4 to 9, while 10 to 4 gives l = 5 and r = 11, pixels 5 to 10.
        int l = a.x < b.x ? a.x : b.x + 1;
        int r = a.x < b.x ? b.x : a.x + 1;
        FillDeviceRect(dc, l, a.y, r, a.y + 1, c);
    } else {
        // The same rule for a column, with the start included and the end left out.
        int t = a.y < b.y ? a.y : b.y + 1;
        int bt = a.y < b.y ? b.y : a.y + 1;
        FillDeviceRect(dc, a.x, t, a.x + 1, bt, c);
    }
    return true;
}

// Tries the exact pixel fill first; wide, dashed and slanted lines go through cairo. A segment of
// no length draws nothing.
void DrawLineSegment(DeviceContext* dc, POINT a, POINT b) {
    if (!dc->HasPen() || (a.x == b.x && a.y == b.y))
        return;
    if (StraightLine(dc, a, b))
        return;
    cairo_t* cr = dc->BeginCairo();
    UsePen(dc, cr);
    cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
    cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
}

} // namespace

// Draws segment by segment. A thin straight segment leaves out its end pixel and the next one
// starts on it; a dash pattern begins anew at each point. The DC's current position is neither
// used nor moved.
BOOL Polyline(HDC h, const POINT* pts, int count) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !pts || count < 2)
        return FALSE;
    for (int i = 1; i < count; ++i)
        DrawLineSegment(dc, pts[i - 1], pts[i]);
    return TRUE;
}

BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->S().position;
    // Kept in logical coordinates as the start of the next LineTo.
    dc->S().position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return FALSE;
    DrawLineSegment(dc, dc->S().position, POINT{x, y});
    // The position moves even when the pen draws nothing, so a chain of LineTo calls keeps its
    // shape.
    dc->S().position = POINT{x, y};
    return TRUE;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return CLR_INVALID;
    int dx = x + dc->Dx(), dy = y + dc->Dy();
    BitmapObject* bm = dc->Target();
    // A pixel that is not visible is not written, and the caller learns of it through CLR_INVALID.
    if (!dc->Visible(dx, dy))
        return CLR_INVALID;
    bm->BeginDirectAccess();
    bm->Row(dy)[dx] = OpaquePixel(color);
    bm->EndDirectAccess();
    // Returns the colour without its top byte, which the pixel does not store.
    return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC h, int x, int y) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return CLR_INVALID;
    int dx = x + dc->Dx(), dy = y + dc->Dy();
    BitmapObject* bm = dc->Target();
    if (!dc->Visible(dx, dy))
        return CLR_INVALID;
    // Flushes cairo's drawing so that the read sees it. Nothing is written, so there is no access
    // to end.
    bm->BeginDirectAccess();
    return PixelToColorRef(bm->Row(dy)[dx]);
}

BOOL DrawEdge(HDC h, LPRECT rc, UINT edge, UINT flags) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !rc)
        return FALSE;
    // Works on a copy that shrinks from ring to ring; the caller's rectangle changes only with
    // BF_ADJUST.
    RECT r = *rc;
    // Outer then inner ring; each ring has a top-left and a bottom-right colour.
    struct Ring {
        UINT raised, sunken;
        COLORREF raisedTl, raisedBr, sunkenTl, sunkenBr;
    };
    const Ring rings[2] = {
        {BDR_RAISEDOUTER, BDR_SUNKENOUTER, SystemColor(22), SystemColor(21), SystemColor(16), SystemColor(20)},
        {BDR_RAISEDINNER, BDR_SUNKENINNER, SystemColor(20), SystemColor(16), SystemColor(21), SystemColor(22)},
    };
    for (const Ring& ring : rings) {
        // A ring that is not asked for takes up no room, so an inner ring alone is drawn at the
        // rectangle's own edge.
        if (!(edge & (ring.raised | ring.sunken)))
            continue;
        // Raised wins if both bits of a ring are set.
        bool raised = edge & ring.raised;
        COLORREF tl = raised ? ring.raisedTl : ring.sunkenTl;
        COLORREF br = raised ? ring.raisedBr : ring.sunkenBr;
        // Top and left are drawn before bottom and right, so the top-right and bottom-left corner
        // pixels end up in the bottom-right colour. Changing the order would change those corners.
        if (flags & BF_TOP)
            FillDeviceRect(dc, r.left, r.top, r.right, r.top + 1, tl);
        if (flags & BF_LEFT)
            FillDeviceRect(dc, r.left, r.top, r.left + 1, r.bottom, tl);
        if (flags & BF_BOTTOM)
            FillDeviceRect(dc, r.left, r.bottom - 1, r.right, r.bottom, br);
        if (flags & BF_RIGHT)
            FillDeviceRect(dc, r.right - 1, r.top, r.right, r.bottom, br);
        // Just the sides named in flags move in. With both rings and all four sides, 0, 0, 20, 20
        // ends as 2, 2, 18, 18.
        if (flags & BF_LEFT)
            ++r.left;
        if (flags & BF_TOP)
            ++r.top;
        if (flags & BF_RIGHT)
            --r.right;
        if (flags & BF_BOTTOM)
            --r.bottom;
    }
    // Hands back the area left inside the edge.
    if (flags & BF_ADJUST)
        *rc = r;
    return TRUE;
}

BOOL DrawFocusRect(HDC h, const RECT* rc) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !rc)
        return FALSE;
    BitmapObject* bm = dc->Target();
    bm->BeginDirectAccess();
    // Inverts one pixel, given in logical coordinates. Each pixel is tested on its own, because
    // the rectangle may lie partly outside the visible area.
    auto flip = [&](int x, int y) {
        int dx = x + dc->Dx(), dy = y + dc->Dy();
        if (!dc->Visible(dx, dy))
            return;
        // Inverting the colour bits lets a second call with the same rectangle bring the old
        // colours back; plain drawing would lose them. The alpha is then set to opaque and stays
        // so.
        bm->Row(dy)[dx] ^= 0x00FFFFFFu;
        bm->Row(dy)[dx] |= 0xFF000000u;
    };
    // Every second pixel gives the dotted look. The dots count from the left edge, so a later call
    // hits the same pixels.
    for (int x = rc->left; x < rc->right; x += 2) {
        flip(x, rc->top);
        flip(x, rc->bottom - 1);
    }
    // Starts below the top row and stops before the bottom one, so that corner pixels flipped by
    // the loop above are not flipped back.
    for (int y = rc->top + 2; y < rc->bottom - 1; y += 2) {
        flip(rc->left, y);
        flip(rc->right - 1, y);
    }
    bm->EndDirectAccess();
    return TRUE;
}
