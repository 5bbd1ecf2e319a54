#pragma once
// The program's copy of the server's clock and the daily clearing time. The clock is set from the server
// (1299, UI thread), ticks once a second on a timer-queue thread and answers the server time (1332, UI
// thread). Lock order where both are held: clock lock, then time lock.

#include "platform/base/String.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

struct ClockTime {
    int hour{0};
    int minute{0};
    int second{0};
    bool operator==(const ClockTime&) const = default;
};

class ServerClock {
public:
    // What a test replaces: the calendar time now and the random source of the clearing delay.
    struct Sources {
        std::function<std::time_t()> now{[] { return std::time(nullptr); }};
        std::function<void(unsigned seed)> seed{[](unsigned seed) { std::srand(seed); }};
        std::function<int()> random{[] { return std::rand(); }};
    };

    ServerClock() = default;
    explicit ServerClock(Sources sources) : m_sources(std::move(sources)) {}

    // From "ClearTime" (hhmm) and "Random_CT" (seconds); the log receives the two lines of the set-up.
    void SetUpClearingTime(int clearTime, int randomSeconds, const std::function<void(const CString&)>& log);
    ClockTime ClearingTime() const;

    // True for the 17-digit text Sync takes.
    static bool IsClockText(const CString& text);
    // Sets the clock from a 17-digit text; answers the milliseconds past the second, or -1 when the text
    // is not one.
    int Sync(const CString& text);
    // One second on; true when the new time is the clearing time.
    bool Tick(ClockTime& now);
    ClockTime Now() const;
    // The server time in calendar seconds; before any sync, the current time on the same scale.
    std::int64_t ServerTime() const;

private:
    Sources m_sources;
    // Both written on the UI thread and read by the tick on the timer-queue thread: under m_clockLock.
    mutable std::mutex m_clockLock;
    ClockTime m_clearing{8, 20, 0};
    ClockTime m_clock;
    mutable std::mutex m_timeLock;
    std::int64_t m_serverTime{0};
};

// The program's clock.
ServerClock& GetServerClock();

// The tick run by the timer queue (parameter unused).
void ClearTimeTick(void* parameter, unsigned char fired);
// How many timed-out ticks' texts are kept for the main window (timer-queue thread; for tests).
std::size_t ClockTickTextsSetAside();
// Reads [PEXO] of SYS/SET/SystemSetting.ini and sets the clearing time up (first main window only).
void SetUpClearingTimeFromSettings();
// 1299: restarts the clock's timer phase-aligned to the server's milliseconds; false when ignored.
bool SyncServerClock(const CString* text);
