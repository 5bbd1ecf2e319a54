/*
 * Compares the Win32-style time calls with the C library and POSIX as both run live. Calendar
 * fields are held against localtime_r and gmtime_r, tick counters against a short Sleep, and
 * process and thread ids against getpid.
 */
#include "platform/sys/Time.h"
#include "platform/sys/Process.h"

#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

TEST(Time, LocalTimeMatchesTheCalendar) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    std::time_t now = std::time(nullptr);
    std::tm expected{};
    localtime_r(&now, &expected);
    // tm_year counts from 1900 and tm_mon from 0, while SYSTEMTIME holds the full year and months
    // from 1, so tm_year 124 must match 2024.
    EXPECT_EQ(local.wYear, expected.tm_year + 1900);
    EXPECT_EQ(local.wMonth, expected.tm_mon + 1);
    EXPECT_EQ(local.wDayOfWeek, expected.tm_wday);
    EXPECT_LT(local.wMilliseconds, 1000);
    EXPECT_LT(local.wSecond, 60);

    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    std::tm utcExpected{};
    gmtime_r(&now, &utcExpected);
    EXPECT_EQ(utc.wYear, utcExpected.tm_year + 1900);
}

TEST(Time, ClocksAdvanceWithSleep) {
    ULONGLONG ticks = GetTickCount64();
    DWORD mm = timeGetTime();
    LARGE_INTEGER counter{}, frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    Sleep(20);
    LARGE_INTEGER after{};
    QueryPerformanceCounter(&after);
    EXPECT_GE(GetTickCount64() - ticks, 19u);
    // The bound leaves a millisecond for rounding, and the unsigned subtraction stays right if the
    // 32-bit count wraps between the readings.
    EXPECT_GE(timeGetTime() - mm, 19u);
    // Multiplying first keeps the fraction: 200,000 counts at 10,000,000 per second give 20, where
    // dividing first would give 0.
    EXPECT_GE((after.QuadPart - counter.QuadPart) * 1000 / frequency.QuadPart, 19);
    // Bracketed, since the millisecond may turn between two readings.
    ULONGLONG before64 = GetTickCount64();
    DWORD ticks32 = GetTickCount();
    ULONGLONG after64 = GetTickCount64();
    EXPECT_GE(ticks32, static_cast<DWORD>(before64));
    EXPECT_LE(ticks32, static_cast<DWORD>(after64));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(getpid())); // the main thread's id is the process's
}
