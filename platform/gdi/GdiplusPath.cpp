// GDI+ paths: figures of lines, arcs and curves, text outlines, bounds.

#include "platform/gdi/Gdiplus.h"

#include "platform/gdi/GdiplusInternal.h"

#include <cmath>

using namespace platform::gdi;

namespace platform::gdi {

namespace {

// A throwaway context for building geometry.
cairo_t* ScratchContext() {
    // Unbounded: the text renderer leaves out glyphs outside the target's clip, so a small surface would cut
    // long texts short.
    static thread_local cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
    // Each call gives a new context with an empty path and an identity matrix, which the caller
    // must destroy; the surface behind it stays for the thread. Callers here only build or measure
    // paths and never paint, so the recording does not grow.
    return cairo_create(surface);
}

} // namespace

// Adds the stored segments to whatever path the context already has, without starting a new one.
// The points go through the context's current matrix, so the caller chooses the transform
// beforehand.
void PathData::Replay(cairo_t* cr) const {
    for (const Segment& s : segments) {
        switch (s.op) {
        case Op::Move:
            cairo_move_to(cr, s.p[0], s.p[1]);
            break;
        case Op::Line:
            cairo_line_to(cr, s.p[0], s.p[1]);
            break;
        case Op::Curve:
            cairo_curve_to(cr, s.p[0], s.p[1], s.p[2], s.p[3], s.p[4], s.p[5]);
            break;
        case Op::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

// Looks at the last segment only. After a Close, or in an empty path, there is no point to
// continue from: it returns false and leaves x and y untouched.
bool PathData::LastPoint(double& x, double& y) const {
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (it->op == Op::Close)
            return false;
        // A curve stores two control points before its end point, so the end is at p[4] and p[5];
        // moves and lines have it at p[0] and p[1].
        int n = it->op == Op::Curve ? 4 : 0;
        x = it->p[n];
        y = it->p[n + 1];
        return true;
    }
    return false;
}

void PathData::LineTo(double x, double y) {
    double lx, ly;
    if (!figureOpen) {
        segments.push_back({Op::Move, {x, y}});
        figureOpen = true;
    } else if (!LastPoint(lx, ly) || lx != x || ly != y) {
        segments.push_back({Op::Line, {x, y}});
    }
}

// Translates a cairo path into segments. With newFigure false, a first move that meets an open
// figure becomes a connecting line; later moves always start figures of their own.
void PathData::Append(const cairo_path_t* path, bool newFigure) {
    bool first = true;
    // Each cairo element is a header followed by its points, and header.length counts both, so it
    // is the step to the next header. The points start at d[1].
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (first && !newFigure && figureOpen) {
                LineTo(d[1].point.x, d[1].point.y);
            } else {
                segments.push_back({Op::Move, {d[1].point.x, d[1].point.y}});
                figureOpen = true;
            }
            break;
        case CAIRO_PATH_LINE_TO:
            segments.push_back({Op::Line, {d[1].point.x, d[1].point.y}});
            break;
        case CAIRO_PATH_CURVE_TO:
            segments.push_back(
                {Op::Curve, {d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x, d[3].point.y}});
            break;
        case CAIRO_PATH_CLOSE_PATH:
            segments.push_back({Op::Close, {}});
            // A point added after a close has to begin with a Move again.
            figureOpen = false;
            break;
        }
        first = false;
    }
}

} // namespace platform::gdi

namespace Gdiplus {

namespace {

// The parametric angle of the point at a geometric angle on an ellipse with radii rx, ry.
double ParametricAngle(double degrees, double rx, double ry) {
    // On an ellipse the angle seen from the centre differs from the parameter that cairo's scaled
    // circle needs. With rx 20 and ry 10, 45 degrees becomes about 63.4 degrees, where (20 cos, 10
    // sin) is (8.94, 8.94), which does lie on the diagonal. Multiples of 90 degrees keep their
    // direction.
    double t = degrees * M_PI / 180.0;
    return std::atan2(rx * std::sin(t), ry * std::cos(t));
}

// Appends an elliptical arc; a full turn or more makes the whole ellipse.
void AppendArc(PathData& data, double x, double y, double w, double h, double start, double sweep, bool newFigure) {
    // Both callers have checked that w and h are positive; a zero radius would make the scaling
    // below impossible to invert.
    double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    double t1 = ParametricAngle(start, rx, ry);
    double dt;
    if (std::fabs(sweep) >= 360) {
        dt = sweep > 0 ? 2 * M_PI : -2 * M_PI;
    } else {
        // atan2 answers between -180 and 180 degrees, so the difference may come out a turn off.
        // On a circle, start 170 and sweep 20 end at -170: the difference is -340, and adding a
        // turn gives 20 again. The loops bring dt back to the sign of sweep.
        dt = ParametricAngle(start + sweep, rx, ry) - t1;
        while (sweep > 0 && dt < 0)
            dt += 2 * M_PI;
        while (sweep < 0 && dt > 0)
            dt -= 2 * M_PI;
        if (sweep > 0 && dt > 2 * M_PI)
            dt -= 2 * M_PI;
    }
    // A unit circle drawn under this translation and scale becomes the wanted ellipse.
    cairo_t* cr = ScratchContext();
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // cairo_arc raises an end angle below the start by full turns, so a negative sweep needs the
    // separate call to run backwards.
    if (dt >= 0)
        cairo_arc(cr, 0, 0, 1, t1, t1 + dt);
    else
        cairo_arc_negative(cr, 0, 0, 1, t1, t1 + dt);
    // cairo_copy_path reports points in the current user space. Without this reset they would come
    // back as unit circle coordinates instead of path coordinates.
    cairo_identity_matrix(cr);
    cairo_path_t* path = cairo_copy_path(cr);
    data.Append(path, newFigure);
    cairo_path_destroy(path);
    cairo_destroy(cr);
}

} // namespace

GraphicsPath::GraphicsPath(FillMode mode) : m_data(std::make_unique<PathData>()) {
    m_data->fillMode = mode;
}
GraphicsPath::GraphicsPath(const GraphicsPath& o) : m_data(std::make_unique<PathData>(*o.m_data)) {}
GraphicsPath::~GraphicsPath() = default;

// Replacing the whole PathData also drops the fill mode, so it is saved and put back.
Status GraphicsPath::Reset() {
    FillMode mode = m_data->fillMode;
    *m_data = PathData();
    m_data->fillMode = mode;
    return Ok;
}

// Only ends the current figure without closing it: the segments stay as they are, and the next
// LineTo begins with a Move.
Status GraphicsPath::StartFigure() {
    m_data->figureOpen = false;
    return Ok;
}

// Does nothing when no figure is open, so repeated calls do not pile up Close segments.
Status GraphicsPath::CloseFigure() {
    if (m_data->figureOpen)
        m_data->segments.push_back({PathData::Op::Close, {}});
    m_data->figureOpen = false;
    return Ok;
}

Status GraphicsPath::CloseAllFigures() {
    // Every figure but the open one is closed already or was left open on purpose by StartFigure;
    // close them all as the call asks.
    std::vector<PathData::Segment> closed;
    // Tracks whether the figure copied so far still lacks its Close. Move, Line, Move, Line, Close
    // becomes Move, Line, Close, Move, Line, Close; the figure that was already closed gets no
    // second one.
    bool open = false;
    for (const auto& s : m_data->segments) {
        if (s.op == PathData::Op::Move && open)
            closed.push_back({PathData::Op::Close, {}});
        closed.push_back(s);
        open = s.op != PathData::Op::Close;
    }
    if (open)
        closed.push_back({PathData::Op::Close, {}});
    m_data->segments.swap(closed);
    m_data->figureOpen = false;
    return Ok;
}

Status GraphicsPath::SetFillMode(FillMode mode) {
    m_data->fillMode = mode;
    return Ok;
}

FillMode GraphicsPath::GetFillMode() const {
    return m_data->fillMode;
}

// LineTo starts or joins the figure at the first point. The end point is always stored, even when
// it equals the start, so a line of no length is kept.
Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
    m_data->LineTo(x1, y1);
    m_data->segments.push_back({PathData::Op::Line, {x2, y2}});
    return Ok;
}

// The first point joins an open figure as in AddLine; the others follow unconditionally. A count
// of 1 adds just that joining point.
Status GraphicsPath::AddLines(const PointF* points, INT count) {
    if (!points || count < 1)
        return m_status = InvalidParameter;
    for (INT i = 0; i < count; ++i) {
        if (i == 0)
            m_data->LineTo(points[0].X, points[0].Y);
        else
            m_data->segments.push_back({PathData::Op::Line, {points[i].X, points[i].Y}});
    }
    return Ok;
}

Status GraphicsPath::AddLines(const Point* points, INT count) {
    if (!points || count < 1)
        return m_status = InvalidParameter;
    std::vector<PointF> f(points, points + count);
    return AddLines(f.data(), count);
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
    if (!(w > 0) || !(h > 0)) {
        // No arc to draw; keep the corner so that the outline still closes around it.
        m_data->LineTo(x, y);
        return m_status = InvalidParameter;
    }
    // Passing false lets the arc join the open figure. Four corner arcs added in turn are linked
    // by straight lines, and CloseFigure completes the rounded rectangle.
    AppendArc(*m_data, x, y, w, h, start, sweep, false);
    return Ok;
}

Status GraphicsPath::AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4) {
    m_data->LineTo(x1, y1);
    m_data->segments.push_back({PathData::Op::Curve, {x2, y2, x3, y3, x4, y4}});
    return Ok;
}

Status GraphicsPath::AddRectangle(const RectF& r) {
    // Empty sizes, and NaN through the negated comparison, add nothing but still count as success.
    if (!(r.Width > 0) || !(r.Height > 0))
        return Ok;
    using Op = PathData::Op;
    auto& s = m_data->segments;
    // The explicit Move keeps the rectangle a figure of its own, even when another is open; the
    // open one is left unclosed.
    s.push_back({Op::Move, {r.X, r.Y}});
    s.push_back({Op::Line, {r.X + r.Width, r.Y}});
    s.push_back({Op::Line, {r.X + r.Width, r.Y + r.Height}});
    s.push_back({Op::Line, {r.X, r.Y + r.Height}});
    s.push_back({Op::Close, {}});
    m_data->figureOpen = false;
    return Ok;
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL w, REAL h) {
    if (!(w > 0) || !(h > 0))
        return Ok;
    AppendArc(*m_data, x, y, w, h, 0, 360, true);
    // AppendArc leaves its figure open, so CloseFigure adds the Close that separates the ellipse
    // from what follows.
    return CloseFigure();
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count) {
    if (!points || count < 3)
        return m_status = InvalidParameter;
    // An open figure is ended here without a line to the polygon, and as the flag stays false,
    // later points start a new figure.
    m_data->figureOpen = false;
    m_data->segments.push_back({PathData::Op::Move, {points[0].X, points[0].Y}});
    for (INT i = 1; i < count; ++i)
        m_data->segments.push_back({PathData::Op::Line, {points[i].X, points[i].Y}});
    m_data->segments.push_back({PathData::Op::Close, {}});
    return Ok;
}

Status GraphicsPath::AddPolygon(const Point* points, INT count) {
    if (!points || count < 3)
        return m_status = InvalidParameter;
    std::vector<PointF> f(points, points + count);
    return AddPolygon(f.data(), count);
}

// Lays the text out and appends the glyph outlines as separate figures. The last argument to
// LayoutString asks for a real layout; plain text could otherwise come back as a glyph line with a
// null layout, which has no outline to take.
Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const RectF& layoutRect, const StringFormat* format) {
    if (!text || !family || family->GetLastStatus() != Ok || !(emSize > 0))
        return m_status = InvalidParameter;
    StringLayout s =
        LayoutString(text, length, family->Name(), emSize, style, layoutRect, format, text::Mode::Smooth, true);
    cairo_t* cr = ScratchContext();
    // Pango places the layout's origin at the current point, so the move must come first.
    cairo_move_to(cr, s.x, s.y);
    pango_cairo_layout_path(cr, s.layout);
    cairo_path_t* path = cairo_copy_path(cr);
    m_data->figureOpen = false;
    m_data->Append(path, true);
    // cairo puts a move after every close in a copied path, which Append takes for an open figure.
    // Clearing the flag keeps the next line from being joined to the text.
    m_data->figureOpen = false;
    cairo_path_destroy(path);
    cairo_destroy(cr);
    return Ok;
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const PointF& origin, const StringFormat* format) {
    return AddString(text, length, family, style, emSize, RectF(origin.X, origin.Y, 0, 0), format);
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const Point& origin, const StringFormat* format) {
    return AddString(text, length, family, style, emSize, RectF(REAL(origin.X), REAL(origin.Y), 0, 0), format);
}

Status GraphicsPath::AddString(const WCHAR* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const Rect& layoutRect, const StringFormat* format) {
    return AddString(text, length, family, style, emSize, RectF(layoutRect), format);
}

Status GraphicsPath::AddPath(const GraphicsPath* path, BOOL connect) {
    if (!path)
        return m_status = InvalidParameter;
    bool first = true;
    for (const auto& s : path->m_data->segments) {
        // Only the first move of the added path can turn into a connecting line, and only with
        // connect set and a figure open here. Later figures are copied unchanged.
        if (first && connect && s.op == PathData::Op::Move && m_data->figureOpen)
            m_data->LineTo(s.p[0], s.p[1]);
        else
            m_data->segments.push_back(s);
        first = false;
    }
    // If the added path ends in an open figure, lines added afterwards continue it.
    m_data->figureOpen = path->m_data->figureOpen;
    return Ok;
}

// Replays the path on a scratch context and lets cairo measure it. An empty path succeeds with an
// empty rectangle.
Status GraphicsPath::GetBounds(RectF* bounds, const void*, const Pen* pen) const {
    if (!bounds)
        return m_status = InvalidParameter;
    *bounds = RectF();
    if (m_data->segments.empty())
        return Ok;
    cairo_t* cr = ScratchContext();
    m_data->Replay(cr);
    double x1, y1, x2, y2;
    if (pen) {
        // Pens thinner than 1 are measured as 1 wide. A line from (0, 0) to (10, 0) with width 4
        // gives X 0, Y -2, width 10 and height 4.
        cairo_set_line_width(cr, std::max<double>(pen->GetWidth(), 1.0));
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    } else {
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    }
    cairo_destroy(cr);
    *bounds =
        RectF(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2 - x1), static_cast<REAL>(y2 - y1));
    return Ok;
}

Status GraphicsPath::GetBounds(Rect* bounds, const void* matrix, const Pen* pen) const {
    if (!bounds)
        return m_status = InvalidParameter;
    RectF f;
    Status s = GetBounds(&f, matrix, pen);
    // Rounds outwards, so the integer box covers the whole path: a span from 1.2 to 4.5 becomes 1
    // to 5. Width and height come from the rounded edges, since rounding them on their own could
    // cut off the far side.
    int l = static_cast<int>(std::floor(f.X)), t = static_cast<int>(std::floor(f.Y));
    int r = static_cast<int>(std::ceil(f.X + f.Width)), b = static_cast<int>(std::ceil(f.Y + f.Height));
    *bounds = Rect(l, t, r - l, b - t);
    return s;
}

// A curve counts its two control points and its end, and a Close counts nothing as it adds no
// coordinates. A rectangle gives 4, and so does a single Bezier curve with its starting Move.
INT GraphicsPath::GetPointCount() const {
    INT n = 0;
    for (const auto& s : m_data->segments)
        n += s.op == PathData::Op::Curve ? 3 : s.op == PathData::Op::Close ? 0 : 1;
    return n;
}

BOOL GraphicsPath::IsVisible(REAL x, REAL y, const Graphics*) const {
    cairo_t* cr = ScratchContext();
    m_data->Replay(cr);
    // The rule decides points enclosed more than once. Inside the inner of two nested rectangles
    // drawn in the same direction, winding answers yes and even-odd answers no.
    cairo_set_fill_rule(cr, m_data->fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    BOOL in = cairo_in_fill(cr, x, y);
    cairo_destroy(cr);
    return in;
}

} // namespace Gdiplus
