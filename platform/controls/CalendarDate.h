#pragma once
// Date arithmetic of the proleptic Gregorian calendar on SYSTEMTIME, for the month calendar, the date-time
// picker and the controls over them. Days are counted from 1970-01-01.

#include "platform/base/WinTypes.h"

namespace platform::calendar {

// The years the calendar controls accept.
inline constexpr int kMinYear = 1601;
inline constexpr int kMaxYear = 9999;

constexpr bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DaysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

constexpr bool IsValidDate(int year, int month, int day) {
    return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

inline bool IsValidDate(const SYSTEMTIME& t) {
    return IsValidDate(t.wYear, t.wMonth, t.wDay);
}

constexpr long DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

constexpr void CivilFromDays(long days, int& year, int& month, int& day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 0 for Sunday.
constexpr int DayOfWeek(int year, int month, int day) {
    const long d = DaysFromCivil(year, month, day);
    return static_cast<int>(((d % 7) + 11) % 7);
}

inline long DayNumber(const SYSTEMTIME& t) {
    return DaysFromCivil(t.wYear, t.wMonth, t.wDay);
}

// A date only, with its day of the week; the time of day is zero.
inline SYSTEMTIME MakeDate(int year, int month, int day) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wDayOfWeek = static_cast<WORD>(DayOfWeek(year, month, day));
    return t;
}

inline SYSTEMTIME DateFromDayNumber(long days) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    return MakeDate(y, m, d);
}

// The same time of day `delta` days later (earlier when negative).
inline SYSTEMTIME AddDays(const SYSTEMTIME& t, long delta) {
    SYSTEMTIME out = DateFromDayNumber(DayNumber(t) + delta);
    out.wHour = t.wHour;
    out.wMinute = t.wMinute;
    out.wSecond = t.wSecond;
    out.wMilliseconds = t.wMilliseconds;
    return out;
}

// `delta` months later, the day kept where the month has it, else its last day.
inline SYSTEMTIME AddMonths(const SYSTEMTIME& t, int delta) {
    int index = t.wYear * 12 + (t.wMonth - 1) + delta;
    int year = index / 12, month = index % 12 + 1;
    int day = t.wDay;
    if (day > DaysInMonth(year, month))
        day = DaysInMonth(year, month);
    SYSTEMTIME out = t;
    out.wYear = static_cast<WORD>(year);
    out.wMonth = static_cast<WORD>(month);
    out.wDay = static_cast<WORD>(day);
    out.wDayOfWeek = static_cast<WORD>(DayOfWeek(year, month, day));
    return out;
}

// Orders dates by day only.
inline int CompareDates(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    long x = DayNumber(a), y = DayNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace platform::calendar
