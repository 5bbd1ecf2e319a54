#pragma once
// A read registered before main, so that it runs after the destructors of every static made later (lazily), as a
// timer or network thread that still works while the process exits would. A test sets it in a death test's child
// and ends that child with std::exit; the read ends the child with its own code.

#include <atomic>
#include <cstdlib>

namespace testsupport {

inline std::atomic<void (*)()> g_readAtExit{nullptr};
inline const int g_readAtExitRegistered = std::atexit([] {
    if (auto read = g_readAtExit.load())
        read();
});

} // namespace testsupport
