// The application object's own stages that need no server: the single-instance check.

#include "program/QXApp.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/UpdateNote.h"
#include "platform/base/CodePage.h"
#include "platform/sys/KernelObject.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Path.h"
#include "platform/sys/Process.h"
#include "platform/sys/Profile.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "screens/QXMainHandler.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Runs single stages of CQXApp without a server and checks what each leaves behind. A test
// typically builds an app on the stack, swaps in a hook or changes process-wide state, calls the
// stage and compares the result. The second-start test spans processes: a death-test child acts as
// the running program, spawns copies of the program, and a timer reads and answers the boxes it
// shows. The framework, screen information, program folder and process launcher are shared by the
// whole process, so tests must clear or restore what they change.
extern char** environ;

namespace qx_app_test {

namespace {

using namespace std::chrono_literals;

// The process id keeps test processes running side by side from taking each other for the first
// instance: process 4321 uses QXTEST4321. Repeated calls in one process give the same code.
CString UniqueEdition() {
    CString code;
    code.Format(L"QXTEST%d", static_cast<int>(getpid()));
    return code;
}

TEST(QXAppTest, AFirstInstanceKeepsTheFrameworkAndASecondReleasesIt) {
    const CString edition = UniqueEdition();
    CQXApp first;
    first.options.editionCode = edition;
    EXPECT_TRUE(first.CheckSingleInstance());
    EXPECT_NE(DuiSystem::GetInstancePtr(), nullptr);
    // The framework is one per process, so the first app's is dropped here. The second app then
    // starts without one, as it would in a process of its own.
    DuiSystem::Release();

    CQXApp second;
    second.options.editionCode = edition;
    EXPECT_FALSE(second.CheckSingleInstance());
    EXPECT_EQ(DuiSystem::GetInstancePtr(), nullptr) << "the second start releases the framework it made";

    // The first instance's mutex stays; it still keeps others out.
    CQXApp third;
    third.options.editionCode = edition;
    EXPECT_FALSE(third.CheckSingleInstance());
    first.ExitInstance();
}

// The boxes the running program showed, read by a timer inside each box's own modal loop and answered.
std::vector<std::string> g_boxes;
// A box stays visible until its posted answer is handled, and the timer may tick again before
// that. Remembering the window keeps one box from being recorded twice.
HWND g_lastBox = nullptr;

void ReadAndAnswerTheBox(HWND, UINT, UINT_PTR, DWORD) {
    CDlgBase* box = DuiSystem::Instance()->GetDuiDialogByName(L"dlg_msgbox");
    // A box without a visible window yet is left for a later tick.
    if (!box || !box->GetSafeHwnd() || box->GetSafeHwnd() == g_lastBox || !::IsWindowVisible(box->GetSafeHwnd()))
        return;
    g_lastBox = box->GetSafeHwnd();
    g_boxes.push_back(platform::ToUtf8(TitleOf(box->GetControl(L"msgbox.text"))).Str());
    ::PostMessageW(box->GetSafeHwnd(), WM_DUI_MODAL_RESULT, IDOK, 0);
}

// The running program (its mutex, its skins, a main dialog and its main handler) in this child process, in a
// runtime folder of its own so that no other copy of the program of this user takes part; each argument is
// given to a second copy of the program, and the box the running one shows is compared.
void RunTheProgramAndStartItAgainWith(const std::vector<std::pair<std::string, std::string>>& cases) {
    // A writable array, because mkdtemp puts the real name over the X's in place.
    char runtime[] = "/tmp/qx-second-start-XXXXXX";
    if (!::mkdtemp(runtime))
        std::_Exit(3);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    std::filesystem::current_path(platform::ToFileSystemPath(platform::GetProgramFolder()));
    CQXApp running;
    // Exit codes tell the failures apart: 3 no runtime folder, 4 not the first instance, 5 no main
    // dialog, 6 no second copy started, 1 a wrong box or a bad end.
    if (!running.CheckSingleInstance())
        std::_Exit(4);
    running.InitMainSkin();
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* main =
        system->CreateDuiDialog(L"<?xml version=\"1.0\"?><dlg width=\"50\" height=\"50\"/>", nullptr, L"", FALSE);
    if (!main)
        std::_Exit(5);
    system->AddDuiHandler(new CQXMainHandler(L"", nullptr));
    ::SetTimer(nullptr, 0, 5, &ReadAndAnswerTheBox);
    // One failing case turns this false for good, yet the remaining cases still run and print
    // their result.
    bool whole = true;
    const std::string program = QX_SECOND_START;
    for (const auto& [argument, shown] : cases) {
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            std::_Exit(6);
        // Counting after the spawn misses nothing: the timer adds boxes only while this thread
        // pumps messages, which starts in the loop below.
        const std::size_t before = g_boxes.size();
        int status = 0;
        bool ended = false;
        // The second copy ends once its announcement was handled or timed out; the box may come just after.
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        // Pumping and waiting have to alternate on this thread. A blocking waitpid would leave the
        // second copy's announcement unhandled until it timed out.
        while ((!ended || g_boxes.size() == before) && std::chrono::steady_clock::now() < giveUp) {
            platform::headless::PumpMessages();
            // Once the child is reaped, waitpid is not called again, since it would fail; status
            // keeps the value from the successful call.
            ended = ended || waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(5ms);
        }
        const bool exited = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        const std::string box = g_boxes.size() > before ? g_boxes.back() : "(none)";
        std::fprintf(stderr, "second copy ended: %d, box: %s\n", exited, box.c_str());
        whole = whole && exited && box == shown;
    }
    std::_Exit(whole ? 0 : 1);
}

TEST(QXAppTest, ASecondStartsArgumentReachesTheRunningProgramWholeInEachEncoding) {
    // The threadsafe style runs the test binary afresh for the child, so it does not inherit the
    // state or threads of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string shown = "執行了Command Line參數:";
    EXPECT_EXIT(
        RunTheProgramAndStartItAgainWith({
            {"台積電 2330 \xF0\xA0\x80\x80", shown + "台積電 2330 \xF0\xA0\x80\x80"}, // UTF-8, one beyond U+FFFF
            {"\xA5\x78\xBF\x6E\xB9\x71", shown + "台積電"},                           // Big5 bytes
        }),
        ::testing::ExitedWithCode(0), "");
}

TEST(QXAppTest, DpiAwarenessIsDecidedOnceFromTheDisplayAndThenFromTheSetting) {
    const std::filesystem::path file = std::filesystem::path(platform::GetProgramFolder()) / "USER/SET/USER_SET.Ini";
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* stored;
        int width;
        int dpi;
        bool aware;
        const wchar_t* storedAfter;
        const wchar_t* notice; // empty: none
    } cases[] = {
        {nullptr, 2560, 144, false, L"unaware", L"您電腦顯示比例(DPI)為150%"},
        {nullptr, 1920, 120, true, L"aware", L"您電腦顯示比例(DPI)為125%"},
        {nullptr, 1920, 96, true, L"aware", L""},
        {"aware", 2560, 144, true, L"aware", L""},
        {"unaware", 1920, 120, false, L"unaware", L""},
    };
    // 96 dpi is 100%, so 144 reads as 150% and 120 as 125%. With nothing stored, 2560 wide at 144
    // dpi ends unaware and 1920 at 120 ends aware, both with a notice. The last two cases store
    // the opposite choice for the same screens: the setting wins and no notice comes.
    for (const Case& c : cases) {
        // Awareness belongs to the process, so without this reset a case would see the decision of
        // the one before.
        platform::headless::ResetProcessSettings();
        platform::ScreenInfo screen;
        screen.width = c.width;
        screen.dpiX = screen.dpiY = c.dpi;
        platform::SetScreenInfo(screen);
        // Also removes what the previous case stored; a case with a null setting needs the key to
        // be missing.
        std::filesystem::remove(file);
        if (c.stored)
            WritePrivateProfileStringW(L"SYS", L"DPI_AWARE", CString(c.stored), file.wstring().c_str());
        CQXApp app;
        std::vector<CString> notices;
        app.options.dpiNotice = [&](const CString& text) { notices.push_back(text); };
        app.DecideDpiAwareness();
        EXPECT_EQ(IsProcessDPIAware() != FALSE, c.aware) << c.width << " " << c.dpi;
        wchar_t value[64]{};
        GetPrivateProfileStringW(L"SYS", L"DPI_AWARE", L"", value, 63, file.wstring().c_str());
        EXPECT_EQ(CString(value), CString(c.storedAfter)) << c.width << " " << c.dpi;
        if (*c.notice) {
            ASSERT_EQ(notices.size(), 1u);
            // Position 0 means the notice begins with this text; whatever follows is not compared.
            EXPECT_EQ(notices[0].Find(c.notice), 0) << notices[0].GetString();
        } else {
            EXPECT_TRUE(notices.empty());
        }
    }
    std::filesystem::remove(file);
    platform::SetScreenInfo(platform::ScreenInfo{});
    platform::headless::ResetProcessSettings();
}

} // namespace

namespace {
// Takes the place of the process launcher, so a restart leaves only the program's path here and no
// process is started.
class RecordedStarts : public platform::IProcessLauncher {
public:
    long Start(const std::string& program, const std::vector<std::string>&, const std::string&) override {
        started.push_back(program);
        return 0;
    }
    bool Open(const std::string&) override { return false; }
    std::vector<std::string> started;
};
} // namespace

// Records the messages its filter sees, and takes them.
class FilterProbe : public CWnd {
public:
    BOOL PreTranslateMessage(MSG* msg) override {
        seen.push_back(msg->message);
        return TRUE;
    }
    std::vector<UINT> seen;
};

TEST(QXAppTest, TheRebuildMessageRebuildsAndThenGoesOnToItsWindow) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QxAppFilterProbe";
    RegisterClassW(&wc);
    FilterProbe probe;
    // The app is handed only a message with a window handle, so the probe needs a real window
    // through which its filter can be found.
    ASSERT_TRUE(probe.CreateEx(0, L"QxAppFilterProbe", L"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr));
    CQXApp app;
    int rebuilds = 0;
    app.rebuildMainWindow = [&rebuilds] { ++rebuilds; };
    MSG msg{};
    msg.hwnd = probe.GetSafeHwnd();
    msg.message = 1290;
    // TRUE can come from the probe, which takes each message it sees; the check on its list below
    // confirms that the message got there.
    EXPECT_TRUE(app.PreTranslateMessage(&msg)) << "the window's filter answers";
    EXPECT_EQ(rebuilds, 1);
    EXPECT_EQ(probe.seen, std::vector<UINT>{1290u});
    probe.DestroyWindow();
}

TEST(QXAppTest, TheVersionNameWithStampTakesTheReceivedListVersionElseTheLastPatchs) {
    TempFolder folder;
    RequestIdentity& identity = GetRequestIdentity();
    const CString keptFolder = identity.programFolder;
    const CString keptVersion = identity.versionName;
    identity.programFolder = platform::FromUtf8(folder.Path().c_str());
    std::filesystem::create_directories(folder / "USER/UPDATE");
    // Written only after the program folder points to the temporary one and USER/UPDATE exists in
    // it. This older stamp must lose to 20261215 and show up only once the list's version is
    // empty.
    WriteVerTimestamp(L"20261101");
    VXP::PatchFileList& list = VXP::GetPatchFileList();
    const CString keptList = list.ver;
    {
        CQXApp app;
        list.ver = L"20261215";
        app.StoreSystemInformation();
        EXPECT_EQ(app.versionNameWithStamp, app.versionName + L".20261215") << "the list the update stage received";
        list.ver = L"";
        app.StoreSystemInformation();
        EXPECT_EQ(app.versionNameWithStamp, app.versionName + L".20261101") << "no list received: the last patch's";
        EXPECT_FALSE(app.versionName.IsEmpty());
    }
    list.ver = keptList;
    identity.programFolder = keptFolder;
    identity.versionName = keptVersion;
}

TEST(QXAppTest, ARequestedRestartStartsTheProgramItselfOnce) {
    // Shared, so the records can still be read after the launcher is reset below.
    auto starts = std::make_shared<RecordedStarts>();
    platform::SetProcessLauncher(starts);
    {
        CQXApp app;
        app.Restart();
        EXPECT_TRUE(starts->started.empty()) << "nothing asked for";
        app.restartRequested = TRUE;
        app.Restart();
        app.Restart();
    }
    // Reset before the assertions, because a failing ASSERT leaves the test at once and would keep
    // the recorder installed for later tests.
    platform::SetProcessLauncher(nullptr);
    ASSERT_EQ(starts->started.size(), 1u);
    // Both sides are resolved to their real path, as /proc/self/exe is a link to the running
    // binary. The weak form accepts a path that does not exist, so a wrong one fails the
    // comparison instead of throwing.
    EXPECT_EQ(std::filesystem::weakly_canonical(starts->started[0]), std::filesystem::canonical("/proc/self/exe"));
}

} // namespace qx_app_test
