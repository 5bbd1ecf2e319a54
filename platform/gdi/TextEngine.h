#pragma once
// Text layout through pango for the drawing layer. Internal to platform/gdi. Every thread has its own
// pango font map and contexts, since pango objects may not be shared between threads.

#include <pango/pangocairo.h>

#include <string>
#include <vector>

namespace platform::gdi::text {

// UTF-8 text with the byte offset of every wide character (offsets has one entry more than there are
// characters, ending at the byte length).
struct Utf8 {
    std::string bytes;
    std::vector<int> offsets;
    int CharAt(int byteOffset) const;
};
Utf8 ToUtf8(const wchar_t* text, int length);

enum class Mode {
    Gdi,     // whole-pixel advances, like the system's GDI text
    Smooth,  // fractional advances, unhinted outlines (GDI+ text)
    Aliased, // fractional advances, no anti-aliasing
};

PangoContext* Context(Mode mode);

// A layout of the text in the font; the caller unrefs it.
PangoLayout* NewLayout(Mode mode, const PangoFontDescription* font, const Utf8& text, bool underline = false,
                       bool strikeOut = false);

struct Metrics {
    double ascent{0};     // pixels
    double descent{0};    // pixels
    double lineHeight{0}; // distance between baselines, pixels
    double approxCharWidth{0};
};
Metrics FontMetrics(Mode mode, const PangoFontDescription* font);

} // namespace platform::gdi::text
