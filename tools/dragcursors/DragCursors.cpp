// dragcursors: draws the cursors that show a function being dragged onto the main window, one cursor file a
// function. Each is a miniature floating panel (a translucent card with the function's glyph and title)
// trailing an arrow whose tip is the hot spot.
// usage: dragcursors OUTPUT_FOLDER        writes <id>.cur for the ids 142-163

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The size the program loads the cursors at, so that nothing is scaled.
constexpr int kSize = 256;
// The arrow is drawn from this point and WriteCursor stores the same point in the file, so the
// drawn tip and the pixel that acts cannot drift apart.
constexpr int kHotX = 1, kHotY = 1;
// The card: below and right of the arrow's tip, a small part of the cursor so that it hides little.
constexpr double kCardX = 13, kCardY = 20, kCardW = 142, kCardH = 58;

// Channels run from 0 to 1, as cairo takes them, with alpha passed separately.
struct Rgb {
    double r, g, b;
};
// The red of kTrade, the green of kMoney and the amber of kPaper also stand as plain numbers in
// DrawGlyph, so a change here leaves those parts of the glyphs as they were.
constexpr Rgb kChart{0.36, 0.64, 0.98}, kTable{0.27, 0.78, 0.72}, kPaper{0.96, 0.72, 0.30}, kTrade{0.97, 0.42, 0.32},
    kMoney{0.46, 0.82, 0.40}, kSmart{0.74, 0.52, 0.98};

// DrawGlyph switches over these without a default: a new value needs a case there, or its card
// shows a title and no picture.
enum class Glyph {
    Line,
    Area,
    Candles,
    PriceBars,
    Bars,
    Table,
    Ladder,
    Document,
    Ledger,
    Funnel,
    Pie,
    Links,
    Trend,
    Ticks,
    Sparkle,
    Pulse,
    Flow,
    Diagnosis,
    Ticket,
    SupportLines,
    OddLots
};

// The id becomes the file name and the title is UTF-8 text. DrawCard leaves 81 pixels for the
// title, enough for five full-width characters at 16 pixels each.
struct Art {
    int id;
    const char* title;
    Glyph glyph;
    Rgb accent;
};

// One cursor an id; 158 serves both account titles and shows the shorter.
const Art kArt[] = {
    {142, "分價統計", Glyph::PriceBars, kChart},    {143, "個股新聞", Glyph::Document, kPaper},
    {144, "支撐壓力", Glyph::SupportLines, kChart}, {145, "技術分析", Glyph::Candles, kChart},
    {146, "個股診斷", Glyph::Diagnosis, kPaper},    {147, "即時走勢", Glyph::Line, kChart},
    {148, "大盤走勢", Glyph::Area, kChart},         {149, "下單", Glyph::Ticket, kTrade},
    {150, "報價列表", Glyph::Table, kTable},        {151, "最佳五檔", Glyph::Ladder, kTable},
    {152, "相關商品", Glyph::Links, kTable},        {153, "零股報價", Glyph::OddLots, kTable},
    {154, "選股專家", Glyph::Funnel, kSmart},       {155, "個股籌碼", Glyph::Bars, kChart},
    {156, "個股財務", Glyph::Pie, kMoney},          {157, "個股資料", Glyph::Document, kPaper},
    {158, "帳務", Glyph::Ledger, kMoney},           {159, "即時明細", Glyph::Ticks, kTable},
    {160, "趨勢分析", Glyph::Trend, kChart},        {161, "AI智選", Glyph::Sparkle, kSmart},
    {162, "大盤動態", Glyph::Pulse, kChart},        {163, "大單流向", Glyph::Flow, kTrade},
};

// Adds to the current path and paints nothing; the caller fills, strokes or clips. The new
// sub-path keeps cairo from drawing a line from an earlier point to the first arc, and cairo
// itself joins the four corner arcs with the straight sides. The radius must not exceed half the
// shorter side.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Takes x and y in turn and starts a new sub-path without painting it. At least one pair is
// required, since the first two numbers are read unchecked; an odd number left at the end is
// ignored.
void Polyline(cairo_t* cr, std::initializer_list<double> xy) {
    const double* p = xy.begin();
    cairo_move_to(cr, p[0], p[1]);
    for (std::size_t i = 2; i + 1 < xy.size(); i += 2)
        cairo_line_to(cr, p[i], p[i + 1]);
}

// Accent and Ink change the source colour alone. The colour counts when a path is painted, not
// when it is built, so shapes of different colours need a fill or stroke of their own.
void Accent(cairo_t* cr, Rgb c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}
void Ink(cairo_t* cr, double alpha = 0.92) {
    cairo_set_source_rgba(cr, 0.93, 0.95, 0.98, alpha);
}

// A glyph drawn in the 36 x 36 box at the origin.
void DrawGlyph(cairo_t* cr, Glyph glyph, Rgb c) {
    // These settings, like the widths and colours set below, stay on the context. DrawCard wraps
    // the call in a save and restore, which keeps them away from the title and the arrow.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Strokes its own path and leaves the pale ink and the thin width behind, so a case that calls
    // it sets its own colour, and a width if it strokes, afterwards.
    auto axes = [&] {
        Ink(cr, 0.45);
        cairo_set_line_width(cr, 1.2);
        Polyline(cr, {3, 3, 3, 33, 33, 33});
        cairo_stroke(cr);
    };
    switch (glyph) {
    case Glyph::Line:
    case Glyph::Area:
        axes();
        Polyline(cr, {4, 26, 10, 20, 15, 23, 21, 13, 26, 16, 32, 7});
        // The line is carried down to y 32 and closed to make the tinted area. That closed path is
        // then dropped and the line built again, or the stroke below would also outline the sides
        // and the base.
        if (glyph == Glyph::Area) {
            cairo_line_to(cr, 32, 32);
            cairo_line_to(cr, 4, 32);
            cairo_close_path(cr);
            Accent(cr, c, 0.35);
            cairo_fill_preserve(cr);
            cairo_new_path(cr);
            Polyline(cr, {4, 26, 10, 20, 15, 23, 21, 13, 26, 16, 32, 7});
        }
        Accent(cr, c);
        cairo_set_line_width(cr, 2.4);
        cairo_stroke(cr);
        break;
    case Glyph::Trend:
        axes();
        Accent(cr, c);
        cairo_set_line_width(cr, 2.4);
        Polyline(cr, {5, 28, 13, 21, 19, 24, 30, 10});
        cairo_stroke(cr);
        Polyline(cr, {23, 9, 31, 9, 31, 17});
        cairo_stroke(cr);
        break;
    case Glyph::SupportLines:
        Accent(cr, c);
        cairo_set_line_width(cr, 2.2);
        Polyline(cr, {3, 24, 9, 14, 15, 22, 21, 12, 27, 23, 33, 15});
        cairo_stroke(cr);
        cairo_set_line_width(cr, 1.6);
        // The upper line, at y 9, fails no test against 20 and comes out red; the lower one, at y
        // 27, comes out green.
        for (double y : {9.0, 27.0}) {
            cairo_set_source_rgba(cr, y < 20 ? 0.97 : 0.46, y < 20 ? 0.42 : 0.82, y < 20 ? 0.32 : 0.40, 1);
            const double dashes[] = {3, 2.5};
            cairo_set_dash(cr, dashes, 2, 0);
            Polyline(cr, {2, y, 34, y});
            cairo_stroke(cr);
        }
        // Back to solid lines, so that the dashes end with this case.
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
    case Glyph::Candles: {
        // Each row holds x, wick top, body top, body bottom and wick bottom, with y growing
        // downward. The first row gives a wick at x 6 from y 8 to 28 and a body from x 3 to 9 and
        // y 14 to 20.
        const double candles[][5] = {{6, 8, 14, 20, 28}, {14, 12, 16, 24, 30}, {22, 4, 9, 18, 22}, {30, 6, 10, 15, 20}};
        cairo_set_line_width(cr, 1.4);
        for (int i = 0; i < 4; ++i) {
            const double* k = candles[i];
            // Red marks a rise and green a fall, here and in the other glyphs that show a
            // direction.
            const bool up = i % 2 == 0;
            cairo_set_source_rgba(cr, up ? 0.97 : 0.46, up ? 0.42 : 0.82, up ? 0.32 : 0.40, 1);
            Polyline(cr, {k[0], k[1], k[0], k[4]});
            cairo_stroke(cr);
            cairo_rectangle(cr, k[0] - 3, k[2], 6, k[3] - k[2]);
            cairo_fill(cr);
        }
        break;
    }
    case Glyph::PriceBars:
        axes();
        Accent(cr, c);
        // The six bars gather in one path and are filled together after the loop. The last starts
        // at y 28 and ends at 31.2, just clear of the axis at 33.
        for (int i = 0; i < 6; ++i) {
            const double len[] = {9, 17, 27, 21, 13, 6};
            cairo_rectangle(cr, 4, 5 + i * 4.6, len[i], 3.2);
        }
        cairo_fill(cr);
        break;
    case Glyph::Bars:
        axes();
        for (int i = 0; i < 5; ++i) {
            const double h[] = {12, 20, 9, 26, 17};
            // Alternate bars are fainter, so every bar is filled inside the loop before the colour
            // changes.
            Accent(cr, c, i % 2 ? 0.6 : 1);
            // Measured up from a base at y 32: the bar of height 26 starts at y 6.
            cairo_rectangle(cr, 6 + i * 5.6, 32 - h[i], 4, h[i]);
            cairo_fill(cr);
        }
        break;
    case Glyph::Table:
    case Glyph::OddLots:
        Ink(cr, 0.5);
        cairo_set_line_width(cr, 1.2);
        RoundedRect(cr, 2.5, 4.5, 31, 27, 2.5);
        cairo_stroke(cr);
        Accent(cr, c);
        cairo_rectangle(cr, 3, 5, 30, 5.5);
        cairo_fill(cr);
        Ink(cr, 0.8);
        for (int row = 0; row < 4; ++row) {
            cairo_rectangle(cr, 6, 13.5 + row * 4.5, 9, 2);
            cairo_rectangle(cr, 19, 13.5 + row * 4.5, 11, 2);
        }
        cairo_fill(cr);
        if (glyph == Glyph::OddLots) {
            // A piece of a lot, cut from the corner.
            Accent(cr, c);
            // Starting at the centre makes the arc a quarter wedge; cairo joins the centre to the
            // arc's first point, and the close brings the path back.
            cairo_move_to(cr, 24, 34);
            cairo_arc(cr, 24, 34, 9, -M_PI / 2, 0);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        break;
    case Glyph::Ticks:
        // Trade by trade: a time column and each trade's price, up or down.
        for (int row = 0; row < 6; ++row) {
            Ink(cr, 0.55);
            cairo_rectangle(cr, 3, 4 + row * 5, 10, 2.4);
            cairo_fill(cr);
            // Rows 1 and 4 come out green and the other four red.
            const bool up = row % 3 != 1;
            cairo_set_source_rgba(cr, up ? 0.97 : 0.46, up ? 0.42 : 0.82, up ? 0.32 : 0.40, 1);
            cairo_rectangle(cr, 16, 4 + row * 5, row % 2 ? 11 : 16, 2.4);
            cairo_fill(cr);
        }
        Accent(cr, c);
        cairo_rectangle(cr, 2, 33, 32, 1.6);
        cairo_fill(cr);
        break;
    case Glyph::Ladder:
        for (int row = 0; row < 5; ++row) {
            // Both sets of bars grow outward from the middle line near x 18. In the first row the
            // left bar runs from x 9 to 17 and the right one from x 19 to 30.
            const double ask[] = {8, 12, 6, 14, 10}, bid[] = {11, 7, 15, 9, 13};
            cairo_set_source_rgba(cr, 0.46, 0.82, 0.40, 1);
            cairo_rectangle(cr, 17 - ask[row], 4 + row * 6, ask[row], 4);
            cairo_fill(cr);
            cairo_set_source_rgba(cr, 0.97, 0.42, 0.32, 1);
            cairo_rectangle(cr, 19, 4 + row * 6, bid[row], 4);
            cairo_fill(cr);
        }
        Ink(cr, 0.6);
        cairo_rectangle(cr, 17.4, 2, 1.2, 32);
        cairo_fill(cr);
        break;
    case Glyph::Document:
    case Glyph::Diagnosis:
        Ink(cr, 0.92);
        Polyline(cr, {7, 3, 23, 3, 30, 10, 30, 33, 7, 33});
        cairo_close_path(cr);
        cairo_fill(cr);
        Accent(cr, c);
        Polyline(cr, {23, 3, 23, 10, 30, 10});
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.30, 0.36, 0.46, 1);
        for (int row = 0; row < 5; ++row)
            cairo_rectangle(cr, 11, 13 + row * 4, row == 0 ? 9 : (row == 4 ? 10 : 15), 1.8);
        cairo_fill(cr);
        if (glyph == Glyph::Diagnosis) {
            Accent(cr, c);
            cairo_set_line_width(cr, 2.6);
            // The fill above emptied the path, so the circle starts without a stray line leading
            // to it. The handle begins at (29, 29), about 7.1 from the centre and so just outside
            // the radius of 6.5.
            cairo_arc(cr, 24, 24, 6.5, 0, 2 * M_PI);
            cairo_stroke(cr);
            Polyline(cr, {29, 29, 34, 34});
            cairo_stroke(cr);
        }
        break;
    case Glyph::Ledger:
        Accent(cr, c);
        RoundedRect(cr, 5, 3, 26, 30, 3);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.10, 0.14, 0.20, 0.9);
        cairo_rectangle(cr, 9, 3, 2, 30);
        cairo_fill(cr);
        Ink(cr, 0.95);
        for (int row = 0; row < 4; ++row)
            cairo_rectangle(cr, 14, 9 + row * 5, row == 3 ? 8 : 13, 2);
        cairo_fill(cr);
        break;
    case Glyph::Funnel:
        Accent(cr, c);
        Polyline(cr, {3, 5, 33, 5, 21, 19, 21, 31, 15, 34, 15, 19});
        cairo_close_path(cr);
        cairo_fill(cr);
        Ink(cr, 0.9);
        for (double x : {9.0, 18.0, 27.0}) {
            cairo_arc(cr, x, 2.5, 1.8, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        break;
    case Glyph::Pie:
        Accent(cr, c);
        cairo_move_to(cr, 17, 19);
        // This slice leaves a gap of 1.6 radians, about 92 degrees, clockwise from the top. The
        // amber slice below covers the same angles, with its centre moved 3 right and 3 up so that
        // it stands apart.
        cairo_arc(cr, 17, 19, 14, -M_PI / 2 + 1.6, -M_PI / 2 + 2 * M_PI);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.96, 0.72, 0.30, 1);
        cairo_move_to(cr, 20, 16);
        cairo_arc(cr, 20, 16, 14, -M_PI / 2, -M_PI / 2 + 1.6);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
    case Glyph::Links: {
        // Node 2 is the hub that the other four are tied to. The lines are drawn first so that the
        // discs cover their ends.
        const double nodes[][2] = {{8, 9}, {28, 7}, {18, 22}, {7, 30}, {30, 29}};
        Ink(cr, 0.6);
        cairo_set_line_width(cr, 1.6);
        for (int other : {0, 1, 3, 4}) {
            Polyline(cr, {nodes[2][0], nodes[2][1], nodes[other][0], nodes[other][1]});
            cairo_stroke(cr);
        }
        for (int i = 0; i < 5; ++i) {
            Accent(cr, c, i == 2 ? 1 : 0.75);
            cairo_arc(cr, nodes[i][0], nodes[i][1], i == 2 ? 5 : 3.6, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        break;
    }
    case Glyph::Sparkle: {
        // A star with four points at distance r. Both control points of a curve are the same spot,
        // 0.15 r from the centre on each axis, which pulls the sides inward. It builds the path
        // only; the caller fills it.
        auto star = [&](double x, double y, double r) {
            cairo_move_to(cr, x, y - r);
            cairo_curve_to(cr, x + r * 0.15, y - r * 0.15, x + r * 0.15, y - r * 0.15, x + r, y);
            cairo_curve_to(cr, x + r * 0.15, y + r * 0.15, x + r * 0.15, y + r * 0.15, x, y + r);
            cairo_curve_to(cr, x - r * 0.15, y + r * 0.15, x - r * 0.15, y + r * 0.15, x - r, y);
            cairo_curve_to(cr, x - r * 0.15, y - r * 0.15, x - r * 0.15, y - r * 0.15, x, y - r);
            cairo_close_path(cr);
        };
        Accent(cr, c);
        star(15, 20, 13);
        cairo_fill(cr);
        Ink(cr, 0.9);
        star(29, 8, 6);
        cairo_fill(cr);
        break;
    }
    case Glyph::Pulse:
        axes();
        Accent(cr, c);
        cairo_set_line_width(cr, 2.4);
        Polyline(cr, {4, 20, 10, 20, 13, 10, 17, 29, 21, 15, 24, 20, 32, 20});
        cairo_stroke(cr);
        break;
    case Glyph::Flow:
        cairo_set_line_width(cr, 3.2);
        for (int i = 0; i < 2; ++i) {
            const double y = i == 0 ? 11 : 25;
            // The first arrow is red and runs right at y 11 from x 4 to 30; the second is green
            // and runs left at y 25 from x 32 to 6.
            const bool in = i == 0;
            cairo_set_source_rgba(cr, in ? 0.97 : 0.46, in ? 0.42 : 0.82, in ? 0.32 : 0.40, 1);
            const double from = in ? 4 : 32, to = in ? 30 : 6;
            Polyline(cr, {from, y, to, y});
            cairo_stroke(cr);
            // The barbs lie behind the tip, so the offset is opposite to the direction of travel:
            // x 23 for the tip at 30, x 13 for the tip at 6.
            const double d = in ? -7 : 7;
            Polyline(cr, {to + d, y - 6, to, y, to + d, y + 6});
            cairo_stroke(cr);
        }
        break;
    case Glyph::Ticket:
        Ink(cr, 0.92);
        RoundedRect(cr, 3, 5, 30, 26, 3);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.97, 0.42, 0.32, 1);
        RoundedRect(cr, 6, 20, 11, 8, 2);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.46, 0.82, 0.40, 1);
        RoundedRect(cr, 19, 20, 11, 8, 2);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0.30, 0.36, 0.46, 1);
        cairo_rectangle(cr, 7, 9, 22, 2);
        cairo_rectangle(cr, 7, 14, 15, 2);
        cairo_fill(cr);
        break;
    }
}

// The outline is laid out from the hot spot, so moving kHotX or kHotY moves the whole arrow. A
// dark body with a white edge stays visible over both light and dark windows.
void DrawArrow(cairo_t* cr) {
    Polyline(cr, {kHotX, kHotY, kHotX, kHotY + 19, kHotX + 4.6, kHotY + 14.6, kHotX + 7.6, kHotY + 21.4, kHotX + 10.6,
                  kHotY + 20.2, kHotX + 7.7, kHotY + 13.4, kHotX + 13.6, kHotY + 13.4});
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.07);
    // The path is kept so that the white stroke follows the same outline.
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
}

// Paints from back to front: shadow, card body and border, title bar, glyph, title. The layers are
// translucent, so their order changes the colours as well as what covers what.
void DrawCard(cairo_t* cr, const Art& art) {
    // A soft shadow under the card, as a floating panel casts.
    for (int i = 4; i >= 1; --i) {
        // Four faint rectangles, each i pixels larger on every side than the card and shifted 3
        // right and 4 down. Where all overlap the black adds up to about 0.19, and it thins out to
        // 0.05 at the rim.
        RoundedRect(cr, kCardX + 3 - i, kCardY + 4 - i, kCardW + 2 * i, kCardH + 2 * i, 7 + i);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
        cairo_fill(cr);
    }
    RoundedRect(cr, kCardX, kCardY, kCardW, kCardH, 7);
    cairo_set_source_rgba(cr, 0.09, 0.13, 0.20, 0.84);
    cairo_fill_preserve(cr);
    Accent(cr, art.accent, 0.9);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // The panel's title bar.
    cairo_save(cr);
    // Clipping to the card rounds the upper corners of the plain 6 pixel bar. A clip can only be
    // narrowed, so the save and restore around it are what let later drawing reach past the card.
    RoundedRect(cr, kCardX, kCardY, kCardW, kCardH, 7);
    cairo_clip(cr);
    Accent(cr, art.accent, 0.85);
    cairo_rectangle(cr, kCardX, kCardY, kCardW, 6);
    cairo_fill(cr);
    cairo_restore(cr);

    cairo_save(cr);
    // Puts the glyph's box at (22, 34) to (58, 70), inside the card, whose bottom is at y 78 and
    // whose title starts at x 66.
    cairo_translate(cr, kCardX + 9, kCardY + 14);
    DrawGlyph(cr, art.glyph, art.accent);
    cairo_restore(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK TC Bold 12");
    // Replaces the 12 points of the description with 16 pixels, so the text does not depend on a
    // resolution setting.
    pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, art.title, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    const double textLeft = kCardX + 53, textRoom = kCardX + kCardW - 8 - textLeft;
    // Centres the title in its room: a width of 64 in 81 moves it 8.5 right of x 66. A title wider
    // than the room starts at the left edge and runs over on the right, not into the glyph.
    // Vertically it is centred below the title bar.
    cairo_move_to(cr, textLeft + std::max(0.0, (textRoom - w) / 2), kCardY + 6 + (kCardH - 6 - h) / 2.0);
    Ink(cr, 1);
    pango_cairo_show_layout(cr, layout);
    // The layout keeps its own copy of the description, and both objects belong to this call.
    pango_font_description_free(font);
    g_object_unref(layout);
}

// Cairo may hand over the PNG in several pieces, in order; they are joined in the vector that
// WriteCursor passes as the closure.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The low byte goes first whatever the machine's own order, as the file format asks. Bits above
// the sixteenth are dropped.
void Le16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Le32(std::vector<uint8_t>& v, uint32_t x) {
    Le16(v, x & 0xFFFF);
    Le16(v, x >> 16);
}

// A cursor file of one PNG entry: the icon directory with type 2, whose entry holds the hot spot.
bool WriteCursor(const std::string& path, cairo_surface_t* surface) {
    // The PNG is made in memory first because its size goes into the directory ahead of its data.
    // If encoding fails, the output file has not been touched.
    std::vector<uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface, Append, &png) != CAIRO_STATUS_SUCCESS)
        return false;
    std::vector<uint8_t> file;
    Le16(file, 0);
    Le16(file, 2);
    Le16(file, 1);
    // The size is one byte, in which 0 means 256. These two zeros therefore go with kSize and must
    // change if it does.
    file.push_back(0); // 256 wide
    file.push_back(0); // 256 high
    file.push_back(0);
    file.push_back(0);
    // An icon would keep its colour planes and bit depth in these two fields; type 2 makes them
    // the hot spot.
    Le16(file, kHotX);
    Le16(file, kHotY);
    Le32(file, static_cast<uint32_t>(png.size()));
    // The PNG starts at byte 22, after the 6 byte header and one entry of 16 bytes. A second entry
    // would move it.
    Le32(file, 6 + 16);
    file.insert(file.end(), png.begin(), png.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // The file is closed even after a short write, and an error that shows up only when buffered
    // data is flushed at the close also counts as a failure.
    return std::fclose(f) == 0 && ok;
}

} // namespace

// Exits with 2 on wrong usage and 1 at the first cursor that cannot be written, leaving those
// already written in place. The output folder must exist, as nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dragcursors OUTPUT_FOLDER\n");
        return 2;
    }
    for (const Art& art : kArt) {
        // A new image surface starts fully transparent, so whatever the card and the arrow leave
        // unpainted stays see-through in the cursor.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
        cairo_t* cr = cairo_create(surface);
        DrawCard(cr, art);
        DrawArrow(cr);
        cairo_destroy(cr);
        const std::string path = std::string(argv[1]) + "/" + std::to_string(art.id) + ".cur";
        const bool ok = WriteCursor(path, surface);
        cairo_surface_destroy(surface);
        if (!ok) {
            std::fprintf(stderr, "dragcursors: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
