/*
 * Tests the number parsing and the caseless comparisons that carry the names of the Microsoft C
 * runtime. Parsing skips leading blanks, stops at the first character that does not fit and gives
 * 0 where no number starts.
 */
#include "platform/base/Crt.h"
#include "tests/platform/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Crt, IntegerParsing) {
    struct Case {
        const wchar_t* text;
        // int and long both clamp to 32 bits: 2147483648 becomes 2147483647 in the first two
        // columns and stays whole in the third.
        std::int64_t asInt, asLong, asInt64;
    } cases[] = {
        {L"42", 42, 42, 42},
        {L"  \t-17abc", -17, -17, -17},
        {L"+8", 8, 8, 8},
        {L"abc", 0, 0, 0},
        {L"", 0, 0, 0},
        {L"- 5", 0, 0, 0},
        {L"0x1A", 0, 0, 0},
        {L"007", 7, 7, 7},
        {L"2147483648", 2147483647, 2147483647, 2147483648LL},
        {L"-2147483649", -2147483647 - 1, -2147483647 - 1, -2147483649LL},
        {L"20240309123045", 2147483647, 2147483647, 20240309123045LL},
        {L"99999999999999999999", 2147483647, 2147483647, std::numeric_limits<std::int64_t>::max()},
        {L"-9223372036854775808", -2147483647 - 1, -2147483647 - 1, std::numeric_limits<std::int64_t>::min()},
        {L"１２", 0, 0, 0}, // full-width digits are not digits here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_wtoi(c.text), c.asInt);
        EXPECT_EQ(_ttoi(c.text), c.asInt);
        EXPECT_EQ(_wtol(c.text), c.asLong);
        EXPECT_EQ(_wtoi64(c.text), c.asInt64);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
}

TEST(Crt, FloatParsingIgnoresTheCLocale) {
    // Under this locale the C library would read "2,5" as 2.5; here the comma ends the number and
    // leaves 2.
    DecimalCommaLocale locale; // numbers still read with a decimal point
    struct Case {
        const wchar_t* text;
        double want;
    } cases[] = {
        {L"3.25", 3.25}, {L"  -0.5kg", -0.5}, {L"1e3", 1000.0}, {L".5", 0.5}, {L"abc", 0.0}, {L"2,5", 2.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(_wtof(c.text), c.want);
    EXPECT_TRUE(std::isinf(_wtof(L"1e999")));
    EXPECT_EQ(_wtof(nullptr), 0.0);
}

TEST(Crt, CaseInsensitiveComparison) {
    EXPECT_EQ(_wcsicmp(L"Patch.UI", L"patch.ui"), 0);
    EXPECT_LT(_wcsicmp(L"abc", L"ABD"), 0);
    EXPECT_GT(_wcsicmp(L"abcd", L"ABC"), 0);
    // '_' (0x5F) lies between 'A' (0x41) and 'a' (0x61), so folding to upper case would reverse
    // this order.
    EXPECT_LT(_wcsicmp(L"_", L"a"), 0); // compared in lower case
    EXPECT_NE(_wcsicmp(L"Ä", L"ä"), 0); // ASCII letters only
    EXPECT_EQ(_wcsnicmp(L"BMPfile", L"bmpX", 3), 0);
    // The fourth character, f against X, is the first that differs.
    EXPECT_NE(_wcsnicmp(L"BMPfile", L"bmpX", 4), 0);
    EXPECT_EQ(_stricmp("JPG", "jpg"), 0);
    EXPECT_GT(_stricmp("\xB0\x54", "\xB0\x53"), 0);
    EXPECT_EQ(_strnicmp("PNGx", "pngy", 3), 0);
    // A null pointer compares as an empty string.
    EXPECT_EQ(_stricmp(nullptr, ""), 0);
}
