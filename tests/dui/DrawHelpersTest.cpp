/*
 * Checks the drawing helpers by their results: fades between two DCs, alignment of a box, average
 * colour, image and icon loading, and frame drawing. The fade tests paint into Canvas objects,
 * call a helper, and compare pixels with bounds or with a reference drawn by plain AlphaBlend
 * calls. The fades take percentages of transparency but return an alpha from 0 to 255, and that
 * return value is tested as well. The loaders are given only missing or broken input, and the
 * frame test works on GDI+ bitmaps instead of a Canvas.
 */
#include "dui/core/DrawHelpers.h"

#include "platform/gdi/Gdi.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

namespace draw_helpers_test {

namespace {

// A memory DC with a 32-bit bitmap filled with one colour.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection32(CRect(0, 0, width, height));
        // The DC's first bitmap is kept because it has to be selected back before this one can be
        // deleted.
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas() {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

TEST(DrawHelpersTest, TransitionsFadeColumnByColumn) {
    Canvas source(100, 4, RGB(255, 255, 255));
    Canvas destination(100, 4, RGB(0, 0, 0));
    int last = DrawHorizontalTransition(destination.dc, source.dc, CRect(0, 0, 100, 4), CRect(0, 0, 100, 4), 0, 100);
    // The last of 100 columns is 99 percent transparent, and 255 * 1 / 100 is 2.55, cut to 2. The
    // first column is fully opaque, so it shows the source's white.
    EXPECT_EQ(last, 2);
    EXPECT_EQ(GetRValue(GetPixel(destination.dc, 0, 0)), 255);
    EXPECT_LE(GetRValue(GetPixel(destination.dc, 99, 0)), 3);
    EXPECT_GT(GetRValue(GetPixel(destination.dc, 10, 0)), GetRValue(GetPixel(destination.dc, 50, 0)));

    Canvas flat(10, 4, RGB(0, 0, 0));
    // Half of 255 is 127.5, cut to 127.
    EXPECT_EQ(DrawHorizontalTransition(flat.dc, source.dc, CRect(0, 0, 10, 4), CRect(0, 0, 10, 4), 50, 50), 127);
    EXPECT_EQ(GetRValue(GetPixel(flat.dc, 0, 0)), GetRValue(GetPixel(flat.dc, 9, 0)))
        << "equal percentages use one alpha";
    // A rectangle without height has no line to blend, and the answer is then 255.
    EXPECT_EQ(DrawVerticalTransition(flat.dc, source.dc, CRect(0, 0, 10, 0), CPoint(0, 0), 0, 100), 255);
}

// Equal percentages blend the whole rectangle at once: the pixels are those of a blend per line at the alpha
// the transition reports, over a source that differs from line to line and column to column.
TEST(DrawHelpersTest, AnEvenTransitionDrawsWhatABlendPerLineDraws) {
    // Red follows x, green follows y and blue their product, so a blend that reads the source one
    // pixel off in either direction gives other colours.
    Canvas source(40, 30, RGB(0, 0, 0));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            SetPixel(source.dc, x, y, RGB(x * 6, y * 8, (x * y) & 0xFF));
    for (int percent : {0, 30, 37, 50, 100}) {
        Canvas even(40, 30, RGB(10, 200, 90));
        Canvas lines(40, 30, RGB(10, 200, 90));
        const int vertical = DrawVerticalTransition(even.dc, source.dc, CRect(3, 2, 38, 27), CPoint(1, 2), percent, percent);
        // The reference is built from the alpha the helper returned, so the test ties the drawn
        // pixels to the reported value. The target begins at (3, 2) and the source at (1, 2), each
        // 35 by 25.
        for (int y = 2; y < 27; ++y) {
            BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(vertical), 0};
            AlphaBlend(lines.dc, 3, y, 35, 1, source.dc, 1, y, 35, 1, blend);
        }
        Canvas evenColumns(40, 30, RGB(10, 200, 90));
        Canvas columns(40, 30, RGB(10, 200, 90));
        const int horizontal = DrawHorizontalTransition(evenColumns.dc, source.dc, CRect(3, 2, 38, 27),
                                                        CRect(1, 2, 36, 27), percent, percent);
        EXPECT_EQ(horizontal, vertical);
        for (int x = 3; x < 38; ++x) {
            BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(horizontal), 0};
            // Target column 3 takes source column 1, hence x - 2.
            AlphaBlend(columns.dc, x, 2, 1, 25, source.dc, x - 2, 2, 1, 25, blend);
        }
        // Goes over the whole canvas, so the margin outside the rectangle must also have kept its
        // fill.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(GetPixel(even.dc, x, y), GetPixel(lines.dc, x, y)) << percent << "% at " << x << "," << y;
                ASSERT_EQ(GetPixel(evenColumns.dc, x, y), GetPixel(columns.dc, x, y))
                    << percent << "% at " << x << "," << y;
            }
    }
}

TEST(DrawHelpersTest, AlignsBoxesAndAveragesColours) {
    struct Case {
        // Flags 1 and 4 centre: (100 - 30) / 2 = 35 and (40 - 10) / 2 = 15. Flags 2 and 8 align
        // right and bottom: 100 - 30 = 70 and 40 - 10 = 30. No flags leave the box at the origin.
        int horizontal, vertical;
        CPoint offset;
    } cases[] = {{1, 4, {35, 15}}, {2, 8, {70, 30}}, {0, 0, {0, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(GetAlignedPosition(100, 40, 30, 10, c.horizontal, c.vertical), c.offset);

    Canvas canvas(4, 4, RGB(200, 100, 50));
    COLORREF average = 0;
    ASSERT_TRUE(GetBitmapAverageColor(canvas.dc, canvas.bitmap, CSize(4, 4), average));
    EXPECT_EQ(average, RGB(200, 100, 50));
}

TEST(DrawHelpersTest, LoadersAnswerNullForWhatIsMissing) {
    // A deliberately invalid pointer that is never followed: it shows that a failing loader sets
    // the output to null instead of leaving it alone.
    Gdiplus::Image* image = reinterpret_cast<Gdiplus::Image*>(1);
    EXPECT_FALSE(LoadImageFromFile(L"/nonexistent/picture.png", FALSE, image));
    EXPECT_EQ(image, nullptr);
    image = reinterpret_cast<Gdiplus::Image*>(1);
    EXPECT_FALSE(LoadImageFromMemory(reinterpret_cast<const BYTE*>("not an image"), 12, FALSE, image));
    EXPECT_EQ(image, nullptr);
    EXPECT_FALSE(LoadImageFromResource(9999, L"PNG", FALSE, image));
    HICON icon = nullptr;
    EXPECT_FALSE(LoadIconFromMemory(nullptr, 0, icon));
}

TEST(DrawHelpersTest, AFrameOfTheImagesOwnSizeReproducesIt) {
    Gdiplus::Bitmap source(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            source.SetPixel(x, y, Gdiplus::Color(255, static_cast<BYTE>(x * 30), static_cast<BYTE>(y * 30), 0));
    Gdiplus::Bitmap target(8, 8);
    {
        // The inner scope ends the Graphics before the target's pixels are read.
        Gdiplus::Graphics graphics(&target);
        // Source and target are both 8 by 8, so nothing is stretched and each pixel can be
        // required to match exactly.
        DrawImageFrame(graphics, &source, CRect(0, 0, 8, 8), 0, 0, 8, 8, 2);
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            Gdiplus::Color a, b;
            source.GetPixel(x, y, &a);
            target.GetPixel(x, y, &b);
            EXPECT_EQ(a.GetValue(), b.GetValue()) << x << "," << y;
        }
    }
}

} // namespace

} // namespace draw_helpers_test
