// A skinned dialog holding one control of each family built here (tab control, shapes, image string,
// animated image, progress bar), created from XML through the framework's tags, drawn whole and saved as
// families.png in the build folder; a few pixels checked.

#include "dui/controls/DuiAnimateImage.h"
#include "dui/controls/DuiProgress.h"
#include "dui/controls/DuiTabCtrl.h"
#include "dui/core/DlgBase.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiGif.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace headless = platform::headless;

namespace dui_control_families_test {

namespace {

// Opaque colours as 0xAARRGGBB, the form in which the canvas reads a pixel back, so a check also
// fails when a pixel is not fully opaque.
constexpr std::uint32_t White = 0xFFFFFFFF;
constexpr std::uint32_t Red = 0xFFFF0000;
constexpr std::uint32_t Green = 0xFF00A000;
constexpr std::uint32_t Blue = 0xFF0000FF;
constexpr std::uint32_t Grey = 0xFFC0C0C0;

TEST(DuiControlFamiliesTest, OneOfEachFamilyInADialog) {
    SkinFolder folder;
    // Two full-size frames of different colours, each shown for 5/100 s, so the colour of the
    // drawn pixel tells which frame is current.
    folder.WriteFile("spin.gif", duitest::MakeGif(20, 20, {{0, 0, 20, 20, 3, 5}, {0, 0, 20, 20, 2, 5}}));
    // The mask has 12 characters and the image is 120 pixels wide, which makes cells of 10. Black
    // lines at each cell's left and top mark its edges; the rest is yellow.
    ASSERT_TRUE(duitest::WritePng(folder / "digits.png", 120, 16,
                                  [](int x, int y) { return (x % 10 < 2 || y < 2) ? 0xFF000000u : 0xFFFFD000u; }));
    // The left half serves as the bar's background and the right half as its filled part.
    ASSERT_TRUE(duitest::WritePng(folder / "bar.png", 20, 10, [](int x, int) { return x < 10 ? Grey : Green; }));
    // Two cells of 60 pixels, the width of a tab. The selected tab shows the second one, blue.
    ASSERT_TRUE(duitest::WritePng(folder / "hover.png", 120, 4, [](int x, int) { return x < 60 ? Green : Blue; }));
    folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_all\" file=\"all.xml\"/>\n"));
    folder.WriteFile(
        "xml/all.xml",
        "<?xml version=\"1.0\"?>\n"
        "<dlg name=\"all\" width=\"420\" height=\"240\">\n"
        " <body>\n"
        "  <area name=\"area\" pos=\"0,0,420,240\" color=\"E0E8F0\" begin-transparent=\"0\" end-transparent=\"0\"/>\n"
        "  <tabctrl name=\"tabs\" pos=\"10,10,250,130\" tab-height=\"24\" item-width=\"60\" crtext=\"202020\"\n"
        "           img-hover=\"hover.png\">\n"
        "   <tab name=\"one\" title=\"One\" pos=\"0,24,-0,-0\">\n"
        "    <rect name=\"one.page\" pos=\"0,0,-0,-0\" color=\"FFFFFF\" crframe=\"808080\"/>\n"
        "    <circle name=\"dot\" pos=\"20,20,60,60\" color=\"FF0000\"/>\n"
        "    <line name=\"rule\" pos=\"80,40,200,41\" direction=\"horizontal\" color=\"0000FF\"/>\n"
        "    <star name=\"star\" pos=\"150,50,190,90\" color=\"00A000\"/>\n"
        "   </tab>\n"
        "   <tab name=\"two\" title=\"Two\" pos=\"0,24,-0,-0\"/>\n"
        "  </tabctrl>\n"
        "  <imgstr name=\"digits\" pos=\"270,10,390,26\" image=\"digits.png\" mask=\"0123456789.%\"\n"
        "          title=\"12.5%\"/>\n"
        "  <animateimg name=\"spin\" pos=\"270,40,290,60\" img-gif=\"spin.gif\" run=\"1\"/>\n"
        "  <progress name=\"bar\" pos=\"10,150,250,170\" image=\"bar.png\" value=\"50\" show-text=\"true\"\n"
        "            crtext=\"000000\"/>\n"
        " </body>\n"
        "</dlg>\n");
    SystemScope system(L"");
    CDlgBase* dialog = system->CreateDuiDialog(L"dlg_all", nullptr, L"", FALSE);
    headless::PumpMessages();
    ASSERT_NE(dialog, nullptr);
    for (const wchar_t* name : {L"area", L"tabs", L"dot", L"rule", L"star", L"digits", L"spin", L"bar"})
        EXPECT_NE(dialog->GetControl(name), nullptr) << platform::ToUtf8(name).GetString();
    auto* spin = dynamic_cast<CDuiAnimateImage*>(dialog->GetControl(L"spin"));
    ASSERT_NE(spin, nullptr);
    // Counts the frames, so the indexes run from 0 to 1.
    ASSERT_EQ(spin->maxIndex, 2);
    // The ticks are given by hand, so the test does not depend on elapsed time: two of them move
    // from frame 0 to frame 1.
    for (int i = 0; i < 2; ++i)
        dialog->OnTimer(dialog->tickTimerId);
    EXPECT_EQ(spin->index, 1) << "a 5/100 s frame lasts two ticks";

    duitest::Canvas canvas(420, 240, White);
    dialog->DrawControl(canvas.dc(), CRect(0, 0, 420, 240));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/families.png").c_str()));

    EXPECT_EQ(canvas.At(400, 200), 0xFFE0E8F0u) << "the area, opaque";
    EXPECT_EQ(canvas.At(10 + 30, 11), Blue) << "the selected tab's hover cell";
    // The tab control starts at (10,10) and its page 24 pixels lower, at y 34. The circle covers
    // 20 to 60 on the page, so its centre (40,40) is canvas point (50,74).
    EXPECT_EQ(canvas.At(10 + 40, 34 + 40), Red) << "the circle on the first page";
    EXPECT_EQ(canvas.At(10 + 120, 34 + 40), Blue) << "the line";
    EXPECT_EQ(canvas.At(10 + 170, 34 + 60), Green) << "the star's centre";
    EXPECT_EQ(canvas.At(275, 50), Green) << "the GIF's second frame";
    // The bar covers x 10 to 250 and the value 50 fills it to the middle, x 130: x 20 is in the
    // filled part and x 240 is beyond it.
    EXPECT_EQ(canvas.At(20, 160), Green) << "the progress foreground";
    EXPECT_EQ(canvas.At(240, 160), Grey) << "the progress background";
    EXPECT_EQ(canvas.At(275, 20), 0xFFFFD000u) << "the image string's first cell";
    // The dialog is destroyed by the next call, so the pointer is dropped first.
    dialog = nullptr;
    system->DestroyDialogsAndHandlers();
}

} // namespace

} // namespace dui_control_families_test
