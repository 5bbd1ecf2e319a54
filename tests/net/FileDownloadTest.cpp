// Downloads against the test server: the file is replaced only by a complete, successful download, the
// previous version never gets lost, and names from the server cannot leave their folder.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "net/FileDownload.h"
#include "net/HttpSession.h"
#include "net/RequestRoads.h"
#include "net/UpdateHttp.h"
#include "platform/sys/Path.h"
#include "tests/net/HttpsServerFixture.h"
#include "tests/platform/FileSizeLimit.h"

namespace file_download_test {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as a file with no bytes. A test
// that expects an empty file must therefore check its existence and size as well.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whole seconds since the epoch. A path that stat cannot reach gives -1, which fails the
// comparisons made here with real times.
std::time_t ModifiedTime(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mtime : -1;
}

// Gives each test a fresh folder to install into, next to the server that the base fixture
// provides. Tests put the server's copy in place with PutFile and the installed copy directly
// under m_target, so the two never share a path.
class FileDownloadTest : public HttpsServerFixture {
protected:
    void SetUp() override {
        HttpsServerFixture::SetUp();
        // A writable array, because mkdtemp replaces the X's in place with the name it picked.
        char folder[] = "/tmp/qx-download-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_target = folder;
    }
    void TearDown() override {
        // With an error code passed, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(m_target, ignored);
    }

    // Appending an empty path adds a separator, so Folder() ends in a slash while Folder("inner")
    // does not. Expected messages that are built from Folder() depend on this.
    CString Folder(const std::string& below = "") const { return CString((m_target / below).c_str()); }
    static CString Url(const std::string& file) { return WideBase() + L"/files/" + CString(file.c_str()); }

    // The folder's entries, to show that nothing but the target is left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_target))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared. The order is by byte, which puts "A.BIN.OLD" ahead of "a.bin".
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_target;
};

TEST_F(FileDownloadTest, CreatesMissingFoldersAndTakesTheServerTime) {
    const fs::path source = PutFile("tree/A.tree", "tree data");
    const std::time_t serverTime = 1609459200; // 2021-01-01 00:00:00 UTC
    // Access time and modification time, both with zero nanoseconds, since ModifiedTime compares
    // whole seconds. They are set before the request, so the server has an old date to report that
    // cannot be mistaken for the time of the download.
    struct timespec times[2] = {{serverTime, 0}, {serverTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    CString error;
    // Neither DAT nor TREE exists yet, so one call has to create both levels.
    ASSERT_TRUE(DownloadFile(Url("tree/A.tree"), Folder("DAT/TREE"), L"A.tree", error)) << error.GetString();
    EXPECT_EQ(Read(m_target / "DAT/TREE/A.tree"), "tree data");
    EXPECT_EQ(ModifiedTime(m_target / "DAT/TREE/A.tree"), serverTime);
}

// The file, a backup and a temporary file left by an earlier failed run, named as asked or in another case.
TEST_F(FileDownloadTest, ReplacesTheFileAndLeavesNoBackup) {
    PutFile("p.ini", "new");
    // In the second case all three names on disk differ in case from what the download asks for or
    // derives from it. On a case-sensitive file system an exact lookup would miss them and leave
    // them beside the new p.ini.
    const struct {
        const char *file, *backup, *partial;
    } cases[] = {{"p.ini", "p.ini.old", "p.ini.download"}, {"P.INI", "p.ini.OLD", "P.ini.Download"}};
    for (const auto& c : cases) {
        // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
        // and the file is closed before the download starts.
        std::ofstream(m_target / c.file) << "old";
        std::ofstream(m_target / c.backup) << "leftover of an earlier failed run";
        std::ofstream(m_target / c.partial) << "part of an earlier failed run";
        CString error;
        ASSERT_TRUE(DownloadFile(Url("p.ini"), Folder(), L"p.ini", error)) << error.GetString();
        EXPECT_EQ(Read(m_target / "p.ini"), "new") << c.file;
        EXPECT_EQ(Entries(), std::vector<std::string>{"p.ini"}) << c.file;
        // The next case starts from P.INI. A p.ini left here would give the folder two files that
        // match the requested name.
        fs::remove(m_target / "p.ini");
    }
}

TEST_F(FileDownloadTest, WithoutServerTimeTheFileKeepsItsWriteTime) {
    // Taken before the download as a lower bound. The check allows one second less, because a file
    // system may stamp files from a coarser clock that lags slightly behind time().
    const std::time_t before = std::time(nullptr);
    CString error;
    // The echo route reports no modification time.
    ASSERT_TRUE(DownloadFile(WideBase() + L"/test/echo", Folder(), L"echo.json", error)) << error.GetString();
    EXPECT_GE(ModifiedTime(m_target / "echo.json"), before - 1);
}

// Read gives "" for a missing file too, so the test asks for a regular file and its size instead.
TEST_F(FileDownloadTest, ZeroBytesMakeAnEmptyFile) {
    PutFile("empty.bin", "");
    CString error;
    ASSERT_TRUE(DownloadFile(Url("empty.bin"), Folder(), L"empty.bin", error)) << error.GetString();
    EXPECT_TRUE(fs::is_regular_file(m_target / "empty.bin"));
    EXPECT_EQ(fs::file_size(m_target / "empty.bin"), 0u);
}

TEST_F(FileDownloadTest, FailedDownloadsLeaveTheOldFileUntouched) {
    PutFile("data.bin", std::string(100000, 'n'));
    // Each order makes three requests for the path fail, so the download must give up within those
    // three to return false. One case is a complete HTTP error and the other a body that ends
    // early; the messages differ, but the folder must look the same afterwards.
    const struct {
        const char* order;
        const char* error;
    } cases[] = {
        {"fault http-status 500 path=/files/data.bin times=3", "CMyCurl::GetFile => HTTP response code said error"},
        {"fault http-truncate path=/files/data.bin times=3", "CMyCurl::GetFile => Transferred a partial file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        std::ofstream(m_target / "data.bin") << "old";
        // The order must be accepted first. Otherwise the download would succeed and the failure
        // would point at the wrong place.
        ASSERT_EQ(Server().Order(c.order), "ok");
        CString error;
        EXPECT_FALSE(DownloadFile(Url("data.bin"), Folder(), L"data.bin", error));
        EXPECT_EQ(error, CString(c.error));
        EXPECT_EQ(Read(m_target / "data.bin"), "old");
        EXPECT_EQ(Entries(), std::vector<std::string>{"data.bin"});
    }
}

// No old file exists here, so the folder must end up empty. That rules out both a target holding
// part of the body and a leftover temporary file.
TEST_F(FileDownloadTest, TruncatedDownloadLeavesNoPartialFile) {
    PutFile("big.bin", std::string(100000, 'b'));
    ASSERT_EQ(Server().Order("fault http-truncate path=/files/big.bin times=3"), "ok");
    CString error;
    EXPECT_FALSE(DownloadFile(Url("big.bin"), Folder(), L"big.bin", error));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(FileDownloadTest, AStalledDownloadTimesOutAndKeepsTheOldFile) {
    // Every attempt gets half the body and then nothing: the transfer's time-out ends each one.
    const long timeout = HttpTimeoutSeconds();
    SetHttpTimeoutSeconds(1);
    PutFile("stalled.bin", std::string(200000, 's'));
    std::ofstream(m_target / "stalled.bin") << "old";
    ASSERT_EQ(Server().Order("fault http-stall-body 60000 path=/files/stalled.bin times=3"), "ok");
    CString error;
    EXPECT_FALSE(DownloadFile(Url("stalled.bin"), Folder(), L"stalled.bin", error));
    SetHttpTimeoutSeconds(timeout);
    // A result of 0 means the message begins with this text. Whatever follows it is not compared.
    EXPECT_EQ(error.Find(L"CMyCurl::GetFile => Timeout was reached"), 0) << platform::ToFileSystemPath(error.View());
    EXPECT_EQ(Read(m_target / "stalled.bin"), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"stalled.bin"});
}

TEST_F(FileDownloadTest, AFullDiskFailsTheDownloadAndKeepsTheOldFile) {
    const std::string content(200000, 'f');
    PutFile("full.bin", content); // before the disk fills: the server's copy is the test's own write
    std::ofstream(m_target / "full.bin") << "old";
    {
        // The limit of 65536 bytes is below the 200000 bytes of content, so a write starts well
        // and runs out part way. The received download and the direct Write2FILE call are both
        // tried under it, and each reports the short write with its own message.
        FileSizeLimit full(65536);
        ASSERT_TRUE(full.Active());
        CString error;
        EXPECT_FALSE(DownloadFile(Url("full.bin"), Folder(), L"full.bin", error));
        EXPECT_EQ(error, CString(L"CMyCurl::GetFile => Failed writing received data to disk/application"));
        // In these tests Write2FILE returns 0 for success and 899 for each failure; the message
        // tells the failures apart. The last argument is the modification time for the file, or -1
        // where a test has none to give.
        EXPECT_EQ(CUpdateHttp::Write2FILE(Folder(), L"full.bin", content.data(), content.size(), error, -1), 899);
        EXPECT_EQ(error, CString(L"CUpdateHttp::Write2FILE:寫入長度不符合"));
    }
    EXPECT_EQ(Read(m_target / "full.bin"), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"full.bin"});
}

TEST_F(FileDownloadTest, NamesThatLeaveTheFolderAreRefused) {
    const char* data = "x";
    // An empty name, the two dot names, and names with a separator of either kind, relative or
    // absolute. A backslash is refused even though it is an ordinary character in a POSIX file
    // name.
    for (const wchar_t* name : {L"", L".", L"..", L"../escape", L"sub/file", L"sub\\file", L"/etc/passwd"}) {
        SCOPED_TRACE(testing::Message() << platform::ToFileSystemPath(name));
        CString error;
        // The folder "inner" does not exist beforehand. Its absence after the loop shows that the
        // name is checked before any folder is created, and "../escape" from there would have
        // landed directly in m_target.
        EXPECT_EQ(CUpdateHttp::Write2FILE(Folder("inner"), name, data, 1, error, -1), 899);
        EXPECT_EQ(error.Find(L"CUpdateHttp::Write2FILE => 檔名不合法("), 0) << platform::ToFileSystemPath(error.View());
    }
    EXPECT_FALSE(fs::exists(m_target / "escape"));
    EXPECT_FALSE(fs::exists(m_target / "inner"));
}

// A null pointer is an error even with length 0. That is different from a download of zero bytes,
// which makes an empty file.
TEST_F(FileDownloadTest, WriteWithoutDataFails) {
    CString error;
    EXPECT_EQ(CUpdateHttp::Write2FILE(Folder(), L"a", nullptr, 0, error, -1), 899);
    EXPECT_EQ(error, CString(L"CUpdateHttp::Write2FILE => fdat->File_Data==NULL"));
}

TEST_F(FileDownloadTest, AnUnwritableFolderReportsTheOpenFailure) {
    fs::create_directories(m_target / "locked");
    // Reading and entering stay allowed, so the folder can still be listed and the failure comes
    // from creating the file.
    fs::permissions(m_target / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // For root, access() reports the folder as writable whatever its mode, and the open would not
    // fail.
    if (::access((m_target / "locked").c_str(), W_OK) == 0)
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    CString error;
    EXPECT_EQ(CUpdateHttp::Write2FILE(Folder("locked"), L"a.bin", "x", 1, error, -1), 899);
    EXPECT_EQ(error.Find(L"CUpdateHttp::Write2FILE => 無法開檔案("), 0);
    // Write permission comes back so that TearDown can delete whatever the folder holds.
    fs::permissions(m_target / "locked", fs::perms::owner_all);
}

// A file already there under another case is the one replaced, and the replacement keeps its mode.
TEST_F(FileDownloadTest, ReplacesAFileNamedInAnotherCaseAndKeepsItsModeAndTakesTheServerTime) {
    std::ofstream(m_target / "Tool.SH") << "old";
    fs::permissions(m_target / "Tool.SH", fs::perms::owner_all);
    CString error;
    // The length 3 leaves out the literal's terminating zero, and the last argument is the time
    // that the file must carry afterwards.
    ASSERT_EQ(CUpdateHttp::Write2FILE(Folder(), L"tool.sh", "new", 3, error, 1'000'000'000), 0) << error.GetString();
    EXPECT_EQ(Entries(), std::vector<std::string>{"tool.sh"});
    EXPECT_EQ(Read(m_target / "tool.sh"), "new");
    EXPECT_EQ(ModifiedTime(m_target / "tool.sh"), 1'000'000'000);
    // The whole mode is compared, not just the execute bit. A plain new file would not get 0700,
    // so this value can only come from the old file.
    EXPECT_EQ(fs::status(m_target / "tool.sh").permissions() & fs::perms::all, fs::perms::owner_all);
}

// A backup that cannot be deleted (a folder by that name) fails the install; the old file stays.
TEST_F(FileDownloadTest, AnUndeletableBackupKeepsTheOldFile) {
    std::ofstream(m_target / "a.bin") << "old";
    // The case differs from a.bin.old, so finding the obstacle also needs a lookup that ignores
    // case. The message still names the backup as derived from the requested name.
    fs::create_directories(m_target / "A.BIN.OLD");
    CString error;
    EXPECT_EQ(CUpdateHttp::Write2FILE(Folder(), L"a.bin", "new", 3, error, -1), 899);
    EXPECT_EQ(error, L"CUpdateHttp::Write2FILE => 無法刪除舊檔(" + Folder() + L"\\a.bin.old)")
        << platform::ToFileSystemPath(error.View());
    EXPECT_EQ(Read(m_target / "a.bin"), "old");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A.BIN.OLD", "a.bin"}));
}

// An install that ends after any of its steps (a kill, a power cut) leaves the name holding the old file or
// the new one, whole, and the next run installs over whatever it left; the program file stays executable.
TEST_F(FileDownloadTest, AnInstallEndedAfterAnyStepLeavesAWholeFileAndTheNextRunFinishesIt) {
    using Step = CUpdateHttp::InstallStep;
    PutFile("data.bin", "new data");
    PutFile("qx", "new program");
    // Three situations: the exact name, a name that differs in case and so needs a rename as well,
    // and a program file, which goes through DownloadProgramFile and has to keep its execute bit.
    const struct {
        const char *name, *onDisk;
        bool program;
    } files[] = {{"data.bin", "data.bin", false}, {"data.bin", "DATA.BIN", false}, {"qx", "qx", true}};
    // Listed in the order in which an install passes them. The check on the bytes below compares
    // steps with <, so the enumerators must keep this order too.
    const Step steps[] = {Step::kOldBackupRemoved, Step::kBackupMade, Step::kDownloadSynced,
                          Step::kReplaced,         Step::kRenamed,    Step::kFolderSynced};
    const auto install = [&](const char* name, bool program, CString& error) {
        return program ? DownloadProgramFile(Url(name), Folder(), CString(name), -1, CString(), error)
                       : DownloadFile(Url(name), Folder(), CString(name), error);
    };
    for (const auto& file : files) {
        const std::string oldBytes = file.program ? "old program" : "old data";
        const std::string newBytes = file.program ? "new program" : "new data";
        for (const Step stop : steps) {
            SCOPED_TRACE(testing::Message() << file.onDisk << " stopped after step " << static_cast<int>(stop));
            // Every pair of file and step starts from the same folder: the old version, its mode
            // and a stale backup.
            fs::remove_all(m_target);
            fs::create_directories(m_target);
            std::ofstream(m_target / file.onDisk) << oldBytes;
            fs::permissions(m_target / file.onDisk,
                            file.program ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
            std::ofstream(m_target / (std::string(file.name) + ".old")) << "left by an earlier run";
            bool stopped = false;
            // Returning false ends the install at that step, as a kill would, and true lets it go
            // on. The variable stopped records whether the step was reached at all; if an install
            // does not pass it, the run must succeed.
            CUpdateHttp::StepHook() = [&](Step step) {
                stopped = stopped || step == stop;
                return step != stop;
            };
            CString error;
            const bool installed = install(file.name, file.program, error);
            // Cleared before the second install, which has to run to its end. The hook also refers
            // to locals of this iteration and must not outlive them.
            CUpdateHttp::StepHook() = nullptr;
            EXPECT_EQ(installed, !stopped);
            // Whatever the name is now written as, it holds one whole version, with the mode the old file had.
            std::vector<fs::path> named;
            // The stop may come before or after the rename, so DATA.BIN and data.bin both count.
            // Whole names are compared, so data.bin.old does not, and exactly one match means the
            // name is neither lost nor doubled.
            for (const std::string& entry : Entries())
                if (CString(entry.c_str()).CompareNoCase(CString(file.name)) == 0)
                    named.push_back(m_target / entry);
            ASSERT_EQ(named.size(), 1u);
            // The new bytes are in place from kReplaced on. Stopping at kBackupMade must leave
            // "old data", stopping at kRenamed "new data", and a run that never met its step "new
            // data" as well.
            EXPECT_EQ(Read(named[0]), stop < Step::kReplaced && stopped ? oldBytes : newBytes);
            EXPECT_EQ(::access(named[0].c_str(), X_OK) == 0, file.program);

            // No cleanup comes between the runs: this install meets whatever the stopped one left,
            // backup and temporary file included, and must leave the target alone in the folder.
            ASSERT_TRUE(install(file.name, file.program, error)) << platform::ToFileSystemPath(error.View());
            EXPECT_EQ(Entries(), std::vector<std::string>{file.name});
            EXPECT_EQ(Read(m_target / file.name), newBytes);
            EXPECT_EQ(::access((m_target / file.name).c_str(), X_OK) == 0, file.program);
        }
    }
}

// The folder changes while the file is on its way (the server holds its answer): a backup appears, or the
// target appears under another case. The install works on what the folder holds when the download is done.
TEST_F(FileDownloadTest, AnInstallWorksOnTheNamesTheFolderHoldsWhenTheDownloadIsDone) {
    PutFile("p.ini", "new");
    // The file there before the request (null for none), the file made while the answer is held,
    // and its bytes.
    const struct {
        const char *before, *made, *bytes;
    } cases[] = {{"p.ini", "p.ini.old", "a backup made meanwhile"},
                 {nullptr, "P.INI", "old"},
                 {"p.ini", "p.INI.Old", "backup"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        fs::remove_all(m_target);
        fs::create_directories(m_target);
        if (c.before)
            std::ofstream(m_target / c.before) << "old";
        ASSERT_EQ(Server().Order("fault http-hold path=/files/p.ini"), "ok");
        CString error;
        // DownloadFile blocks until the server answers, so it needs its own thread while this one
        // waits for the request, changes the folder and releases the answer.
        std::future<bool> done =
            std::async(std::launch::async, [&] { return DownloadFile(Url("p.ini"), Folder(), L"p.ini", error); });
        // Bounds the wait, so that a request which never arrives ends in a failed check instead of
        // a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Server().Order("held") != "held 1" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Expected, not asserted: the held answer is let go whatever happened, or the download would outlive
        // the test.
        EXPECT_EQ(Server().Order("held"), "held 1");
        // The request is already on its way, so a list of names taken before it no longer matches
        // the folder.
        std::ofstream(m_target / c.made) << c.bytes;
        EXPECT_EQ(Server().Order("release"), "ok");
        // get() waits for the thread to finish, and only after that may this thread read error,
        // which the download writes.
        ASSERT_TRUE(done.get()) << platform::ToFileSystemPath(error.View());
        EXPECT_EQ(Entries(), std::vector<std::string>{"p.ini"});
        EXPECT_EQ(Read(m_target / "p.ini"), "new");
    }
}

TEST(FileDownloadPaths, RelativePathsMustStayInside) {
    // Both separators count. Each part between them must be non-empty and neither "." nor "..", so
    // "a//b" and "a/" fail, while "a..b" passes because its dots are only part of a name. A
    // leading separator or a drive prefix fails too.
    const struct {
        const wchar_t* path;
        bool safe;
    } cases[] = {
        {L"SYS/SET/QX.ui", true}, {L"DAT\\TREE\\A.tree", true},
        {L"a..b", true},          {L"", false},
        {L"/abs", false},         {L"\\abs", false},
        {L"C:/x", false},         {L"a/../b", false},
        {L"..", false},           {L"a//b", false},
        {L"a/", false},           {L"./a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << platform::ToFileSystemPath(c.path);
}

// Needs no server, so it makes and removes a folder of its own. The file is Name.TXT, while the
// lookups ask for name.txt and *.txt: both the exact name and the wildcard have to ignore case.
TEST(FileDownloadPaths, FileExistsFindsFilesAndFolders) {
    char folder[] = "/tmp/qx-exists-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::ofstream(fs::path(folder) / "Name.TXT") << "x";
    const CString base(folder);
    EXPECT_TRUE(FileExists(base));
    EXPECT_TRUE(FileExists(base + L"/name.txt"));
    EXPECT_TRUE(FileExists(base + L"/*.txt"));
    EXPECT_FALSE(FileExists(base + L"/other.txt"));
    fs::remove_all(folder);
}

} // namespace

} // namespace file_download_test
