/*
 * Tests the conversions between wide text and Big5, UTF-8 and UTF-16, first through the platform
 * helpers and then through the Windows-style calls. The helpers never fail on bad input but put a
 * substitute in its place, whereas the Windows-style calls answer 0 and set the last error when a
 * buffer is too small, an argument is wrong or a strict flag meets bad text. The last test runs
 * the Big5 helpers on several threads at once.
 */
#include "platform/base/CodePage.h"
#include "tests/platform/PrintString.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace code_page_test {

namespace {
// Four characters of two bytes each. The second byte, 0x54, is also an ASCII letter, so the bytes
// are right only when read in pairs.
const std::string kMessageBig5 = "\xB0\x54\xAE\xA7\xB3\x71\xAA\xBE"; // "訊息通知"
}

TEST(CodePage, AnsiIsBig5) {
    // The rest of the file leans on this: CP_ACP and the helpers called without a code page mean
    // Big5.
    EXPECT_EQ(GetACP(), 950u);
    EXPECT_EQ(platform::ToNarrow(L"訊息通知").View(), kMessageBig5);
    EXPECT_EQ(platform::ToWide(kMessageBig5), L"訊息通知");
    EXPECT_EQ(platform::ToWide(platform::ToNarrow(L"訊息通知", 950), 950), L"訊息通知");
    EXPECT_EQ(platform::ToNarrow(L"a许b").View(), "a?b"); // simplified form: not in Big5
    EXPECT_EQ(platform::ToNarrow(L"x😀y").View(), "x?y");
    EXPECT_EQ(platform::ToNarrow(std::wstring_view(L"\xD83D\xDE00", 2)).View(), "?"); // a pair is one character
}

// A lead byte with no valid trail byte costs one question mark and does not swallow what follows:
// B0 20 gives "?" and then the space.
TEST(CodePage, BrokenBig5BecomesQuestionMarks) {
    struct Case {
        std::string in;
        const wchar_t* want;
    } cases[] = {
        {"\xB0", L"?"}, // lead byte at the end
        {"a\xB0\x54z", L"a訊z"},
        {"\xB0"
         "\x20",
         L"? "}, // lead byte without a trail byte
        {"\xFF"
         "a",
         L"?a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ToWide(c.in), c.want) << c.in;
}

TEST(CodePage, Utf8) {
    EXPECT_EQ(platform::ToUtf8(L"訊息😀").View(), "\xE8\xA8\x8A\xE6\x81\xAF\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::FromUtf8("\xE8\xA8\x8A\xE6\x81\xAF\xF0\x9F\x98\x80"), L"訊息😀");
    // The two surrogates are joined before encoding: D83D DE00 is U+1F600, which takes four bytes,
    // not three for each half.
    EXPECT_EQ(platform::ToUtf8(std::wstring_view(L"\xD83D\xDE00", 2)).View(), "\xF0\x9F\x98\x80");
    // A surrogate without its partner has no UTF-8 form, so U+FFFD is written, as EF BF BD.
    EXPECT_EQ(platform::ToUtf8(std::wstring_view(L"a\xD800z", 3)).View(), "a\xEF\xBF\xBDz");
    // The explicit lengths carry the NUL through; a length found by searching for the end would
    // stop after "a".
    EXPECT_EQ(platform::FromUtf8(std::string_view("a\0b", 3)), CString(L"a\0b", 3));
}

// The longest valid start of a sequence becomes one U+FFFD. E8 A8 could begin a character, so it
// gives one; in E0 80 AF the 80 may not follow E0, so each of the three bytes gives its own.
TEST(CodePage, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string in;
        const wchar_t* want;
    } cases[] = {
        {"\x80", L"\xFFFD"},
        {"a\xC3", L"a\xFFFD"},                             // cut short at the end
        {"\xC3(", L"\xFFFD("},                             // missing continuation
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                     // overlong
        {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},           // overlong three-byte form
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"}, // beyond U+10FFFF
        {"\xE8\xA8", L"\xFFFD"},                           // one maximal subpart, one replacement
        {"\xE8\xA8z", L"\xFFFDz"},
        {"\xF0\x9F\x98", L"\xFFFD"},
        {"\xFE\xFF", L"\xFFFD\xFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::FromUtf8(c.in), c.want) << c.in;
}

TEST(CodePage, MultiByteToWideCharFollowsWindows) {
    // -1: NUL-terminated, the NUL counted.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
    // With a length given, no NUL is counted. An output size of 0 only asks for the room needed.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, nullptr, 0), 2);
    wchar_t buf[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kMessageBig5.c_str(), -1, buf, 8), 5);
    EXPECT_EQ(std::wstring(buf), L"訊息通知");
    SetLastError(0);
    // Four characters fit, but the NUL that -1 includes makes five.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kMessageBig5.c_str(), -1, buf, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A length of 0 is an error, not an empty conversion.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 0, buf, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, buf, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, buf, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The same bad byte is replaced without the flag and refused with MB_ERR_INVALID_CHARS.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, buf, 8), 2);
    EXPECT_EQ(buf[1], L'\xFFFD');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buf, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, WideCharToMultiByteFollowsWindows) {
    char buf[16];
    // Starts as TRUE so that the check below shows the call itself clears it.
    BOOL usedDefault = TRUE;
    // Four characters of two bytes and the NUL make nine.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"訊息通知", -1, nullptr, 0, nullptr, nullptr), 9);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"訊息通知", -1, buf, 16, nullptr, &usedDefault), 9);
    EXPECT_EQ(std::string(buf), kMessageBig5);
    EXPECT_FALSE(usedDefault);
    // The given length leaves the output without a NUL, so the check reads exactly two bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"许a", 2, buf, 16, nullptr, &usedDefault), 2);
    EXPECT_EQ(std::string(buf, 2), "?a");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"许a", 2, buf, 16, "*", nullptr), 2);
    EXPECT_EQ(std::string(buf, 2), "*a");
    SetLastError(0);
    // Two Big5 characters need four bytes, one more than offered.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"訊息", 2, buf, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // UTF-8 takes no default character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, buf, 16, nullptr, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"訊", -1, buf, 16, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(buf), "\xE8\xA8\x8A");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, L"\xD800", 1, buf, 16, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, Utf16RoundTrip) {
    const CString text(L"訊😀a");
    const std::u16string utf16 = platform::ToUtf16(text);
    EXPECT_EQ(utf16, u"訊\xD83D\xDE00"
                     u"a");
    EXPECT_EQ(platform::FromUtf16(utf16), text);
    // Unlike the way to UTF-8, the way to UTF-16 and back keeps a lone surrogate as it is.
    const std::u16string lone = u"\xDC00x";
    EXPECT_EQ(platform::ToUtf16(platform::FromUtf16(lone)), lone);
}

TEST(CodePage, ConversionsRunOnManyThreads) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, and the counts are read only after every join, so no
    // lock is needed.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 2000; ++i) {
                if (platform::ToWide(platform::ToNarrow(L"訊息通知许")) != L"訊息通知?")
                    ++failures[t];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

} // namespace code_page_test
