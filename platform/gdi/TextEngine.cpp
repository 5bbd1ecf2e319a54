#include "platform/gdi/TextEngine.h"

#include <algorithm>

namespace platform::gdi::text {

int Utf8::CharAt(int byteOffset) const {
    auto it = std::upper_bound(offsets.begin(), offsets.end(), byteOffset);
    return static_cast<int>(it - offsets.begin()) - 1;
}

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
            pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 96.0);
        }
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
    if (out.lineHeight <= 0)
        out.lineHeight = out.ascent + out.descent;
    out.approxCharWidth = pango_font_metrics_get_approximate_char_width(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    return out;
}

} // namespace platform::gdi::text
