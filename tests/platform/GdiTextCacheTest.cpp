/*
 * Checks that text keeps its look and measure when it is drawn or measured repeatedly. One test
 * compares GDI output with the same text laid out and painted directly by pango and cairo, pixel
 * by pixel. Another draws one string twice with different colours, clip and position, so that
 * nothing from the first draw may leak into the second. The metrics test asks three separate
 * measuring calls for the height of one font and expects them to agree.
 */
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextEngine.h"
#include "tests/platform/GdiTestCanvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

namespace gdi_text_cache_test {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
const wchar_t kMixed[] = L"台灣加權 Quote"; // ten characters, CJK and Latin

HFONT MakeFont(int height, const wchar_t* face, BOOL underline = FALSE) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, underline, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

int MaxChannelDifference(uint32_t a, uint32_t b) {
    int most = 0;
    // Compares all four bytes, alpha included. For 0xFF102030 and 0xFF132030 the only difference
    // is 0x13 - 0x10, so the result is 3.
    for (int shift = 0; shift < 32; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

} // namespace

// Covers a CJK, a proportional and a fixed-pitch face, because the cell height must come out exact
// whatever the face's own proportions are.
TEST(GdiTextMetrics, APositiveHeightIsTheHeightOfTheCell) {
    GdiTestCanvas canvas(10, 10);
    for (const wchar_t* face : {L"微軟正黑體", L"Arial", L"Courier New"}) {
        for (int height : {11, 12, 13, 15, 16, 20, 24, 33}) {
            HFONT font = MakeFont(height, face);
            HGDIOBJ old = SelectObject(canvas.dc(), font);
            TEXTMETRICW tm{};
            ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
            SIZE extent{};
            GetTextExtentPoint32W(canvas.dc(), L"Ag", 2, &extent);
            RECT calc{0, 0, 0, 0};
            // DT_CALCRECT draws nothing and grows the empty rectangle from 0, so calc.bottom is
            // the line height itself.
            DrawTextW(canvas.dc(), L"Ag", 2, &calc, DT_SINGLELINE | DT_CALCRECT);
            EXPECT_EQ(tm.tmHeight, height) << "face " << static_cast<int>(face[0]);
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, height);
            EXPECT_EQ(extent.cy, height);
            EXPECT_EQ(calc.bottom, height);
            // Deselect first: a font still selected into a DC must not be deleted.
            SelectObject(canvas.dc(), old);
            DeleteObject(font);
        }
    }
}

TEST(GdiTextCache, TextDrawnAgainLooksAsWhenLaidOutAfresh) {
    using namespace platform::gdi;
    GdiTestCanvas drawn(200, 40), reference(200, 40);
    drawn.Fill(kWhite);
    reference.Fill(kWhite);
    HFONT font = MakeFont(-16, L"微軟正黑體", TRUE);
    HGDIOBJ old = SelectObject(drawn.dc(), font);
    // With a transparent background only the glyphs and the underline touch the white canvas, as
    // on the reference.
    SetBkMode(drawn.dc(), TRANSPARENT);
    SetTextColor(drawn.dc(), RGB(200, 0, 0));
    RECT rc{5, 5, 195, 35};
    // Twice: the second time from what the first one kept.
    for (int i = 0; i < 2; ++i)
        DrawTextW(drawn.dc(), kMixed, -1, &rc, DT_SINGLELINE | DT_NOPREFIX);

    // The same text drawn by pango straight onto the reference, twice as well.
    LOGFONTW lf{};
    // Reading the font's description back gives a second font with the same attributes, underline
    // included, under a handle of its own.
    GetObjectW(font, sizeof lf, &lf);
    HFONT again = CreateFontIndirectW(&lf);
    HGDIOBJ oldRef = SelectObject(reference.dc(), again);
    // The surface paints straight into the reference canvas's pixels. The stride is 200 pixels of
    // 4 bytes, and the canvas must outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(&reference.at(0, 0)), CAIRO_FORMAT_ARGB32, 200, 40, 200 * 4);
    PangoFontDescription* desc = pango_font_description_from_string("Noto Sans CJK TC");
    // An absolute size is in device units, so 16 * PANGO_SCALE matches the font height of -16, a
    // 16 pixel em, with no dpi scaling.
    pango_font_description_set_absolute_size(desc, 16 * PANGO_SCALE);
    text::Utf8 u = text::ToUtf8(kMixed, static_cast<int>(wcslen(kMixed)));
    PangoLayout* layout = text::NewLayout(text::Mode::Gdi, desc, u, true);
    // Blending soft glyph edges a second time darkens them, so the reference needs as many passes
    // as the drawn canvas.
    for (int i = 0; i < 2; ++i) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 200 / 255.0, 0, 0);
        // The layout's top left corner goes where rc has its own.
        cairo_move_to(cr, 5, 5);
        pango_cairo_show_layout(cr, layout);
        cairo_destroy(cr);
    }
    g_object_unref(layout);
    pango_font_description_free(desc);
    cairo_surface_destroy(surface);

    int ink = 0, worst = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            ink += drawn.at(x, y) != kWhite;
            worst = std::max(worst, MaxChannelDifference(drawn.at(x, y), reference.at(x, y)));
        }
    // Two blank canvases would also match, so make sure that something was drawn.
    EXPECT_GT(ink, 100);
    // Leaves room for rounding when edges are blended, but not for a shifted or differently shaped
    // glyph.
    EXPECT_LE(worst, 2);
    cairo_surface_t* png = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&drawn.at(0, 0)),
                                                               CAIRO_FORMAT_ARGB32, 200, 40, 200 * 4);
    // Keeps the picture for viewing. The PNG is written from the canvas memory without a copy.
    EXPECT_EQ(cairo_surface_write_to_png(png, (QX_TEST_BINARY_DIR + "/gdi_text_drawn_again.png").c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
    SelectObject(reference.dc(), oldRef);
    DeleteObject(again);
    SelectObject(drawn.dc(), old);
    DeleteObject(font);
}

// The first draw uses the DC's default black text. The second repeats the string with every one of
// these settings changed.
TEST(GdiTextCache, ACachedRunFollowsTheColoursClipAndPlaceOfEachDraw) {
    GdiTestCanvas canvas(200, 60);
    canvas.Fill(kWhite);
    HFONT font = MakeFont(-16, L"Arial");
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    RECT first{0, 0, 200, 20};
    SetBkMode(canvas.dc(), TRANSPARENT);
    DrawTextW(canvas.dc(), L"MMMM", -1, &first, DT_SINGLELINE);

    // Again, lower down, blue on an opaque yellow background and clipped to its left half.
    SetTextColor(canvas.dc(), RGB(0, 0, 255));
    SetBkColor(canvas.dc(), RGB(255, 255, 0));
    SetBkMode(canvas.dc(), OPAQUE);
    HRGN left = CreateRectRgn(0, 0, 20, 60);
    SelectClipRgn(canvas.dc(), left);
    // The DC keeps its own copy of the clip region, so the handle can go at once.
    DeleteObject(left);
    RECT second{0, 30, 200, 50};
    DrawTextW(canvas.dc(), L"MMMM", -1, &second, DT_SINGLELINE);
    // A null region removes the clip.
    SelectClipRgn(canvas.dc(), nullptr);

    int black = 0, blue = 0, yellow = 0, outsideClip = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t p = canvas.at(x, y);
            // Only pixels of the pure colour count, so blended edge pixels are left out. The two
            // draws are told apart by row: the first lies above 20, the second starts at 30.
            black += y < 20 && p == 0xFF000000u;
            blue += y >= 30 && p == 0xFF0000FFu;
            yellow += y >= 30 && p == 0xFFFFFF00u;
            // Starts at row 20, because the first, unclipped draw may run past column 20.
            outsideClip += y >= 20 && x >= 20 && p != kWhite;
        }
    EXPECT_GT(black, 20);
    EXPECT_GT(blue, 10);
    EXPECT_GT(yellow, 20);
    EXPECT_EQ(outsideClip, 0);

    // Another size of the same face measures anew.
    SIZE small{}, large{};
    GetTextExtentPoint32W(canvas.dc(), L"MMMM", 4, &small);
    HFONT big = MakeFont(-32, L"Arial");
    SelectObject(canvas.dc(), big);
    GetTextExtentPoint32W(canvas.dc(), L"MMMM", 4, &large);
    // Twice the height should give about twice the width. The factor of 1.5 allows for rounding,
    // yet fails if the small font's width is returned again.
    EXPECT_GT(large.cx, small.cx * 3 / 2);
    // Selecting the original font releases big; font was already released when big replaced it.
    SelectObject(canvas.dc(), old);
    DeleteObject(big);
    DeleteObject(font);
}

} // namespace gdi_text_cache_test
