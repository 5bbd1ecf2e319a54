#include "platform/sys/Thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <memory>
#include <system_error>

namespace platform::sys {

namespace {
// Room for the crash handler's own frames, far above what the signal frame itself takes.
constexpr std::size_t kAltStackSize = 64 * 1024;
std::atomic<bool (*)()> g_threadStartHook{nullptr};
} // namespace

void SetThreadStartHook(bool (*refuse)()) {
    g_threadStartHook.store(refuse);
}

void ThrowWhenThreadStartRefused() {
    if (auto* refuse = g_threadStartHook.load(); refuse && refuse())
        throw std::system_error(EAGAIN, std::generic_category(), "no thread can be started");
}

void UseAltSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    // Lives as long as its thread may take a signal: released, after the thread stops using it, when the
    // thread ends.
    struct AltStack {
        std::unique_ptr<char[]> memory{new char[kAltStackSize]};
        ~AltStack() {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    };
    static thread_local AltStack owned;
    stack_t stack{};
    stack.ss_sp = owned.memory.get();
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);
}

void RunFaultHandlersOnAltStack() {
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) != 0 || (action.sa_flags & SA_ONSTACK))
            continue;
        if (!(action.sa_flags & SA_SIGINFO) && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN))
            continue;
        action.sa_flags |= SA_ONSTACK;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace platform::sys
