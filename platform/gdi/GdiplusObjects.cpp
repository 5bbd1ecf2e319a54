// GDI+ start-up, brushes, pens and image attributes.

#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus {

// Holds the drawing settings that callers configure: brush colours and gradient lines, pen dashes
// and caps, colour matrices and colour keys, along with the start-up call and the frame dimension
// identifiers. Nothing here draws; setters check and store values. Brushes and pens record a
// rejected argument in m_status as well as returning it, even from const getters, while
// ImageAttributes only returns it. A pen owns a clone of the brush it was made from, so the two
// can be changed or destroyed independently.
const FrameDimensionId FrameDimensionTime{0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
const FrameDimensionId FrameDimensionPage{0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};

// The checks come before any write, so on failure neither the token nor the output structure has
// been touched. The output is optional and is reset to its defaults.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    if (output)
        *output = GdiplusStartupOutput{};
    // Nothing to start: every object works without it. The token only has to be non-zero.
    *token = 1;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

Status SolidBrush::GetColor(Color* color) const {
    if (!color)
        return m_status = InvalidParameter;
    *color = m_color;
    return Ok;
}

Status SolidBrush::SetColor(const Color& color) {
    m_color = color;
    return Ok;
}

// The stored rectangle is the bounding box of the two points, whichever order they come in: (10,
// 5) and (2, 5) give X 2, Y 5, width 8 and height 0. GetRectangle hands out this box.
LinearGradientBrush::LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2)
    : m_p1(p1), m_p2(p2), m_c1(c1), m_c2(c2),
      m_rect(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::fabs(p2.X - p1.X), std::fabs(p2.Y - p1.Y)) {
    if (p1.X == p2.X && p1.Y == p2.Y)
        m_status = OutOfMemory; // what the system answers for a gradient of no length
}

LinearGradientBrush::LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2)
    : LinearGradientBrush(PointF(p1), PointF(p2), c1, c2) {}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode)
    : m_c1(c1), m_c2(c2), m_rect(rect) {
    // Indexed by the numeric mode, so the order must follow LinearGradientMode. Clamping keeps
    // unknown values inside the table: -1 takes 0 degrees and 7 takes 135.
    static const REAL angles[] = {0, 90, 45, 135};
    SetFromRect(rect, angles[std::clamp(static_cast<int>(mode), 0, 3)]);
}

LinearGradientBrush::LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode)
    : LinearGradientBrush(RectF(rect), c1, c2, mode) {}

LinearGradientBrush::LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, REAL angle, BOOL)
    : m_c1(c1), m_c2(c2), m_rect(rect) {
    SetFromRect(rect, angle);
}

LinearGradientBrush::LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, REAL angle, BOOL scalable)
    : LinearGradientBrush(RectF(rect), c1, c2, angle, scalable) {}

// Turns a rectangle and an angle into the two end points m_p1 and m_p2. An empty rectangle is
// refused through the status, and the end points are then left as they were, so the status has to
// be checked after construction.
void LinearGradientBrush::SetFromRect(const RectF& rect, REAL angleDegrees) {
    if (rect.Width <= 0 || rect.Height <= 0) {
        m_status = OutOfMemory;
        return;
    }
    // The gradient runs along the angle through the rectangle's centre, far enough that the two
    // colours sit on the corners the angle points away from and towards.
    double a = angleDegrees * M_PI / 180.0;
    double dx = std::cos(a), dy = std::sin(a);
    // Half the rectangle's extent measured along the gradient direction. For 100 x 50 at (0, 0)
    // and 0 degrees it is 50, so the line runs from (0, 25) to (100, 25). At 45 degrees it is
    // about 53.03, and the line runs from (12.5, -12.5) to (87.5, 62.5), outside the rectangle but
    // level with its corners.
    double half = (std::fabs(dx) * rect.Width + std::fabs(dy) * rect.Height) / 2;
    double cx = rect.X + rect.Width / 2.0, cy = rect.Y + rect.Height / 2.0;
    m_p1 = PointF(static_cast<REAL>(cx - dx * half), static_cast<REAL>(cy - dy * half));
    m_p2 = PointF(static_cast<REAL>(cx + dx * half), static_cast<REAL>(cy + dy * half));
}

Status LinearGradientBrush::SetLinearColors(const Color& c1, const Color& c2) {
    m_c1 = c1;
    m_c2 = c2;
    return Ok;
}

// The caller's array must have room for two colours; it is filled in the order start, end.
Status LinearGradientBrush::GetLinearColors(Color* colors) const {
    if (!colors)
        return m_status = InvalidParameter;
    colors[0] = m_c1;
    colors[1] = m_c2;
    return Ok;
}

Status LinearGradientBrush::GetRectangle(RectF* rect) const {
    if (!rect)
        return m_status = InvalidParameter;
    *rect = m_rect;
    return Ok;
}

Status LinearGradientBrush::SetWrapMode(WrapMode mode) {
    // Clamp is refused for gradients and the previous wrap mode stays in force.
    if (mode == WrapModeClamp)
        return m_status = InvalidParameter;
    m_wrap = mode;
    return Ok;
}

// Clones the brush, so the caller may destroy its own afterwards. Without a brush the pen keeps
// the given width but carries InvalidParameter.
Pen::Pen(const Brush* brush, REAL width) : m_width(width) {
    if (!brush) {
        m_status = InvalidParameter;
        return;
    }
    m_brush.reset(brush->Clone());
    // A solid brush also passes its colour to m_color, which GetColor reads. Other brushes leave
    // m_color at its default.
    if (auto* solid = dynamic_cast<const SolidBrush*>(brush))
        m_color = solid->ColorValue();
}

// Clones the brush instead of sharing it, because each pen owns its own. A field added to Pen must
// be added here and in operator= too.
Pen::Pen(const Pen& o)
    : m_color(o.m_color), m_brush(o.m_brush ? o.m_brush->Clone() : nullptr), m_width(o.m_width),
      m_dashStyle(o.m_dashStyle), m_pattern(o.m_pattern), m_dashOffset(o.m_dashOffset), m_join(o.m_join),
      m_cap(o.m_cap), m_alignment(o.m_alignment), m_status(o.m_status) {}

Pen& Pen::operator=(const Pen& o) {
    if (this != &o) {
        // The copy is made before anything in this pen changes, so an exception while cloning
        // leaves the pen as it was. After the swaps the old brush belongs to copy and is destroyed
        // with it.
        Pen copy(o);
        std::swap(m_color, copy.m_color);
        std::swap(m_brush, copy.m_brush);
        m_width = copy.m_width;
        m_dashStyle = copy.m_dashStyle;
        m_pattern.swap(copy.m_pattern);
        m_dashOffset = copy.m_dashOffset;
        m_join = copy.m_join;
        m_cap = copy.m_cap;
        m_alignment = copy.m_alignment;
        m_status = copy.m_status;
    }
    return *this;
}

Pen::~Pen() = default;

Status Pen::SetColor(const Color& color) {
    m_color = color;
    // The colour replaces the brush entirely; a gradient given to the constructor is gone after
    // this call.
    m_brush.reset();
    return Ok;
}

Status Pen::GetColor(Color* color) const {
    if (!color)
        return m_status = InvalidParameter;
    *color = m_color;
    return Ok;
}

Status Pen::SetWidth(REAL width) {
    m_width = width;
    return Ok;
}

// Each style writes its on and off lengths into m_pattern, in turn; 3, 1, 1, 1 is a dash of three
// widths, a gap of one, a dot and a gap. An empty pattern stands for a solid line.
Status Pen::SetDashStyle(DashStyle style) {
    // Lengths in pen widths.
    switch (style) {
    case DashStyleSolid:
        m_pattern.clear();
        break;
    case DashStyleDash:
        m_pattern = {3, 1};
        break;
    case DashStyleDot:
        m_pattern = {1, 1};
        break;
    case DashStyleDashDot:
        m_pattern = {3, 1, 1, 1};
        break;
    case DashStyleDashDotDot:
        m_pattern = {3, 1, 1, 1, 1, 1};
        break;
    case DashStyleCustom:
        // Custom keeps whatever pattern is set: after DashStyleDash it remains 3, 1. After
        // DashStyleSolid, which clears it, the fallback makes sure a custom style never has an
        // empty pattern.
        if (m_pattern.empty())
            m_pattern = {1, 1};
        break;
    default:
        // Leaves before m_dashStyle is assigned, so an unknown value changes neither style nor
        // pattern.
        return m_status = InvalidParameter;
    }
    m_dashStyle = style;
    return Ok;
}

Status Pen::SetDashPattern(const REAL* pattern, INT count) {
    if (!pattern || count <= 0)
        return m_status = InvalidParameter;
    // Checks the whole array before storing any of it, so 2, 0 is rejected and the old pattern
    // survives. The negated comparison also catches NaN, which a test for <= 0 would let through.
    for (INT i = 0; i < count; ++i)
        if (!(pattern[i] > 0))
            return m_status = InvalidParameter;
    m_pattern.assign(pattern, pattern + count);
    // Keeps style and pattern in step; setting a predefined style later overwrites this pattern.
    m_dashStyle = DashStyleCustom;
    return Ok;
}

Status Pen::SetDashOffset(REAL offset) {
    m_dashOffset = offset;
    return Ok;
}

Status Pen::SetLineJoin(LineJoin join) {
    m_join = join;
    return Ok;
}

// The pen holds a single cap for both ends, so among the cap setters the last call decides.
Status Pen::SetStartCap(LineCap cap) {
    m_cap = cap;
    return Ok;
}

Status Pen::SetEndCap(LineCap cap) {
    m_cap = cap;
    return Ok;
}

Status Pen::SetLineCap(LineCap start, LineCap, INT) {
    m_cap = start;
    return Ok;
}

Status Pen::SetAlignment(PenAlignment alignment) {
    m_alignment = alignment;
    return Ok;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags, ColorAdjustType) {
    if (!matrix)
        return InvalidParameter;
    m_matrix = *matrix;
    // The flag, not the contents of m_matrix, says whether a matrix applies.
    m_hasMatrix = true;
    return Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType) {
    // The old values stay in m_matrix, so readers must look at m_hasMatrix first.
    m_hasMatrix = false;
    return Ok;
}

// Stores both ends of the colour range as given, without ordering them; m_hasKey marks them as in
// force until ClearColorKey.
Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType) {
    m_keyLow = low;
    m_keyHigh = high;
    m_hasKey = true;
    return Ok;
}

Status ImageAttributes::ClearColorKey(ColorAdjustType) {
    m_hasKey = false;
    return Ok;
}

Status ImageAttributes::SetWrapMode(WrapMode, const Color&, BOOL) {
    return Ok;
}

} // namespace Gdiplus
