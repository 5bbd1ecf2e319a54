/*
 * Reads the Linux clocks and hands out their values in Windows units. Wall time goes through
 * BreakDown, which fills a SYSTEMTIME from the real-time clock. Tick counts and the process's
 * uptime use the boot-time clock, while the performance counter uses the monotonic one, which
 * stops during suspend, so values of the two must not be mixed.
 */
#include "platform/sys/Time.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <unistd.h>
#include <ctime>
#include <thread>

namespace {

constexpr LONGLONG kNanosecondsPerSecond = 1'000'000'000;

void BreakDown(LPSYSTEMTIME out, bool local) {
    if (!out)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    if (local) {
        // The conversion takes the C library's time-zone lock: busy threads (the log's callers) convert each
        // second once.
        thread_local time_t cachedSecond = -1;
        thread_local std::tm cachedParts{};
        // Only the broken-down second is cached; the milliseconds below come from the fresh
        // reading.
        if (now.tv_sec != cachedSecond) {
            localtime_r(&now.tv_sec, &cachedParts);
            cachedSecond = now.tv_sec;
        }
        parts = cachedParts;
    } else {
        gmtime_r(&now.tv_sec, &parts);
    }
    out->wYear = static_cast<WORD>(parts.tm_year + 1900);
    out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out->wDay = static_cast<WORD>(parts.tm_mday);
    out->wHour = static_cast<WORD>(parts.tm_hour);
    out->wMinute = static_cast<WORD>(parts.tm_min);
    // A leap second shows as :59, as SYSTEMTIME has no :60.
    out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
    out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1'000'000);
}

ULONGLONG MillisecondsSince(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1'000'000;
}

} // namespace

void GetLocalTime(LPSYSTEMTIME time) {
    BreakDown(time, true);
}
void GetSystemTime(LPSYSTEMTIME time) {
    BreakDown(time, false);
}

ULONGLONG GetTickCount64() {
    return MillisecondsSince(CLOCK_BOOTTIME);
}
// Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; unsigned subtraction still
// gives the right interval across one wrap.
DWORD GetTickCount() {
    return static_cast<DWORD>(GetTickCount64());
}
DWORD timeGetTime() {
    return GetTickCount();
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BOOL QueryPerformanceCounter(PLARGE_INTEGER count) {
    if (!count)
        return FALSE;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // A count is one nanosecond, matching the frequency below: 2 s and 5 ns give 2000000005.
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(PLARGE_INTEGER frequency) {
    if (!frequency)
        return FALSE;
    frequency->QuadPart = kNanosecondsPerSecond;
    return TRUE;
}

ULONGLONG GetProcessUptimeMs() {
    // The process's start in clock ticks since boot (field 22 of its stat), against the boot-time clock.
    static const long long startMs = [] {
        std::ifstream in("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The command name, field 2, stands in parentheses and may itself hold spaces or
        // parentheses, so fields are counted from the last one. Skipping it and the space after it
        // makes the first field read number 3.
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            return -1LL;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; fields >> field; ++i)
            if (i == 22)
                return std::stoll(field) * 1000 / sysconf(_SC_CLK_TCK);
        return -1LL;
    }();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // An unknown start, or one ahead of the clock, gives 0 and not a huge unsigned difference.
    return startMs < 0 || nowMs < startMs ? 0 : static_cast<ULONGLONG>(nowMs - startMs);
}
