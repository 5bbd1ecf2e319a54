// The whole start-up sequence in this process on the headless backend, against the test server: every
// stage in order, the modules bound and told each step, the main window closed, the closing dialog run.

#include "app/SingletonManager.h"
#include "app/Log_File.h"
#include "net/ServerDirectory.h"
#include "net/VXP.h"
#include "platform/gdi/WindowDC.h"
#include "platform/sys/Path.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSurface.h"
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

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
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
    SetProfileKeptWritesFunction(nullptr);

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
HWND g_shownBox = nullptr;

void AnswerBoxesThenCloseMain(HWND, UINT, UINT_PTR timerId, DWORD) {
    if (DuiSystem* system = DuiSystem::Instance()) {
        CDlgBase* box = system->GetDuiDialogByName(L"dlg_msgbox");
        if (box && box->GetSafeHwnd() && box->GetSafeHwnd() != g_answeredBox && ::IsWindowVisible(box->GetSafeHwnd())) {
            // Answered at the next tick, once it has been drawn.
            if (std::exchange(g_shownBox, box->GetSafeHwnd()) != box->GetSafeHwnd())
                return;
            g_answeredBox = box->GetSafeHwnd();
            const std::string text = platform::ToUtf8(TitleOf(box->GetControl(L"msgbox.text"))).Str();
            if (text.find("無法儲存設定檔") != std::string::npos) {
                g_settingsBoxes.push_back(text);
                platform::headless::SaveWindowPng(box->GetSafeHwnd(),
                                                  std::string(QX_TEST_BINARY_DIR) + "/settings-box.png");
            } else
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

// Another writer of the program folder that lets go of the update note's lock whenever the program keeps a write
// of it (one found the lock held), until that write is made, but not between the consent page and the sign-in: so
// the consent record is kept. Its writes are heard through the settings functions the run installed, passed on.
struct UpdateNoteHolder {
    std::mutex lock;
    std::condition_variable changed;
    bool pinned{false};  // guarded by `lock`: from the consent page to the sign-in
    bool holding{false}; // guarded by `lock`
    bool stop{false};    // guarded by `lock`
    ProfileWriteFailureFunction nextFailure{nullptr};
    ProfileKeptWritesFunction nextKept{nullptr};

    bool Kept() const {
        const std::vector<std::wstring> files = FilesWithKeptProfileWrites();
        return std::any_of(files.begin(), files.end(),
                           [](const std::wstring& kept) { return kept.ends_with(L"/USER/UPDATE/UpdateNote.ini"); });
    }
    void Heard() {
        { std::lock_guard hold(lock); } // the holder looks and waits under it: it cannot miss this
        changed.notify_all();
    }
    void Set(bool UpdateNoteHolder::*flag, bool value) {
        {
            std::lock_guard hold(lock);
            this->*flag = value;
        }
        changed.notify_all();
    }
    // Holds the lock from now on, once the holder has it back.
    void Pin() {
        Set(&UpdateNoteHolder::pinned, true);
        std::unique_lock hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return holding || stop; }));
    }
    // Until stopped: takes the lock on `fd`, lets go once a write of the file is kept, and takes it again once the
    // kept writes are made.
    void Run(int fd) {
        std::unique_lock hold(lock);
        for (;;) {
            hold.unlock();
            const bool took = ::flock(fd, LOCK_EX) == 0; // waits for the write that has it
            hold.lock();
            if (!took || stop)
                return;
            holding = true;
            changed.notify_all();
            changed.wait(hold, [&] { return stop || (!pinned && Kept()); });
            holding = false;
            ::flock(fd, LOCK_UN);
            changed.wait(hold, [&] { return stop || !Kept(); });
            if (stop)
                return;
        }
    }
};
UpdateNoteHolder g_noteHolder;

void HeardFailure(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error) {
    if (g_noteHolder.nextFailure)
        g_noteHolder.nextFailure(fileName, section, key, error);
    g_noteHolder.Heard();
}

void HeardKept(LPCWSTR fileName, DWORD written, DWORD lost, DWORD error) {
    if (g_noteHolder.nextKept)
        g_noteHolder.nextKept(fileName, written, lost, error);
    g_noteHolder.Heard();
}

// Other writers of the folder (stuck copies of the program) hold the locks of the user's environment file and of
// the user's settings file for the whole run: their writes fail, and besides the log the user is told once, over
// the main window, which files could not be saved, each of them. The update note's lock is held as well but let go
// now and then: every value written to it over the start, the session and the leaving reaches it, the consent
// record (kept while the consent page was up) among them.
TEST(QXAppSequenceTest, SettingsHeldToTheEndAreSaidOnceEachAndThoseLetGoNowAndThenAreAllSaved) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    fs::remove_all(folder / "Log");
    fs::remove(folder / "USER/UPDATE/UpdateNote.ini");
    VXP::GetVXPInfo() = VXP::_VXP{};
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";

    fs::create_directories(folder / "USER/SET");
    fs::create_directories(folder / "USER/UPDATE");
    const fs::path userSettings = folder / "USER/SET/USER_SET.Ini";
    WritePrivateProfileStringW(L"SYS", L"DPI_AWARE", nullptr, userSettings.wstring().c_str()); // written at start
    struct LockFile {
        fs::path path;
        int fd{-1};
        explicit LockFile(fs::path at) : path(std::move(at)) {
            fs::remove(path);
            // A lock on a file description of its own: the program's flock cannot share it.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        }
        ~LockFile() {
            if (fd >= 0)
                ::close(fd);
            fs::remove(path);
        }
    };
    LockFile environment(folder / "USER/SET/.userenvir.ini.lock");
    LockFile settings(folder / "USER/SET/.user_set.ini.lock");
    LockFile note(folder / "USER/UPDATE/.updatenote.ini.lock");
    for (const LockFile* held : {&environment, &settings})
        ASSERT_EQ(::flock(held->fd, LOCK_EX), 0);
    ASSERT_GE(note.fd, 0);

    g_noteHolder.stop = g_noteHolder.pinned = g_noteHolder.holding = false;
    std::thread holder([fd = note.fd] { g_noteHolder.Run(fd); });
    platform::gdi::InstallWindowDCs(); // the box is drawn, for its picture
    struct Stop {
        std::thread& thread;
        ~Stop() {
            platform::SetWindowDCFactory(nullptr);
            g_noteHolder.Set(&UpdateNoteHolder::stop, true);
            thread.join();
            SetProfileWriteFailureFunction(nullptr);
            SetProfileLockWaitFunction(nullptr);
            SetProfileKeptWritesFunction(nullptr);
        }
    } stop{holder};

    const fs::path previous = fs::current_path();
    std::vector<CString> stages;
    {
        CQXApp app;
        CString edition;
        edition.Format(L"QXSEQ%d", static_cast<int>(getpid()));
        app.options.editionCode = edition;
        app.options.onStage = [&](const CString& stage) {
            stages.push_back(stage);
            if (stage == L"update") {
                // The run has installed its own by now.
                g_noteHolder.nextFailure = GetProfileWriteFailureFunction();
                g_noteHolder.nextKept = GetProfileKeptWritesFunction();
                SetProfileWriteFailureFunction(&HeardFailure);
                SetProfileKeptWritesFunction(&HeardKept);
            }
            if (stage == L"consent") {
                g_noteHolder.Pin();
                ::SetTimer(nullptr, 0, 20, &AcceptConsentWhenEnabled);
            }
            if (stage == L"login")
                g_noteHolder.Set(&UpdateNoteHolder::pinned, false);
            if (stage == L"main")
                ::SetTimer(nullptr, 0, 20, &AnswerBoxesThenCloseMain);
        };
        EXPECT_FALSE(app.InitInstance());
        app.ExitInstance();
    }
    fs::current_path(previous);
    ::unsetenv("QX_TRADE_AUTOLOGIN");

    EXPECT_EQ(stages, (std::vector<CString>{L"update", L"consent", L"login", L"main", L"close"}));
    ASSERT_EQ(g_settingsBoxes.size(), 1u) << "once a run";
    for (const char* file : {"USER/SET/UserEnvir.ini", "USER/SET/USER_SET.Ini"})
        EXPECT_NE(g_settingsBoxes[0].find(file), std::string::npos) << g_settingsBoxes[0];
    EXPECT_EQ(g_settingsBoxes[0].find("無法儲存設定檔 USER/"), 0u) << g_settingsBoxes[0];
    EXPECT_EQ(g_otherBoxes, 0);

    const std::string notes = ReadFile(folder / "USER/UPDATE/UpdateNote.ini");
    EXPECT_NE(notes.find("licenseCheck=1\r\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("Evidence="), std::string::npos) << notes;
    EXPECT_EQ(notes.find("Evidence=\r\n"), std::string::npos) << notes;
    EXPECT_NE(notes.find("vertimestamp="), std::string::npos) << notes;
    // The period the start opened (outside the 13:30-15:00 pause) is closed at leaving.
    for (const char* key : {"LoginTime=", "EndTime="}) {
        const std::size_t at = notes.find(key);
        EXPECT_TRUE(at == std::string::npos || notes.compare(at + std::strlen(key), 2, "\r\n") == 0) << notes;
    }

    const fs::path noteFile = folder / "USER/UPDATE/UpdateNote.ini";
    CSingletonManager::GetInstance()->log->WaitUntilWritten(); // the lines of the leaving
    const std::string errors = ErrorLog(folder);
    EXPECT_NE(errors.find(AsLogged("[Profile] could not write [VerInfo] licenseCheck of " + noteFile.string() +
                                   " (error 1460)")),
              std::string::npos)
        << "the consent record was kept";
    for (const char* lost : {"USER/SET/UserEnvir.ini", "USER/SET/USER_SET.Ini"})
        EXPECT_NE(errors.find(AsLogged(" kept changes of " + (folder / lost).string() + " (error 1460)")),
                  std::string::npos)
            << lost;
    EXPECT_EQ(errors.find(AsLogged(" kept changes of " + noteFile.string() + " (error")), std::string::npos);
    EXPECT_NE(errors.find(AsLogged("[Profile] could not write [ComputerKey] key of " +
                                   (folder / "USER/SET/UserEnvir.ini").string() + " (error 1460)")),
              std::string::npos);
}

} // namespace

} // namespace qx_app_sequence_test
