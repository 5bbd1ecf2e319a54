#include "platform/sys/Path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace program_folder_turn_test {

namespace {

// True when another open of the turn file cannot lock it: some process holds the turn.
bool TheTurnIsHeld() {
    const std::string file = platform::ToFileSystemPath(platform::GetProgramFolder()) + "/.program-folder-turn";
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

TEST(ProgramFolderTurnTest, ATestThatAsksForItsProgramFolderHoldsTheFoldersTurn) {
    platform::GetProgramFolder();
    EXPECT_TRUE(TheTurnIsHeld());
}

TEST(ProgramFolderTurnTest, ADeathTestsChildWorksInsideItsParentsTurn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::GetProgramFolder();
    // The child would wait for its own parent for good: the alarm ends it then, failing the test.
    EXPECT_EXIT(
        {
            ::alarm(30);
            platform::GetProgramFolder();
            std::_Exit(TheTurnIsHeld() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace program_folder_turn_test
