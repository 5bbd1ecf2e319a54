/*
 * Holds what a drawing call needs to know about its target: the selected bitmap, pen, brush and
 * font, the colours and modes, and the clip. Each State, current or saved, owns a reference to
 * each of its objects and a clip region of its own, so saving duplicates both and restoring moves
 * the saved ones back without retaining again. Drawing starts in BeginCairo, which clips in bitmap
 * coordinates before it shifts to logical ones.
 */
#include "platform/gdi/DeviceContext.h"

namespace platform::gdi {

namespace {

void RetainState(const DeviceContext::State& s) {
    for (GdiObject* o : {static_cast<GdiObject*>(s.bitmap), static_cast<GdiObject*>(s.pen),
                         static_cast<GdiObject*>(s.brush), static_cast<GdiObject*>(s.font)})
        if (o)
            o->Retain();
}

void ReleaseState(DeviceContext::State& s) {
    for (GdiObject* o : {static_cast<GdiObject*>(s.bitmap), static_cast<GdiObject*>(s.pen),
                         static_cast<GdiObject*>(s.brush), static_cast<GdiObject*>(s.font)})
        if (o)
            o->Release();
    if (s.clip)
        cairo_region_destroy(s.clip);
    // Only the clip is cleared; the object pointers keep their old values, so a released State
    // must be overwritten or dropped before it is used again.
    s.clip = nullptr;
}

} // namespace

cairo_region_t* CopyRegion(const cairo_region_t* region) {
    return region ? cairo_region_copy(region) : nullptr;
}

DeviceContext::DeviceContext() : GdiObject(ObjectKind::DC) {
    m_state.bitmap = StockBitmap();
    m_state.pen = static_cast<PenObject*>(Stock(BLACK_PEN));
    m_state.brush = static_cast<BrushObject*>(Stock(WHITE_BRUSH));
    m_state.font = static_cast<FontObject*>(Stock(SYSTEM_FONT));
    RetainState(m_state);
}

DeviceContext::~DeviceContext() {
    // The bitmap's back pointer is cleared while this DC still holds its reference; after
    // ReleaseState the bitmap may be gone.
    if (m_state.bitmap && m_state.bitmap->selectedInto == this)
        m_state.bitmap->selectedInto = nullptr;
    ReleaseState(m_state);
    for (auto& s : m_saved)
        ReleaseState(s);
    if (systemClip)
        cairo_region_destroy(systemClip);
}

cairo_region_t* DeviceContext::DrawableRegion() const {
    cairo_rectangle_int_t bounds{0, 0, Target()->Width(), Target()->Height()};
    cairo_region_t* r = cairo_region_create_rectangle(&bounds);
    if (systemClip)
        cairo_region_intersect(r, systemClip);
    if (m_state.clip)
        cairo_region_intersect(r, m_state.clip);
    return r;
}

bool DeviceContext::Visible(int x, int y) const {
    return x >= 0 && y >= 0 && x < Target()->Width() && y < Target()->Height() &&
           (!systemClip || cairo_region_contains_point(systemClip, x, y)) &&
           (!m_state.clip || cairo_region_contains_point(m_state.clip, x, y));
}

cairo_t* DeviceContext::BeginCairo() const {
    cairo_t* cr = cairo_create(Target()->Surface());
    if (m_state.clip || systemClip) {
        cairo_region_t* area = DrawableRegion();
        int n = cairo_region_num_rectangles(area);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(area, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        // With no rectangles the path is empty and cairo clips everything away, so an empty region
        // draws nothing.
        cairo_clip(cr);
        cairo_region_destroy(area);
    }
    cairo_translate(cr, Dx(), Dy());
    return cr;
}

void DeviceContext::SetClip(cairo_region_t* region) {
    // The held region is destroyed first, so the caller must not pass that same pointer back in.
    if (m_state.clip)
        cairo_region_destroy(m_state.clip);
    m_state.clip = region;
}

void DeviceContext::SetTarget(BitmapObject* bitmap) {
    bitmap->Retain();
    m_state.bitmap->Release();
    m_state.bitmap = bitmap;
}

int DeviceContext::Save() {
    State copy = m_state;
    // The struct copy shares the clip pointer; without a region of its own, both states would
    // destroy the same one.
    copy.clip = CopyRegion(m_state.clip);
    RetainState(copy);
    m_saved.push_back(copy);
    return static_cast<int>(m_saved.size());
}

bool DeviceContext::Restore(int saved) {
    // Negative numbers count back from the newest save: with three saved, -1 gives level 3 and -3
    // gives level 1. Zero fails the range check.
    int level = saved < 0 ? static_cast<int>(m_saved.size()) + saved + 1 : saved;
    if (level < 1 || level > static_cast<int>(m_saved.size()))
        return false;
    while (static_cast<int>(m_saved.size()) > level) {
        ReleaseState(m_saved.back());
        m_saved.pop_back();
    }
    if (m_state.bitmap && m_state.bitmap->selectedInto == this)
        m_state.bitmap->selectedInto = nullptr;
    ReleaseState(m_state);
    // The saved state's references move over with the copy, so popping the entry must not release
    // them.
    m_state = m_saved.back();
    m_saved.pop_back();
    if (m_state.bitmap && m_state.bitmap != StockBitmap())
        m_state.bitmap->selectedInto = this;
    return true;
}

COLORREF DeviceContext::PenColor() const {
    return m_state.pen->usesDcColor ? m_state.dcPenColor : m_state.pen->color;
}
COLORREF DeviceContext::BrushColor() const {
    return m_state.brush->usesDcColor ? m_state.dcBrushColor : m_state.brush->color;
}
bool DeviceContext::HasPen() const {
    return (m_state.pen->style & PS_STYLE_MASK) != PS_NULL;
}
bool DeviceContext::HasBrush() const {
    return m_state.brush->style != BS_NULL;
}

} // namespace platform::gdi
