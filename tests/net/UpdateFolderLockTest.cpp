#include "net/UpdateFolderLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace update_folder_lock_test {

namespace fs = std::filesystem;
using State = CUpdateFolderLock::State;

class UpdateFolderLockTest : public testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/qx-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        fs::create_directories(m_folder / "USER/UPDATE");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    CString Folder() const { return CString(m_folder.c_str()); }
    fs::path LockPath() const { return m_folder / "USER/UPDATE/Update.lock"; }
    static mode_t ModeOf(const fs::path& path) {
        struct stat entry {};
        return ::lstat(path.c_str(), &entry) == 0 ? entry.st_mode & 07777 : 0;
    }

    fs::path m_folder;
};

// A lock file opens only to those who may write its folder: anyone else could hold it and stop every update.
TEST_F(UpdateFolderLockTest, ALockFileOpensToThoseWhoMayWriteItsFolder) {
    const struct { mode_t folder, lock; } cases[] = {{0755, 0600}, {0775, 0660}, {0777, 0666}, {0700, 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::remove(LockPath());
        ASSERT_EQ(::chmod((m_folder / "USER/UPDATE").c_str(), c.folder), 0);
        CUpdateFolderLock lock(Folder());
        ASSERT_EQ(lock.TryTake(), State::kHeld);
        EXPECT_EQ(ModeOf(LockPath()), c.lock);
        // Another holder, even in this process, finds it taken until it is released.
        CUpdateFolderLock other(Folder());
        EXPECT_EQ(other.TryTake(), State::kBusy);
        lock.Release();
        EXPECT_EQ(other.TryTake(), State::kHeld);
    }
}

// What another writer of the folder may put in the lock file's place is never followed, changed or waited on.
TEST_F(UpdateFolderLockTest, WhatStandsInTheLockFilesPlaceIsLeftAsItIs) {
    const fs::path privateFile = m_folder / "private";
    std::ofstream(privateFile) << "secret";
    ASSERT_EQ(::chmod(privateFile.c_str(), 0600), 0);

    // A second name of one of this user's files: locked as it is, its mode untouched.
    ASSERT_EQ(::link(privateFile.c_str(), LockPath().c_str()), 0);
    {
        CUpdateFolderLock lock(Folder());
        EXPECT_EQ(lock.TryTake(), State::kHeld);
        EXPECT_EQ(ModeOf(privateFile), 0600u);
    }
    fs::remove(LockPath());

    // A symbolic link: not followed, nothing made where it points.
    fs::create_symlink(m_folder / "elsewhere", LockPath());
    {
        CUpdateFolderLock lock(Folder());
        EXPECT_EQ(lock.TryTake(), State::kNoLockFile);
        EXPECT_FALSE(fs::exists(m_folder / "elsewhere"));
    }
    fs::remove(LockPath());

    // A FIFO no one writes: the open does not wait for a writer.
    ASSERT_EQ(::mkfifo(LockPath().c_str(), 0600), 0);
    std::future<State> taken = std::async(std::launch::async, [&] { return CUpdateFolderLock(Folder()).TryTake(); });
    if (taken.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Lets a blocked open go, so that the test ends with its failure.
        const int writer = ::open(LockPath().c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "the open waited on the FIFO";
        taken.wait();
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_EQ(taken.get(), State::kNoLockFile);
}

} // namespace update_folder_lock_test
