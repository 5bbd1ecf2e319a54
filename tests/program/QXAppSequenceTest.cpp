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
#include "dui/core/DlgBase.h"
#include "platform/sys/Profile.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/OtherUser.h"

#include <gtest/gtest.h>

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

// Another user of a shared program folder, who may only read it, holds the lock of the user's environment file
// (its lock file left readable to others by an earlier version). The start waits for it a few seconds, goes on
// to the main window and logs what it could not write.
TEST(QXAppSequenceTest, ASettingsLockAnotherUserHoldsStillLetsTheMainWindowShow) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";
    fs::remove_all(folder / "Log");
    fs::remove(folder / "USER/UPDATE/UpdateNote.ini");
    VXP::GetVXPInfo() = VXP::_VXP{};
    const fs::path previous = fs::current_path();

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

    CQXApp app;
    CString edition;
    edition.Format(L"QXSEQ%d", static_cast<int>(getpid()));
    app.options.editionCode = edition;
    std::vector<CString> stages;
    app.options.onStage = [&](const CString& stage) {
        stages.push_back(stage);
        if (stage == L"consent")
            ::SetTimer(nullptr, 0, 20, &AcceptConsentWhenEnabled);
        if (stage == L"main")
            ::SetTimer(nullptr, 0, 20, &CloseMainWhenShown);
    };
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    fs::current_path(previous);
    ::unsetenv("QX_TRADE_AUTOLOGIN");
    done.set_value();
    guard.join();
    SetProfileWriteFailureFunction(nullptr);

    EXPECT_FALSE(waitedWithoutEnd) << "the start waited on the lock without end";
    EXPECT_EQ(stages, (std::vector<CString>{L"update", L"consent", L"login", L"main", L"close"}));
    std::string errors;
    for (const auto& entry : fs::directory_iterator(folder / "Log"))
        if (entry.path().string().ends_with("_err.LOG"))
            errors += ReadFile(entry.path());
    std::string line; // as the log holds it: UTF-16LE, every character here in the first plane
    for (const char c : "[Profile] could not write [ComputerKey] key of " +
                            (folder / "USER/SET/UserEnvir.ini").string() + " (error 1460)")
        line += {c, '\0'};
    EXPECT_NE(errors.find(line), std::string::npos);
}

} // namespace

} // namespace qx_app_sequence_test
