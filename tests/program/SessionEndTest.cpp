// The desktop session's end: the end signals are heard on a thread of their own, once, and a second one ends the
// process at once; a signal ignored at the start stays ignored. The run in this process, against the test server
// on the headless backend, ends at whichever stage the signal meets it as its close does, through the closing
// dialog and with 0: the update window and the main window with their leave questions open, and the trade login.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/WinUser.h"
#include "program/QXApp.h"
#include "program/StartSignals.h"
#include "screens/QXMainDlg.h"
#include "tests/net/TestServerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace session_end_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signals heard, in order, and the threads that heard them.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> signals;
    std::vector<std::thread::id> threads;

    void Add(int signal) {
        std::lock_guard guard(lock);
        signals.push_back(signal);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }
    // The guard only fails the test: the wait ends when the signal is heard.
    bool WaitFor(std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 20s, [&] { return signals.size() >= count; });
    }
};

TEST(EndSignalsTest, TheFirstOfEachIsHeardOnAThreadOfItsOwnAndTheProcessLivesOn) {
    for (const int signal : kEndSignals) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        Heard heard;
        InstallEndSignals([&](int number) { heard.Add(number); });
        ::raise(signal);
        ASSERT_TRUE(heard.WaitFor(1));
        RemoveEndSignals();
        EXPECT_EQ(heard.signals, std::vector<int>{signal});
        EXPECT_NE(heard.threads[0], std::this_thread::get_id()) << "heard inside the handler";
        struct sigaction after {};
        ::sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "the disposition from before is back";
    }
}

// The first signal is heard and its end takes its time; the second ends the process by that signal.
void HearOneAndRaiseAgain(int signal) {
    Heard heard;
    InstallEndSignals([&](int number) { heard.Add(number); });
    ::raise(signal);
    if (!heard.WaitFor(1))
        std::_Exit(2);
    ::raise(signal);
    std::_Exit(0);
}

TEST(EndSignalsTest, ASecondEndsTheProcessAtOnceByThatSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : kEndSignals) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EXIT(HearOneAndRaiseAgain(signal), ::testing::KilledBySignal(signal), "");
    }
}

// A session manager ends a session with SIGTERM and, right after it, SIGHUP: the second is the same end, heard
// once, and the process lives on to close.
TEST(EndSignalsTest, ASessionManagersHangUpRightAfterItsTerminationIsTheSameEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Heard heard;
            InstallEndSignals([&](int number) { heard.Add(number); });
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            if (!heard.WaitFor(1))
                std::_Exit(2);
            RemoveEndSignals();
            std::_Exit(heard.signals == std::vector<int>{SIGTERM} ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A program started under nohup, or as a background job of a script, has SIGHUP or SIGINT ignored: it stays so.
TEST(EndSignalsTest, OneIgnoredAtTheStartStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ::sigaction(SIGHUP, &ignore, &before);
    Heard heard;
    InstallEndSignals([&](int number) { heard.Add(number); });
    ::raise(SIGHUP);
    // The pipe keeps the order: a SIGHUP written would be heard before this one.
    ::raise(SIGTERM);
    ASSERT_TRUE(heard.WaitFor(1));
    RemoveEndSignals();
    EXPECT_EQ(heard.signals, std::vector<int>{SIGTERM});
    struct sigaction after {};
    ::sigaction(SIGHUP, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line as the log holds it: UTF-16LE, every character here in the first plane.
std::string AsLogged(const std::string& text) {
    std::string line;
    for (const char c : text)
        line += {c, '\0'};
    return line;
}

std::string MessageLog(const fs::path& folder) {
    std::string lines;
    for (const auto& entry : fs::directory_iterator(folder / "Log"))
        if (entry.path().string().ends_with("_msg.LOG"))
            lines += ReadFile(entry.path());
    return lines;
}

bool Shown(const wchar_t* dialog) {
    CDlgBase* found = DuiSystem::GetInstancePtr() ? DuiSystem::Instance()->GetDuiDialogByName(dialog) : nullptr;
    return found && found->GetSafeHwnd() && ::IsWindowVisible(found->GetSafeHwnd());
}

int g_signal = 0;

// The user presses the update window's close; the signal comes while its question asks. The question's end keeps
// the quit that also ends the update window below it.
bool g_pressed = false;
void SignalOverTheUpdateQuestion(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (!Shown(L"dlg_patch"))
        return;
    if (!g_pressed) {
        g_pressed = true;
        CControlBase* close =
            DuiSystem::Instance()->GetDuiDialogByName(L"dlg_patch")->GetBaseControl(L"Patch.btn.close");
        if (!close) {
            ADD_FAILURE() << "the update window has no close button";
            ::KillTimer(nullptr, timerId);
            ::raise(g_signal);
            return;
        }
        // The question's loop runs inside the press; this timer goes on meanwhile.
        close->SendMessage(2, 0, 0);
        return;
    }
    if (!Shown(L"dlg_msgbox"))
        return;
    ::KillTimer(nullptr, timerId);
    ::raise(g_signal);
}

void SignalAtTheLogin(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (!Shown(L"dlg_login"))
        return;
    ::KillTimer(nullptr, timerId);
    ::raise(g_signal);
}

// The user picks page 4 and closes the main window; the signal comes while the question asks.
HWND g_asked = nullptr;
void SignalOverTheMainQuestion(HWND, UINT, UINT_PTR timerId, DWORD) {
    auto* main = dynamic_cast<CQXMainDlg*>(GetQXApp().mainDialog);
    if (!main || !main->GetSafeHwnd() || !::IsWindowVisible(main->GetSafeHwnd()))
        return;
    if (g_asked != main->GetSafeHwnd()) {
        g_asked = main->GetSafeHwnd();
        if (CControlBase* page = main->GetControl(L"toolbar.split.04"))
            page->SendMessage(2, 0, 0);
        ::PostMessageW(main->GetSafeHwnd(), WM_CLOSE, 0, 0);
        return;
    }
    if (!Shown(L"dlg_CloseWindow"))
        return;
    ::KillTimer(nullptr, timerId);
    ::raise(g_signal);
}

TEST(SessionEndRunTest, ASignalAtEachStageEndsTheRunAsItsCloseDoesAndWithZero) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    const fs::path folder = platform::GetProgramFolder();
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";
    const std::vector<CString> throughMain{L"update", L"login", L"main", L"close"};
    const struct Case {
        const char* where;
        int signal;
        const wchar_t* stage; // where the test's timer starts
        TIMERPROC act;
        std::vector<CString> stages;
    } cases[] = {
        {"the update's question", SIGTERM, L"update", &SignalOverTheUpdateQuestion, {L"update", L"close"}},
        {"the trade login", SIGHUP, L"login", &SignalAtTheLogin, {L"update", L"login", L"close"}},
        {"the main window's question", SIGINT, L"main", &SignalOverTheMainQuestion, throughMain},
    };
    // Once: the log of this process stays open from its first run on. Each case's signal is its own.
    fs::remove_all(folder / "Log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        fs::remove_all(folder / "USER/SCR");
        fs::create_directories(folder / "USER/UPDATE");
        fs::remove(folder / "USER/UPDATE/UpdateNote.ini");
        // Consent was given in an earlier run.
        WritePrivateProfileStringW(L"VerInfo", L"licenseCheck", L"1",
                                   (platform::GetProgramFolder() + L"/USER/UPDATE/UpdateNote.ini").c_str());
        VXP::GetVXPInfo() = VXP::_VXP{};
        // The login waits for a click that never comes, unless the signal comes after it.
        if (c.stage == std::wstring(L"main"))
            ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
        else
            ::unsetenv("QX_TRADE_AUTOLOGIN");
        g_signal = c.signal;
        g_asked = nullptr;
        g_pressed = false;
        const fs::path previous = fs::current_path();

        std::vector<CString> stages;
        int exitCode = -1;
        // A run the signal did not end waits for a user who never comes: the test ends then, with its failure.
        std::promise<void> ended;
        std::thread guard([&, done = ended.get_future()] {
            if (done.wait_for(90s) == std::future_status::timeout) {
                std::fprintf(stderr, "the run at %s did not end within 90 s\n", c.where);
                std::_Exit(1);
            }
        });
        {
            CQXApp app;
            CString edition;
            edition.Format(L"QXEND%d", static_cast<int>(getpid()));
            app.options.editionCode = edition;
            app.options.onStage = [&](const CString& stage) {
                stages.push_back(stage);
                if (stage == c.stage)
                    ::SetTimer(nullptr, 0, 20, c.act);
            };
            EXPECT_FALSE(app.InitInstance());
            exitCode = app.ExitInstance();
            EXPECT_EQ(app.modules.quoteModule, nullptr) << "the closing dialog frees the modules";
            EXPECT_EQ(DuiSystem::GetInstancePtr(), nullptr);
        }
        ended.set_value();
        guard.join();
        fs::current_path(previous);

        EXPECT_EQ(stages, c.stages);
        EXPECT_EQ(exitCode, 0);
        EXPECT_NE(MessageLog(folder).find(AsLogged("[Session] SIG" + std::string(sigabbrev_np(c.signal)))),
                  std::string::npos);
        if (c.stage == std::wstring(L"main")) {
            std::string split;
            for (const auto& entry : fs::directory_iterator(folder / "USER/SCR"))
                if (entry.path().filename().string().ends_with("_toolbar_split.json"))
                    split = ReadFile(entry.path());
            EXPECT_NE(split.find("toolbar.split.04"), std::string::npos) << split;
            const std::string note = ReadFile(folder / "USER/UPDATE/UpdateNote.ini");
            EXPECT_NE(note.find("[UseTime]"), std::string::npos) << note;
            EXPECT_EQ(note.find("LoginTime=2"), std::string::npos) << "the usage period is closed\n" << note;
        }
    }
    ::unsetenv("QX_TRADE_AUTOLOGIN");
}

} // namespace

} // namespace session_end_test
