/*
 * Carries out the longer string operations: ASCII case mapping and comparison, replacement,
 * removal, reversal and splitting into tokens. Case mapping and reversal step through the text
 * with CharSize, which keeps a double-byte character whole in a narrow string and moves one unit
 * at a time in a wide one. The last lines instantiate the class for both widths, so other sources
 * can link to these bodies.
 */
#include "platform/base/String.h"

#include <algorithm>

namespace {

bool IsLeadByte(char c) {
    // char may be signed; without the cast a byte such as 0xA4 would be negative and fail the
    // range test.
    auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// Number of code units of the character at `i`: a Big5 lead byte takes its trail byte along.
std::size_t CharSize(const std::string& s, std::size_t i) {
    // A lead byte at the very end has no trail byte and counts as 1, so callers do not step or
    // copy past the text.
    return IsLeadByte(s[i]) && i + 1 < s.size() ? 2 : 1;
}
std::size_t CharSize(const std::wstring&, std::size_t) {
    return 1;
}

template <class Ch, class Map> void MapAsciiCase(std::basic_string<Ch>& s, Map map) {
    // Trail bytes are skipped because they can equal ASCII letters: in the pair A4 41,
    // lower-casing would turn the 41 into 61.
    for (std::size_t i = 0; i < s.size(); i += CharSize(s, i))
        s[i] = map(s[i]);
}

template <class Ch> Ch ToLowerAscii(Ch c) {
    return c >= Ch('A') && c <= Ch('Z') ? Ch(c - 'A' + 'a') : c;
}
template <class Ch> Ch ToUpperAscii(Ch c) {
    return c >= Ch('a') && c <= Ch('z') ? Ch(c - 'a' + 'A') : c;
}

} // namespace

template <class Ch> int CStringT<Ch>::CompareNoCase(PCXSTR s) const {
    StringType a = m_str, b(ViewOf(s));
    MapAsciiCase(a, ToLowerAscii<Ch>);
    MapAsciiCase(b, ToLowerAscii<Ch>);
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

template <class Ch> int CStringT<Ch>::Replace(Ch from, Ch to) {
    int count = 0;
    for (Ch& c : m_str)
        if (c == from)
            c = to, ++count;
    return count;
}

template <class Ch> int CStringT<Ch>::Replace(PCXSTR from, PCXSTR to) {
    const ViewType f = ViewOf(from), t = ViewOf(to);
    if (f.empty())
        return 0;
    int count = 0;
    // Both arguments may point into this string's own text, so m_str stays unchanged until the
    // result is complete.
    StringType result;
    std::size_t pos = 0;
    // The search resumes after each match: replacing "aa" with "b" turns "aaa" into "ba" and
    // counts 1.
    for (std::size_t hit; (hit = m_str.find(f, pos)) != StringType::npos; pos = hit + f.size(), ++count)
        result.append(m_str, pos, hit - pos).append(t);
    if (count) {
        result.append(m_str, pos);
        m_str = std::move(result);
    }
    return count;
}

template <class Ch> int CStringT<Ch>::Remove(Ch ch) {
    const auto before = m_str.size();
    std::erase(m_str, ch);
    return static_cast<int>(before - m_str.size());
}

template <class Ch> CStringT<Ch>& CStringT<Ch>::MakeLower() {
    MapAsciiCase(m_str, ToLowerAscii<Ch>);
    return *this;
}

template <class Ch> CStringT<Ch>& CStringT<Ch>::MakeUpper() {
    MapAsciiCase(m_str, ToUpperAscii<Ch>);
    return *this;
}

template <class Ch> CStringT<Ch>& CStringT<Ch>::MakeReverse() {
    // Characters are reversed, not code units: a double-byte character keeps its two bytes in order.
    StringType reversed(m_str.size(), Ch());
    for (std::size_t i = 0; i < m_str.size();) {
        const std::size_t n = CharSize(m_str, i);
        // With size 5, i = 1 and n = 2, the character lands at offset 5 - 1 - 2 = 2.
        std::copy_n(m_str.begin() + i, n, reversed.end() - i - n);
        i += n;
    }
    m_str = std::move(reversed);
    return *this;
}

template <class Ch> CStringT<Ch> CStringT<Ch>::Tokenize(PCXSTR delimiters, int& start) const {
    const ViewType delims = ViewOf(delimiters);
    if (start < 0 || start >= GetLength()) {
        start = -1;
        return CStringT();
    }
    if (delims.empty()) {
        // The rest is one token; the next call ends the walk instead of returning it again.
        CStringT rest = Mid(start);
        start = GetLength();
        return rest;
    }
    // Leading delimiters are skipped, so ",,a" yields "a" and no empty tokens.
    const std::size_t from = m_str.find_first_not_of(delims, start);
    if (from == StringType::npos) {
        start = -1;
        return CStringT();
    }
    std::size_t to = m_str.find_first_of(delims, from);
    if (to == StringType::npos)
        to = m_str.size();
    // One past the delimiter: "a,b" gives "a" with start 2, then "b" with start 4, and the next
    // call ends the walk.
    start = static_cast<int>(to + 1);
    return CStringT(m_str.substr(from, to - from));
}

template class CStringT<wchar_t>;
template class CStringT<char>;
