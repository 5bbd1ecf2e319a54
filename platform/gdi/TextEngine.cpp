/*
 * Turns wide text into pango layouts and keeps shaped runs for reuse. ToUtf8 converts the text and
 * records byte offsets, NewLayout shapes the bytes in the calling thread's context for a mode, and
 * AddRun stores such a layout with its measurements for FindRun to return. RunMask draws a stored
 * run's ink into an A8 surface the first time it is needed. Contexts, runs and line boxes are
 * thread-local, while font ids are shared between threads under a mutex, so an id means the same
 * font on each of them.
 */
#include "platform/gdi/TextEngine.h"

#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform::gdi::text {

int Utf8::CharAt(int byteOffset) const {
    auto it = std::upper_bound(offsets.begin(), offsets.end(), byteOffset);
    return static_cast<int>(it - offsets.begin()) - 1;
}

// Each wchar_t is taken as one code point and gets exactly one offset, even when it is replaced,
// so indexes into the wide text and into offsets stay in step. Null or empty text still yields the
// closing offset 0.
Utf8 ToUtf8(const wchar_t* text, int length) {
    Utf8 out;
    if (!text || length <= 0) {
        out.offsets.push_back(0);
        return out;
    }
    out.bytes.reserve(static_cast<size_t>(length));
    out.offsets.reserve(static_cast<size_t>(length) + 1);
    for (int i = 0; i < length; ++i) {
        out.offsets.push_back(static_cast<int>(out.bytes.size()));
        auto c = static_cast<uint32_t>(text[i]);
        if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = c == 0 ? 0x20 : 0xFFFD; // pango stops at a NUL; show it as a space
        if (c < 0x80) {
            out.bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            out.bytes += static_cast<char>(0xC0 | (c >> 6));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+4E2D becomes E4 B8 AD.
            out.bytes += static_cast<char>(0xE0 | (c >> 12));
            out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out.bytes += static_cast<char>(0xF0 | (c >> 18));
            out.bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out.bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out.bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.offsets.push_back(static_cast<int>(out.bytes.size()));
    return out;
}

namespace {

// One thread's font map and its contexts, one per Mode, each made on first request. The destructor
// runs at thread exit and drops the contexts before the map they were created from.
struct ThreadContexts {
    PangoFontMap* map{nullptr};
    PangoContext* contexts[3]{};

    ~ThreadContexts() {
        for (PangoContext* c : contexts)
            if (c)
                g_object_unref(c);
        if (map)
            g_object_unref(map);
    }

    PangoContext* Get(Mode mode) {
        if (!map) {
            map = pango_cairo_font_map_new();
            // At 96 dots per inch a 12-point font is 16 pixels high.
            pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
        }
        // The enumerator's value is the array index, so a new Mode needs a larger contexts array.
        // Binding by reference lets the assignment below fill the slot.
        PangoContext*& c = contexts[static_cast<int>(mode)];
        if (!c) {
            c = pango_font_map_create_context(map);
            cairo_font_options_t* options = cairo_font_options_create();
            cairo_font_options_set_antialias(options,
                                             mode == Mode::Aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
            cairo_font_options_set_hint_style(options,
                                              mode == Mode::Gdi ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(options,
                                                mode == Mode::Gdi ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
            pango_cairo_context_set_font_options(c, options);
            cairo_font_options_destroy(options);
            pango_context_set_round_glyph_positions(c, mode == Mode::Gdi);
            // The program's users read Traditional Chinese; shared CJK code points take its glyph forms.
            pango_context_set_language(c, pango_language_from_string("zh-tw"));
        }
        return c;
    }
};

thread_local ThreadContexts t_contexts;

} // namespace

PangoContext* Context(Mode mode) {
    return t_contexts.Get(mode);
}

// The layout belongs to the context of the calling thread and must stay on it. The attributes are
// given no range, so they cover the whole text.
PangoLayout* NewLayout(Mode mode, const PangoFontDescription* font, const Utf8& text, bool underline, bool strikeOut) {
    PangoLayout* layout = pango_layout_new(Context(mode));
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.bytes.data(), static_cast<int>(text.bytes.size()));
    if (underline || strikeOut) {
        PangoAttrList* attrs = pango_attr_list_new();
        if (underline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (strikeOut)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attrs);
        // The layout holds its own reference to the list, so ours is dropped here.
        pango_attr_list_unref(attrs);
    }
    return layout;
}

Metrics FontMetrics(Mode mode, const PangoFontDescription* font) {
    PangoFontMetrics* m = pango_context_get_metrics(Context(mode), font, nullptr);
    Metrics out;
    out.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    out.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    out.lineHeight = pango_font_metrics_get_height(m) / double(PANGO_SCALE);
    // Pango reports a height of 0 when the line height is unknown; ascent plus descent stands in
    // for it.
    if (out.lineHeight <= 0)
        out.lineHeight = out.ascent + out.descent;
    out.approxCharWidth = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    return out;
}

// The key is pango's own text for the font plus a style suffix, for example "Sans 9|us" for
// underlined and struck out. Ids start at 1 and are never reused. The size is read before the
// insertion, and emplace leaves an existing entry with its first id.
int FontCacheId(const PangoFontDescription* font, bool underline, bool strikeOut) {
    static std::mutex mutex;
    static std::map<std::string, int> ids;
    char* described = pango_font_description_to_string(font);
    std::string key = std::string(described) + (underline ? "|u" : "|") + (strikeOut ? "s" : "");
    g_free(described);
    std::lock_guard lock(mutex);
    auto [it, added] = ids.emplace(std::move(key), static_cast<int>(ids.size()) + 1);
    return it->second;
}

// Measures a single space, since the line's height and baseline come from the font. The cache
// looks at fontId alone, so the id must be the one FontCacheId gave for this same font.
// PANGO_PIXELS rounds to the nearest pixel: a baseline of 12800 units, 12.5 pixels, gives 13.
LineBox FontLineBox(int fontId, const PangoFontDescription* font) {
    thread_local std::unordered_map<int, LineBox> boxes;
    if (auto it = boxes.find(fontId); it != boxes.end())
        return it->second;
    PangoLayout* layout = NewLayout(Mode::Gdi, font, ToUtf8(L" ", 1));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    LineBox box{logical.height, PANGO_PIXELS(pango_layout_get_baseline(layout))};
    g_object_unref(layout);
    if (boxes.size() > 4096)
        boxes.clear();
    boxes.emplace(fontId, box);
    return box;
}

// The pixman image only borrows the mask's pixel buffer, so it is released before the surface that
// owns the buffer.
Run::~Run() {
    if (coverage)
        pixman_image_unref(coverage);
    if (mask)
        cairo_surface_destroy(mask);
    if (layout)
        g_object_unref(layout);
}

namespace {

struct StoredKey {
    int font;
    uint32_t flags;
    int width;
    int height;
    std::wstring text;
};

// Stored keys and lookup keys both hash through here; if they hashed differently, FindRun would
// miss runs that are present.
size_t HashKey(int font, uint32_t flags, int width, int height, std::wstring_view text) {
    size_t h = std::hash<std::wstring_view>{}(text);
    for (uint64_t v :
         {uint64_t(uint32_t(font)), uint64_t(flags), uint64_t(uint32_t(width)), uint64_t(uint32_t(height))})
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// Keys are looked up by view (no copy of the text) and stored by value.
struct RunHash {
    using is_transparent = void;
    size_t operator()(const StoredKey& k) const { return HashKey(k.font, k.flags, k.width, k.height, k.text); }
    size_t operator()(const RunKey& k) const { return HashKey(k.font, k.flags, k.width, k.height, k.text); }
};
// The map's find takes a RunKey directly only because both the hash and the equality declare
// is_transparent. Texts are compared as views, so a wstring and a wstring_view with the same
// characters match.
struct RunEqual {
    using is_transparent = void;
    template <class A, class B> bool operator()(const A& a, const B& b) const {
        return a.font == b.font && a.flags == b.flags && a.width == b.width && a.height == b.height &&
               std::wstring_view(a.text) == std::wstring_view(b.text);
    }
};

// Bounded by count: when full, the cache starts again, which costs one layout per text in use.
constexpr size_t kMaxRuns = 2048;

thread_local std::unordered_map<StoredKey, std::unique_ptr<Run>, RunHash, RunEqual> t_runs;

} // namespace

Run* FindRun(const RunKey& key) {
    auto it = t_runs.find(key);
    return it == t_runs.end() ? nullptr : it->second.get();
}

// The clear destroys the Runs themselves, so a pointer or reference obtained earlier on this
// thread dies with them. The layout must carry a reference the caller gives up, because ~Run
// unrefs it.
Run& AddRun(const RunKey& key, PangoLayout* layout) {
    if (t_runs.size() >= kMaxRuns)
        t_runs.clear();
    auto run = std::make_unique<Run>();
    run->layout = layout;
    pango_layout_get_pixel_extents(layout, nullptr, &run->logical);
    int n = pango_layout_get_line_count(layout);
    for (int i = 0; i < n; ++i) {
        PangoRectangle line;
        pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout, i), nullptr, &line);
        run->maxLineWidth = std::max(run->maxLineWidth, line.width);
    }
    StoredKey stored{key.font, key.flags, key.width, key.height, std::wstring(key.text)};
    auto& slot = t_runs[std::move(stored)];
    // If the key was already present, this assignment destroys its old Run and layout.
    slot = std::move(run);
    return *slot;
}

// The returned surface belongs to the run and lives as long as it does. A run without ink stores
// nothing, so its extents are measured again on each call.
cairo_surface_t* RunMask(Run& run) {
    if (run.mask)
        return run.mask;
    PangoRectangle ink;
    pango_layout_get_pixel_extents(run.layout, &ink, nullptr);
    if (ink.width <= 0 || ink.height <= 0)
        return nullptr;
    run.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, ink.width, ink.height);
    run.maskX = ink.x;
    run.maskY = ink.y;
    cairo_t* cr = cairo_create(run.mask);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    // Shifts the layout so that its ink starts at the surface's top-left corner. With ink at x =
    // -2, y = 3 the origin goes to (2, -3); whoever draws the mask adds maskX and maskY to undo
    // the shift.
    cairo_move_to(cr, -ink.x, -ink.y);
    pango_cairo_show_layout(cr, run.layout);
    cairo_destroy(cr);
    // Cairo's drawing must have reached the buffer before its bytes are read directly through
    // pixman.
    cairo_surface_flush(run.mask);
    // Wraps the same bytes without copying, so mask and coverage show the same pixels. The stride
    // is in bytes, as cairo reports it.
    run.coverage = pixman_image_create_bits_no_clear(
        PIXMAN_a8, ink.width, ink.height, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(run.mask)),
        cairo_image_surface_get_stride(run.mask));
    return run.mask;
}

void ClearRuns() {
    t_runs.clear();
}

} // namespace platform::gdi::text
