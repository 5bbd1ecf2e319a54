/*
 * Checks how faces are mapped to installed families and how text is measured, laid out and drawn.
 * The font map tests ask pango which family it really loads, and compare digit widths with known
 * advances. The fixture tests share a white canvas with a 16 pixel font and mostly work by
 * drawing, then taking the box around the non-white pixels. Measured sizes are held against that
 * box or against each other, so the measuring calls and the drawing calls must agree.
 */
#include "platform/gdi/FontMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"
#include "tests/platform/GdiTestCanvas.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace gdi_text_test {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// Gives each test a fresh canvas with the font selected and a transparent background, so that any
// non-white pixel is ink. Tests that draw more than once refill the canvas in between.
class GdiText : public ::testing::Test {
protected:
    GdiText() : canvas(300, 120) {
        canvas.Fill(kWhite);
        font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
        old = SelectObject(canvas.dc(), font);
        SetBkMode(canvas.dc(), TRANSPARENT);
    }
    ~GdiText() override {
        // Runs before the canvas member is destroyed, so the DC still exists here.
        SelectObject(canvas.dc(), old);
        DeleteObject(font);
    }
    GdiTestCanvas canvas;
    HFONT font;
    HGDIOBJ old;
};

// Shared edges count as inside, which suits boxes whose right and bottom are exclusive.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

} // namespace

// Includes names in other letter cases, since faces are matched without regard to case, and an
// empty name, which falls to the CJK family.
TEST(GdiFontMap, FaceNamesMapToInstalledFamilies) {
    struct Case {
        const wchar_t* face;
        const char* first;
    } cases[] = {
        {L"微軟正黑體", "Noto Sans CJK TC"}, {L"新細明體", "Noto Sans CJK TC"},
        {L"細明體", "Noto Sans CJK TC"},     {L"microsoft jhenghei", "Noto Sans CJK TC"},
        {L"Arial", "Liberation Sans"},       {L"Tahoma", "Liberation Sans"},
        {L"ARIAL", "Liberation Sans"},       {L"Times New Roman", "Liberation Serif"},
        {L"Courier New", "Liberation Mono"}, {L"Verdana", "DejaVu Sans"},
        {L"Segoe UI", "DejaVu Sans"},        {L"", "Noto Sans CJK TC"},
    };
    for (const Case& c : cases) {
        std::string family = platform::gdi::ResolveFontFamily(c.face);
        // The result may be a comma-separated list of fallbacks; only the first family is
        // compared. Without a comma, find returns npos and substr keeps the whole string.
        EXPECT_EQ(family.substr(0, family.find(',')), c.first);
        // The font pango actually loads for the face is the installed family.
        PangoFontDescription* d = pango_font_description_from_string(family.c_str());
        pango_font_description_set_absolute_size(d, 12 * PANGO_SCALE);
        PangoFont* f = pango_context_load_font(platform::gdi::text::Context(platform::gdi::text::Mode::Gdi), d);
        ASSERT_NE(f, nullptr);
        // Describes the font that was loaded, not the one requested, so a silent substitution by
        // pango shows up as another family name.
        PangoFontDescription* loaded = pango_font_describe(f);
        EXPECT_STREQ(pango_font_description_get_family(loaded), c.first);
        pango_font_description_free(loaded);
        // The loaded font is a reference owned by the caller, and both descriptions need freeing
        // as well.
        g_object_unref(f);
        pango_font_description_free(d);
    }
}

// The expected width is ten advances scaled to 20 pixels: 10 * 1139 * 20 / 2048 is 111.2 for
// Arial, 100 for Times New Roman and 120.0 for Courier New.
TEST(GdiFontMap, LatinFacesKeepTheAdvanceWidthsTextWasLaidOutFor) {
    // "0123456789" at 20 px in the faces' own advances: digits of 1139 (Arial), 1024 (Times New Roman)
    // and 1229 (Courier New) units of 2048. Tahoma has no metric twin and takes the sans face.
    const struct {
        const wchar_t* face;
        int digitsWidth;
    } cases[] = {{L"Arial", 111}, {L"Tahoma", 111}, {L"Times New Roman", 100}, {L"Courier New", 120}};
    // A margin of 4 and four rows of 28 make 116, one row for each case.
    GdiTestCanvas canvas(360, 4 + 28 * 4);
    canvas.Fill(kWhite);
    SetBkMode(canvas.dc(), TRANSPARENT);
    int y = 4;
    for (const auto& c : cases) {
        HFONT font = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, c.face);
        HGDIOBJ old = SelectObject(canvas.dc(), font);
        SIZE digits{};
        ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), L"0123456789", 10, &digits));
        // Two pixels over ten digits leave room for rounding, while the faces differ by at least
        // nine.
        EXPECT_NEAR(digits.cx, c.digitsWidth, 2) << c.face;
        const std::wstring line = std::wstring(c.face) + L" 0123456789";
        TextOutW(canvas.dc(), 4, y, line.c_str(), static_cast<int>(line.size()));
        y += 28;
        SelectObject(canvas.dc(), old);
        DeleteObject(font);
    }
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&canvas.at(0, 0)), CAIRO_FORMAT_ARGB32,
                                            canvas.width(), canvas.height(), canvas.width() * 4);
    // Saves all four lines as a picture for comparing the faces by eye.
    EXPECT_EQ(cairo_surface_write_to_png(image, (QX_TEST_BINARY_DIR + "/gdi_latin_faces.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(image);
}

// The strings cover Latin, mixed CJK and Latin, and letters with descenders next to a tall bar,
// which reach furthest down and up in the cell.
TEST_F(GdiText, DrawnInkLiesInsideTheMeasuredBox) {
    for (const wchar_t* s : {L"Hello, World", L"台灣股市 Quote 2330", L"gjpqy|"}) {
        canvas.Fill(kWhite);
        SIZE size;
        ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), s, static_cast<int>(wcslen(s)), &size));
        EXPECT_GT(size.cx, 0);
        TextOutW(canvas.dc(), 10, 20, s, static_cast<int>(wcslen(s)));
        RECT ink = canvas.InkBox(kWhite);
        // The measured size is placed at the drawing origin, so ink left of 10 or above 20 fails
        // as well.
        RECT box{10, 20, 10 + size.cx, 20 + size.cy};
        EXPECT_TRUE(Inside(ink, box)) << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
        // ... and fills most of its width.
        EXPECT_GT(ink.right - ink.left, size.cx * 3 / 4);
    }
}

TEST_F(GdiText, TextMetricsFollowTheRequestedHeight) {
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // A negative height asks for a 16 pixel em, and internal leading is what the cell has beyond
    // it. A cell of 20, for example, gives 4.
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 16);
    EXPECT_GE(tm.tmHeight, 18);
    SIZE size;
    GetTextExtentPoint32W(canvas.dc(), L"abc", 3, &size);
    EXPECT_EQ(size.cy, tm.tmHeight);

    // A positive height is the whole cell.
    HFONT cell = CreateFontW(20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    SelectObject(canvas.dc(), cell);
    GetTextMetricsW(canvas.dc(), &tm);
    EXPECT_NEAR(tm.tmHeight, 20, 1);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    // Back to the fixture's font, so that cell can be deleted and the destructor finds its own
    // font selected.
    SelectObject(canvas.dc(), font);
    DeleteObject(cell);
}

TEST_F(GdiText, CalcRectMeasuresWithoutDrawing) {
    const wchar_t* s = L"股價 Price";
    SIZE size;
    GetTextExtentPoint32W(canvas.dc(), s, -1 == 0 ? 0 : static_cast<int>(wcslen(s)), &size);
    // Starts away from the origin and too small, so the checks below must take differences, and
    // the rectangle has to grow to fit the text.
    RECT rc{5, 5, 6, 6};
    int h = DrawTextW(canvas.dc(), s, -1, &rc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(h, size.cy);
    EXPECT_EQ(rc.right - rc.left, size.cx);
    EXPECT_EQ(rc.bottom - rc.top, size.cy);
    // InkBox gives right 0 only when no pixel differs from the background.
    EXPECT_EQ(canvas.InkBox(kWhite).right, 0); // nothing drawn

    // Word break in a narrow box: several lines, none wider than the box.
    const wchar_t* para = L"one two three four five six seven eight";
    RECT wrap{0, 0, 80, 0};
    // The box width limits the lines, while the height starts at 0 and is filled in from the
    // result.
    int hw = DrawTextW(canvas.dc(), para, -1, &wrap, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(hw, 3 * size.cy);
    EXPECT_LE(wrap.right, 80);
    EXPECT_EQ(wrap.bottom, hw);

    // Line breaks count without word break; a single line ignores them.
    RECT lines{0, 0, 200, 0};
    // The pair \r\n is one break and \n another, so a, b and c make three lines.
    EXPECT_EQ(DrawTextW(canvas.dc(), L"a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * size.cy);
    RECT one{0, 0, 200, 0};
    EXPECT_EQ(DrawTextW(canvas.dc(), L"a\r\nb\nc", -1, &one, DT_CALCRECT | DT_SINGLELINE), size.cy);
}

// Centring is checked on the ink, which need not sit exactly in the middle of its cell. Hence the
// tolerances around 150 and 60, the middle of the canvas.
TEST_F(GdiText, AlignmentAndVerticalCentring) {
    RECT rc{0, 0, 300, 120};
    DrawTextW(canvas.dc(), L"中", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    RECT ink = canvas.InkBox(kWhite);
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 150, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 60, 4);

    canvas.Fill(kWhite);
    DrawTextW(canvas.dc(), L"End", -1, &rc, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    ink = canvas.InkBox(kWhite);
    // Ink must end within the last ten columns without passing the edge at 300.
    EXPECT_GT(ink.right, 290);
    EXPECT_LE(ink.right, 300);
    EXPECT_GT(ink.bottom, 100);
}

TEST_F(GdiText, EllipsisKeepsTheTextInsideTheBox) {
    const wchar_t* s = L"A rather long caption that cannot fit 很長的標題";
    RECT rc{10, 10, 110, 40};
    // First shows that the string really overruns the box: DT_NOCLIP lets it go on past the right
    // edge at 110.
    DrawTextW(canvas.dc(), s, -1, &rc, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(canvas.InkBox(kWhite).right, 150);

    canvas.Fill(kWhite);
    // DT_NOCLIP stays on, so only the shortening itself can keep ink within 110.
    DrawTextW(canvas.dc(), s, -1, &rc, DT_SINGLELINE | DT_NOCLIP | DT_END_ELLIPSIS);
    RECT ink = canvas.InkBox(kWhite);
    EXPECT_LE(ink.right, 110);
    // The text must still use most of the 100 pixel box, not shrink to a few characters.
    EXPECT_GT(ink.right, 80);

    RECT calc = rc;
    // Measuring has to shorten too, and works on a copy because DT_CALCRECT changes the rectangle.
    DrawTextW(canvas.dc(), s, -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
    EXPECT_LE(calc.right, 110);
}

TEST_F(GdiText, OpaqueBackgroundAndTextColour) {
    SetBkMode(canvas.dc(), OPAQUE);
    SetBkColor(canvas.dc(), RGB(0, 0, 255));
    SetTextColor(canvas.dc(), RGB(255, 0, 0));
    TextOutW(canvas.dc(), 0, 0, L"H", 1);
    // The corner pixel lies in the character cell but outside the strokes of the H, so it shows
    // the background colour.
    EXPECT_EQ(canvas.at(0, 0), 0xFF0000FFu);
    bool sawRed = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            sawRed |= canvas.at(x, y) == 0xFFFF0000u;
    EXPECT_TRUE(sawRed);

    // Prefix characters are not drawn; "&&" is one ampersand.
    RECT a{0, 40, 300, 80}, b{0, 40, 300, 80};
    DrawTextW(canvas.dc(), L"&Save", -1, &a, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(canvas.dc(), L"Save", -1, &b, DT_CALCRECT | DT_SINGLELINE);
    // Both rectangles start at left 0, so equal right edges mean equal widths.
    EXPECT_EQ(a.right, b.right);
}

// The entries of dx are running widths from the start of the string. With a limit of 30, the last
// character that fits ends at or before 30 and the next one ends beyond it. The final entry equals
// the width of the whole string, so dx is expected to be filled past the fitting part.
TEST_F(GdiText, ExtentExPointCountsWhatFits) {
    const wchar_t* s = L"abcdefghij";
    int fit = 0;
    int dx[10];
    SIZE size;
    ASSERT_TRUE(GetTextExtentExPointW(canvas.dc(), s, 10, 30, &fit, dx, &size));
    EXPECT_GT(fit, 0);
    EXPECT_LT(fit, 10);
    EXPECT_LE(dx[fit - 1], 30);
    EXPECT_GT(dx[fit], 30);
    EXPECT_EQ(dx[9], size.cx);
}

} // namespace gdi_text_test
