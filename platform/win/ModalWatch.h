#pragma once
// Test runs only: a modal dialog or a lone box still open QX_TEST_MODAL_SECONDS seconds after it began (the test
// runner sets the variable) is one nobody will answer. The process writes which one (its title and text) to
// stderr and ends with kUnansweredModalExitCode, so its test fails then rather than at the runner's time-out.
// Without the variable nothing is watched. Only the innermost loop of a thread counts: when it ends, the one
// below it has its full time again.

#include <cstdint>
#include <string>

namespace platform::win {

inline constexpr int kUnansweredModalExitCode = 86;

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
