#include "platform/gdi/Gdiplus.h"
#include "tests/platform/GdiTestCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

using namespace Gdiplus;

namespace gdiplus_test {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// A 3x3-cell test picture: each cell of cell x cell pixels has its own colour.
Bitmap* MakeGridImage(int cell) {
    static const ARGB colours[9] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF,
                                    0xFFFF00FF, 0xFF800000, 0xFF008000, 0xFF000080};
    auto* b = new Bitmap(cell * 3, cell * 3);
    for (int y = 0; y < cell * 3; ++y)
        for (int x = 0; x < cell * 3; ++x)
            b->SetPixel(x, y, Color(colours[(y / cell) * 3 + x / cell]));
    return b;
}

uint32_t Pixel(Bitmap& b, int x, int y) {
    Color c;
    b.GetPixel(x, y, &c);
    return c.GetValue();
}

} // namespace

TEST(Gdiplus, NineGridStretchKeepsCornersAndStretchesEdges) {
    std::unique_ptr<Bitmap> src(MakeGridImage(4));
    Bitmap dst(40, 30);
    Graphics g(&dst);
    // The nine draws of a frame drawing with corner size 4, into (0, 0, 40, 30).
    const int c = 4, L = 0, T = 0, R = 40, B = 30, sw = 12, sh = 12;
    struct Piece {
        int dx, dy, dw, dh, sx, sy, sw, sh;
    } pieces[] = {
        {L, T, c, c, 0, 0, c, c},
        {L, T + c, c, B - T - 2 * c, 0, c, c, sh - 2 * c},
        {L, B - c, c, c, 0, sh - c, c, c},
        {L + c, T, R - L - 2 * c, c, c, 0, sw - 2 * c, c},
        {R - c, T, c, c, sw - c, 0, c, c},
        {R - c, T + c, c, B - T - 2 * c, sw - c, c, c, sh - 2 * c},
        {R - c, B - c, c, c, sw - c, sh - c, c, c},
        {L + c, B - c, R - L - 2 * c, c, c, sh - c, sw - 2 * c, c},
        {L + c, T + c, R - L - 2 * c, B - T - 2 * c, c, c, sw - 2 * c, sh - 2 * c},
    };
    for (const Piece& p : pieces)
        EXPECT_EQ(g.DrawImage(src.get(), Rect(p.dx, p.dy, p.dw, p.dh), p.sx, p.sy, p.sw, p.sh, UnitPixel), Ok);
    // Corners unscaled, edges stretched along one axis, the centre both ways; no bleeding between cells.
    EXPECT_EQ(Pixel(dst, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(dst, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(dst, 39, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(dst, 0, 29), 0xFF800000u);
    EXPECT_EQ(Pixel(dst, 39, 29), 0xFF000080u);
    EXPECT_EQ(Pixel(dst, 4, 0), 0xFF00FF00u);
    EXPECT_EQ(Pixel(dst, 35, 3), 0xFF00FF00u);
    EXPECT_EQ(Pixel(dst, 0, 4), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(dst, 20, 15), 0xFF00FFFFu);
    EXPECT_EQ(Pixel(dst, 4, 4), 0xFF00FFFFu);
    EXPECT_EQ(Pixel(dst, 35, 25), 0xFF00FFFFu);

    // Drawn at its own size, the picture comes out unchanged.
    Bitmap same(12, 12);
    Graphics g2(&same);
    g2.DrawImage(src.get(), Rect(0, 0, 12, 12), 0, 0, 12, 12, UnitPixel);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_EQ(Pixel(same, x, y), Pixel(*src, x, y)) << x << "," << y;
}

TEST(Gdiplus, ColorMatrixScalesAlpha) {
    Bitmap src(2, 1);
    src.SetPixel(0, 0, Color(255, 255, 0, 0));
    src.SetPixel(1, 0, Color(255, 255, 0, 0));
    ColorMatrix m = {{{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0.5f, 0}, {0, 0, 0, 0, 1}}};
    ImageAttributes attr;
    attr.SetColorMatrix(&m);
    Bitmap dst(2, 1);
    Graphics g(&dst);
    g.Clear(Color(255, 0, 0, 255));
    g.DrawImage(&src, Rect(0, 0, 2, 1), 0, 0, 2, 1, UnitPixel, &attr);
    Color c;
    dst.GetPixel(0, 0, &c);
    EXPECT_NEAR(c.GetR(), 128, 2);
    EXPECT_NEAR(c.GetB(), 127, 2);

    // A matrix that swaps red and blue goes the per-pixel way.
    ColorMatrix swap = {{{0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};
    attr.SetColorMatrix(&swap);
    g.DrawImage(&src, Rect(0, 0, 2, 1), 0, 0, 2, 1, UnitPixel, &attr);
    dst.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF0000FFu);
}

TEST(Gdiplus, AntiAliasedEllipseHasSoftEdgesAndSolidInside) {
    GdiTestCanvas canvas(41, 41);
    canvas.Fill(kWhite);
    Graphics g(canvas.dc());
    SolidBrush black(Color(255, 0, 0, 0));
    g.SetSmoothingMode(SmoothingModeAntiAlias);
    EXPECT_EQ(g.FillEllipse(&black, 0, 0, 40, 40), Ok);
    EXPECT_EQ(canvas.at(20, 20), 0xFF000000u);
    EXPECT_EQ(canvas.at(0, 0), kWhite);
    EXPECT_EQ(canvas.at(40, 40), kWhite);
    int partial = canvas.CountWhere([](uint32_t p) { return p != 0xFF000000u && p != 0xFFFFFFFFu; });
    EXPECT_GT(partial, 40);
    // The covered area matches the circle's within a few percent.
    int dark = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            dark += 255 - Channel(canvas.at(x, y), 0);
    EXPECT_NEAR(dark / 255.0, M_PI * 400, M_PI * 400 * 0.03);

    // Without smoothing there are only two colours.
    canvas.Fill(kWhite);
    g.SetSmoothingMode(SmoothingModeNone);
    g.FillEllipse(&black, 0, 0, 40, 40);
    EXPECT_EQ(canvas.CountWhere([](uint32_t p) { return p != 0xFF000000u && p != 0xFFFFFFFFu; }), 0);
}

TEST(Gdiplus, PensDrawWholePixelsAndDashes) {
    GdiTestCanvas canvas(30, 10);
    canvas.Fill(kWhite);
    Graphics g(canvas.dc());
    Pen red(Color(255, 255, 0, 0), 1);
    // A rectangle outline of width w covers x .. x + w.
    g.DrawRectangle(&red, 1, 1, 5, 5);
    EXPECT_EQ(canvas.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(6, 6), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(7, 6), kWhite);
    EXPECT_EQ(canvas.at(3, 3), kWhite);

    // A dash-dot line: runs of 3 and 1 with gaps of 1.
    canvas.Fill(kWhite);
    Pen dashDot(Color(255, 0, 0, 255), 1);
    dashDot.SetDashStyle(DashStyleDashDot);
    g.DrawLine(&dashDot, 0, 5, 29, 5);
    std::string pattern;
    for (int x = 0; x < 16; ++x)
        pattern += canvas.at(x, 5) == 0xFF0000FFu ? '#' : '.';
    EXPECT_EQ(pattern, "###.#.###.#.###.");

    // A solid vertical line with integer coordinates is one pixel wide.
    canvas.Fill(kWhite);
    Pen green(Color(255, 0, 255, 0), 1);
    g.DrawLine(&green, 10, 0, 10, 9);
    EXPECT_EQ(canvas.at(10, 4), 0xFF00FF00u);
    EXPECT_EQ(canvas.at(9, 4), kWhite);
    EXPECT_EQ(canvas.at(11, 4), kWhite);
}

TEST(Gdiplus, RoundedPathAndGradientFill) {
    Bitmap b(40, 20);
    Graphics g(&b);
    GraphicsPath path;
    const float d = 10;
    path.AddArc(0.f, 0.f, d, d, 180, 90);
    path.AddArc(40 - d, 0.f, d, d, 270, 90);
    path.AddArc(40 - d, 20 - d, d, d, 0, 90);
    path.AddArc(0.f, 20 - d, d, d, 90, 90);
    path.CloseFigure();
    RectF bounds;
    path.GetBounds(&bounds);
    EXPECT_NEAR(bounds.X, 0, 0.01);
    EXPECT_NEAR(bounds.Width, 40, 0.01);
    EXPECT_NEAR(bounds.Height, 20, 0.01);
    EXPECT_FALSE(path.IsVisible(0.5f, 0.5f));
    EXPECT_TRUE(path.IsVisible(20.f, 10.f));

    LinearGradientBrush grad(Point(0, 0), Point(40, 0), Color(255, 0, 0, 0), Color(255, 255, 255, 255));
    g.SetSmoothingMode(SmoothingModeHighQuality);
    EXPECT_EQ(g.FillPath(&grad, &path), Ok);
    EXPECT_EQ(Pixel(b, 0, 0) >> 24, 0u); // corner outside the rounding
    Color left, right;
    b.GetPixel(5, 10, &left);
    b.GetPixel(35, 10, &right);
    EXPECT_LT(left.GetR(), 60);
    EXPECT_GT(right.GetR(), 195);
    EXPECT_LT(left.GetR(), right.GetR());

    // A star: alternate fill of a self-crossing outline, as the shape control builds it.
    PointF star[10];
    for (int i = 0; i < 10; ++i) {
        double a = i * 2 * M_PI / 10 - M_PI / 2, r = i % 2 == 0 ? 10 : 5;
        star[i] = PointF(float(std::cos(a) * r + 20), float(std::sin(a) * r + 10));
    }
    Bitmap s(40, 20);
    Graphics gs(&s);
    SolidBrush white(Color(255, 255, 255, 255));
    gs.FillPolygon(&white, star, 10);
    EXPECT_EQ(Pixel(s, 20, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(s, 20, 1), 0xFFFFFFFFu); // the top point
    EXPECT_EQ(Pixel(s, 2, 10) >> 24, 0u);
}

class GdiplusText : public ::testing::Test {
protected:
    GdiTestCanvas canvas{400, 120};
    Graphics g{canvas.dc()};
    Font font{L"微軟正黑體", 16, FontStyleRegular, UnitPixel};
    SolidBrush black{Color(255, 0, 0, 0)};
    GdiplusText() {
        canvas.Fill(kWhite);
        g.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
    }
};

TEST_F(GdiplusText, InkLiesInsideTheMeasuredBox) {
    StringFormat fmt(StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces);
    for (const wchar_t* s : {L"Hello World", L"加權指數 17,234.56", L"jgpqy"}) {
        canvas.Fill(kWhite);
        RectF box;
        ASSERT_EQ(g.MeasureString(s, -1, &font, PointF(10, 20), &fmt, &box), Ok);
        EXPECT_EQ(g.DrawString(s, -1, &font, PointF(10, 20), &fmt, &black), Ok);
        RECT ink = canvas.InkBox(kWhite);
        EXPECT_GE(ink.left, std::floor(box.X));
        EXPECT_GE(ink.top, std::floor(box.Y));
        EXPECT_LE(ink.right, std::ceil(box.X + box.Width));
        EXPECT_LE(ink.bottom, std::ceil(box.Y + box.Height));
        // The measured box carries the padding of a sixth of the em on each side.
        EXPECT_NEAR(ink.left - box.X, 16 / 6.0, 2.0);
    }
    // The height of one line is the font's line height.
    RectF one;
    g.MeasureString(L"x", -1, &font, PointF(0, 0), &one);
    EXPECT_NEAR(one.Height, font.GetHeight(0.0f), 0.01);
    EXPECT_GT(font.GetHeight(0.0f), 16);
}

TEST_F(GdiplusText, TrailingSpacesCountOnlyWhenAsked) {
    RectF with, without;
    StringFormat measure(StringFormatFlagsMeasureTrailingSpaces);
    StringFormat plain;
    g.MeasureString(L"ab   ", -1, &font, PointF(0, 0), &measure, &with);
    g.MeasureString(L"ab   ", -1, &font, PointF(0, 0), &plain, &without);
    EXPECT_GT(with.Width, without.Width + 6);
    RectF ab;
    g.MeasureString(L"ab", -1, &font, PointF(0, 0), &plain, &ab);
    EXPECT_FLOAT_EQ(ab.Width, without.Width);
}

TEST_F(GdiplusText, AlignmentWrapAndEllipsis) {
    StringFormat centre;
    centre.SetAlignment(StringAlignmentCenter);
    centre.SetLineAlignment(StringAlignmentCenter);
    g.DrawString(L"中文", -1, &font, RectF(0, 0, 400, 120), &centre, &black);
    RECT ink = canvas.InkBox(kWhite);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 200, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 60, 3);

    // Wrapping inside the box: several lines, nothing past the right edge.
    const wchar_t* para = L"The quick brown fox jumps over the lazy dog again and again";
    StringFormat wrap(StringFormatFlagsNoClip | StringFormatFlagsMeasureTrailingSpaces);
    RectF box;
    INT lines = 0;
    g.MeasureString(para, -1, &font, RectF(0, 0, 120, 1000), &wrap, &box, nullptr, &lines);
    EXPECT_GE(lines, 3);
    EXPECT_LE(box.Width, 120.5);
    EXPECT_NEAR(box.Height, lines * font.GetHeight(0.0f), 1.0);

    // With no wrap and ellipsis trimming the drawn text stays in the box.
    canvas.Fill(kWhite);
    StringFormat cut(StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    cut.SetTrimming(StringTrimmingEllipsisCharacter);
    g.DrawString(para, -1, &font, RectF(10, 10, 120, 30), &cut, &black);
    ink = canvas.InkBox(kWhite);
    EXPECT_LE(ink.right, 130);
    EXPECT_GT(ink.right, 100);
    canvas.Fill(kWhite);
    StringFormat uncut(StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    g.DrawString(para, -1, &font, RectF(10, 10, 120, 30), &uncut, &black);
    EXPECT_GT(canvas.InkBox(kWhite).right, 200);
}

// A string is cut to its rectangle wherever its ink would reach past it: at a fractional edge, through its
// glyphs, and under a scaling transform; well inside, it draws as it does with no cutting at all.
TEST_F(GdiplusText, AStringIsCutToItsRectangleOnlyWhereItsInkReachesPast) {
    const wchar_t* text = L"加權指數 17,234.56 jgpq";
    auto pixels = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                out.push_back(canvas.at(x, y));
        return out;
    };
    StringFormat clipped(StringFormatFlagsNoWrap);
    StringFormat unclipped(StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
    g.DrawString(text, -1, &font, RectF(10.5f, 20.25f, 300, 60), &clipped, &black);
    const std::vector<uint32_t> inside = pixels();
    canvas.Fill(kWhite);
    g.DrawString(text, -1, &font, RectF(10.5f, 20.25f, 300, 60), &unclipped, &black);
    EXPECT_EQ(pixels(), inside);

    struct Case {
        const char* name;
        RectF rect;
        REAL scale;
        RECT within; // where the ink must stay, in canvas pixels
    };
    const Case cases[] = {
        {"cut through the glyphs at the right", RectF(10, 20, 60.5f, 60), 1, {10, 20, 71, 80}},
        {"cut through the glyphs at the top and bottom", RectF(10, 30.5f, 300, 8), 1, {10, 30, 310, 39}},
        {"scaled up, cut at the right", RectF(5, 5, 40, 30), 2, {10, 10, 90, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.Fill(kWhite);
        g.ResetTransform();
        g.ScaleTransform(c.scale, c.scale);
        StringFormat format(StringFormatFlagsNoWrap);
        format.SetLineAlignment(StringAlignmentCenter);
        g.DrawString(text, -1, &font, c.rect, &format, &black);
        const RECT ink = canvas.InkBox(kWhite);
        EXPECT_LT(ink.left, ink.right);
        EXPECT_GE(ink.left, c.within.left);
        EXPECT_GE(ink.top, c.within.top);
        EXPECT_LE(ink.right, c.within.right);
        EXPECT_LE(ink.bottom, c.within.bottom);
    }
    g.ResetTransform();
}

// Laid-out strings are kept for reuse: the same string in a moved rectangle lands moved, and a change of any
// setting the layout depends on lays it out again, even right after the unchanged string was laid out.
TEST_F(GdiplusText, AStringLaidOutAgainFollowsItsRectangleAndEachSetting) {
    const wchar_t* para = L"The quick brown fox jumps over the lazy dog";
    StringFormat wrap(StringFormatFlagsNoClip);
    RectF base;
    INT baseLines = 0;
    g.MeasureString(para, -1, &font, RectF(0, 0, 120, 1000), &wrap, &base, nullptr, &baseLines);
    ASSERT_GE(baseLines, 3);
    RectF moved;
    INT movedLines = 0;
    g.MeasureString(para, -1, &font, RectF(37, 11, 120, 1000), &wrap, &moved, nullptr, &movedLines);
    EXPECT_FLOAT_EQ(moved.X - base.X, 37);
    EXPECT_FLOAT_EQ(moved.Y - base.Y, 11);
    EXPECT_FLOAT_EQ(moved.Width, base.Width);
    EXPECT_FLOAT_EQ(moved.Height, base.Height);
    EXPECT_EQ(movedLines, baseLines);

    Font bold{L"微軟正黑體", 16, FontStyleBold, UnitPixel};
    Font larger{L"微軟正黑體", 20, FontStyleRegular, UnitPixel};
    StringFormat noWrap(StringFormatFlagsNoClip | StringFormatFlagsNoWrap);
    StringFormat centred(StringFormatFlagsNoClip);
    centred.SetAlignment(StringAlignmentCenter);
    struct Case {
        const char* what;
        const wchar_t* text;
        const Font* font;
        RectF rect;
        const StringFormat* format;
    };
    const Case cases[] = {
        {"wider", para, &font, RectF(0, 0, 300, 1000), &wrap},
        {"no wrap", para, &font, RectF(0, 0, 120, 1000), &noWrap},
        {"bold", para, &bold, RectF(0, 0, 120, 1000), &wrap},
        {"larger", para, &larger, RectF(0, 0, 120, 1000), &wrap},
        {"centred", para, &font, RectF(0, 0, 120, 1000), &centred},
        {"other text", L"The quick brown fox", &font, RectF(0, 0, 120, 1000), &wrap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RectF again;
        g.MeasureString(para, -1, &font, RectF(0, 0, 120, 1000), &wrap, &again);
        RectF box;
        INT lines = 0;
        g.MeasureString(c.text, -1, c.font, c.rect, c.format, &box, nullptr, &lines);
        EXPECT_TRUE(box.X != base.X || box.Width != base.Width || box.Height != base.Height || lines != baseLines);
    }

    // Drawn twice at two places, the ink moves by the same step.
    canvas.Fill(kWhite);
    g.DrawString(para, -1, &font, RectF(10, 10, 120, 100), &wrap, &black);
    const RECT first = canvas.InkBox(kWhite);
    canvas.Fill(kWhite);
    g.DrawString(para, -1, &font, RectF(60, 15, 120, 100), &wrap, &black);
    const RECT second = canvas.InkBox(kWhite);
    EXPECT_EQ(second.left - first.left, 50);
    EXPECT_EQ(second.top - first.top, 5);
    EXPECT_EQ(second.right - first.right, 50);
    EXPECT_EQ(second.bottom - first.bottom, 5);
}

TEST_F(GdiplusText, PathBoundsOfAString) {
    FontFamily family(L"微軟正黑體");
    StringFormat fmt(StringFormatFlagsNoWrap | StringFormatFlagsMeasureTrailingSpaces);
    GraphicsPath path;
    EXPECT_EQ(path.AddString(L"Title", -1, &family, FontStyleRegular, 16, RectF(0, 0, 0, 0), &fmt), Ok);
    RectF bounds;
    path.GetBounds(&bounds);
    RectF measured;
    g.MeasureString(L"Title", -1, &font, PointF(0, 0), &fmt, &measured);
    // The outline is the ink: narrower than the padded measure, inside it.
    EXPECT_GT(bounds.Width, 20);
    EXPECT_LT(bounds.Width, measured.Width);
    EXPECT_GE(bounds.X, measured.X);
    EXPECT_LT(bounds.GetBottom(), measured.GetBottom());
    // Bold is wider than regular.
    GraphicsPath bold;
    bold.AddString(L"Title", -1, &family, FontStyleBold, 16, RectF(0, 0, 0, 0), &fmt);
    RectF boldBounds;
    bold.GetBounds(&boldBounds);
    EXPECT_GT(boldBounds.Width, bounds.Width);
}

TEST(Gdiplus, GraphicsOnADcFollowsItsOriginAndClip) {
    GdiTestCanvas canvas(20, 20);
    canvas.Fill(kWhite);
    SetViewportOrgEx(canvas.dc(), 5, 5, nullptr);
    IntersectClipRect(canvas.dc(), 0, 0, 10, 10); // device (5,5)-(15,15)
    Graphics g(canvas.dc());
    SolidBrush red(Color(255, 255, 0, 0));
    g.FillRectangle(&red, -5, -5, 30, 30);
    EXPECT_EQ(canvas.InkBox(kWhite).left, 5);
    EXPECT_EQ(canvas.InkBox(kWhite).right, 15);

    // SetClip narrows it further and ResetClip goes back to the DC's clip.
    canvas.Fill(kWhite);
    g.SetClip(Rect(0, 0, 2, 2));
    g.FillRectangle(&red, -5, -5, 30, 30);
    EXPECT_EQ(canvas.InkBox(kWhite).right, 7);
    g.ResetClip();
    g.FillRectangle(&red, -5, -5, 30, 30);
    EXPECT_EQ(canvas.InkBox(kWhite).right, 15);

    // Source copy replaces pixels, alpha included.
    canvas.Fill(kWhite);
    g.SetCompositingMode(CompositingModeSourceCopy);
    SolidBrush clear(Color(0, 0, 0, 0));
    g.FillRectangle(&clear, 0, 0, 1, 1);
    EXPECT_EQ(canvas.at(5, 5), 0u);

    // A graphics on a stale DC reports the failure.
    HDC stale = CreateCompatibleDC(nullptr);
    DeleteDC(stale);
    Graphics bad(stale);
    EXPECT_EQ(bad.FillRectangle(&red, 0, 0, 1, 1), InvalidParameter);
}

TEST(Gdiplus, TheBoundsOfATextPathCoverAllOfALongText) {
    Gdiplus::FontFamily family(L"DejaVu Sans");
    std::wstring words;
    for (int i = 0; i < 80; ++i)
        words += L"word ";
    Gdiplus::GraphicsPath oneLine;
    oneLine.AddString(words.c_str(), static_cast<INT>(words.size()), &family, 0, 14, Gdiplus::PointF(0, 0), nullptr);
    Gdiplus::RectF line;
    oneLine.GetBounds(&line);
    EXPECT_GT(line.Width, 2000) << "eighty words on one line";

    Gdiplus::GraphicsPath wrapped;
    wrapped.AddString(words.c_str(), static_cast<INT>(words.size()), &family, 0, 14, Gdiplus::RectF(0, 0, 300, 0),
                      nullptr);
    Gdiplus::RectF box;
    wrapped.GetBounds(&box);
    EXPECT_LE(box.Width, 300);
    EXPECT_GT(box.Height, 100) << "wrapped into many lines, every one of them in the path";
}

// More strings than the kept layouts hold, some drawn again all along: each still measures as it did the first
// time, whether it was kept, moved from the older layouts to the newer, or dropped and laid out again.
TEST_F(GdiplusText, StringsMeasureTheSameAfterManyOthersWereLaidOut) {
    StringFormat format(StringFormatFlagsNoWrap);
    auto measure = [&](const std::wstring& text) {
        RectF box;
        g.MeasureString(text.c_str(), -1, &font, RectF(0, 0, 300, 40), &format, &box);
        return std::pair{box.Width, box.Height};
    };
    auto text = [](int i) { return L"row " + std::to_wstring(i * 7919 % 100003); };
    std::vector<std::pair<REAL, REAL>> first;
    for (int i = 0; i < 10000; ++i) {
        first.push_back(measure(text(i)));
        // A few strings come back at every step, as a table's repeated values do.
        EXPECT_EQ(measure(text(i / 100)), first[static_cast<size_t>(i / 100)]);
    }
    for (int i = 0; i < 10000; i += 97)
        EXPECT_EQ(measure(text(i)), first[static_cast<size_t>(i)]) << i;
}

} // namespace gdiplus_test
