// GDI+ drawing: shapes, paths, images and strings on a device context or an image.

#include "platform/gdi/Gdiplus.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiSettings.h"
#include "platform/gdi/GdiplusInternal.h"

#include <cmath>
#include <cwchar>

using namespace platform::gdi;

namespace platform::gdi {

// Owned cairo objects are plain pointers, so each is released by hand here. The context goes
// before the bitmap because it draws on the surface that the bitmap supplied.
GraphicsState::~GraphicsState() {
    for (cairo_path_t* p : clips)
        cairo_path_destroy(p);
    // States that were saved but not restored still own their copied clip paths, so those are
    // freed as well as the current ones.
    for (auto& s : saved)
        for (cairo_path_t* p : s.second.clips)
            cairo_path_destroy(p);
    if (baseClip)
        cairo_region_destroy(baseClip);
    if (cr)
        cairo_destroy(cr);
    if (bitmap)
        bitmap->Release();
}

// Rebuilds the whole clip from its stored parts, since cairo can only shrink a clip once it is
// set. The stored parts are in device coordinates, so the matrix is set to identity while they are
// applied and put back at the end. Call it after a change to the clip list.
void GraphicsState::ApplyClip() {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    // A null base region means the device context sets no limit. A region with no rectangles
    // leaves the path empty, and clipping to an empty path shuts out all drawing.
    if (baseClip) {
        int n = cairo_region_num_rectangles(baseClip);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(baseClip, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_clip(cr);
    }
    // cairo_clip intersects with the clip in force and then clears the path, so the stored paths
    // combine as an intersection and do not run into one another.
    for (cairo_path_t* p : clips) {
        cairo_append_path(cr, p);
        cairo_clip(cr);
    }
    cairo_set_matrix(cr, &m);
}

} // namespace platform::gdi

namespace Gdiplus {

namespace {

cairo_path_t* CopyPath(const cairo_path_t* p) {
    // cairo has no copy call for a detached path; rebuild it on a scratch context.
    static thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    // The scratch context has an identity matrix, so the coordinates come through unchanged. The
    // caller owns the copy and must free it with cairo_path_destroy.
    cairo_t* cr = cairo_create(surface);
    cairo_append_path(cr, p);
    cairo_path_t* copy = cairo_copy_path(cr);
    cairo_destroy(cr);
    return copy;
}

// Channels run from 0 to 255 here and from 0 to 1 in cairo, so an alpha of 128 becomes about
// 0.502. The colour is passed unpremultiplied; cairo does the multiplying.
void SetColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.GetR() / 255.0, c.GetG() / 255.0, c.GetB() / 255.0, c.GetA() / 255.0);
}

// The premultiplied pixel cairo makes of a colour set as the source: the last one asked is kept.
uint32_t SolidPixel(const Color& c) {
    thread_local ARGB asked = 0;
    thread_local uint32_t answer = 0;
    // An answer of 0 counts as nothing kept, so a colour whose pixel comes to 0 is worked out
    // again each time. The pair is per thread and needs no lock.
    if (asked == c.GetValue() && answer != 0)
        return answer;
    asked = c.GetValue();
    answer = CairoSolidPixel(asked);
    return answer;
}

// Makes the brush the current source. It returns false for a null brush, for a brush type other
// than these two and for a gradient that failed to build; the source is then unchanged and callers
// report InvalidParameter.
bool SetBrush(cairo_t* cr, const Brush* brush) {
    if (auto* solid = dynamic_cast<const SolidBrush*>(brush)) {
        SetColor(cr, solid->ColorValue());
        return true;
    }
    if (auto* lg = dynamic_cast<const LinearGradientBrush*>(brush)) {
        if (lg->GetLastStatus() != Ok)
            return false;
        Color colors[2];
        lg->GetLinearColors(colors);
        cairo_pattern_t* p = cairo_pattern_create_linear(lg->Start().X, lg->Start().Y, lg->End().X, lg->End().Y);
        // The loop index doubles as the stop offset: the first colour sits at 0, the start point,
        // and the second at 1, the end point.
        for (int i = 0; i < 2; ++i)
            cairo_pattern_add_color_stop_rgba(p, i, colors[i].GetR() / 255.0, colors[i].GetG() / 255.0,
                                              colors[i].GetB() / 255.0, colors[i].GetA() / 255.0);
        // Beyond its two ends the gradient goes on for ever. The flip modes run it back from the
        // second colour to the first, while the others jump straight to the first colour and start
        // again.
        switch (lg->GetWrapMode()) {
        case WrapModeTileFlipX:
        case WrapModeTileFlipY:
        case WrapModeTileFlipXY:
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);
            break;
        default:
            cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
            break;
        }
        cairo_set_source(cr, p);
        // The context took its own reference in cairo_set_source, so this gives up only the local
        // one.
        cairo_pattern_destroy(p);
        return true;
    }
    return false;
}

// Sets source, width, dashes, cap and join on the context. The changes are undone by the Drawing
// object that QX_STROKE creates beforehand; a call outside such a scope would leave them in force.
bool SetPen(cairo_t* cr, const Pen* pen) {
    if (pen->GetLastStatus() != Ok)
        return false;
    if (pen->BrushValue()) {
        if (!SetBrush(cr, pen->BrushValue()))
            return false;
    } else {
        SetColor(cr, pen->ColorValue());
    }
    // A zero width draws one pixel wide whatever the transform.
    double w = pen->GetWidth();
    // cairo measures line width in user units, so one device pixel is converted back through the
    // current matrix. Under a scale of 4 the distance (1, 0) becomes (0.25, 0), and a width of
    // 0.25 is drawn one pixel wide.
    if (w <= 0) {
        double dx = 1, dy = 0;
        cairo_device_to_user_distance(cr, &dx, &dy);
        w = std::hypot(dx, dy);
    }
    cairo_set_line_width(cr, w);
    // Dash lengths are multiples of the pen width: with width 3 the pattern 2, 1 becomes 6 on and
    // 3 off, and the offset scales the same way. Widths below 1 count as 1, so that thin pens do
    // not get dashes too short to see.
    const auto& pattern = pen->DashPattern();
    if (!pattern.empty()) {
        std::vector<double> d;
        for (REAL v : pattern)
            d.push_back(v * std::max(w, 1.0));
        cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), pen->DashOffset() * std::max(w, 1.0));
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    cairo_set_line_cap(cr, pen->Cap() == LineCapRound    ? CAIRO_LINE_CAP_ROUND
                           : pen->Cap() == LineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, pen->Join() == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : pen->Join() == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER);
    return true;
}

// Three modes ask for smooth edges. The rest, default modes included, give hard edges, where a
// pixel is either painted or not.
cairo_antialias_t Antialias(SmoothingMode mode) {
    switch (mode) {
    case SmoothingModeAntiAlias:
    case SmoothingModeAntiAlias8x8:
    case SmoothingModeHighQuality:
        return CAIRO_ANTIALIAS_GOOD;
    default:
        return CAIRO_ANTIALIAS_NONE;
    }
}

// True when the matrix is the identity apart from the alpha factor at [3][3]. DrawImage can then
// paint with one constant alpha and skip the pixel copy. The comparison is exact, so a small
// offset in the last row already makes it false.
bool IsAlphaOnly(const ColorMatrix& m) {
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (!(i == 3 && j == 3) && m.m[i][j] != (i == j ? 1.0f : 0.0f))
                return false;
    return true;
}

// The source area with the colour matrix and colour key applied, as a new surface.
cairo_surface_t* AdjustedCopy(cairo_surface_t* src, int sx, int sy, int sw, int sh, const ImageAttributes& attr) {
    // The area must lie inside the source, as nothing here checks it; DrawImage clamps before
    // calling. The caller owns the returned surface.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    // Pixels are read straight from memory below, so drawing that cairo still holds back has to be
    // written out first.
    cairo_surface_flush(src);
    const unsigned char* in = cairo_image_surface_get_data(src);
    int inStride = cairo_image_surface_get_stride(src);
    unsigned char* o = cairo_image_surface_get_data(out);
    int outStride = cairo_image_surface_get_stride(out);
    const ColorMatrix& m = attr.Matrix();
    const bool matrix = attr.HasMatrix();
    const bool key = attr.HasColorKey();
    const Color lo = attr.KeyLow(), hi = attr.KeyHigh();
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(in + static_cast<size_t>(sy + y) * inStride) + sx;
        auto* dst = reinterpret_cast<uint32_t*>(o + static_cast<size_t>(y) * outStride);
        for (int x = 0; x < sw; ++x) {
            uint32_t p = row[x];
            double a = (p >> 24) / 255.0;
            double c[4] = {0, 0, 0, a};
            // Stored colours are premultiplied by alpha, while key and matrix work on the plain
            // colour. For 0x80400000, alpha is 128/255 and red is 64/255, which divides out to
            // 0.5. Alpha 0 is left as black, which avoids dividing by zero.
            if (a > 0) {
                c[0] = ((p >> 16) & 0xFF) / 255.0 / a;
                c[1] = ((p >> 8) & 0xFF) / 255.0 / a;
                c[2] = (p & 0xFF) / 255.0 / a;
            }
            // The key is tested before the matrix, on the original colours. Both ends of the range
            // count, and all three channels must lie within it for the pixel to become fully
            // transparent.
            if (key) {
                auto in8 = [](double v) { return static_cast<int>(std::lround(v * 255)); };
                int r = in8(c[0]), g = in8(c[1]), b = in8(c[2]);
                if (r >= lo.GetR() && r <= hi.GetR() && g >= lo.GetG() && g <= hi.GetG() && b >= lo.GetB() &&
                    b <= hi.GetB()) {
                    dst[x] = 0;
                    continue;
                }
            }
            double r[4];
            if (matrix) {
                // Row i of the matrix belongs to an input channel and column j to an output
                // channel. Row 4 is a constant added on the 0 to 1 scale, so 0.2 in m[4][0] raises
                // red by 51 of 255.
                for (int j = 0; j < 4; ++j)
                    r[j] = c[0] * m.m[0][j] + c[1] * m.m[1][j] + c[2] * m.m[2][j] + c[3] * m.m[3][j] + m.m[4][j];
            } else {
                std::copy(c, c + 4, r);
            }
            // Alpha is clamped first because the colours are premultiplied with the clamped value.
            // That keeps each stored channel no greater than alpha, as cairo's ARGB32 format
            // demands. Red 0.5 at alpha 128/255 is stored as 64.
            double na = std::clamp(r[3], 0.0, 1.0);
            auto ch = [&](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * na * 255)); };
            dst[x] =
                (static_cast<uint32_t>(std::lround(na * 255)) << 24) | (ch(r[0]) << 16) | (ch(r[1]) << 8) | ch(r[2]);
        }
    }
    // Tells cairo that the memory was written behind its back, so that it does not go on using an
    // older view of the pixels.
    cairo_surface_mark_dirty(out);
    return out;
}

} // namespace

// An unknown handle leaves the context unset, which makes Ready false; later drawing calls then
// return InvalidParameter instead of touching a null context.
Graphics::Graphics(HDC dc) : m_state(std::make_unique<platform::gdi::GraphicsState>()) {
    DeviceContext* d = FindDC(dc);
    if (!d) {
        m_status = InvalidParameter;
        return;
    }
    m_state->dc = dc;
    m_state->bitmap = d->Target();
    // This reference is paired with the Release in the state's destructor, so the bitmap outlives
    // the cairo context drawing on it.
    m_state->bitmap->Retain();
    m_state->cr = cairo_create(d->Target()->Surface());
    // The test reads as (clip or system clip) ? region : null. The state owns the region from here
    // on and destroys it at the end.
    m_state->baseClip = d->S().clip || d->systemClip ? d->DrawableRegion() : nullptr;
    // The device context's offset goes into the matrix before it is recorded as the base.
    // ResetTransform therefore returns to the device context's origin and not to the corner of the
    // surface.
    cairo_translate(m_state->cr, d->Dx(), d->Dy());
    cairo_get_matrix(m_state->cr, &m_state->baseMatrix);
    m_state->ApplyClip();
}

// Drawing on an image has no bitmap and no base region. ApplyClip is not needed, as a new context
// starts unclipped, and DrawLineDirect declines without a bitmap, so strings go through cairo.
Graphics::Graphics(Image* image) : m_state(std::make_unique<platform::gdi::GraphicsState>()) {
    if (!image || !image->m_data) {
        m_status = InvalidParameter;
        return;
    }
    m_state->image = image->m_data;
    m_state->cr = cairo_create(image->m_data->Current());
    cairo_get_matrix(m_state->cr, &m_state->baseMatrix);
}

Graphics::~Graphics() = default;

bool Graphics::Ready() const {
    return m_state && m_state->cr;
}

// Returns from the method that uses it, so it fits only methods returning Status. The do-while
// wrapper makes it a single statement that takes a semicolon.
#define QX_REQUIRE_READY()                                                                                             \
    do {                                                                                                               \
        if (!Ready())                                                                                                  \
            return SetStatus(InvalidParameter);                                                                        \
    } while (0)

// Resolution comes from the display metrics, whatever the target, so a Graphics on an image
// reports the same value as one on a device context.
REAL Graphics::GetDpiX() const {
    return static_cast<REAL>(GetDisplayMetrics().dpi);
}
REAL Graphics::GetDpiY() const {
    return static_cast<REAL>(GetDisplayMetrics().dpi);
}

Status Graphics::Clear(const Color& color) {
    QX_REQUIRE_READY();
    cairo_t* cr = m_state->cr;
    cairo_save(cr);
    // The source operator replaces pixels, alpha included, so clearing to a transparent colour
    // really erases. With the default operator it would change nothing. The current clip still
    // limits the area.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    SetColor(cr, color);
    cairo_paint(cr);
    cairo_restore(cr);
    return Ok;
}

// Writes pending cairo drawing out to the surface, so that code reading the pixels directly sees
// it. The argument is ignored.
Status Graphics::Flush(int) {
    QX_REQUIRE_READY();
    cairo_surface_flush(cairo_get_target(m_state->cr));
    return Ok;
}

HDC Graphics::GetHDC() {
    return Ready() ? m_state->dc : nullptr;
}
// GetHDC hands out the handle given at construction and takes no lock, so there is nothing to give
// back.
void Graphics::ReleaseHDC(HDC) {}

// Modes like this one are just stored and read at the next draw, so they need no Ready check. The
// transform and clip calls change the cairo context at once and do need it.
Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    if (mode == SmoothingModeInvalid)
        return SetStatus(InvalidParameter);
    m_smoothing = mode;
    return Ok;
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
    m_textHint = hint;
    return Ok;
}

Status Graphics::SetCompositingMode(CompositingMode mode) {
    m_compositing = mode;
    return Ok;
}

Status Graphics::SetCompositingQuality(CompositingQuality quality) {
    if (quality == CompositingQualityInvalid)
        return SetStatus(InvalidParameter);
    m_compositingQuality = quality;
    return Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    if (mode == InterpolationModeInvalid)
        return SetStatus(InvalidParameter);
    m_interpolation = mode;
    return Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
    if (mode == PixelOffsetModeInvalid)
        return SetStatus(InvalidParameter);
    m_pixelOffset = mode;
    return Ok;
}

Status Graphics::SetPageUnit(Unit unit) {
    // Drawing is in pixels; other page units are not used by the program.
    if (unit != UnitPixel && unit != UnitDisplay)
        return SetStatus(NotImplemented);
    m_pageUnit = unit;
    return Ok;
}

// The new step applies before the transform already in place: after a scale of 2, a translation of
// 10 moves the drawing 20 pixels. Scaling and rotating combine in the same way.
Status Graphics::TranslateTransform(REAL dx, REAL dy) {
    QX_REQUIRE_READY();
    cairo_translate(m_state->cr, dx, dy);
    return Ok;
}

Status Graphics::ScaleTransform(REAL sx, REAL sy) {
    QX_REQUIRE_READY();
    // A zero factor would make the matrix impossible to invert. cairo answers that with an error
    // that sticks to the context and stops all later drawing. Negative factors are fine and
    // mirror.
    if (sx == 0 || sy == 0)
        return SetStatus(InvalidParameter);
    cairo_scale(m_state->cr, sx, sy);
    return Ok;
}

Status Graphics::RotateTransform(REAL degrees) {
    QX_REQUIRE_READY();
    // cairo takes radians, so 90 degrees becomes pi / 2. A positive angle turns clockwise on
    // screen, because y grows downwards.
    cairo_rotate(m_state->cr, degrees * M_PI / 180.0);
    return Ok;
}

Status Graphics::ResetTransform() {
    QX_REQUIRE_READY();
    // Clips stay where they are, since they are stored in device coordinates and do not depend on
    // this matrix.
    cairo_set_matrix(m_state->cr, &m_state->baseMatrix);
    return Ok;
}

Status Graphics::SetClip(const RectF& rect, CombineMode mode) {
    QX_REQUIRE_READY();
    GraphicsPath path;
    path.AddRectangle(rect);
    if (!(rect.Width > 0) || !(rect.Height > 0)) {
        // An empty rectangle clips everything away.
        path.AddRectangle(RectF(rect.X, rect.Y, 0.0001f, 0.0001f));
    }
    return SetClip(&path, mode);
}

// Stores the path and rebuilds the clip. Both arguments are checked before anything is dropped, so
// a rejected call leaves the old clip as it was.
Status Graphics::SetClip(const GraphicsPath* path, CombineMode mode) {
    QX_REQUIRE_READY();
    if (!path)
        return SetStatus(InvalidParameter);
    if (mode != CombineModeReplace && mode != CombineModeIntersect)
        return SetStatus(NotImplemented);
    cairo_t* cr = m_state->cr;
    // Replacing discards the paths set through this object but not the base region, so drawing
    // cannot escape the device context's own clip. Intersecting simply adds one more path to the
    // list.
    if (mode == CombineModeReplace) {
        for (cairo_path_t* p : m_state->clips)
            cairo_path_destroy(p);
        m_state->clips.clear();
    }
    cairo_new_path(cr);
    // The path is replayed under the current transform and copied out under the identity, which
    // yields device coordinates. With a translation of (10, 20), a 5 by 5 rectangle at the origin
    // is stored as 10, 20 to 15, 25. Later transforms then do not move the clip.
    path->Data()->Replay(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_identity_matrix(cr);
    m_state->clips.push_back(cairo_copy_path(cr));
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    m_state->ApplyClip();
    return Ok;
}

// Goes back to the base region, or to no limit at all if there is none.
Status Graphics::ResetClip() {
    QX_REQUIRE_READY();
    for (cairo_path_t* p : m_state->clips)
        cairo_path_destroy(p);
    m_state->clips.clear();
    m_state->ApplyClip();
    return Ok;
}

Status Graphics::GetClipBounds(RectF* rect) const {
    if (!Ready() || !rect)
        return SetStatus(InvalidParameter);
    double x1, y1, x2, y2;
    // cairo reports the extents in user coordinates, so the answer depends on the transform: an
    // area 100 pixels wide reads as 50 under a scale of 2.
    cairo_clip_extents(m_state->cr, &x1, &y1, &x2, &y2);
    *rect = RectF(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1));
    return Ok;
}

// In this namespace the bare name GraphicsState is the number handed to the caller; the structure
// holding the context is the one qualified with platform::gdi. The number is the key Restore looks
// up.
GraphicsState Graphics::Save() {
    if (!Ready())
        return 0;
    platform::gdi::GraphicsState::Settings s;
    // The paths are copied in full because SetClip, ResetClip and Restore destroy the current
    // ones. Shared pointers to the same paths would dangle after that and be freed twice.
    for (cairo_path_t* p : m_state->clips)
        s.clips.push_back(CopyPath(p));
    cairo_get_matrix(m_state->cr, &s.matrix);
    s.smoothing = m_smoothing;
    s.textHint = m_textHint;
    s.compositing = m_compositing;
    s.interpolation = m_interpolation;
    s.pixelOffset = m_pixelOffset;
    GraphicsState id = m_state->nextSave++;
    m_state->saved.emplace_back(id, std::move(s));
    return id;
}

// Looks the number up and returns InvalidParameter if it is absent, which includes states already
// dropped. After saves 1, 2 and 3, restoring 2 leaves just 1, so restoring 3 then fails.
Status Graphics::Restore(GraphicsState state) {
    QX_REQUIRE_READY();
    auto& saved = m_state->saved;
    auto it = std::find_if(saved.begin(), saved.end(), [&](const auto& e) { return e.first == state; });
    if (it == saved.end())
        return SetStatus(InvalidParameter);
    for (cairo_path_t* p : m_state->clips)
        cairo_path_destroy(p);
    // Ownership of the saved paths moves to the current list. That is why the loop below frees
    // paths starting from the entry after this one; including it would destroy clips now in use.
    m_state->clips = std::move(it->second.clips);
    cairo_set_matrix(m_state->cr, &it->second.matrix);
    m_smoothing = it->second.smoothing;
    m_textHint = it->second.textHint;
    m_compositing = it->second.compositing;
    m_interpolation = it->second.interpolation;
    m_pixelOffset = it->second.pixelOffset;
    // Restoring a state drops it and every state saved after it.
    for (auto later = it + 1; later != saved.end(); ++later)
        for (cairo_path_t* p : later->second.clips)
            cairo_path_destroy(p);
    // This ends the life of the entry found above, so its matrix and modes have to be read before
    // it.
    saved.erase(it, saved.end());
    // The clip is rebuilt last, from the paths just moved in. ApplyClip keeps the matrix that was
    // restored above.
    m_state->ApplyClip();
    return Ok;
}

namespace {

// Brackets one drawing call: the constructor saves the context and sets the modes, the destructor
// undoes it. Early returns for a bad pen or brush are covered too, because the destructor runs on
// every way out.
struct Drawing {
    cairo_t* cr;
    explicit Drawing(cairo_t* c, SmoothingMode smoothing, CompositingMode compositing) : cr(c) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_set_antialias(cr, Antialias(smoothing));
        // Source copy overwrites the target, alpha included; the other mode blends over it.
        cairo_set_operator(cr, compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    }
    ~Drawing() {
        // The current path is not part of what cairo_save and cairo_restore handle, so it has to
        // be cleared by hand, or leftovers would join the next shape.
        cairo_new_path(cr);
        cairo_restore(cr);
    }
};

// Outlines run through pixel centres, so that a one-pixel line on whole coordinates covers whole pixels.
bool StrokesThroughCentres(PixelOffsetMode mode) {
    // A one-pixel line at y = 3 spans 2.5 to 3.5 and touches two rows; moved by half a pixel it
    // spans 3 to 4 and fills one. The two modes named here use the coordinates as given.
    return mode != PixelOffsetModeHalf && mode != PixelOffsetModeHighQuality;
}

// Adds a unit circle stretched to the box: for 10, 20, 40, 10 the centre is (30, 25) and the radii
// are 20 and 5. The stretch is undone before the caller strokes, so the pen keeps an even width.
// An empty or negative size adds nothing.
void GraphicsEllipsePath(cairo_t* cr, double x, double y, double w, double h) {
    if (w <= 0 || h <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

} // namespace

// Body shared by the outline methods: it checks, sets up, runs the path-building code, strokes and
// returns from the method. That code uses the local cr. A comma in it outside parentheses would
// split the macro argument.
#define QX_STROKE(pen, build)                                                                                          \
    do {                                                                                                               \
        QX_REQUIRE_READY();                                                                                            \
        if (!(pen))                                                                                                    \
            return SetStatus(InvalidParameter);                                                                        \
        Drawing d(m_state->cr, m_smoothing, m_compositing);                                                            \
        cairo_t* cr = d.cr;                                                                                            \
        if (!SetPen(cr, pen))                                                                                          \
            return SetStatus(InvalidParameter);                                                                        \
        if (StrokesThroughCentres(m_pixelOffset))                                                                      \
            cairo_translate(cr, 0.5, 0.5);                                                                             \
        build;                                                                                                         \
        cairo_stroke(cr);                                                                                              \
        return Ok;                                                                                                     \
    } while (0)

// The fill counterpart of QX_STROKE, without the half-pixel shift: edges lie on pixel borders, so
// a rectangle from 2 to 5 fills columns 2, 3 and 4.
#define QX_FILL(brush, rule, build)                                                                                    \
    do {                                                                                                               \
        QX_REQUIRE_READY();                                                                                            \
        if (!(brush))                                                                                                  \
            return SetStatus(InvalidParameter);                                                                        \
        Drawing d(m_state->cr, m_smoothing, m_compositing);                                                            \
        cairo_t* cr = d.cr;                                                                                            \
        if (!SetBrush(cr, brush))                                                                                      \
            return SetStatus(InvalidParameter);                                                                        \
        cairo_set_fill_rule(cr, (rule) == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);       \
        build;                                                                                                         \
        cairo_fill(cr);                                                                                                \
        return Ok;                                                                                                     \
    } while (0)

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    QX_STROKE(pen, {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    });
}

Status Graphics::DrawLines(const Pen* pen, const PointF* points, INT count) {
    if (!points || count < 2)
        return SetStatus(InvalidParameter);
    QX_STROKE(pen, {
        cairo_move_to(cr, points[0].X, points[0].Y);
        for (INT i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].X, points[i].Y);
    });
}

Status Graphics::DrawLines(const Pen* pen, const Point* points, INT count) {
    if (!points || count < 2)
        return SetStatus(InvalidParameter);
    // Integer points are converted so that one overload does the drawing. The check above has to
    // come first, as the vector cannot be built from a null pointer or a negative count.
    std::vector<PointF> f(points, points + count);
    return DrawLines(pen, f.data(), count);
}

Status Graphics::DrawRectangle(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    // With a one-pixel pen, a width of 10 touches 11 columns, because the left and right edges are
    // each a pixel wide and their centres are 10 apart.
    QX_STROKE(pen, cairo_rectangle(cr, x, y, w, h));
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
    // cairo would accept a negative size and fill towards the other side, so such a rectangle is
    // turned away here. It counts as success, and the brush is not looked at.
    if (w < 0 || h < 0)
        return Ok;
    QX_FILL(brush, FillModeAlternate, cairo_rectangle(cr, x, y, w, h));
}

Status Graphics::DrawEllipse(const Pen* pen, REAL x, REAL y, REAL w, REAL h) {
    QX_STROKE(pen, GraphicsEllipsePath(cr, x, y, w, h));
}

Status Graphics::FillEllipse(const Brush* brush, REAL x, REAL y, REAL w, REAL h) {
    QX_FILL(brush, FillModeAlternate, GraphicsEllipsePath(cr, x, y, w, h));
}

Status Graphics::DrawArc(const Pen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    GraphicsPath path;
    Status s = path.AddArc(x, y, w, h, start, sweep);
    // A failure to build the arc is recorded and returned without drawing; otherwise the arc is
    // stroked like any open path.
    return s != Ok ? SetStatus(s) : DrawPath(pen, &path);
}

// Differs from DrawLines by the closing step, which adds the edge from the last point to the first
// and joins the corner there instead of leaving two line caps.
Status Graphics::DrawPolygon(const Pen* pen, const PointF* points, INT count) {
    if (!points || count < 2)
        return SetStatus(InvalidParameter);
    QX_STROKE(pen, {
        cairo_move_to(cr, points[0].X, points[0].Y);
        for (INT i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].X, points[i].Y);
        cairo_close_path(cr);
    });
}

Status Graphics::DrawPolygon(const Pen* pen, const Point* points, INT count) {
    if (!points || count < 2)
        return SetStatus(InvalidParameter);
    std::vector<PointF> f(points, points + count);
    return DrawPolygon(pen, f.data(), count);
}

// The mode matters where edges cross: a five-pointed star drawn in one stroke keeps a hole in the
// middle with alternate fill and is solid with winding fill.
Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode) {
    if (!points || count < 3)
        return SetStatus(InvalidParameter);
    QX_FILL(brush, mode, {
        cairo_move_to(cr, points[0].X, points[0].Y);
        for (INT i = 1; i < count; ++i)
            cairo_line_to(cr, points[i].X, points[i].Y);
        cairo_close_path(cr);
    });
}

Status Graphics::FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode) {
    if (!points || count < 3)
        return SetStatus(InvalidParameter);
    std::vector<PointF> f(points, points + count);
    return FillPolygon(brush, f.data(), count, mode);
}

Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path) {
    if (!path)
        return SetStatus(InvalidParameter);
    QX_STROKE(pen, path->Data()->Replay(cr));
}

Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path) {
    if (!path)
        return SetStatus(InvalidParameter);
    // The path carries its own fill mode, so the caller does not pass one.
    QX_FILL(brush, path->GetFillMode(), path->Data()->Replay(cr));
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    return DrawImage(image, REAL(x), REAL(y));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y) {
    // The image is checked here as well as in the final overload, because its size is read before
    // that call.
    if (!image || !image->Data())
        return SetStatus(InvalidParameter);
    REAL w = REAL(image->GetWidth()), h = REAL(image->GetHeight());
    return DrawImage(image, RectF(x, y, w, h), 0, 0, w, h, UnitPixel);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT w, INT h) {
    return DrawImage(image, REAL(x), REAL(y), REAL(w), REAL(h));
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL w, REAL h) {
    if (!image || !image->Data())
        return SetStatus(InvalidParameter);
    return DrawImage(image, RectF(x, y, w, h), 0, 0, REAL(image->GetWidth()), REAL(image->GetHeight()), UnitPixel);
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT sx, INT sy, INT sw, INT sh, Unit unit) {
    // The source size also serves as the destination size, so this overload copies part of an
    // image without scaling.
    return DrawImage(image, RectF(REAL(x), REAL(y), REAL(sw), REAL(sh)), REAL(sx), REAL(sy), REAL(sw), REAL(sh), unit);
}

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL sx, REAL sy, REAL sw, REAL sh, Unit unit) {
    return DrawImage(image, RectF(x, y, sw, sh), sx, sy, sw, sh, unit);
}

Status Graphics::DrawImage(Image* image, const Rect& dest, INT sx, INT sy, INT sw, INT sh, Unit unit,
                           const ImageAttributes* attributes, void*, void*) {
    return DrawImage(image, RectF(dest), REAL(sx), REAL(sy), REAL(sw), REAL(sh), unit, attributes);
}

Status Graphics::DrawImage(Image* image, const RectF& dest, const RectF& source, Unit unit,
                           const ImageAttributes* attributes) {
    return DrawImage(image, dest, source.X, source.Y, source.Width, source.Height, unit, attributes);
}

// The other DrawImage overloads end here. The source area is cut to the image, recoloured if the
// attributes ask for it, and painted through a pattern that maps the destination back onto it.
Status Graphics::DrawImage(Image* image, const RectF& destIn, REAL sxIn, REAL syIn, REAL swIn, REAL shIn, Unit unit,
                           const ImageAttributes* attributes, void*, void*) {
    QX_REQUIRE_READY();
    if (!image || !image->Data())
        return SetStatus(InvalidParameter);
    if (unit != UnitPixel && unit != UnitWorld && unit != UnitDisplay)
        return SetStatus(NotImplemented);
    ImageData* data = image->Data();
    // Nothing to draw is not an error. A negative destination size passes on purpose: it makes the
    // scale factors negative, which mirrors the image.
    if (swIn <= 0 || shIn <= 0 || destIn.Width == 0 || destIn.Height == 0)
        return Ok;
    // Only the part of the source inside the image is drawn, at the place it maps to.
    double sx = std::max<double>(sxIn, 0), sy = std::max<double>(syIn, 0);
    double sx2 = std::min<double>(sxIn + swIn, data->width), sy2 = std::min<double>(syIn + shIn, data->height);
    if (sx2 <= sx || sy2 <= sy)
        return Ok;
    // Factors come from the uncut sizes, so cutting does not change the scale. A source from x =
    // -10, 40 wide, drawn at 100 with width 80 gives kx = 2; the part from 0 to 30 then lands at
    // 120, 60 wide.
    double kx = destIn.Width / swIn, ky = destIn.Height / shIn;
    double dx = destIn.X + (sx - sxIn) * kx, dy = destIn.Y + (sy - syIn) * ky;
    double dw = (sx2 - sx) * kx, dh = (sy2 - sy) * ky;
    double sw = sx2 - sx, sh = sy2 - sy;

    cairo_surface_t* src = data->Current();
    cairo_surface_t* adjusted = nullptr;
    double alpha = 1.0;
    // A separate copy is made just for a colour key or a matrix that changes more than alpha. A
    // pure alpha matrix takes the cheaper branch below.
    if (attributes && (attributes->HasColorKey() || (attributes->HasMatrix() && !IsAlphaOnly(attributes->Matrix())))) {
        // The copy covers whole pixels around the cut area: 2.25 to 7.5 gives ix = 2 and iw = 6,
        // and sx becomes 0.25 within the copy. Since the area was cut to the image, this box stays
        // inside it too, as AdjustedCopy needs.
        int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
        int iw = static_cast<int>(std::ceil(sx2)) - ix, ih = static_cast<int>(std::ceil(sy2)) - iy;
        adjusted = AdjustedCopy(src, ix, iy, iw, ih, *attributes);
        src = adjusted;
        sx -= ix;
        sy -= iy;
    } else if (attributes && attributes->HasMatrix()) {
        alpha = std::clamp<double>(attributes->Matrix().m[3][3], 0.0, 1.0);
    }

    // Smoothing is off whatever the current mode, so the clip below has hard edges and images set
    // side by side show no faint seam.
    Drawing d(m_state->cr, SmoothingModeNone, m_compositing);
    cairo_t* cr = d.cr;
    // With a negative width or height the rectangle starts at the far edge, so the smaller
    // coordinate and the absolute size are used.
    cairo_rectangle(cr, std::min(dx, dx + dw), std::min(dy, dy + dh), std::fabs(dw), std::fabs(dh));
    cairo_clip(cr);
    // Sampling is confined to the source area. Together with the pad mode, a scaling filter
    // repeats the border pixels instead of mixing in neighbours from outside the area.
    cairo_surface_t* sub = cairo_surface_create_for_rectangle(src, sx, sy, sw, sh);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(sub);
    cairo_matrix_t m;
    // A pattern matrix maps from the drawing back to the source, hence the inverse scale. With sw
    // = 10, dw = 20 and dx = 100, the point x = 110 reads source column 5.
    cairo_matrix_init_scale(&m, sw / dw, sh / dh);
    cairo_matrix_translate(&m, -dx, -dy);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // At equal size, nearest-neighbour sampling copies pixels without blurring them. The small
    // tolerance absorbs rounding in the arithmetic above.
    bool unscaled = std::fabs(dw - sw) < 1e-6 && std::fabs(dh - sh) < 1e-6;
    cairo_filter_t filter = CAIRO_FILTER_BILINEAR;
    if (unscaled || m_interpolation == InterpolationModeNearestNeighbor)
        filter = CAIRO_FILTER_NEAREST;
    else if (m_interpolation == InterpolationModeHighQuality ||
             m_interpolation == InterpolationModeHighQualityBicubic || m_interpolation == InterpolationModeBicubic)
        filter = CAIRO_FILTER_GOOD;
    cairo_pattern_set_filter(pattern, filter);
    cairo_set_source(cr, pattern);
    if (alpha < 1.0)
        cairo_paint_with_alpha(cr, alpha);
    else
        cairo_paint(cr);
    // The context still holds its own references to the pattern and, through it, to the surfaces,
    // so these can be given up before the Drawing object ends.
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(sub);
    if (adjusted)
        cairo_surface_destroy(adjusted);
    return Ok;
}

namespace {

// Whether a string's ink lies so far inside its layout rectangle that cutting the drawing to the rectangle
// would change no pixel: two pixels to spare for antialiasing and rounding, and drawn unscaled. Cutting costs
// a clip per string, which tables pay for every cell.
bool InkWellInside(cairo_t* cr, const platform::gdi::StringLayout& s, const RectF& rect) {
    constexpr double kSpare = 2;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Moves are allowed, scaling and rotation are not. Ink without a size tells nothing about
    // where the string paints, so the answer is then no and the caller clips.
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || s.ink.Width <= 0 || s.ink.Height <= 0)
        return false;
    const double left = s.x + s.ink.X;
    const double top = s.y + s.ink.Y;
    // In a rectangle from 0 to 50, ink from 3 to 47 passes, as 1 and 49 still lie inside. Ink
    // ending at 49 fails, because 51 does not.
    return left - kSpare >= rect.X && top - kSpare >= rect.Y && left + s.ink.Width + kSpare <= rect.X + rect.Width &&
           top + s.ink.Height + kSpare <= rect.Y + rect.Height;
}

// The offsets x0 and y0 are left out on purpose: a move by any amount, even a fraction of a pixel,
// still counts.
bool MovesOnly(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0;
}

// DrawString and MeasureString both choose the mode here, so that a string is measured in the same
// mode it is drawn in.
text::Mode TextMode(TextRenderingHint hint) {
    return hint == TextRenderingHintSingleBitPerPixel || hint == TextRenderingHintSingleBitPerPixelGridFit
               ? text::Mode::Aliased
               : text::Mode::Smooth;
}

// A plain line drawn again goes straight to the DC's bitmap where nothing cairo does for it would change a pixel:
// an opaque colour drawn over, a transform that only moves, no clip but the DC's and whole-pixel cuts.
bool DrawLineDirect(const platform::gdi::GraphicsState& state, CompositingMode compositing, TextRenderingHint hint,
                    cairo_t* cr, const platform::gdi::GlyphLine& line, const RectF* cut, const Brush* brush) {
    auto* solid = dynamic_cast<const SolidBrush*>(brush);
    // Each condition rules out something the direct route does not handle; stored clip paths, for
    // one, may have any shape, while this route passes on just a region. Returning false sends the
    // caller back to cairo.
    if (!state.bitmap || !state.clips.empty() || compositing == CompositingModeSourceCopy || !solid ||
        solid->ColorValue().GetA() == 0 || TextMode(hint) != text::Mode::Smooth || !MovesOnly(cr))
        return false;
    // Copied because the cut below changes the region in place, and the original is needed the
    // next time ApplyClip runs. Null stands for no limit.
    cairo_region_t* area = state.baseClip ? cairo_region_copy(state.baseClip) : nullptr;
    if (cut) {
        // Cut on whole pixels only: a cut through pixels is cairo's to shade.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // The rectangle is in user coordinates and the region in device pixels. As the transform
        // merely moves, adding its offset is enough: 10.5 with an offset of 0.5 gives 11, which is
        // whole and accepted.
        const double left = cut->X + m.x0, top = cut->Y + m.y0;
        const double right = left + cut->Width, bottom = top + cut->Height;
        // The limits of a million keep the conversion to int below in range. NaN is turned away
        // too, since it does not equal its own floor.
        if (left != std::floor(left) || top != std::floor(top) || right != std::floor(right) ||
            bottom != std::floor(bottom) || std::fabs(left) > 1e6 || std::fabs(top) > 1e6 || right > 1e6 ||
            bottom > 1e6) {
            if (area)
                cairo_region_destroy(area);
            return false;
        }
        const cairo_rectangle_int_t box{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                                        static_cast<int>(bottom - top)};
        // The cut narrows an existing region, or becomes the region itself when the device context
        // sets none.
        if (area)
            cairo_region_intersect_rectangle(area, &box);
        else
            area = cairo_region_create_rectangle(&box);
    }
    const bool drawn = line.DrawDirect(cr, state.bitmap, area, SolidPixel(solid->ColorValue()));
    if (area)
        cairo_region_destroy(area);
    return drawn;
}

} // namespace

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const RectF& rect,
                            const StringFormat* format, const Brush* brush) {
    QX_REQUIRE_READY();
    if (!text || !font || !brush)
        return SetStatus(InvalidParameter);
    // The font's own error is passed on, so the caller learns why the font could not be used.
    if (font->GetLastStatus() != Ok)
        return SetStatus(font->GetLastStatus());
    StringLayout s = LayoutString(text, length, font->FaceName(), font->EmPixels(), font->GetStyle(), rect, format,
                                  TextMode(m_textHint));
    Drawing d(m_state->cr, m_smoothing, m_compositing);
    cairo_t* cr = d.cr;
    // The clip is set when the layout asks for it and the ink comes close to the rectangle's edge.
    // The same flag decides below whether the direct route gets the rectangle, since that route
    // does not look at cairo's clip.
    const bool cut = s.clip && !InkWellInside(cr, s, rect);
    if (cut) {
        cairo_rectangle(cr, rect.X, rect.Y, rect.Width, rect.Height);
        cairo_clip(cr);
    }
    if (!SetBrush(cr, brush))
        return SetStatus(InvalidParameter);
    // Pango puts the layout's top left corner at the current point, so this must come after the
    // clip, which clears the path and the point with it.
    cairo_move_to(cr, s.x, s.y);
    // The direct route is tried first. If it declines, the same line is shown through cairo, with
    // the source, clip and position already set above.
    if (s.line && DrawLineDirect(*m_state, m_compositing, m_textHint, cr, *s.line, cut ? &rect : nullptr, brush))
        return Ok;
    if (s.line)
        s.line->Show(cr);
    else
        pango_cairo_show_layout(cr, s.layout);
    return Ok;
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin, const Brush* brush) {
    // The point becomes a rectangle without size. The point overloads of MeasureString pass the
    // same, so drawing and measuring lay the string out alike.
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, brush);
}

Status Graphics::DrawString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush) {
    return DrawString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

// Lays the string out with the same call as DrawString, so the box matches what would be drawn. No
// cairo context is used, hence no Ready check. The box is required; the two counts may be null.
Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& rect,
                               const StringFormat* format, RectF* box, INT* fitted, INT* lines) const {
    if (!text || !font || !box)
        return SetStatus(InvalidParameter);
    if (font->GetLastStatus() != Ok)
        return SetStatus(font->GetLastStatus());
    StringLayout s = LayoutString(text, length, font->FaceName(), font->EmPixels(), font->GetStyle(), rect, format,
                                  TextMode(m_textHint));
    *box = s.box;
    if (fitted)
        *fitted = s.fitted;
    if (lines)
        *lines = s.lines;
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const SizeF& size,
                               const StringFormat* format, SizeF* out, INT* fitted, INT* lines) const {
    if (!out)
        return SetStatus(InvalidParameter);
    // The box is passed on even when measuring fails, so the output is written in either case; the
    // returned status tells whether it means anything.
    RectF box;
    Status s = MeasureString(text, length, font, RectF(0, 0, size.Width, size.Height), format, &box, fitted, lines);
    *out = SizeF(box.Width, box.Height);
    return s;
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const {
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& rect, RectF* box) const {
    return MeasureString(text, length, font, rect, nullptr, box);
}

Status Graphics::MeasureString(const WCHAR* text, INT length, const Font* font, const PointF& origin,
                               RectF* box) const {
    return MeasureString(text, length, font, RectF(origin.X, origin.Y, 0, 0), nullptr, box);
}

} // namespace Gdiplus
