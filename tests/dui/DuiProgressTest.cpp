// The progress bar: the share of the width its value gives, the value as text, and the busy run on the
// framework tick; saved as progress.png in the build folder.

#include "dui/controls/DuiProgress.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace dui_progress_test {

namespace {

constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Grey = 0xFFC0C0C0;
constexpr std::uint32_t Blue = 0xFF0000FF;

// SetUp writes the images before it makes the system, and TearDown drops the system while the
// folder with the images still exists.
class DuiProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(duitest::WritePng(folder / "back.png", 10, 10, [](int, int) { return Grey; }));
        ASSERT_TRUE(duitest::WritePng(folder / "fore.png", 10, 10, [](int, int) { return Blue; }));
        // Two 10-pixel cells side by side: the "image" attribute takes the background from the
        // left one and the foreground from the right one.
        ASSERT_TRUE(duitest::WritePng(folder / "cells.png", 20, 10, [](int x, int) { return x < 10 ? Grey : Blue; }));
        system = std::make_unique<SystemScope>(L"");
    }
    void TearDown() override { system.reset(); }

    // Builds a bar without a dialog. The attributes go in first, in list order, and the rectangle
    // last; the caller owns the result.
    std::unique_ptr<CDuiProgress> Make(CRect area, std::initializer_list<std::pair<CString, CString>> values) {
        auto control = std::make_unique<CDuiProgress>(nullptr, nullptr);
        for (const auto& [name, value] : values)
            control->SetAttribute(name, value, TRUE);
        control->SetRect(area.left, area.top, area.right, area.bottom);
        return control;
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

// The bars lie in separate rows of one canvas, so the checks can tell them apart by y and the
// saved picture shows them together. No maximum is given except for noMaximum, so the others count
// against the default of 100.
TEST_F(DuiProgressTest, ForegroundCoversTheShareOfTheValue) {
    duitest::Canvas canvas(210, 100, White);
    CRect all(0, 0, 210, 100);
    // 25 of 100 over 200 pixels is 50 pixels: x 49 is the last blue column and x 50 the first grey
    // one.
    auto quarter =
        Make(CRect(0, 0, 200, 10),
             {{L"img-back", L"back.png"}, {L"img-fore", L"fore.png"}, {L"value", L"25"}, {L"head-len", L"3"}});
    auto empty = Make(CRect(0, 15, 200, 25),
                      {{L"img-back", L"back.png"}, {L"img-fore", L"fore.png"}, {L"value", L"0"}, {L"head-len", L"3"}});
    // Half of 200 pixels, so the colour changes at x 100; the checks look on both sides of it.
    auto cells = Make(CRect(0, 30, 200, 40), {{L"image", L"cells.png"}, {L"value", L"50"}});
    // The share would be 5 divided by 0, so the bar has to treat this maximum as a case of its
    // own.
    auto noMaximum = Make(CRect(0, 45, 200, 55), {{L"image", L"cells.png"}, {L"value", L"5"}, {L"max-value", L"0"}});
    auto text = Make(CRect(0, 60, 200, 90), {{L"value", L"45"}, {L"show-text", L"true"}, {L"crtext", L"000000"}});
    for (CDuiProgress* control : {quarter.get(), empty.get(), cells.get(), noMaximum.get(), text.get()})
        control->Draw(canvas.dc(), all);
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/progress.png").c_str()));

    EXPECT_EQ(canvas.At(1, 5), Blue);
    EXPECT_EQ(canvas.At(49, 5), Blue);
    EXPECT_EQ(canvas.At(50, 5), Grey);
    EXPECT_EQ(canvas.At(199, 5), Grey);
    EXPECT_EQ(canvas.At(1, 20), Grey) << "value 0 draws no foreground, even with a head length";
    EXPECT_EQ(canvas.At(99, 35), Blue);
    EXPECT_EQ(canvas.At(101, 35), Grey);
    EXPECT_EQ(canvas.At(10, 50), Grey) << "a maximum of 0 draws only the background";

    // "45%" in the middle: ink near the centre, none at the edges.
    int inkCentre = 0;
    int inkEdges = 0;
    // A pixel that is not white adds 1 to one of the two counters: x 71 to 129 counts as centre,
    // the rest of the row as edges.
    for (int y = 60; y < 90; ++y)
        for (int x = 0; x < 200; ++x)
            (x > 70 && x < 130 ? inkCentre : inkEdges) += canvas.At(x, y) != White;
    EXPECT_GT(inkCentre, 30);
    EXPECT_EQ(inkEdges, 0);
}

TEST_F(DuiProgressTest, TextCarriesAPercentSignOnlyForAMaximumOf100) {
    // The same value drawn with two maxima: the wider text is the one with the percent sign.
    auto inkWidth = [&](const wchar_t* maximum) {
        duitest::Canvas canvas(200, 30, White);
        auto control = Make(CRect(0, 0, 200, 30), {{L"value", L"45"},
                                                   {L"max-value", maximum},
                                                   {L"show-text", L"1"},
                                                   {L"crtext", L"000000"},
                                                   {L"align", L"left"}});
        control->Draw(canvas.dc(), CRect(0, 0, 200, 30));
        // The text is aligned left, so the rightmost column with ink measures its width. It stays
        // 0 if nothing is drawn.
        int right = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (canvas.At(x, y) != White)
                    right = std::max(right, x);
        return right;
    };
    int withPercent = inkWidth(L"100");
    int without = inkWidth(L"200");
    // Shows that there is text at all; without this the comparison below could pass while the
    // plain number was missing. The 5 pixels there leave room for small differences in the digits'
    // edges.
    EXPECT_GT(without, 5);
    EXPECT_GT(withPercent, without + 5);
}

// The value moves once in "timer-count" calls of OnControlTimer, and just while the bar is running
// and visible.
TEST_F(DuiProgressTest, RunningStepsEveryTimerCountTicksAndWraps) {
    auto control = Make(CRect(0, 0, 100, 10), {{L"timer-count", L"3"}, {L"max-value", L"10"}, {L"value", L"8"}});
    // The attribute is accepted with result 1 and still leaves the bar stopped; an empty value
    // below is refused instead.
    EXPECT_EQ(control->SetAttribute(L"run", L"1", TRUE), 1);
    EXPECT_FALSE(control->running) << "only \"true\" starts it";
    EXPECT_FALSE(control->OnControlTimer());
    EXPECT_EQ(control->SetAttribute(L"run", L"", TRUE), E_FAIL);

    control->SetAttribute(L"run", L"true", TRUE);
    std::vector<int> seen;
    for (int i = 0; i < 9; ++i) {
        control->OnControlTimer();
        seen.push_back(control->value);
    }
    // With a count of 3 the value steps on ticks 3, 6 and 9: 8 to 9, then 9 to 0, then 0 to 1. The
    // maximum of 10 itself is not shown, as the step that would reach it wraps.
    EXPECT_EQ(seen, (std::vector<int>{8, 8, 9, 9, 9, 0, 0, 0, 1}));

    // Three ticks would be enough for a step, so the unchanged value shows that a hidden bar does
    // not advance.
    control->SetVisible(FALSE);
    EXPECT_FALSE(control->OnControlTimer());
    EXPECT_FALSE(control->OnControlTimer());
    EXPECT_FALSE(control->OnControlTimer());
    EXPECT_EQ(control->value, 1);
}

// The result depends on the attribute: "value" and "img-back" answer 1 and "show-text" answers 0,
// although the last argument is TRUE for all of them. An unknown name or an image that can't be
// loaded answers E_FAIL.
TEST_F(DuiProgressTest, AttributeResults) {
    auto control = Make(CRect(0, 0, 100, 10), {});
    EXPECT_TRUE(control->IsClass(L"progress"));
    EXPECT_TRUE(control->IsClass(L"controlfont"));
    EXPECT_EQ(control->SetAttribute(L"value", L"3", TRUE), 1);
    EXPECT_EQ(control->SetAttribute(L"show-text", L"true", TRUE), 0);
    EXPECT_EQ(control->SetAttribute(L"img-back", L"back.png", TRUE), 1);
    // A failed load also drops the image set on the line before, so the bar does not keep the old
    // background.
    EXPECT_EQ(control->SetAttribute(L"img-back", L"missing.png", TRUE), E_FAIL);
    EXPECT_EQ(control->backImage, nullptr);
    EXPECT_EQ(control->SetAttribute(L"img-fore", L"skin:NONE", TRUE), E_FAIL);
    EXPECT_EQ(control->SetAttribute(L"nosuch", L"1", TRUE), E_FAIL);
}

} // namespace

} // namespace dui_progress_test
