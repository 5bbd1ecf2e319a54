#pragma once
// Text layout through pango for the drawing layer. Internal to platform/gdi. Every thread has its own
// pango font map and contexts, since pango objects may not be shared between threads.

#include <pango/pangocairo.h>

typedef union pixman_image pixman_image_t;

#include <cstdint>
#include <string>
#include <string_view>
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

// One number for every font that lays text out alike (face, size, weight, slant, underline, strike-out), so
// that fonts made again for each paint still find what was cached for the same font before.
int FontCacheId(const PangoFontDescription* font, bool underline, bool strikeOut);

// The height and ascent of one line of a font in whole pixels, as a GDI-mode layout lays it out. Cached.
struct LineBox {
    int height{0};
    int ascent{0};
};
LineBox FontLineBox(int fontId, const PangoFontDescription* font);

// What identifies a laid-out run of text: the font, the caller's layout flags and box (zero when the box does
// not change the layout), and the text.
struct RunKey {
    int font{0};
    uint32_t flags{0};
    int width{0};
    int height{0};
    std::wstring_view text;
};

// A run of text shaped once and kept, with what measuring and drawing ask of it. The coverage mask (A8, the
// layout's ink drawn at its origin offset by maskX/maskY) is made on the first draw.
struct Run {
    PangoLayout* layout{nullptr};
    PangoRectangle logical{}; // pixels
    int maxLineWidth{0};
    cairo_surface_t* mask{nullptr};
    pixman_image_t* coverage{nullptr}; // the mask's pixels for pixman
    int maskX{0};
    int maskY{0};
    ~Run();
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
};

// Texts longer than this are laid out each time.
constexpr size_t kMaxCachedRunLength = 256;

// The calling thread's run for `key`, or null. A pointer stays valid until the next AddRun on the thread.
Run* FindRun(const RunKey& key);
// Keeps `layout` (the cache takes the reference) as the run for `key`.
Run& AddRun(const RunKey& key, PangoLayout* layout);
// The run's coverage mask, drawn on first use; null when the run has no ink.
cairo_surface_t* RunMask(Run& run);
// Forgets every run of the calling thread.
void ClearRuns();

} // namespace platform::gdi::text
