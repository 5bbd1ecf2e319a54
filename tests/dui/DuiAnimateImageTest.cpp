// The animated image: GIF splitting and frame timing on the framework tick, the strip mode, and what each
// frame draws; the frames of a GIF are saved as animateimg.png in the build folder.

#include "dui/controls/DuiAnimateImage.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiGif.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace dui_animate_image_test {

namespace {

constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00A000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Grey = 0xFF808080;

class DuiAnimateImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"img\" name=\"IDB_SPIN\" file=\"spin.gif\"/>\n"));
        // Three frames: red over the whole screen, green in its right half, blue in its bottom half.
        folder.WriteFile(
            "spin.gif", duitest::MakeGif(20, 10, {{0, 0, 20, 10, 1, 10}, {10, 0, 10, 10, 2, 20}, {0, 5, 20, 5, 3, 0}}));
        folder.WriteFile("still.gif", duitest::MakeGif(8, 4, {{0, 0, 8, 4, 3, 10}}));
        system = std::make_unique<SystemScope>(L"");
    }
    void TearDown() override { system.reset(); }

    std::unique_ptr<CDuiAnimateImage> Make(CRect area) {
        auto control = std::make_unique<CDuiAnimateImage>(nullptr, nullptr);
        control->SetRect(area.left, area.top, area.right, area.bottom);
        return control;
    }

    // The index after each of `ticks` framework ticks.
    static std::vector<int> Run(CDuiAnimateImage& control, int ticks) {
        std::vector<int> seen;
        for (int i = 0; i < ticks; ++i) {
            control.OnControlTimer();
            seen.push_back(control.index);
        }
        return seen;
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(DuiAnimateImageTest, GifFramesShowForTheTicksTheirDelaysCover) {
    EXPECT_EQ(CDuiAnimateImage::TicksForDelay(10), 4);
    EXPECT_EQ(CDuiAnimateImage::TicksForDelay(20), 7);
    EXPECT_EQ(CDuiAnimateImage::TicksForDelay(3), 1);
    EXPECT_EQ(CDuiAnimateImage::TicksForDelay(0), 1);
    EXPECT_EQ(CDuiAnimateImage::TicksForDelay(-1), 1);

    auto control = Make(CRect(0, 0, 20, 10));
    EXPECT_EQ(control->SetAttribute(L"img-gif", L"skin:IDB_SPIN", TRUE), 1);
    ASSERT_TRUE(control->gifMode);
    ASSERT_EQ(control->frames.size(), 3u);
    EXPECT_EQ(control->maxIndex, 3);
    EXPECT_EQ(control->frames[1].x, 10);
    EXPECT_EQ(control->frames[2].y, 5);
    EXPECT_EQ(control->frames[2].delay, 0);

    EXPECT_EQ(Run(*control, 4), std::vector<int>(4, 0)) << "stopped until run";
    EXPECT_EQ(control->SetAttribute(L"run", L"1", TRUE), 1);
    // Frame 0 for 4 ticks, frame 1 for 7, frame 2 for 1, then frame 0 again.
    std::vector<int> expected = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2, 0};
    EXPECT_EQ(Run(*control, 12), expected);

    EXPECT_EQ(control->SetAttribute(L"run", L"0", TRUE), 1);
    EXPECT_EQ(Run(*control, 10), std::vector<int>(10, 0)) << "stopped on the current frame";
}

TEST_F(DuiAnimateImageTest, EachGifFrameDrawsAloneOverTheBackground) {
    duitest::Canvas canvas(100, 30, Grey);
    CRect all(0, 0, 100, 30);
    std::vector<std::unique_ptr<CDuiAnimateImage>> controls;
    for (int i = 0; i < 3; ++i) {
        controls.push_back(Make(CRect(i * 25, 0, i * 25 + 20, 10)));
        ASSERT_EQ(controls.back()->SetAttribute(L"img-gif", L"spin.gif", TRUE), 1);
        controls.back()->index = i;
        controls.back()->Draw(canvas.dc(), all);
    }
    auto stretched = Make(CRect(75, 0, 95, 30));
    stretched->SetAttribute(L"img-gif", L"spin.gif", TRUE);
    stretched->SetAttribute(L"gif-extrude", L"1", TRUE);
    stretched->index = 2;
    stretched->Draw(canvas.dc(), all);
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/animateimg.png").c_str()));

    EXPECT_EQ(canvas.At(2, 2), Red);
    EXPECT_EQ(canvas.At(18, 8), Red);
    EXPECT_EQ(canvas.At(27, 5), Grey) << "frame 1 covers only the right half; frames are not combined";
    EXPECT_EQ(canvas.At(37, 5), Green);
    EXPECT_EQ(canvas.At(55, 2), Grey);
    EXPECT_EQ(canvas.At(55, 7), Blue);
    // Stretched three times in height: the bottom half starts at 15.
    EXPECT_EQ(canvas.At(80, 12), Grey);
    EXPECT_EQ(canvas.At(80, 20), Blue);
}

TEST_F(DuiAnimateImageTest, StripModeStepsEverySecondTickAndWraps) {
    ASSERT_TRUE(duitest::WritePng(folder / "strip.png", 80, 10, [](int x, int) { return x / 10 % 2 ? Blue : Red; }));
    auto control = Make(CRect(0, 0, 10, 10));
    ASSERT_EQ(control->SetAttribute(L"image", L"strip.png", TRUE), 1);
    EXPECT_EQ(control->SetAttribute(L"maxindex", L"8", TRUE), 1);
    EXPECT_EQ(control->imageWidth, 10);
    control->SetAttribute(L"timer-count", L"2", TRUE);
    control->index = 6;
    control->SetAttribute(L"run", L"1", TRUE);
    EXPECT_EQ(Run(*control, 6), (std::vector<int>{6, 7, 7, 0, 0, 1}));

    duitest::Canvas canvas(10, 10, White);
    control->Draw(canvas.dc(), CRect(0, 0, 10, 10));
    EXPECT_EQ(canvas.At(5, 5), Blue) << "cell 1";

    // A frame is at least a pixel wide: the strip's 80 pixels hold at most 80 frames.
    EXPECT_EQ(control->SetAttribute(L"maxindex", L"100000000", TRUE), 1);
    EXPECT_EQ(control->maxIndex, 80);
    EXPECT_EQ(control->imageWidth, 1);
    control->Draw(canvas.dc(), CRect(0, 0, 10, 10));
}

TEST_F(DuiAnimateImageTest, LoadingFailuresAndGuards) {
    auto control = Make(CRect(0, 0, 10, 10));
    EXPECT_EQ(control->SetAttribute(L"img-gif", L"skin:IDB_MISSING", TRUE), E_FAIL);
    EXPECT_EQ(control->SetAttribute(L"img-gif", L"", TRUE), E_FAIL);
    EXPECT_EQ(control->SetAttribute(L"img-gif", L"none.gif", TRUE), E_FAIL);
    EXPECT_FALSE(control->gifMode);
    EXPECT_EQ(control->SetAttribute(L"maxindex", L"4", TRUE), E_FAIL) << "no image yet";

    // One frame is a plain image.
    EXPECT_EQ(control->SetAttribute(L"img-gif", L"still.gif", TRUE), 1);
    EXPECT_FALSE(control->gifMode);
    EXPECT_EQ(control->imageWidth, 8);

    // A block cut short ends the scan: the frames before it still play.
    std::string bytes = duitest::MakeGif(20, 10, {{0, 0, 20, 10, 1, 10}, {0, 0, 20, 10, 2, 10}, {0, 0, 20, 10, 3, 10}});
    folder.WriteFile("cut.gif", bytes.substr(0, bytes.size() - 20));
    EXPECT_EQ(control->SetAttribute(L"img-gif", L"cut.gif", TRUE), 1);
    EXPECT_EQ(control->maxIndex, 2);

    // A maxindex beyond the frames is limited to them; an index out of range draws the first frame.
    control->SetAttribute(L"maxindex", L"9", TRUE);
    EXPECT_EQ(control->maxIndex, 2);
    control->index = 7;
    duitest::Canvas canvas(20, 10, White);
    control->Draw(canvas.dc(), CRect(0, 0, 20, 10));
    EXPECT_EQ(canvas.At(5, 5), Red);

    // Disabled: "run" changes nothing.
    control->SetControlDisable(TRUE);
    control->SetAttribute(L"run", L"1", TRUE);
    EXPECT_FALSE(control->running);
}

} // namespace

} // namespace dui_animate_image_test
