/*
 * Parses numbers and compares text without regard to case, giving the same results whatever locale
 * the process has set. The integer functions share ParseInteger and differ in the limits they
 * pass; the comparisons share CompareNoCase, where a full comparison is one with the largest
 * possible count.
 */
#include "platform/base/Crt.h"

#include <clocale>
#include <cmath>
#include <cwchar>
#include <limits>
#include <locale.h>
#include <string>

namespace {

template <class Ch> bool IsSpace(Ch c) {
    return c == Ch(' ') || (c >= Ch('\t') && c <= Ch('\r'));
}

// Leading decimal digits after white space and an optional sign, clamped to [lo, hi].
std::int64_t ParseInteger(const wchar_t* s, std::int64_t lo, std::int64_t hi) {
    if (!s)
        return 0;
    while (IsSpace(*s))
        ++s;
    const bool negative = *s == L'-';
    if (*s == L'-' || *s == L'+')
        ++s;
    // Accumulate as a negative number, whose range holds the magnitude of the lowest value.
    std::int64_t value = 0;
    bool overflow = false;
    for (; *s >= L'0' && *s <= L'9'; ++s) {
        const int digit = *s - L'0';
        // Tests before multiplying, since signed overflow is undefined. The division rounds toward
        // zero, so the limit is exact: -922337203685477580 still accepts the digit 8 but not 9.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10)
            overflow = true;
        else
            value = value * 10 - digit;
    }
    if (overflow)
        return negative ? lo : hi;
    // Compared before negating, because the lowest 64-bit value has no positive counterpart.
    if (!negative)
        return value < -hi ? hi : -value;
    return value < lo ? lo : value;
}

template <class Ch> int Fold(Ch c) {
    // Through the unsigned type, so bytes from 0x80 up sort after ASCII instead of before it.
    const auto u = static_cast<std::make_unsigned_t<Ch>>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<int>(u - 'A' + 'a') : static_cast<int>(u);
}

template <class Ch> int CompareNoCase(const Ch* a, const Ch* b, std::size_t count) {
    static const Ch empty[1] = {};
    a = a ? a : empty;
    b = b ? b : empty;
    for (std::size_t i = 0; i < count; ++i) {
        const int x = Fold(a[i]), y = Fold(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
        // Both texts end here, so nothing past a terminator is read, even with an unlimited count.
        if (x == 0)
            break;
    }
    return 0;
}

// Created once and kept for the life of the process; it fixes the decimal point to "." for _wtof.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

} // namespace

int _wtoi(const wchar_t* text) {
    return static_cast<int>(ParseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

long _wtol(const wchar_t* text) {
    return static_cast<long>(ParseInteger(text, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

__int64 _wtoi64(const wchar_t* text) {
    return ParseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

double _wtof(const wchar_t* text) {
    return text ? wcstod_l(text, nullptr, CLocale()) : 0.0;
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
    return CompareNoCase(a, b, std::numeric_limits<std::size_t>::max());
}
int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count) {
    return CompareNoCase(a, b, count);
}
int _stricmp(const char* a, const char* b) {
    return CompareNoCase(a, b, std::numeric_limits<std::size_t>::max());
}
int _strnicmp(const char* a, const char* b, std::size_t count) {
    return CompareNoCase(a, b, count);
}
