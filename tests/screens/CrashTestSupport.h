#pragma once
// A child process that installs the crash handler and crashes the way it is told: this test executable run
// again with the one test CrashChildProcess.Crashes selected and the crash named in its environment.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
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

// Runs the child crashing by `kind` ("segv", "abort", "bus", "ill", "fpe", "nested") with its dumps in
// `folder`; waits for its end up to a generous deadline.
inline ChildEnd RunCrashingChild(const std::string& kind, const std::string& folder) {
    std::vector<std::string> env{"QX_CRASH_CHILD=" + kind, "QX_CRASH_FOLDER=" + folder};
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("QX_CRASH_", 0) != 0)
            env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CrashChildProcess.Crashes";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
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
