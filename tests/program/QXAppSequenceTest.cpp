// The whole start-up sequence in this process on the headless backend, against the test server: every
// stage in order, the modules bound and told each step, the main window closed, the closing dialog run.

#include "net/ServerDirectory.h"
#include "net/VXP.h"
#include "platform/sys/Path.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "program/BackgroundTasks.h"
#include "program/QXApp.h"
#include "screens/MainWindowServices.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Profile.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/OtherUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace qx_app_sequence_test {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Closes the main window from the UI thread once it runs, as its close button does once leaving is confirmed.
void CloseMainWhenShown(HWND, UINT, UINT_PTR timerId, DWORD) {
    CDlgBase* main = GetQXApp().mainDialog;
    if (!main || !main->GetSafeHwnd() || !::IsWindowVisible(main->GetSafeHwnd()))
        return;
    ::KillTimer(nullptr, timerId);
    ::PostMessageW(main->GetSafeHwnd(), WM_DUI_MODAL_RESULT, 7, 0);
}

// While the closing dialog is the main window, a product-tree refresh reaches no window: 1301, 1178 and 1310
// are the main dialog's.
int g_treeNoticesWhileClosing = -1;
void RefreshTreesWhileClosing(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (!AppMainHwnd() || !GetBackgroundTaskState().productTreeHost)
        return;
    ::KillTimer(nullptr, timerId);
    g_treeNoticesWhileClosing = GetBackgroundTaskState().productTreeHost->NotifyTreesRefreshed() ? 1 : 0;
}

// Presses the consent page's accept button once the page enables it, as a user's click would.
void AcceptConsentWhenEnabled(HWND, UINT, UINT_PTR timerId, DWORD) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* page = nullptr;
    CControlBase* ok = nullptr;
    for (int i = 0; system && !ok && i < system->GetDuiDialogCount(); ++i) {
        page = system->GetDuiDialog(i);
        ok = page ? page->GetControl(L"license.ok") : nullptr;
    }
    if (!ok || ok->disabled)
        return;
    ::KillTimer(nullptr, timerId);
    CPoint point = ok->GetRect().CenterPoint();
    page->ClientToScreen(&point);
    platform::headless::MouseMove(point);
    platform::headless::PumpMessages(100);
    platform::headless::MouseDown(point);
    platform::headless::PumpMessages(100);
    platform::headless::MouseUp(point);
}

TEST(QXAppSequenceTest, EveryStageRunsInOrderAndTheModulesHearEachStep) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";
    fs::remove_all(folder / "Log");
    fs::remove(folder / "USER/UPDATE/UpdateNote.ini"); // the consent page shows, and the update fetches again
    // A fresh process's records: earlier tests of this executable leave other servers in them.
    VXP::GetVXPInfo() = VXP::_VXP{};
    const fs::path previous = fs::current_path();
    // The program's own leftover is named after the running program file, here the test's.
    const fs::path leftover = platform::ToFileSystemPath(platform::GetExecutablePath()) + ".old";
    std::ofstream(leftover) << "the program an update replaced";
    std::ofstream(folder / "qx.old") << "not this program's";
    std::ofstream(folder / "notes.old") << "a file of the user's";

    CQXApp app;
    CString edition;
    edition.Format(L"QXSEQ%d", static_cast<int>(getpid()));
    app.options.editionCode = edition;
    std::vector<CString> stages;
    app.options.onStage = [&](const CString& stage) {
        stages.push_back(stage);
        if (stage == L"consent")
            ::SetTimer(nullptr, 0, 20, &AcceptConsentWhenEnabled);
        if (stage == L"close")
            ::SetTimer(nullptr, 0, 1, &RefreshTreesWhileClosing);
        if (stage == L"main")
            ::SetTimer(nullptr, 0, 20, &CloseMainWhenShown);
    };
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    fs::current_path(previous);
    ::unsetenv("QX_TRADE_AUTOLOGIN");

    EXPECT_EQ(stages, (std::vector<CString>{L"update", L"consent", L"login", L"main", L"close"}));
    EXPECT_TRUE(fs::exists(folder / "SYS/UPDATE/Param.ini")) << "the server's changed table was fetched";
    EXPECT_NE(ReadFile(folder / "USER/UPDATE/UpdateNote.ini").find("licenseCheck=1"), std::string::npos);
    EXPECT_EQ(app.modules.quoteModule, nullptr) << "the closing dialog frees the modules";
    EXPECT_EQ(app.timerQueue, nullptr);
    EXPECT_EQ(DuiSystem::GetInstancePtr(), nullptr);
    EXPECT_NE(app.versionName, CString());
    EXPECT_FALSE(fs::exists(leftover)) << "the program's own leftover goes";
    EXPECT_TRUE(fs::exists(folder / "qx.old")) << "another program's leftover stays";
    EXPECT_TRUE(fs::exists(folder / "notes.old")) << "another .old file stays";
    fs::remove(folder / "notes.old");
    fs::remove(folder / "qx.old");
    EXPECT_EQ(g_treeNoticesWhileClosing, 0) << "the tree notices went to the closing dialog";

    // The login stage hands the quote module the records before the sign-in ends, unless the trade module's
    // automatic sign-in ended while the server probes ran: its account is then already set.
    const std::string quote = ReadFile(folder / "Log/QXQuote.log");
    std::size_t at = 0;
    for (const char* call :
         {"QXDlg_SetDuiSystem set 102", "QXDlg_SetDlgBuilder set", "QXDlg_SetSingletonManagerInstance set",
          "QXDlg_SetSystemInfo", "QXDlg_SetVXPInfo pid=ZLM account=", "QXDlg_SetVXPInfo pid=ZLM account=set",
          "QXDlg_Init", "EndPatchNode", "QXDlg_GetView quote", "QXDlg_SetAlertCondition", "QXDlg_Finish"}) {
        const std::size_t found = quote.find(call, at);
        ASSERT_NE(found, std::string::npos) << call << "\n" << quote;
        at = found;
    }
    const std::string trade = ReadFile(folder / "Log/Ombrix.log");
    at = 0;
    for (const char* call : {"Ombrix_SetSingletonManagerInstance set", "Ombrix_SetDuiSystem set 102",
                             "Ombrix_SetDlgBuilder set", "Ombrix_SetVXPInfo pid=ZLM", "login result posted", "Ombrix_Init",
                             "Ombrix_SetDlgWnd", "Ombrix_Finish"}) {
        const std::size_t found = trade.find(call, at);
        ASSERT_NE(found, std::string::npos) << call << "\n" << trade;
        at = found;
    }
}

// The start-up sequence against the test server, to the main window and through the closing dialog; `onStage`
// sees each stage besides the test's own steps (the consent accepted, the main window closed by `closeMain`).
struct SequenceRun {
    std::vector<CString> stages;
};
SequenceRun RunTheSequence(TestServerProcess& server, TIMERPROC closeMain) {
    const fs::path folder = platform::GetProgramFolder();
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";
    SequenceRun run;
    const fs::path previous = fs::current_path();
    CQXApp app;
    CString edition;
    edition.Format(L"QXSEQ%d", static_cast<int>(getpid()));
    app.options.editionCode = edition;
    app.options.onStage = [&](const CString& stage) {
        run.stages.push_back(stage);
        if (stage == L"consent")
            ::SetTimer(nullptr, 0, 20, &AcceptConsentWhenEnabled);
        if (stage == L"main")
            ::SetTimer(nullptr, 0, 20, closeMain);
    };
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    fs::current_path(previous);
    return run;
}

std::string ErrorLog(const fs::path& folder) {
    std::string errors;
    for (const auto& entry : fs::directory_iterator(folder / "Log"))
        if (entry.path().string().ends_with("_err.LOG"))
            errors += ReadFile(entry.path());
    return errors;
}

// A line as the log holds it: UTF-16LE, every character here in the first plane.
std::string AsLogged(const std::string& text) {
    std::string line;
    for (const char c : text)
        line += {c, '\0'};
    return line;
}

// Another user of a shared program folder, who may only read it, holds the lock of the user's environment file
// (its lock file left readable to others by an earlier version). The start waits for it a moment, puts a lock
// file of the folder's rule in its place and saves the settings.
TEST(QXAppSequenceTest, AnOldSettingsLockAnotherUserHoldsIsReplacedAndTheSettingsAreSaved) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    fs::remove_all(folder / "Log");
    fs::remove(folder / "USER/UPDATE/UpdateNote.ini");
    fs::remove(folder / "USER/SET/UserEnvir.ini");
    VXP::GetVXPInfo() = VXP::_VXP{};

    fs::create_directories(folder / "USER/SET");
    const fs::path lockPath = folder / "USER/SET/.userenvir.ini.lock";
    fs::remove(lockPath);
    std::ofstream{lockPath};
    fs::permissions(lockPath, fs::perms(0644));
    struct RemoveLockFile {
        fs::path path;
        ~RemoveLockFile() { fs::remove(path); }
    } removeLockFile{lockPath};
    OtherUser other(lockPath.string(), OtherUser::Act::kOpenAndLock);
    ASSERT_EQ(other.Next(), OtherUser::AsRoot() ? 'r' : 'w') << "the other user may only read the folder";
    ASSERT_EQ(other.Next(), 'o');
    ASSERT_EQ(other.Next(), 'l');
    // A start that waits on the lock without end is let go, and fails.
    std::promise<void> done;
    std::atomic<bool> waitedWithoutEnd{false};
    std::thread guard([&, finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(60)) == std::future_status::timeout) {
            waitedWithoutEnd = true;
            other.Release();
        }
    });

    const SequenceRun run = RunTheSequence(server, &CloseMainWhenShown);
    ::unsetenv("QX_TRADE_AUTOLOGIN");
    done.set_value();
    guard.join();
    SetProfileWriteFailureFunction(nullptr);
    SetProfileLockWaitFunction(nullptr);

    EXPECT_FALSE(waitedWithoutEnd) << "the start waited on the lock without end";
    EXPECT_EQ(run.stages, (std::vector<CString>{L"update", L"consent", L"login", L"main", L"close"}));
    EXPECT_NE(ReadFile(folder / "USER/SET/UserEnvir.ini").find("ComputerKey"), std::string::npos);
    EXPECT_EQ(fs::status(lockPath).permissions() & fs::perms::all, fs::perms(0600));
    const std::string errors = ErrorLog(folder);
    EXPECT_EQ(errors.find(AsLogged("[Profile] could not write")), std::string::npos);
    EXPECT_NE(errors.find(AsLogged("[Profile] waited ")), std::string::npos) << "the wait for the old lock is said";
}

// The settings boxes the run showed, answered; the main window is closed once one was, or after its guard.
std::vector<std::string> g_settingsBoxes;
int g_otherBoxes = 0;
std::chrono::steady_clock::time_point g_mainGuard;
HWND g_answeredBox = nullptr;

void AnswerBoxesThenCloseMain(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (DuiSystem* system = DuiSystem::Instance()) {
        CDlgBase* box = system->GetDuiDialogByName(L"dlg_msgbox");
        if (box && box->GetSafeHwnd() && box->GetSafeHwnd() != g_answeredBox && ::IsWindowVisible(box->GetSafeHwnd())) {
            g_answeredBox = box->GetSafeHwnd();
            const std::string text = platform::ToUtf8(TitleOf(box->GetControl(L"msgbox.text"))).Str();
            if (text.find("無法儲存設定檔") != std::string::npos)
                g_settingsBoxes.push_back(text);
            else
                ++g_otherBoxes;
            ::PostMessageW(box->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDOK, 0);
            return;
        }
    }
    CDlgBase* main = GetQXApp().mainDialog;
    if (!main || !main->GetSafeHwnd() || !::IsWindowVisible(main->GetSafeHwnd()))
        return;
    if (g_mainGuard == std::chrono::steady_clock::time_point{})
        g_mainGuard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    if (g_settingsBoxes.empty() && std::chrono::steady_clock::now() < g_mainGuard)
        return;
    if (g_settingsBoxes.empty())
        ADD_FAILURE() << "no box said within 30 s of the main window that settings could not be saved";
    ::KillTimer(nullptr, timerId);
    ::PostMessageW(main->GetSafeHwnd(), WM_DUI_MODAL_RESULT, 7, 0);
}

// Another writer of the folder (a stuck copy of the program) holds the lock of the user's environment file for
// the whole run: its writes fail, and besides the log the user is told once, over the main window, which file
// could not be saved.
TEST(QXAppSequenceTest, SettingsThatCannotBeSavedAreSaidOnceOverTheMainWindow) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    fs::remove_all(folder / "Log");
    fs::remove(folder / "USER/UPDATE/UpdateNote.ini");
    VXP::GetVXPInfo() = VXP::_VXP{};

    fs::create_directories(folder / "USER/SET");
    const fs::path lockPath = folder / "USER/SET/.userenvir.ini.lock";
    fs::remove(lockPath);
    struct RemoveLockFile {
        fs::path path;
        ~RemoveLockFile() { fs::remove(path); }
    } removeLockFile{lockPath};
    // A lock on a file description of its own: the program's flock cannot share it.
    const int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const SequenceRun run = RunTheSequence(server, &AnswerBoxesThenCloseMain);
    ::close(holder);
    ::unsetenv("QX_TRADE_AUTOLOGIN");
    SetProfileWriteFailureFunction(nullptr);
    SetProfileLockWaitFunction(nullptr);

    EXPECT_EQ(run.stages, (std::vector<CString>{L"update", L"consent", L"login", L"main", L"close"}));
    ASSERT_EQ(g_settingsBoxes.size(), 1u) << "once a run";
    EXPECT_NE(g_settingsBoxes[0].find("無法儲存設定檔 USER/SET/UserEnvir.ini"), std::string::npos)
        << g_settingsBoxes[0];
    EXPECT_EQ(g_otherBoxes, 0);
    const std::string errors = ErrorLog(folder);
    EXPECT_NE(errors.find(AsLogged("[Profile] could not write [ComputerKey] key of " +
                                   (folder / "USER/SET/UserEnvir.ini").string() + " (error 1460)")),
              std::string::npos);
}

} // namespace

} // namespace qx_app_sequence_test
