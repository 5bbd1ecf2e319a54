// What the picture, the rectangle and the star draw over a background, checked at a few pixels and saved
// as shapes.png in the build folder.

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiImageString.h"
#include "dui/controls/DuiPicture.h"
#include "dui/controls/Rectangle.h"
#include "dui/core/DuiStar.h"

#include "tests/HeapInUse.h"
#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace dui_shape_draw_test {

namespace {

// Colours are 0xAARRGGBB, with alpha in the top byte, while the skin attributes used below give
// RRGGBB text without alpha, so L"0000FF" is expected to come out as Blue.
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Green = 0xFF00A000;

// Shift 16 picks red, 8 green and 0 blue: Green shifted by 8 and masked leaves 0xA0.
int Channel(std::uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

class DuiShapeDrawTest : public ::testing::Test {
protected:
    // The files must be on disk before the SystemScope is built, because building it reads
    // xml/resource.xml. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        // A 10 x 10 cell with a blue top-left pixel, and a 100 x 50 green picture.
        ASSERT_TRUE(
            duitest::WritePng(folder / "cell.png", 10, 10, [](int x, int y) { return x == 0 && y == 0 ? Blue : Red; }));
        ASSERT_TRUE(duitest::WritePng(folder / "wide.png", 100, 50, [](int, int) { return Green; }));
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"str\" name=\"RECT_COLOR\" value=\"00A000\"/>\n"));
        system = std::make_unique<SystemScope>(L"");
    }
    // Controls are locals of the test bodies, so they are destroyed before the system goes here,
    // and the folder outlives both.
    void TearDown() override { system.reset(); }

    // Attributes are applied in the order given and the rectangle is set last. The result of
    // SetAttribute is dropped, so a refused name or value shows up only in the pixels checked
    // later.
    template <class T> std::unique_ptr<T> Make(CRect area, std::initializer_list<std::pair<CString, CString>> values) {
        auto control = std::make_unique<T>(nullptr, nullptr);
        for (const auto& [name, value] : values)
            control->SetAttribute(name, value, TRUE);
        control->SetRect(area.left, area.top, area.right, area.bottom);
        return control;
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(DuiShapeDrawTest, PictureRectangleAndStarDrawTheirShapes) {
    duitest::Canvas canvas(350, 60, White);
    CRect all(0, 0, 350, 60);

    // 25 x 15 is deliberately no multiple of the 10 x 10 cell, so three columns and two rows are
    // needed and the last of each is cut.
    auto tile = Make<CDuiPicture>(CRect(0, 0, 25, 15), {{L"image", L"cell.png"}, {L"mode", L"tile"}});
    auto ratio = Make<CDuiPicture>(CRect(30, 0, 80, 50), {{L"image", L"wide.png"}, {L"mode", L"ratioextrude"}});
    auto framed = Make<CRectangle>(CRect(90, 0, 150, 40),
                                   {{L"color", L"0000FF"}, {L"crframe", L"FF0000"}, {L"frame-width", L"2"}});
    // The colour is given by the name of the string resource that SetUp wrote, so this also covers
    // the lookup from name to 00A000.
    auto faded = Make<CRectangle>(CRect(160, 0, 220, 40), {{L"defclr", L"RECT_COLOR"},
                                                           {L"transparent-type", L"horizontal"},
                                                           {L"begin-transparent", L"0"},
                                                           {L"end-transparent", L"100"}});
    auto rounded = Make<CRectangle>(CRect(230, 0, 290, 40), {{L"color", L"FF0000"}, {L"round", L"1"}});
    auto star = Make<CDuiStar>(CRect(300, 0, 340, 20), {{L"color", L"0000FF"}});
    // The list type is spelled out because the pointers have three different types, from which a
    // plain braced list could not deduce one.
    for (CControlBase* control : std::initializer_list<CControlBase*>{tile.get(), ratio.get(), framed.get(),
                                                                      faded.get(), rounded.get(), star.get()})
        control->Draw(canvas.dc(), all);
    // EXPECT rather than ASSERT, so that a failed save does not stop the pixel checks below.
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/shapes.png").c_str()));

    // Tiles start at x 0, 10, 20 and y 0, 10; the last column and row are cut by the control.
    for (CPoint origin : {CPoint(0, 0), CPoint(10, 0), CPoint(20, 0), CPoint(0, 10), CPoint(20, 10)})
        EXPECT_EQ(canvas.At(origin.x, origin.y), Blue) << origin.x << "," << origin.y;
    // This pixel is at (4, 4) inside the cut tile that starts at (20, 10), so it is red and not
    // the blue corner.
    EXPECT_EQ(canvas.At(24, 14), Red);
    EXPECT_EQ(canvas.At(25, 5), White);

    // 100 x 50 scaled by the width into 50 x 50: 50 x 25 at (0, 12).
    EXPECT_EQ(canvas.At(55, 11), White);
    EXPECT_EQ(canvas.At(55, 12), Green);
    // The picture is 25 rows high from row 12, so 12 + 25 - 1 = 36 is its last row.
    EXPECT_EQ(canvas.At(55, 36), Green);
    EXPECT_EQ(canvas.At(55, 37), White);

    // Fill with a two-pixel frame inset by two pixels.
    EXPECT_EQ(canvas.At(90, 20), Blue);
    // The frame starts at 90 + 2 = 92, which leaves the fill visible outside it at column 90.
    EXPECT_EQ(canvas.At(92, 20), Red);
    EXPECT_EQ(canvas.At(120, 20), Blue);

    // The string resource's colour, hidden by the background at the left and shown fully at the right.
    EXPECT_EQ(canvas.At(160, 20), White);
    // Column 219 is offset 59 of 60, so about 1/60 of the white remains: 255 / 60 is roughly 4.
    // The fill has no red, so the red channel measures the background alone.
    EXPECT_LE(Channel(canvas.At(219, 20), 16), 8) << "the last column keeps under 2% of the background";
    // The fill's green is 0xA0; four less is allowed for rounding in the blend.
    EXPECT_GE(Channel(canvas.At(219, 20), 8), 0x9C);
    // Column 190 is offset 30 of 60, so red should be near 127; 64 is a loose lower bound.
    EXPECT_GT(Channel(canvas.At(190, 20), 16), 64) << "half way the background still shows";

    // Rounded: the corner is background, the middle is filled, no outline.
    EXPECT_EQ(canvas.At(230, 0), White);
    EXPECT_EQ(canvas.At(260, 20), Red);
    EXPECT_EQ(canvas.At(230, 20), Red);

    // A 40 x 20 star: outer radius 10 and inner 5 around (20, 10), the first point straight up.
    EXPECT_EQ(canvas.At(320, 10), Blue);
    // Eight pixels above the centre (320, 10) still lies inside the upward point, which is 10
    // long.
    EXPECT_EQ(canvas.At(320, 2), Blue);
    EXPECT_EQ(canvas.At(302, 2), White);
    EXPECT_EQ(canvas.At(312, 4), White) << "between the points";
    EXPECT_EQ(canvas.At(331, 10), White) << "beyond the outer radius";
}

TEST_F(DuiShapeDrawTest, ButtonsShowTheCellOfTheirStateWithTheirTitle) {
    // Four 20 x 20 state cells: grey, light blue, dark blue, light grey.
    ASSERT_TRUE(duitest::WritePng(folder / "states.png", 80, 20, [](int x, int) {
        // x runs from 0 to 79, so x / 20 stays within the four entries.
        static const std::uint32_t cells[] = {0xFFB0B0B0, 0xFF80C0FF, 0xFF2040A0, 0xFFE0E0E0};
        return cells[x / 20];
    }));
    duitest::Canvas canvas(250, 40, White);
    CRect all(0, 0, 250, 40);
    // Buttons are 56 wide and placed 60 apart, with five free rows above and below, so a button
    // that draws outside its rectangle marks the white canvas.
    auto button = [&](int left, const wchar_t* title) {
        return Make<CDuiButton>(CRect(left, 5, left + 56, 35),
                                {{L"image", L"states.png"}, {L"title", title}, {L"crtext", L"FFFFFF"}});
    };
    auto normal = button(0, L"OK");
    auto hover = button(60, L"OK");
    auto pressed = button(120, L"OK");
    auto disabled = button(180, L"OK");
    // The handlers are called directly, with points inside each button's own rectangle, to put it
    // into its state before anything is drawn.
    hover->OnControlMouseMove(0, CPoint(70, 10));
    pressed->OnControlLButtonDown(0, CPoint(130, 10));
    disabled->SetControlDisable(TRUE);
    for (CDuiButton* control : {normal.get(), hover.get(), pressed.get(), disabled.get()})
        control->Draw(canvas.dc(), all);
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/buttons.png").c_str()));

    // Each sample is five pixels in from the button's top-left corner, where the title must not
    // reach, so the exact cell colour is expected.
    EXPECT_EQ(canvas.At(5, 10), 0xFFB0B0B0u);
    EXPECT_EQ(canvas.At(65, 10), 0xFF80C0FFu);
    EXPECT_EQ(canvas.At(125, 10), 0xFF2040A0u);
    EXPECT_EQ(canvas.At(185, 10), 0xFFE0E0E0u);
    // Counts the pixels that differ from the cell's colour. This works because a cell has one flat
    // colour, so any difference is title ink; the checks ask only for more than 20, as glyph
    // shapes depend on the font.
    auto inked = [&](int left, std::uint32_t cell) {
        int count = 0;
        for (int y = 5; y < 35; ++y)
            for (int x = left; x < left + 56; ++x)
                count += canvas.At(x, y) != cell;
        return count;
    };
    EXPECT_GT(inked(0, 0xFFB0B0B0u), 20) << "the title is drawn over the cell";
    EXPECT_GT(inked(180, 0xFFE0E0E0u), 20) << "in grey on the disabled cell";
    EXPECT_EQ(canvas.At(5, 1), White) << "nothing outside the button";
}

TEST_F(DuiShapeDrawTest, ImageStringsDrawACellPerCharacterOfTheMask) {
    // Twelve 4 x 6 cells, cell k in the grey of 20 * k.
    ASSERT_TRUE(duitest::WritePng(folder / "digits.png", 48, 6, [](int x, int) {
        // The brightest cell is 11 * 20 = 220, so no cell can be mistaken for the white canvas.
        std::uint32_t level = static_cast<std::uint32_t>(x / 4) * 20;
        return 0xFF000000u | level << 16 | level << 8 | level;
    }));
    duitest::Canvas canvas(40, 10, White);
    auto text = Make<CDuiImageString>(CRect(0, 0, 40, 10), {{L"image", L"digits.png"}, {L"mask", L"0123456789.%"}});
    // Before a title is set, the control already holds "0".
    EXPECT_EQ(text->GetTitle(), L"0");
    text->SetTitle(L"12.5%x");
    text->Draw(canvas.dc(), CRect(0, 0, 40, 10));
    // Positions in the mask of the characters of "12.5%": the point is at 10 and the percent sign
    // at 11.
    const int cells[] = {1, 2, 10, 5, 11};
    for (int i = 0; i < 5; ++i) {
        std::uint32_t level = static_cast<std::uint32_t>(cells[i]) * 20;
        EXPECT_EQ(canvas.At(i * 4 + 1, 2), 0xFF000000u | level << 16 | level << 8 | level) << i;
    }
    // The sixth character starts at 5 * 4 = 20, so x 21 would be inside its cell.
    EXPECT_EQ(canvas.At(21, 2), White) << "a character outside the mask leaves a gap";
}

TEST_F(DuiShapeDrawTest, FadedRectanglesKeepABoundedBackgroundCopyThatAlwaysHasItsBitmap) {
    auto faded = [this](CRect area) {
        return Make<CRectangle>(area, {{L"color", L"FF0000"},
                                       {L"transparent-type", L"horizontal"},
                                       {L"begin-transparent", L"50"},
                                       {L"end-transparent", L"50"}});
    };
    auto small = faded(CRect(0, 0, 60, 40));
    // A fresh green canvas for each call makes the returned pixel depend on the rectangle's
    // blending and not on earlier drawing.
    auto drawSmall = [&] {
        duitest::Canvas canvas(100, 40, 0xFF00FF00);
        small->SetUpdate(FALSE);
        small->Draw(canvas.dc(), CRect(0, 0, 100, 40));
        return canvas.At(30, 20);
    };
    const std::uint32_t blended = drawSmall();
    // At 50 at both ends the red is mixed with the green everywhere, so neither pure colour may
    // appear.
    EXPECT_NE(blended, Red);
    EXPECT_NE(blended, 0xFF00FF00u);

    duitest::Canvas canvas(100, 40, White);
    // A wide and then a tall rectangle do not leave a bitmap of both behind (1920 x 20000 would be 150 MB).
    const std::size_t before = qxtest::HeapInUse();
    // Both controls are temporaries, gone at the end of their statement, so memory still in use
    // afterwards is held elsewhere. Either shape alone needs little; only a bitmap grown to the
    // larger width and the larger height would pass the 32 MB limit.
    faded(CRect(0, 0, 1920, 1))->Draw(canvas.dc(), CRect(0, 0, 100, 40));
    faded(CRect(0, 0, 1, 20000))->Draw(canvas.dc(), CRect(0, 0, 100, 40));
    EXPECT_LT(qxtest::HeapInUse(), before + 32 * 1024 * 1024);
    // The small rectangle must blend as before, although other sizes were drawn in between.
    EXPECT_EQ(drawSmall(), blended);

    // Wider than any bitmap can be: nothing can be made for it, and what comes after still blends.
    faded(CRect(0, 0, 40000, 10))->Draw(canvas.dc(), CRect(0, 0, 100, 40));
    EXPECT_EQ(drawSmall(), blended);
}

TEST_F(DuiShapeDrawTest, ModeSettersAnswerWhetherAnythingChanged) {
    CDuiPicture picture(nullptr, nullptr, 903, CRect(0, 0, 10, 10));
    // The answer is 1 when the mode or the number beside it changes and 0 when both stay the same;
    // the third call changes only the number.
    EXPECT_EQ(picture.SetShowMode(CDuiPicture::Frame, 3), 1);
    EXPECT_EQ(picture.SetShowMode(CDuiPicture::Frame, 3), 0);
    EXPECT_EQ(picture.SetShowMode(CDuiPicture::Frame, 5), 1);
    EXPECT_EQ(picture.SetShowModeMid(1, 2, 3, 4), 1);
    EXPECT_EQ(picture.mode, CDuiPicture::Mid);
    // A refused word returns E_FAIL and leaves the earlier mode in place.
    EXPECT_EQ(picture.SetAttribute(L"mode", L"sideways", TRUE), E_FAIL);
    EXPECT_EQ(picture.mode, CDuiPicture::Mid);

    CRectangle rectangle(nullptr, nullptr);
    EXPECT_EQ(rectangle.SetAttribute(L"dashstyle", L"dashdot", TRUE), 0);
    EXPECT_EQ(rectangle.dashStyle, 3);
    EXPECT_EQ(rectangle.SetAttribute(L"transparent-type", L"diagonal", TRUE), E_FAIL);
    EXPECT_EQ(rectangle.SetAttribute(L"crframe", L"FF0000", FALSE), 0);
    // Setting the frame colour alone also turns the frame on.
    EXPECT_TRUE(rectangle.framed);
    EXPECT_FALSE(rectangle.IsClass(L"controlfont"));
}

} // namespace

} // namespace dui_shape_draw_test
