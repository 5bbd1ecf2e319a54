// The lock file beside each settings file: only the folder's writers can open one the program makes, a lock
// another process holds fails a write within seconds instead of holding it, and what stands in the lock file's
// place is not locked through. Another user is played by a child process that, when the tests run as root,
// becomes "nobody" and so may only read the folder.

#include "platform/sys/Profile.h"

#include "tests/platform/OtherUser.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

void Record(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error) {
    reported = {fileName ? fileName : L"", section ? section : L"", key ? key : L"", error, reported.count + 1};
}

class ProfileLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.Path().c_str(), 0755); // others may pass through and read, not write
        reported = {};
        SetProfileWriteFailureFunction(&Record);
    }
    void TearDown() override { SetProfileWriteFailureFunction(nullptr); }

    // A write with a guard: one that waits on past it fails the test, and `letGo` frees what holds it.
    BOOL GuardedWrite(LPCWSTR key, LPCWSTR value, const std::function<void()>& letGo, Clock::duration& took,
                      DWORD& error) {
        const auto start = Clock::now();
        auto written = std::async(std::launch::async, [&] {
            const BOOL ok = WritePrivateProfileStringW(L"S", key, value, file.c_str());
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
    } cases[] = {{0755, 0600, 'd'}, {0775, 0640, 'd'}, {0777, 0644, 'o'}, {0700, 0600, 'd'}};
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

// A lock file others may read (left by an earlier version, 0644) lets another user hold the lock. A write then
// fails within seconds, with ERROR_TIMEOUT reported and the file as it was; the file's next writes give up at
// once until one takes the lock again. Reads never wait for the lock.
TEST_F(ProfileLockTest, ALockAnotherUserHoldsFailsTheWriteWithinSeconds) {
    dir.Write("Sample.ini", "[S]\r\nk=old\r\n");
    dir.Write(".sample.ini.lock", "");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0644), 0);
    OtherUser other(lockPath, OtherUser::Act::kOpenAndLock);
    EXPECT_EQ(other.Next(), AsRoot() ? 'r' : 'w') << "the other user may only read the folder";
    ASSERT_EQ(other.Next(), 'o');
    ASSERT_EQ(other.Next(), 'l');

    const auto letGo = [&] { other.Release(); };
    Clock::duration took{};
    DWORD error = 0;
    EXPECT_FALSE(GuardedWrite(L"k", L"new", letGo, took, error));
    EXPECT_EQ(error, ERROR_TIMEOUT);
    EXPECT_GE(took, std::chrono::seconds(2));
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(reported.count, 1);
    EXPECT_EQ(reported.file, file);
    EXPECT_EQ(reported.section, L"S");
    EXPECT_EQ(reported.key, L"k");
    EXPECT_EQ(reported.error, ERROR_TIMEOUT);
    EXPECT_EQ(dir.Read("Sample.ini"), "[S]\r\nk=old\r\n");

    const auto readStart = Clock::now();
    EXPECT_EQ(Read(file, L"k"), L"old");
    EXPECT_LT(Clock::now() - readStart, std::chrono::seconds(1));

    EXPECT_FALSE(GuardedWrite(L"k2", L"new", letGo, took, error));
    EXPECT_EQ(error, ERROR_TIMEOUT);
    EXPECT_LT(took, std::chrono::seconds(1)) << "a lock found held past the wait is not waited on as long again";
    EXPECT_EQ(reported.count, 2);
    EXPECT_EQ(reported.key, L"k2");

    other.Release();
    EXPECT_TRUE(GuardedWrite(
        L"k", L"new", [] {}, took, error))
        << error;
    EXPECT_EQ(Read(file, L"k"), L"new");
    EXPECT_EQ(reported.count, 2);
    EXPECT_EQ(ModeOf(lockPath), 0644u) << "a lock file that was there is left as it is";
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
        EXPECT_LT(took, std::chrono::seconds(2));
        EXPECT_EQ(ModeOf(privateFile), 0600u);
        EXPECT_EQ(dir.Read("private"), "secret");
        EXPECT_FALSE(fs::exists(elsewhere));
    }
    EXPECT_EQ(reported.count, 0);
}

} // namespace profile_lock_test
