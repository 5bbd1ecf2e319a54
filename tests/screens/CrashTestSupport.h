#pragma once
// A child process that installs the crash handler and crashes the way it is told: this test executable run
// again with the one test CrashChildProcess.Crashes selected and the crash named in its environment.

#include "screens/MinidumpFormat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace crashtest {

struct ChildEnd {
    bool ended{false};
    bool signalled{false};
    int signal{0};
};

// Runs `argv` with `env` added to this process's environment (in place of its QX_CRASH_ variables), its
// output dropped; waits for its end up to a generous deadline.
inline ChildEnd RunProgram(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("QX_CRASH_", 0) != 0)
            env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildEnd end;
    if (spawned != 0)
        return end;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return end;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    end.ended = true;
    end.signalled = WIFSIGNALED(status);
    end.signal = end.signalled ? WTERMSIG(status) : 0;
    return end;
}

// Runs this test program as the child crashing by `kind` ("segv", "abort", "bus", "ill", "fpe", "nested",
// "thread", "overflow") with its dumps in `folder`.
inline ChildEnd RunCrashingChild(const std::string& kind, const std::string& folder) {
    return RunProgram(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=CrashChildProcess.Crashes"},
        {"QX_CRASH_CHILD=" + kind, "QX_CRASH_FOLDER=" + folder});
}

// The smallest dump the reader takes: one thread with its registers, the exception and the login id.
inline std::string MinimalDump(int signal, std::time_t time, const std::string& loginId) {
    using namespace minidump;
    constexpr std::uint32_t kDirectoryAt = sizeof(Header);
    constexpr std::uint32_t kThreadsAt = kDirectoryAt + 3 * sizeof(Directory);
    constexpr std::uint32_t kContextAt = kThreadsAt + 4 + sizeof(Thread);
    constexpr std::uint32_t kExceptionAt = kContextAt + sizeof(ContextAmd64);
    constexpr std::uint32_t kLoginAt = kExceptionAt + sizeof(ExceptionStream);
    std::string bytes(kLoginAt + loginId.size(), '\0');
    auto put = [&](std::uint32_t at, const auto& value) { std::memcpy(bytes.data() + at, &value, sizeof value); };
    put(0, Header{kSignature, kVersion, 3, kDirectoryAt, 0, static_cast<std::uint32_t>(time), 0});
    put(kDirectoryAt, Directory{kThreadListStream, {4 + sizeof(Thread), kThreadsAt}});
    put(kDirectoryAt + 12, Directory{kExceptionStream, {sizeof(ExceptionStream), kExceptionAt}});
    put(kDirectoryAt + 24, Directory{kQxLoginId, {static_cast<std::uint32_t>(loginId.size()), kLoginAt}});
    put(kThreadsAt, std::uint32_t{1});
    Thread thread{};
    thread.threadId = 100;
    thread.threadContext = {sizeof(ContextAmd64), kContextAt};
    put(kThreadsAt + 4, thread);
    ExceptionStream exception{};
    exception.threadId = 100;
    exception.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(signal);
    exception.threadContext = thread.threadContext;
    put(kExceptionAt, exception);
    std::memcpy(bytes.data() + kLoginAt, loginId.data(), loginId.size());
    return bytes;
}

inline std::vector<std::filesystem::path> DumpsIn(const std::string& folder) {
    std::vector<std::filesystem::path> dumps;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".dmp")
            dumps.push_back(entry.path());
    }
    return dumps;
}

} // namespace crashtest
