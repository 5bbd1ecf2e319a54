// The start after a crash: the start-up sequence finds the dump the crashed run left, reports it to the
// test server, records it in the dump list and shows the feedback dialog.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/WinUser.h"
#include "program/QXApp.h"
#include "screens/DumpList.h"
#include "tests/net/TestServerProcess.h"
#include "tests/screens/CrashTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace crash_stage_test {

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool g_feedbackShown = false;

// Closes the feedback dialog once it runs, as its cancel button would, then the main window.
void CloseWhatIsShown(HWND, UINT, UINT_PTR timerId, DWORD) {
    DuiSystem* system = DuiSystem::Instance();
    if (HWND feedback = system ? system->GetDuiDialogWindowByName(L"win_crash_feedback") : nullptr) {
        if (::IsWindowVisible(feedback)) {
            g_feedbackShown = true;
            ::PostMessageW(feedback, WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        }
        return;
    }
    CDlgBase* main = GetQXApp().mainDialog;
    if (!main || !main->GetSafeHwnd() || !::IsWindowVisible(main->GetSafeHwnd()))
        return;
    ::KillTimer(nullptr, timerId);
    ::PostMessageW(main->GetSafeHwnd(), WM_DUI_MODAL_RESULT, 7, 0);
}

TEST(CrashStageTest, TheStartAfterACrashReportsTheDumpAndShowsTheFeedbackDialog) {
    char data[] = "/tmp/qx-crash-stage-XXXXXX";
    ASSERT_NE(::mkdtemp(data), nullptr);
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0", "--data", data});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";
    // Consent was given in an earlier run; the update goes through the server's lists as in any start.
    fs::create_directories(folder / "USER/UPDATE");
    WritePrivateProfileStringW(L"VerInfo", L"licenseCheck", L"1",
                               (platform::GetProgramFolder() + L"/USER/UPDATE/UpdateNote.ini").c_str());
    VXP::GetVXPInfo() = VXP::_VXP{};
    fs::remove_all(folder / "SYS/DMP");
    fs::create_directories(folder / "SYS/DMP");
    std::time_t now = std::time(nullptr) - 120;
    std::tm t{};
    localtime_r(&now, &t);
    char name[64];
    std::strftime(name, sizeof name, "%Y%m%d_%H%M%S_4242.dmp", &t);
    std::ofstream(folder / "SYS/DMP" / name, std::ios::binary) << crashtest::MinimalDump(SIGABRT, now, "0912000111");
    const fs::path previous = fs::current_path();

    CQXApp app;
    CString edition;
    edition.Format(L"QXCRASH%d", static_cast<int>(getpid()));
    app.options.editionCode = edition;
    app.options.onStage = [&](const CString& stage) {
        if (stage == L"update")
            ::SetTimer(nullptr, 0, 20, &CloseWhatIsShown);
    };
    EXPECT_FALSE(app.InitInstance());
    app.ExitInstance();
    fs::current_path(previous);
    ::unsetenv("QX_TRADE_AUTOLOGIN");

    EXPECT_TRUE(g_feedbackShown);
    EXPECT_TRUE(fs::exists(fs::path(data) / "crash/exception-1"));
    const std::string exception = ReadFile(fs::path(data) / "crash/exception-1");
    EXPECT_NE(exception.find("st=LoginID%3A%200912000111%0A%0AErrorCode%3A%200x6%0AAborted"), std::string::npos)
        << exception;
    EXPECT_TRUE(fs::exists(fs::path(data) / "crash/upload-2"));
    EXPECT_FALSE(app.dumpListThread.Running()) << "the closing dialog ends the check";

    ClearDumpList();
    GetCrashReportSettings().dumpFolder = (folder / "SYS/DMP").string();
    ASSERT_TRUE(LoadDumpList());
    const auto record = FindDumpRecord(name);
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->state);
    EXPECT_EQ(record->loginid, "0912000111");
    GetCrashReportSettings() = {};
    ClearDumpList();

    // The next test of this process starts from a process that has signed in to nothing.
    VXP::GetVXPInfo() = VXP::_VXP{};
    std::error_code ignored;
    fs::remove_all(data, ignored);
    fs::remove_all(folder / "SYS/DMP", ignored);
}

} // namespace

} // namespace crash_stage_test
