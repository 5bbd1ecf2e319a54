#pragma once
// The tick rule shared by the multimedia timers and the timer queues.

#include <chrono>

namespace platform::sys {

// The next tick after `lastDue` that is still ahead of `now`: ticks an overrunning callback missed are
// dropped, and the timer keeps its phase.
template <class Clock>
typename Clock::time_point NextTick(typename Clock::time_point lastDue, typename Clock::duration period,
                                    typename Clock::time_point now) {
    typename Clock::time_point next = lastDue + period;
    if (next <= now)
        next += ((now - next) / period + 1) * period;
    return next;
}

} // namespace platform::sys
