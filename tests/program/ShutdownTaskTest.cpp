// The shutdown task on the multimedia-timer thread, and the update at exit: when it runs, where the
// changed files go, and that nothing unverified or outside the program folder is written.

#include <gtest/gtest.h>

#include "net/PatchFileList.h"
#include "net/RequestRoads.h"
#include "net/UpdateFolderLock.h"
#include "net/UpdateNote.h"
#include "net/UsageTimeRequests.h"
#include "program/ShutdownTask.h"
#include "tests/net/RegistryLog.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/program/TaskTestSupport.h"

#include <chrono>
#include <fstream>
#include <functional>

#include <unistd.h>
#include <thread>

using namespace reqtest;

namespace shutdown_task_test {

namespace {

// Runs this thread's message loop until the condition holds, and gives up with false after ten
// seconds. The condition is tested before each pass, so one that already holds returns without
// dispatching anything. A bare sleep would not do: a message posted to a window of this thread
// reaches its procedure only when this thread dispatches it.
bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The inner loop empties the queue before the short sleep, so a burst of messages is
        // handled in one pass rather than one message per millisecond.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class ShutdownTest : public TaskTest {};

TEST_F(ShutdownTest, WithNoConnectionsTimersOrModulesItRunsToItsEnd) {
    wintest::TestWindow closingDialog;
    // The window handle travels in the timer's user argument, and the callback runs on the timer's
    // own thread while this one pumps. A zero return means no timer was made, so the test stops
    // here instead of waiting out the ten seconds.
    ASSERT_NE(timeSetEvent(1, 1, &ShutdownTask, reinterpret_cast<DWORD_PTR>(closingDialog.hwnd),
                           TIME_ONESHOT | TIME_CALLBACK_FUNCTION),
              0u);
    EXPECT_TRUE(PumpUntil([&] { return closingDialog.Count(WM_CLOSEDLG_DONE) == 1; }));
}

// Calls the task directly on the test's thread, so all its effects can be checked as soon as it
// returns.
TEST_F(ShutdownTest, ClosesThePeriodKillsTheTimersAndStopsBothConnections) {
    TaskClock clock;
    clock.Install();
    std::vector<std::string> steps;
    RequestRoads& roads = GetRequestRoads();
    roads.dropFenwaClient = [&] { steps.push_back("fenwa"); };
    roads.stopQueuedConnection = [&] { steps.push_back("queued"); };
    BackgroundTaskState& state = GetBackgroundTaskState();
    // The four handles are made through the state's own setTimer, so they show up in the clock's
    // timer list, where the loop after the task can see whether each was killed.
    for (UINT* timer : {&state.watchdogTimer, &state.usageTimer, &state.retryTimer, &state.reconnectTimer})
        *timer = state.setTimer(1000, &UsageTimeTick, 0, TIME_PERIODIC);
    // A stored login time stands for a usage period still open. Closing it has to clear this value
    // and leave one pending report, which the last two checks look for.
    WriteUseTime(L"2025-01-02 09:00:00", L"LoginTime");

    ShutdownTask(0, 0, 0, 0, 0);
    // The vector compares order as well as content: the fenwa client is dropped before the queued
    // connection is stopped.
    EXPECT_EQ(steps, (std::vector<std::string>{"fenwa", "queued"}));
    for (const auto& timer : clock.timers)
        EXPECT_TRUE(timer.killed) << timer.id;
    EXPECT_EQ(state.watchdogTimer + state.usageTimer + state.retryTimer + state.reconnectTimer, 0u);
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"");
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 1u); // no connection: the period waits for the next start
}

class UpdateAtExitTest : public TaskTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        VXP::_VXP& vxp = VXP::GetVXPInfo();
        vxp.updateEnforced = true;
        vxp.programVersion = L"22";
        vxp.programUrl = L"/app/qx";
        vxp.cdnUrls = {L"https://cdn.test"};
        vxp.baseUrls = {L"https://api.test"};
        // The check captures this fixture, so TearDown has to replace it before the object goes,
        // or a later call would read a destroyed member.
        OutsideUpdateWindowCheck() = [this] { return outside; };
        http.Install();
        downloads.Install();
        SetHttpRoad(true);
        downloads.files[L"https://cdn.test/app/qx"] = "new program";
        downloads.files[L"https://cdn.test/p/a/b/c.dll"] = "library";
        downloads.files[L"https://cdn.test/p/top.ini"] = "settings";
        http.replies["/v1/getFileList"] = {
            R"({"code":"00000","ver":"L9","path":"/p/","list":[{"name":"a/b/c.dll","ver":"2"},)"
            R"({"name":"top.ini","ver":"1"},{"name":"same.txt","ver":"5"}]})"};
        // The recorded version equals the listed one, 5, so this file counts as unchanged and
        // should not be fetched.
        WriteFileListInfo(L"same.txt", L"5");
        // A leftover that a running update removes: tests that expect no update look for it still
        // being there.
        folder.Write("qx.old", "left over");
    }
    void TearDown() override {
        OutsideUpdateWindowCheck() = [] { return false; };
        RequestTest::TearDown();
    }

    bool outside{true};
    HttpRecorder http;
    DownloadRecorder downloads;
};

TEST_F(UpdateAtExitTest, InstallsTheProgramAndTheChangedFiles) {
    ApplyDownloadedPatch();
    EXPECT_FALSE(std::filesystem::exists(folder / "qx.old"));
    EXPECT_EQ(folder.Read("qx"), "new program");
    EXPECT_EQ(GetRequestIdentity().applicationVersion, L"22");
    EXPECT_EQ(folder.Read("a/b/c.dll"), "library");
    EXPECT_EQ(folder.Read("top.ini"), "settings");
    EXPECT_EQ(ReadFileListInfo(L"a/b/c.dll"), L"2");
    EXPECT_EQ(ReadVerTimestamp(), L"L9");
    EXPECT_EQ(std::count(downloads.fetched.begin(), downloads.fetched.end(), L"https://cdn.test/p/same.txt"), 0);
}

// Each condition is tried alone: first enforced but inside the window, then outside the window but
// not enforced. Either one must be enough to stop the update.
TEST_F(UpdateAtExitTest, NothingWhenNotEnforcedOrInsideTheWindow) {
    outside = false;
    ApplyDownloadedPatch();
    VXP::GetVXPInfo().updateEnforced = false;
    outside = true;
    ApplyDownloadedPatch();
    EXPECT_TRUE(downloads.fetched.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "qx.old"));
}

// Another copy on the folder (another user's session) holds the folder's update lock: the update at exit leaves
// every file to it, and runs once the lock is free.
TEST_F(UpdateAtExitTest, NothingWhileAnotherCopyUpdatesTheFolder) {
    // The other copy is played by a second lock object in the same process, so the test relies on
    // the lock refusing a second holder even there.
    CUpdateFolderLock other(GetRequestIdentity().programFolder);
    ASSERT_EQ(other.TryTake(), CUpdateFolderLock::State::kHeld);
    ApplyDownloadedPatch();
    EXPECT_TRUE(downloads.fetched.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "qx.old"));
    other.Release();
    ApplyDownloadedPatch();
    EXPECT_EQ(folder.Read("qx"), "new program");
}

TEST_F(UpdateAtExitTest, AFailedProgramDownloadStopsEverything) {
    downloads.files.erase(L"https://cdn.test/app/qx");
    ApplyDownloadedPatch();
    EXPECT_EQ(GetRequestIdentity().applicationVersion, L"21");
    // No post means the file list was not even requested: the program comes first, and its failure
    // ends the run before the other files.
    EXPECT_TRUE(http.posts.empty());
}

// The update at exit runs with no window left: each refusal leaves an error line that says what and why.
TEST_F(UpdateAtExitTest, EachRefusalWritesAnErrorLine) {
    StartRegistryLog();
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"program missing", [this] { downloads.files.erase(L"https://cdn.test/app/qx"); },
         L"[ShutdownTask] update at exit: program https://cdn.test/app/qx not installed: CMyCurl::GetFile => HTTP "
         L"response code said error"},
        {"program over http", [] { VXP::GetVXPInfo().cdnUrls = {L"http://cdn.test"}; },
         L"[ShutdownTask] update at exit: program http://cdn.test/app/qx not installed: DownloadFile => not an https "
         L"address (qx)"},
        {"no CDN", [] { VXP::GetVXPInfo().cdnUrls.clear(); },
         L"[ShutdownTask] update at exit: program /app/qx not installed: no CDN address"},
        {"file missing", [this] { downloads.files.erase(L"https://cdn.test/p/top.ini"); },
         L"[ShutdownTask] update at exit: file top.ini not installed: CMyCurl::GetFile => HTTP response code said "
         L"error"},
        {"file outside",
         [this] {
             http.replies["/v1/getFileList"] = {
                 R"({"code":"00000","ver":"L9","path":"/p/","list":[{"name":"../evil.dll","ver":"1"}]})"};
         },
         L"[ShutdownTask] update at exit: file ../evil.dll not installed: a name that leaves the program folder"},
    };
    // The cases erase downloads and overwrite replies, so both are copied here and put back before
    // each case; otherwise one case's damage would carry into the next.
    const auto files = downloads.files;
    const auto replies = http.replies;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        downloads.files = files;
        http.replies = replies;
        VXP::GetVXPInfo().cdnUrls = {L"https://cdn.test"};
        // The log keeps growing across the cases. Searching from its length before the run keeps
        // an earlier case's line from satisfying this one.
        const std::size_t before = ReadRegistryErrorLog().size();
        c.arrange();
        ApplyDownloadedPatch();
        EXPECT_NE(ReadRegistryErrorLog().find(c.line, before), std::wstring::npos);
    }
}

// Versions are recorded per file, so the library that arrived is noted as 2 while top.ini gets no
// record. The list's own version stays empty, since the list was not installed in full.
TEST_F(UpdateAtExitTest, OneFailedFileKeepsTheListVersion) {
    downloads.files.erase(L"https://cdn.test/p/top.ini");
    ApplyDownloadedPatch();
    EXPECT_EQ(ReadFileListInfo(L"a/b/c.dll"), L"2");
    EXPECT_EQ(ReadFileListInfo(L"top.ini"), L"");
    EXPECT_EQ(ReadVerTimestamp(), L"");
}

TEST_F(UpdateAtExitTest, AFileThatDoesNotMatchTheListIsNeverWritten) {
    // The size given for the program, 11, is the true length of "new program", so only the digest
    // can refuse it. For top.ini it is the size that is wrong.
    http.replies["/v1/getFileList"] = {
        R"({"code":"00000","ver":"L9","path":"/p/","list":[{"name":"qx","ver":"22","size":11,)"
        R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000"},)"
        R"({"name":"top.ini","ver":"1","size":3}]})"};
    CString code;
    ASSERT_TRUE(GetFileList(code)); // the list the update flow fetched at start
    folder.Write("qx", "old program");
    ApplyDownloadedPatch();
    EXPECT_EQ(folder.Read("qx"), "old program"); // wrong digest: the new program is not put in place
    EXPECT_EQ(GetRequestIdentity().applicationVersion, L"21");

    // Entry 0 is the program. Only the list held in memory is corrected, which shows that the
    // program is checked against the list already fetched.
    VXP::GetPatchFileList().list[0].sha256 = Sha256Hex("new program");
    ApplyDownloadedPatch();
    EXPECT_EQ(folder.Read("qx"), "new program");
    EXPECT_FALSE(std::filesystem::exists(folder / "top.ini")); // 8 bytes where the list says 3
    EXPECT_EQ(ReadVerTimestamp(), L"");
}

// The start-up list gives top.ini 3 bytes and the exit list gives 8, the length of "settings".
// Checking against the older list would refuse a good file.
TEST_F(UpdateAtExitTest, AFileChangedSinceStartUpIsCheckedAgainstTheListFetchedAtExit) {
    http.replies["/v1/getFileList"] = {R"({"code":"00000","ver":"L8","path":"/p/","list":[{"name":"top.ini","ver":"1",)"
                                       R"("size":3}]})"};
    CString code;
    ASSERT_TRUE(GetFileList(code)); // the start-up list
    http.replies["/v1/getFileList"] = {R"({"code":"00000","ver":"L9","path":"/p/","list":[{"name":"top.ini","ver":"2",)"
                                       R"("size":8}]})"};
    ApplyDownloadedPatch();
    EXPECT_EQ(folder.Read("top.ini"), "settings");
    EXPECT_EQ(ReadFileListInfo(L"top.ini"), L"2");
    EXPECT_EQ(ReadVerTimestamp(), L"L9");
}

TEST_F(UpdateAtExitTest, AFileDamagedSinceItsInstallIsFetchedAgain) {
    const std::string digest(platform::ToUtf8(Sha256Hex("settings")).View());
    http.replies["/v1/getFileList"] = {R"({"code":"00000","ver":"L9","path":"/p/","list":[{"name":"top.ini","ver":"1",)"
                                       R"("size":8,"sha256":")" +
                                       digest + R"("}]})"};
    // The recorded version already equals the listed one, so comparing versions alone would skip
    // the file. Its content, 6 bytes instead of 8, is what must trigger the new download.
    WriteFileListInfo(L"top.ini", L"1");
    folder.Write("top.ini", "settin");
    ApplyDownloadedPatch();
    EXPECT_EQ(folder.Read("top.ini"), "settings");
    EXPECT_EQ(std::count(downloads.fetched.begin(), downloads.fetched.end(), L"https://cdn.test/p/top.ini"), 1);

    ApplyDownloadedPatch(); // whole now: not fetched again
    EXPECT_EQ(std::count(downloads.fetched.begin(), downloads.fetched.end(), L"https://cdn.test/p/top.ini"), 1);
}

TEST_F(UpdateAtExitTest, TheProgramStaysExecutableWithoutADigest) {
    // The list at exit does not name the program: the https channel vouches, and it must start again.
    ApplyDownloadedPatch();
    EXPECT_EQ(folder.Read("qx"), "new program");
    const auto mode = std::filesystem::status(folder / "qx").permissions();
    EXPECT_NE(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST_F(UpdateAtExitTest, AProgramFromAnythingButHttpsOrUnderACraftedNameTouchesNoFile) {
    // The folder above the program's is shared with other tests: the victim's name is this process's own.
    const std::filesystem::path outside = std::filesystem::path(folder.Path()).parent_path();
    const std::string victim = "victim-" + std::to_string(::getpid());
    const std::wstring crafted = L"/app/SYS\\..\\..\\" + std::wstring(victim.begin(), victim.end());
    struct Case {
        const wchar_t* cdn;
        const wchar_t* programUrl;
    };
    // The three cases are a plain http address, the crafted name, and an address ending in a
    // slash, which leaves an empty file name.
    for (const Case& c : {Case{L"http://cdn.test", L"/app/qx"}, Case{L"https://cdn.test", crafted.c_str()},
                          Case{L"https://cdn.test", L"/app/"}}) {
        SCOPED_TRACE(platform::ToUtf8(CString(c.programUrl)).View());
        std::ofstream(outside / (victim + ".old")) << "keep";
        folder.Write("qx.old", "left over");
        VXP::GetVXPInfo().cdnUrls = {c.cdn};
        VXP::GetVXPInfo().programUrl = c.programUrl;
        // The download is made available under the very address each case forms, so a refusal
        // cannot be put down to a missing file.
        downloads.files[CString(c.cdn).GetString() + std::wstring(c.programUrl)] = "new program";
        ApplyDownloadedPatch();
        EXPECT_TRUE(std::filesystem::exists(outside / (victim + ".old")));
        EXPECT_EQ(folder.Read("qx.old"), "left over") << "the name is checked before any file is touched";
        EXPECT_EQ(GetRequestIdentity().applicationVersion, L"21");
        std::filesystem::remove(outside / (victim + ".old"));
    }
    EXPECT_TRUE(http.posts.empty());
}

TEST_F(UpdateAtExitTest, NamesThatLeaveTheProgramFolderAreRefused) {
    http.replies["/v1/getFileList"] = {
        R"({"code":"00000","ver":"L9","path":"/p/","list":[{"name":"../evil.dll","ver":"1"}]})"};
    // The file is served on purpose: only the check of its name can keep it from being written.
    downloads.files[L"https://cdn.test/p/../evil.dll"] = "evil";
    ApplyDownloadedPatch();
    EXPECT_FALSE(std::filesystem::exists(folder / "../evil.dll"));
    EXPECT_EQ(ReadVerTimestamp(), L"");

    VXP::GetVXPInfo().programUrl = L"/app/..";
    // The first run's fetches are cleared so that the last check sees only the run whose program
    // name is "..".
    downloads.fetched.clear();
    ApplyDownloadedPatch();
    EXPECT_TRUE(downloads.fetched.empty());
}

} // namespace

} // namespace shutdown_task_test
