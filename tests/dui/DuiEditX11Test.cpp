// The edit box in a skinned dialog on a real X server: another program's pointer clicks it and its keyboard
// types into it, and the text shows on the screen as any X client sees it.

#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

class DuiEditX11Test : public x11test::X11FixtureOn<dlgtest::DialogFixture> {};

// One test, so that a process runs the X11 backend once.
TEST_F(DuiEditX11Test, AUserClicksTheEditAndTypesWithTheKeyboard) {
    CDlgBase* dialog =
        Open(dlgtest::kDefaultAttributes, L"<edit name=\"symbol\" pos=\"20,60,280,90\" crback=\"255,255,255\" "
                                          L"tip=\"Symbol\" crtip=\"160,160,160\"/>"
                                          L"<edit name=\"pin\" pos=\"20,110,280,140\" crback=\"255,255,255\" "
                                          L"password=\"1\" title=\"1234\"/>");
    ASSERT_NE(dialog, nullptr);
    auto* edit = dynamic_cast<CDuiEdit*>(dialog->GetControl(L"symbol"));
    ASSERT_NE(edit, nullptr);
    CPoint inside;
    const bool drawn = PumpUntil(
        [&] {
            inside = Screen(dialog, CPoint(250, 75));
            return ScreenPixel(inside.x, inside.y) == 0xFFFFFF;
        },
        20000);
    ASSERT_TRUE(drawn) << "the dialog was never drawn";
    if (Xdotool("version") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    CPoint at = Screen(dialog, CPoint(60, 75));
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.1 click 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd(); }))
        << "the click never made the edit window";
    // The keys go where the X server sends them: to the dialog once the window manager has focused it on the click.
    const Window xid = backend->NativeWindow(dialog->GetSafeHwnd());
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == xid; })) << "the dialog holds the keyboard";
    ASSERT_EQ(Xdotool("type --delay 20 'buy 2330'"), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->title == L"buy 2330"; })) << platform::ToUtf8(edit->title).GetString();
    // Select the first word with the keyboard and type over it.
    Xdotool("key Home shift+ctrl+Right");
    int start = -1, end = -1;
    EXPECT_TRUE(PumpUntil([&] {
        edit->GetEditWnd()->GetSel(start, end);
        return start == 0 && end == 4;
    })) << "the first word selected: "
        << start << " to " << end;
    Xdotool("type --delay 20 'sell '");
    EXPECT_TRUE(PumpUntil([&] { return edit->title == L"sell 2330"; })) << platform::ToUtf8(edit->title).GetString();
    platform::headless::PumpMessages();
    platform::SyncX11Backend(*backend);
    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_TRUE(SaveScreenPng(window, std::string(QX_TEST_BINARY_DIR) + "/dui-edit-x11.png"));
}

} // namespace
