// The skinned dialog on a real X server with a window manager: shown by the X11 backend, clicked by another X
// program (xdotool), and read back from the screen as any X client sees it.

#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

class DlgBaseX11Test : public x11test::X11FixtureOn<dlgtest::DialogFixture> {};

// One test, so that a process runs the X11 backend once.
TEST_F(DlgBaseX11Test, TheDialogShowsIsClickedAndIsDraggedByAnotherProgramsPointer) {
    CDlgBase* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* journal = AttachJournal(dialog);
    // Where the window manager put it, once it shows: a slow machine may take a while.
    CPoint a;
    const bool drawn = PumpUntil(
        [&] {
            a = Screen(dialog, CPoint(30, 50));
            return ScreenPixel(a.x, a.y) == 0x00FF00;
        },
        20000);
    if (!drawn) {
        CRect where;
        dialog->GetWindowRect(&where);
        SaveScreenPng(CRect(0, 0, 800, 600), std::string(QX_TEST_BINARY_DIR) + "/dlgbase-x11-not-drawn.png");
        FAIL() << "the dialog was never drawn; at " << where.left << "," << where.top << " visible "
               << dialog->IsWindowVisible() << " pixel " << std::hex << ScreenPixel(a.x, a.y);
    }
    CPoint background = Screen(dialog, CPoint(250, 150));
    CPoint cover = Screen(dialog, CPoint(50, 160));
    EXPECT_EQ(ScreenPixel(background.x, background.y), 0x203040u);
    EXPECT_EQ(ScreenPixel(cover.x, cover.y), 0x0000FFu);
    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_TRUE(SaveScreenPng(window, std::string(QX_TEST_BINARY_DIR) + "/dlgbase-x11.png"));

    if (Xdotool("version") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(a.x) + " " + std::to_string(a.y) + " sleep 0.1 click 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return !journal->messages.empty(); })) << "the click never reached the handler";
    EXPECT_EQ(journal->messages[0].name, L"a");
    EXPECT_EQ(journal->messages[0].msg, 2u);
    EXPECT_TRUE(Probe(dialog, L"a")->hover);

    // Dragged by its background: the window manager moves it.
    CRect before;
    dialog->GetWindowRect(&before);
    CPoint press = Screen(dialog, CPoint(250, 150));
    auto at = [](CPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    // Step by step, the program pumping between the steps: the press reaches the dialog while the button is
    // down, then the pointer travels (60, 40) in small steps for the window manager's move to follow.
    ASSERT_EQ(Xdotool("mousemove " + at(press)), 0);
    ASSERT_TRUE(PumpUntil([&] { return dialog->hotControl == nullptr; })) << "the pointer left the control";
    ASSERT_EQ(Xdotool("mousedown 1"), 0);
    ASSERT_TRUE(PumpUntil([] { return ::GetKeyState(VK_LBUTTON) < 0; }));
    platform::headless::PumpMessages();
    CRect after = before;
    for (int step = 1; step <= 20; ++step) {
        const CRect seen = after;
        Xdotool("mousemove " + at(CPoint(press.x + 3 * step, press.y + 2 * step)));
        PumpUntil(
            [&] {
                dialog->GetWindowRect(&after);
                return after != seen;
            },
            200);
    }
    Xdotool("mouseup 1");
    // Most of the pointer's travel: the move may begin a step or two after the press.
    EXPECT_TRUE(PumpUntil([&] {
        dialog->GetWindowRect(&after);
        return after.left - before.left >= 45 && after.left - before.left <= 60 && after.top - before.top >= 30 &&
               after.top - before.top <= 40;
    })) << "at "
        << after.left << "," << after.top << " from " << before.left << "," << before.top;
    EXPECT_EQ(after.Size(), before.Size());
}

} // namespace
