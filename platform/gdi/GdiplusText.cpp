// GDI+ fonts, font families, string formats and the layout of strings.

#include "platform/gdi/Gdiplus.h"

#include "platform/gdi/FontLookups.h"
#include "platform/gdi/FontMap.h"
#include "platform/gdi/GdiSettings.h"
#include "platform/gdi/GdiplusInternal.h"
#include "platform/gdi/PixelScale.h"

#include <hb-ot.h>
#include <immintrin.h>
#include <pixman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

using namespace platform::gdi;

namespace platform::gdi {

PangoFontDescription* DescribeGdiplusFont(const std::wstring& face, double emPixels, int style) {
    PangoFontDescription* d = pango_font_description_new();
    std::string family = ResolveFontFamily(face);
    pango_font_description_set_family(d, family.c_str());
    pango_font_description_set_absolute_size(d, std::max(emPixels, 0.01) * PANGO_SCALE);
    pango_font_description_set_weight(d, (style & Gdiplus::FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, (style & Gdiplus::FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

double GdiplusLineHeight(const std::wstring& face, double emPixels, int style) {
    PangoFontDescription* d = DescribeGdiplusFont(face, emPixels, style);
    PangoLayout* layout = text::NewLayout(text::Mode::Smooth, d, text::ToUtf8(L" ", 1));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    pango_font_description_free(d);
    return logical.height / double(PANGO_SCALE);
}

StringLayout::StringLayout(StringLayout&& o) noexcept
    : layout(o.layout), line(std::move(o.line)), x(o.x), y(o.y), box(o.box), fitted(o.fitted), lines(o.lines),
      clip(o.clip), ink(o.ink) {
    o.layout = nullptr;
}

void GlyphLine::Show(cairo_t* cr) const {
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        return;
    // Placed as pango's cairo renderer places a layout's glyphs: the current point read back from cairo, then
    // whole pango units added in that order, so that every glyph lands on the same pixel.
    double originX = 0;
    double originY = 0;
    cairo_get_current_point(cr, &originX, &originY);
    const double baseX = originX + double(x) / PANGO_SCALE;
    const double baseY = originY + double(baseline) / PANGO_SCALE;
    constexpr size_t kOnStack = 64;
    cairo_glyph_t onStack[kOnStack];
    std::vector<cairo_glyph_t> onHeap;
    cairo_glyph_t* out = onStack;
    if (glyphs.size() > kOnStack) {
        onHeap.resize(glyphs.size());
        out = onHeap.data();
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        out[i] = {g.index, baseX + double(g.x) / PANGO_SCALE, g.y ? baseY + double(g.y) / PANGO_SCALE : baseY};
    }
    cairo_set_scaled_font(cr, scaled);
    cairo_show_glyphs(cr, out, static_cast<int>(glyphs.size()));
}

StringLayout::~StringLayout() {
    if (layout)
        g_object_unref(layout);
}

namespace {

// Bytes readable past a row's end in the coverage buffers, so that a short row is added in one 16-byte step.
constexpr size_t kCoverageSlack = 16;

// Cairo's coverage of one glyph drawn alone at a whole pixel: what it composites wherever the glyph lands. `box`
// bounds the pixels with any coverage, from the glyph's origin.
struct GlyphImage {
    std::vector<uint8_t> coverage; // width x height, then kCoverageSlack bytes
    int width{0};
    int height{0};
    int left{0}; // the image's top left from the glyph's origin
    int top{0};
    pixman_box32_t box{0, 0, 0, 0};
};

struct GlyphImageKey {
    PangoFont* font;
    unsigned long index;
    bool operator==(const GlyphImageKey&) const = default;
};

struct GlyphImageHash {
    size_t operator()(const GlyphImageKey& k) const {
        return std::hash<const void*>()(k.font) ^ (std::hash<unsigned long>()(k.index) * 0x9e3779b97f4a7c15ULL);
    }
};

// Every font that put glyphs here stays held, so that no later font is found at its address.
struct GlyphImages {
    GlyphImages() = default;
    GlyphImages(const GlyphImages&) = delete;
    GlyphImages& operator=(const GlyphImages&) = delete;
    ~GlyphImages() {
        for (PangoFont* f : fonts)
            g_object_unref(f);
    }
    std::unordered_map<GlyphImageKey, std::unique_ptr<GlyphImage>, GlyphImageHash> images;
    std::vector<PangoFont*> fonts;
};
thread_local GlyphImages t_glyphImages;

// Text drawn at ever new sizes (a zoom) would keep every size's glyphs: past a bound the images start afresh.
// Called before a line looks its glyphs up, never while it holds some.
void BoundGlyphImages() {
    constexpr size_t kMostImages = 8192;
    constexpr size_t kMostFonts = 32;
    if (t_glyphImages.images.size() <= kMostImages && t_glyphImages.fonts.size() <= kMostFonts)
        return;
    t_glyphImages.images.clear();
    for (PangoFont* f : t_glyphImages.fonts)
        g_object_unref(f);
    t_glyphImages.fonts.clear();
}

const GlyphImage* GlyphImageFor(PangoFont* font, cairo_scaled_font_t* scaled, unsigned long index) {
    std::unique_ptr<GlyphImage>& slot = t_glyphImages.images[GlyphImageKey{font, index}];
    if (slot)
        return slot.get();
    if (std::find(t_glyphImages.fonts.begin(), t_glyphImages.fonts.end(), font) == t_glyphImages.fonts.end())
        t_glyphImages.fonts.push_back(PANGO_FONT(g_object_ref(font)));
    cairo_glyph_t glyph{index, 0, 0};
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(scaled, &glyph, 1, &e);
    auto image = std::make_unique<GlyphImage>();
    // Two pixels around the outline's box hold what anti-aliasing adds.
    image->left = static_cast<int>(std::floor(e.x_bearing)) - 2;
    image->top = static_cast<int>(std::floor(e.y_bearing)) - 2;
    image->width = static_cast<int>(std::ceil(e.x_bearing + e.width)) + 2 - image->left;
    image->height = static_cast<int>(std::ceil(e.y_bearing + e.height)) + 2 - image->top;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, image->width, image->height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, scaled);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    glyph.x = -image->left;
    glyph.y = -image->top;
    cairo_show_glyphs(cr, &glyph, 1);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    image->coverage.resize(static_cast<size_t>(image->width) * image->height + kCoverageSlack);
    pixman_box32_t box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const uint8_t m = data[y * stride + x];
            image->coverage[static_cast<size_t>(y) * image->width + x] = m;
            if (m) {
                box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x + 1), std::max(box.y2, y + 1)};
            }
        }
    cairo_surface_destroy(surface);
    image->box = box.x1 < box.x2 ? pixman_box32_t{box.x1 + image->left, box.y1 + image->top, box.x2 + image->left,
                                                  box.y2 + image->top}
                                 : pixman_box32_t{0, 0, 0, 0};
    slot = std::move(image);
    return slot.get();
}

// Whether two glyphs, each at its pixel, both give coverage to some pixel. Where none does, drawing them one after
// another and through one combined coverage give the same pixels.
bool InkSharesPixel(const GlyphImage& a, int ax, int ay, const GlyphImage& b, int bx, int by) {
    const int x0 = std::max(a.box.x1 + ax, b.box.x1 + bx), x1 = std::min(a.box.x2 + ax, b.box.x2 + bx);
    const int y0 = std::max(a.box.y1 + ay, b.box.y1 + by), y1 = std::min(a.box.y2 + ay, b.box.y2 + by);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* rowA = a.coverage.data() + static_cast<size_t>(y - ay - a.top) * a.width;
        const uint8_t* rowB = b.coverage.data() + static_cast<size_t>(y - by - b.top) * b.width;
        for (int x = x0; x < x1; ++x)
            if (rowA[x - ax - a.left] && rowB[x - bx - b.left])
                return true;
    }
    return false;
}

// The four channels of x times a / 255, two at a time, rounded as pixman rounds.
inline uint32_t MulChannels(uint32_t x, uint32_t a) {
    uint32_t rb = (x & 0x00FF00FF) * a + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t ag = ((x >> 8) & 0x00FF00FF) * a + 0x00800080;
    ag = (ag + ((ag >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return rb | ag;
}

// x + y on each channel, held at 255.
inline uint32_t AddChannels(uint32_t x, uint32_t y) {
    uint32_t rb = (x & 0x00FF00FF) + (y & 0x00FF00FF);
    rb |= 0x10000100 - ((rb >> 8) & 0x00FF00FF);
    uint32_t ag = ((x >> 8) & 0x00FF00FF) + ((y >> 8) & 0x00FF00FF);
    ag |= 0x10000100 - ((ag >> 8) & 0x00FF00FF);
    return (rb & 0x00FF00FF) | ((ag & 0x00FF00FF) << 8);
}

// The colour through each coverage, kept for the colour last drawn.
const uint32_t* InkByCoverage(uint32_t colour) {
    thread_local uint32_t table[256];
    thread_local uint32_t tableColour = 0;
    thread_local bool made = false;
    if (!made || tableColour != colour) {
        for (uint32_t m = 0; m < 256; ++m)
            table[m] = m == 255 ? colour : MulChannels(colour, m);
        tableColour = colour;
        made = true;
    }
    return table;
}

// Pixman's OVER of a solid premultiplied colour through 8-bit coverage, to the last bit.
inline uint32_t InkOver(const uint32_t* ink, uint32_t coverage, uint32_t dst) {
    const uint32_t s = ink[coverage];
    if ((s >> 24) == 0xFF)
        return s;
    return AddChannels(s, MulChannels(dst, 255 - (s >> 24)));
}

// x * y / 255 on 16-bit lanes, rounded as pixman rounds.
__attribute__((target("avx2"))) inline __m256i InkScale16(__m256i x, __m256i y) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(0x80)),
                              _mm256_set1_epi16(0x0101));
}

// InkOver of eight pixels: the colour through eight coverages, then over the pixels. byColour holds the
// colour's channels as kScaleFactors (four 16-bit lanes, repeated), byAlpha its alpha's in every lane: coverage
// times colour is symmetric, so one rounding multiply scales the colour by each pixel's coverage.
__attribute__((target("avx2"))) inline __m256i InkEight(uint64_t coverage, __m256i d, __m256i byColour,
                                                        __m256i byAlpha) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(255);
    // Each coverage byte spread over its pixel's four 16-bit lanes, for the pixels unpacklo and unpackhi hold
    // (0, 1 | 4, 5 and 2, 3 | 6, 7); -1 puts a zero.
    const __m256i spread[2] = {_mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4,
                                                -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1),
                               _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1, 6, -1, 6, -1, 6,
                                                -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1)};
    const __m256i m8 = _mm256_set1_epi64x(static_cast<long long>(coverage));
    __m256i halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i m16 = _mm256_shuffle_epi8(m8, spread[h]);
        const __m256i d16 = h ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
        const __m256i s16 = _mm256_mulhrs_epi16(m16, byColour);
        const __m256i alpha = _mm256_mulhrs_epi16(m16, byAlpha);
        halves[h] = _mm256_add_epi16(s16, InkScale16(d16, _mm256_sub_epi16(full, alpha)));
    }
    return _mm256_packus_epi16(halves[0], halves[1]);
}

// InkOver along a row, eight pixels at a time, the last few through a lane mask. Full and empty coverage need no
// case of their own: the same arithmetic gives the colour and the pixel unchanged.
__attribute__((target("avx2"))) void InkRowWide(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour) {
    const auto& factors = kScaleFactors;
    const __m256i byColour = _mm256_setr_epi16(
        factors[colour & 0xFF], factors[(colour >> 8) & 0xFF], factors[(colour >> 16) & 0xFF], factors[colour >> 24],
        factors[colour & 0xFF], factors[(colour >> 8) & 0xFF], factors[(colour >> 16) & 0xFF], factors[colour >> 24],
        factors[colour & 0xFF], factors[(colour >> 8) & 0xFF], factors[(colour >> 16) & 0xFF], factors[colour >> 24],
        factors[colour & 0xFF], factors[(colour >> 8) & 0xFF], factors[(colour >> 16) & 0xFF], factors[colour >> 24]);
    const __m256i byAlpha = _mm256_set1_epi16(factors[colour >> 24]);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t m;
        std::memcpy(&m, coverage + i, 8);
        if (m == 0)
            continue;
        auto* out = reinterpret_cast<__m256i*>(dst + i);
        _mm256_storeu_si256(out, InkEight(m, _mm256_loadu_si256(out), byColour, byAlpha));
    }
    if (i < count) {
        uint64_t m = 0;
        std::memcpy(&m, coverage + i, static_cast<size_t>(count - i));
        if (m == 0)
            return;
        const __m256i lanes =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        auto* out = reinterpret_cast<int*>(dst + i);
        _mm256_maskstore_epi32(out, lanes, InkEight(m, _mm256_maskload_epi32(out, lanes), byColour, byAlpha));
    }
}

bool CanInkWide() {
    static const bool can = __builtin_cpu_supports("avx2");
    return can;
}

void InkRow(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour, const uint32_t* ink) {
    if (CanInkWide()) {
        InkRowWide(dst, coverage, count, colour);
        return;
    }
    for (int i = 0; i < count; ++i)
        if (coverage[i])
            dst[i] = InkOver(ink, coverage[i], dst[i]);
}

// Where pixels may be written: rectangles of a bitmap.
struct PixelArea {
    uint32_t* (*row)(void*, int);
    void* owner;
    std::span<const pixman_box32_t> boxes;
};

// The glyphs one after another, as cairo draws glyphs whose boxes do not meet.
void InkGlyphs(const PixelArea& area, const std::vector<std::pair<const GlyphImage*, std::pair<int, int>>>& placed,
               uint32_t colour) {
    const uint32_t* ink = InkByCoverage(colour);
    for (const auto& [image, at] : placed) {
        const int ox = at.first + image->left, oy = at.second + image->top;
        for (const pixman_box32_t& b : area.boxes) {
            const int x0 = std::max(b.x1, at.first + image->box.x1), x1 = std::min(b.x2, at.first + image->box.x2);
            const int y0 = std::max(b.y1, at.second + image->box.y1), y1 = std::min(b.y2, at.second + image->box.y2);
            if (x1 <= x0)
                continue;
            for (int y = y0; y < y1; ++y) {
                uint32_t* out = area.row(area.owner, y);
                const uint8_t* m = &image->coverage[static_cast<size_t>(y - oy) * image->width + (x0 - ox)];
                InkRow(out + x0, m, x1 - x0, colour, ink);
            }
        }
    }
}

// dst + src on each byte, held at 255, sixteen at a time; both may be read and dst written (unchanged) up to
// kCoverageSlack bytes past the count.
void AddCoverage(uint8_t* dst, const uint8_t* src, int count) {
    alignas(16) static constexpr uint8_t kLanes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < count; i += 16) {
        const int n = std::min(16, count - i);
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLanes + 16 - n));
        auto* out = reinterpret_cast<__m128i*>(dst + i);
        const __m128i add = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), lanes);
        _mm_storeu_si128(out, _mm_adds_epu8(_mm_loadu_si128(out), add));
    }
}

// Coverage for a line, kept between lines up to a size.
thread_local std::vector<uint8_t> t_lineCoverage;

using PlacedGlyphs = std::vector<std::pair<const GlyphImage*, std::pair<int, int>>>;

// The box of the glyphs' inked pixels; empty (x1 >= x2) where none has ink.
pixman_box32_t InkedBox(const PlacedGlyphs& placed) {
    pixman_box32_t all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& [image, at] : placed)
        if (image->box.x1 < image->box.x2)
            all = {std::min(all.x1, at.first + image->box.x1), std::min(all.y1, at.second + image->box.y1),
                   std::max(all.x2, at.first + image->box.x2), std::max(all.y2, at.second + image->box.y2)};
    return all;
}

// The glyphs' coverages added into `mask` over `all` (a row is all.x2 - all.x1 wide), which holds kCoverageSlack
// bytes more.
void AddGlyphCoverage(const PlacedGlyphs& placed, const pixman_box32_t& all, uint8_t* mask) {
    const int width = all.x2 - all.x1;
    std::memset(mask, 0, static_cast<size_t>(width) * (all.y2 - all.y1));
    for (const auto& [image, at] : placed) {
        const pixman_box32_t& b = image->box;
        for (int y = b.y1; y < b.y2; ++y)
            AddCoverage(mask + static_cast<size_t>(at.second + y - all.y1) * width + (at.first + b.x1 - all.x1),
                        &image->coverage[static_cast<size_t>(y - image->top) * image->width + (b.x1 - image->left)],
                        b.x2 - b.x1);
    }
}

// The colour through a coverage over `all`, over the pixels of the area.
void InkCoverage(const PixelArea& area, const uint8_t* mask, const pixman_box32_t& all, uint32_t colour) {
    const int width = all.x2 - all.x1;
    const uint32_t* ink = InkByCoverage(colour);
    for (const pixman_box32_t& b : area.boxes) {
        const int x0 = std::max(b.x1, all.x1), x1 = std::min(b.x2, all.x2);
        const int y0 = std::max(b.y1, all.y1), y1 = std::min(b.y2, all.y2);
        if (x1 <= x0)
            continue;
        for (int y = y0; y < y1; ++y)
            InkRow(area.row(area.owner, y) + x0, &mask[static_cast<size_t>(y - all.y1) * width + (x0 - all.x1)],
                   x1 - x0, colour, ink);
    }
}

// The glyphs added into one coverage first, as cairo draws glyphs whose boxes meet; glyphs that share no pixel come
// out the same so as one after another, in one pass over each row.
void InkGlyphsCombined(const PixelArea& area, const PlacedGlyphs& placed, uint32_t colour) {
    const pixman_box32_t all = InkedBox(placed);
    if (all.x1 >= all.x2)
        return;
    const size_t size = static_cast<size_t>(all.x2 - all.x1) * (all.y2 - all.y1);
    constexpr size_t kScratchCoverage = 1 << 16;
    std::vector<uint8_t> large;
    uint8_t* mask = nullptr;
    if (size <= kScratchCoverage) {
        if (t_lineCoverage.size() < kScratchCoverage + kCoverageSlack)
            t_lineCoverage.resize(kScratchCoverage + kCoverageSlack);
        mask = t_lineCoverage.data();
    } else {
        large.resize(size + kCoverageSlack);
        mask = large.data();
    }
    AddGlyphCoverage(placed, all, mask);
    InkCoverage(area, mask, all, colour);
}

// Bytes of line coverage kept by all lines. Lines drawn again and again keep theirs up to a bound; past it, a
// line's coverage is made for each draw.
std::atomic<size_t> g_keptLineCoverage{0};
constexpr size_t kMostKeptLineCoverage = 8 << 20;
constexpr size_t kMostLineCoverage = 4096; // bytes one line may keep

uint32_t* VectorRow(void* owner, int y) {
    auto* v = static_cast<std::pair<std::vector<uint32_t>*, int>*>(owner);
    return v->first->data() + static_cast<size_t>(y) * v->second;
}

uint32_t* BitmapRow(void* owner, int y) {
    return static_cast<BitmapObject*>(owner)->Row(y);
}

} // namespace

GlyphLine::~GlyphLine() {
    for (const Placement& p : m_placements)
        g_keptLineCoverage -= p.coverage.size();
    if (font)
        g_object_unref(font);
}

const GlyphLine::Placement* GlyphLine::FindOrPlace(double fx, double fy, bool mayProbe) const {
    for (const Placement& p : m_placements)
        if (p.fx == fx && p.fy == fy)
            return p.at.empty() ? nullptr : &p;
    // A line drawn at many fractions (an animation) is left to cairo.
    constexpr size_t kPlacementsPerLine = 4;
    if (m_placements.size() >= kPlacementsPerLine || glyphs.empty())
        return nullptr;
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!scaled || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // Glyphs that share no pixel come out the same one after another and combined; combined is the cheaper.
    Placement placed{fx, fy, true, {}};
    placed.at.reserve(glyphs.size());
    std::vector<std::pair<const GlyphImage*, std::pair<int, int>>> list;
    list.reserve(glyphs.size());
    bool meet = false;
    for (const Glyph& g : glyphs) {
        // Cairo rounds each glyph's place to the nearest pixel, halves up.
        const double gx = fx + double(g.x) / PANGO_SCALE;
        const double gy = g.y ? fy + double(g.y) / PANGO_SCALE : fy;
        const int x = static_cast<int>(std::floor(gx + 0.5));
        const int y = static_cast<int>(std::floor(gy + 0.5));
        const GlyphImage* image = GlyphImageFor(font, scaled, g.index);
        if (!image) {
            m_placements.push_back(Placement{fx, fy, false, {}});
            return nullptr;
        }
        // Glyphs that ink one pixel both come out differently one after another and combined.
        for (const auto& [other, at] : list)
            meet = meet || InkSharesPixel(*image, x, y, *other, at.first, at.second);
        placed.at.emplace_back(x, y);
        list.push_back({image, {x, y}});
    }
    if (meet && !mayProbe)
        return nullptr; // not kept: a later show may probe
    if (meet) {
        // Which way cairo draws these glyphs is learnt from cairo: the line drawn by cairo and both ways here over
        // the same pixels, in three pairs of colours; the way that matched every time is cairo's.
        pixman_box32_t all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const auto& [image, at] : list)
            all = {std::min(all.x1, at.first + image->left), std::min(all.y1, at.second + image->top),
                   std::max(all.x2, at.first + image->left + image->width),
                   std::max(all.y2, at.second + image->top + image->height)};
        const int kx = 1 - all.x1, ky = 1 - all.y1;
        const int width = all.x2 - all.x1 + 2, height = all.y2 - all.y1 + 2;
        bool sequential = true, combined = true;
        std::vector<cairo_glyph_t> shown;
        shown.reserve(glyphs.size());
        for (const Glyph& g : glyphs)
            shown.push_back({g.index, fx + double(g.x) / PANGO_SCALE, g.y ? fy + double(g.y) / PANGO_SCALE : fy});
        const uint32_t probes[3][2] = {{0xFF808080, 0xFF203040}, {0xFFC0A0E0, 0xE1383838}, {0xFF2F6F1F, 0x30302820}};
        for (const auto& probe : probes) {
            std::vector<uint32_t> byCairo(static_cast<size_t>(width) * height, probe[0]);
            std::vector<uint32_t> oneByOne = byCairo, throughMask = byCairo;
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(byCairo.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
            cairo_t* cr = cairo_create(surface);
            const uint32_t c = probe[1];
            cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                  (c >> 24) / 255.0);
            const uint32_t ink = CairoSolidPixel(c);
            cairo_set_scaled_font(cr, scaled);
            std::vector<cairo_glyph_t> moved = shown;
            for (cairo_glyph_t& g : moved) {
                g.x += kx;
                g.y += ky;
            }
            cairo_show_glyphs(cr, moved.data(), static_cast<int>(moved.size()));
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
            std::vector<std::pair<const GlyphImage*, std::pair<int, int>>> probeList = list;
            for (auto& [image, at] : probeList)
                at = {at.first + kx, at.second + ky};
            std::pair<std::vector<uint32_t>*, int> rowsA{&oneByOne, width}, rowsB{&throughMask, width};
            const pixman_box32_t probeBox{0, 0, width, height};
            InkGlyphs(PixelArea{VectorRow, &rowsA, {&probeBox, 1}}, probeList, ink);
            InkGlyphsCombined(PixelArea{VectorRow, &rowsB, {&probeBox, 1}}, probeList, ink);
            sequential = sequential && oneByOne == byCairo;
            combined = combined && throughMask == byCairo;
        }
        if (sequential == combined) {
            m_placements.push_back(Placement{fx, fy, false, {}});
            return nullptr;
        }
        placed.combined = combined;
        placed.meets = true;
    }
    pixman_box32_t reach{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& [image, at] : list)
        reach = {std::min(reach.x1, at.first + image->left), std::min(reach.y1, at.second + image->top),
                 std::max(reach.x2, at.first + image->left + image->width),
                 std::max(reach.y2, at.second + image->top + image->height)};
    placed.reach[0] = reach.x1;
    placed.reach[1] = reach.y1;
    placed.reach[2] = reach.x2;
    placed.reach[3] = reach.y2;
    if (placed.combined) {
        const pixman_box32_t box = InkedBox(list);
        const size_t size = box.x1 < box.x2 ? static_cast<size_t>(box.x2 - box.x1) * (box.y2 - box.y1) : 0;
        if (size > 0 && size <= kMostLineCoverage &&
            g_keptLineCoverage.fetch_add(size + kCoverageSlack) + size + kCoverageSlack <= kMostKeptLineCoverage) {
            placed.coverage.resize(size + kCoverageSlack);
            AddGlyphCoverage(list, box, placed.coverage.data());
            placed.box[0] = box.x1;
            placed.box[1] = box.y1;
            placed.box[2] = box.x2;
            placed.box[3] = box.y2;
        } else if (size > 0 && size <= kMostLineCoverage) {
            g_keptLineCoverage -= size + kCoverageSlack;
        }
    }
    return &m_placements.emplace_back(std::move(placed));
}

bool GlyphLine::DrawDirect(cairo_t* cr, BitmapObject* target, const cairo_region_t* clip, uint32_t colour) const {
    // A line shown once (a table's new page) is worth placing only where that is cheap: a probe of how cairo
    // combines glyphs that meet costs more than cairo drawing the line, and waits for a line shown again.
    const bool shownBefore = m_shown;
    m_shown = true;
    double offsetX = 0, offsetY = 0;
    cairo_surface_get_device_offset(cairo_get_target(cr), &offsetX, &offsetY);
    if (offsetX != 0 || offsetY != 0)
        return false;
    double originX = 0, originY = 0;
    cairo_get_current_point(cr, &originX, &originY);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // As cairo places them: the glyph in user space, then the transform's move added.
    const double deviceX = (originX + double(x) / PANGO_SCALE) + m.x0;
    const double deviceY = (originY + double(baseline) / PANGO_SCALE) + m.y0;
    constexpr double kFar = 1 << 20;
    if (!(deviceX >= 0 && deviceY >= 0 && deviceX < kFar && deviceY < kFar))
        return false;
    const double wholeX = std::floor(deviceX), wholeY = std::floor(deviceY);
    const Placement* placed = FindOrPlace(deviceX - wholeX, deviceY - wholeY, shownBefore);
    if (!placed)
        return false;
    const int ox = static_cast<int>(wholeX), oy = static_cast<int>(wholeY);
    // The clip's boxes, in a buffer kept between draws: a line drawn costs no allocation.
    thread_local std::vector<pixman_box32_t> t_boxes;
    std::vector<pixman_box32_t>& boxes = t_boxes;
    boxes.clear();
    const pixman_box32_t whole{0, 0, target->Width(), target->Height()};
    if (clip) {
        for (int i = 0; i < cairo_region_num_rectangles(clip); ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(clip, i, &r);
            const pixman_box32_t b{std::max(r.x, whole.x1), std::max(r.y, whole.y1), std::min(r.x + r.width, whole.x2),
                                   std::min(r.y + r.height, whole.y2)};
            if (b.x1 < b.x2 && b.y1 < b.y2)
                boxes.push_back(b);
        }
    } else {
        boxes.push_back(whole);
    }
    const PixelArea area{BitmapRow, target, boxes};
    // cairo leaves out glyphs lying far outside the clip before it chooses how to composite the others, so a
    // line of glyphs that meet, reaching past the clip, may be composited otherwise than its placement learnt: it
    // goes through cairo. Glyphs that share no pixel come out alike either way, cut at the clip's whole pixels.
    if (area.boxes.empty())
        return false;
    pixman_box32_t extent = area.boxes.front();
    for (const pixman_box32_t& b : area.boxes)
        extent = {std::min(extent.x1, b.x1), std::min(extent.y1, b.y1), std::max(extent.x2, b.x2),
                  std::max(extent.y2, b.y2)};
    if (placed->meets && (ox + placed->reach[0] < extent.x1 || oy + placed->reach[1] < extent.y1 ||
                          ox + placed->reach[2] > extent.x2 || oy + placed->reach[3] > extent.y2))
        return false;
    if (!placed->coverage.empty()) {
        target->BeginDirectAccess();
        InkCoverage(area, placed->coverage.data(),
                    {ox + placed->box[0], oy + placed->box[1], ox + placed->box[2], oy + placed->box[3]}, colour);
        target->EndDirectAccess();
        return true;
    }
    cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    BoundGlyphImages();
    PlacedGlyphs list;
    list.reserve(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphImage* image = GlyphImageFor(font, scaled, glyphs[i].index);
        if (!image)
            return false;
        list.push_back({image, {ox + placed->at[i].first, oy + placed->at[i].second}});
    }
    target->BeginDirectAccess();
    if (placed->combined)
        InkGlyphsCombined(area, list, colour);
    else
        InkGlyphs(area, list, colour);
    target->EndDirectAccess();
    return true;
}

namespace {

// What a string's layout depends on; where the layout rectangle lies does not change it. Looked up as views of
// the caller's text, font and tab stops, so that a string found costs no copies; stored as ShapeKey.
struct ShapeKeyView {
    std::wstring_view text;
    std::wstring_view face;
    double em{0};
    int style{0};
    int mode{0};
    int flags{0};
    int hotkey{0};
    int trimming{0};
    int align{0};
    bool typographic{false};
    Gdiplus::REAL width{0};
    Gdiplus::REAL height{0};
    const std::vector<Gdiplus::REAL>* tabs{nullptr};
    size_t hash{0}; // HashShape of the rest, worked out once for every look-up of a call
};

// A number's bits, the same for both zeros as they compare equal: cheaper than hashing its bytes.
size_t BitsOf(double v) {
    return v == 0 ? 0 : std::bit_cast<uint64_t>(v);
}

size_t HashShape(const ShapeKeyView& k) {
    size_t h = std::hash<std::wstring_view>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Faces are few: their lengths and ends tell them apart well enough, cheaper than hashing them whole.
    mix(k.face.size() |
        (k.face.empty() ? 0 : static_cast<size_t>(k.face.front()) << 16 | static_cast<size_t>(k.face.back()) << 40));
    mix(BitsOf(k.em));
    mix(static_cast<size_t>(k.style) | (static_cast<size_t>(k.mode) << 8) | (static_cast<size_t>(k.flags) << 16));
    mix(BitsOf(k.width));
    mix(BitsOf(k.height));
    return h;
}

bool SameShapeKey(const ShapeKeyView& a, const ShapeKeyView& b) {
    return a.hash == b.hash && a.text == b.text && a.face == b.face && a.em == b.em && a.style == b.style &&
           a.mode == b.mode && a.flags == b.flags && a.hotkey == b.hotkey && a.trimming == b.trimming &&
           a.align == b.align && a.typographic == b.typographic && a.width == b.width && a.height == b.height &&
           *a.tabs == *b.tabs;
}

// Faces are few: a key points at one copy of its face, which a look-up reads from the cache's lines.
thread_local std::set<std::wstring, std::less<>> t_shapeFaces;

const std::wstring* InternFace(std::wstring_view face) {
    auto found = t_shapeFaces.find(face);
    return &*(found != t_shapeFaces.end() ? found : t_shapeFaces.emplace(face).first);
}

struct ShapeKey {
    explicit ShapeKey(const ShapeKeyView& v)
        : face(InternFace(v.face)), em(v.em), style(v.style), mode(v.mode), flags(v.flags), hotkey(v.hotkey),
          trimming(v.trimming), align(v.align), typographic(v.typographic), width(v.width), height(v.height),
          tabs(*v.tabs), hash(v.hash) {
        wchar_t* room = m_shortText;
        if (v.text.size() > kShortText) {
            m_longText = std::make_unique_for_overwrite<wchar_t[]>(v.text.size());
            room = m_longText.get();
        }
        std::copy(v.text.begin(), v.text.end(), room);
        text = {room, v.text.size()};
    }
    ShapeKey(const ShapeKey&) = delete;
    ShapeKey& operator=(const ShapeKey&) = delete;
    ShapeKeyView View() const {
        return {text, *face, em, style, mode, flags, hotkey, trimming, align, typographic, width, height, &tabs, hash};
    }
    std::wstring_view text; // a short text kept in the key itself, as most are
    const std::wstring* face;
    double em;
    int style;
    int mode;
    int flags;
    int hotkey;
    int trimming;
    int align;
    bool typographic;
    Gdiplus::REAL width;
    Gdiplus::REAL height;
    std::vector<Gdiplus::REAL> tabs;
    size_t hash;

private:
    static constexpr size_t kShortText = 16;
    wchar_t m_shortText[kShortText];
    std::unique_ptr<wchar_t[]> m_longText;
};

// A laid-out string and the measures taken from it.
struct Shape {
    Shape() = default;
    Shape(const Shape&) = delete;
    Shape& operator=(const Shape&) = delete;
    ~Shape() {
        if (layout)
            g_object_unref(layout);
    }
    PangoLayout* layout{nullptr};
    double pad{0};
    double lx{0};
    double textW{0};
    double textH{0};
    PangoRectangle ink{};
    int lines{0};
    bool empty{true};
    bool widthSet{false};
    bool plain{false}; // the entry's line draws it, without the layout
};

// A string the cache holds: its key, its shape and the line drawing plain text, made in one allocation, as a
// table's new page makes hundreds of them a frame. A layout handed out holds its entry.
struct ShapeEntry {
    explicit ShapeEntry(const ShapeKeyView& k) : key(k) {}
    ShapeKey key;
    Shape shape;
    GlyphLine line;

    // Room for the line's glyphs, which a short line finds in the entry itself.
    std::span<GlyphLine::Glyph> GlyphRoom(size_t count) {
        if (count <= kShortLine)
            return {m_shortLine, count};
        m_longLine.resize(count);
        return m_longLine;
    }

private:
    static constexpr size_t kShortLine = 16;
    GlyphLine::Glyph m_shortLine[kShortLine];
    std::vector<GlyphLine::Glyph> m_longLine;
};

// A generation of entries is dropped at once and as many made again: their blocks are kept for the next ones,
// which spares the allocator merging and splitting freed memory. Kept in a plain list of the thread while its
// cache lives (the cache frees them when the thread ends); elsewhere a block is freed at once.
struct KeptBlock {
    KeptBlock* next;
};
thread_local KeptBlock* t_keptBlocks = nullptr;
thread_local size_t t_keptCount = 0;
// The size of every kept block: a block is handed out again only for an object of that size.
thread_local size_t t_keptSize = 0;
thread_local bool t_keepingBlocks = false;

void FreeKeptBlocks() {
    while (KeptBlock* b = t_keptBlocks) {
        t_keptBlocks = b->next;
        ::operator delete(b);
    }
    t_keptCount = 0;
}

template <typename T> struct EntryAllocator {
    using value_type = T;
    EntryAllocator() = default;
    template <typename U> EntryAllocator(const EntryAllocator<U>&) {}
    T* allocate(size_t n) {
        static_assert(sizeof(T) >= sizeof(KeptBlock) && alignof(T) <= alignof(std::max_align_t));
        if (n == 1 && t_keptBlocks && t_keptSize == sizeof(T)) {
            KeptBlock* b = t_keptBlocks;
            t_keptBlocks = b->next;
            --t_keptCount;
            return reinterpret_cast<T*>(b);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) {
        constexpr size_t kMostKept = 2048;
        if (n == 1 && t_keepingBlocks && t_keptCount < kMostKept && (!t_keptBlocks || t_keptSize == sizeof(T))) {
            t_keptSize = sizeof(T);
            t_keptBlocks = new (p) KeptBlock{t_keptBlocks};
            ++t_keptCount;
            return;
        }
        ::operator delete(p);
    }
    template <typename U> bool operator==(const EntryAllocator<U>&) const { return true; }
};

// Laying a string out is far dearer than drawing it: lists and tables draw the same strings at every repaint
// and scroll step. Bounded by count in two generations: when the newer is full it becomes the older and the
// older is dropped, and a string found in the older moves to the newer. A table whose pages show a little more
// than one generation holds so keeps what it draws again, where starting afresh when full dropped all of it.
constexpr size_t kShapesPerGeneration = 2048;

// Both generations in one table, each slot marked with its entry's generation: a new string costs one look-up, not
// one in each. Open addressing over a power-of-two table twice the bound of both, probed linearly; each slot keeps
// its key's hash, so that a look-up mostly reads one slot and compares no other string's text, and turning a
// generation reads no entry it keeps.
class ShapeCache {
public:
    ShapeCache() { t_keepingBlocks = true; }
    ~ShapeCache() {
        Clear();
        t_keepingBlocks = false;
        FreeKeptBlocks();
    }
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // The key's entry, moved to the newer generation where it was in the older; null where it is not held.
    std::shared_ptr<ShapeEntry>* Find(const ShapeKeyView& key) {
        size_t at = SlotOf(key);
        if (at == kNone)
            return nullptr;
        if (m_slots[at].generation != m_generation) {
            --m_older;
            if (m_newer >= kShapesPerGeneration) {
                m_slots[at].generation = m_generation + 1; // kept by the turn, as the next newer generation's
                Turn();
                at = SlotOf(key);
                if (at == kNone)
                    return nullptr; // cannot be: the turn keeps it
            }
            m_slots[at].generation = m_generation;
            ++m_newer;
        }
        return &m_slots[at].entry;
    }

    // For a key not held.
    std::shared_ptr<ShapeEntry>& Insert(std::shared_ptr<ShapeEntry> entry) {
        if (m_slots.empty())
            m_slots.resize(kSlots);
        if (m_newer >= kShapesPerGeneration)
            Turn();
        ++m_newer;
        const uint32_t hash = static_cast<uint32_t>(entry->key.hash);
        return Place(Slot{hash, m_generation, std::move(entry)});
    }

    void Clear() {
        if (m_newer + m_older == 0)
            return;
        for (Slot& s : m_slots)
            s.entry.reset();
        m_newer = m_older = 0;
    }

private:
    struct Slot {
        uint32_t hash{0}; // the key's, cut short
        uint32_t generation{0};
        std::shared_ptr<ShapeEntry> entry; // null in an empty slot
    };
    static constexpr size_t kSlots = 4 * kShapesPerGeneration;
    static constexpr size_t kMask = kSlots - 1;
    static constexpr size_t kNone = SIZE_MAX;

    size_t SlotOf(const ShapeKeyView& key) const {
        if (m_slots.empty())
            return kNone;
        const auto hash = static_cast<uint32_t>(key.hash);
        for (size_t i = hash & kMask;; i = (i + 1) & kMask) {
            const Slot& s = m_slots[i];
            if (!s.entry)
                return kNone;
            if (s.hash == hash && SameShapeKey(s.entry->key.View(), key))
                return i;
        }
    }

    std::shared_ptr<ShapeEntry>& Place(Slot slot) {
        size_t i = slot.hash & kMask;
        while (m_slots[i].entry)
            i = (i + 1) & kMask;
        m_slots[i] = std::move(slot);
        return m_slots[i].entry;
    }

    // The newer generation becomes the older and the older is dropped. The others are placed again where they
    // stand, each run from a slot after an empty one, so that no probe meets a hole the older left before its key.
    void Turn() {
        size_t empty = kNone;
        for (size_t i = 0; i < kSlots; ++i) {
            Slot& s = m_slots[i];
            // Generations are told apart by equality, so that their count may wrap.
            // The pass below starts after a slot empty before the drop: no probe runs across it, so every run
            // is met from its start. A slot the drop empties may lie inside a run that wraps past the end.
            if (!s.entry)
                empty = i;
            else if (s.generation != m_generation && s.generation != m_generation + 1)
                s.entry.reset();
        }
        for (size_t n = 0, i = empty; n < kSlots; ++n) {
            i = (i + 1) & kMask;
            if (m_slots[i].entry && (m_slots[i].hash & kMask) != i)
                Place(std::move(m_slots[i]));
        }
        ++m_generation;
        m_older = m_newer;
        m_newer = 0;
    }

    std::vector<Slot> m_slots;
    uint32_t m_generation{0};
    size_t m_newer{0};
    size_t m_older{0};
};

thread_local ShapeCache t_shapes;
thread_local bool t_plainShaping = true;

// `make` fills a new entry's shape and line.
template <typename Make> std::shared_ptr<ShapeEntry>& FindOrMakeShape(const ShapeKeyView& key, const Make& make) {
    if (std::shared_ptr<ShapeEntry>* found = t_shapes.Find(key))
        return *found;
    // Ever new faces would keep every one: past a bound the cache starts afresh, faces and all.
    constexpr size_t kMostFaces = 256;
    if (t_shapeFaces.size() >= kMostFaces && t_shapeFaces.find(key.face) == t_shapeFaces.end()) {
        t_shapes.Clear();
        t_shapeFaces.clear();
    }
    auto entry = std::allocate_shared<ShapeEntry>(EntryAllocator<ShapeEntry>(), key);
    make(*entry);
    return t_shapes.Insert(std::move(entry));
}

// Plain text (printable ASCII on one line) of a font whose every such character one font of the font set draws
// is one pango item whose analysis depends only on whether the text holds a letter: letters are Latin, and
// digits, signs and spaces take the script of the letters around them or none. Shaping such an item with the
// analysis the layout would have found gives the layout's glyphs, without the itemizing, breaking and line
// building a layout costs for every new text.
struct PlainClass {
    bool ok{false};
    PangoAnalysis analysis{};
    int height{0};   // the line's logical height
    int baseline{0}; // from the top
    // Each plain character shaped alone, where its glyph and place provably do not depend on its neighbours: a
    // text of such characters only is their shapes one after another, without shaping it.
    struct Alone {
        bool known{false};
        PangoGlyph glyph{0};
        PangoGlyphGeometry geometry{};
        PangoRectangle ink{}; // the glyph's, as pango gives it
    };
    static constexpr size_t kCharacters = 0x7F - 0x20;
    std::array<Alone, kCharacters> alone{};
    // Where the font kerns pairs of them: the first glyph's width and offset before each known character, indexed
    // [first][second] by character; the last glyph of a text keeps its own. Empty where no pair is kerned.
    struct Pair {
        int width{0};
        int xOffset{0};
    };
    std::vector<Pair> pairs;
};

struct PlainFont {
    PlainFont() = default;
    PlainFont(const PlainFont&) = delete;
    PlainFont& operator=(const PlainFont&) = delete;
    ~PlainFont() {
        for (PlainClass& c : classes)
            if (c.analysis.font)
                g_object_unref(c.analysis.font);
    }
    PlainClass classes[2]; // [0] with a letter, [1] without
    PangoShapeFlags flags{PANGO_SHAPE_NONE};
};

bool IsPlainCharacter(wchar_t c) {
    return c >= 0x20 && c <= 0x7E;
}

bool IsLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool HasOnlyRealGlyphs(const PangoGlyphString* glyphs) {
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        PangoGlyph g = glyphs->glyphs[i].glyph;
        if (g == PANGO_GLYPH_EMPTY || (g & PANGO_GLYPH_UNKNOWN_FLAG))
            return false;
    }
    return true;
}

void ProbeClass(PangoContext* context, const PangoFontDescription* desc, const char* probe, PlainClass& out) {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, probe, -1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    if (pango_layout_get_line_count(layout) == 1 && line && line->runs && !line->runs->next && logical.y == 0) {
        auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
        const PangoAnalysis& a = run->item->analysis;
        constexpr guint8 kShapingFlags =
            PANGO_ANALYSIS_FLAG_CENTERED_BASELINE | PANGO_ANALYSIS_FLAG_IS_ELLIPSIS | PANGO_ANALYSIS_FLAG_NEED_HYPHEN;
        if (a.font && !a.extra_attrs && !(a.flags & kShapingFlags) && a.level == 0 && HasOnlyRealGlyphs(run->glyphs)) {
            out.analysis = a;
            // The other bits tell the layout about its own item; the copy is no item's.
            out.analysis.flags = 0;
            g_object_ref(out.analysis.font);
            out.height = logical.height;
            out.baseline = pango_layout_get_baseline(layout);
            out.ok = true;
        }
    }
    g_object_unref(layout);
}

// The glyphs a kerning table of the old form holds in a pair, or false where its form is not the plain list of
// pairs (the others are read by rules of their own).
bool CollectKernTablePairs(hb_face_t* face, hb_set_t* out) {
    hb_blob_t* blob = hb_face_reference_table(face, HB_TAG('k', 'e', 'r', 'n'));
    unsigned size = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob, &size));
    auto u16 = [&](size_t at) { return static_cast<unsigned>(data[at] << 8 | data[at + 1]); };
    bool read = true;
    if (size > 0) {
        read = size >= 4 && u16(0) == 0;
        size_t at = 4;
        for (unsigned t = 0, tables = read ? u16(2) : 0; read && t < tables; ++t) {
            // Each subtable: version, length, coverage (format in the high byte; only horizontal, plain values),
            // then the pair count, three search fields and the pairs of left, right and value.
            read = at + 14 <= size && (u16(at + 4) & 0xFF0F) == 0x0001;
            const size_t pairs = read ? u16(at + 6) : 0;
            read = read && at + 14 + pairs * 6 <= size;
            for (size_t i = 0; read && i < pairs; ++i) {
                const size_t pair = at + 14 + i * 6;
                if (u16(pair + 4) != 0) {
                    hb_set_add(out, u16(pair));
                    hb_set_add(out, u16(pair + 2));
                }
            }
            at += 14 + pairs * 6;
        }
    }
    hb_blob_destroy(blob);
    return read;
}

// Whether pango shapes `text` as the character table says, every glyph taking the width and offset its pair gives
// it; where `learn`, the widths and offsets of the pairs are read from it first instead.
bool ShapesAsPairs(PlainClass& c, const std::string& text, PangoShapeFlags flags, bool learn) {
    PangoGlyphString* glyphs = pango_glyph_string_new();
    const int n = static_cast<int>(text.size());
    pango_shape_with_flags(text.data(), n, text.data(), n, &c.analysis, glyphs, flags);
    bool same = glyphs->num_glyphs == n;
    for (int i = 0; same && i < n; ++i) {
        const size_t ch = static_cast<size_t>(text[static_cast<size_t>(i)] - 0x20);
        const PlainClass::Alone& a = c.alone[ch];
        const PangoGlyphInfo& g = glyphs->glyphs[i];
        same =
            a.known && g.glyph == a.glyph && g.geometry.y_offset == a.geometry.y_offset && glyphs->log_clusters[i] == i;
        if (!same)
            break;
        PlainClass::Pair expected{a.geometry.width, a.geometry.x_offset};
        if (i + 1 < n) {
            PlainClass::Pair& pair =
                c.pairs[ch * PlainClass::kCharacters + static_cast<size_t>(text[static_cast<size_t>(i) + 1] - 0x20)];
            if (learn)
                pair = {g.geometry.width, g.geometry.x_offset};
            expected = pair;
        }
        same = g.geometry.width == expected.width && g.geometry.x_offset == expected.xOffset;
    }
    pango_glyph_string_free(glyphs);
    return same;
}

// Whether harfbuzz leaves the old kerning table aside for the plan's script and language: it does where the
// positioning rules it applies have a kerning feature of their own for them (and where the font's features do not
// set kerning themselves, which would take a path of its own).
bool KernTableGivesWay(hb_face_t* face, const hb_segment_properties_t& props, const hb_feature_t* features,
                       unsigned featureCount) {
    for (unsigned i = 0; i < featureCount; ++i)
        if (features[i].tag == HB_TAG('k', 'e', 'r', 'n'))
            return false;
    if (!hb_ot_layout_has_positioning(face))
        return false;
    hb_tag_t scripts[HB_OT_MAX_TAGS_PER_SCRIPT];
    hb_tag_t languages[HB_OT_MAX_TAGS_PER_LANGUAGE];
    unsigned scriptCount = HB_OT_MAX_TAGS_PER_SCRIPT;
    unsigned languageCount = HB_OT_MAX_TAGS_PER_LANGUAGE;
    hb_ot_tags_from_script_and_language(props.script, props.language, &scriptCount, scripts, &languageCount, languages);
    unsigned script = 0, language = 0, feature = 0;
    hb_tag_t chosen = HB_TAG_NONE;
    hb_ot_layout_table_select_script(face, HB_OT_TAG_GPOS, scriptCount, scripts, &script, &chosen);
    hb_ot_layout_script_select_language(face, HB_OT_TAG_GPOS, script, languageCount, languages, &language);
    return hb_ot_layout_language_find_feature(face, HB_OT_TAG_GPOS, script, language, HB_TAG('k', 'e', 'r', 'n'),
                                              &feature);
}

// Fills `c.alone` for the characters whose glyph takes part in nothing harfbuzz would do to plain text besides
// mapping and advancing it, or kerning it with the glyph after it: no substitution or positioning its plan for the
// item's script, language and the font's features would apply can start at the glyph in a text of such glyphs,
// other than pair positioning that moves only a pair's first glyph, and no kerning pair of the old table (where
// harfbuzz reads it) holds it. The pairs are read from pango once, in a text holding each of them as neighbours,
// and checked in a second one: for each class of a font that kerns, two shapings of at most 95 * 95 + 1
// characters (a few milliseconds) and a table of 72 KB. Fonts shaped by tables of other systems are left to
// pango, as is text whose positions pango rounds. A class of texts without letters learns no letters.
void LearnCharactersAlone(PlainClass& c, PangoShapeFlags flags, bool letters) {
    if (flags != PANGO_SHAPE_NONE || c.analysis.level != 0 ||
        (c.analysis.script != PANGO_SCRIPT_LATIN && c.analysis.script != PANGO_SCRIPT_COMMON))
        return;
    hb_font_t* hbFont = pango_font_get_hb_font(c.analysis.font);
    if (!hbFont)
        return;
    hb_face_t* face = hb_font_get_face(hbFont);
    // A variable font's rules may depend on where on its axes pango sets it: such fonts are left to pango.
    if (hb_ot_var_has_data(face))
        return;
    for (hb_tag_t tag : {HB_TAG('m', 'o', 'r', 'x'), HB_TAG('m', 'o', 'r', 't'), HB_TAG('k', 'e', 'r', 'x'),
                         HB_TAG('t', 'r', 'a', 'k')}) {
        hb_blob_t* blob = hb_face_reference_table(face, tag);
        const unsigned size = hb_blob_get_length(blob);
        hb_blob_destroy(blob);
        if (size > 0)
            return;
    }
    // With neither positioning rules nor a kerning table, harfbuzz asks the font's functions for kerning.
    hb_blob_t* kern = hb_face_reference_table(face, HB_TAG('k', 'e', 'r', 'n'));
    const bool kerningTable = hb_blob_get_length(kern) > 0;
    hb_blob_destroy(kern);
    if (!kerningTable && !hb_ot_layout_has_positioning(face))
        return;
    hb_feature_t features[32];
    guint featureCount = 0;
    pango_font_get_features(c.analysis.font, features, G_N_ELEMENTS(features), &featureCount);
    if (featureCount >= G_N_ELEMENTS(features))
        return;
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = c.analysis.script == PANGO_SCRIPT_LATIN ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
    props.language = hb_language_from_string(pango_language_to_string(c.analysis.language), -1);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    std::array<PangoGlyphInfo, PlainClass::kCharacters> shaped{};
    std::vector<uint32_t> text; // the glyphs a plain text may have, sorted
    for (char ch = 0x20; ch < 0x7F; ++ch) {
        if (!letters && IsLetter(static_cast<wchar_t>(ch)))
            continue;
        pango_shape_with_flags(&ch, 1, &ch, 1, &c.analysis, glyphs, flags);
        if (glyphs->num_glyphs != 1 || !HasOnlyRealGlyphs(glyphs))
            continue;
        shaped[static_cast<size_t>(ch - 0x20)] = glyphs->glyphs[0];
        text.push_back(glyphs->glyphs[0].glyph);
    }
    pango_glyph_string_free(glyphs);
    std::sort(text.begin(), text.end());
    text.erase(std::unique(text.begin(), text.end()), text.end());
    hb_set_t* touched = hb_set_create();
    hb_set_t* paired = hb_set_create(); // where only pair lookups that LookupReach::pairOnly accepts act
    if (!KernTableGivesWay(face, props, features, featureCount) && !CollectKernTablePairs(face, touched))
        text.clear();
    // Glyphs some lookup may act on leave the text.
    hb_shape_plan_t* plan = hb_shape_plan_create_cached(face, &props, features, featureCount, nullptr);
    std::vector<uint32_t> starts;
    if (!text.empty()) {
        for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
            hb_blob_t* blob = hb_face_reference_table(face, table);
            unsigned length = 0;
            const auto* data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob, &length));
            const std::span<const uint8_t> bytes(data, length);
            hb_set_t* lookups = hb_set_create();
            hb_ot_shape_plan_collect_lookups(plan, table, lookups);
            for (hb_codepoint_t i = HB_SET_VALUE_INVALID; hb_set_next(lookups, &i);) {
                starts.clear();
                const LookupReach lookup = ReadLookupReach(bytes, table == HB_OT_TAG_GPOS, i, text, starts);
                if (lookup.read)
                    for (uint32_t g : starts)
                        hb_set_add(lookup.pairOnly ? paired : touched, g);
                else // every glyph it names, as harfbuzz lists them
                    hb_ot_layout_lookup_collect_glyphs(face, table, i, nullptr, touched, nullptr, nullptr);
            }
            hb_set_destroy(lookups);
            hb_blob_destroy(blob);
        }
        std::erase_if(text, [&](uint32_t g) { return hb_set_has(touched, g); });
    }
    hb_shape_plan_destroy(plan);
    std::string alone;
    std::string kerned;
    std::string skippable; // alone, but a pair lookup may skip them and pair the glyphs around them
    for (char ch = 0x20; ch < 0x7F; ++ch) {
        const PangoGlyphInfo& g = shaped[static_cast<size_t>(ch - 0x20)];
        if ((!letters && IsLetter(static_cast<wchar_t>(ch))) || !std::binary_search(text.begin(), text.end(), g.glyph))
            continue;
        const hb_ot_layout_glyph_class_t kind = hb_ot_layout_get_glyph_class(face, g.glyph);
        const bool base = kind == HB_OT_LAYOUT_GLYPH_CLASS_UNCLASSIFIED || kind == HB_OT_LAYOUT_GLYPH_CLASS_BASE_GLYPH;
        if (hb_set_has(paired, g.glyph) && !base)
            continue;
        (hb_set_has(paired, g.glyph) ? kerned : base ? alone : skippable) += ch;
        PangoRectangle ink;
        pango_font_get_glyph_extents(c.analysis.font, g.glyph, &ink, nullptr);
        c.alone[static_cast<size_t>(ch - 0x20)] = {true, g.glyph, g.geometry, ink};
    }
    hb_set_destroy(paired);
    hb_set_destroy(touched);
    // Pairs are learnt from one text that has every pair as neighbours, and must shape alike in another that has
    // them among other neighbours (the same backwards); else only the characters alone are kept.
    if (!kerned.empty()) {
        c.pairs.assign(PlainClass::kCharacters * PlainClass::kCharacters, {});
        std::string every = EveryPairOnce(alone + kerned);
        bool same = ShapesAsPairs(c, every, flags, true);
        std::reverse(every.begin(), every.end());
        if (same && ShapesAsPairs(c, every, flags, false)) {
            for (char ch : skippable)
                c.alone[static_cast<size_t>(ch - 0x20)] = {};
            return;
        }
        c.pairs.clear();
        c.pairs.shrink_to_fit();
        for (char ch : kerned)
            c.alone[static_cast<size_t>(ch - 0x20)] = {};
    }
    // What pango makes of all of them in a row must be their shapes one after another.
    alone += skippable;
    if (!alone.empty()) {
        PangoGlyphString* glyphs = pango_glyph_string_new();
        pango_shape_with_flags(alone.data(), static_cast<int>(alone.size()), alone.data(),
                               static_cast<int>(alone.size()), &c.analysis, glyphs, flags);
        bool same = glyphs->num_glyphs == static_cast<int>(alone.size());
        for (int i = 0; same && i < glyphs->num_glyphs; ++i) {
            const PlainClass::Alone& a = c.alone[alone[static_cast<size_t>(i)] - 0x20];
            const PangoGlyphInfo& g = glyphs->glyphs[i];
            same = g.glyph == a.glyph && g.geometry.width == a.geometry.width &&
                   g.geometry.x_offset == a.geometry.x_offset && g.geometry.y_offset == a.geometry.y_offset;
        }
        if (!same)
            c.alone.fill({});
        pango_glyph_string_free(glyphs);
    }
}

bool ShapesAlone(const PlainClass& c, std::wstring_view s) {
    for (wchar_t ch : s)
        if (!c.alone[static_cast<size_t>(ch - 0x20)].known)
            return false;
    return true;
}

// Plain text of characters that shape alone (ShapesAlone), laid into `glyphs` (one a character) as pango would
// shape it, with its width and its ink box as pango_glyph_string_extents gives it: glyphs without ink add nothing,
// and the first with ink starts the box. A new string so costs no shaping and no glyph string.
void LineFromCharactersAlone(const PlainClass& c, std::wstring_view s, std::span<GlyphLine::Glyph> glyphs, int& width,
                             PangoRectangle& ink) {
    ink = {0, 0, 0, 0};
    int inkRight = 0, inkBottom = 0;
    const bool kerned = !c.pairs.empty();
    int position = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t ch = static_cast<size_t>(s[i] - 0x20);
        const PlainClass::Alone& a = c.alone[ch];
        int advance = a.geometry.width;
        int xOffset = a.geometry.x_offset;
        if (kerned && i + 1 < s.size()) {
            const PlainClass::Pair& pair = c.pairs[ch * PlainClass::kCharacters + static_cast<size_t>(s[i + 1] - 0x20)];
            advance = pair.width;
            xOffset = pair.xOffset;
        }
        glyphs[i] = {a.glyph, position + xOffset, a.geometry.y_offset};
        if (a.ink.width != 0 && a.ink.height != 0) {
            const int left = position + a.ink.x + xOffset;
            const int top = a.ink.y + a.geometry.y_offset;
            if (ink.width == 0 || ink.height == 0) {
                ink = {left, top, a.ink.width, a.ink.height};
                inkRight = left + a.ink.width;
                inkBottom = top + a.ink.height;
            } else {
                ink.x = std::min(ink.x, left);
                ink.y = std::min(ink.y, top);
                inkRight = std::max(inkRight, left + a.ink.width);
                inkBottom = std::max(inkBottom, top + a.ink.height);
                ink.width = inkRight - ink.x;
                ink.height = inkBottom - ink.y;
            }
        }
        position += advance;
    }
    width = position;
}

struct PlainFontKey {
    std::wstring face;
    double em;
    int style;
    int mode;
};
struct PlainFontKeyView {
    std::wstring_view face;
    double em;
    int style;
    int mode;
};
// Orders keys and views of them alike, so that a look-up needs no copy of the face.
struct PlainFontLess {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const {
        return std::tuple(std::wstring_view(a.face), a.em, a.style, a.mode) <
               std::tuple(std::wstring_view(b.face), b.em, b.style, b.mode);
    }
};

const PlainFont& PlainFontFor(const std::wstring& face, double em, int style, text::Mode mode) {
    thread_local std::map<PlainFontKey, std::unique_ptr<PlainFont>, PlainFontLess> fonts;
    // Found without copying the face: every new string asks.
    if (auto found = fonts.find(PlainFontKeyView{face, em, style, static_cast<int>(mode)}); found != fonts.end())
        return *found->second;
    // Bounded as the glyph images are; a line keeps its own reference to its font.
    constexpr size_t kMostFonts = 64;
    if (fonts.size() >= kMostFonts)
        fonts.clear();
    std::unique_ptr<PlainFont>& slot = fonts[PlainFontKey{face, em, style, static_cast<int>(mode)}];
    slot = std::make_unique<PlainFont>();
    PangoContext* context = text::Context(mode);
    PangoFontDescription* desc = DescribeGdiplusFont(face, em, style);
    ProbeClass(context, desc,
               " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~",
               slot->classes[0]);
    ProbeClass(context, desc, " !\"#$%&'()*+,-./0123456789:;<=>?@[\\]^_`{|}~", slot->classes[1]);
    pango_font_description_free(desc);
    slot->flags = pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
    for (size_t i = 0; i < std::size(slot->classes); ++i)
        if (slot->classes[i].ok)
            LearnCharactersAlone(slot->classes[i], slot->flags, i == 0);
    return *slot;
}

// The shape of plain text laid out as MakeShape would, with the entry's line drawing it; false where only a layout
// gives it: underlined or struck-out fonts, hotkey marks, text a line cannot hold (it would wrap or take an
// ellipsis).
bool MakePlainShape(std::wstring_view s, const std::wstring& face, double em, int style, const Gdiplus::RectF& rect,
                    const Gdiplus::StringFormat& f, text::Mode mode, double pad, ShapeEntry& entry) {
    using namespace Gdiplus;
    if (s.empty() || (style & (FontStyleUnderline | FontStyleStrikeout)))
        return false;
    bool letter = false;
    bool space = false;
    for (wchar_t c : s) {
        if (!IsPlainCharacter(c))
            return false;
        letter = letter || IsLetter(c);
        space = space || c == L' ';
    }
    const int flags = f.GetFormatFlags();
    const bool hasWidth = rect.Width > 0;
    const bool wrap = hasWidth && !(flags & StringFormatFlagsNoWrap);
    // Where a wrapped line may break is the layout's business; a space is a place to break.
    if (wrap && space)
        return false;
    const StringTrimming trimming = f.GetTrimming();
    const bool ellipsis =
        hasWidth && (trimming == StringTrimmingEllipsisCharacter || trimming == StringTrimmingEllipsisWord ||
                     trimming == StringTrimmingEllipsisPath);
    const bool widthSet = wrap || ellipsis;
    const PlainFont& font = PlainFontFor(face, em, style, mode);
    const PlainClass& c = font.classes[letter ? 0 : 1];
    if (!c.ok)
        return false;

    int lineWidth = 0;
    PangoRectangle ink{};
    bool fits = true;
    std::span<GlyphLine::Glyph> room;
    if (ShapesAlone(c, s)) {
        room = entry.GlyphRoom(s.size());
        LineFromCharactersAlone(c, s, room, lineWidth, ink);
    } else {
        PangoGlyphString* glyphs = pango_glyph_string_new();
        text::Utf8 u = text::ToUtf8(s.data(), static_cast<int>(s.size()));
        const int n = static_cast<int>(u.bytes.size());
        pango_shape_with_flags(u.bytes.data(), n, u.bytes.data(), n, &c.analysis, glyphs, font.flags);
        lineWidth = pango_glyph_string_get_width(glyphs);
        fits = HasOnlyRealGlyphs(glyphs);
        room = entry.GlyphRoom(static_cast<size_t>(glyphs->num_glyphs));
        int position = 0;
        for (int i = 0; i < glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& g = glyphs->glyphs[i];
            room[static_cast<size_t>(i)] = {g.glyph, position + g.geometry.x_offset, g.geometry.y_offset};
            position += g.geometry.width;
        }
        pango_glyph_string_extents(glyphs, c.analysis.font, &ink, nullptr);
        pango_glyph_string_free(glyphs);
    }
    int lineX = 0;
    if (widthSet) {
        const double availW = std::max(1.0, rect.Width - 2 * pad);
        const int layoutWidth = static_cast<int>(availW * PANGO_SCALE);
        // A pixel to spare: a line that fits so closely is left to the layout's own rule.
        fits = fits && lineWidth + PANGO_SCALE <= layoutWidth;
        const StringAlignment align = f.GetAlignment();
        if (align == StringAlignmentFar) {
            lineX = layoutWidth - lineWidth;
        } else if (align == StringAlignmentCenter) {
            lineX = (layoutWidth - lineWidth) / 2;
            if (((layoutWidth | lineWidth) & (PANGO_SCALE - 1)) == 0)
                lineX = PANGO_UNITS_ROUND(lineX);
        }
    }
    if (!fits)
        return false;
    Shape& out = entry.shape;
    GlyphLine& line = entry.line;
    line.glyphs = room;
    line.font = PANGO_FONT(g_object_ref(c.analysis.font));
    line.x = lineX;
    line.baseline = c.baseline;
    out.ink = ink;
    out.ink.x += lineX;
    out.ink.y += c.baseline;
    out.pad = pad;
    out.lx = lineX / double(PANGO_SCALE);
    out.textW = lineWidth / double(PANGO_SCALE);
    out.textH = c.height / double(PANGO_SCALE);
    out.lines = 1;
    out.empty = false;
    out.widthSet = widthSet;
    out.plain = true;
    return true;
}

// Lays the string out into `out`; where `plainInto` (whose shape `out` is) is given, plain text may take its line
// instead of a layout.
void MakeShape(const wchar_t* textIn, int length, const std::wstring& face, double em, int style,
               const Gdiplus::RectF& rect, const Gdiplus::StringFormat& f, text::Mode mode, Shape& out,
               ShapeEntry* plainInto) {
    using namespace Gdiplus;
    // A view of the caller's text where nothing is taken out of it.
    std::wstring_view s(textIn ? textIn : L"", static_cast<size_t>(length));
    std::wstring stripped;
    const int flags = f.GetFormatFlags();

    std::vector<int> hotkeys;
    if (f.GetHotkeyPrefix() != HotkeyPrefixNone) {
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == L'&' && i + 1 < s.size()) {
                ++i;
                if (s[i] != L'&' && f.GetHotkeyPrefix() == HotkeyPrefixShow)
                    hotkeys.push_back(static_cast<int>(stripped.size()));
            }
            stripped += s[i];
        }
        s = stripped;
    }
    if (!(flags & StringFormatFlagsMeasureTrailingSpaces))
        while (!s.empty() && s.back() == L' ')
            s.remove_suffix(1);

    const double pad = f.IsTypographic() ? 0.0 : em / 6.0;
    if (hotkeys.empty() && plainInto && t_plainShaping &&
        MakePlainShape(s, face, em, style, rect, f, mode, pad, *plainInto))
        return;
    PangoFontDescription* desc = DescribeGdiplusFont(face, em, style);
    text::Utf8 u = text::ToUtf8(s.data(), static_cast<int>(s.size()));
    out.layout = text::NewLayout(mode, desc, u, style & FontStyleUnderline, style & FontStyleStrikeout);
    pango_font_description_free(desc);
    PangoLayout* layout = out.layout;
    if (!hotkeys.empty()) {
        PangoAttrList* attrs = pango_layout_get_attributes(layout);
        attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
        for (int c : hotkeys) {
            PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
            a->start_index = static_cast<guint>(u.offsets[c]);
            a->end_index = static_cast<guint>(u.offsets[c + 1]);
            pango_attr_list_insert(attrs, a);
        }
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    if (!f.TabStops().empty()) {
        auto n = static_cast<gint>(f.TabStops().size());
        PangoTabArray* tabs = pango_tab_array_new(n, FALSE);
        double at = 0;
        for (gint i = 0; i < n; ++i) {
            at += f.TabStops()[static_cast<size_t>(i)];
            pango_tab_array_set_tab(tabs, i, PANGO_TAB_LEFT, static_cast<gint>(at * PANGO_SCALE));
        }
        pango_layout_set_tabs(layout, tabs);
        pango_tab_array_free(tabs);
    }

    const bool hasWidth = rect.Width > 0;
    const bool hasHeight = rect.Height > 0;
    const double availW = std::max(1.0, rect.Width - 2 * pad);
    const bool wrap = hasWidth && !(flags & StringFormatFlagsNoWrap);
    const StringTrimming trimming = f.GetTrimming();
    const bool ellipsis =
        hasWidth && (trimming == StringTrimmingEllipsisCharacter || trimming == StringTrimmingEllipsisWord ||
                     trimming == StringTrimmingEllipsisPath);
    bool widthSet = false;
    if (wrap) {
        pango_layout_set_width(layout, static_cast<int>(availW * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        widthSet = true;
    }
    if (ellipsis) {
        pango_layout_set_width(layout, static_cast<int>(availW * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, trimming == StringTrimmingEllipsisPath ? PANGO_ELLIPSIZE_MIDDLE
                                                                                  : PANGO_ELLIPSIZE_END);
        if (wrap && hasHeight)
            pango_layout_set_height(layout, static_cast<int>(rect.Height * PANGO_SCALE));
        widthSet = true;
    }
    const StringAlignment align = f.GetAlignment();
    pango_layout_set_alignment(layout, align == StringAlignmentCenter ? PANGO_ALIGN_CENTER
                                       : align == StringAlignmentFar  ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT);
    PangoRectangle logical;
    pango_layout_get_extents(layout, &out.ink, &logical);
    const double lx = logical.x / double(PANGO_SCALE);
    double textW = logical.width / double(PANGO_SCALE);
    const double textH = s.empty() ? 0 : logical.height / double(PANGO_SCALE);
    if (s.empty())
        textW = 0;
    out.pad = pad;
    out.lx = lx;
    out.textW = textW;
    out.textH = textH;
    out.lines = s.empty() ? 0 : pango_layout_get_line_count(layout);
    out.empty = s.empty();
    out.widthSet = widthSet;
}

} // namespace

void SetPlainShaping(bool allowed) {
    t_plainShaping = allowed;
    t_shapes.Clear();
}

bool ShapesFromCharacterTable(const std::wstring& text, const std::wstring& face, double emPixels, int style,
                              text::Mode mode) {
    bool letter = false;
    for (wchar_t ch : text) {
        if (!IsPlainCharacter(ch))
            return false;
        letter = letter || IsLetter(ch);
    }
    const PlainClass& c = PlainFontFor(face, emPixels, style, mode).classes[letter ? 0 : 1];
    return !text.empty() && c.ok && ShapesAlone(c, text);
}

StringLayout LayoutString(const wchar_t* textIn, int length, const std::wstring& face, double em, int style,
                          const Gdiplus::RectF& rect, const Gdiplus::StringFormat* format, text::Mode mode,
                          bool needLayout) {
    using namespace Gdiplus;
    static const StringFormat kDefault;
    const StringFormat& f = format ? *format : kDefault;
    if (!textIn)
        length = 0;
    else if (length < 0)
        length = static_cast<int>(wcslen(textIn));
    const int flags = f.GetFormatFlags();
    ShapeKeyView key{std::wstring_view(textIn ? textIn : L"", static_cast<size_t>(length)),
                     face,
                     em,
                     style,
                     static_cast<int>(mode),
                     flags,
                     static_cast<int>(f.GetHotkeyPrefix()),
                     static_cast<int>(f.GetTrimming()),
                     static_cast<int>(f.GetAlignment()),
                     f.IsTypographic(),
                     rect.Width,
                     rect.Height,
                     &f.TabStops()};
    key.hash = HashShape(key);
    const std::shared_ptr<ShapeEntry>& entry = FindOrMakeShape(
        key, [&](ShapeEntry& e) { MakeShape(textIn, length, face, em, style, rect, f, mode, e.shape, &e); });
    Shape& shape = entry->shape;
    if (needLayout && !shape.layout) {
        Shape full;
        MakeShape(textIn, length, face, em, style, rect, f, mode, full, nullptr);
        std::swap(shape.layout, full.layout);
    }
    const double pad = shape.pad;
    const double lx = shape.lx;
    const double textW = shape.textW;
    const double textH = shape.textH;
    const bool empty = shape.empty;
    const bool widthSet = shape.widthSet;
    const bool hasWidth = rect.Width > 0;
    const bool hasHeight = rect.Height > 0;
    const StringAlignment align = f.GetAlignment();
    StringLayout out;
    if (shape.plain && !needLayout)
        out.line = std::shared_ptr<const GlyphLine>(entry, &entry->line);
    else
        out.layout = PANGO_LAYOUT(g_object_ref(shape.layout));

    double x = rect.X + pad;
    if (!widthSet) {
        if (hasWidth) {
            if (align == StringAlignmentCenter)
                x = rect.X + (rect.Width - textW) / 2;
            else if (align == StringAlignmentFar)
                x = rect.X + rect.Width - pad - textW;
        } else {
            if (align == StringAlignmentCenter)
                x = rect.X - textW / 2;
            else if (align == StringAlignmentFar)
                x = rect.X - pad - textW;
        }
    }
    double y = rect.Y;
    const StringAlignment lineAlign = f.GetLineAlignment();
    if (lineAlign == StringAlignmentCenter)
        y = hasHeight ? rect.Y + (rect.Height - textH) / 2 : rect.Y - textH / 2;
    else if (lineAlign == StringAlignmentFar)
        y = hasHeight ? rect.Y + rect.Height - textH : rect.Y - textH;

    out.x = x;
    out.y = y;
    out.box = RectF(static_cast<REAL>(x + (widthSet ? lx : 0) - pad), static_cast<REAL>(y),
                    static_cast<REAL>(empty ? 0 : textW + 2 * pad), static_cast<REAL>(textH));
    out.fitted = length;
    out.lines = shape.lines;
    out.clip = hasWidth && hasHeight && !(flags & StringFormatFlagsNoClip);
    out.ink = RectF(static_cast<REAL>(shape.ink.x / double(PANGO_SCALE)),
                    static_cast<REAL>(shape.ink.y / double(PANGO_SCALE)),
                    static_cast<REAL>(shape.ink.width / double(PANGO_SCALE)),
                    static_cast<REAL>(shape.ink.height / double(PANGO_SCALE)));
    return out;
}

uint32_t CairoSolidPixel(uint32_t argb) {
    uint32_t pixel = 0;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return pixel;
}

} // namespace platform::gdi

namespace Gdiplus {

namespace {

double UnitToPixels(Unit unit, double dpi) {
    switch (unit) {
    case UnitPoint:
        return dpi / 72.0;
    case UnitInch:
        return dpi;
    case UnitDocument:
        return dpi / 300.0;
    case UnitMillimeter:
        return dpi / 25.4;
    default:
        return 1.0;
    }
}

double ScreenDpi() {
    return GetDisplayMetrics().dpi;
}

} // namespace

FontFamily::FontFamily(const WCHAR* name, void*) {
    if (!name) {
        m_status = InvalidParameter;
        return;
    }
    m_name = name;
    // Every face resolves to an installed family through the substitution table.
    if (m_name.empty())
        m_name = L" ";
}

Status FontFamily::GetFamilyName(LPWSTR name, LANGID) const {
    if (!name)
        return m_status = InvalidParameter;
    size_t n = std::min<size_t>(m_name.size(), LF_FACESIZE - 1);
    wmemcpy(name, m_name.data(), n);
    name[n] = 0;
    return Ok;
}

namespace {

// Design-unit metrics on a 2048-unit em.
struct DesignMetrics {
    double ascent, descent, line;
};

DesignMetrics FamilyMetrics(const std::wstring& face, int style) {
    PangoFontDescription* d = DescribeGdiplusFont(face, 2048, style);
    text::Metrics m = text::FontMetrics(text::Mode::Smooth, d);
    pango_font_description_free(d);
    return {m.ascent, m.descent, GdiplusLineHeight(face, 2048, style)};
}

} // namespace

UINT16 FontFamily::GetEmHeight(INT) const {
    return 2048;
}
UINT16 FontFamily::GetCellAscent(INT style) const {
    return static_cast<UINT16>(std::lround(FamilyMetrics(m_name, style).ascent));
}
UINT16 FontFamily::GetCellDescent(INT style) const {
    return static_cast<UINT16>(std::lround(FamilyMetrics(m_name, style).descent));
}
UINT16 FontFamily::GetLineSpacing(INT style) const {
    return static_cast<UINT16>(std::lround(FamilyMetrics(m_name, style).line));
}

const FontFamily* FontFamily::GenericSansSerif() {
    static const FontFamily f(L"Microsoft Sans Serif");
    return &f;
}
const FontFamily* FontFamily::GenericSerif() {
    static const FontFamily f(L"Times New Roman");
    return &f;
}
const FontFamily* FontFamily::GenericMonospace() {
    static const FontFamily f(L"Courier New");
    return &f;
}

Font::Font(const WCHAR* familyName, REAL emSize, INT style, Unit unit, void*)
    : m_face(familyName ? familyName : L""), m_size(emSize), m_style(style), m_unit(unit) {
    if (!familyName || !(emSize > 0) || unit == UnitDisplay)
        m_status = InvalidParameter;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : Font(family && family->GetLastStatus() == Ok ? family->Name().c_str() : nullptr, emSize, style, unit) {}

Font::Font(HDC, const LOGFONTW* logfont) {
    if (!logfont) {
        m_status = InvalidParameter;
        return;
    }
    InitFromLogFont(*logfont);
}

Font::Font(HDC, HFONT font) {
    LOGFONTW lf{};
    if (GetObjectW(font, sizeof lf, &lf) != sizeof lf) {
        m_status = InvalidParameter;
        return;
    }
    InitFromLogFont(lf);
}

Font::Font(HDC dc) : Font(dc, static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT))) {}

Font::Font(const Font& other)
    : m_face(other.m_face), m_size(other.m_size), m_style(other.m_style), m_unit(other.m_unit),
      m_status(other.m_status) {}

Font::~Font() = default;

void Font::InitFromLogFont(const LOGFONTW& lf) {
    FontObject probe(lf);
    m_face.assign(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    m_size = static_cast<REAL>(probe.EmPixels());
    m_unit = UnitPixel;
    m_style = (lf.lfWeight >= FW_SEMIBOLD ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0) |
              (lf.lfUnderline ? FontStyleUnderline : 0) | (lf.lfStrikeOut ? FontStyleStrikeout : 0);
}

REAL Font::EmPixels() const {
    // Pixel sizes, the common case, need no screen: asking for one takes the screen's lock at every string drawn.
    const bool byDpi = m_unit == UnitPoint || m_unit == UnitInch || m_unit == UnitDocument || m_unit == UnitMillimeter;
    return static_cast<REAL>(m_size * UnitToPixels(m_unit, byDpi ? ScreenDpi() : 0.0));
}

Status Font::GetFamily(FontFamily* family) const {
    if (!family)
        return m_status = InvalidParameter;
    *family = FontFamily(m_face.c_str());
    return Ok;
}

REAL Font::GetHeight(REAL dpi) const {
    if (m_status != Ok)
        return 0;
    double ratio = GdiplusLineHeight(m_face, 100, m_style) / 100.0;
    return static_cast<REAL>(m_size * ratio * UnitToPixels(m_unit, dpi));
}

REAL Font::GetHeight(const Graphics* graphics) const {
    return GetHeight(graphics ? graphics->GetDpiY() : static_cast<REAL>(ScreenDpi()));
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* lf) const {
    if (!lf)
        return m_status = InvalidParameter;
    *lf = LOGFONTW{};
    lf->lfHeight = -static_cast<LONG>(std::lround(EmPixels()));
    lf->lfWeight = (m_style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf->lfItalic = (m_style & FontStyleItalic) ? 1 : 0;
    lf->lfUnderline = (m_style & FontStyleUnderline) ? 1 : 0;
    lf->lfStrikeOut = (m_style & FontStyleStrikeout) ? 1 : 0;
    lf->lfCharSet = DEFAULT_CHARSET;
    size_t n = std::min<size_t>(m_face.size(), LF_FACESIZE - 1);
    wmemcpy(lf->lfFaceName, m_face.data(), n);
    return Ok;
}

const StringFormat* StringFormat::GenericDefault() {
    static const StringFormat f;
    return &f;
}

const StringFormat* StringFormat::GenericTypographic() {
    static const StringFormat f = [] {
        StringFormat t(StringFormatFlagsNoFitBlackBox | StringFormatFlagsLineLimit | StringFormatFlagsNoClip);
        t.m_trimming = StringTrimmingNone;
        t.m_typographic = true;
        return t;
    }();
    return &f;
}

Status StringFormat::SetTabStops(REAL firstTabOffset, INT count, const REAL* tabStops) {
    if (count < 0 || (count > 0 && !tabStops))
        return InvalidParameter;
    m_tabs.clear();
    for (INT i = 0; i < count; ++i)
        m_tabs.push_back(i == 0 ? firstTabOffset + tabStops[0] : tabStops[i]);
    return Ok;
}

} // namespace Gdiplus
