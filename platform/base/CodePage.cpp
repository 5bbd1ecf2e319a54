/*
 * Converts between wide text and UTF-8 or Big5, and between wide text and UTF-16. The
 * Windows-style functions and the platform helpers both pick a page with Resolve and go through
 * Decode or Encode; the former add argument checks, error codes and buffer limits, the latter
 * return whole strings. UTF-8 is handled by hand, Big5 by iconv descriptors kept per thread. The
 * decoders and encoders append to their output and replace what they cannot convert, reporting
 * that through a false result instead of stopping.
 */
#include "platform/base/CodePage.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr UINT kAnsiCodePage = 950;
constexpr wchar_t kReplacement = 0xFFFD;

enum class Page { Utf8, Big5, Unsupported };

// The three symbolic ANSI values and 950 itself share the Big5 path. Unsupported becomes
// ERROR_INVALID_PARAMETER in the Windows-style functions and empty text in ToWide and ToNarrow.
Page Resolve(UINT codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case kAnsiCodePage:
        return Page::Big5;
    case CP_UTF8:
        return Page::Utf8;
    default:
        return Page::Unsupported;
    }
}

bool IsSurrogateHigh(std::uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsSurrogateLow(std::uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}
bool IsSurrogate(std::uint32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// ASCII bytes mean the same in Big5, so the Big5 functions use this check to copy plain text
// without iconv.
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

bool IsAscii(std::wstring_view s) {
    for (wchar_t c : s)
        if (static_cast<std::uint32_t>(c) >= 0x80)
            return false;
    return true;
}

// Ill-formed input becomes one U+FFFD per maximal subpart, as the Unicode standard recommends.
// Returns false when something was replaced.
bool DecodeUtf8(std::string_view in, std::wstring& out) {
    bool valid = true;
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    while (p < end) {
        unsigned char b = *p;
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++p;
            continue;
        }
        int need;
        std::uint32_t cp;
        // Narrowing the second byte is enough to refuse the ill-formed ranges: after E0 a byte
        // below A0 and after F0 one below 90 would be overlong, after ED one above 9F would be a
        // surrogate, and after F4 one above 8F would pass U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            // A stray continuation byte, C0, C1 or F5 and above can never start a character, so
            // just this byte is replaced.
            out += kReplacement;
            valid = false;
            ++p;
            continue;
        }
        ++p;
        int got = 0;
        // Stops at the first byte that does not fit without consuming it. E4 B8 AD gives 4, then
        // 0x138, then U+4E2D; E4 B8 41 gives one U+FFFD, and 41 is then read afresh as "A".
        while (got < need && p < end) {
            unsigned char c = *p;
            if (got == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF))
                break;
            cp = (cp << 6) | (c & 0x3F);
            ++p, ++got;
        }
        if (got == need) {
            out += static_cast<wchar_t>(cp);
        } else {
            out += kReplacement;
            valid = false;
        }
    }
    return valid;
}

// Returns false when a lone surrogate or a value beyond U+10FFFF became U+FFFD.
bool EncodeUtf8(std::wstring_view in, std::string& out) {
    bool valid = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto c = static_cast<std::uint32_t>(in[i]);
        if (IsSurrogateHigh(c) && i + 1 < in.size() && IsSurrogateLow(static_cast<std::uint32_t>(in[i + 1]))) {
            // Joins the pair into one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra ++i keeps the low half from being seen again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(in[i + 1]) - 0xDC00);
            ++i;
        } else if (IsSurrogate(c) || c > 0x10FFFF) {
            c = kReplacement;
            valid = false;
        }
        platform::AppendUtf8(out, c);
    }
    return valid;
}

bool IsBig5Lead(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}
// The gap from 7F to A0 is not a trail byte, which decides whether a broken sequence is skipped as
// one byte or two.
bool IsBig5Trail(unsigned char b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
}

// The calling thread's iconv descriptors for Big5, opened on first use: conversions run often, and a
// descriptor must not be shared between threads.
class Big5Converters {
public:
    ~Big5Converters() {
        if (m_toWide != kNone)
            iconv_close(m_toWide);
        if (m_fromWide != kNone)
            iconv_close(m_fromWide);
    }
    iconv_t ToWide() { return Open(m_toWide, "WCHAR_T", "CP950"); }
    iconv_t FromWide() { return Open(m_fromWide, "CP950", "WCHAR_T"); }

    // iconv_open reports failure with this same value, so a descriptor that could not be opened is
    // tried again at the next request.
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

private:
    // A reused descriptor is first put back into its initial state, so an earlier conversion that
    // ended in an error cannot affect this one.
    static iconv_t Open(iconv_t& cd, const char* to, const char* from) {
        if (cd == kNone)
            cd = iconv_open(to, from);
        else
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }

    iconv_t m_toWide{kNone};
    iconv_t m_fromWide{kNone};
};

Big5Converters& Converters() {
    // One set per thread, closed by the destructor when the thread ends.
    thread_local Big5Converters converters;
    return converters;
}

// An undefined or broken Big5 sequence (a lead byte with its trail byte, or a single byte) becomes "?".
bool DecodeBig5(std::string_view in, std::wstring& out) {
    if (IsAscii(in)) {
        out.append(in.begin(), in.end());
        return true;
    }
    iconv_t cd = Converters().ToWide();
    bool valid = true;
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        const std::size_t base = out.size();
        // Room for one wide character per remaining byte. The resize may move the string, so the
        // output pointer is taken again in each round.
        out.resize(base + srcLeft + 1);
        char* dst = reinterpret_cast<char*>(out.data() + base);
        std::size_t dstLeft = (out.size() - base) * sizeof(wchar_t);
        std::size_t r =
            cd == Big5Converters::kNone ? static_cast<std::size_t>(-1) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // errno is read straight after iconv, before another call can change it. Without a
        // descriptor the input takes the same path as an undefined sequence.
        const int error = cd == Big5Converters::kNone ? EILSEQ : errno;
        // Cuts the string back to what iconv wrote; dstLeft counts bytes, not wide characters.
        out.resize(out.size() - dstLeft / sizeof(wchar_t));
        // Success has consumed all input and ends the loop; a full buffer (E2BIG) goes round again
        // with fresh room. Anything else stopped at `src`, on an invalid or cut-off sequence.
        if (r != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        auto lead = static_cast<unsigned char>(*src);
        // A well-shaped pair is skipped whole and gives one "?". Otherwise one byte is skipped, so
        // 81 20 gives "?" followed by the space, which is kept.
        std::size_t skip = IsBig5Lead(lead) && srcLeft >= 2 && IsBig5Trail(static_cast<unsigned char>(src[1])) ? 2 : 1;
        out += L'?';
        valid = false;
        src += skip, srcLeft -= skip;
        if (cd != Big5Converters::kNone)
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return valid;
}

// A character without a Big5 form becomes `defaultChar`. Returns false when that happened.
bool EncodeBig5(std::wstring_view in, std::string& out, std::string_view defaultChar) {
    if (IsAscii(in)) {
        for (wchar_t c : in)
            out += static_cast<char>(c);
        return true;
    }
    iconv_t cd = Converters().FromWide();
    bool mapped = true;
    char* src = reinterpret_cast<char*>(const_cast<wchar_t*>(in.data()));
    std::size_t srcLeft = in.size() * sizeof(wchar_t);
    while (srcLeft > 0) {
        const std::size_t base = out.size();
        // Big5 needs at most two bytes for a character, plus a little slack.
        out.resize(base + srcLeft / sizeof(wchar_t) * 2 + 2);
        char* dst = out.data() + base;
        std::size_t dstLeft = out.size() - base;
        std::size_t r =
            cd == Big5Converters::kNone ? static_cast<std::size_t>(-1) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        const int error = cd == Big5Converters::kNone ? EILSEQ : errno;
        out.resize(out.size() - dstLeft);
        if (r != static_cast<std::size_t>(-1) || error == E2BIG)
            continue;
        const auto* at = reinterpret_cast<const wchar_t*>(src);
        std::size_t skip = 1;
        // A surrogate pair stands for one character, so it yields one default character and not
        // two.
        if (srcLeft >= 2 * sizeof(wchar_t) && IsSurrogateHigh(at[0]) && IsSurrogateLow(at[1]))
            skip = 2;
        out += defaultChar;
        mapped = false;
        src += skip * sizeof(wchar_t), srcLeft -= skip * sizeof(wchar_t);
        if (cd != Big5Converters::kNone)
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return mapped;
}

bool Decode(Page page, std::string_view in, std::wstring& out) {
    return page == Page::Utf8 ? DecodeUtf8(in, out) : DecodeBig5(in, out);
}

// `defaultChar` matters for Big5 alone; UTF-8 can express all valid characters and puts U+FFFD for
// the rest.
bool Encode(Page page, std::wstring_view in, std::string& out, std::string_view defaultChar) {
    return page == Page::Utf8 ? EncodeUtf8(in, out) : EncodeBig5(in, out, defaultChar);
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

} // namespace

UINT GetACP() {
    return kAnsiCodePage;
}
UINT GetOEMCP() {
    return kAnsiCodePage;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR dest, int destLength) {
    const Page page = Resolve(codePage);
    if (page == Page::Unsupported || !source || sourceLength == 0 || sourceLength < -1 || destLength < 0 ||
        (!dest && destLength > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminator is part of the input and so of the result: "abc" returns 4. With an
    // explicit length no terminator is added.
    const std::size_t length = sourceLength == -1 ? std::char_traits<char>::length(source) + 1 : sourceLength;
    std::wstring wide;
    wide.reserve(length);
    if (!Decode(page, std::string_view(source, length), wide) && (flags & MB_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // The whole text is converted even for a size query, so the answer is exact and invalid input
    // is reported here too.
    if (destLength == 0)
        return static_cast<int>(wide.size());
    // Nothing is written to `dest` unless the whole result fits.
    if (wide.size() > static_cast<std::size_t>(destLength))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::char_traits<wchar_t>::copy(dest, wide.data(), wide.size());
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR dest, int destLength,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    const Page page = Resolve(codePage);
    if (page == Page::Unsupported || !source || sourceLength == 0 || sourceLength < -1 || destLength < 0 ||
        (!dest && destLength > 0) || (page == Page::Utf8 && (defaultChar || usedDefaultChar)))
        return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t length = sourceLength == -1 ? std::char_traits<wchar_t>::length(source) + 1 : sourceLength;
    std::string_view fallback = "?";
    // The default character may be double-byte: a lead byte followed by another byte is taken as
    // two bytes, otherwise the first byte alone is used. An empty string keeps "?".
    if (defaultChar && *defaultChar)
        fallback = std::string_view(defaultChar, defaultChar[1] && IsBig5Lead(defaultChar[0]) ? 2 : 1);
    std::string narrow;
    narrow.reserve(length);
    const bool clean = Encode(page, std::wstring_view(source, length), narrow, fallback);
    // The flag counts for UTF-8 only; for Big5 a replaced character is reported through
    // `usedDefaultChar`.
    if (!clean && page == Page::Utf8 && (flags & WC_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (destLength == 0) {
        if (usedDefaultChar)
            *usedDefaultChar = clean ? FALSE : TRUE;
        return static_cast<int>(narrow.size());
    }
    if (narrow.size() > static_cast<std::size_t>(destLength))
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::char_traits<char>::copy(dest, narrow.data(), narrow.size());
    // Set only on success, so after a failure the caller's variable keeps its old value.
    if (usedDefaultChar)
        *usedDefaultChar = clean ? FALSE : TRUE;
    return static_cast<int>(narrow.size());
}

namespace platform {

// The lead byte carries the top bits and each following byte six more: U+4E2D becomes E4 B8 AD.
// The value is not checked, so callers replace surrogates and values beyond U+10FFFF first, as
// EncodeUtf8 does.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Replacements pass unreported here; a caller that must detect bad input needs MultiByteToWideChar
// with MB_ERR_INVALID_CHARS.
CString ToWide(std::string_view text, UINT codePage) {
    const Page page = Resolve(codePage);
    std::wstring wide;
    wide.reserve(text.size());
    if (page != Page::Unsupported)
        Decode(page, text, wide);
    return CString(std::move(wide));
}

CStringA ToNarrow(std::wstring_view text, UINT codePage) {
    const Page page = Resolve(codePage);
    std::string narrow;
    narrow.reserve(text.size());
    if (page != Page::Unsupported)
        Encode(page, text, narrow, "?");
    return CStringA(std::move(narrow));
}

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        auto c = static_cast<std::uint32_t>(w);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else if (c <= 0x10FFFF) {
            // The remaining 20 bits are split into two halves of ten: U+1F600 leaves 0xF600, which
            // gives D83D and DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            // Values beyond U+10FFFF have no surrogate pair, so U+FFFD stands in for them.
            out += static_cast<char16_t>(kReplacement);
        }
    }
    return out;
}

CString FromUtf16(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // Both halves must be present and in order; a half without its partner falls through and
        // is copied as it is.
        if (IsSurrogateHigh(c) && i + 1 < text.size() && IsSurrogateLow(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        out += static_cast<wchar_t>(c);
    }
    return CString(std::move(out));
}

namespace detail {

// These two give the formatting code plain standard strings, without the CString wrapper.
std::wstring AnsiToWide(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    DecodeBig5(text, wide);
    return wide;
}

std::string WideToAnsi(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    EncodeBig5(text, narrow, "?");
    return narrow;
}

} // namespace detail
} // namespace platform
