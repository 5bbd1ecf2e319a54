// Fonts, text drawing and text measuring on a device context.

#include "platform/gdi/Gdi.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/FontMap.h"
#include "platform/gdi/TextEngine.h"

#include <immintrin.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

using namespace platform::gdi;

namespace platform::gdi {

namespace {

// The em size, in pixels, of a font whose lfHeight is 0, that is, when the caller states no size.
constexpr double kDefaultEmPixels = 12;

// Builds the Pango description of a LOGFONT's face, weight and slant at a given em size. The size
// is a separate argument and lf.lfHeight is ignored here, which lets EmForCellHeight probe one
// face at several sizes. The caller owns the result and frees it with pango_font_description_free.
PangoFontDescription* DescribeFace(const LOGFONTW& lf, double emPixels) {
    PangoFontDescription* d = pango_font_description_new();
    // The length is bounded because a name that fills the whole array has no terminator.
    std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    std::string family = ResolveFontFamily(face);
    pango_font_description_set_family(d, family.c_str());
    // An absolute size is in device units, so no dpi scaling is applied to it. Pango counts 1024
    // units to the pixel: 12 pixels become 12288.
    pango_font_description_set_absolute_size(d, emPixels * PANGO_SCALE);
    // Zero or less means "no preference" and becomes normal weight. Other values are pulled into
    // 100 to 1000, so 50 becomes 100 and 1200 becomes 1000.
    int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
    pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(d, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// The em size that gives a line of exactly `cell` pixels as the text is laid out (hinted metrics round each
// of ascent and descent up, so the design ratio alone can come out a pixel taller).
double EmForCellHeight(const LOGFONTW& lf, int cell) {
    // Results are shared by all threads, because finding one takes several layouts. The key holds
    // exactly the fields that DescribeFace reads, plus the cell height. A further LOGFONT field
    // used by DescribeFace must be added to the key too, or fonts that differ in it would share a
    // wrong size.
    static std::mutex mutex;
    static std::map<std::tuple<std::wstring, LONG, BYTE, int>, double> known;
    std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    auto key = std::make_tuple(face, lf.lfWeight, lf.lfItalic, cell);
    {
        // The lock covers the lookup but not the measuring below, so a slow probe does not hold up
        // other threads. Two threads may therefore work out the same key at the same time.
        std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end())
            return it->second;
    }
    // Height in pixels, with its fraction, of one laid-out line at the given em size. The logical
    // box is used since a space has no ink.
    auto lineHeight = [&](text::Mode mode, double em) {
        PangoFontDescription* probe = DescribeFace(lf, em);
        PangoLayout* layout = text::NewLayout(mode, probe, text::ToUtf8(L" ", 1));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        pango_font_description_free(probe);
        return logical.height / double(PANGO_SCALE);
    };
    // A large size in smooth mode gives the face's ratio of line height to em with little rounding
    // in it.
    double designCell = lineHeight(text::Mode::Smooth, 100);
    // Scales that ratio to the wanted cell: with a line of 125 at em 100, a cell of 20 gives 20 *
    // 100 / 125 = 16. If the probe has no height, the cell itself is the first guess. The loop
    // then shrinks the em while the hinted line is too tall: from 16 it goes to 16 - 16 * 0.5 / 20
    // = 15.6. The 1e-6 keeps a floating-point residue from counting as a whole extra pixel, and
    // after six steps the em reached is taken as it is. The cell must be above zero, as it is a
    // divisor.
    double em = designCell > 0 ? cell * 100.0 / designCell : cell;
    // Each step takes about half a pixel off the line; one or two steps are the rule.
    for (int step = 0; step < 6 && std::ceil(lineHeight(text::Mode::Gdi, em) - 1e-6) > cell; ++step)
        em -= em * 0.5 / cell;
    std::lock_guard lock(mutex);
    // Bounds the memory used by dropping the whole table; later calls measure again.
    if (known.size() > 4096)
        known.clear();
    // If another thread stored this key in the meantime, emplace keeps that entry.
    known.emplace(key, em);
    return em;
}

} // namespace

// Works on its own copy of the LOGFONT, so the caller's structure is left alone. The order
// matters: the name is terminated first, the em size comes from the copy, the description needs
// the em size, and the cache id needs the description.
FontObject::FontObject(const LOGFONTW& lf) : GdiObject(ObjectKind::Font), m_log(lf) {
    // A name that fills the array loses its last character here, so code that reads up to the
    // terminator stops inside the array.
    m_log.lfFaceName[LF_FACESIZE - 1] = 0;
    // A negative height is the em size itself: -16 gives 16 pixels. Converting to double before
    // negating keeps the lowest LONG value from overflowing.
    if (lf.lfHeight < 0)
        m_emPixels = -static_cast<double>(lf.lfHeight);
    else if (lf.lfHeight > 0) // a positive height is the cell height: ascent plus descent
        m_emPixels = EmForCellHeight(m_log, lf.lfHeight);
    else
        m_emPixels = kDefaultEmPixels;
    // The description carries neither underline nor strikeout, so both are passed to FontCacheId
    // separately. The id stands for the font in the run keys further down.
    m_desc = DescribeFace(m_log, m_emPixels);
    m_cacheId = text::FontCacheId(m_desc, m_log.lfUnderline, m_log.lfStrikeOut);
}

FontObject::~FontObject() {
    // Releases the description that DescribeFace handed over in the constructor.
    pango_font_description_free(m_desc);
}

} // namespace platform::gdi

namespace {

using text::LineBox;

// The line height and ascent that belong to the font itself, whatever text is drawn with it. The
// measuring calls use it as their minimum height.
LineBox FontLineBox(const FontObject* font) {
    return text::FontLineBox(font->CacheId(), font->Description());
}

// Lays out text with the DC's current font, in the same Gdi mode that EmForCellHeight fits its
// sizes to, so a requested cell height also holds for drawn text. Underline and strikeout come
// from the LOGFONT because the description lacks them. The caller releases the layout with
// g_object_unref.
PangoLayout* DcLayout(DeviceContext* dc, const text::Utf8& u) {
    const LOGFONTW& lf = dc->S().font->Log();
    return text::NewLayout(text::Mode::Gdi, dc->S().font->Description(), u, lf.lfUnderline, lf.lfStrikeOut);
}

// Underlines single characters of a layout. The entries of `chars` are indices into the wide text,
// while Pango wants UTF-8 byte ranges, so u.offsets translates: in "éx", character 1 covers bytes
// 2 to 3. The entry after the last character is read as well, so the offsets need one more element
// than the text has characters.
void UnderlineChars(PangoLayout* layout, const text::Utf8& u, const std::vector<int>& chars) {
    if (chars.empty())
        return;
    // The returned list belongs to the layout. It is copied so that attributes already set, such
    // as strikeout, are kept while new ones are added.
    PangoAttrList* attrs = pango_layout_get_attributes(layout);
    attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    for (int c : chars) {
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        a->start_index = static_cast<guint>(u.offsets[c]);
        a->end_index = static_cast<guint>(u.offsets[c + 1]);
        // The list takes ownership of the attribute, so it is not freed here.
        pango_attr_list_insert(attrs, a);
    }
    // The layout takes its own reference, so the local one is dropped afterwards.
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

// Leaves the background colour as cairo's current source, which is why ShowLayout sets the text
// colour itself before drawing.
void FillDeviceBackground(cairo_t* cr, DeviceContext* dc, double x, double y, double w, double h) {
    SetSourceColorRef(cr, dc->S().bkColor);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// (x, y) is the top left corner of the layout's box, not a point on the baseline.
void ShowLayout(cairo_t* cr, DeviceContext* dc, PangoLayout* layout, double x, double y) {
    SetSourceColorRef(cr, dc->S().textColor);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

// Removes '&' prefixes: "&x" underlines x, "&&" is one '&'.
std::wstring StripPrefixes(const std::wstring& s, std::vector<int>& underlined) {
    // The indices pushed to `underlined` refer to the returned text, not to the input. "S&ave &&
    // &Exit" becomes "Save & Exit" with indices 1 and 7.
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'&' && i + 1 < s.size()) {
            ++i;
            // The index is taken before the character is appended, so out.size() is the place it
            // is about to fill.
            if (s[i] != L'&')
                underlined.push_back(static_cast<int>(out.size()));
        } else if (s[i] == L'&') {
            // A single '&' at the very end has nothing to mark and is dropped: "A&" becomes "A".
            continue;
        }
        out += s[i];
    }
    return out;
}

// Takes the largest of the lines' own widths, so the offset that alignment gives a line does not
// count. A layout without lines gives 0.
int MaxLineWidth(PangoLayout* layout) {
    int widest = 0;
    int n = pango_layout_get_line_count(layout);
    for (int i = 0; i < n; ++i) {
        PangoRectangle logical;
        pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout, i), nullptr, &logical);
        widest = std::max(widest, logical.width);
    }
    return widest;
}

} // namespace

// Null gives a null handle. Odd field values are not rejected: the FontObject constructor and
// DescribeFace turn a zero height or weight into defaults.
HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (!lf)
        return nullptr;
    auto* f = new FontObject(*lf);
    Register(f);
    return ToHandle<HFONT>(f);
}

// Packs the arguments into a LOGFONTW and leaves the rest to CreateFontIndirectW, so both calls
// treat heights and weights alike.
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    // Zeroing matters for the face name: wcsncpy below writes at most LF_FACESIZE - 1 characters
    // and adds no terminator to a longer name, so the last element has to be zero already.
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // Comparing with 0 before narrowing keeps a value such as 0x100 from turning into 0 when cut
    // to a byte. The next two flags do the same.
    lf.lfItalic = static_cast<BYTE>(italic != 0);
    lf.lfUnderline = static_cast<BYTE>(underline != 0);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (face)
        wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

namespace {

constexpr UINT kEllipsisFlags = DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS;
// The DrawText flags that change a layout; the others only place it.
constexpr UINT kLayoutFlags =
    DT_NOPREFIX | DT_HIDEPREFIX | DT_SINGLELINE | DT_WORDBREAK | DT_EXPANDTABS | DT_CENTER | DT_RIGHT | kEllipsisFlags;
// Cache keys of the other text calls, apart from every DrawText flag combination.
constexpr uint32_t kExtentRun = 0x80000000u;

// Turns DrawText flags into a Pango layout that the caller owns. W and H affect the result only
// when wrapping or an ellipsis is asked for, and DrawTextW builds its cache key on that rule. A
// flag newly read here must also be in kLayoutFlags, or texts that differ in it would share one
// cached layout.
PangoLayout* NewDrawTextLayout(DeviceContext* dc, std::wstring s, UINT fmt, int W, int H) {
    std::vector<int> underlined;
    // DT_HIDEPREFIX still removes the '&' characters and drops just the underlines.
    if (!(fmt & DT_NOPREFIX)) {
        s = StripPrefixes(s, underlined);
        if (fmt & DT_HIDEPREFIX)
            underlined.clear();
    }
    // Single-line mode deletes line breaks without putting a space in their place, so "a\r\nb"
    // becomes "ab". It also overrides DT_WORDBREAK below.
    const bool single = fmt & DT_SINGLELINE;
    if (single)
        std::erase_if(s, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
    const bool wrap = (fmt & DT_WORDBREAK) && !single;
    text::Utf8 u = text::ToUtf8(s.data(), static_cast<int>(s.size()));
    PangoLayout* layout = DcLayout(dc, u);
    UnderlineChars(layout, u, underlined);
    if (fmt & DT_EXPANDTABS) {
        // One tab position is enough, because Pango repeats the distance for later tabs. An
        // average character of 6.4 pixels gives 51.2, rounded to 51, so stops fall at 51, 102 and
        // so on.
        text::Metrics m = text::FontMetrics(text::Mode::Gdi, dc->S().font->Description());
        PangoTabArray* tabs = pango_tab_array_new_with_positions(1, TRUE, PANGO_TAB_LEFT,
                                                                 static_cast<int>(std::lround(m.approxCharWidth * 8)));
        pango_layout_set_tabs(layout, tabs);
        // The layout keeps a copy of the tab array, so this one can go.
        pango_tab_array_free(tabs);
    }
    if (wrap) {
        // Pango reads a negative width as "no limit", so an inverted or empty rectangle is treated
        // as one pixel wide.
        pango_layout_set_width(layout, std::max(W, 1) * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    // An ellipsis needs a width even when the text does not wrap.
    if (fmt & kEllipsisFlags) {
        pango_layout_set_width(layout, std::max(W, 1) * PANGO_SCALE);
        // A path loses its middle, so its start and its file name stay visible; the other two
        // flags cut at the end.
        pango_layout_set_ellipsize(layout, (fmt & DT_PATH_ELLIPSIS) ? PANGO_ELLIPSIZE_MIDDLE : PANGO_ELLIPSIZE_END);
        // With wrapping, the height lets text run over several lines before the ellipsis. Without
        // it, Pango's default would ellipsize each paragraph at its first line.
        if (wrap)
            pango_layout_set_height(layout, std::max(H, 1) * PANGO_SCALE);
    }
    // DT_CENTER wins when DT_RIGHT is set as well.
    PangoAlignment align = (fmt & DT_CENTER)  ? PANGO_ALIGN_CENTER
                           : (fmt & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                              : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, align);
    return layout;
}

// The thread's run for a key, laid out by `make` the first time. Long texts get a run of their own that
// lives until the next long text.
template <class Make> text::Run& RunFor(const text::RunKey& key, Make make) {
    // The returned reference is short-lived for long texts: the next long text on the same thread
    // replaces the run, so a caller must finish with it before asking for another. `make` is
    // called just when a layout is really needed.
    if (key.text.size() > text::kMaxCachedRunLength) {
        thread_local std::unique_ptr<text::Run> scratch;
        PangoLayout* layout = make();
        scratch = std::make_unique<text::Run>();
        scratch->layout = layout;
        // DrawTextW reads both the box and the widest line from the run, so they are filled in by
        // hand here.
        pango_layout_get_pixel_extents(layout, nullptr, &scratch->logical);
        scratch->maxLineWidth = MaxLineWidth(layout);
        return *scratch;
    }
    if (text::Run* run = text::FindRun(key))
        return *run;
    return text::AddRun(key, make());
}

// (s * m + d * (255 - m)) / 255 on 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i Lerp16(__m256i s16, __m256i d16, __m256i m16, __m256i full,
                                                      __m256i half) {
    // Divides by 255 with rounding, without a division: with t = s * m + d * (255 - m) + 128, the
    // result is (t + (t >> 8)) >> 8. For s = 255, d = 0, m = 128, t is 32768 and the result is
    // 32896 >> 8 = 128. The largest t is 65153, and adding its high byte still fits in 16 unsigned
    // bits, so the shifts must be logical, not arithmetic.
    __m256i t = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(s16, m16), _mm256_mullo_epi16(d16, _mm256_sub_epi16(full, m16))), half);
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Opaque `colour` (0xAARRGGBB) through 8-bit coverage over premultiplied pixels, eight at a time: the text
// drawing that every repaint of a label repeats. Rounds as pixman does.
__attribute__((target("avx2"))) void InkSpanAvx2(uint32_t* dst, const uint8_t* coverage, int count, uint32_t colour) {
    // The colour must be opaque. Its alpha of 255 then scales with the coverage like the other
    // channels, which makes the blend a premultiplied "over".
    const __m256i zero = _mm256_setzero_si256();
    // All eight pixels have the same source colour, so one unpacked half serves for both `lo` and
    // `hi`.
    const __m256i source = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(colour)), zero);
    const __m256i full = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
    // Multiplying by this copies a coverage byte into all four channels of its pixel: 0x80 becomes
    // 0x80808080.
    const __m256i spread = _mm256_set1_epi32(0x01010101);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t m;
        // Reads eight coverage bytes at once without needing alignment. Eight zeros leave the
        // pixels alone, and eight times 255 is a plain store, so blending is left to glyph edges.
        std::memcpy(&m, coverage + i, 8);
        if (m == 0)
            continue;
        auto* out = reinterpret_cast<__m256i*>(dst + i);
        if (m == ~uint64_t{0}) {
            _mm256_storeu_si256(out, _mm256_set1_epi32(static_cast<int>(colour)));
            continue;
        }
        __m256i m32 = _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(m))), spread);
        __m256i d = _mm256_loadu_si256(out);
        // Unpacking and packing both work within 128-bit halves, so packing restores the original
        // pixel order. The values are at most 255, so the saturation does not change them.
        __m256i lo = Lerp16(source, _mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(m32, zero), full, half);
        __m256i hi = Lerp16(source, _mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(m32, zero), full, half);
        _mm256_storeu_si256(out, _mm256_packus_epi16(lo, hi));
    }
    // The last one to seven pixels, without reading past `count`. The arithmetic is that of
    // Lerp16, so a pixel gets the same value from either loop.
    for (; i < count; ++i) {
        uint32_t m = coverage[i];
        if (m == 0)
            continue;
        uint32_t p = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            uint32_t t = ((colour >> shift) & 0xFF) * m + ((dst[i] >> shift) & 0xFF) * (255 - m) + 128;
            p |= ((t + (t >> 8)) >> 8) << shift;
        }
        dst[i] = p;
    }
}

// Asks the processor once. InkSpanAvx2 is compiled for AVX2 whatever the build targets, so calling
// it without this check could stop the program with an illegal instruction.
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Multiplying by 257 widens 8 bits to 16 and keeps both ends exact: 0xFF becomes 0xFFFF and 0x80
// becomes 0x8080.
pixman_color_t PixmanColor(COLORREF c) {
    return pixman_color_t{static_cast<uint16_t>(GetRValue(c) * 257), static_cast<uint16_t>(GetGValue(c) * 257),
                          static_cast<uint16_t>(GetBValue(c) * 257), 0xFFFF};
}

// Draws a run at whole-pixel (x, y) from its cached coverage, with the DC's colours, clipped to the DC and to
// `clip` (logical coordinates, may be null). `background` (logical) is filled first when not null.
void CompositeRun(DeviceContext* dc, text::Run& run, int x, int y, const RECT* clip, const RECT* background) {
    // Everything below works in bitmap coordinates; dx and dy turn logical positions into them.
    BitmapObject* target = dc->Target();
    const int dx = dc->Dx(), dy = dc->Dy();
    // Where drawing may go, in bitmap coordinates: one rectangle unless the DC clips to a region.
    cairo_rectangle_int_t single{0, 0, target->Width(), target->Height()};
    if (clip) {
        int l = std::max(single.x, int(clip->left + dx)), t = std::max(single.y, int(clip->top + dy));
        int r = std::min(single.x + single.width, int(clip->right + dx));
        int b = std::min(single.y + single.height, int(clip->bottom + dy));
        // A clip outside the bitmap would give a negative size: with a 100-pixel-wide bitmap and a
        // clip from 120 to 150, l is 120 and r is 100. The width becomes 0, and nothing is drawn.
        single = {l, t, std::max(0, r - l), std::max(0, b - t)};
    }
    cairo_region_t* area = nullptr;
    // A region clip may consist of several rectangles. The region is narrowed in place and
    // destroyed at the end.
    if (dc->S().clip || dc->systemClip) {
        area = dc->DrawableRegion();
        cairo_region_intersect_rectangle(area, &single);
    }
    // An empty region has no rectangles, so both drawing loops are skipped.
    const int n = area ? cairo_region_num_rectangles(area) : 1;
    auto rectangle = [&](int i) {
        if (!area)
            return single;
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(area, i, &r);
        return r;
    };
    // Drawing that cairo still holds back must reach the bitmap before its pixels are touched
    // directly, or it could land on top later.
    cairo_surface_flush(target->Surface());
    pixman_image_t* dst = target->PixmanImage();
    if (background && background->right > background->left && background->bottom > background->top) {
        pixman_color_t colour = PixmanColor(dc->S().bkColor);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r = rectangle(i);
            // The background box cut to one clip rectangle; nothing is left when the two do not
            // meet.
            pixman_box32_t box{std::max(r.x, int(background->left + dx)), std::max(r.y, int(background->top + dy)),
                               std::min(r.x + r.width, int(background->right + dx)),
                               std::min(r.y + r.height, int(background->bottom + dy))};
            if (box.x2 > box.x1 && box.y2 > box.y1)
                pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &colour, 1, &box);
        }
    }
    // RunMask is called before the run's mask offsets and coverage are read. Without a mask there
    // is no ink to draw, and just the background is filled.
    if (cairo_surface_t* mask = text::RunMask(run)) {
        // The ink colour's image is kept while the colour stays.
        thread_local COLORREF inkColour = CLR_INVALID;
        thread_local pixman_image_t* ink = nullptr;
        // The solid image feeds the pixman branch below. It belongs to the thread and is rebuilt
        // when the text colour changes.
        if (!ink || inkColour != dc->S().textColor) {
            if (ink)
                pixman_image_unref(ink);
            inkColour = dc->S().textColor;
            pixman_color_t colour = PixmanColor(inkColour);
            ink = pixman_image_create_solid_fill(&colour);
        }
        // The mask's top left corner in the bitmap: run position, plus the mask's offset in the
        // run, plus the DC's offset.
        const int mx = x + run.maskX + dx, my = y + run.maskY + dy;
        const int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
        const uint8_t* coverage = cairo_image_surface_get_data(mask);
        const int coverageStride = cairo_image_surface_get_stride(mask);
        const uint32_t colour = OpaquePixel(dc->S().textColor);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r = rectangle(i);
            // The part of the mask inside this clip rectangle. With the mask at mx = 10 and
            // clipping from 15, x0 is 15 and reading starts five columns into the coverage.
            int x0 = std::max(r.x, mx), y0 = std::max(r.y, my);
            int x1 = std::min(r.x + r.width, mx + mw), y1 = std::min(r.y + r.height, my + mh);
            if (x1 <= x0 || y1 <= y0)
                continue;
            if (HasAvx2()) {
                for (int row = y0; row < y1; ++row)
                    InkSpanAvx2(target->Row(row) + x0, coverage + (row - my) * coverageStride + (x0 - mx), x1 - x0,
                                colour);
            } else {
                // The same blend without AVX2. The ink is one solid colour, so its source offset
                // is 0, 0; the mask offset skips the part that is clipped off.
                pixman_image_composite32(PIXMAN_OP_OVER, ink, run.coverage, dst, 0, 0, x0 - mx, y0 - my, x0, y0,
                                         x1 - x0, y1 - y0);
            }
        }
    }
    if (area)
        cairo_region_destroy(area);
    // Ends the direct access opened by the flush, after the last pixel is written.
    target->EndDirectAccess();
}

} // namespace

int DrawTextW(HDC h, LPCWSTR textIn, int length, LPRECT rc, UINT fmt) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !rc || !textIn)
        return 0;
    // A negative length means that the text runs to its terminator.
    if (length < 0)
        length = static_cast<int>(wcslen(textIn));
    const std::wstring_view original(textIn, static_cast<size_t>(length));
    const bool single = fmt & DT_SINGLELINE;
    const bool wrap = (fmt & DT_WORDBREAK) && !single;
    // Tells whether the rectangle's width shapes the layout, and so whether Pango or the code
    // below aligns the text.
    const bool widthSet = wrap || (fmt & kEllipsisFlags);
    const int W = rc->right - rc->left;
    const int H = rc->bottom - rc->top;

    // W and H enter the key just when they change the layout. A plain label drawn in rectangles of
    // 80 and 120 pixels therefore shares one run, while a wrapped text gets a run for each width.
    const text::RunKey key{dc->S().font->CacheId(), fmt & kLayoutFlags, widthSet ? W : 0,
                           wrap && (fmt & kEllipsisFlags) ? H : 0, original};
    // The text is copied when a layout has to be made, not when the cache answers.
    text::Run& run = RunFor(key, [&] { return NewDrawTextLayout(dc, std::wstring(original), fmt, W, H); });
    const PangoRectangle& logical = run.logical;
    // Tests the laid-out text, not the input, since a lone "&" leaves nothing behind. Pango gives
    // even an empty layout the height of a line, so textH has to be set to 0 separately.
    const bool empty = *pango_layout_get_text(run.layout) == 0;
    const int textW = widthSet ? run.maxLineWidth : logical.width;
    const int textH = empty ? 0 : logical.height;

    // Measuring keeps the rectangle's left and top, moves its right and bottom to fit the text,
    // and draws nothing.
    if (fmt & DT_CALCRECT) {
        rc->right = rc->left + textW;
        rc->bottom = rc->top + textH;
        return textH;
    }

    // Where the layout's own box goes. A layout without a width aligns its lines to its widest one, so
    // the whole block is placed in the rectangle here.
    int x0 = rc->left;
    // With W = 100 and textW = 40, centring shifts by 30 and right alignment by 60. Text wider
    // than the rectangle gives a negative shift and starts left of it.
    if (!widthSet) {
        if (fmt & DT_CENTER)
            x0 += (W - textW) / 2;
        else if (fmt & DT_RIGHT)
            x0 += W - textW;
    }
    int y0 = rc->top;
    // Vertical placement applies to single-line text. With H = 30 and textH = 16, centring moves
    // the text down by 7.
    if (single && (fmt & DT_VCENTER))
        y0 += (H - textH) / 2;
    else if (single && (fmt & DT_BOTTOM))
        y0 += H - textH;

    if (!empty) {
        // logical.x is where the block starts inside the layout's box, so aligned text in a
        // fixed-width layout has its background behind the text itself.
        RECT background{x0 + logical.x, y0, x0 + logical.x + (widthSet ? logical.width : textW), y0 + textH};
        CompositeRun(dc, run, x0, y0, (fmt & DT_NOCLIP) ? nullptr : rc,
                     dc->S().bkMode == OPAQUE ? &background : nullptr);
    }
    // With vertical placement the result runs from the rectangle's top to the text's bottom: 7 +
    // 16 = 23 in the case above. Otherwise it is the text height.
    return (single && (fmt & (DT_VCENTER | DT_BOTTOM))) ? y0 - rc->top + textH : textH;
}

// `params` may be null. When given, its uiLengthDrawn receives the input length, counted up to the
// terminator if `length` is negative.
int DrawTextExW(HDC h, LPWSTR text, int length, LPRECT rc, UINT format, DRAWTEXTPARAMS* params) {
    int height = DrawTextW(h, text, length, rc, format);
    if (params && text)
        params->uiLengthDrawn = static_cast<UINT>(length < 0 ? wcslen(text) : static_cast<size_t>(length));
    return height;
}

namespace {

// Draws a single line at (x, y) following the DC's text alignment; advances the current position when
// the alignment asks for it.
BOOL DrawTextLine(DeviceContext* dc, int x, int y, UINT options, const RECT* rc, LPCWSTR str, int length,
                  const int* dx) {
    UINT align = dc->S().textAlign;
    // In this mode the DC's current position replaces the caller's coordinates.
    if (align & TA_UPDATECP) {
        x = dc->S().position.x;
        y = dc->S().position.y;
    }
    text::Utf8 u = text::ToUtf8(str, length);
    PangoLayout* layout = DcLayout(dc, u);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    int width = logical.width;
    // Given advances decide the width in place of the layout: 10, 8 and 9 make 27. The array must
    // hold one entry per character.
    if (dx) {
        width = 0;
        for (int i = 0; i < length; ++i)
            width += dx[i];
    }
    int height = logical.height;
    int baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
    double left = x;
    // TA_CENTER contains the bit of TA_RIGHT, so it has to be compared as a whole and tested
    // first. TA_BASELINE and TA_BOTTOM below are related in the same way.
    if ((align & TA_CENTER) == TA_CENTER)
        left -= width / 2;
    else if (align & TA_RIGHT)
        left -= width;
    double top = y;
    if ((align & TA_BASELINE) == TA_BASELINE)
        top -= baseline;
    else if (align & TA_BOTTOM)
        top -= height;

    // The order from here on matters: the opaque rectangle, then the clip, then the text
    // background, then the glyphs, each on top of the one before.
    cairo_t* cr = dc->BeginCairo();
    if (rc && (options & ETO_OPAQUE)) {
        SetSourceColorRef(cr, dc->S().bkColor);
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        cairo_fill(cr);
    }
    if (rc && (options & ETO_CLIPPED)) {
        cairo_rectangle(cr, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
        cairo_clip(cr);
    }
    if (dc->S().bkMode == OPAQUE && length > 0)
        FillDeviceBackground(cr, dc, left, top, width, height);
    if (length > 0) {
        if (!dx) {
            ShowLayout(cr, dc, layout, left, top);
        } else {
            // Caller-given advances: each character at its own place.
            double pen = left;
            // Laying out one character at a time gives up kerning and shaping between neighbours,
            // but puts each where the caller wants it: advances 10, 8, 9 place the characters at
            // 0, 10 and 18 from `left`.
            for (int i = 0; i < length; ++i) {
                text::Utf8 one = text::ToUtf8(str + i, 1);
                PangoLayout* glyph = DcLayout(dc, one);
                ShowLayout(cr, dc, glyph, pen, top);
                g_object_unref(glyph);
                pen += dx[i];
            }
        }
    }
    cairo_destroy(cr);
    g_object_unref(layout);
    // Left-aligned text moves the current position right by its width and right-aligned text moves
    // it left; centred text leaves it where it was.
    if ((align & TA_UPDATECP) && (align & TA_CENTER) != TA_CENTER)
        dc->S().position.x = (align & TA_RIGHT) ? x - width : x + width;
    return TRUE;
}

} // namespace

// Null text is accepted with a length of 0. A negative length is refused here; it does not mean
// "up to the terminator" as in DrawTextW.
BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int length) {
    DeviceContext* dc = FindDC(h);
    if (!dc || (!text && length > 0) || length < 0)
        return FALSE;
    return DrawTextLine(dc, x, y, 0, nullptr, text, length, nullptr);
}

// With a length of 0, a rectangle and ETO_OPAQUE, this just fills the rectangle with the
// background colour.
BOOL ExtTextOutW(HDC h, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT length, const int* dx) {
    DeviceContext* dc = FindDC(h);
    if (!dc || (!text && length > 0))
        return FALSE;
    return DrawTextLine(dc, x, y, options, rc, text, static_cast<int>(length), dx);
}

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int length, LPSIZE size) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !size || length < 0 || (!text && length > 0))
        return FALSE;
    LineBox line = FontLineBox(dc->S().font);
    // Empty text has no width but keeps the height of a line, without any layout being made.
    if (length == 0) {
        *size = SIZE{0, line.height};
        return TRUE;
    }
    // kExtentRun keeps these runs apart from DrawText's. For "&a", DrawText without flags lays out
    // an underlined "a", while here the '&' is measured too; font, size and text would otherwise
    // match.
    const text::RunKey key{dc->S().font->CacheId(), kExtentRun, 0, 0,
                           std::wstring_view(text, static_cast<size_t>(length))};
    text::Run& run = RunFor(key, [&] { return DcLayout(dc, text::ToUtf8(text, length)); });
    *size = SIZE{run.logical.width, std::max(line.height, run.logical.height)};
    return TRUE;
}

// `fit`, `dx` and `size` may each be null, and what they would receive is then skipped.
BOOL GetTextExtentExPointW(HDC h, LPCWSTR text, int length, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
    DeviceContext* dc = FindDC(h);
    if (!dc || length < 0 || (!text && length > 0))
        return FALSE;
    text::Utf8 u = text::ToUtf8(text, length);
    PangoLayout* layout = DcLayout(dc, u);
    int fitted = 0;
    for (int i = 0; i < length; ++i) {
        PangoRectangle pos;
        pango_layout_index_to_pos(layout, u.offsets[i], &pos);
        // In right-to-left text Pango reports a negative width, so the right edge is the larger of
        // the two ends.
        int right = PANGO_PIXELS(std::max(pos.x, pos.x + pos.width));
        // These are distances from the start of the text, not the widths of single characters.
        if (dx)
            dx[i] = right;
        // `fitted == i` ends the count at the first character that does not fit, even if a later
        // one would. Right edges of 7, 14 and 20 with a maxExtent of 15 give 2.
        if (right <= maxExtent && fitted == i)
            fitted = i + 1;
    }
    if (fit)
        *fit = fitted;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    if (size)
        *size = SIZE{logical.width, std::max(FontLineBox(dc->S().font).height, logical.height)};
    g_object_unref(layout);
    return TRUE;
}

BOOL GetTextMetricsW(HDC h, LPTEXTMETRICW tm) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !tm)
        return FALSE;
    const FontObject* font = dc->S().font;
    const LOGFONTW& lf = font->Log();
    text::Metrics m = text::FontMetrics(text::Mode::Gdi, font->Description());
    // The same line box gives GetTextExtentPoint32W its height for empty text, so the two calls
    // agree.
    LineBox line = FontLineBox(font);
    *tm = TEXTMETRICW{};
    tm->tmHeight = line.height;
    tm->tmAscent = line.ascent;
    tm->tmDescent = line.height - line.ascent;
    // The part of the line beyond the em: a line of 20 with an em of 16 gives 4. It is held at 0
    // when the em is larger.
    tm->tmInternalLeading = std::max<LONG>(0, line.height - static_cast<LONG>(std::lround(font->EmPixels())));
    tm->tmExternalLeading = 0;
    tm->tmAveCharWidth = static_cast<LONG>(std::lround(m.approxCharWidth));
    tm->tmMaxCharWidth = std::max<LONG>(tm->tmAveCharWidth, static_cast<LONG>(std::lround(font->EmPixels())));
    // Reports normal weight for "no preference", the same default that DescribeFace draws with.
    tm->tmWeight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = GetDeviceCaps(h, LOGPIXELSY);
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFFFC;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    tm->tmPitchAndFamily = lf.lfPitchAndFamily;
    tm->tmCharSet = lf.lfCharSet;
    return TRUE;
}

int GetTextFaceW(HDC h, int size, LPWSTR face) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return 0;
    // This is the name the font was created with, not the family that ResolveFontFamily chose for
    // it.
    const wchar_t* name = dc->S().font->Log().lfFaceName;
    int n = static_cast<int>(wcsnlen(name, LF_FACESIZE));
    // Without a buffer the answer is the size needed, terminator included; with one it is the
    // number of characters copied, terminator excluded.
    if (!face)
        return n + 1;
    if (size <= 0)
        return 0;
    // Leaves room for the terminator: "Arial" into a buffer of 4 gives "Ari" and returns 3.
    int copy = std::min(n, size - 1);
    wmemcpy(face, name, static_cast<size_t>(copy));
    face[copy] = 0;
    return copy;
}
