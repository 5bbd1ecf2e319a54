/*
 * Wraps one std::basic_string in an MFC-style interface with int positions and lengths. Null
 * pointers are turned into empty text, and most positions are clamped or checked before they reach
 * the standard string, which would throw or misbehave on them. Text of the other width passes
 * through Convert, which picks the code page function by target type. The formatting methods pack
 * their arguments and let the platform formatter build a separate text. Code that writes through
 * GetBuffer must call ReleaseBuffer before it relies on the length again.
 */
#pragma once
// CString (wide) and CStringA (narrow). The wide string holds wchar_t, which is UTF-32 here; text becomes
// UTF-16 only where a binary layout needs it (platform::ToUtf16). A narrow string built from a wide one,
// and the other way round, goes through the ANSI code page (950), as the program's users have it.

#include "platform/base/Format.h"
#include "platform/base/WinTypes.h"

#include <compare>
#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::detail {
// The ANSI code page conversions behind the converting constructors (CodePage.cpp).
std::wstring AnsiToWide(std::string_view text);
std::string WideToAnsi(std::wstring_view text);

// Has no general definition, so CStringT compiles only for the two character types below.
template <class Ch> struct OtherChar;
template <> struct OtherChar<char> { using type = wchar_t; };
template <> struct OtherChar<wchar_t> { using type = char; };

// The unnamed pointer carries no data; its type selects the overload by target width, which a
// return type cannot do.
inline std::basic_string<wchar_t> ConvertText(std::string_view text, wchar_t*) {
    return AnsiToWide(text);
}
inline std::basic_string<char> ConvertText(std::wstring_view text, char*) {
    return WideToAnsi(text);
}

template <class Ch> std::size_t Length(const Ch* s) {
    return s ? std::char_traits<Ch>::length(s) : 0;
}
} // namespace platform::detail

template <class Ch> class CStringT {
public:
    using XCHAR = Ch;
    using YCHAR = typename platform::detail::OtherChar<Ch>::type;
    using PXSTR = Ch*;
    using PCXSTR = const Ch*;
    using PCYSTR = const YCHAR*;
    using StringType = std::basic_string<Ch>;
    using ViewType = std::basic_string_view<Ch>;

    CStringT() = default;
    CStringT(const CStringT&) = default;
    CStringT(CStringT&&) noexcept = default;
    CStringT(PCXSTR s) : m_str(s ? s : ViewType()) {}
    // Takes exactly length units, zero units included, so the caller must have that many readable.
    // A length of zero or less gives an empty string.
    CStringT(PCXSTR s, int length) : m_str(s && length > 0 ? ViewType(s, length) : ViewType()) {}
    CStringT(PCYSTR s) : m_str(Convert(s ? std::basic_string_view<YCHAR>(s) : std::basic_string_view<YCHAR>())) {}
    CStringT(PCYSTR s, int length)
        : m_str(Convert(s && length > 0 ? std::basic_string_view<YCHAR>(s, length) : std::basic_string_view<YCHAR>())) {
    }
    CStringT(const CStringT<YCHAR>& other) : m_str(Convert(other.View())) {}
    explicit CStringT(Ch ch, int repeat = 1) : m_str(repeat > 0 ? repeat : 0, ch) {}
    explicit CStringT(ViewType s) : m_str(s) {}
    // Takes over the buffer without copying; Mid hands its substr result in here.
    explicit CStringT(StringType&& s) noexcept : m_str(std::move(s)) {}

    CStringT& operator=(const CStringT&) = default;
    CStringT& operator=(CStringT&&) noexcept = default;
    CStringT& operator=(PCXSTR s) { return m_str.assign(s ? s : ViewType()), *this; }
    CStringT& operator=(PCYSTR s) { return *this = CStringT(s); }
    CStringT& operator=(const CStringT<YCHAR>& other) { return *this = CStringT(other); }
    CStringT& operator=(Ch ch) { return m_str.assign(1, ch), *this; }

    // Counts code units, not characters: a double-byte character adds 2 to the length of a narrow
    // string. Indexes elsewhere in the class use the same unit.
    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    // Points into m_str, so the pointer is valid only until the text changes or the string is
    // destroyed. The same holds for the conversion operator below.
    PCXSTR GetString() const { return m_str.c_str(); }
    operator PCXSTR() const { return m_str.c_str(); }
    // The text as a standard string (for code outside the MFC-style interface).
    ViewType View() const { return m_str; }
    const StringType& Str() const { return m_str; }

    // Any index outside the text reads as zero, including GetLength(), where the terminator
    // stands.
    Ch GetAt(int index) const { return InRange(index) ? m_str[index] : Ch(); }
    void SetAt(int index, Ch ch) {
        if (InRange(index))
            m_str[index] = ch;
    }
    Ch operator[](int index) const { return GetAt(index); }

    // Raw access for functions that fill a character buffer. The text is what ReleaseBuffer says.
    PXSTR GetBuffer() { return m_str.data(); }
    // Lengthens the text itself: GetBuffer(10) on "ab" makes the length 10, with eight zero units
    // added, until ReleaseBuffer sets the real one. It does not shrink longer text.
    PXSTR GetBuffer(int minLength) {
        if (minLength > GetLength())
            m_str.resize(minLength, Ch());
        return m_str.data();
    }
    PXSTR GetBufferSetLength(int length) {
        m_str.resize(length > 0 ? length : 0, Ch());
        return m_str.data();
    }
    void ReleaseBuffer(int newLength = -1) {
        if (newLength < 0) {
            // Looks for the first zero unit within the text; find returns null if there is none,
            // and the full length stays. After "hello" and a zero are written into a 10-unit
            // buffer, the text is cut to 5.
            const Ch* end = std::char_traits<Ch>::find(m_str.data(), m_str.size(), Ch());
            newLength = static_cast<int>(end ? end - m_str.data() : m_str.size());
        }
        // A length above the current one is cut down to it, so this call cannot lengthen the text.
        m_str.resize(Clamp(newLength, 0, GetLength()));
    }
    void Truncate(int length) {
        if (length >= 0 && length < GetLength())
            m_str.resize(length);
    }

    CStringT& operator+=(const CStringT& s) { return m_str += s.m_str, *this; }
    CStringT& operator+=(PCXSTR s) { return Append(s), *this; }
    CStringT& operator+=(PCYSTR s) { return *this += CStringT(s); }
    CStringT& operator+=(Ch ch) { return m_str += ch, *this; }
    void Append(PCXSTR s) {
        if (s)
            m_str += s;
    }
    void Append(PCXSTR s, int length) {
        if (s && length > 0)
            m_str.append(s, length);
    }
    void AppendChar(Ch ch) { m_str += ch; }

    friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a) += b; }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { return CStringT(a) += b; }
    friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT(a) += b; }
    friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a) += b; }
    friend CStringT operator+(Ch a, const CStringT& b) { return CStringT(a) += b; }

    friend bool operator==(const CStringT& a, const CStringT& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.View() == ViewOf(b); }
    // The comparison result is matched against 0 to get an ordering, from which C++20 derives <,
    // <=, > and >=, also with the operands swapped.
    friend std::strong_ordering operator<=>(const CStringT& a, const CStringT& b) { return a.Compare(b) <=> 0; }
    friend std::strong_ordering operator<=>(const CStringT& a, PCXSTR b) { return a.Compare(b) <=> 0; }

    // Ordinal comparison: < 0, 0 or > 0.
    int Compare(PCXSTR s) const { return View().compare(ViewOf(s)); }
    // Uses both stored lengths, so text after an embedded zero counts here, while the pointer
    // overload stops at the first zero of its argument.
    int Compare(const CStringT& s) const { return View().compare(s.View()); }
    // Ignoring ASCII case, as the C locale does.
    int CompareNoCase(PCXSTR s) const;

    CStringT Left(int count) const { return Mid(0, count); }
    CStringT Right(int count) const {
        // Right(10) of "abc" becomes Mid(0, 3), and a negative count becomes Mid(3, 0), the empty
        // string.
        count = Clamp(count, 0, GetLength());
        return Mid(GetLength() - count, count);
    }
    CStringT Mid(int first) const { return Mid(first, GetLength()); }
    CStringT Mid(int first, int count) const {
        // The start is clamped first because it sets the upper limit for count, and substr throws
        // for a start beyond the end. Mid(3, 10) of "hello" takes the 2 units "lo"; a negative
        // start becomes 0 without shortening count.
        first = Clamp(first, 0, GetLength());
        count = Clamp(count, 0, GetLength() - first);
        return CStringT(m_str.substr(first, count));
    }
    CStringT SpanIncluding(PCXSTR set) const {
        // If every unit belongs to the set, Found yields GetLength() and the whole string is
        // returned.
        return Left(static_cast<int>(Found(m_str.find_first_not_of(ViewOf(set)), GetLength())));
    }

    int Find(Ch ch, int start = 0) const {
        return start < 0 || start >= GetLength() ? -1 : Found(m_str.find(ch, start), -1);
    }
    int Find(PCXSTR s, int start = 0) const {
        // Unlike the character overload, this one accepts start equal to GetLength(), because
        // empty text is found at start itself, even at the end.
        return start < 0 || start > GetLength() ? -1 : Found(m_str.find(ViewOf(s), start), -1);
    }
    int ReverseFind(Ch ch) const { return Found(m_str.rfind(ch), -1); }
    int FindOneOf(PCXSTR set) const { return ViewOf(set).empty() ? -1 : Found(m_str.find_first_of(ViewOf(set)), -1); }

    int Replace(Ch from, Ch to);
    int Replace(PCXSTR from, PCXSTR to);
    int Remove(Ch ch);
    int Insert(int index, Ch ch) { return Insert(index, ViewType(&ch, 1)); }
    int Insert(int index, PCXSTR s) { return Insert(index, ViewOf(s)); }
    // Returns the new length: Delete(4, 10) on "abcdef" removes the 2 units that are left and
    // returns 4. A negative index becomes 0 and count stays as given.
    int Delete(int index, int count = 1) {
        if (index < 0)
            index = 0;
        if (count > 0 && index < GetLength())
            m_str.erase(index, Clamp(count, 0, GetLength() - index));
        return GetLength();
    }

    // Cutting the right end first leaves TrimLeft fewer units to move when it erases the front.
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& Trim(Ch ch) { return TrimRight(ch).TrimLeft(ch); }
    CStringT& Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }
    CStringT& TrimLeft() {
        return TrimLeftWhere([](Ch c) { return IsSpace(c); });
    }
    CStringT& TrimLeft(Ch ch) {
        return TrimLeftWhere([ch](Ch c) { return c == ch; });
    }
    CStringT& TrimLeft(PCXSTR set) { return TrimLeftWhere(InSet(set)); }
    CStringT& TrimRight() {
        return TrimRightWhere([](Ch c) { return IsSpace(c); });
    }
    CStringT& TrimRight(Ch ch) {
        return TrimRightWhere([ch](Ch c) { return c == ch; });
    }
    CStringT& TrimRight(PCXSTR set) { return TrimRightWhere(InSet(set)); }

    // ASCII case mapping; a narrow string keeps the second byte of each double-byte character untouched.
    CStringT& MakeLower();
    CStringT& MakeUpper();
    CStringT& MakeReverse();

    // The next token after `start` that is delimited by any of `delimiters`; `start` moves past it, and
    // becomes -1 (with an empty result) when no token is left.
    CStringT Tokenize(PCXSTR delimiters, int& start) const;

    // Windows printf semantics (Format.h). CString arguments may be passed as they are.
    // The text is built apart, so an argument may be this string's own text.
    template <class... Args> void Format(PCXSTR format, const Args&... args) {
        // The extra element keeps the array from having size zero when there are no arguments, and
        // the span leaves it out. Text arguments are held as pointers, so m_str may change only
        // after FormatTo has returned.
        const platform::FormatArg packed[sizeof...(Args) + 1] = {platform::MakeFormatArg(args)...};
        StringType text;
        platform::FormatTo(text, format, std::span<const platform::FormatArg>(packed, sizeof...(Args)));
        m_str = std::move(text);
    }
    template <class... Args> void AppendFormat(PCXSTR format, const Args&... args) {
        const platform::FormatArg packed[sizeof...(Args) + 1] = {platform::MakeFormatArg(args)...};
        StringType text;
        platform::FormatTo(text, format, std::span<const platform::FormatArg>(packed, sizeof...(Args)));
        m_str += text;
    }
    void FormatV(PCXSTR format, va_list args) {
        StringType text;
        // Reading uses up args; a caller that needs the arguments again must take a va_copy
        // beforehand.
        platform::FormatVTo(text, format, args);
        m_str = std::move(text);
    }
    void AppendFormatV(PCXSTR format, va_list args) {
        StringType text;
        platform::FormatVTo(text, format, args);
        m_str += text;
    }

private:
    // The view borrows the caller's text and must not outlive it. Null becomes an empty view, so a
    // null set given to a trim method matches nothing.
    static ViewType ViewOf(PCXSTR s) { return s ? ViewType(s) : ViewType(); }
    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
    static int Found(std::size_t pos, int none) { return pos == StringType::npos ? none : static_cast<int>(pos); }
    // Covers tab to carriage return (9 to 13) and the space. All lie below the range of Big5 trail
    // bytes, so trimming white space does not split a double-byte character.
    static bool IsSpace(Ch c) { return c == Ch(' ') || (c >= Ch('\t') && c <= Ch('\r')); }
    static auto InSet(PCXSTR set) {
        return [set = ViewOf(set)](Ch c) { return set.find(c) != ViewType::npos; };
    }
    static StringType Convert(std::basic_string_view<YCHAR> s) {
        return platform::detail::ConvertText(s, static_cast<Ch*>(nullptr));
    }
    bool InRange(int index) const { return index >= 0 && index < GetLength(); }
    int Insert(int index, ViewType s) {
        // An index past the end appends and a negative one inserts at the front; unclamped, insert
        // would throw for a position beyond the end.
        m_str.insert(Clamp(index, 0, GetLength()), s);
        return GetLength();
    }
    template <class Pred> CStringT& TrimLeftWhere(Pred pred) {
        std::size_t i = 0;
        while (i < m_str.size() && pred(m_str[i]))
            ++i;
        // The run is counted first and erased in one go, so the remaining text moves only once.
        m_str.erase(0, i);
        return *this;
    }
    template <class Pred> CStringT& TrimRightWhere(Pred pred) {
        std::size_t n = m_str.size();
        while (n > 0 && pred(m_str[n - 1]))
            --n;
        m_str.resize(n);
        return *this;
    }

    // May contain zero units: GetLength and View include them, but code that reads GetString() as
    // a C string stops at the first.
    StringType m_str;
};

using CString = CStringT<wchar_t>;
using CStringW = CString;
using CStringA = CStringT<char>;

// Other sources rely on the instances made in String.cpp, where the methods only declared above
// have their bodies. A further character type would need its own instantiation there.
extern template class CStringT<wchar_t>;
extern template class CStringT<char>;

// Hashes the same units that operator== compares, so equal strings get equal hashes, as the
// unordered containers require. Strings that differ only in case are different keys.
template <class Ch> struct std::hash<CStringT<Ch>> {
    std::size_t operator()(const CStringT<Ch>& s) const noexcept {
        return std::hash<std::basic_string_view<Ch>>()(s.View());
    }
};
