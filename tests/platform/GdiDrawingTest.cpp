#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiBlend.h"
#include "platform/gdi/PixelScale.h"
#include "tests/platform/GdiTestCanvas.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace gdi_drawing_test {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

void FillSolid(HDC dc, int l, int t, int r, int b, COLORREF c) {
    HBRUSH brush = CreateSolidBrush(c);
    RECT rc{l, t, r, b};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

} // namespace

TEST(GdiDrawing, FillRectCoversExactlyTheRectangleThroughClipAndOrigin) {
    GdiTestCanvas c(20, 20);
    c.Fill(kWhite);
    FillSolid(c.dc(), 2, 3, 6, 5, RGB(255, 0, 0));
    EXPECT_EQ(c.at(2, 3), kRed);
    EXPECT_EQ(c.at(5, 4), kRed);
    EXPECT_EQ(c.at(6, 4), kWhite);
    EXPECT_EQ(c.at(5, 5), kWhite);
    EXPECT_EQ(c.at(1, 3), kWhite);

    // The clip is in device coordinates; drawing moves with the viewport origin.
    c.Fill(kWhite);
    SetViewportOrgEx(c.dc(), 10, 10, nullptr);
    EXPECT_EQ(IntersectClipRect(c.dc(), 0, 0, 5, 5), SIMPLEREGION);
    FillSolid(c.dc(), -10, -10, 10, 10, RGB(0, 0, 255));
    EXPECT_EQ(c.InkBox(kWhite).left, 10);
    EXPECT_EQ(c.InkBox(kWhite).right, 15);
    EXPECT_EQ(c.InkBox(kWhite).bottom, 15);
    SetViewportOrgEx(c.dc(), 0, 0, nullptr);
    SelectClipRgn(c.dc(), nullptr);

    // A fill and a clip that run past the bitmap's edges stop at them.
    c.Fill(kWhite);
    HRGN past = CreateRectRgn(15, -5, 40, 8);
    SelectClipRgn(c.dc(), past);
    DeleteObject(past);
    FillSolid(c.dc(), -30, -30, 60, 60, RGB(255, 0, 0));
    EXPECT_EQ(c.InkBox(kWhite).left, 15);
    EXPECT_EQ(c.InkBox(kWhite).top, 0);
    EXPECT_EQ(c.InkBox(kWhite).right, 20);
    EXPECT_EQ(c.InkBox(kWhite).bottom, 8);
    SelectClipRgn(c.dc(), nullptr);

    // A region clip with a hole.
    c.Fill(kWhite);
    HRGN outer = CreateRectRgn(0, 0, 10, 10);
    HRGN hole = CreateRectRgn(3, 3, 6, 6);
    EXPECT_EQ(CombineRgn(outer, outer, hole, RGN_DIFF), COMPLEXREGION);
    SelectClipRgn(c.dc(), outer);
    DeleteObject(outer); // the DC keeps its own copy
    FillSolid(c.dc(), 0, 0, 20, 20, RGB(0, 0, 0));
    EXPECT_EQ(c.at(0, 0), kBlack);
    EXPECT_EQ(c.at(4, 4), kWhite);
    EXPECT_EQ(c.at(12, 2), kWhite);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc(), &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 10);
    DeleteObject(hole);
}

TEST(GdiDrawing, SaveAndRestoreBringBackClipAndColours) {
    GdiTestCanvas c(10, 10);
    int saved = SaveDC(c.dc());
    SetTextColor(c.dc(), RGB(1, 2, 3));
    IntersectClipRect(c.dc(), 0, 0, 1, 1);
    EXPECT_TRUE(RestoreDC(c.dc(), saved));
    EXPECT_EQ(GetTextColor(c.dc()), 0u);
    RECT box;
    GetClipBox(c.dc(), &box);
    EXPECT_EQ(box.right, 10);
    EXPECT_FALSE(RestoreDC(c.dc(), saved));
}

TEST(GdiDrawing, BottomUpDibKeepsTheTopRowLastInMemory) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    ASSERT_TRUE(bmp && bits);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    FillSolid(dc, 0, 0, 4, 1, RGB(255, 0, 0));
    EXPECT_EQ(bits[2 * 4], kRed);
    EXPECT_EQ(bits[0], 0u);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));

    // GetDIBits in the same bottom-up order gives the same bytes back.
    std::vector<uint32_t> rows(12);
    EXPECT_EQ(GetDIBits(dc, bmp, 0, 3, rows.data(), &info, DIB_RGB_COLORS), 3);
    EXPECT_EQ(0, std::memcmp(rows.data(), bits, 48));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
}

TEST(GdiDrawing, BitBltCopiesCutsToTheSourceAndHandlesOverlap) {
    GdiTestCanvas src(4, 4), dst(8, 8);
    src.Fill(kRed);
    src.at(0, 0) = 0x80402010; // alpha survives a plain copy
    dst.Fill(kWhite);
    EXPECT_TRUE(BitBlt(dst.dc(), 2, 2, 10, 10, src.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.at(2, 2), 0x80402010u);
    EXPECT_EQ(dst.at(5, 5), kRed);
    EXPECT_EQ(dst.at(6, 6), kWhite); // beyond the 4x4 source
    EXPECT_EQ(dst.at(1, 2), kWhite);

    // A copy within one bitmap reads the pixels as they were before.
    GdiTestCanvas c(6, 1);
    for (int x = 0; x < 6; ++x)
        c.at(x, 0) = 0xFF000000u | static_cast<uint32_t>(x);
    EXPECT_TRUE(BitBlt(c.dc(), 1, 0, 5, 1, c.dc(), 0, 0, SRCCOPY));
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(c.at(x, 0), 0xFF000000u | static_cast<uint32_t>(x - 1));

    // PatBlt with a black brush, and an inverting blit.
    dst.Fill(kWhite);
    HGDIOBJ oldBrush = SelectObject(dst.dc(), GetStockObject(BLACK_BRUSH));
    EXPECT_TRUE(PatBlt(dst.dc(), 0, 0, 2, 2, PATCOPY));
    SelectObject(dst.dc(), oldBrush);
    EXPECT_EQ(dst.at(1, 1), kBlack);
    EXPECT_TRUE(PatBlt(dst.dc(), 0, 0, 1, 1, DSTINVERT));
    EXPECT_EQ(dst.at(0, 0), kWhite);
}

TEST(GdiDrawing, AlphaBlendWithConstantAlphaMixesColours) {
    GdiTestCanvas src(10, 1), dst(10, 1);
    src.Fill(kRed);
    dst.Fill(kBlue);
    // One column per call, as the transition helpers do: alpha 255 - 25 * i.
    for (int i = 0; i < 10; ++i) {
        BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(255 - 25 * i), 0};
        ASSERT_TRUE(AlphaBlend(dst.dc(), i, 0, 1, 1, src.dc(), i, 0, 1, 1, bf));
    }
    for (int i = 0; i < 10; ++i) {
        int a = 255 - 25 * i;
        EXPECT_NEAR(Channel(dst.at(i, 0), 16), a, 1) << i;
        EXPECT_NEAR(Channel(dst.at(i, 0), 0), 255 - a, 1) << i;
        EXPECT_EQ(Channel(dst.at(i, 0), 24), 255);
    }

    // Per-pixel alpha: a half-transparent premultiplied red over white.
    src.Fill(0x80800000);
    dst.Fill(kWhite);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    EXPECT_TRUE(AlphaBlend(dst.dc(), 0, 0, 10, 1, src.dc(), 0, 0, 10, 1, bf));
    EXPECT_NEAR(Channel(dst.at(3, 0), 16), 255, 1);
    EXPECT_NEAR(Channel(dst.at(3, 0), 8), 127, 1);

    // Without the per-pixel flag the source counts as opaque.
    dst.Fill(kWhite);
    bf.AlphaFormat = 0;
    EXPECT_TRUE(AlphaBlend(dst.dc(), 0, 0, 10, 1, src.dc(), 0, 0, 10, 1, bf));
    EXPECT_EQ(dst.at(3, 0), 0xFF800000u);

    // A source rectangle outside the source bitmap is refused.
    EXPECT_FALSE(AlphaBlend(dst.dc(), 0, 0, 1, 1, src.dc(), 10, 0, 1, 1, bf));
}

// A constant-alpha blend of an opaque source (the faded backgrounds of lists and tables) gives, to the last bit,
// what cairo's OVER through the alpha gives: for every alpha, from any pixels, at any width and offset, and not
// outside the DC's clip.
TEST(GdiDrawing, AConstantAlphaBlendRoundsAsCairoDoes) {
    constexpr int kWidth = 37, kHeight = 5;
    GdiTestCanvas src(kWidth, kHeight), dst(kWidth, kHeight);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    struct Case {
        BYTE alpha;
        int x, y, w, h, sx, sy;
        bool clipped;
    };
    const Case cases[] = {
        {1, 0, 0, kWidth, kHeight, 0, 0, false},   {77, 3, 1, 30, 4, 0, 0, false},
        {128, 0, 0, 9, 2, 20, 3, false},           {178, 1, 0, kWidth - 1, kHeight, 0, 0, false},
        {254, 0, 0, kWidth, kHeight, 0, 0, false}, {255, 2, 2, 17, 3, 5, 1, false},
        {178, 0, 0, kWidth, kHeight, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alpha));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                src.at(x, y) = next();
                // Premultiplied: no channel above the alpha.
                const uint32_t a = next() >> 24, v = next();
                dst.at(x, y) = a << 24 | (((v >> 16) & 0xFF) * a / 255) << 16 | (((v >> 8) & 0xFF) * a / 255) << 8 |
                               ((v & 0xFF) * a / 255);
            }
        std::vector<uint32_t> before(dst.width() * dst.height()), source(before.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                before[y * kWidth + x] = dst.at(x, y);
                source[y * kWidth + x] = src.at(x, y);
            }
        std::vector<uint32_t> expected = before;
        cairo_surface_t* to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(expected.data()),
                                                                  CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        cairo_surface_t* from = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.data()),
                                                                    CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
        cairo_t* cr = cairo_create(to);
        cairo_rectangle(cr, c.x, c.y, c.w, c.h);
        cairo_clip(cr);
        if (c.clipped) {
            cairo_rectangle(cr, 4, 1, 10, 3);
            cairo_clip(cr);
        }
        cairo_set_source_surface(cr, from, c.x - c.sx, c.y - c.sy);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint_with_alpha(cr, c.alpha / 255.0);
        cairo_destroy(cr);
        cairo_surface_destroy(from);
        cairo_surface_destroy(to);

        HRGN clip = CreateRectRgn(4, 1, 14, 4);
        if (c.clipped)
            SelectClipRgn(dst.dc(), clip);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, c.alpha, 0};
        EXPECT_TRUE(AlphaBlend(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.w, c.h, bf));
        SelectClipRgn(dst.dc(), nullptr);
        DeleteObject(clip);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (dst.at(x, y) != expected[y * kWidth + x] && wrong++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << dst.at(x, y) << " not "
                                  << expected[y * kWidth + x];
        EXPECT_EQ(wrong, 0);
    }
}

// The blends and the text inking scale channels by one rounding multiply: it must round as pixman does for every
// channel and factor.
TEST(GdiDrawing, OneRoundingMultiplyScalesEveryChannelByEveryFactor) {
    const auto& factors = platform::gdi::kScaleFactors;
    int wrong = 0;
    for (uint32_t by = 0; by < 256; ++by)
        for (uint32_t c = 0; c < 256; ++c) {
            const uint32_t got = (c * static_cast<uint32_t>(factors[by]) + 0x4000) >> 15;
            if (got != platform::gdi::ScaleChannel(c, by) && wrong++ < 3)
                ADD_FAILURE() << c << " by " << by << ": " << got << " not " << platform::gdi::ScaleChannel(c, by);
        }
    EXPECT_EQ(wrong, 0);
}

// Every channel value at every alpha, over two colours, in both destinations and in place: the one-pass blend
// must leave what a fill and cairo's blend at that alpha leave, whatever steps its arithmetic takes.
TEST(GdiDrawing, ABlendOverAColourMatchesCairoForEveryChannelAndAlpha) {
    constexpr int kWidth = 256 + 13, kHeight = 3, kLeft = 1;
    GdiTestCanvas src(kWidth, kHeight), first(kWidth + kLeft, kHeight), second(kWidth + kLeft, kHeight);
    GdiTestCanvas inPlace(kWidth + kLeft, kHeight);
    std::vector<uint32_t> source(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t v = static_cast<uint32_t>(x + y * 85) & 0xFF;
            // The top byte is left as garbage: the source counts as opaque.
            src.at(x, y) = source[y * kWidth + x] =
                static_cast<uint32_t>(x * 37) << 24 | v << 16 | ((v * 7 + 3) & 0xFF) << 8 | (255 - v);
        }
    cairo_surface_t* from = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(source.data()),
                                                                CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    for (const COLORREF under : {RGB(255, 255, 255), RGB(10, 200, 77)}) {
        const uint32_t underPixel = 0xFF000000u | GetRValue(under) << 16 | GetGValue(under) << 8 | GetBValue(under);
        int wrong = 0;
        for (int alpha = 0; alpha < 256; ++alpha) {
            std::vector<uint32_t> expected(kWidth * kHeight, underPixel);
            cairo_surface_t* to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(expected.data()),
                                                                      CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
            cairo_t* cr = cairo_create(to);
            cairo_set_source_surface(cr, from, 0, 0);
            cairo_paint_with_alpha(cr, alpha / 255.0);
            cairo_destroy(cr);
            cairo_surface_destroy(to);

            first.Fill(0);
            second.Fill(0);
            ASSERT_TRUE(BlendOverColor(first.dc(), second.dc(), kLeft, 0, kWidth, kHeight, src.dc(), 0, 0, under,
                                       static_cast<BYTE>(alpha)));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    inPlace.at(x + kLeft, y) = src.at(x, y);
            // A source shifted over its own destination would be read after being written: refused, untouched.
            ASSERT_FALSE(BlendOverColor(inPlace.dc(), nullptr, kLeft, 0, kWidth - 1, kHeight, inPlace.dc(), kLeft + 1,
                                        0, under, static_cast<BYTE>(alpha)));
            ASSERT_EQ(inPlace.at(kLeft, 0), src.at(0, 0));
            ASSERT_TRUE(BlendOverColor(inPlace.dc(), nullptr, kLeft, 0, kWidth, kHeight, inPlace.dc(), kLeft, 0, under,
                                       static_cast<BYTE>(alpha)));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (const GdiTestCanvas* out : {&first, &second, &inPlace})
                        if (out->at(x + kLeft, y) != expected[y * kWidth + x] && wrong++ < 3)
                            ADD_FAILURE() << "alpha " << alpha << " at " << x << "," << y << ": " << std::hex
                                          << out->at(x + kLeft, y) << " not " << expected[y * kWidth + x];
        }
        EXPECT_EQ(wrong, 0) << std::hex << underPixel;
    }
    cairo_surface_destroy(from);
}

TEST(GdiDrawing, StretchBltScalesWithNearestPixels) {
    GdiTestCanvas src(2, 1), dst(8, 2);
    src.at(0, 0) = kRed;
    src.at(1, 0) = kBlue;
    EXPECT_TRUE(StretchBlt(dst.dc(), 0, 0, 8, 2, src.dc(), 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.at(0, 0), kRed);
    EXPECT_EQ(dst.at(3, 1), kRed);
    EXPECT_EQ(dst.at(4, 0), kBlue);
    EXPECT_EQ(dst.at(7, 1), kBlue);
}

TEST(GdiDrawing, PenShapesAndDashes) {
    GdiTestCanvas c(40, 20);
    c.Fill(kWhite);
    // A one-pixel rectangle outline covers left..right-1; the brush fills the inside.
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(c.dc(), blue);
    Rectangle(c.dc(), 1, 1, 6, 6);
    EXPECT_EQ(c.at(1, 1), kBlack);
    EXPECT_EQ(c.at(5, 5), kBlack);
    EXPECT_EQ(c.at(6, 5), kWhite);
    EXPECT_EQ(c.at(3, 3), kBlue);

    // A line leaves out its end point.
    MoveToEx(c.dc(), 10, 10, nullptr);
    LineTo(c.dc(), 15, 10);
    EXPECT_EQ(c.at(10, 10), kBlack);
    EXPECT_EQ(c.at(14, 10), kBlack);
    EXPECT_EQ(c.at(15, 10), kWhite);

    // A dashed pen leaves gaps along a 30-pixel line; a solid one none.
    HPEN dash = CreatePen(PS_DASH, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(c.dc(), dash);
    MoveToEx(c.dc(), 0, 15, nullptr);
    LineTo(c.dc(), 40, 15);
    int red = 0, gaps = 0;
    for (int x = 0; x < 40; ++x)
        (c.at(x, 15) == kRed ? red : gaps)++;
    EXPECT_GT(red, 20);
    EXPECT_GT(gaps, 4);
    EXPECT_EQ(c.at(0, 15), kRed);

    // A null pen: the fill is one pixel smaller on the right and bottom.
    c.Fill(kWhite);
    SelectObject(c.dc(), GetStockObject(NULL_PEN));
    Rectangle(c.dc(), 0, 0, 4, 4);
    EXPECT_EQ(c.at(2, 2), kBlue);
    EXPECT_EQ(c.at(3, 3), kWhite);

    // An ellipse: the centre is filled, the box corners are not.
    c.Fill(kWhite);
    Ellipse(c.dc(), 0, 0, 20, 20);
    EXPECT_EQ(c.at(10, 10), kBlue);
    EXPECT_EQ(c.at(0, 0), kWhite);
    EXPECT_EQ(c.at(19, 19), kWhite);

    // A triangle from Polygon.
    c.Fill(kWhite);
    POINT tri[] = {{0, 0}, {20, 0}, {0, 20}};
    Polygon(c.dc(), tri, 3);
    EXPECT_EQ(c.at(3, 3), kBlue);
    EXPECT_EQ(c.at(15, 15), kWhite);

    SelectObject(c.dc(), oldPen);
    SelectObject(c.dc(), oldBrush);
    DeleteObject(dash);
    DeleteObject(blue);
}

TEST(GdiDrawing, RegionsCombineAndHitTest) {
    HRGN a = CreateRectRgn(0, 0, 10, 10);
    HRGN b = CreateRectRgn(5, 5, 15, 15);
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        POINT in, out;
    } cases[] = {
        {RGN_AND, {7, 7}, {2, 2}},
        {RGN_OR, {12, 12}, {2, 12}},
        {RGN_DIFF, {2, 2}, {7, 7}},
        {RGN_XOR, {12, 12}, {7, 7}},
    };
    for (const Case& k : cases) {
        EXPECT_NE(CombineRgn(r, a, b, k.mode), ERROR) << k.mode;
        EXPECT_TRUE(PtInRegion(r, k.in.x, k.in.y)) << k.mode;
        EXPECT_FALSE(PtInRegion(r, k.out.x, k.out.y)) << k.mode;
    }
    // Right and bottom edges are outside a rectangle region.
    EXPECT_TRUE(PtInRegion(a, 9, 9));
    EXPECT_FALSE(PtInRegion(a, 10, 9));

    HRGN round = CreateRoundRectRgn(0, 0, 40, 20, 10, 10);
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_FALSE(PtInRegion(round, 39, 19));
    EXPECT_TRUE(PtInRegion(round, 5, 0));
    EXPECT_TRUE(PtInRegion(round, 0, 10));
    RECT box;
    EXPECT_EQ(GetRgnBox(round, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 40);
    OffsetRgn(round, 100, 0);
    EXPECT_TRUE(PtInRegion(round, 105, 0));

    // Its rectangles, and a region made back from them.
    DWORD need = GetRegionData(round, 0, nullptr);
    std::vector<char> buf(need);
    auto* data = reinterpret_cast<RGNDATA*>(buf.data());
    ASSERT_EQ(GetRegionData(round, need, data), need);
    EXPECT_GT(data->rdh.nCount, 2u);
    HRGN copy = ExtCreateRegion(nullptr, need, data);
    EXPECT_TRUE(EqualRgn(copy, round));

    for (HRGN h : {a, b, r, round, copy})
        EXPECT_TRUE(DeleteObject(h));
}

TEST(GdiDrawing, StaleHandlesFailWithoutHarm) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(brush));
    HDC dc = CreateCompatibleDC(nullptr);
    RECT rc{0, 0, 1, 1};
    EXPECT_FALSE(FillRect(dc, &rc, brush));
    EXPECT_EQ(SelectObject(dc, brush), nullptr);

    // A bitmap deleted while selected stays usable until the DC lets go of it.
    HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, bmp);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_EQ(SetPixel(dc, 1, 1, RGB(9, 9, 9)), RGB(9, 9, 9));
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_FALSE(DeleteDC(dc));

    // A bitmap can be selected into one DC at a time.
    HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
    HBITMAP shared = CreateCompatibleBitmap(a, 2, 2);
    EXPECT_NE(SelectObject(a, shared), nullptr);
    EXPECT_EQ(SelectObject(b, shared), nullptr);
    DeleteDC(a);
    EXPECT_NE(SelectObject(b, shared), nullptr);
    DeleteDC(b);
    DeleteObject(shared);

    BITMAPINFO bad{};
    bad.bmiHeader = {sizeof(BITMAPINFOHEADER), 100000, 100000, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

// Thousands of live objects, deleted in a scrambled order: every live handle keeps naming its own object and
// every deleted one names none.
TEST(GdiDrawing, ManyLiveHandlesEachNameTheirOwnObjectUntilDeleted) {
    constexpr int kCount = 5000;
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < kCount; ++i) {
        brushes.push_back(CreateSolidBrush(RGB(i & 0xFF, (i >> 8) & 0xFF, 7)));
        // Short-lived objects between them leave the live handles unevenly apart, as a running program does.
        for (int k = 0; k < (i * 7) % 13; ++k)
            DeleteObject(CreateSolidBrush(RGB(0, 0, 0)));
    }
    std::vector<bool> live(kCount, true);
    auto check = [&] {
        for (int i = 0; i < kCount; ++i) {
            LOGBRUSH lb{};
            const bool found = GetObjectW(brushes[static_cast<size_t>(i)], sizeof lb, &lb) != 0;
            ASSERT_EQ(found, live[static_cast<size_t>(i)]) << i;
            if (found) {
                ASSERT_EQ(lb.lbColor, RGB(i & 0xFF, (i >> 8) & 0xFF, 7)) << i;
            }
        }
    };
    for (int step : {7, 3, 1}) {
        for (int i = 0; i < kCount; i += step) {
            const int k = (i * 2654435761u) % kCount;
            if (live[static_cast<size_t>(k)]) {
                EXPECT_TRUE(DeleteObject(brushes[static_cast<size_t>(k)]));
                live[static_cast<size_t>(k)] = false;
            }
        }
        check();
    }
    for (int i = 0; i < kCount; ++i) {
        if (live[static_cast<size_t>(i)]) {
            EXPECT_TRUE(DeleteObject(brushes[static_cast<size_t>(i)]));
        }
    }
}

} // namespace gdi_drawing_test
