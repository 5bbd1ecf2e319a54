/*
 * Checks the formatting of the wide and narrow strings against exact expected text, following
 * Windows rules where they differ from the C library here. W and N pass typed arguments to Format,
 * while WideV and NarrowV go through a C argument list to FormatV, where the format alone tells
 * what to read. Most tests fill a table of results and expectations and compare them in a loop.
 * The others cover reads past the end of unterminated text, a string formatted from itself, and a
 * C locale with a decimal comma.
 */
#include "platform/base/String.h"
#include "tests/platform/DecimalCommaLocale.h"
#include "tests/platform/PrintString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace format_test {

namespace {

// The arguments keep their types on the way to Format, so a CString can be passed without
// GetString, and a number's real width is known there.
template <class... A> CString W(const wchar_t* format, const A&... args) {
    CString s;
    s.Format(format, args...);
    return s;
}

template <class... A> CStringA N(const char* format, const A&... args) {
    CStringA s;
    s.Format(format, args...);
    return s;
}

// A C argument list carries no types, so each argument must have exactly the size that its
// conversion reads.
CString WideV(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    CString s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

CStringA NarrowV(const char* format, ...) {
    va_list args;
    va_start(args, format);
    CStringA s;
    s.FormatV(format, args);
    va_end(args);
    return s;
}

// Two characters of two bytes each. The second byte, 0x54, is also the letter T, so code that goes
// byte by byte would take it for a character of its own.
const char* const kBig5 = "\xB0\x54\xAE\xA7"; // "訊息"

// Bytes that end where a page no one may read begins, so reading one byte past them faults.
class TextBeforeGuardPage {
public:
    explicit TextBeforeGuardPage(std::string_view bytes) {
        // Protection works on whole pages, so two are mapped and the second is closed to access.
        // The text is moved up against the border: with pages of 4096 bytes, two bytes start at
        // 4094. It must not be longer than one page.
        m_page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure the text stays null, which the test checks for before using it.
        if (p == MAP_FAILED)
            return;
        m_base = static_cast<char*>(p);
        mprotect(m_base + m_page, m_page, PROT_NONE);
        m_text = m_base + m_page - bytes.size();
        bytes.copy(m_text, bytes.size());
    }
    ~TextBeforeGuardPage() {
        if (m_base)
            munmap(m_base, 2 * m_page);
    }
    TextBeforeGuardPage(const TextBeforeGuardPage&) = delete;
    TextBeforeGuardPage& operator=(const TextBeforeGuardPage&) = delete;

    const char* Text() const { return m_text; }

private:
    std::size_t m_page{0};
    char* m_base{nullptr};
    char* m_text{nullptr};
};

// The result is formatted while the table is being built, so a failed comparison shows both texts
// but not the format behind them.
struct WideCase {
    CString got;
    const wchar_t* want;
};

struct NarrowCase {
    CStringA got;
    const char* want;
};

} // namespace

TEST(Format, WideStringsAndCharacters) {
    const CString message(L"訊息");
    // Width and precision count wide characters here: the two characters of the message get two
    // spaces in a field of 4. For `.*` the precision is taken from the arguments just before the
    // string.
    const WideCase cases[] = {
        {W(L"%s", message), L"訊息"}, // a CString passed as it is
        {W(L"%s", L"訊息"), L"訊息"},
        {W(L"更新%s跳動點", message.GetString()), L"更新訊息跳動點"},
        {W(L"%S", kBig5), L"訊息"}, // the other width, from the ANSI code page
        {W(L"%hs", kBig5), L"訊息"},
        {W(L"%ls|%ws", L"訊", L"息"), L"訊|息"},
        {W(L"%s", CStringA(kBig5)), L"訊息"},
        {W(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {W(L"%5s|%-5s|%.1s|%05s", L"ab", L"ab", L"訊息", L"x"), L"   ab|ab   |訊|0000x"},
        {W(L"%4s|%.*s", message, 1, L"abc"), L"  訊息|a"},
        {W(L"%c%c", L'訊', L'a'), L"訊a"},
        {W(L"%C%hc%lc", 'A', 'b', L'息'), L"Ab息"},
        {W(L"%3c|%-3c|", L'x', L'y'), L"  x|y  |"},
        {W(L"%c", 0x8A0A), L"訊"}, // an int as a wide character
        {W(L"%%|100%%"), L"%|100%"},
        {W(L"%s\\USER\\SET\\DEBUG.INI", L"/opt/qx"), L"/opt/qx\\USER\\SET\\DEBUG.INI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, NarrowStringsAndCharacters) {
    // Here width counts bytes: the four bytes of the converted text get two spaces in a field of
    // 6. A precision of 3 keeps just the first character, because the third byte would be half of
    // the next one. A character the code page does not have becomes "?".
    const NarrowCase cases[] = {
        {N("%s", kBig5), kBig5},
        {N("%s", CStringA(kBig5)), kBig5},
        {N("%S", L"訊息"), kBig5}, // to the ANSI code page
        {N("%ls", CString(L"訊息")), kBig5},
        {N("%S", L"a许b"), "a?b"},
        {N("%hs|%s", "x", "y"), "x|y"},
        {N("%.3S", L"訊息"), "\xB0\x54"}, // the precision never cuts a double-byte character
        {N("%6S|", L"訊息"), "  \xB0\x54\xAE\xA7|"},
        {N("%c%C", 'a', L'訊'), "a\xB0\x54"},
        {N("%s", static_cast<const char*>(nullptr)), "(null)"},
        {N("%d MB", 512), "512 MB"},
        {N("%d * %d", 1920, 1080), "1920 * 1080"},
        {N("%.3s", "abcdef"), "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, PrecisionReadsNoNarrowBytePastTheCharactersItTakes) {
    // Precision counts the characters produced, not the bytes read. Two double-byte characters
    // take four bytes, and "x" with one such character takes three. Measuring the length first
    // would run into the closed page.
    const struct {
        const char* bytes; // not terminated: the next byte cannot be read
        int precision;
        const wchar_t* want;
    } cases[] = {
        {"ab", 2, L"ab|"},
        {"abc", 2, L"ab|"},
        {"\xB0\x54\xAE\xA7", 2, L"訊息|"},
        {"x\xB0\x54", 2, L"x訊|"},
    };
    for (const auto& c : cases) {
        // The literal becomes a view without its terminator, so the last byte of the text is the
        // last readable one.
        TextBeforeGuardPage text(c.bytes);
        ASSERT_NE(text.Text(), nullptr);
        EXPECT_EQ(W(L"%.*S|", c.precision, text.Text()), c.want) << c.bytes;
        EXPECT_EQ(W(L"%.*hs|", c.precision, text.Text()), c.want) << c.bytes;
    }
}

TEST(Format, Integers) {
    // Short sizes keep the low bits: 70000 - 65536 = 4464 for `%hd`, and 300 - 256 = 44 for
    // `%hhd`. A precision switches off zero padding, a zero with precision 0 prints nothing, and a
    // negative `*` width aligns to the left. Pointers print as 16 upper-case digits without a
    // prefix.
    const WideCase cases[] = {
        {W(L"%d|%i|%u", -42, 7, 42u), L"-42|7|42"},
        {W(L"%x|%X|%o|%#x|%#X|%#o|%#x", 255, 255, 8, 255, 255, 8, 0), L"ff|FF|10|0xff|0XFF|010|0"},
        {W(L"%02X%02X", 5, 0xAB), L"05AB"},
        {W(L"%04x%04x", 0x12, 0xBEEF), L"0012beef"},
        {W(L"%02d:%02d:%03d", 7, 5, 9), L"07:05:009"},
        {W(L"%4d-%02d-%02d", 2024, 3, 9), L"2024-03-09"},
        {W(L"%5d|%-5d|%05d|%+d|% d|%+d", 42, 42, -42, 42, 42, -42), L"   42|42   |-0042|+42| 42|-42"},
        {W(L"%.3d|%.0d|%8.3d|%-08d|%08.3d", 7, 0, 7, 7, 7), L"007||     007|7       |     007"},
        {W(L"%*d|%-*d|%*d", 5, 42, 4, 1, -4, 2), L"   42|1   |2   "},
        {W(L"%u|%x", -1, -1), L"4294967295|ffffffff"},
        {W(L"%I64d|%I64u|%I64x", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max(),
           std::int64_t{0x1234567890}),
         L"-9223372036854775808|18446744073709551615|1234567890"},
        {W(L"%lld|%llu|%I64d", 5000000000LL, 5000000000ULL, -5), L"5000000000|5000000000|-5"},
        {W(L"%ld|%lu|%zu|%Iu|%I32d", 123L, 456UL, std::size_t{789}, std::size_t{1}, -3), L"123|456|789|1|-3"},
        {W(L"%hd|%hu|%hhd|%hhu", 70000, -1, 300, 257), L"4464|65535|44|1"},
        {W(L"%d", 0xFFFFFFFFu), L"-1"},          // read as a 32-bit int, as Windows does
        {W(L"%d", 5000000000LL), L"5000000000"}, // never cut narrower than the argument
        {W(L"%d|%d|%d", true, 'A', L'B'), L"1|65|66"},
        {W(L"%d %d", 1), L"1 0"}, // a missing argument reads as zero
        {W(L"%p", reinterpret_cast<void*>(0x1234ABCD)), L"000000001234ABCD"},
        {W(L"%p", nullptr), L"0000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, FloatingPoint) {
    const double inf = std::numeric_limits<double>::infinity();
    // Rounding follows the stored binary value: 2.675 lies slightly below its decimal text and
    // gives 2.67, while 0.05 lies slightly above and gives 0.1. Exact ties go to the even digit,
    // so 0.5 gives 0, 1.5 gives 2 and 2.25 gives 2.2. An integer argument is converted, so 7
    // prints as 7.00.
    const WideCase cases[] = {
        {W(L"%f|%.1f|%.2f|%.3f|%.4f", 3.14159, 0.05, 2.675, 1.0005, 2.5), L"3.141590|0.1|2.67|1.000|2.5000"},
        {W(L"%f%%", 12.5), L"12.500000%"},
        {W(L"%e|%E|%.2e|%+.0e", 12345.678, 0.000123, 1e100, 5.0), L"1.234568e+04|1.230000E-04|1.00e+100|+5e+00"},
        {W(L"%g|%g|%g|%g|%g", 0.0001, 0.00001, 123456789.0, 100000.0, 1e6), L"0.0001|1e-05|1.23457e+08|100000|1e+06"},
        {W(L"%G|%.3g|%g|%.0g|%#g", 1e-10, 3.14159, 9.9999999, 2.5, 1.0), L"1E-10|3.14|10|2|1.00000"},
        {W(L"%010.3f|%-8.2f|%+.1f|% .1f", -3.14159, 1.5, 2.0, 2.0), L"-00003.142|1.50    |+2.0| 2.0"},
        {W(L"%5.1f|%#.0f|%.0f|%.0f", -0.0, 3.0, 0.5, 1.5), L" -0.0|3.|0|2"},
        {W(L"%f|%F|%5.1f|%e", inf, -inf, std::nan(""), -inf), L"inf|-INF|  nan|-inf"},
        {W(L"%f|%.2f", 1e20, 7), L"100000000000000000000.000000|7.00"},
        {W(L"%.*f|%*.*f", 2, 3.14159, 8, 1, 2.25), L"3.14|     2.2"},
        {W(L"%.1f", 1.25f), L"1.2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(Format, MalformedFormatsStayAsWritten) {
    // An unfinished or unknown conversion is copied through as text. `%n` prints nothing but still
    // uses up its argument; otherwise `%d` would get the null pointer instead of 3.
    const WideCase cases[] = {
        {W(L"100%"), L"100%"},
        {W(L"%5"), L"%5"},
        {W(L"a%yb", 1), L"a%yb"},
        {W(L"%n|%d", nullptr, 3), L"|3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    CString s(L"keep");
    // A null format empties the string instead of leaving the old text in place.
    s.Format(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(s, L"");
}

TEST(Format, FormatReplacesAndAppendFormatAppends) {
    CString s(L"old");
    const CString format(L"%s=%d");
    s.Format(format, L"a", 1);
    EXPECT_EQ(s, L"a=1");
    s.AppendFormat(L";%s=%d", CString(L"訊"), 2);
    EXPECT_EQ(s, L"a=1;訊=2");
    // The argument is the text about to be replaced, so the result has to be complete before the
    // old content goes.
    s.Format(L"[%s]", s); // its own text as the argument
    EXPECT_EQ(s, L"[a=1;訊=2]");
    // The string grows to five copies while four arguments still refer to its old text, so that
    // text must stay readable until the new one is built.
    s.AppendFormat(L"%s%s%s%s", s, s, s, s);
    EXPECT_EQ(s, L"[a=1;訊=2][a=1;訊=2][a=1;訊=2][a=1;訊=2][a=1;訊=2]");
}

TEST(Format, ArgumentListsUseWindowsSizes) {
    EXPECT_EQ(WideV(L"%s|%S|%hs|%ls|%c|%C", L"訊息", kBig5, kBig5, L"x", L'訊', 'c'), L"訊息|訊息|訊息|x|訊|c");
    // `%ld` reads 32 bits, the size of a Windows long, and is therefore given a plain int. `%I64d`
    // and `%lld` read 64 bits and get arguments of that size.
    EXPECT_EQ(WideV(L"%d|%ld|%I64d|%lld|%u|%x", -1, 2, std::int64_t{-5000000000}, 7LL, 3u, 255),
              L"-1|2|-5000000000|7|3|ff");
    EXPECT_EQ(WideV(L"%.2f|%e|%*d|%.*s", 1.005, 1.0, 3, 1, 2, L"abc"), L"1.00|1.000000e+00|  1|ab");
    EXPECT_EQ(NarrowV("%s|%S|%d|%c", kBig5, L"訊息", 42, 'z'), CStringA(kBig5) + "|" + kBig5 + "|42|z");
}

TEST(Format, IndependentOfTheCLocale) {
    CString wide;
    CStringA narrow;
    {
        // The locale is changed for this block alone. The results are made inside it and compared
        // after it has ended.
        DecimalCommaLocale locale;
        if (!locale.Active())
            GTEST_SKIP() << "no locale with a decimal comma could be built";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        // Proves that the C library itself now writes a comma. Without this the test could pass
        // while the locale had no effect.
        ASSERT_STREQ(probe, "1,5");
        wide = W(L"%.2f|%g|%e|%d", 1.5, 0.25, 2.0, 1000000);
        narrow = N("%.2f", 1.5);
    }
    EXPECT_EQ(wide, L"1.50|0.25|2.000000e+00|1000000");
    EXPECT_EQ(narrow, "1.50");
}

} // namespace format_test
