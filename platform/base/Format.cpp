/*
 * Expands printf-style formats into narrow or wide strings, with Windows rules for text and
 * integer widths. Run walks the format once: it copies literal text, parses a conversion into a
 * Spec, fetches the argument from a source, and has the result padded by Emit. The source is
 * either TypedSource, which knows the type of its captured arguments, or VaSource, which must
 * trust the format. Arguments are consumed from left to right, so star width and star precision
 * are fetched before the value. Text of the other width is converted through the ANSI code page.
 */
#include "platform/base/Format.h"

#include "platform/base/String.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace platform {
namespace {

enum class Size { None, hh, h, l, ll, I, I32, I64, z, j, t, L, w };

// One parsed conversion. Precision -1 means none was given, which differs from 0: "%f" prints six
// decimals, "%.0f" none. Run turns a negative star width into `left`, so `width` is not negative
// when the value is printed.
struct Spec {
    bool left{false};
    bool plus{false};
    bool space{false};
    bool alt{false};
    bool zero{false};
    int width{0};
    int precision{-1};
    Size size{Size::None};
    char conv{0};
};

// The sign is kept apart so that the magnitude of the lowest 64-bit value fits too.
struct IntValue {
    std::uint64_t magnitude{0};
    bool negative{false};
};

// `wide` tells what `p` points to, which may differ from the width of the output; TextOf converts
// when it does.
struct TextArg {
    const void* p{nullptr};
    bool wide{false};
};

struct CharArg {
    std::uint32_t value{0};
    bool wide{false};
};

// The width a size prefix asks of an integer; 0 when the prefix leaves it to the argument (none, l).
int ExplicitBits(Size size) {
    switch (size) {
    case Size::hh:
        return 8;
    case Size::h:
        return 16;
    case Size::I32:
        return 32;
    case Size::ll:
    case Size::I:
    case Size::I64:
    case Size::z:
    case Size::j:
    case Size::t:
    case Size::L:
        return 64;
    default:
        return 0;
    }
}

// `raw` read as an integer of `bits` bits.
IntValue Cut(std::uint64_t raw, int bits, bool isSigned) {
    // The mask is skipped for 64 bits, as shifting by the full width is undefined.
    if (bits < 64)
        raw &= (std::uint64_t{1} << bits) - 1;
    if (!isSigned)
        return {raw, false};
    // Moves the value's top bit into the sign position and shifts back, which copies the sign
    // down. With 8 bits, 200 becomes -56 and is returned as magnitude 56, negative.
    std::int64_t value =
        bits < 64 ? static_cast<std::int64_t>(raw << (64 - bits)) >> (64 - bits) : static_cast<std::int64_t>(raw);
    if (value >= 0)
        return {static_cast<std::uint64_t>(value), false};
    // Negated in unsigned arithmetic, where the lowest 64-bit value does not overflow.
    return {std::uint64_t{0} - static_cast<std::uint64_t>(value), true};
}

// Arguments captured with their types.
class TypedSource {
public:
    explicit TypedSource(std::span<const FormatArg> args) : m_args(args) {}

    int NextStar() {
        const FormatArg a = Next();
        // Limited symmetrically, so that Run can negate a negative width without overflow.
        constexpr std::int64_t kMax = std::numeric_limits<int>::max();
        if (a.kind == FormatArg::Kind::Signed)
            return static_cast<int>(std::clamp<std::int64_t>(a.i, -kMax, kMax));
        if (a.kind == FormatArg::Kind::Unsigned)
            return static_cast<int>(std::min<std::uint64_t>(a.u, kMax));
        return 0;
    }

    IntValue NextInteger(Size size, bool isSigned) {
        const FormatArg a = Next();
        std::uint64_t raw = 0;
        int bits = 32;
        switch (a.kind) {
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            raw = a.u, bits = a.bits;
            break;
        case FormatArg::Kind::NarrowChar:
        case FormatArg::Kind::WideChar:
            raw = a.u;
            break;
        case FormatArg::Kind::Double:
            // Truncates toward zero. The bound lies just under 2^63, beyond which the cast is
            // undefined; larger values, infinities and NaN print as 0.
            if (std::isfinite(a.d) && std::fabs(a.d) < 9.2e18)
                raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(a.d));
            bits = 64;
            break;
        case FormatArg::Kind::NarrowText:
        case FormatArg::Kind::WideText:
        case FormatArg::Kind::Pointer:
            raw = reinterpret_cast<std::uintptr_t>(a.p), bits = 64;
            break;
        case FormatArg::Kind::None:
            break;
        }
        const int wanted = ExplicitBits(size);
        // An explicit size prefix wins. Otherwise the captured type decides, but with at least 32
        // bits as in C promotion: a 16-bit -1 printed with "%u" gives 4294967295, and a 64-bit
        // value is not cut by a plain "%d".
        return Cut(raw, wanted ? wanted : std::max(32, bits), isSigned);
    }

    double NextDouble() {
        const FormatArg a = Next();
        switch (a.kind) {
        case FormatArg::Kind::Double:
            return a.d;
        case FormatArg::Kind::Signed:
            return static_cast<double>(a.i);
        case FormatArg::Kind::Unsigned:
        case FormatArg::Kind::NarrowChar:
        case FormatArg::Kind::WideChar:
            return static_cast<double>(a.u);
        default:
            return 0.0;
        }
    }

    // A captured text keeps its own width whatever the conversion letter says, so "%s" works for
    // both kinds. An untyped pointer follows the letter, and an argument that is no text gives
    // null, printed as "(null)".
    TextArg NextText(bool wideConversion) {
        const FormatArg a = Next();
        switch (a.kind) {
        case FormatArg::Kind::NarrowText:
            return {a.p, false};
        case FormatArg::Kind::WideText:
            return {a.p, true};
        case FormatArg::Kind::Pointer:
            return {a.p, wideConversion};
        default:
            return {nullptr, wideConversion};
        }
    }

    CharArg NextChar(bool wideConversion) {
        const FormatArg a = Next();
        switch (a.kind) {
        case FormatArg::Kind::NarrowChar:
            return {static_cast<std::uint32_t>(a.u), false};
        case FormatArg::Kind::WideChar:
            return {static_cast<std::uint32_t>(a.u), true};
        case FormatArg::Kind::Signed:
        case FormatArg::Kind::Unsigned:
            // An integer carries no character width, so the conversion decides; a narrow one keeps
            // the low byte.
            return {static_cast<std::uint32_t>(wideConversion ? a.u : a.u & 0xFF), wideConversion};
        default:
            return {0, wideConversion};
        }
    }

    const void* NextPointer() {
        const FormatArg a = Next();
        if (a.kind == FormatArg::Kind::Signed || a.kind == FormatArg::Kind::Unsigned)
            return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.u));
        if (a.kind == FormatArg::Kind::NarrowText || a.kind == FormatArg::Kind::WideText ||
            a.kind == FormatArg::Kind::Pointer)
            return a.p;
        return nullptr;
    }

private:
    // A missing argument reads as zero.
    FormatArg Next() { return m_next < m_args.size() ? m_args[m_next++] : FormatArg(); }

    std::span<const FormatArg> m_args;
    std::size_t m_next{0};
};

// A C argument list, read with the sizes a Windows program passes.
class VaSource {
public:
    // Works on a copy, so the caller's list is not advanced and the caller still has to end it.
    explicit VaSource(va_list args) { va_copy(m_args, args); }
    ~VaSource() { va_end(m_args); }
    VaSource(const VaSource&) = delete;
    VaSource& operator=(const VaSource&) = delete;

    int NextStar() { return va_arg(m_args, int); }
    // The size read must match what was passed, or the arguments after it are misread. No prefix
    // and "l" both read an int, since a Windows long has 32 bits; the 64-bit prefixes read a long
    // long.
    IntValue NextInteger(Size size, bool isSigned) {
        const int bits = ExplicitBits(size);
        if (bits == 64)
            return Cut(static_cast<std::uint64_t>(va_arg(m_args, long long)), 64, isSigned);
        // Types narrower than int arrive promoted to int, so "%hd" reads an int and Cut then
        // reduces it to 16 bits.
        return Cut(static_cast<std::uint64_t>(static_cast<std::int64_t>(va_arg(m_args, int))), bits ? bits : 32,
                   isSigned);
    }
    double NextDouble() { return va_arg(m_args, double); }
    // A C argument list holds no type, so here the conversion letter and prefix alone decide how
    // the pointer is read.
    TextArg NextText(bool wideConversion) { return {va_arg(m_args, const void*), wideConversion}; }
    CharArg NextChar(bool wideConversion) {
        const auto v = static_cast<std::uint32_t>(va_arg(m_args, int));
        return {wideConversion ? v : v & 0xFF, wideConversion};
    }
    const void* NextPointer() { return va_arg(m_args, const void*); }

private:
    va_list m_args;
};

template <class Ch> constexpr bool kWide = std::is_same_v<Ch, wchar_t>;

template <class Ch> void AppendAscii(std::basic_string<Ch>& out, std::string_view s) {
    for (char c : s)
        out += static_cast<Ch>(c);
}

// Appends `body` after `prefix`, padded to the width: spaces on the left (or right with "-"), or zeros
// between prefix and body when `zeroPad`.
template <class Ch>
void Emit(std::basic_string<Ch>& out, const Spec& spec, std::basic_string_view<Ch> prefix,
          std::basic_string_view<Ch> body, bool zeroPad) {
    const std::size_t length = prefix.size() + body.size();
    // With width 6, zero padding, prefix "-" and body "42", the length is 3 and the pad 3, giving
    // "-00042"; with spaces it is "   -42". Text longer than the width is not cut.
    const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > length ? spec.width - length : 0;
    if (spec.left) {
        out.append(prefix).append(body).append(pad, Ch(' '));
    } else if (zeroPad) {
        out.append(prefix).append(pad, Ch('0')).append(body);
    } else {
        out.append(pad, Ch(' ')).append(prefix).append(body);
    }
}

template <class Ch>
void EmitAscii(std::basic_string<Ch>& out, const Spec& spec, std::string_view prefix, std::string_view body,
               bool zeroPad) {
    std::basic_string<Ch> p, b;
    AppendAscii(p, prefix);
    AppendAscii(b, body);
    Emit<Ch>(out, spec, p, b, zeroPad);
}

template <class Ch> void PutInteger(std::basic_string<Ch>& out, const Spec& spec, IntValue v) {
    const char conv = spec.conv;
    const int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
    // Ample for 64 bits, which take at most 22 digits in octal, the longest base used here.
    char digits[72];
    auto end = std::to_chars(digits, digits + sizeof digits, v.magnitude, base).ptr;
    std::string body(digits, end);
    if (conv == 'X')
        for (char& c : body)
            c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    // An explicit precision of 0 prints the value zero as no digits at all; the padding to the
    // width still applies.
    if (spec.precision == 0 && v.magnitude == 0)
        body.clear();
    // Precision is a minimum number of digits: "%.5d" prints 42 as 00042. The sign is not counted,
    // as it goes into the prefix.
    if (spec.precision > 0 && body.size() < static_cast<std::size_t>(spec.precision))
        body.insert(0, spec.precision - body.size(), '0');
    // Only the signed conversions take a sign, "+" winning over a space. "#" puts 0x before a
    // nonzero hexadecimal value. In octal it adds a 0 unless one already leads, so 8 becomes 010
    // and "%#.0o" still prints 0 for zero.
    std::string prefix;
    if (conv == 'd' || conv == 'i')
        prefix = v.negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    else if (spec.alt && base == 16 && v.magnitude != 0)
        prefix = conv == 'X' ? "0X" : "0x";
    else if (spec.alt && base == 8 && (body.empty() || body[0] != '0'))
        body.insert(0, 1, '0');
    // Both "-" and an explicit precision switch zero padding off: "%05.3d" prints 42 as "  042".
    EmitAscii<Ch>(out, spec, prefix, body, spec.zero && !spec.left && spec.precision < 0);
}

std::string ToChars(double value, std::chars_format format, int precision) {
    // In fixed notation the largest double has 309 digits before the point, hence the share taken
    // from max_exponent10.
    std::string buffer(std::numeric_limits<double>::max_exponent10 + 32 + precision, '\0');
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    buffer.resize(result.ptr - buffer.data());
    return buffer;
}

// Drops trailing zeros of the fraction, and the point when nothing follows it (%g without "#").
void StripFraction(std::string& body) {
    const std::size_t point = body.find('.');
    if (point == std::string::npos)
        return;
    // The exponent, when there is one, must survive: "1.500e+10" becomes "1.5e+10", while "2.000"
    // loses its point as well and becomes "2".
    const std::size_t exponent = std::min(body.find('e'), body.size());
    std::size_t last = exponent;
    while (last > point + 1 && body[last - 1] == '0')
        --last;
    if (last == point + 1)
        last = point;
    body.erase(last, exponent - last);
}

// For "#": "3" becomes "3." and "3e+00" becomes "3.e+00", the point going in before the exponent.
void EnsurePoint(std::string& body) {
    if (body.find('.') == std::string::npos)
        body.insert(std::min(body.find('e'), body.size()), 1, '.');
}

template <class Ch> void PutFloat(std::basic_string<Ch>& out, const Spec& spec, double value) {
    const bool upper = spec.conv == 'E' || spec.conv == 'F' || spec.conv == 'G';
    const char conv = static_cast<char>(upper ? spec.conv - 'A' + 'a' : spec.conv);
    // signbit and not a comparison with zero, so that negative zero keeps its minus.
    const std::string prefix = std::signbit(value) ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    const double magnitude = std::fabs(value);
    std::string body;
    bool finite = std::isfinite(magnitude);
    if (std::isinf(magnitude)) {
        body = "inf";
    } else if (std::isnan(magnitude)) {
        body = "nan";
    } else {
        const int precision = spec.precision < 0 ? 6 : spec.precision;
        if (conv == 'f') {
            body = ToChars(magnitude, std::chars_format::fixed, precision);
        } else if (conv == 'e') {
            body = ToChars(magnitude, std::chars_format::scientific, precision);
        } else {
            // For %g the precision counts significant digits, and 0 is treated as 1.
            const int p = precision == 0 ? 1 : precision;
            body = ToChars(magnitude, std::chars_format::scientific, p - 1);
            // The exponent is read from the rounded text, because rounding can raise it: with six
            // digits 999999.9 becomes 1.00000e+06, so it stays in scientific form and prints as
            // "1e+06".
            const int exponent = std::atoi(body.c_str() + body.find('e') + 1);
            // Fixed notation gets as many decimals as keep p significant digits. For 0.0001 the
            // exponent is -4 and the decimals are 6 - 1 + 4 = 9; the zeros are stripped
            // afterwards.
            if (p > exponent && exponent >= -4)
                body = ToChars(magnitude, std::chars_format::fixed, p - 1 - exponent);
            if (!spec.alt)
                StripFraction(body);
        }
        if (spec.alt)
            EnsurePoint(body);
    }
    if (upper)
        for (char& c : body)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Infinity and NaN are padded with spaces even when the format asks for zeros.
    EmitAscii<Ch>(out, spec, prefix, body, finite && spec.zero && !spec.left);
}

// Tests the limit before reading, so text cut by a precision needs no terminator.
template <class Ch> std::size_t BoundedLength(const Ch* s, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && s[n])
        ++n;
    return n;
}

std::size_t NoLimit() {
    return std::numeric_limits<std::size_t>::max();
}

// Bytes of the first `characters` characters of ANSI text: a precision counts characters, and the argument
// need not be terminated after them, so no byte past the last one is read.
std::size_t AnsiBytesFor(const char* s, std::size_t characters) {
    std::size_t bytes = 0;
    for (std::size_t n = 0; n < characters && s[bytes]; ++n) {
        const auto b = static_cast<unsigned char>(s[bytes]);
        // A lead byte directly before the terminator counts as one byte, so the scan cannot step
        // over the end of the text.
        bytes += b >= 0x81 && b <= 0xFE && s[bytes + 1] ? 2 : 1;
    }
    return bytes;
}

// The argument's text in the output's width, cut to the precision (never inside a double-byte character).
template <class Ch> std::basic_string<Ch> TextOf(const Spec& spec, TextArg arg) {
    const std::size_t limit = spec.precision < 0 ? NoLimit() : static_cast<std::size_t>(spec.precision);
    std::basic_string<Ch> text;
    if (!arg.p) {
        AppendAscii(text, "(null)");
    } else if (arg.wide == kWide<Ch>) {
        // No conversion is needed, and the precision counts elements of the output's own type.
        const auto* s = static_cast<const Ch*>(arg.p);
        return std::basic_string<Ch>(s, BoundedLength(s, limit));
    } else if constexpr (kWide<Ch>) {
        const auto* s = static_cast<const char*>(arg.p);
        text = detail::AnsiToWide(std::string_view(s, AnsiBytesFor(s, limit)));
    } else {
        const auto* s = static_cast<const wchar_t*>(arg.p);
        text = detail::WideToAnsi(std::wstring_view(s, BoundedLength(s, limit)));
        // The precision limits the converted bytes as well. Two double-byte characters with
        // precision 3 make 4 bytes; the walk accepts the first, sees that the second would end at
        // 4, and cuts the text to 2.
        if (text.size() > limit) {
            std::size_t cut = 0;
            for (std::size_t i = 0; i < limit;) {
                const auto b = static_cast<unsigned char>(text[i]);
                const std::size_t n = b >= 0x81 && b <= 0xFE ? 2 : 1;
                if (i + n > limit)
                    break;
                i += n, cut = i;
            }
            text.resize(cut);
        }
        return text;
    }
    // Cuts "(null)" to the precision, so "%.3s" prints "(nu". Converted ANSI text can be too long
    // as well: a lead byte with an invalid trail byte was counted as one character but decodes to
    // two.
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

template <class Ch> std::basic_string<Ch> CharOf(CharArg arg) {
    // Built with an explicit length, so a zero character is put into the output and does not end
    // it.
    if (arg.wide == kWide<Ch>)
        return std::basic_string<Ch>(1, static_cast<Ch>(arg.value));
    if constexpr (kWide<Ch>)
        return detail::AnsiToWide(std::string(1, static_cast<char>(arg.value)));
    else
        return detail::WideToAnsi(std::wstring(1, static_cast<wchar_t>(arg.value)));
}

// Whether a %s or %c conversion takes wide text: h and l/w say so outright; otherwise the lower-case
// letter takes the format's own width and the upper-case one the other.
template <class Ch> bool WideConversion(const Spec& spec) {
    if (spec.size == Size::h || spec.size == Size::hh)
        return false;
    if (spec.size == Size::l || spec.size == Size::w)
        return true;
    const bool own = spec.conv == 's' || spec.conv == 'c';
    // In a wide format "%s" is wide and "%S" narrow; in a narrow format it is the other way round.
    return own == kWide<Ch>;
}

// Leaves `value` alone when there is no digit, so a missing width stays 0 and "%.f" keeps the
// precision 0 set before the call.
template <class Ch> bool ParseNumber(const Ch*& p, int& value) {
    if (*p < Ch('0') || *p > Ch('9'))
        return false;
    value = 0;
    // Digits stop counting once the value passes 100000000, so it ends at 1000000009 at most and
    // cannot overflow an int. The remaining digits are still consumed.
    for (; *p >= Ch('0') && *p <= Ch('9'); ++p)
        value = value > 100000000 ? value : value * 10 + static_cast<int>(*p - Ch('0'));
    return true;
}

template <class Ch> Size ParseSize(const Ch*& p) {
    switch (*p) {
    case Ch('h'):
        ++p;
        return *p == Ch('h') ? (++p, Size::hh) : Size::h;
    case Ch('l'):
        ++p;
        return *p == Ch('l') ? (++p, Size::ll) : Size::l;
    case Ch('I'):
        ++p;
        // The second character is looked at only when the first matches, so a format that ends
        // after "I" is not read past its terminator.
        if (p[0] == Ch('6') && p[1] == Ch('4'))
            return p += 2, Size::I64;
        if (p[0] == Ch('3') && p[1] == Ch('2'))
            return p += 2, Size::I32;
        return Size::I;
    case Ch('z'):
        return ++p, Size::z;
    case Ch('j'):
        return ++p, Size::j;
    case Ch('t'):
        return ++p, Size::t;
    case Ch('L'):
        return ++p, Size::L;
    case Ch('w'):
        return ++p, Size::w;
    default:
        return Size::None;
    }
}

// `p` moves forward only, and `start` marks the percent sign so that a conversion that cannot be
// carried out is copied from there unchanged.
template <class Ch, class Source> void Run(std::basic_string<Ch>& out, const Ch* format, Source& source) {
    if (!format)
        return;
    for (const Ch* p = format; *p;) {
        if (*p != Ch('%')) {
            const Ch* start = p;
            while (*p && *p != Ch('%'))
                ++p;
            out.append(start, p);
            continue;
        }
        const Ch* start = p++;
        if (*p == Ch('%')) {
            out += Ch('%');
            ++p;
            continue;
        }
        Spec spec;
        // Flags may come in any order and repeat. Zeros are taken here before the width is read,
        // so "%05d" means the zero flag and width 5.
        for (;; ++p) {
            if (*p == Ch('-'))
                spec.left = true;
            else if (*p == Ch('+'))
                spec.plus = true;
            else if (*p == Ch(' '))
                spec.space = true;
            else if (*p == Ch('#'))
                spec.alt = true;
            else if (*p == Ch('0'))
                spec.zero = true;
            else
                break;
        }
        if (*p == Ch('*')) {
            ++p;
            spec.width = source.NextStar();
            // A negative star width means left alignment with its magnitude. The lowest int has no
            // positive counterpart; a C argument list can deliver it, and it is treated as no
            // width.
            if (spec.width < 0) {
                spec.left = true;
                spec.width = spec.width == std::numeric_limits<int>::min() ? 0 : -spec.width;
            }
        } else {
            ParseNumber(p, spec.width);
        }
        if (*p == Ch('.')) {
            ++p;
            spec.precision = 0;
            if (*p == Ch('*')) {
                ++p;
                // A negative star precision counts as none given, so the default of the conversion
                // applies.
                spec.precision = source.NextStar();
                if (spec.precision < 0)
                    spec.precision = -1;
            } else {
                ParseNumber(p, spec.precision);
            }
        }
        spec.size = ParseSize(p);
        const Ch conv = *p;
        if (conv == Ch(0)) {
            out.append(start, p); // an unfinished conversion stays as written
            break;
        }
        ++p;
        // Checked before the cast, which would keep just the low byte of a wide character: U+0164
        // would otherwise pass as "d".
        spec.conv = conv < 0x80 ? static_cast<char>(conv) : '\0';
        switch (spec.conv) {
        case 'd':
        case 'i':
            PutInteger(out, spec, source.NextInteger(spec.size, true));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            PutInteger(out, spec, source.NextInteger(spec.size, false));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            PutFloat(out, spec, source.NextDouble());
            break;
        case 'c':
        case 'C': {
            const auto text = CharOf<Ch>(source.NextChar(WideConversion<Ch>(spec)));
            // Zero padding applies to characters and text too: "%05s" prints "ab" as "000ab".
            Emit<Ch>(out, spec, {}, text, spec.zero && !spec.left);
            break;
        }
        case 's':
        case 'S': {
            const auto text = TextOf<Ch>(spec, source.NextText(WideConversion<Ch>(spec)));
            Emit<Ch>(out, spec, {}, text, spec.zero && !spec.left);
            break;
        }
        case 'p': {
            char digits[17];
            const auto value = reinterpret_cast<std::uintptr_t>(source.NextPointer());
            // Writes 16 upper-case hexadecimal digits from the highest four bits down, without a
            // 0x prefix. The flag for zeros and the precision have no effect; the width pads with
            // spaces.
            for (int i = 15; i >= 0; --i)
                digits[15 - i] = "0123456789ABCDEF"[(value >> (i * 4)) & 0xF];
            EmitAscii<Ch>(out, spec, "", std::string_view(digits, 16), false);
            break;
        }
        case 'n':
            // The argument is still consumed, so the conversions after it read the right ones.
            source.NextPointer(); // writing through an argument is not supported
            break;
        default:
            // No value is taken from the source here, so the next conversion receives the argument
            // this one would have had.
            out.append(start, p); // an unknown conversion stays as written
            break;
        }
    }
}

} // namespace

// Appends to `out` and keeps what it already holds. As `out` may move while it grows, neither the
// format nor a text argument may point into it.
void FormatTo(std::wstring& out, const wchar_t* format, std::span<const FormatArg> args) {
    TypedSource source(args);
    Run(out, format, source);
}

void FormatTo(std::string& out, const char* format, std::span<const FormatArg> args) {
    TypedSource source(args);
    Run(out, format, source);
}

// For callers that have only a C argument list. Here the types in the format must match the
// arguments exactly, and a missing argument is undefined behaviour instead of reading as zero.
void FormatVTo(std::wstring& out, const wchar_t* format, va_list args) {
    VaSource source(args);
    Run(out, format, source);
}

void FormatVTo(std::string& out, const char* format, va_list args) {
    VaSource source(args);
    Run(out, format, source);
}

} // namespace platform
