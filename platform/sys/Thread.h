#pragma once
// Threads of the program's own. Each starts on an alternate signal stack, so that a crash handler installed
// with SA_ONSTACK still runs when the thread's own stack has run out.

#include <thread>
#include <utility>

namespace platform::sys {

// Gives the calling thread an alternate signal stack of its own, released when the thread ends; does nothing
// when the thread has one already (the main thread's, or one a sanitizer set up).
void UseAltSignalStack();

// Has every handler of the fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) run on the alternate
// stack. A library that puts its own handler in front of the crash handler, and hands on what is not its own,
// leaves a thread whose stack ran out no stack to run it on; the kernel then ends the process without a word.
// Signals left at their default or ignored stay as they are.
void RunFaultHandlersOnAltStack();

// Test programs only: from now on StartThread asks `refuse` first and, when it says so, fails as when the system
// has no thread to give (std::system_error, EAGAIN). Null: threads start as usual.
void SetThreadStartHook(bool (*refuse)());

// Throws what a failed thread start throws when the hook refuses the start.
void ThrowWhenThreadStartRefused();

// Starts `body` on a new thread that takes its alternate signal stack first.
template <typename Body> std::thread StartThread(Body&& body) {
    ThrowWhenThreadStartRefused();
    return std::thread([body = std::forward<Body>(body)]() mutable {
        UseAltSignalStack();
        body();
    });
}

} // namespace platform::sys
