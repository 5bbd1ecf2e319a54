// A test program's folder is the program folder of each of its tests: the settings, logs and user files the
// program keeps there are the same files for every test of the program. A test process that asks for that folder
// (the program's code asks through the same call) takes the folder's turn for the rest of its life, so no two
// such tests run at once whatever ctest runs beside them; tests that never ask run in parallel as before.
// Linked into every test program, so a new test cannot leave it out.

#include "tests/ProgramFolderTurn.h"

#include "platform/sys/Path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qxtest {
namespace {

std::atomic<bool> g_turnHeld{false};
std::atomic<bool> g_askedOutsideATest{false};
// Set once the tests have ended: a thread still asking then must not reach the test framework, which the
// process's exit is taking down.
std::atomic<bool> g_testsEnded{false};

pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold spaces; the state and the parent follow the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// True when the process that holds the flock on `fd`'s file is one of this process's ancestors: a death test's
// child, or another copy of the test program a test starts, works inside its parent's turn.
bool AnAncestorHoldsTheTurn(int fd) {
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, device;
        pid_t holder = 0;
        fields >> number >> kind;
        if (kind != "FLOCK")
            continue; // a waiter ("->") or another kind of lock
        fields >> advisory >> mode >> holder >> device;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%lu", &major, &minor, &inode) != 3 || inode != file.st_ino ||
            major != ::major(file.st_dev) || minor != ::minor(file.st_dev))
            continue;
        for (pid_t pid = ::getppid(); pid > 1; pid = ParentOf(pid)) {
            if (pid == holder)
                return true;
        }
    }
    return false;
}

// Kept open for the life of the process: its end gives the turn to the next test.
void WaitForTheTurnOf(const std::filesystem::path& folder) {
    const std::string path = (folder / ".program-folder-turn").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "the program folder's turn cannot be had: %s: %s\n", path.c_str(), std::strerror(errno));
        std::_Exit(1);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !AnAncestorHoldsTheTurn(fd)) {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

void TakeTheTurn() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (g_turnHeld.load())
        return;
    WaitForTheTurnOf(std::filesystem::read_symlink("/proc/self/exe").parent_path());
    g_turnHeld.store(true);
}

// Asked from any thread, at any time: before the tests start (a file's constant) the turn waits for the first
// test, so that listing the tests never waits for one.
void OnProgramFolderAsked() {
    if (g_turnHeld.load() || g_testsEnded.load())
        return;
    if (!::testing::UnitTest::GetInstance()->current_test_info()) {
        g_askedOutsideATest.store(true);
        return;
    }
    TakeTheTurn();
}

class TurnAtTestStart : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (g_askedOutsideATest.load())
            TakeTheTurn();
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { g_testsEnded.store(true); }
};

const bool g_installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TurnAtTestStart);
    platform::SetProgramFolderHook(&OnProgramFolderAsked);
    return true;
}();

} // namespace

void TakeTheTurnOf(const std::filesystem::path& programFolder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> held;
    std::lock_guard lock(mutex);
    if (held.insert(programFolder).second)
        WaitForTheTurnOf(programFolder);
}

} // namespace qxtest
