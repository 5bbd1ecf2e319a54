#include "program/StartSignals.h"

#include "platform/sys/Thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cstdint>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <system_error>
#include <thread>

void IgnoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGXFSZ, &action, nullptr);
}

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Written to the pipe in place of a signal's number: the watcher ends.
constexpr unsigned char kStopWatching = 0;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free,
              "the handler may touch only lock-free atomics");

// The pipe lives as long as the process: a handler that began before RemoveEndSignals may still write to it.
int g_pipe[2] = {-1, -1};
// The first end signal of the run (0: none yet) and when it came, on the monotonic clock.
std::atomic<int> g_first{0};
std::atomic<std::int64_t> g_firstAtMs{0};
// A session manager sends SIGHUP right after SIGTERM to end a session: another signal this soon after the first is
// the same end, and the close under way goes on.
constexpr std::int64_t kSameEndMs = 2000;

std::int64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
struct sigaction g_before[std::size(kEndSignals)];
bool g_installed[std::size(kEndSignals)] = {};
std::function<void(int)> g_ask;
std::thread g_watcher;

// Async-signal-safe: lock-free atomics, clock_gettime, write, signal and raise only. The same signal again, or any
// of them later than a session manager's pair, ends the process at once.
void OnEndSignal(int signal) {
    const int savedErrno = errno;
    const std::int64_t now = MonotonicMs();
    int first = 0;
    if (g_first.compare_exchange_strong(first, signal)) {
        g_firstAtMs = now;
        const unsigned char number = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    } else if (first == signal || now - g_firstAtMs.load() > kSameEndMs) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = savedErrno;
}

void Watch() {
    while (true) {
        unsigned char number = kStopWatching;
        const ssize_t got = ::read(g_pipe[0], &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || number == kStopWatching)
            return;
        if (g_ask)
            g_ask(number);
    }
}

} // namespace

void InstallEndSignals(std::function<void(int signal)> ask) {
    RemoveEndSignals();
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC) != 0)
        return;
    // A full pipe never holds a handler up; one byte is all a run ever writes.
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    // A signal that came while the last watcher stopped is not this run's.
    const int flags = ::fcntl(g_pipe[0], F_GETFL);
    ::fcntl(g_pipe[0], F_SETFL, flags | O_NONBLOCK);
    for (unsigned char stale = 0; ::read(g_pipe[0], &stale, 1) == 1;) {
    }
    ::fcntl(g_pipe[0], F_SETFL, flags);
    g_ask = std::move(ask);
    try {
        g_watcher = platform::sys::StartThread([] { Watch(); });
    } catch (const std::system_error&) {
        g_ask = nullptr;
        return; // the signals keep ending the process where it stands
    }
    g_first = 0;
    struct sigaction action {};
    action.sa_handler = &OnEndSignal;
    // One handler at a time; the other threads' calls go on where the signal met them.
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        struct sigaction before {};
        if (::sigaction(kEndSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        g_before[i] = before;
        g_installed[i] = ::sigaction(kEndSignals[i], &action, nullptr) == 0;
    }
}

void RemoveEndSignals() {
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i) {
        if (g_installed[i])
            ::sigaction(kEndSignals[i], &g_before[i], nullptr);
        g_installed[i] = false;
    }
    if (g_watcher.joinable()) {
        const unsigned char stop = kStopWatching;
        [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &stop, 1);
        g_watcher.join();
    }
    g_ask = nullptr;
}
