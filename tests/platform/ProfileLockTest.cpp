// The lock file beside each settings file: only the folder's writers can open one the program makes, one that
// others may open (an earlier version's) is replaced, a lock another process holds fails a write within seconds
// instead of holding it, a holder that lets go now and then holds one write long, not each, and what stands in
// the lock file's place is not locked through. Another user is played by a child process that, when the tests
// run as root, becomes "nobody" and so may only read the folder; another writer of the folder by a lock taken on
// a file description of the test's own.

#include "platform/sys/Profile.h"

#include "platform/sys/FolderLockFile.h"

#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <grp.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace profile_lock_test {
// Set while a test plays a network file system, which grants an exclusive flock only on a file open for writing.
std::atomic<bool> g_likeANetworkShare{false};

// Set on the threads of the test's own writes and reads: the layer's retry thread tries kept writes on its own.
thread_local bool t_theTests = false;

// The tries (LOCK_NB) of the test's own writes and reads at one lock file, as a holder that lets go only for a
// waiting write sees them.
struct TakeWatch {
    std::atomic<ino_t> inode{0};
    std::mutex lock;
    std::condition_variable changed;
    int refused{0}, taken{0};                                        // guarded by `lock`
    std::chrono::steady_clock::time_point firstRefused, lastRefused; // since `refused` was 0
    void Watch(ino_t watched) {
        std::lock_guard hold(lock);
        inode = watched;
        refused = taken = 0;
    }
    void Seen(int fd, bool took) {
        struct stat entry {};
        if (!t_theTests || inode.load() == 0 || ::fstat(fd, &entry) != 0 || entry.st_ino != inode.load())
            return;
        {
            std::lock_guard hold(lock);
            const auto now = std::chrono::steady_clock::now();
            if (took) {
                ++taken;
            } else {
                if (refused++ == 0)
                    firstRefused = now;
                lastRefused = now;
            }
        }
        changed.notify_all();
    }
};
TakeWatch g_takes;

// Run once just before the next exchange of two names (a lock file's replacement).
std::function<void()> g_beforeRename;
void BeforeRename() {
    if (auto hook = std::exchange(g_beforeRename, nullptr))
        hook();
}
} // namespace profile_lock_test

// Every flock of this test program comes here; the kernel's is called unless the test plays a network share.
extern "C" int flock(int fd, int operation) {
    if (profile_lock_test::g_likeANetworkShare.load() && (operation & LOCK_EX) &&
        (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    const int result = static_cast<int>(::syscall(SYS_flock, fd, operation));
    if (operation & LOCK_NB) {
        const int error = errno;
        profile_lock_test::g_takes.Seen(fd, result == 0);
        errno = error;
    }
    return result;
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    profile_lock_test::BeforeRename();
    return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

namespace profile_lock_test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kGuard = std::chrono::seconds(30);

bool AsRoot() {
    return OtherUser::AsRoot();
}

mode_t ModeOf(const std::string& path) {
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 0;
}

std::wstring Read(const std::wstring& file, LPCWSTR key) {
    wchar_t buffer[256];
    const DWORD n = GetPrivateProfileStringW(L"S", key, L"", buffer, 256, file.c_str());
    return std::wstring(buffer, n);
}

struct Failure {
    std::wstring file, section, key;
    DWORD error{0};
    int count{0};
};
Failure reported;

// What the layer said of each file's failed and kept writes, from whichever thread said it.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    struct File {
        int failed{0};
        DWORD keptWritten{0}, keptLost{0}, lostError{0};
    };
    std::map<std::wstring, File> files; // guarded by `lock`
    void Clear() {
        std::lock_guard hold(lock);
        files.clear();
    }
    File Of(const std::wstring& file) {
        std::lock_guard hold(lock);
        return files[file];
    }
};
Heard g_heard;

void Record(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error) {
    reported = {fileName ? fileName : L"", section ? section : L"", key ? key : L"", error, reported.count + 1};
    {
        std::lock_guard hold(g_heard.lock);
        ++g_heard.files[reported.file].failed;
    }
    g_heard.changed.notify_all();
}

void RecordKept(LPCWSTR fileName, DWORD written, DWORD lost, DWORD error) {
    {
        std::lock_guard hold(g_heard.lock);
        Heard::File& file = g_heard.files[fileName ? fileName : L""];
        file.keptWritten += written;
        file.keptLost += lost;
        if (lost > 0)
            file.lostError = error;
    }
    g_heard.changed.notify_all();
}

struct LongWaits {
    std::wstring file;
    int count{0};
    DWORD milliseconds{0}; // the last wait's, as the writer measured it
};
LongWaits waits;

void RecordWait(LPCWSTR fileName, DWORD milliseconds) {
    waits = {fileName ? fileName : L"", waits.count + 1, milliseconds};
}

// Another writer of the folder: a lock on a file description of its own, which the write's flock cannot share.
class WriterOfTheFolder {
public:
    explicit WriterOfTheFolder(const std::string& lockPath)
        : m_fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~WriterOfTheFolder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriterOfTheFolder(const WriterOfTheFolder&) = delete;
    WriterOfTheFolder& operator=(const WriterOfTheFolder&) = delete;
    int Fd() const { return m_fd; }
    bool Take() { return m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0; }
    void LetGo() { ::flock(m_fd, LOCK_UN); }

private:
    int m_fd;
};

ino_t InodeOf(const std::string& path) {
    struct stat entry {};
    return ::lstat(path.c_str(), &entry) == 0 ? entry.st_ino : 0;
}

class ProfileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.Path().c_str(), 0755); // others may pass through and read, not write
        reported = {};
        waits = {};
        g_heard.Clear();
        SetProfileWriteFailureFunction(&Record);
        SetProfileLockWaitFunction(&RecordWait);
        SetProfileKeptWritesFunction(&RecordKept);
    }
    void TearDown() override {
        // The test's holders are gone: what it left kept is made before its folder goes.
        EXPECT_TRUE(WriteKeptProfileWrites());
        g_takes.Watch(0);
        g_beforeRename = nullptr;
        SetProfileWriteFailureFunction(nullptr);
        SetProfileLockWaitFunction(nullptr);
        SetProfileKeptWritesFunction(nullptr);
        g_likeANetworkShare = false;
    }

    // A write with a guard: one that waits on past it fails the test, and `letGo` frees what holds it.
    BOOL GuardedWrite(LPCWSTR key, LPCWSTR value, const std::function<void()>& letGo, Clock::duration& took,
                      DWORD& error) {
        return GuardedWrite(file, L"S", key, value, letGo, took, error);
    }
    BOOL GuardedWrite(const std::wstring& to, LPCWSTR section, LPCWSTR key, LPCWSTR value,
                      const std::function<void()>& letGo, Clock::duration& took, DWORD& error) {
        const auto start = Clock::now();
        auto written = std::async(std::launch::async, [&] {
            t_theTests = true;
            const BOOL ok = WritePrivateProfileStringW(section, key, value, to.c_str());
            error = GetLastError();
            return ok;
        });
        if (written.wait_for(kGuard) != std::future_status::ready) {
            ADD_FAILURE() << "the write waited on the lock without end";
            letGo();
        }
        const BOOL ok = written.get();
        took = Clock::now() - start;
        return ok;
    }

    TempFolder dir;
    std::wstring file = dir.W("Sample.ini");
    std::string lockPath = dir / ".sample.ini.lock";
};

} // namespace

// Only those who may write the folder can open a lock file a write makes: anyone else could hold it.
TEST_F(ProfileLockTest, ALockFileOpensOnlyToThoseWhoMayWriteTheFolder) {
    const struct {
        mode_t folder, lock;
        char otherOpens; // as "nobody", who is neither the owner nor in the folder's group
    } cases[] = {{0755, 0600, 'd'}, {0775, 0660, 'd'}, {0777, 0666, 'o'}, {0700, 0600, 'd'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove(lockPath);
        ASSERT_EQ(::chmod(dir.Path().c_str(), c.folder), 0);
        ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", file.c_str()));
        EXPECT_EQ(ModeOf(lockPath), c.lock);
        if (!AsRoot())
            continue; // the same user opens its own files whatever their mode
        ASSERT_EQ(::chmod(dir.Path().c_str(), c.folder | 0005), 0); // lets the other user reach the lock file
        OtherUser other(lockPath, OtherUser::Act::kOpen);
        other.Next(); // whether it may write the folder: not asked here
        EXPECT_EQ(other.Next(), c.otherOpens);
    }
}

// A lock file others may read (left by an earlier version, 0644) that another user, who may only read the folder,
// holds: the write waits a moment, puts a lock file of the folder's rule in its place and is made. The other user
// holds nothing any more and cannot open the new one; the file's next writes do not wait.
TEST_F(ProfileLockTest, AnOldLockFileAnotherUserHoldsIsReplacedAndTheWriteIsMade) {
    dir.Write("Sample.ini", "[S]\r\nk=old\r\n");
    dir.Write(".sample.ini.lock", "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    const ino_t old = InodeOf(lockPath);
    OtherUser other(lockPath, OtherUser::Act::kOpenAndLock);
    EXPECT_EQ(other.Next(), AsRoot() ? 'r' : 'w') << "the other user may only read the folder";
    ASSERT_EQ(other.Next(), 'o');
    ASSERT_EQ(other.Next(), 'l');

    const auto letGo = [&] { other.Release(); };
    Clock::duration took{};
    DWORD error = 0;
    EXPECT_TRUE(GuardedWrite(L"k", L"new", letGo, took, error)) << error;
    EXPECT_EQ(Read(file, L"k"), L"new");
    EXPECT_EQ(reported.count, 0);
    EXPECT_EQ(ModeOf(lockPath), 0600u);
    EXPECT_NE(InodeOf(lockPath), old);
    EXPECT_EQ(waits.count, 1) << "the wait before the replacing is said";
    EXPECT_EQ(waits.file, file);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".sample.ini.lock", "Sample.ini"})) << "nothing is left aside";

    EXPECT_TRUE(GuardedWrite(L"k2", L"new", letGo, took, error)) << error;
    EXPECT_EQ(waits.count, 1) << "the new lock file is nobody else's to hold";
    if (AsRoot()) {
        OtherUser again(lockPath, OtherUser::Act::kOpen);
        again.Next();
        EXPECT_EQ(again.Next(), 'd');
    }
}

// A lock file that is the folder's rule, held by another writer of the folder past the wait: the write fails
// within seconds, with ERROR_TIMEOUT reported, the wait said and the file as it was; the file's next writes give
// up at once until the lock is free again. What they would have written is kept: reads see it without waiting
// for the lock, and it reaches the file once the lock is free.
TEST_F(ProfileLockTest, ALockAnotherWriterHoldsFailsTheWriteWithinSeconds) {
    dir.Write("Sample.ini", "[S]\r\nk=old\r\n");
    WriterOfTheFolder other(lockPath);
    ASSERT_TRUE(other.Take());
    const ino_t held = InodeOf(lockPath);

    const auto letGo = [&] { other.LetGo(); };
    Clock::duration took{};
    DWORD error = 0;
    // The guard fails a write that waits on; the wait it said shows it did not give up before its deadline.
    EXPECT_FALSE(GuardedWrite(L"k", L"new", letGo, took, error));
    EXPECT_EQ(error, ERROR_TIMEOUT);
    EXPECT_EQ(reported.count, 1);
    EXPECT_EQ(reported.file, file);
    EXPECT_EQ(reported.section, L"S");
    EXPECT_EQ(reported.key, L"k");
    EXPECT_EQ(reported.error, ERROR_TIMEOUT);
    EXPECT_EQ(waits.count, 1);
    EXPECT_EQ(waits.file, file);
    EXPECT_GE(waits.milliseconds, 2000u);
    EXPECT_EQ(dir.Read("Sample.ini"), "[S]\r\nk=old\r\n");

    g_takes.Watch(held);
    t_theTests = true;
    EXPECT_EQ(Read(file, L"k"), L"new") << "the kept write";
    t_theTests = false;
    {
        std::lock_guard hold(g_takes.lock);
        EXPECT_EQ(g_takes.refused + g_takes.taken, 0) << "the read tried the lock";
    }
    g_takes.Watch(0);

    EXPECT_FALSE(GuardedWrite(L"k2", L"new", letGo, took, error));
    EXPECT_EQ(error, ERROR_TIMEOUT);
    EXPECT_EQ(reported.count, 2);
    EXPECT_EQ(reported.key, L"k2");
    EXPECT_EQ(waits.count, 1) << "a lock found held past the wait is not waited on as long again";
    EXPECT_EQ(FilesWithKeptProfileWrites(), std::vector<std::wstring>{file});
    EXPECT_EQ(dir.Read("Sample.ini"), "[S]\r\nk=old\r\n");

    // With no write of the file to come, the layer's retry thread makes them once the lock is free.
    other.LetGo();
    {
        std::unique_lock hold(g_heard.lock);
        EXPECT_TRUE(g_heard.changed.wait_for(hold, kGuard, [&] { return g_heard.files[file].keptWritten == 2; }));
    }
    EXPECT_EQ(dir.Read("Sample.ini"), "[S]\r\nk=new\r\nk2=new\r\n");
    EXPECT_TRUE(FilesWithKeptProfileWrites().empty());
    EXPECT_TRUE(GuardedWrite(
        L"k", L"newer", [] {}, took, error))
        << error;
    EXPECT_EQ(Read(file, L"k"), L"newer");
    EXPECT_EQ(reported.count, 2);
    EXPECT_EQ(InodeOf(lockPath), held) << "a lock file of the rule is left as it is";
}

// A writer of the folder that lets go of the lock for a moment now and then: the first write waits for the moment
// and is made, the wait said; the file's next writes do not wait as long again (each is made or gives up after a
// short wait), not even those after one that found the lock free.
TEST_F(ProfileLockTest, AHolderThatLetsGoNowAndThenHoldsOneWriteLongNotEach) {
    WriterOfTheFolder other(lockPath);
    ASSERT_TRUE(other.Take());
    g_takes.Watch(InodeOf(lockPath));
    bool stop = false; // guarded by g_takes.lock
    // The holder as found: it lets go only once writes have been trying its lock for longer than a long wait, and
    // takes it again as soon as a write had it.
    std::thread holder([&] {
        std::unique_lock hold(g_takes.lock);
        for (;;) {
            g_takes.refused = 0;
            const int taken = g_takes.taken;
            g_takes.changed.wait(hold, [&] {
                return stop || (g_takes.refused > 0 &&
                                g_takes.lastRefused - g_takes.firstRefused >= std::chrono::milliseconds(600));
            });
            if (stop)
                return;
            other.LetGo();
            g_takes.changed.wait(hold, [&] { return stop || g_takes.taken > taken; });
            if (stop)
                return;
            hold.unlock();
            const bool took = other.Take(); // waits for the write that has it
            hold.lock();
            if (!took)
                return;
        }
    });
    struct Join {
        bool& stop;
        std::thread& thread;
        ~Join() {
            {
                std::lock_guard hold(g_takes.lock);
                stop = true;
            }
            g_takes.changed.notify_all();
            thread.join();
        }
    } join{stop, holder};

    Clock::duration took{};
    DWORD error = 0;
    EXPECT_TRUE(GuardedWrite(
        L"k", L"0", [] {}, took, error))
        << error;
    EXPECT_EQ(waits.count, 1);
    EXPECT_EQ(waits.file, file);
    // Writes until one finds the lock free, then a few more: the one after it must not wait long either.
    int made = 0, after = 0;
    for (int i = 1; i <= 100 && after < 3; ++i) {
        SCOPED_TRACE(i);
        const std::wstring value = std::to_wstring(i);
        if (made > 0)
            ++after;
        if (GuardedWrite(
                L"k", value.c_str(), [] {}, took, error))
            ++made;
        else
            EXPECT_EQ(error, ERROR_TIMEOUT);
    }
    EXPECT_EQ(after, 3) << "a write made while the holder let go now and then";
    EXPECT_EQ(waits.count, 1) << "no write after the first waited long";
}

// Another writer of the folder holds the lock of two settings files. It lets go of the first one's whenever this
// process keeps a write of it (one found the lock held), until the kept writes are made, by the layer's retry
// thread or the file's next write; the second one's it holds to the end. Every value written to the first, the
// consent record's kind among them, reaches the file in the order written, and reads see each at once; the
// second one's are given up at leaving, and said.
TEST_F(ProfileLockTest, AHolderThatLetsGoNowAndThenLosesNoWriteAndOneHeldToTheEndOnlyItsOwn) {
    const std::wstring second = dir.W("Second.ini");
    WriterOfTheFolder toTheEnd(dir / ".second.ini.lock");
    ASSERT_TRUE(toTheEnd.Take());
    WriterOfTheFolder other(lockPath);
    ASSERT_TRUE(other.Take());
    const auto kept = [](const std::wstring& name) {
        const std::vector<std::wstring> files = FilesWithKeptProfileWrites();
        return std::find(files.begin(), files.end(), name) != files.end();
    };
    bool stop = false; // guarded by g_heard.lock
    std::thread holder([&] {
        std::unique_lock hold(g_heard.lock);
        for (;;) {
            g_heard.changed.wait(hold, [&] { return stop || kept(file); }); // a failed write is said once kept
            if (stop)
                return;
            other.LetGo();
            g_heard.changed.wait(hold, [&] { return stop || !kept(file); }); // said once made
            if (stop)
                return;
            hold.unlock();
            const bool took = other.Take(); // waits for the write that has it
            hold.lock();
            if (!took)
                return;
        }
    });
    struct Join {
        bool& stop;
        std::thread& thread;
        ~Join() {
            {
                std::lock_guard hold(g_heard.lock);
                stop = true;
            }
            g_heard.changed.notify_all();
            thread.join();
        }
    } join{stop, holder};

    const auto letGo = [&] {
        other.LetGo();
        toTheEnd.LetGo();
    };
    Clock::duration took{};
    DWORD error = 0;
    const auto write = [&](const std::wstring& to, LPCWSTR section, const std::wstring& key,
                           const std::wstring& value) {
        SCOPED_TRACE(testing::Message() << key << '=' << value);
        if (!GuardedWrite(to, section, key.c_str(), value.c_str(), letGo, took, error)) {
            EXPECT_EQ(error, ERROR_TIMEOUT);
        }
        wchar_t read[64];
        const DWORD n = GetPrivateProfileStringW(section, key.c_str(), L"", read, 64, to.c_str());
        EXPECT_EQ(std::wstring(read, n), value) << "read back at once";
    };
    constexpr int kWrites = 6;
    for (int i = 0; i < kWrites; ++i) {
        const std::wstring n = std::to_wstring(i);
        write(file, L"S", L"k" + n, L"v" + n);
        write(file, L"S", L"last", n);
        write(second, L"S", L"k" + n, L"v" + n);
        if (i == kWrites / 2) {
            write(file, L"VerInfo", L"licenseCheck", L"1");
            write(file, L"VerInfo", L"Evidence", L"2026/01/02 03:04:05 同意");
        }
    }
    const int failed = g_heard.Of(file).failed;
    EXPECT_GT(failed, 0) << "the first file's writes found its lock held, and were kept";
    EXPECT_TRUE(kept(second));

    EXPECT_FALSE(WriteKeptProfileWrites()) << "at leaving, the second file's are given up";
    EXPECT_TRUE(FilesWithKeptProfileWrites().empty());
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(Read(file, (L"k" + std::to_wstring(i)).c_str()), L"v" + std::to_wstring(i)) << i;
    EXPECT_EQ(Read(file, L"last"), std::to_wstring(kWrites - 1)) << "in the order written";
    const std::string first = dir.Read("Sample.ini");
    EXPECT_NE(first.find("[VerInfo]\r\nlicenseCheck=1\r\nEvidence=2026/01/02 03:04:05 "), std::string::npos) << first;
    const Heard::File heard = g_heard.Of(file);
    EXPECT_EQ(heard.keptWritten, static_cast<DWORD>(failed)) << "each kept write was made";
    EXPECT_EQ(heard.keptLost, 0u);
    EXPECT_EQ(waits.count, 2) << "one long wait for each file";

    EXPECT_FALSE(fs::exists(dir / "Second.ini"));
    const Heard::File lost = g_heard.Of(second);
    EXPECT_EQ(lost.failed, kWrites);
    EXPECT_EQ(lost.keptLost, static_cast<DWORD>(kWrites));
    EXPECT_EQ(lost.lostError, ERROR_TIMEOUT);
    EXPECT_EQ(lost.keptWritten, 0u);
}

// Two writers of the folder, in processes of their own, replace one old lock file another user holds at the same
// moment: the one whose new lock file comes into place second finds the first one's there, waits until the first
// writer has written, and writes after it; neither write is lost. The first writer is played by a replacement made
// just before this write's own, which holds its new lock file while it reads and writes the settings.
TEST_F(ProfileLockTest, TwoWritersReplacingAnOldLockFileAtOnceLoseNeitherWrite) {
    dir.Write("Sample.ini", "[S]\r\nk=old\r\n");
    dir.Write(".sample.ini.lock", "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    OtherUser other(lockPath, OtherUser::Act::kOpenAndLock);
    other.Next(); // whether it may write the folder: not asked here
    ASSERT_EQ(other.Next(), 'o');
    ASSERT_EQ(other.Next(), 'l');

    int first = -1, firstDisplaced = -1;
    std::string firstRead;
    g_beforeRename = [&] {
        const int old = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (old >= 0 && platform::sys::ReplaceFolderLockFile(dir.Path(), lockPath, old, first, firstDisplaced)) {
            g_takes.Watch(InodeOf(lockPath));
            firstRead = dir.Read("Sample.ini");
        }
        if (old >= 0)
            ::close(old);
    };
    bool done = false; // guarded by g_takes.lock
    auto written = std::async(std::launch::async, [&] {
        t_theTests = true;
        const BOOL ok = WritePrivateProfileStringW(L"S", L"b", L"B", file.c_str());
        {
            std::lock_guard hold(g_takes.lock);
            done = true;
        }
        g_takes.changed.notify_all();
        return ok;
    });
    {
        std::unique_lock hold(g_takes.lock);
        EXPECT_TRUE(g_takes.changed.wait_for(hold, kGuard, [&] { return g_takes.refused > 0 || done; }))
            << "the write trying the first writer's lock, or its end";
    }
    ASSERT_GE(first, 0) << "the first writer's replacement";
    EXPECT_EQ(firstDisplaced, -1);
    dir.Write("Sample.ini", firstRead + "a=A\r\n");
    ::close(first);

    EXPECT_TRUE(written.get());
    EXPECT_EQ(Read(file, L"a"), L"A") << "the first writer's";
    EXPECT_EQ(Read(file, L"b"), L"B") << "the second writer's";
    EXPECT_EQ(Read(file, L"k"), L"old");
    EXPECT_EQ(reported.count, 0);
    EXPECT_EQ(ModeOf(lockPath), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".sample.ini.lock", "Sample.ini"})) << "nothing is left aside";
}

// On a network file system an exclusive flock needs a file open for writing: the lock files this process makes,
// or may write, are opened so, and the writes are made.
TEST_F(ProfileLockTest, OnANetworkShareTheLockIsTakenOnAFileOpenForWriting) {
    g_likeANetworkShare = true;
    const int readOnly = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(readOnly, 0);
    EXPECT_NE(::flock(readOnly, LOCK_EX), 0) << "the share is played";
    ::close(readOnly);
    const struct {
        const wchar_t* what;
        bool lockFileThere;
    } cases[] = {{L"a lock file the write makes", false}, {L"one that is there", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.lockFileThere)
            fs::remove(lockPath);
        Clock::duration took{};
        DWORD error = 0;
        EXPECT_TRUE(GuardedWrite(
            L"k", c.what, [] {}, took, error))
            << error;
        EXPECT_EQ(Read(file, L"k"), c.what);
    }
    EXPECT_EQ(reported.count, 0);
}

// What another writer of the folder put in the lock file's place is never followed, changed or waited on: the
// write goes on without it.
TEST_F(ProfileLockTest, WhatStandsInTheLockFilesPlaceIsNotLockedThrough) {
    const std::string privateFile = dir / "private";
    dir.Write("private", "secret");
    ASSERT_EQ(::chmod(privateFile.c_str(), 0600), 0);
    const std::string elsewhere = dir / "elsewhere";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"a second name of one of this user's files",
         [&] { ASSERT_EQ(::link(privateFile.c_str(), lockPath.c_str()), 0); }},
        {"a symbolic link", [&] { fs::create_symlink(elsewhere, lockPath); }},
        {"a FIFO no one writes", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }},
        {"a folder", [&] { fs::create_directory(lockPath); }},
    };
    // A blocked open of the FIFO goes on once a writer comes.
    const auto letGo = [&] { ::open(lockPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); };
    int n = 0;
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(lockPath);
        plant();
        const std::wstring value = std::to_wstring(++n);
        Clock::duration took{};
        DWORD error = 0;
        EXPECT_TRUE(GuardedWrite(L"k", value.c_str(), letGo, took, error)) << error;
        EXPECT_EQ(Read(file, L"k"), value);
        EXPECT_EQ(waits.count, 0) << "the write waited";
        EXPECT_EQ(ModeOf(privateFile), 0600u);
        EXPECT_EQ(dir.Read("private"), "secret");
        EXPECT_FALSE(fs::exists(elsewhere));
    }
    EXPECT_EQ(reported.count, 0);
}

} // namespace profile_lock_test
