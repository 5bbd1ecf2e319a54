// The area, circle and line shapes over a background, checked at a few pixels and saved as
// shapes2.png in the build folder; their attributes as a table.

#include "dui/controls/Area.h"
#include "dui/controls/DuiCircle.h"
#include "dui/controls/DuiLine.h"
#include "dui/core/DuiPanel.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace dui_area_circle_line_test {

namespace {

// Pixels are 0xAARRGGBB, so the shifts given to Channel are 16 for red, 8 for green and 0 for
// blue.
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Blue = 0xFF0000FF;

int Channel(std::uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

// Fixture for the three shapes. The system scope is set up before each test body and released in
// TearDown, after the controls local to that body are gone.
class DuiAreaCircleLineTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    // Builds a control with no parent, applies the attributes in list order and sets the rectangle
    // last, so the control ends with exactly this area. The results of SetAttribute are dropped
    // here; the table test checks them.
    template <class T> std::unique_ptr<T> Make(CRect area, std::initializer_list<std::pair<CString, CString>> values) {
        auto control = std::make_unique<T>(nullptr, nullptr);
        for (const auto& [name, value] : values)
            control->SetAttribute(name, value, TRUE);
        control->SetRect(area.left, area.top, area.right, area.bottom);
        return control;
    }

    // Declared before the system scope, so the folder is destroyed after it.
    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(DuiAreaCircleLineTest, ShapesDrawOverTheBackground) {
    // On white, the channels a shape's colour lacks show its coverage: red leaves green at 0 where
    // opaque and at 0xFF where nothing is drawn.
    duitest::Canvas canvas(260, 60, White);
    CRect all(0, 0, 260, 60);
    auto fade = Make<CArea>(CRect(0, 0, 100, 40), {{L"color", L"FF0000"},
                                                   {L"transparent-type", L"horizontal"},
                                                   {L"begin-transparent", L"0"},
                                                   {L"end-transparent", L"100"}});
    auto half = Make<CArea>(CRect(0, 45, 100, 55), {{L"color", L"0000FF"}});
    auto circle = Make<CDuiCircle>(CRect(110, 0, 150, 40), {{L"color", L"0000FF"}, {L"crframe", L"FF0000"}});
    auto blank = Make<CDuiCircle>(CRect(160, 0, 200, 40), {});
    auto across = Make<CDuiLine>(CRect(210, 10, 250, 11), {{L"direction", L"horizontal"}, {L"color", L"FF0000"}});
    // Left and right are both 230, and no direction is given: the line runs down by default.
    auto down = Make<CDuiLine>(CRect(230, 20, 230, 50), {{L"color", L"0000FF"}, {L"line-width", L"1"}});
    fade->Draw(canvas.dc(), all);
    half->Draw(canvas.dc(), all);
    circle->Draw(canvas.dc(), all);
    blank->Draw(canvas.dc(), all);
    across->Draw(canvas.dc(), all);
    // A zero-wide line is drawn even where the framework's overlap test would skip it.
    down->Draw(canvas.dc(), CRect(0, 0, 1, 1));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/shapes2.png").c_str()));

    EXPECT_EQ(canvas.At(0, 20), Red) << "opaque at the left";
    EXPECT_GE(Channel(canvas.At(99, 20), 8), 0xF0) << "plain background at the right";
    // Halfway across the fade, half of the white's green remains: about 0x80.
    EXPECT_NEAR(Channel(canvas.At(50, 20), 8), 0x80, 12);
    // Half blue over white halves red to about 0x80, while blue stays 0xFF because both colours
    // have it in full.
    EXPECT_NEAR(Channel(canvas.At(50, 50), 16), 0x80, 4) << "the default shows the colour at half strength";
    EXPECT_EQ(Channel(canvas.At(50, 50), 0), 0xFF);

    EXPECT_EQ(canvas.At(130, 20), Blue);
    // The circle's centre is (130, 20) and its radius 20; this pixel lies 19 away on both axes,
    // about 27 in all.
    EXPECT_EQ(canvas.At(111, 1), White) << "outside the inscribed ellipse";
    // The blue fill has no red, so a high red value here tells the outline from the fill.
    EXPECT_GT(Channel(canvas.At(130, 0), 16), 0x80) << "the red outline at the top";
    EXPECT_EQ(canvas.At(180, 20), White) << "no colour draws nothing visible";

    EXPECT_EQ(canvas.At(220, 10), Red);
    EXPECT_EQ(canvas.At(220, 11), White);
    EXPECT_EQ(canvas.At(230, 30), Blue);
    EXPECT_EQ(canvas.At(231, 30), White);
}

TEST_F(DuiAreaCircleLineTest, AttributesAnswerAsTheirTableSays) {
    // The result is compared exactly, since 0 and 1 are both success codes and the same attribute
    // can differ by control: "color" gives 1 on an area but 0 on a circle.
    struct Case {
        const wchar_t* tag;
        const wchar_t* name;
        const wchar_t* value;
        HRESULT result;
    };
    const Case cases[] = {
        {L"area", L"transparent-type", L"horizontal", 0},
        {L"area", L"transparent-type", L"diagonal", E_FAIL},
        {L"area", L"color", L"FF0000", 1},
        {L"area", L"begin-transparent", L"20", 1},
        {L"circle", L"color", L"FF0000", 0},
        {L"circle", L"crframe", L"80FF0000", 1},
        {L"circle", L"nosuch", L"1", E_FAIL},
        {L"line", L"style", L"dash-dot", 0},
        {L"line", L"style", L"dashdot", E_FAIL},
        {L"line", L"direction", L"horizontal", 0},
        {L"line", L"direction", L"up", E_FAIL},
        {L"line", L"line-width", L"2", 0},
        {L"line", L"color", L"00FF00", 0},
    };
    // Each case gets a new control, so no attribute carries over to the next.
    for (const Case& c : cases) {
        std::unique_ptr<CControlBase> control;
        // CString makes this compare text, not pointers. Any tag other than "area" and "circle"
        // builds a line, so a new shape needs its own branch.
        if (CString(c.tag) == L"area")
            control = std::make_unique<CArea>(nullptr, nullptr);
        else if (CString(c.tag) == L"circle")
            control = std::make_unique<CDuiCircle>(nullptr, nullptr);
        else
            control = std::make_unique<CDuiLine>(nullptr, nullptr);
        EXPECT_EQ(control->SetAttribute(c.name, c.value, TRUE), c.result) << c.tag << " " << c.name << "=" << c.value;
        EXPECT_TRUE(control->IsClass(c.tag));
        EXPECT_TRUE(control->IsClass(L"control"));
        EXPECT_FALSE(control->IsClass(L"controlfont")) << c.tag;
    }
    CDuiCircle circle(nullptr, nullptr);
    circle.SetAttribute(L"crframe", L"00FF00", TRUE);
    EXPECT_EQ(circle.frameArgb, 0xFF00FF00u) << "six digits are opaque";
    EXPECT_TRUE(circle.framed);
}

// Positions are relative to the panel at (100, 100): "10,20" gives left 110 and top 120, and the
// height of 40 puts the bottom at 160.
TEST_F(DuiAreaCircleLineTest, LinePositionAcceptsAZeroSide) {
    CDuiPanel panel(nullptr, nullptr);
    panel.SetRect(100, 100, 300, 200);
    CDuiLine line(nullptr, &panel);
    line.SetAttribute(L"height", L"40", TRUE);
    EXPECT_EQ(line.SetPos(L"10,20", TRUE), 1);
    EXPECT_EQ(line.GetRect(), CRect(110, 120, 110, 160)) << "zero width from the missing \"width\"";
    // "-0" counts from the panel's right edge and gives 300, where "0" gives the left edge, 100.
    // Top and bottom are both 100 + 50, so the height is zero.
    EXPECT_EQ(line.SetPos(L"0,50,-0,50", FALSE), 0);
    EXPECT_EQ(line.GetRect(), CRect(100, 150, 300, 150));
    EXPECT_EQ(line.SetPos(L"", TRUE), E_FAIL);
}

} // namespace

} // namespace dui_area_circle_line_test
