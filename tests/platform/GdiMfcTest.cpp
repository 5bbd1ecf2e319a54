/*
 * Checks the MFC-style wrappers by drawing through them and reading pixels back from a
 * GdiTestCanvas, whose DC handle the CDC wraps. Objects selected into either DC are swapped back
 * afterwards, with the handles from before as the yardstick. Regions and fonts are then checked
 * without drawing.
 */
#include "platform/gdi/DC.h"
#include "tests/platform/GdiTestCanvas.h"

#include <gtest/gtest.h>

TEST(GdiMfc, CdcWrapsTheDrawingCalls) {
    GdiTestCanvas canvas(10, 10);
    canvas.Fill(0xFFFFFFFF);
    CDC* dc = CDC::FromHandle(canvas.dc());
    // Asking again for the same handle must give the same wrapper.
    EXPECT_EQ(CDC::FromHandle(canvas.dc()), dc);
    dc->FillSolidRect(1, 1, 3, 3, RGB(255, 0, 0));
    EXPECT_EQ(canvas.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(3, 3), 0xFFFF0000u);
    // The 3 by 3 fill starts at 1, so it covers 1 to 3 and leaves 4 untouched.
    EXPECT_EQ(canvas.at(4, 4), 0xFFFFFFFFu);
    dc->Draw3dRect(0, 0, 10, 10, RGB(0, 0, 255), RGB(0, 255, 0));
    EXPECT_EQ(canvas.at(0, 0), 0xFF0000FFu);
    // The second colour is for the right and bottom edges, here column and row 9.
    EXPECT_EQ(canvas.at(9, 9), 0xFF00FF00u);

    // Old objects come back as separate wrappers, so nested selections restore correctly.
    CPen pen(PS_SOLID, 1, RGB(1, 2, 3));
    CBrush brush(RGB(4, 5, 6));
    HGDIOBJ originalPen = GetCurrentObject(canvas.dc(), OBJ_PEN);
    HGDIOBJ originalBrush = GetCurrentObject(canvas.dc(), OBJ_BRUSH);
    CGdiObject* oldPen = dc->SelectObject(&pen);
    CGdiObject* oldBrush = dc->SelectObject(&brush);
    ASSERT_TRUE(oldPen && oldBrush);
    EXPECT_NE(oldPen, oldBrush);
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_PEN), originalPen);
    EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_BRUSH), originalBrush);

    // An owned memory DC with a bitmap, copied onto the canvas.
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(dc));
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(canvas.dc(), 2, 2));
    CGdiObject* old = mem.SelectObject(&bmp);
    mem.FillSolidRect(0, 0, 2, 2, RGB(0, 0, 0));
    dc->BitBlt(5, 5, 2, 2, &mem, 0, 0, SRCCOPY);
    EXPECT_EQ(canvas.at(6, 6), 0xFF000000u);
    // Put the old bitmap back so that bmp is no longer selected when it is destroyed.
    mem.SelectObject(old);

    CRgn rgn;
    ASSERT_TRUE(rgn.CreateRectRgn(0, 0, 5, 5));
    EXPECT_TRUE(rgn.PtInRegion(4, 4));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(100, L"微軟正黑體"));
    LOGFONTW lf;
    font.GetLogFont(&lf);
    EXPECT_EQ(lf.lfHeight, -13); // 10 points at 96 dots per inch
}
