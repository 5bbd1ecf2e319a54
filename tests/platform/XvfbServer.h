#pragma once
// An Xvfb server of a test's own, stopped with it. Xvfb picks a free display number itself and writes it to a
// pipe when it is ready, so parallel tests never race for one.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace wintest {

class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "800x600x24") {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        close(fds[1]);
        std::string number;
        pollfd in{fds[0], POLLIN, 0};
        char c;
        while (poll(&in, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            return;
        }
        m_pid = pid;
        m_name = ":" + number;
    }
    ~XvfbServer() {
        if (m_pid) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return m_pid != 0; }
    const char* Name() const { return m_name.c_str(); }

private:
    pid_t m_pid{0};
    std::string m_name;
};

} // namespace wintest
