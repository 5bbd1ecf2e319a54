#pragma once
// What stands behind the GDI+ classes: decoded images, path geometry, graphics state and string
// layout. Internal to platform/gdi.

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/TextEngine.h"

#include <cairo.h>

#include <memory>
#include <span>
#include <vector>

namespace platform::gdi {

// Decoded frames, each a premultiplied ARGB image surface of the same size.
struct ImageData {
    ImageData() = default;
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;
    ~ImageData();

    int width{0};
    int height{0};
    std::vector<cairo_surface_t*> frames;
    std::vector<LONG> delays; // hundredths of a second, one per frame of an animation
    int loopCount{0};
    bool animated{false};
    UINT active{0};
    Gdiplus::PixelFormat format{Gdiplus::PixelFormat32bppARGB};

    cairo_surface_t* Current() const { return frames[active]; }
    std::shared_ptr<ImageData> Copy() const;
};

// A blank (transparent) image of the size.
std::shared_ptr<ImageData> MakeImage(int width, int height, Gdiplus::PixelFormat format);
// Decodes PNG, JPEG, GIF (every frame), BMP or ICO; null with the status on failure.
std::shared_ptr<ImageData> DecodeImage(const uint8_t* data, size_t size, Gdiplus::Status* status);
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& out);

struct PathData {
    enum class Op { Move, Line, Curve, Close };
    struct Segment {
        Op op;
        double p[6];
    };
    std::vector<Segment> segments;
    bool figureOpen{false};
    Gdiplus::FillMode fillMode{Gdiplus::FillModeAlternate};

    void Replay(cairo_t* cr) const;
    void Append(const cairo_path_t* path, bool newFigure);
    // Adds a point to the open figure, starting one (or joining with a line) as needed.
    void LineTo(double x, double y);
    bool LastPoint(double& x, double& y) const;
};

struct GraphicsState {
    ~GraphicsState();

    // Clip paths in device space; each one narrows the clip further.
    struct Settings {
        std::vector<cairo_path_t*> clips;
        cairo_matrix_t matrix;
        Gdiplus::SmoothingMode smoothing;
        Gdiplus::TextRenderingHint textHint;
        Gdiplus::CompositingMode compositing;
        Gdiplus::InterpolationMode interpolation;
        Gdiplus::PixelOffsetMode pixelOffset;
    };

    cairo_t* cr{nullptr};
    BitmapObject* bitmap{nullptr};    // retained while drawing on a DC
    std::shared_ptr<ImageData> image; // kept alive while drawing on an image
    HDC dc{nullptr};
    cairo_region_t* baseClip{nullptr}; // the DC's clip, device space
    cairo_matrix_t baseMatrix;         // the DC's origin
    std::vector<cairo_path_t*> clips;
    std::vector<std::pair<Gdiplus::GraphicsState, Settings>> saved;
    Gdiplus::GraphicsState nextSave{1};

    void ApplyClip();
};

// Font description of a GDI+ font: face, em size in pixels and style bits.
PangoFontDescription* DescribeGdiplusFont(const std::wstring& face, double emPixels, int style);
double GdiplusLineHeight(const std::wstring& face, double emPixels, int style);

// A single line of plain text shaped without a PangoLayout: what drawing it takes, in pango units from the
// layout's origin. A layout would draw the same glyphs at the same places.
// The premultiplied pixel cairo makes of an ARGB colour set as its source, asked of cairo itself.
uint32_t CairoSolidPixel(uint32_t argb);

struct GlyphLine {
    GlyphLine() = default;
    GlyphLine(const GlyphLine&) = delete;
    GlyphLine& operator=(const GlyphLine&) = delete;
    ~GlyphLine();

    struct Glyph {
        unsigned long index;
        int x; // from the line's start
        int y; // from the baseline
    };
    PangoFont* font{nullptr};
    std::span<const Glyph> glyphs; // kept by the line's owner
    int x{0};                      // the line's start
    int baseline{0};               // from the layout's top

    // Shows the glyphs as pango_cairo_show_layout shows the layout at the current point, with the source set.
    void Show(cairo_t* cr) const;

    // Draws a line shown before straight into `target` in a colour (the premultiplied pixel cairo makes of it), over,
    // at the current point of `cr` (whose transform only moves), inside `clip` (device space, null for the whole
    // bitmap): the pixels cairo would give, without its work per string. False where that is not sure; nothing is drawn
    // then.
    bool DrawDirect(cairo_t* cr, BitmapObject* target, const cairo_region_t* clip, uint32_t colour) const;

private:
    // Where the glyphs land in whole pixels when the line starts at a fraction (fx, fy) of a pixel, and whether
    // cairo combines them into one mask first (it does where their boxes meet) or draws one after another.
    struct Placement {
        double fx;
        double fy;
        bool combined;
        std::vector<std::pair<int, int>> at; // each glyph's pixel, from the pixel the start lies in
        int reach[4]{0, 0, 0, 0};            // left, top, right, bottom of the glyphs' images, from that pixel
        // A combined line's coverage, kept for its next draws (empty where not kept), and its box from that pixel.
        std::vector<uint8_t> coverage{};
        int box[4]{0, 0, 0, 0};
        bool meets{false}; // two glyphs ink a common pixel
    };
    // Without `mayProbe`, glyphs that meet make no placement (and none is kept).
    const Placement* FindOrPlace(double fx, double fy, bool mayProbe) const;

    mutable std::vector<Placement> m_placements;
    mutable bool m_shown{false};
};

// A string laid out the way DrawString places it.
struct StringLayout {
    StringLayout() = default;
    StringLayout(const StringLayout&) = delete;
    StringLayout& operator=(const StringLayout&) = delete;
    StringLayout(StringLayout&& o) noexcept;
    ~StringLayout();

    PangoLayout* layout{nullptr};          // null when `line` draws the string
    std::shared_ptr<const GlyphLine> line; // plain single-line text, drawn without the layout
    double x{0};                           // where the layout's origin goes
    double y{0};
    Gdiplus::RectF box; // the measured box, padding included
    int fitted{0};      // characters laid out
    int lines{0};
    bool clip{false};   // whether drawing is cut to the layout rectangle
    Gdiplus::RectF ink; // where the glyphs' ink lies, from the layout's origin
};
// Whether plain text may be shaped without a layout (the default). Tests turn it off to compare with what a
// layout draws; a change forgets the strings the calling thread laid out.
void SetPlainShaping(bool allowed);
// Whether plain text takes its glyphs from its font's table of characters, without shaping it.
bool ShapesFromCharacterTable(const std::wstring& text, const std::wstring& face, double emPixels, int style,
                              text::Mode mode);

// With `needLayout` the result always has a layout; otherwise plain text may come as a glyph line only.
StringLayout LayoutString(const wchar_t* text, int length, const std::wstring& face, double emPixels, int style,
                          const Gdiplus::RectF& rect, const Gdiplus::StringFormat* format, text::Mode mode,
                          bool needLayout = false);

} // namespace platform::gdi
