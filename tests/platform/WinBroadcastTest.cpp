// The cross-process broadcast: a registered message sent to HWND_BROADCAST by a second process reaches this
// process's top-level windows, with the shared memory readable while it is handled.

#include "WinTestSupport.h"

#include "platform/base/CodePage.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/RuntimeFolder.h"
#include "platform/sys/SharedMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts a child program that broadcasts a registered message, and receives it in a window of this
// process whose handler reads the accompanying text from a named file mapping. The handler runs
// while this process pumps messages, so the test keeps pumping both until the text arrives and
// until the child, which waits for the answer, has exited. A second test connects to this
// process's own listener socket, sends bytes that form no request and expects the connection to
// end without a reply.
extern char** environ;

using namespace wintest;
using namespace std::chrono_literals;

namespace win_broadcast_test {

namespace {

// Returns the new process id, or -1 if the start failed. The argv pointers refer into the strings
// of `all`, so that vector must not change once they are collected; the list ends in the null
// pointer that posix_spawn requires.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> all{QX_WIN_CHILD_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, all[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The child's exit code, or -1 when it did not end within the time (it is then killed).
int WaitChild(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // WNOHANG gives 0 while the child still runs, so the loop looks again every 5 ms. A child
        // ended by a signal has no exit code and also yields -1.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    waitpid(pid, &status, 0);
    return -1;
}

} // namespace

TEST(WinBroadcast, RegisteredMessageReachesTheWindowsOfAnotherProcess) {
    // The process id in both names keeps test runs going on at the same time apart.
    std::string tag = std::to_string(getpid());
    std::string name = "##QX_BROADCAST_TEST_" + tag + "##";
    std::string mapping = "QX-BROADCAST-TEST-" + tag;
    UINT msg = RegisterWindowMessageW(platform::FromUtf8(name));
    // Registered messages lie from 0xC000 to 0xFFFF; a failed registration returns 0 and stops the
    // test here.
    ASSERT_GE(msg, 0xC000u);

    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP);
    std::wstring received;
    WPARAM receivedWParam = 0;
    int stray = 0;
    w.handler = [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 77)
            ++stray;
        if (m != msg)
            return std::nullopt;
        receivedWParam = wp;
        // Creating a mapping under a name that already exists opens the existing one, so this
        // reaches the memory the child filled.
        HANDLE block =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, platform::FromUtf8(mapping));
        if (block) {
            if (auto* view = static_cast<const wchar_t*>(MapViewOfFile(block, FILE_MAP_ALL_ACCESS, 0, 0, 0))) {
                // Copies the text up to its terminating null, which has to happen before the view
                // is unmapped.
                received = view;
                UnmapViewOfFile(view);
            }
            CloseHandle(block);
        }
        return 1;
    };

    pid_t child = Spawn({name, mapping, "第二個程式 argument"});
    ASSERT_GT(child, 0);
    auto end = std::chrono::steady_clock::now() + 10s;
    // No lock is needed on `received`: the handler that sets it runs on this thread, inside the
    // pump.
    while (received.empty() && std::chrono::steady_clock::now() < end) {
        platform::headless::PumpMessages();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(received, L"第二個程式 argument");
    EXPECT_EQ(receivedWParam, 1116u);
    // The child returns once this process answered.
    end = std::chrono::steady_clock::now() + 5s;
    // Stays -1 if the child never ends in time; -2 marks an end by signal, so neither can pass for
    // exit code 0.
    int code = -1;
    while (std::chrono::steady_clock::now() < end) {
        platform::headless::PumpMessages();
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            // Marks the child as collected, so the fallback below does not wait for or kill an id
            // that is no longer ours.
            child = -1;
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (child > 0)
        WaitChild(child, 1s);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(stray, 0); // unregistered messages stay in their process
}

TEST(WinBroadcast, MalformedRequestsAreIgnored) {
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP); // starts this process's listener
    auto path = platform::RuntimeFolder() / ("qxwin-" + std::to_string(getpid()) + ".sock");
    ASSERT_TRUE(std::filesystem::exists(path));
    // One byte, 64 bytes of 0xFF, and a connection that closes its sending side without any data.
    for (std::string junk : {std::string("x"), std::string(64, '\xFF'), std::string()}) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The zeroed address and the size less one keep the path terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // The listener may close first; MSG_NOSIGNAL turns that into an error return instead of a
        // SIGPIPE that would end the test process.
        if (!junk.empty())
            send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        // Closes only the sending side: the listener sees the end of the input while a reply could
        // still be read.
        shutdown(fd, SHUT_WR);
        char reply[8];
        // No answer: the listener drops what it cannot read as a request.
        pollfd pfd{fd, POLLIN, 0};
        ASSERT_GE(poll(&pfd, 1, 3000), 0);
        // 0 is an orderly close and -1 an error such as a reset; a positive count would be a
        // reply.
        EXPECT_LE(recv(fd, reply, sizeof(reply), 0), 0);
        close(fd);
    }
    // Shows that the window does log messages, so the check below cannot pass merely on an empty
    // log.
    EXPECT_EQ(w.log.size() > 0, true);
    EXPECT_FALSE(std::any_of(w.log.begin(), w.log.end(), [](const Received& r) { return r.msg >= 0xC000; }));
}

} // namespace win_broadcast_test
