/*
 * Starts Xvfb and blocks until it reports its display number through a pipe, then exports that
 * number. Keep the object alive as long as its clients; if no number arrives, DISPLAY stays as it
 * was.
 */
#pragma once
// An X server of the benchmark's own (Xvfb on a free display number), stopped at exit; programs started
// after it read DISPLAY.

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct BenchXvfb {
    pid_t pid{0};
    BenchXvfb() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // The pipe is not close-on-exec, so the child inherits the write end under this same
        // number.
        std::string fd = std::to_string(fds[1]);
        std::vector<char*> args;
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        for (const char* a : argv)
            args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, args.data(), environ) != 0)
            pid = 0;
        // Without this, a server that exits early would give no end of file below.
        close(fds[1]);
        std::string number;
        pollfd in{fds[0], POLLIN, 0};
        char c;
        // Waits up to 10 seconds for each byte; "99" and a line feed give ":99".
        while (pid && poll(&in, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~BenchXvfb() {
        if (pid) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    BenchXvfb(const BenchXvfb&) = delete;
    BenchXvfb& operator=(const BenchXvfb&) = delete;
};
