// BitBlt, StretchBlt, PatBlt, AlphaBlend and TransparentBlt.

#include "platform/gdi/Gdi.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiBlend.h"
#include "platform/gdi/PixelScale.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace platform::gdi;

namespace {

// The order matters: UsesSource compares positions, so operations that read the source stay in
// front, up to MergePaint, and those that do not come after it.
enum class Op { Copy, Or, And, Xor, Erase, NotCopy, NotErase, MergePaint, Pattern, PatternXor, Invert, Black, White };

// Translates a Win32 code into an Op. On false, op is left unwritten, so callers must not use it.
// The match is exact, so CAPTUREBLT has to be cleared first.
bool RopToOp(DWORD rop, Op& op) {
    switch (rop) {
    case SRCCOPY:
        op = Op::Copy;
        return true;
    case SRCPAINT:
        op = Op::Or;
        return true;
    case SRCAND:
        op = Op::And;
        return true;
    case SRCINVERT:
        op = Op::Xor;
        return true;
    case SRCERASE:
        op = Op::Erase;
        return true;
    case NOTSRCCOPY:
        op = Op::NotCopy;
        return true;
    case NOTSRCERASE:
        op = Op::NotErase;
        return true;
    case MERGEPAINT:
        op = Op::MergePaint;
        return true;
    case PATCOPY:
        op = Op::Pattern;
        return true;
    case PATINVERT:
        op = Op::PatternXor;
        return true;
    case DSTINVERT:
        op = Op::Invert;
        return true;
    case BLACKNESS:
        op = Op::Black;
        return true;
    case WHITENESS:
        op = Op::White;
        return true;
    default:
        return false;
    }
}

// Decides whether a source DC is needed at all; BitBlt leaves hsrc unread when this is false.
bool UsesSource(Op op) {
    return op <= Op::MergePaint;
}

// Raster operations act on the colour bits; their result is opaque. A plain copy keeps the alpha too.
inline uint32_t Apply(Op op, uint32_t d, uint32_t s, uint32_t p) {
    switch (op) {
    case Op::Copy:
        return s;
    case Op::Or:
        return 0xFF000000u | (d | s);
    case Op::And:
        return 0xFF000000u | (d & s);
    case Op::Xor:
        return 0xFF000000u | (d ^ s);
    case Op::Erase:
        // Keeps the source bits where the destination has zeros: with s = 0xF0 and d = 0x3C in a
        // channel, the result is 0xF0 & 0xC3 = 0xC0.
        return 0xFF000000u | (s & ~d);
    case Op::NotCopy:
        // The inversion flips the alpha byte as well; the OR sets it back to FF, as in the other
        // combining operations.
        return 0xFF000000u | ~s;
    case Op::NotErase:
        return 0xFF000000u | ~(d | s);
    case Op::MergePaint:
        return 0xFF000000u | (~s | d);
    case Op::Pattern:
        return p;
    case Op::PatternXor:
        return 0xFF000000u | (p ^ d);
    case Op::Invert:
        return 0xFF000000u | ~d;
    case Op::Black:
        return 0xFF000000u;
    case Op::White:
        return 0xFFFFFFFFu;
    }
    // Reached for a value outside the enumeration, and leaves the pixel as it was.
    return d;
}

struct Rect {
    int x, y, w, h;
};

// Runs fn(rect) for every piece of the device rectangle that the DC may draw on.
template <class Fn> void ForEachDrawable(DeviceContext* dc, Rect r, Fn fn) {
    if (r.w <= 0 || r.h <= 0)
        return;
    // The region belongs to this function: it is narrowed in place to the box and destroyed at the
    // end. The pieces that cairo returns do not overlap, so a pixel is handed to fn once, which
    // matters for XOR, inversion and blending.
    cairo_region_t* region = dc->DrawableRegion();
    cairo_rectangle_int_t box{r.x, r.y, r.w, r.h};
    cairo_region_intersect_rectangle(region, &box);
    int n = cairo_region_num_rectangles(region);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t c;
        cairo_region_get_rectangle(region, i, &c);
        fn(Rect{c.x, c.y, c.width, c.height});
    }
    cairo_region_destroy(region);
}

// Cuts a source rectangle to the source bitmap, moving the destination with it.
bool ClipToSource(const BitmapObject* src, int& dx, int& dy, int& w, int& h, int& sx, int& sy) {
    // A negative start is cut off and the destination moves by as much: sx = -3, dx = 10, w = 20
    // becomes sx = 0, dx = 13, w = 17. sx is cleared last because the other two steps read it.
    if (sx < 0) {
        dx -= sx, w += sx, sx = 0;
    }
    if (sy < 0) {
        dy -= sy, h += sy, sy = 0;
    }
    // A start beyond the right or bottom edge makes the extent zero or negative, which the return
    // value reports as nothing left to draw.
    w = std::min(w, src->Width() - sx);
    h = std::min(h, src->Height() - sy);
    return w > 0 && h > 0;
}

uint32_t PatternPixel(DeviceContext* dc) {
    return OpaquePixel(dc->BrushColor());
}

// Copies or combines one to one, without scaling. x, y, sx and sy are logical, and adding Dx and
// Dy gives the bitmap coordinates used from there on. w and h are expected to be positive;
// ForEachDrawable and ClipToSource turn anything else into no drawing. src may be null for
// operations that read no source.
BOOL RasterBlit(DeviceContext* dst, int x, int y, int w, int h, DeviceContext* src, int sx, int sy, Op op) {
    BitmapObject* db = dst->Target();
    int dx = x + dst->Dx(), dy = y + dst->Dy();
    if (!UsesSource(op)) {
        // A DC without a brush paints nothing with PATCOPY, and that counts as success.
        if (op == Op::Pattern && !dst->HasBrush())
            return TRUE;
        uint32_t p = PatternPixel(dst);
        db->BeginDirectAccess();
        ForEachDrawable(dst, Rect{dx, dy, w, h}, [&](Rect c) {
            for (int row = c.y; row < c.y + c.h; ++row) {
                uint32_t* out = db->Row(row) + c.x;
                for (int i = 0; i < c.w; ++i)
                    out[i] = Apply(op, out[i], 0, p);
            }
        });
        db->EndDirectAccess();
        return TRUE;
    }
    BitmapObject* sb = src->Target();
    int sdx = sx + src->Dx(), sdy = sy + src->Dy();
    // Destination pixels that would take their colour from outside the source bitmap stay
    // untouched, and a blit with nothing left still succeeds.
    if (!ClipToSource(sb, dx, dy, w, h, sdx, sdy))
        return TRUE;
    sb->BeginDirectAccess();
    db->BeginDirectAccess();
    // A blit within one bitmap reads a copy, so overlapping areas come out as they were.
    std::vector<uint32_t> copy;
    auto srcRow = [&](int row) { return sb->Row(row); };
    int copyX = 0, copyY = 0;
    // Two DCs never need comparing: what matters is whether both draw on the same bitmap. The copy
    // is taken after clipping, so it holds w by h pixels that all exist in the source.
    bool viaCopy = sb == db;
    if (viaCopy) {
        copy.resize(static_cast<size_t>(w) * h);
        for (int r = 0; r < h; ++r)
            std::memcpy(&copy[static_cast<size_t>(r) * w], sb->Row(sdy + r) + sdx, static_cast<size_t>(w) * 4);
        // The copy's first pixel stands for (sdx, sdy), so lookups subtract this offset from
        // source coordinates.
        copyX = sdx, copyY = sdy;
    }
    uint32_t p = PatternPixel(dst);
    ForEachDrawable(dst, Rect{dx, dy, w, h}, [&](Rect c) {
        for (int row = c.y; row < c.y + c.h; ++row) {
            // A drawable piece may start inside the rectangle, so the source position follows from
            // the distance to dx and dy. With dy = 10 and sdy = 40, a piece starting at row 15
            // reads source row 45.
            int srow = sdy + (row - dy);
            int scol = sdx + (c.x - dx);
            const uint32_t* in =
                viaCopy ? &copy[static_cast<size_t>(srow - copyY) * w + (scol - copyX)] : srcRow(srow) + scol;
            uint32_t* out = db->Row(row) + c.x;
            // A plain copy moves whole rows, alpha included. The ranges cannot overlap, because a
            // blit within one bitmap reads from the copy.
            if (op == Op::Copy) {
                std::memcpy(out, in, static_cast<size_t>(c.w) * 4);
            } else {
                for (int i = 0; i < c.w; ++i)
                    out[i] = Apply(op, out[i], in[i], p);
            }
        }
    });
    db->EndDirectAccess();
    return TRUE;
}

// Paints src's rectangle stretched onto dst's with cairo, through the DC's clip.
void PaintStretched(DeviceContext* dst, int x, int y, int w, int h, cairo_surface_t* srcSurface, int sx, int sy, int sw,
                    int sh, bool smooth, cairo_operator_t op, double alpha) {
    // x and y are passed in the DC's logical coordinates, while sx and sy already include the
    // source DC's offset. The context obtained here is released at the end.
    cairo_t* cr = dst->BeginCairo();
    // A negative w or h means mirroring and extends to the left of x or above y; the clip needs
    // the same area with positive extents.
    cairo_rectangle(cr, std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h));
    cairo_clip(cr);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(srcSurface);
    cairo_matrix_t m;
    // Pattern space is source pixels; map the destination rectangle onto the source rectangle.
    cairo_matrix_init_translate(&m, sx, sy);
    // Read the steps from last to first: subtract x, scale, add sx. With x = 10, w = 20, sx = 4,
    // sw = 10, the position 10 maps to 4 and 30 maps to 14. A negative w makes the factor
    // negative, which mirrors the image. Zero w or h would divide by zero, so callers return
    // before that.
    cairo_matrix_scale(&m, static_cast<double>(sw) / w, static_cast<double>(sh) / h);
    cairo_matrix_translate(&m, -x, -y);
    cairo_pattern_set_matrix(pat, &m);
    bool identity = sw == w && sh == h;
    // At the original size the nearest pixel is the exact one, so filtering is left out even for a
    // smooth stretch.
    cairo_pattern_set_filter(pat, identity || !smooth ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // Samples beyond the surface repeat its edge pixels. Without this the filter would mix in
    // transparent black and fade the border of the picture.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pat);
    cairo_set_operator(cr, op);
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(pat);
    cairo_destroy(cr);
}

// A private copy of a source area, for blits whose source and destination share a bitmap.
cairo_surface_t* CopySurfaceArea(BitmapObject* b, int sx, int sy, int sw, int sh, bool opaque) {
    // At least one pixel in both directions, so that the surface has a real area. RGB24 has no
    // alpha, so an opaque copy is later painted as fully covering.
    cairo_surface_t* copy =
        cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, std::max(sw, 1), std::max(sh, 1));
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, opaque ? b->OpaqueSurface() : b->Surface(), -sx, -sy);
    // SOURCE replaces the pixels with their alpha, where the default OVER would blend them onto
    // the new surface. The caller destroys the returned copy.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

// One blend of an opaque source at a constant alpha over premultiplied pixels, rounded as pixman rounds its
// OVER of an x8r8g8b8 source through a solid mask: source and destination are each scaled and rounded, then
// added with saturation. The fading backgrounds of lists and tables run it over their whole area at each repaint.
__attribute__((target("avx2"))) inline __m256i ScaleChannels(__m256i channels16, __m256i by16) {
    // Computes c * by / 255 rounded, without dividing: add 128, multiply by 257, keep the upper 16
    // bits. For c = 200 and by = 128, 25600 + 128 = 25728, times 257 is 6612096, and shifted right
    // by 16 gives 100. The largest sum, 255 * 255 + 128 = 65153, still fits in 16 unsigned bits.
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i spread = _mm256_set1_epi16(0x0101);
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(channels16, by16), half), spread);
}

// Blends count pixels of src into dst in place, eight at a time and the remainder singly. alpha
// must be within 0 to 255, since the destination's weight is 255 - alpha. The CPU must have AVX2,
// which callers check through CanBlendOpaqueRows.
__attribute__((target("avx2"))) void BlendOpaqueRow(uint32_t* dst, const uint32_t* src, int count, uint32_t alpha) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i keep = _mm256_set1_epi16(static_cast<short>(alpha));
    const __m256i fade = _mm256_set1_epi16(static_cast<short>(255 - alpha));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Sets the source alpha to FF, so that leftover alpha bytes in the source cannot make the
        // result translucent.
        const __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), opaque);
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        // Widening to 16 bits leaves room for the sum of the two shares. Unpacking and packing
        // both work within the 128-bit halves of the register, so the pixels return to their
        // original order without a permutation.
        const __m256i lo = _mm256_add_epi16(ScaleChannels(_mm256_unpacklo_epi8(s, zero), keep),
                                            ScaleChannels(_mm256_unpacklo_epi8(d, zero), fade));
        const __m256i hi = _mm256_add_epi16(ScaleChannels(_mm256_unpackhi_epi8(s, zero), keep),
                                            ScaleChannels(_mm256_unpackhi_epi8(d, zero), fade));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    // Handles the last count % 8 pixels: of 19, two vector steps cover 16 and this loop does 3.
    // Its rounding has to match the vector part, or a seam would show at the right edge.
    for (; i < count; ++i) {
        const uint32_t s = src[i] | 0xFF000000u;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c =
                ScaleChannel((s >> shift) & 0xFF, alpha) + ScaleChannel((dst[i] >> shift) & 0xFF, 255 - alpha);
            out |= std::min<uint32_t>(c, 255) << shift;
        }
        dst[i] = out;
    }
}

// BlendOpaqueRow over a row of one colour, written to two rows: the colour's share is the same for every pixel.
__attribute__((target("avx2"))) void BlendOverColorRow(uint32_t* first, uint32_t* second, const uint32_t* src,
                                                       int count, uint32_t alpha, uint32_t under) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    // The multiply used below yields (c * factor + 0x4000) >> 15, so one instruction per half does
    // the scaling and rounding that takes three in ScaleChannels. alpha indexes the table
    // directly.
    const __m256i keep = _mm256_set1_epi16(kScaleFactors[alpha]);
    // Spreads the four scaled channels of the colour over 16-bit lanes, the layout of the unpacked
    // source pixels. Doubling the shift does this: the channel at bit 8 goes to bit 16, the one at
    // bit 24 to bit 48.
    uint64_t share = 0;
    for (int shift = 0; shift < 32; shift += 8)
        share |= static_cast<uint64_t>(ScaleChannel((under >> shift) & 0xFF, 255 - alpha)) << (shift * 2);
    const __m256i shares = _mm256_set1_epi64x(static_cast<long long>(share));
    // The single-pixel form, used for the pixels before and after the vector steps. It reads
    // src[i] before writing first[i], which allows src and first to be the same row.
    auto one = [&](int i) {
        const uint32_t s = src[i] | 0xFF000000u;
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c =
                ScaleChannel((s >> shift) & 0xFF, alpha) + ScaleChannel((under >> shift) & 0xFF, 255 - alpha);
            out |= std::min<uint32_t>(c, 255) << shift;
        }
        first[i] = out;
        if (second)
            second[i] = out;
    };
    if (!second) {
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), opaque);
            const __m256i lo = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_unpacklo_epi8(s, zero), keep), shares);
            const __m256i hi = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_unpackhi_epi8(s, zero), keep), shares);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), _mm256_packus_epi16(lo, hi));
        }
        for (; i < count; ++i)
            one(i);
        return;
    }
    // The second bitmap is kept for later and not read soon: its stores go past the cache, which keeps the
    // source and the first bitmap (drawn on next) there.
    int i = 0;
    // Streaming stores need an address aligned to 32 bytes, so single pixels are written until
    // second reaches one. An address ending 20 bytes past a boundary takes three pixels of 4
    // bytes. first may stay unaligned and is written with ordinary stores.
    for (; i < count && (reinterpret_cast<std::uintptr_t>(second + i) & 31) != 0; ++i)
        one(i);
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), opaque);
        const __m256i lo = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_unpacklo_epi8(s, zero), keep), shares);
        const __m256i hi = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_unpackhi_epi8(s, zero), keep), shares);
        const __m256i out = _mm256_packus_epi16(lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + i), out);
        // Streaming stores are weakly ordered; BlendOverColor issues a store fence after the last
        // row, before it ends direct access.
        _mm256_stream_si256(reinterpret_cast<__m256i*>(second + i), out);
    }
    for (; i < count; ++i)
        one(i);
}

// Whether the DC draws on every pixel of the rectangle (device coordinates).
bool TakesWhole(DeviceContext* dc, Rect r) {
    cairo_region_t* region = dc->DrawableRegion();
    const cairo_rectangle_int_t box{r.x, r.y, r.w, r.h};
    // OVERLAP_IN means that the rectangle lies completely inside the region; a partial overlap has
    // its own result and counts as false here.
    const bool whole = cairo_region_contains_rectangle(region, &box) == CAIRO_REGION_OVERLAP_IN;
    cairo_region_destroy(region);
    return whole;
}

bool CanBlendOpaqueRows() {
    // The CPU is asked once and the answer kept. The functions marked avx2 would stop the program
    // with an illegal instruction on a processor without it.
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}

// Takes logical destination coordinates but source coordinates with the DC's offset already added.
// The caller has checked that the source area lies inside sb and that the two bitmaps differ,
// since no copy is made here.
void BlendOpaque(DeviceContext* dst, int x, int y, int w, int h, BitmapObject* sb, int sdx, int sdy, uint32_t alpha) {
    BitmapObject* db = dst->Target();
    const int dx = x + dst->Dx(), dy = y + dst->Dy();
    sb->BeginDirectAccess();
    db->BeginDirectAccess();
    ForEachDrawable(dst, Rect{dx, dy, w, h}, [&](Rect c) {
        for (int row = c.y; row < c.y + c.h; ++row)
            BlendOpaqueRow(db->Row(row) + c.x, sb->Row(sdy + (row - dy)) + sdx + (c.x - dx), c.w, alpha);
    });
    db->EndDirectAccess();
}

} // namespace

BOOL BitBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, DWORD rop) {
    DeviceContext* dst = FindDC(hdst);
    Op op;
    if (!dst || !RopToOp(rop & ~CAPTUREBLT, op)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The source is looked up for operations that read it, so a null hsrc is accepted for a
    // pattern fill, an inversion, BLACKNESS or WHITENESS.
    DeviceContext* src = UsesSource(op) ? FindDC(hsrc) : nullptr;
    if (UsesSource(op) && !src) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Negative extents mirror the picture, which RasterBlit cannot do. With a source, StretchBlt
    // receives the signed destination size and a positive source size; since the two differ, it
    // takes its scaling path. Without a source there is nothing to mirror, and the rectangle is
    // just made positive.
    if (w < 0 || h < 0)
        return src ? StretchBlt(hdst, x, y, w, h, hsrc, sx, sy, std::abs(w), std::abs(h), rop)
                   : PatBlt(hdst, std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h), rop);
    return RasterBlit(dst, x, y, w, h, src, sx, sy, op);
}

BOOL PatBlt(HDC h, int x, int y, int w, int ht, DWORD rop) {
    DeviceContext* dc = FindDC(h);
    Op op;
    if (!dc || !RopToOp(rop, op) || UsesSource(op))
        return FALSE;
    // Moves the origin to the left edge before the sign changes: x = 50, w = -20 becomes x = 30, w
    // = 20. The other order would shift x the wrong way.
    if (w < 0)
        x += w, w = -w;
    if (ht < 0)
        y += ht, ht = -ht;
    return RasterBlit(dc, x, y, w, ht, nullptr, 0, 0, op);
}

BOOL StretchBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
    DeviceContext* dst = FindDC(hdst);
    DeviceContext* src = FindDC(hsrc);
    Op op;
    if (!dst || !src || !RopToOp(rop & ~CAPTUREBLT, op) || !UsesSource(op))
        return FALSE;
    // Equal positive sizes need no scaling and go to the exact pixel copy, which also handles
    // overlap within one bitmap. Equal negative sizes do not qualify and continue below.
    if (w == sw && h == sh && w > 0 && h > 0)
        return RasterBlit(dst, x, y, w, h, src, sx, sy, op);
    // Nothing to draw counts as success, and the scale factors in PaintStretched would divide by
    // these extents.
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return TRUE;
    BitmapObject* sb = src->Target();
    int sdx = sx + src->Dx(), sdy = sy + src->Dy();
    bool smooth = dst->S().stretchMode == HALFTONE;
    if (op == Op::Copy) {
        cairo_surface_t* s = sb->Surface();
        cairo_surface_t* copy = nullptr;
        // Reading and painting the same surface would pick up pixels already replaced, so the
        // source area is copied first. Its left edge is the smaller end: with sdx = 50 and sw =
        // -20 the copy starts at 30, and sdx becomes 20, from where the sampling runs back to 0.
        if (sb == dst->Target()) {
            int lx = std::min(sdx, sdx + sw), ly = std::min(sdy, sdy + sh);
            copy = CopySurfaceArea(sb, lx, ly, std::abs(sw), std::abs(sh), false);
            s = copy;
            sdx -= lx, sdy -= ly;
        }
        PaintStretched(dst, x, y, w, h, s, sdx, sdy, sw, sh, smooth, CAIRO_OPERATOR_SOURCE, 1.0);
        if (copy)
            cairo_surface_destroy(copy);
        return TRUE;
    }
    // Other operations: stretch into a scratch bitmap first, then combine.
    HDC scratchDc = CreateCompatibleDC(nullptr);
    HBITMAP scratch = CreateCompatibleBitmap(nullptr, std::abs(w), std::abs(h));
    if (!scratch) {
        DeleteDC(scratchDc);
        return FALSE;
    }
    SelectObject(scratchDc, scratch);
    DeviceContext* sdc = FindDC(scratchDc);
    // A mirrored stretch starts at the far edge, so that it still fills the scratch bitmap from 0:
    // with w = -30 it starts at 30 and covers 0 to 30. The mirroring is done here, and the blit
    // that follows uses positive sizes.
    PaintStretched(sdc, w < 0 ? -w : 0, h < 0 ? -h : 0, w, h, sb->Surface(), sdx, sdy, sw, sh, smooth,
                   CAIRO_OPERATOR_SOURCE, 1.0);
    BOOL ok = RasterBlit(dst, std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h), sdc, 0, 0, op);
    // The DC goes first, so that the bitmap is no longer selected into it when it is deleted.
    DeleteDC(scratchDc);
    DeleteObject(scratch);
    return ok;
}

BOOL AlphaBlend(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, BLENDFUNCTION blend) {
    DeviceContext* dst = FindDC(hdst);
    DeviceContext* src = FindDC(hsrc);
    if (!dst || !src || blend.BlendOp != AC_SRC_OVER || w < 0 || h < 0 || sw < 0 || sh < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BitmapObject* sb = src->Target();
    int sdx = sx + src->Dx(), sdy = sy + src->Dy();
    // The source rectangle must lie inside the source bitmap.
    if (sdx < 0 || sdy < 0 || sdx + sw > sb->Width() || sdy + sh > sb->Height()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Comes after the checks, so invalid arguments still fail even when there would be nothing to
    // draw.
    if (w == 0 || h == 0 || sw == 0 || sh == 0 || blend.SourceConstantAlpha == 0)
        return TRUE;
    bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) != 0;
    // The row blender handles the plain case: constant alpha alone, no scaling, two different
    // bitmaps and a CPU with AVX2. Other blends go through cairo below.
    if (!perPixel && sw == w && sh == h && sb != dst->Target() && CanBlendOpaqueRows()) {
        BlendOpaque(dst, x, y, w, h, sb, sdx, sdy, blend.SourceConstantAlpha);
        return TRUE;
    }
    cairo_surface_t* s = perPixel ? sb->Surface() : sb->OpaqueSurface();
    cairo_surface_t* copy = nullptr;
    // The copy starts at the source area's corner, so the source coordinates become zero. It keeps
    // or drops the alpha to match the surface it replaces.
    if (sb == dst->Target()) {
        copy = CopySurfaceArea(sb, sdx, sdy, sw, sh, !perPixel);
        s = copy;
        sdx = sdy = 0;
    }
    bool smooth = dst->S().stretchMode == HALFTONE;
    PaintStretched(dst, x, y, w, h, s, sdx, sdy, sw, sh, smooth, CAIRO_OPERATOR_OVER,
                   blend.SourceConstantAlpha / 255.0);
    if (copy)
        cairo_surface_destroy(copy);
    return TRUE;
}

BOOL TransparentBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, UINT key) {
    DeviceContext* dst = FindDC(hdst);
    DeviceContext* src = FindDC(hsrc);
    if (!dst || !src || w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return FALSE;
    BitmapObject* sb = src->Target();
    BitmapObject* db = dst->Target();
    int dx = x + dst->Dx(), dy = y + dst->Dy();
    int sdx = sx + src->Dx(), sdy = sy + src->Dy();
    if (sdx < 0 || sdy < 0 || sdx + sw > sb->Width() || sdy + sh > sb->Height())
        return FALSE;
    // Read through a copy, in case source and destination share the bitmap.
    sb->BeginDirectAccess();
    // Holds the whole source area in its original size; scaling happens when pixels are looked up.
    std::vector<uint32_t> pixels(static_cast<size_t>(sw) * sh);
    for (int r = 0; r < sh; ++r)
        std::memcpy(&pixels[static_cast<size_t>(r) * sw], sb->Row(sdy + r) + sdx, static_cast<size_t>(sw) * 4);
    // Converts the key to the bitmap's channel order and drops the alpha, so a pixel matches by
    // colour whatever its alpha byte is.
    uint32_t keyPixel = OpaquePixel(key) & 0xFFFFFF;
    db->BeginDirectAccess();
    ForEachDrawable(dst, Rect{dx, dy, w, h}, [&](Rect c) {
        for (int row = c.y; row < c.y + c.h; ++row) {
            // Takes the nearest source row, multiplying before dividing to keep the fraction: with
            // sh = 10 and h = 20, offset 7 reads row 3. The offset is below h, so the result stays
            // below sh; columns work the same way.
            int srow = (row - dy) * sh / h;
            uint32_t* out = db->Row(row);
            for (int col = c.x; col < c.x + c.w; ++col) {
                uint32_t p = pixels[static_cast<size_t>(srow) * sw + (col - dx) * sw / w];
                if ((p & 0xFFFFFF) != keyPixel)
                    out[col] = p;
            }
        }
    });
    db->EndDirectAccess();
    return TRUE;
}

// An empty or inverted rectangle gives FALSE, as does an unknown DC or one without a bitmap.
BOOL DrawsWholeRect(HDC h, const RECT& rect) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !dc->Target() || rect.right <= rect.left || rect.bottom <= rect.top)
        return FALSE;
    return TakesWhole(dc, Rect{rect.left + dc->Dx(), rect.top + dc->Dy(), rect.right - rect.left,
                               rect.bottom - rect.top});
}

// Checks everything before the first write, so a FALSE return leaves both destinations unchanged
// and the caller can fall back to separate fill and blend calls.
BOOL BlendOverColor(HDC hfirst, HDC hsecond, int x, int y, int w, int h, HDC hsrc, int sx, int sy, COLORREF under,
                    BYTE alpha) {
    DeviceContext* first = FindDC(hfirst);
    // A null hsecond means one destination, while a handle that FindDC does not know makes the
    // call fail.
    DeviceContext* second = hsecond ? FindDC(hsecond) : nullptr;
    DeviceContext* src = FindDC(hsrc);
    if (!first || (hsecond && !second) || !src || w <= 0 || h <= 0 || !CanBlendOpaqueRows())
        return FALSE;
    BitmapObject* fb = first->Target();
    BitmapObject* nb = second ? second->Target() : nullptr;
    BitmapObject* sb = src->Target();
    // The second destination needs a bitmap of its own. Sharing one with the first or with the
    // source would let its writes change pixels still to be read or already finished.
    if (!fb || !sb || (second && (!nb || fb == nb || sb == nb)))
        return FALSE;
    const int sdx = sx + src->Dx(), sdy = sy + src->Dy();
    if (sdx < 0 || sdy < 0 || sdx + w > sb->Width() || sdy + h > sb->Height())
        return FALSE;
    const Rect inFirst{x + first->Dx(), y + first->Dy(), w, h};
    const Rect inSecond{x + (second ? second->Dx() : 0), y + (second ? second->Dy() : 0), w, h};
    // The rows below are written without regard to clipping, so both rectangles must be drawable
    // in full.
    if (!TakesWhole(first, inFirst) || (second && !TakesWhole(second, inSecond)))
        return FALSE;
    // In place, the source must be the very pixels written: a shifted copy would read rows already blended.
    if (sb == fb && (sdx != inFirst.x || sdy != inFirst.y))
        return FALSE;
    sb->BeginDirectAccess();
    fb->BeginDirectAccess();
    if (nb)
        nb->BeginDirectAccess();
    // The destinations may have different offsets, so their rows are located separately; source
    // rows follow the same counter.
    for (int row = 0; row < h; ++row)
        BlendOverColorRow(fb->Row(inFirst.y + row) + inFirst.x, nb ? nb->Row(inSecond.y + row) + inSecond.x : nullptr,
                          sb->Row(sdy + row) + sdx, w, alpha, OpaquePixel(under));
    // Makes the streamed stores to the second bitmap complete before later stores, and so before
    // direct access to it ends.
    _mm_sfence();
    fb->EndDirectAccess();
    if (nb)
        nb->EndDirectAccess();
    return TRUE;
}
