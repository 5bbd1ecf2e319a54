#pragma once
// Another user of a program folder, in a child process: "nobody" when the tests run as root (so that it may only
// read a folder of root's that others may read), else this same user. It opens a lock file read-only and may
// take an flock on it, reports each step on a pipe and holds what it opened until the test lets go.

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

class OtherUser {
public:
    static constexpr uid_t kUnprivileged = 65534;
    enum class Act { kOpen, kOpenAndLock };

    static bool AsRoot() { return ::geteuid() == 0; }

    OtherUser(const std::string& lockPath, Act act) {
        const std::string folder = lockPath.substr(0, lockPath.rfind('/'));
        int report[2], hold[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(report[0]);
            ::close(hold[1]);
            Run(folder, lockPath, act, report[1], hold[0]);
        }
        ::close(report[1]);
        ::close(hold[0]);
        m_report = report[0];
        m_hold = hold[1];
    }
    ~OtherUser() {
        Release();
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        if (m_report >= 0)
            ::close(m_report);
    }
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // The child's report: 'r' it may only read the folder, 'w' it may write there, 'o' opened, 'd' denied the
    // open, 'l' locked, 'x' could not become the other user; 0 when it said nothing in time.
    char Next(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        pollfd ready{m_report, POLLIN, 0};
        char c = 0;
        if (m_report < 0 || ::poll(&ready, 1, static_cast<int>(timeout.count())) != 1 || ::read(m_report, &c, 1) != 1)
            return 0;
        return c;
    }
    // Lets go of what the child holds; it then ends.
    void Release() {
        if (m_hold >= 0)
            ::close(m_hold);
        m_hold = -1;
    }

private:
    // Only calls that are safe after fork in a threaded process.
    [[noreturn]] static void Run(const std::string& folder, const std::string& lockPath, Act act, int report,
                                 int hold) {
        const auto say = [report](char c) { [[maybe_unused]] auto n = ::write(report, &c, 1); };
        if (AsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)) {
            say('x');
            ::_exit(1);
        }
        say(::access(folder.c_str(), W_OK) == 0 ? 'w' : 'r');
        const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        say(fd >= 0 ? 'o' : 'd');
        if (fd >= 0 && act == Act::kOpenAndLock && ::flock(fd, LOCK_EX) == 0)
            say('l');
        char c;
        while (::read(hold, &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }

    pid_t m_pid{-1};
    int m_report{-1};
    int m_hold{-1};
};
