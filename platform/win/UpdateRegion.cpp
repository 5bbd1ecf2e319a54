/*
 * Wraps a cairo region as a value type that owns its handle. Rectangles are turned from edges into
 * origin and size on the way in and back again on the way out, while cairo does the set
 * arithmetic. The methods hand m_region to cairo unchecked, so each constructor and assignment has
 * to leave a valid region in both objects. Rectangles without area are sorted out before they
 * reach cairo.
 */
#include "platform/win/UpdateRegion.h"

#include <cairo.h>

#include <utility>

namespace platform {

namespace {

// Right and bottom are exclusive: {10, 20, 30, 50} becomes x 10, y 20, width 20, height 30.
cairo_rectangle_int_t ToCairo(const RECT& r) {
    return cairo_rectangle_int_t{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// False for empty and inverted rectangles, whose width or height would come out zero or negative
// in ToCairo.
bool Positive(const RECT& r) {
    return r.right > r.left && r.bottom > r.top;
}

} // namespace

UpdateRegion::UpdateRegion() : m_region(cairo_region_create()) {}

UpdateRegion::UpdateRegion(const RECT& rect) : UpdateRegion() {
    Add(rect);
}

UpdateRegion UpdateRegion::FromRects(const std::vector<RECT>& rects) {
    std::vector<cairo_rectangle_int_t> boxes;
    boxes.reserve(rects.size());
    for (const RECT& r : rects)
        if (Positive(r))
            boxes.push_back(ToCairo(r));
    UpdateRegion out;
    // The default constructor already made an empty region, which would leak if it were just
    // overwritten.
    cairo_region_destroy(out.m_region);
    out.m_region = cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size()));
    return out;
}

UpdateRegion::~UpdateRegion() {
    if (m_region)
        cairo_region_destroy(m_region);
}

UpdateRegion::UpdateRegion(const UpdateRegion& other) : m_region(cairo_region_copy(other.m_region)) {}

UpdateRegion& UpdateRegion::operator=(const UpdateRegion& other) {
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other.m_region);
        cairo_region_destroy(m_region);
        m_region = copy;
    }
    return *this;
}

UpdateRegion::UpdateRegion(UpdateRegion&& other) noexcept : m_region(std::exchange(other.m_region, nullptr)) {
    // The source gets a fresh empty region, so it can still be used after the move.
    other.m_region = cairo_region_create();
}

UpdateRegion& UpdateRegion::operator=(UpdateRegion&& other) noexcept {
    // The source is left with this object's former pixels, not empty, and releases them when it is
    // destroyed.
    std::swap(m_region, other.m_region);
    return *this;
}

bool UpdateRegion::Empty() const {
    return cairo_region_is_empty(m_region);
}

RECT UpdateRegion::Bounds() const {
    if (Empty())
        return RECT{0, 0, 0, 0};
    cairo_rectangle_int_t box;
    cairo_region_get_extents(m_region, &box);
    return RECT{box.x, box.y, box.x + box.width, box.y + box.height};
}

int UpdateRegion::RectCount() const {
    return cairo_region_num_rectangles(m_region);
}

std::vector<RECT> UpdateRegion::Rects() const {
    int n = RectCount();
    std::vector<RECT> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(m_region, i, &r);
        out.push_back(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    return out;
}

bool UpdateRegion::Contains(POINT pt) const {
    return cairo_region_contains_point(m_region, pt.x, pt.y);
}

bool UpdateRegion::operator==(const UpdateRegion& other) const {
    return cairo_region_equal(m_region, other.m_region);
}

void UpdateRegion::Clear() {
    cairo_region_destroy(m_region);
    m_region = cairo_region_create();
}

void UpdateRegion::Add(const RECT& rect) {
    if (!Positive(rect))
        return;
    cairo_rectangle_int_t r = ToCairo(rect);
    cairo_region_union_rectangle(m_region, &r);
}

void UpdateRegion::Add(const UpdateRegion& other) {
    cairo_region_union(m_region, other.m_region);
}

void UpdateRegion::Subtract(const RECT& rect) {
    if (!Positive(rect))
        return;
    cairo_rectangle_int_t r = ToCairo(rect);
    cairo_region_subtract_rectangle(m_region, &r);
}

void UpdateRegion::Subtract(const UpdateRegion& other) {
    cairo_region_subtract(m_region, other.m_region);
}

void UpdateRegion::Intersect(const RECT& rect) {
    // A rectangle without area shares no pixel with the region, so nothing remains; Add and
    // Subtract ignore such a rectangle instead.
    if (!Positive(rect)) {
        Clear();
        return;
    }
    cairo_rectangle_int_t r = ToCairo(rect);
    cairo_region_intersect_rectangle(m_region, &r);
}

void UpdateRegion::Intersect(const UpdateRegion& other) {
    cairo_region_intersect(m_region, other.m_region);
}

void UpdateRegion::Offset(int dx, int dy) {
    cairo_region_translate(m_region, dx, dy);
}

} // namespace platform
