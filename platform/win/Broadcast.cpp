// Registered messages broadcast to the top-level windows of the program's other processes. Every process with a
// top-level window listens on a local socket in the user's private runtime folder; a broadcast connects to each
// of them in turn. Only processes of the same user are answered, and only registered messages (whose parameters
// are numbers, never pointers) cross.

#include "platform/sys/RuntimeFolder.h"
#include "platform/sys/Thread.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace platform::win {

namespace {

constexpr uint32_t kMagic = 0x31425851; // "QXB1"
constexpr uint32_t kDone = 0x454E4F44;  // "DONE"
constexpr UINT kMaxTimeoutMs = 10000;
constexpr const char* kPrefix = "qxwin-";
constexpr const char* kSuffix = ".sock";

#pragma pack(push, 1)
// Crosses the socket as raw bytes, 32 in all: packing rules out padding, and the fixed 64-bit
// parameters keep the layout the same whatever a process's pointer size.
struct Request {
    uint32_t magic;
    uint32_t msg;
    uint64_t wParam;
    int64_t lParam;
    uint32_t timeoutMs;
    uint32_t reserved;
};
#pragma pack(pop)

// The range RegisterWindowMessage hands out. Sender and receiver both check it, so a system or
// WM_USER message is dropped at either end.
bool IsRegisteredMessage(UINT msg) {
    return msg >= 0xC000 && msg <= 0xFFFF;
}

std::filesystem::path SocketPathFor(pid_t pid) {
    auto folder = platform::RuntimeFolder();
    if (folder.empty())
        return {};
    return folder / (std::string(kPrefix) + std::to_string(pid) + kSuffix);
}

// False for an empty path, which is what SocketPathFor gives without a runtime folder, and for one
// that does not fit sun_path with its terminating null.
bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.empty() || s.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Reads exactly `size` bytes within the time; false on a short read, an error or the end of the time.
bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
    auto* p = static_cast<char*>(data);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size) {
        // Taken anew from the one deadline on each pass, so a peer that sends byte by byte cannot
        // stretch the wait.
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, left) <= 0)
            return false;
        ssize_t n = recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size) {
        // Without MSG_NOSIGNAL, writing to a peer that has hung up would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    return cred.uid == geteuid();
}

// Returns a copy, so the lock is not held while Serve waits on each window.
std::vector<HWND> OwnTopLevelWindows() {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    return s.topLevel;
}

// Answers one client: reads the request, sends the window count, delivers the message to each
// window in turn, then sends kDone. Clients are served one at a time, so the 1000 ms limit also
// bounds how long a silent one holds up the next.
void Serve(int fd) {
    Request req{};
    if (!PeerIsSameUser(fd) || !ReadAll(fd, &req, sizeof(req), 1000) || req.magic != kMagic ||
        !IsRegisteredMessage(req.msg))
        return;
    UINT timeout = std::min<UINT>(req.timeoutMs, kMaxTimeoutMs);
    auto windows = OwnTopLevelWindows();
    uint32_t count = static_cast<uint32_t>(windows.size());
    // Goes out before any delivery because SendTo works out from it how long to wait for kDone.
    if (!WriteAll(fd, &count, sizeof(count)))
        return;
    for (HWND h : windows) {
        DWORD_PTR result = 0;
        // The outcome is ignored: a window that hangs or has gone since the copy does not keep the
        // message from the others.
        SendMessageTimeoutW(h, req.msg, static_cast<WPARAM>(req.wParam), static_cast<LPARAM>(req.lParam),
                            SMTO_BLOCK | SMTO_ABORTIFHUNG, timeout, &result);
    }
    WriteAll(fd, &kDone, sizeof(kDone));
}

// The path is set only once the socket is listening, so a process that failed to start its
// listener removes no file at exit.
struct Listener {
    int fd{-1};
    std::filesystem::path path;
    ~Listener() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

Listener& TheListener() {
    static Listener listener;
    return listener;
}

void StartListener() {
    auto path = SocketPathFor(getpid());
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ::unlink(addr.sun_path); // left behind by an earlier process of the same id
    // Leaves the socket file with mode 0600. The mask belongs to the whole process, so it is put
    // back right after bind.
    mode_t old = umask(0177);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    umask(old);
    if (bound != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    TheListener().fd = fd;
    TheListener().path = path;
    platform::sys::StartThread([fd] {
        while (true) {
            int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // An interrupted wait or a client that gave up early is no reason to stop; any
                // other error ends the listening thread.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            Serve(client);
            close(client);
        }
    }).detach();
}

// Signal 0 only tests for existence; EPERM means the process exists but may not be signalled.
bool ProcessAlive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

void SendTo(const std::filesystem::path& path, pid_t pid, const Request& req) {
    struct stat st {};
    // lstat does not follow a symbolic link, so only a real socket owned by this user gets a
    // connection.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
        return;
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return;
    // Non-blocking, so connect fails at once when the listener's queue is full instead of waiting
    // for room.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        // Saved first because close may overwrite errno.
        int err = errno;
        close(fd);
        // A refusal alone does not prove the file stale: a process between its bind and listen
        // refuses too, hence the check that the process is gone.
        if ((err == ECONNREFUSED || err == ENOENT) && !ProcessAlive(pid))
            ::unlink(addr.sun_path); // its process is gone
        return;
    }
    if (PeerIsSameUser(fd) && WriteAll(fd, &req, sizeof(req))) {
        uint32_t count = 0;
        if (ReadAll(fd, &count, sizeof(count), static_cast<int>(std::max<UINT>(req.timeoutMs, 200)))) {
            uint32_t done = 0;
            // Every window may use its full timeout, plus 200 ms of slack: 3 windows at 500 ms
            // give 1700 ms. The count is capped at 64 and the total at 60000 ms. Running out only
            // ends the wait; the receiver still goes on to its remaining windows.
            long long budget = static_cast<long long>(std::min<uint32_t>(count, 64)) * req.timeoutMs + 200;
            ReadAll(fd, &done, sizeof(done), static_cast<int>(std::min<long long>(budget, 60000)));
        }
    }
    close(fd);
}

} // namespace

// The first call decides: if the listener could not start then, later calls do not try again.
void EnsureBroadcastListener() {
    static std::once_flag once;
    std::call_once(once, StartListener);
}

// Runs on the caller's thread and visits the processes one after another, so their waits add up.
// The caller's own windows are not reached.
void BroadcastToOtherProcesses(UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs) {
    if (!IsRegisteredMessage(msg))
        return;
    auto folder = platform::RuntimeFolder();
    if (folder.empty())
        return;
    Request req{kMagic,
                msg,
                static_cast<uint64_t>(wParam),
                static_cast<int64_t>(lParam),
                std::min<UINT>(timeoutMs, kMaxTimeoutMs),
                0};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // The length test comes first so that the suffix offset cannot wrap below zero;
        // "qxwin-.sock", with nothing between the two parts, is skipped.
        if (name.rfind(kPrefix, 0) != 0 || name.size() <= std::strlen(kPrefix) + std::strlen(kSuffix) ||
            name.compare(name.size() - std::strlen(kSuffix), std::string::npos, kSuffix) != 0)
            continue;
        std::string digits =
            name.substr(std::strlen(kPrefix), name.size() - std::strlen(kPrefix) - std::strlen(kSuffix));
        // At most nine digits, so the largest value, 999999999, fits pid_t and stol cannot throw.
        if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            digits.size() > 9)
            continue;
        pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == getpid())
            continue;
        SendTo(entry.path(), pid, req);
    }
}

} // namespace platform::win
