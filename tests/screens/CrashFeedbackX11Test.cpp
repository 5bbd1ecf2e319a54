// The crash feedback dialog of the program's own skin on a real X server with openbox, run modally as the start
// after a crash runs it, and driven by real keys from another X program: Enter types a new line in the description,
// Tab and Shift+Tab leave it without typing a tab, and Escape, Alt+F4 and the window manager's close each end the
// dialog from inside it. Screenshots go to the build folder.

#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "screens/CrashFeedback.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace crash_feedback_x11_test {

namespace {

// The callbacks of the thread timers that drive a run inside the dialog's own loop.
std::function<void()> g_tick;
std::function<void()> g_guard;
void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_tick)
        g_tick();
}
void Guard(HWND, UINT, UINT_PTR, DWORD) {
    if (g_guard)
        g_guard();
}

constexpr const wchar_t* kDescription = L"crash.feedback.edit.feedback";
constexpr const wchar_t* kName = L"crash.feedback.edit.name";

class CrashFeedbackX11Test : public x11test::X11Fixture {
protected:
    const x11test::ServerOptions& Options() const override {
        static const x11test::ServerOptions options{.screen = "1024x768x24"};
        return options;
    }
    void SetUp() override {
        X11Fixture::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        if (Xdotool("version") != 0)
            GTEST_SKIP() << "xdotool is not installed";
        DuiSystem::SetPlatformPath(CString((QX_PROGRAM_DIR + "/").c_str()));
        new DuiSystem(nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
        started = true;
    }
    void TearDown() override {
        if (started) {
            DuiSystem::Instance()->DestroyDialogsAndHandlers();
            platform::headless::PumpMessages();
            DuiSystem::Release();
            DuiSystem::SetPlatformPath(L"");
        }
        X11Fixture::TearDown();
    }

    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    // Runs the dialog as the start after a crash does, taking each step once it is ready (and still ready a tick
    // later, so that what it shows is drawn); the steps' last act must end the dialog. Answers the steps taken.
    std::size_t Run(const std::vector<Step>& steps) {
        std::size_t at = 0;
        bool readyBefore = false;
        g_tick = [&] {
            if (at == steps.size())
                return;
            const bool ready = steps[at].ready();
            if (ready && readyBefore) {
                readyBefore = false;
                steps[at++].act();
                return;
            }
            readyBefore = ready;
        };
        g_guard = [&] {
            CDlgBase* dialog = Dialog();
            CControlBase* focus = dialog ? dialog->GetFocusControl() : nullptr;
            ADD_FAILURE() << "stopped before: " << (at < steps.size() ? steps[at].what : "the dialog's end")
                          << "; focus control " << (focus ? platform::ToUtf8(focus->name).GetString() : "none")
                          << ", keyboard in the description " << Typing(kDescription) << ", in the name "
                          << Typing(kName) << ", description \""
                          << platform::ToUtf8(Text(kDescription).c_str()).GetString() << "\", name \""
                          << platform::ToUtf8(Text(kName).c_str()).GetString() << "\"";
            at = steps.size() + 1;
            if (HWND window = DialogWindow())
                ::PostMessageW(window, WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        };
        const UINT_PTR ticker = ::SetTimer(nullptr, 0, 20, &Tick);
        // Within the test runs' watch of modal loops, which ends the process without a word of the step.
        const char* watch = std::getenv("QX_TEST_MODAL_SECONDS");
        const long limit = watch ? std::strtol(watch, nullptr, 10) : 0;
        const UINT_PTR guard =
            ::SetTimer(nullptr, 0, limit > 0 ? static_cast<UINT>(limit * 1000 * 2 / 3) : 30000, &Guard);
        SYSTEMTIME when{};
        when.wYear = 2026;
        when.wMonth = 12;
        when.wDay = 14;
        RunCrashFeedbackDialog("abc123", "id=ZLM&st=x", when);
        ::KillTimer(nullptr, ticker);
        ::KillTimer(nullptr, guard);
        g_tick = nullptr;
        g_guard = nullptr;
        return at;
    }

    static CDlgBase* Dialog() { return DuiSystem::Instance()->GetDuiDialogByName(L"win_crash_feedback"); }
    static HWND DialogWindow() {
        CDlgBase* dialog = Dialog();
        return dialog ? dialog->GetSafeHwnd() : nullptr;
    }
    static CDuiEdit* Edit(const wchar_t* name) {
        CDlgBase* dialog = Dialog();
        return dialog ? dynamic_cast<CDuiEdit*>(dialog->GetControl(name)) : nullptr;
    }
    static std::wstring Text(const wchar_t* name) {
        CDuiEdit* edit = Edit(name);
        return edit ? std::wstring(edit->title.GetString()) : std::wstring(L"(none)");
    }
    // Whether the keys typed now go into the edit `name`.
    static bool Typing(const wchar_t* name) {
        CDuiEdit* edit = Edit(name);
        return edit && edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd();
    }

    // The dialog up, drawn, and given the keyboard by the X server.
    bool Up() {
        const HWND window = DialogWindow();
        if (!window || !::IsWindowVisible(window))
            return false;
        const Window xid = backend->NativeWindow(window);
        return xid && Viewable(xid) && FocusedWindow() == xid;
    }

    // A press into the description, as a user's click puts the keyboard back there: each at a place of its own, so
    // that two presses soon after each other are no double-click, which the dialog takes for no change of focus.
    void ClickDescription() {
        CPoint at = Edit(kDescription)->GetRect().CenterPoint();
        at.x += 30 * (clicks++ % 5 - 2);
        ::ClientToScreen(DialogWindow(), &at);
        Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }

    void Shot(const std::string& name) {
        platform::SyncX11Backend(*backend);
        CRect area;
        ::GetWindowRect(DialogWindow(), &area);
        EXPECT_TRUE(SaveScreenPng(area, std::string(QX_TEST_BINARY_DIR) + "/crash-feedback-x11-" + name + ".png"));
    }

    // Asks the window manager to close the dialog, as a taskbar or pager does.
    void CloseThroughWindowManager() {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = backend->NativeWindow(DialogWindow());
        event.xclient.message_type = XInternAtom(peer, "_NET_CLOSE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // a pager's request
        XSendEvent(peer, DefaultRootWindow(peer), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(peer);
    }

    bool started{false};
    int clicks{0};
};

// One test, so that a process runs the X11 backend once. Each run of the dialog opens it, puts the keyboard in the
// description with a press, leaves the description by a key and comes back, and closes the dialog from there.
TEST_F(CrashFeedbackX11Test, TabAndShiftTabLeaveTheDescriptionAndEscapeAltF4AndTheWindowManagerCloseTheDialog) {
    const std::wstring lines = L"ab\r\ncd";
    const Step opened = {"the dialog up with the keyboard", [&] { return Up(); },
                         [&] {
                             Shot("opened");
                             ClickDescription();
                         }};
    const auto typing = [&](const char* what, std::function<void()> act) {
        return Step{what, [&] { return Typing(kDescription); }, std::move(act)};
    };
    const auto escape = [&] { Xdotool("key Escape"); };

    const std::vector<Step> tab = {
        opened,
        typing("a press put the keyboard in the description",
               [&] {
                   // xdotool's "type" takes the rest of its line as text: one command a call.
                   for (const char* keys : {"type --delay 20 ab", "key Return", "type --delay 20 cd", "key Tab"})
                       Xdotool(keys);
               }),
        {"Tab left the description for the name, without a tab",
         [&] { return Typing(kName) && Text(kDescription) == lines; },
         [&] {
             Shot("after-tab");
             Xdotool("type --delay 20 x");
         }},
        {"the name took what was typed next", [&] { return Text(kName) == L"x"; }, [&] { ClickDescription(); }},
        typing("a press put the keyboard back in the description", escape),
    };
    EXPECT_EQ(Run(tab), tab.size()) << "every step taken, and Escape from the description ended the dialog";

    const std::vector<Step> shiftTab = {
        opened,
        typing("a press put the keyboard in the description",
               [&] {
                   for (const char* keys : {"type --delay 20 ab", "key Return", "type --delay 20 cd", "key shift+Tab"})
                       Xdotool(keys);
               }),
        {"Shift+Tab left the description for the button before it, without a tab",
         [&] {
             CControlBase* focus = Dialog()->GetFocusControl();
             return focus && focus->name == L"crash.feedback.button.cancel" && ::GetFocus() == DialogWindow() &&
                    Text(kDescription) == lines;
         },
         [&] {
             Shot("after-shift-tab");
             ClickDescription();
         }},
        typing("a press put the keyboard back in the description", [&] { Xdotool("key alt+F4"); }),
    };
    EXPECT_EQ(Run(shiftTab), shiftTab.size()) << "every step taken, and Alt+F4 from the description ended the dialog";

    const std::vector<Step> windowManager = {
        opened,
        typing("a press put the keyboard in the description", [&] { CloseThroughWindowManager(); }),
    };
    EXPECT_EQ(Run(windowManager), windowManager.size())
        << "every step taken, and the window manager's close ended the dialog";
}

} // namespace

} // namespace crash_feedback_x11_test
