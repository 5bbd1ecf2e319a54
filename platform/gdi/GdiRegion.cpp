// Regions and the clip region of a device context.

#include "platform/gdi/Gdi.h"

#include "platform/gdi/DeviceContext.h"

#include <cmath>
#include <vector>

using namespace platform::gdi;

namespace {

// The number of rectangles cairo needs to cover the region decides the kind: an L shape needs two,
// so it is COMPLEXREGION. A null pointer is an error, not an empty region.
int RegionType(const cairo_region_t* r) {
    if (!r)
        return ERROR;
    int n = cairo_region_num_rectangles(r);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Takes ownership of r: callers hand their region over and do not destroy it. Register has to run
// before ToHandle, since registration is what gives the object its handle.
HRGN NewRegion(cairo_region_t* r) {
    auto* o = new RegionObject(r);
    Register(o);
    return ToHandle<HRGN>(o);
}

// Accepts corners in either order; right and bottom are exclusive. (10, 0, 4, 5) becomes a box
// from x 4 to 10, 6 wide and 5 high. A box without area gives an empty region, not null, so the
// caller has a region to own in both cases.
cairo_region_t* RectRegion(int l, int t, int r, int b) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    cairo_rectangle_int_t box{l, t, r - l, b - t};
    return box.width > 0 && box.height > 0 ? cairo_region_create_rectangle(&box) : cairo_region_create();
}

// Rows of an ellipse-cornered box: each pixel row keeps the pixels whose centres lie inside.
cairo_region_t* RoundedRegion(int l, int t, int r, int b, double rx, double ry) {
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    cairo_region_t* region = cairo_region_create();
    // Radii stop at half the box, or opposite corners would overlap: a 10 wide box asked for a
    // radius of 8 uses 5.
    rx = std::min(rx, (r - l) / 2.0);
    ry = std::min(ry, (b - t) / 2.0);
    for (int y = t; y < b; ++y) {
        // dy is how far the row's centre reaches into the top or bottom corner band; it stays 0
        // for the rows between them, which keep their full width.
        double cy = y + 0.5;
        double dy = 0;
        if (cy < t + ry)
            dy = t + ry - cy;
        else if (cy > b - ry)
            dy = cy - (b - ry);
        int inset = 0;
        if (dy > 0 && ry > 0) {
            // Solves the ellipse equation for this row. In a 10 by 10 box with radii of 5, row 0
            // has dy 4.5 and f 0.9, so half is about 2.18 and the inset rounds to 3: pixels 3 to 6
            // remain. The test for f >= 1 keeps the square root's argument from going negative.
            double f = dy / ry;
            double half = f >= 1 ? 0 : rx * std::sqrt(1 - f * f);
            inset = static_cast<int>(std::lround(rx - half));
        }
        cairo_rectangle_int_t row{l + inset, y, (r - l) - 2 * inset, 1};
        if (row.width > 0)
            cairo_region_union_rectangle(region, &row);
    }
    return region;
}

} // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
    return NewRegion(RectRegion(l, t, r, b));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

// w and h are the full size of the corner ellipse, so they are halved into radii: 20 by 10 gives
// 10 and 5. Their sign is ignored.
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
    return NewRegion(RoundedRegion(l, t, r, b, std::abs(w) / 2.0, std::abs(h) / 2.0));
}

// An ellipse is a rounded box whose radii are half its sides, which leaves no straight part. The
// differences are made positive here because the corners are put in order later, in RoundedRegion.
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    return NewRegion(RoundedRegion(l, t, r, b, std::abs(r - l) / 2.0, std::abs(b - t) / 2.0));
}

// Works row by row: finds where the polygon's edges cross the centre line of a pixel row, sorts
// the crossings by x, and adds the spans between neighbours that count as inside. Fewer than three
// points give an empty region, not a null handle.
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    if (!pts || count < 3)
        return NewRegion(cairo_region_create());
    int top = pts[0].y, bottom = pts[0].y;
    for (int i = 1; i < count; ++i)
        top = std::min<int>(top, pts[i].y), bottom = std::max<int>(bottom, pts[i].y);
    cairo_region_t* region = cairo_region_create();
    struct Crossing {
        double x;
        // 1 for an edge that runs down the screen, -1 for one that runs up; the running sum is the
        // winding number.
        int dir;
    };
    std::vector<Crossing> xs;
    for (int y = top; y < bottom; ++y) {
        // Vertices have whole coordinates, so a line at half a pixel passes through no vertex and
        // a horizontal edge cannot cross it. That also keeps the division below from dividing by
        // zero.
        double cy = y + 0.5;
        xs.clear();
        for (int i = 0; i < count; ++i) {
            // The modulo joins the last point back to the first, so the caller need not repeat it.
            POINT a = pts[i], b = pts[(i + 1) % count];
            if ((a.y <= cy && b.y > cy) || (b.y <= cy && a.y > cy))
                xs.push_back({a.x + (cy - a.y) * (b.x - a.x) / double(b.y - a.y), b.y > a.y ? 1 : -1});
        }
        std::sort(xs.begin(), xs.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
        int winding = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // After adding crossing i, winding describes the gap between crossings i and i + 1.
            // For two nested squares drawn the same way round it runs 1, 2, 1, so WINDING fills
            // all three gaps, while the alternate rule fills gaps 0 and 2 and leaves the hole.
            winding += xs[i].dir;
            bool inside = fillMode == WINDING ? winding != 0 : (i % 2) == 0;
            if (!inside)
                continue;
            // The first pixel whose centre is at or right of the crossing: 2.3 gives pixel 2
            // (centre 2.5), 2.6 gives pixel 3. Both ends use the same rule, so two polygons that
            // share an edge neither overlap nor leave a gap there.
            int x0 = static_cast<int>(std::ceil(xs[i].x - 0.5));
            int x1 = static_cast<int>(std::ceil(xs[i + 1].x - 0.5));
            cairo_rectangle_int_t row{x0, y, x1 - x0, 1};
            if (row.width > 0)
                cairo_region_union_rectangle(region, &row);
        }
    }
    return NewRegion(region);
}

int CombineRgn(HRGN hdst, HRGN ha, HRGN hb, int mode) {
    RegionObject* dst = FindRegion(hdst);
    RegionObject* a = FindRegion(ha);
    // RGN_COPY has no second source, so hb is not looked up and may be null.
    RegionObject* b = mode == RGN_COPY ? nullptr : FindRegion(hb);
    if (!dst || !a || (mode != RGN_COPY && !b))
        return ERROR;
    // The result is built in a copy and stored last, so hdst may be the same region as ha or hb.
    cairo_region_t* result = cairo_region_copy(a->Get());
    switch (mode) {
    case RGN_COPY:
        break;
    case RGN_AND:
        cairo_region_intersect(result, b->Get());
        break;
    case RGN_OR:
        cairo_region_union(result, b->Get());
        break;
    case RGN_DIFF:
        cairo_region_subtract(result, b->Get());
        break;
    case RGN_XOR:
        cairo_region_xor(result, b->Get());
        break;
    default:
        // An unknown mode leaves the destination as it was; the copy still has to be freed.
        cairo_region_destroy(result);
        return ERROR;
    }
    // Ownership of result passes to dst, so it is not destroyed here; the type is read from it
    // afterwards.
    dst->Replace(result);
    return RegionType(result);
}

BOOL PtInRegion(HRGN h, int x, int y) {
    RegionObject* r = FindRegion(h);
    return r && cairo_region_contains_point(r->Get(), x, y);
}

// Any overlap is enough: a rectangle partly inside counts the same as one wholly inside.
BOOL RectInRegion(HRGN h, const RECT* rc) {
    RegionObject* r = FindRegion(h);
    if (!r || !rc)
        return FALSE;
    cairo_rectangle_int_t box{rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top};
    return cairo_region_contains_rectangle(r->Get(), &box) != CAIRO_REGION_OVERLAP_OUT;
}

int GetRgnBox(HRGN h, LPRECT rc) {
    RegionObject* r = FindRegion(h);
    if (!r || !rc)
        return ERROR;
    cairo_rectangle_int_t box;
    cairo_region_get_extents(r->Get(), &box);
    *rc = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
    // An empty region reports an all-zero box, whatever position cairo gives its extents.
    if (cairo_region_is_empty(r->Get()))
        *rc = RECT{0, 0, 0, 0};
    return RegionType(r->Get());
}

// Moves the region in place, so its handle stays the same.
int OffsetRgn(HRGN h, int dx, int dy) {
    RegionObject* r = FindRegion(h);
    if (!r)
        return ERROR;
    cairo_region_translate(r->Get(), dx, dy);
    return RegionType(r->Get());
}

// Compares the area covered, not the handles. A dead handle equals nothing, not even itself.
BOOL EqualRgn(HRGN a, HRGN b) {
    RegionObject* ra = FindRegion(a);
    RegionObject* rb = FindRegion(b);
    return ra && rb && cairo_region_equal(ra->Get(), rb->Get());
}

// Swaps the contents under the same handle, so whoever holds the handle sees the new rectangle.
BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
    RegionObject* o = FindRegion(h);
    if (!o)
        return FALSE;
    o->Replace(RectRegion(l, t, r, b));
    return TRUE;
}

// Meant to be called twice: with a null or too small buffer it writes nothing and returns the size
// needed, and with enough room it fills the buffer and returns that same size. A result of 0 means
// an unknown handle.
DWORD GetRegionData(HRGN h, DWORD size, LPRGNDATA data) {
    RegionObject* r = FindRegion(h);
    if (!r)
        return 0;
    int n = cairo_region_num_rectangles(r->Get());
    DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
    if (!data || size < need)
        return need;
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(n);
    data->rdh.nRgnSize = static_cast<DWORD>(n * sizeof(RECT));
    GetRgnBox(h, &data->rdh.rcBound);
    // The rectangles follow directly after the header, the same place ExtCreateRegion reads them
    // from, so its result can be rebuilt from this data.
    auto* rects = reinterpret_cast<RECT*>(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(r->Get(), i, &c);
        rects[i] = RECT{c.x, c.y, c.x + c.width, c.y + c.height};
    }
    return need;
}

// Rebuilds a region from the layout GetRegionData writes. The size is checked against the header
// before iType and nCount are read, and then against the rectangles nCount announces.
HRGN ExtCreateRegion(const void*, DWORD size, const RGNDATA* data) {
    if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES ||
        size < sizeof(RGNDATAHEADER) + data->rdh.nCount * sizeof(RECT))
        return nullptr;
    cairo_region_t* region = cairo_region_create();
    auto* rects = reinterpret_cast<const RECT*>(reinterpret_cast<const char*>(data) + sizeof(RGNDATAHEADER));
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        cairo_rectangle_int_t c{rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                                rects[i].bottom - rects[i].top};
        // Empty or inverted rectangles add nothing; overlapping ones merge in the union.
        if (c.width > 0 && c.height > 0)
            cairo_region_union_rectangle(region, &c);
    }
    return NewRegion(region);
}

namespace {

// A region relative to the DC's origin, moved into bitmap coordinates.
cairo_region_t* ToDevice(DeviceContext* dc, const cairo_region_t* r) {
    // Works on a copy because the program's own region must stay where it is.
    cairo_region_t* copy = cairo_region_copy(r);
    cairo_region_translate(copy, dc->origin.x, dc->origin.y);
    return copy;
}

// The clip as a region even when the DC has none: the whole bitmap.
cairo_region_t* CurrentClipOrBounds(DeviceContext* dc) {
    // The caller owns the result in both cases and may change it without touching the DC's clip
    // until it passes it to SetClip.
    if (dc->S().clip)
        return cairo_region_copy(dc->S().clip);
    cairo_rectangle_int_t all{0, 0, dc->Target()->Width(), dc->Target()->Height()};
    return cairo_region_create_rectangle(&all);
}

} // namespace

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return ERROR;
    cairo_region_t* rect = RectRegion(l + dc->Dx(), t + dc->Dy(), r + dc->Dx(), b + dc->Dy());
    // An existing clip is narrowed in place and the rectangle freed. With no clip, the rectangle
    // itself becomes the clip and belongs to the DC, so it must not be destroyed.
    if (dc->S().clip) {
        cairo_region_intersect(dc->S().clip, rect);
        cairo_region_destroy(rect);
    } else {
        dc->SetClip(rect);
    }
    return RegionType(dc->S().clip);
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return ERROR;
    // Something has to be there to subtract from, so a DC without a clip starts from the whole
    // bitmap.
    cairo_region_t* clip = CurrentClipOrBounds(dc);
    cairo_region_t* rect = RectRegion(l + dc->Dx(), t + dc->Dy(), r + dc->Dx(), b + dc->Dy());
    cairo_region_subtract(clip, rect);
    cairo_region_destroy(rect);
    dc->SetClip(clip);
    return RegionType(clip);
}

int SelectClipRgn(HDC h, HRGN rgn) {
    return ExtSelectClipRgn(h, rgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC h, HRGN rgn, int mode) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return ERROR;
    RegionObject* r = FindRegion(rgn);
    // With RGN_COPY, a handle that names no region removes the clip, which is how SelectClipRgn(h,
    // nullptr) resets it. The other modes need a region to combine with.
    if (!r) {
        if (mode != RGN_COPY)
            return ERROR;
        dc->SetClip(nullptr);
        return SIMPLEREGION;
    }
    cairo_region_t* region = ToDevice(dc, r->Get());
    // In copy mode the translated region goes to the DC as its clip. The other modes just read it,
    // so they free it once the combination is done.
    if (mode == RGN_COPY) {
        dc->SetClip(region);
        return RegionType(region);
    }
    cairo_region_t* clip = CurrentClipOrBounds(dc);
    switch (mode) {
    case RGN_AND:
        cairo_region_intersect(clip, region);
        break;
    case RGN_OR:
        cairo_region_union(clip, region);
        break;
    case RGN_DIFF:
        cairo_region_subtract(clip, region);
        break;
    case RGN_XOR:
        cairo_region_xor(clip, region);
        break;
    default:
        // The DC keeps its old clip, since SetClip has not been called yet; both temporary regions
        // are freed.
        cairo_region_destroy(region);
        cairo_region_destroy(clip);
        return ERROR;
    }
    cairo_region_destroy(region);
    dc->SetClip(clip);
    return RegionType(clip);
}

int GetClipBox(HDC h, LPRECT rc) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !rc)
        return ERROR;
    // Asks for the area drawing can reach, not just the program's own clip. The region belongs to
    // this function, so its box and type are taken before it is destroyed.
    cairo_region_t* area = dc->DrawableRegion();
    cairo_rectangle_int_t box;
    cairo_region_get_extents(area, &box);
    int type = RegionType(area);
    cairo_region_destroy(area);
    if (type == NULLREGION)
        box = {0, 0, 0, 0};
    *rc = RECT{box.x - dc->Dx(), box.y - dc->Dy(), box.x + box.width - dc->Dx(), box.y + box.height - dc->Dy()};
    return type;
}

// Returns 1 when rgn received the clip, 0 when the DC has none (rgn is then unchanged), and -1 for
// a bad handle.
int GetClipRgn(HDC h, HRGN rgn) {
    DeviceContext* dc = FindDC(h);
    RegionObject* r = FindRegion(rgn);
    if (!dc || !r)
        return -1;
    if (!dc->S().clip)
        return 0;
    cairo_region_t* copy = cairo_region_copy(dc->S().clip);
    // Undoes the shift ToDevice makes, so a region selected as the clip reads back with the
    // coordinates it was given in.
    cairo_region_translate(copy, -dc->origin.x, -dc->origin.y);
    r->Replace(copy);
    return 1;
}
