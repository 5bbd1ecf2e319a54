// Starts that cannot go on end visibly and with a non-zero exit code: a log that cannot be opened shows its
// text in a box and ends the process with 899 from the UI thread, and a damaged update skin says so in a box
// and in the log. Each runs the start-up sequence in the test executable's own program folder.

#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/RuntimeFolder.h"
#include "platform/win/Wnd.h"
#include "platform/win/WinUser.h"
#include "program/QXApp.h"
#include "screens/PlainMessageBox.h"
#include "screens/TradeLoginDlg.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace start_failure_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asked when a test uses it, which gives that test the folder's turn.
fs::path Folder() {
    return platform::GetProgramFolder();
}

CString UniqueEdition() {
    CString code;
    code.Format(L"QXFAIL%d", static_cast<int>(getpid()));
    return code;
}

std::string Utf8(const CString& text) {
    return platform::ToUtf8(text).Str();
}

// The log file names of today and tomorrow (a run across midnight meets the second).
std::vector<std::string> LogDays() {
    std::vector<std::string> days;
    for (int offset : {0, 1}) {
        const std::time_t when = std::time(nullptr) + offset * 24 * 3600;
        std::tm local{};
        ::localtime_r(&when, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", &local);
        days.push_back(day);
    }
    return days;
}

// Answers the plain box from a thread of its own, as a user's Enter would; the box's text goes to standard
// error, where the death test reads it. A box that never shows ends the child with 1, so nothing hangs.
void AnswerTheBoxFromAside(std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!stop && std::chrono::steady_clock::now() < end) {
        HWND hwnd = ::FindWindowW(nullptr, L"QX");
        auto* box = hwnd ? dynamic_cast<PlainMessageBox*>(CWnd::FromHandlePermanent(hwnd)) : nullptr;
        if (box && ::IsWindowVisible(hwnd)) {
            std::fprintf(stderr, "box shown: %s\n", Utf8(box->Text()).c_str());
            ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!stop) {
        std::fprintf(stderr, "no box\n");
        std::_Exit(1);
    }
}

// Runs the start in this (child) process; the sequence must not come back.
void StartAndExpectTheEnd() {
    std::atomic<bool> stop{false};
    std::thread answer([&] { AnswerTheBoxFromAside(stop); });
    answer.detach(); // the process ends under it
    CQXApp app;
    app.options.editionCode = UniqueEdition();
    app.InitInstance();
    std::fprintf(stderr, "the start came back with %d\n", app.ExitInstance());
    stop = true;
    std::_Exit(2);
}

bool ExitedWith899(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == (899 & 0xFF);
}

// What stands where the log should be, and is removed again.
class PlantedInLog {
public:
    explicit PlantedInLog(std::function<void(const fs::path&)> plant) {
        fs::remove_all(Folder() / "Log");
        plant(Folder() / "Log");
    }
    ~PlantedInLog() { fs::remove_all(Folder() / "Log"); }
};

TEST(StartFailureTest, ALogThatCannotBeOpenedIsShownInABoxAndEndsTheProcessWith899) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* shown; // the box's text, as a regular expression
    } cases[] = {
        {"a file where the log folder goes", [](const fs::path& log) { std::ofstream(log) << "not a folder"; },
         "box shown: Log_init Err\n"},
        {"folders where the day's files go",
         [](const fs::path& log) {
             for (const std::string& day : LogDays())
                 fs::create_directories(log / (day + "_msg.LOG"));
         },
         "box shown: 無法開檔案 .*/Log/[0-9]+_msg\\.LOG\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantedInLog planted(c.plant);
        EXPECT_EXIT(StartAndExpectTheEnd(), ExitedWith899, c.shown);
    }
}

// A damaged copy of the update skin, in a folder of its own that the framework reads the skins from: the program
// folder's own skin stays whole for the tests that run meanwhile.
class DamagedUpdateSkin {
public:
    explicit DamagedUpdateSkin(std::size_t keptBytes) {
        std::ifstream in(Folder() / "SYS/SET/Patch.ui", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        fs::create_directories(fs::path(m_folder.Path()) / "SYS/SET");
        std::ofstream(fs::path(m_folder.Path()) / "SYS/SET/Patch.ui", std::ios::binary)
            << bytes.substr(0, std::min(keptBytes, bytes.size() / 2));
        DuiSystem::SetPlatformPath(CString(m_folder.W().c_str()) + L"/");
    }
    ~DamagedUpdateSkin() { DuiSystem::SetPlatformPath(L""); }

private:
    TempFolder m_folder;
};

// The error file's text of today's log, narrowed to UTF-8 from its UTF-16LE units.
std::string TodaysErrorLog() {
    std::ifstream in(Folder() / "Log" / (LogDays().front() + "_err.LOG"), std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    std::wstring text;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8);
    return Utf8(CString(text.c_str()));
}

TEST(StartFailureTest, ADamagedUpdateSkinIsShownInABoxAndTheLogAndEndsWithItsCode) {
    const char* kText = "無法載入更新畫面 SYS/SET/Patch.ui，請重新安裝程式。";
    // The log runs once per process: its folder is emptied before the first start only.
    fs::remove_all(Folder() / "Log");
    int runs = 0;
    for (std::size_t kept : {std::size_t(0), std::size_t(-1)}) { // empty, cut in half
        SCOPED_TRACE(kept);
        ++runs;
        DamagedUpdateSkin damaged(kept);
        std::atomic<bool> stop{false};
        std::string shown;
        std::thread answer([&] {
            const auto end = std::chrono::steady_clock::now() + 60s;
            while (!stop && std::chrono::steady_clock::now() < end) {
                HWND hwnd = ::FindWindowW(nullptr, L"QX");
                auto* box = hwnd ? dynamic_cast<PlainMessageBox*>(CWnd::FromHandlePermanent(hwnd)) : nullptr;
                if (box && ::IsWindowVisible(hwnd)) {
                    shown = Utf8(box->Text());
                    ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        CQXApp app;
        app.options.editionCode = UniqueEdition();
        std::vector<CString> stages;
        app.options.onStage = [&](const CString& stage) { stages.push_back(stage); };
        app.InitInstance();
        const int code = app.ExitInstance();
        stop = true;
        answer.join();
        EXPECT_EQ(shown, kText);
        EXPECT_EQ(code, CQXApp::kExitUpdateSkin);
        EXPECT_EQ(stages, (std::vector<CString>{L"update", L"close"}));
        CSingletonManager::GetInstance()->log->WaitUntilWritten();
        const std::string errors = TodaysErrorLog();
        int lines = 0;
        for (std::size_t at = errors.find(kText); at != std::string::npos; at = errors.find(kText, at + 1))
            ++lines;
        EXPECT_EQ(lines, runs) << errors;
    }
}

// Where a start finds no private runtime folder for its single-instance lock (no runtime directory; the
// temporary name taken by a link, or nothing to be made there), it takes the next private place, and with
// none it says so on standard error and in the log and ends with its own code, never 0 as a second start.
TEST(StartFailureTest, AStartWithoutItsOwnRuntimeFolderTakesTheNextOrSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Under the program folder, by a fixed name: each death test's child runs this part again, and ends
    // without cleaning up.
    const fs::path root = Folder() / "runtime-places";
    fs::remove_all(root);
    struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() { fs::remove_all(path); }
    } removed{root};
    const std::string blocked = (root / "a-file").string();
    fs::create_directories(root);
    std::ofstream(blocked) << "not a folder";
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "elsewhere");
    fs::permissions(root / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(root / "elsewhere", root / "tmp" / ("qx-" + std::to_string(geteuid())));
    // The places are set in the child only: this process's runtime folder stays as it is.
    const auto startWith = [](const std::string& temp, const std::string& cache) {
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", temp.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        CQXApp app;
        app.options.editionCode = UniqueEdition();
        app.options.dpiNotice = [](const CString&) {};
        app.options.onStage = [](const CString& stage) {
            if (stage == L"update") {
                std::fprintf(stderr, "started with the lock in %s\n", platform::RuntimeFolder().c_str());
                std::_Exit(0);
            }
        };
        app.InitInstance();
        const int code = app.ExitInstance();
        CSingletonManager::GetInstance()->log->WaitUntilWritten();
        // The code reaches the test only when the 'E' line is in the log as well.
        const bool logged = TodaysErrorLog().find("無法建立執行資料夾") != std::string::npos;
        std::_Exit(logged ? code : 99);
    };
    EXPECT_EXIT(startWith((root / "tmp").string(), (root / "cache").string()), ::testing::ExitedWithCode(0),
                "started with the lock in " + (root / "cache").string() + "/qx-runtime-[^/]+\n");
    EXPECT_EXIT(startWith(blocked, blocked), ::testing::ExitedWithCode(CQXApp::kExitRuntimeFolder),
                "無法建立執行資料夾，程式無法啟動");
}

// A user who declines whatever the start asks: every skin message box ends with "no" (an OK box ends all the
// same), and the window the case refuses is closed when it shows.
enum class Refuse { Nothing, Consent, Login };
Refuse g_refuse = Refuse::Nothing;

void DeclineWhatIsAsked(HWND, UINT, UINT_PTR, DWORD) {
    DuiSystem* system = DuiSystem::GetInstancePtr();
    for (int i = 0; system && i < system->GetDuiDialogCount(); ++i) {
        CDlgBase* dialog = system->GetDuiDialog(i);
        HWND hwnd = dialog ? dialog->GetSafeHwnd() : nullptr;
        if (!hwnd || !::IsWindowVisible(hwnd))
            continue;
        if (dialog->GetControl(L"msgbox.text") || (g_refuse == Refuse::Consent && dialog->GetControl(L"license.ok")))
            ::PostMessageW(hwnd, WM_DUI_MODAL_RESULT, IDNO, 0);
    }
    CDlgBase* login = GetQXApp().tradeLoginDialog;
    if (g_refuse == Refuse::Login && login && login->GetSafeHwnd() && ::IsWindowVisible(login->GetSafeHwnd()))
        ::PostMessageW(login->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDCANCEL, 0);
}

// Each way a start ends before the main window gives its own non-zero exit code, after the closing dialog.
TEST(StartFailureTest, EveryStartThatCannotGoOnEndsWithItsOwnExitCode) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::unsetenv("QX_TRADE_AUTOLOGIN");
    const fs::path quoteModule = Folder() / "SYS/DLL/QXQuote.so";
    // The build links the program folder's files here; a link a killed run left removed is made again.
    const fs::path quoteTarget = fs::read_symlink(Folder() / "SYS/SET/QX.ui").parent_path().parent_path() / "DLL/QXQuote.so";
    struct RelinkAtEnd {
        fs::path link, target;
        ~RelinkAtEnd() {
            std::error_code ignored;
            fs::remove(link, ignored);
            fs::create_symlink(target, link, ignored);
        }
    } relink{quoteModule, quoteTarget};
    struct Case {
        const char* what;
        bool serverReachable;
        bool quoteModule;
        Refuse refuse;
        int code;
        std::vector<CString> stages;
    } cases[] = {
        {"the update server cannot be reached", false, true, Refuse::Nothing, CQXApp::kExitUpdate, {L"update", L"close"}},
        {"the quote module is missing", true, false, Refuse::Nothing, CQXApp::kExitQuoteModule, {L"update", L"close"}},
        {"the consent is refused", true, true, Refuse::Consent, CQXApp::kExitConsent, {L"update", L"consent", L"close"}},
        {"the login is cancelled", true, true, Refuse::Login, CQXApp::kExitLogin, {L"update", L"login", L"close"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int https = c.serverReachable ? server.Port("https") : 1;
        const int queued = c.serverReachable ? server.Port("queued plain") : 1;
        std::ofstream(Folder() / "SYS/SET/VXP.ini")
            << "[SYS]\nVXP=https://127.0.0.1:" << https << "\nKWQ=127.0.0.1:" << queued << "\n";
        // The consent page shows, unless the case is past it.
        fs::remove(Folder() / "USER/UPDATE/UpdateNote.ini");
        if (c.refuse == Refuse::Login) {
            fs::create_directories(Folder() / "USER/UPDATE");
            std::ofstream(Folder() / "USER/UPDATE/UpdateNote.ini") << "[VerInfo]\nlicenseCheck=1\n";
        }
        fs::remove(quoteModule);
        if (c.quoteModule)
            fs::create_symlink(quoteTarget, quoteModule);
        VXP::GetVXPInfo() = VXP::_VXP{};
        g_refuse = c.refuse;
        const fs::path previous = fs::current_path();
        // A start that never ends fails the test at once instead of at ctest's limit.
        std::atomic<bool> ended{false};
        std::thread guard([&] {
            const auto end = std::chrono::steady_clock::now() + 120s;
            while (!ended && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(50ms);
            if (!ended) {
                std::fprintf(stderr, "the start did not end: %s\n", c.what);
                std::_Exit(1);
            }
        });

        CQXApp app;
        app.options.editionCode = UniqueEdition();
        std::vector<CString> stages;
        UINT_PTR timer = 0;
        app.options.onStage = [&](const CString& stage) {
            stages.push_back(stage);
            if (stage == L"update")
                timer = ::SetTimer(nullptr, 0, 50, &DeclineWhatIsAsked);
            if (stage == L"close")
                ::KillTimer(nullptr, timer);
        };
        app.InitInstance();
        ended = true;
        guard.join();
        EXPECT_EQ(app.ExitInstance(), c.code);
        EXPECT_EQ(stages, c.stages);
        fs::current_path(previous);
    }
}

} // namespace

} // namespace start_failure_test
