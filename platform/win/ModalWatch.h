#pragma once
// Test programs only: a modal dialog or a lone box still open a set time after it began is one nobody will
// answer. The process writes which one (its title and text) to stderr and ends with kUnansweredModalExitCode, so
// its test fails then rather than at the runner's time-out. Without a time set (the program never sets one)
// nothing is watched. Only the innermost loop of a thread counts: when it ends, the one below it has its full
// time again.

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::win {

inline constexpr int kUnansweredModalExitCode = 86;

// Test programs only: the time after which a modal loop is taken for one nobody answers; zero turns the watch
// off. Loops already running keep the time they began with.
void SetModalWatchLimit(std::chrono::seconds limit);

class ModalWatch {
public:
    // On the loop's own thread, as the loop begins; `what` names the dialog or box.
    explicit ModalWatch(std::wstring what);
    ~ModalWatch();
    // Names the next modal dialog this thread runs, for a dialog whose text its child windows do not hold.
    static void NameTheNext(std::wstring what);
    // The name given by NameTheNext, taken once; empty when none was given.
    static std::wstring TakeTheNextName();
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

private:
    std::uint64_t m_id{0};
};

} // namespace platform::win
