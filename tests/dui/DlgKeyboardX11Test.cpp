// A skinned dialog's keyboard on a real X server shared with another program: a chord whose keys went down here
// and up while the other program had the keyboard (Alt+Tab, or an Alt+F4 that closed a dialog) leaves nothing
// pressed once the keyboard is back, so typing reaches the edit again.

#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace dlg_keyboard_x11_test {

namespace {

class DlgKeyboardX11Test : public x11test::X11FixtureOn<dlgtest::DialogFixture> {
protected:
    void SetUp() override {
        X11FixtureOn::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (Xdotool("version") != 0)
            GTEST_SKIP() << "xdotool is not installed";
    }

    // Hands the X keyboard to `xid` through the window manager, as a click on its frame or Alt+Tab does, and waits
    // until the server says so.
    bool FocusTo(Window xid) {
        Xdotool("windowactivate " + std::to_string(xid));
        return PumpUntil([&] { return FocusedWindow() == xid; });
    }
};

// One test, so that a process runs the X11 backend once.
TEST_F(DlgKeyboardX11Test, AChordFinishedInAnotherProgramLeavesNothingPressedAndTypingReachesTheEdit) {
    CDlgBase* dialog =
        Open(dlgtest::kDefaultAttributes, L"<edit name=\"symbol\" pos=\"20,60,280,90\" crback=\"255,255,255\"/>");
    ASSERT_NE(dialog, nullptr);
    auto* edit = dynamic_cast<CDuiEdit*>(dialog->GetControl(L"symbol"));
    ASSERT_NE(edit, nullptr);
    const Window ours = backend->NativeWindow(dialog->GetSafeHwnd());
    ASSERT_NE(ours, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(ours); }));
    // Another X program's window to go to.
    const Window other = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 420, 300, 160, 100, 0, 0, 0xFFFFFF);
    XStoreName(peer, other, "another-program");
    XMapWindow(peer, other);
    XSync(peer, False);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); }));

    enum class Chord { AltTab, AltF4 };
    std::wstring typed;
    for (Chord chord : {Chord::AltTab, Chord::AltF4}) {
        SCOPED_TRACE(chord == Chord::AltTab ? "Alt+Tab" : "Alt+F4");
        ASSERT_TRUE(FocusTo(ours));
        dialog->SetFocusControl(edit);
        ASSERT_TRUE(PumpUntil([&] { return edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd(); }));
        const auto altHeld = [] { return (::GetAsyncKeyState(VK_MENU) & 0x8000) != 0; };
        if (chord == Chord::AltTab) {
            Xdotool("keydown alt");
            ASSERT_TRUE(PumpUntil(altHeld)) << "the program never saw Alt go down";
        } else {
            // A dialog over the edit's dialog, closed by Alt+F4 with Alt still held.
            CDlgBase* upper =
                OpenWithBase(dlgtest::kDefaultAttributes, L"", L"<button name=\"button.close\" pos=\"-30,4,-4,26\"/>");
            ASSERT_NE(upper, nullptr);
            const HWND upperWindow = upper->GetSafeHwnd();
            ASSERT_TRUE(FocusTo(backend->NativeWindow(upperWindow)));
            Xdotool("keydown alt");
            ASSERT_TRUE(PumpUntil(altHeld)) << "the program never saw Alt go down";
            Xdotool("key F4");
            ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(upperWindow) || !::IsWindowVisible(upperWindow); }))
                << "Alt+F4 did not close the dialog";
        }
        ASSERT_TRUE(FocusTo(other));
        Xdotool("keyup alt");
        ASSERT_TRUE(FocusTo(ours));
        ASSERT_TRUE(PumpUntil([&] { return edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd(); }))
            << "the edit did not get the keyboard back";
        // The program reads what the keyboard holds when the X focus comes back, which may follow the edit's focus.
        EXPECT_TRUE(PumpUntil([&] { return !altHeld(); })) << "Alt stayed down once the keyboard came back";
        Xdotool("type --delay 20 'ab'");
        typed += L"ab";
        EXPECT_TRUE(PumpUntil([&] { return edit->title == typed.c_str(); }))
            << platform::ToUtf8(edit->title).GetString();
    }
    XDestroyWindow(peer, other);
    XSync(peer, False);
}

} // namespace

} // namespace dlg_keyboard_x11_test
