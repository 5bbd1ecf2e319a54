#pragma once
// printf-style formatting with Windows semantics, independent of the C library's locale:
// %s takes a string of the format's own width and %S one of the other width (%hs narrow, %ls/%ws wide),
// %c/%C likewise; %d %i %u %o %x %X with h, hh, l, ll, I, I32, I64, z, j, t; %e %E %f %F %g %G; %p as
// 16 upper-case hex digits; %%; flags "-+ #0"; width and precision, also as "*".
//
// Arguments are captured with their types (MakeFormatArg), so a CString may be passed as it is, and an
// argument never misreads memory: a conversion that does not match its argument formats the argument's
// value. A number is only cut narrower than its own type when h or hh asks for it.
//
// FormatVTo reads a C va_list with the Windows argument sizes (int for none and l, 64-bit for ll, I64, I, z).

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

template <class Ch> class CStringT;

namespace platform {

struct FormatArg {
    enum class Kind : std::uint8_t {
        None,
        Signed,
        Unsigned,
        Double,
        NarrowChar,
        WideChar,
        NarrowText,
        WideText,
        Pointer
    };

    Kind kind{Kind::None};
    std::uint8_t bits{0}; // width of an integer argument's own type
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const void* p;
        const char* narrow;
        const wchar_t* wide;
    };

    FormatArg() : u(0) {}
};

template <class T> struct IsCStringT : std::false_type {};
template <class Ch> struct IsCStringT<CStringT<Ch>> : std::true_type {};

template <class T> FormatArg MakeFormatArg(const T& value) {
    using V = std::decay_t<T>;
    FormatArg a;
    if constexpr (IsCStringT<V>::value) {
        if constexpr (std::is_same_v<typename V::XCHAR, char>)
            a.kind = FormatArg::Kind::NarrowText, a.narrow = value.GetString();
        else
            a.kind = FormatArg::Kind::WideText, a.wide = value.GetString();
    } else if constexpr (std::is_same_v<V, char>) {
        a.kind = FormatArg::Kind::NarrowChar, a.u = static_cast<unsigned char>(value);
    } else if constexpr (std::is_same_v<V, wchar_t>) {
        a.kind = FormatArg::Kind::WideChar, a.u = static_cast<std::uint32_t>(value);
    } else if constexpr (std::is_same_v<V, bool>) {
        a.kind = FormatArg::Kind::Signed, a.bits = 32, a.i = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<V>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
        a.kind = FormatArg::Kind::Signed, a.bits = sizeof(V) * 8, a.i = value;
    } else if constexpr (std::is_integral_v<V>) {
        a.kind = FormatArg::Kind::Unsigned, a.bits = sizeof(V) * 8, a.u = value;
    } else if constexpr (std::is_floating_point_v<V>) {
        a.kind = FormatArg::Kind::Double, a.d = static_cast<double>(value);
    } else if constexpr (std::is_same_v<V, std::nullptr_t>) {
        a.kind = FormatArg::Kind::Pointer, a.p = nullptr;
    } else if constexpr (std::is_pointer_v<V>) {
        using P = std::remove_cv_t<std::remove_pointer_t<V>>;
        if constexpr (std::is_same_v<P, char> || std::is_same_v<P, unsigned char> || std::is_same_v<P, signed char>)
            a.kind = FormatArg::Kind::NarrowText, a.narrow = reinterpret_cast<const char*>(value);
        else if constexpr (std::is_same_v<P, wchar_t>)
            a.kind = FormatArg::Kind::WideText, a.wide = value;
        else
            a.kind = FormatArg::Kind::Pointer, a.p = reinterpret_cast<const void*>(value);
    } else {
        static_assert(sizeof(V) == 0, "this type cannot be formatted; pass a string pointer, a number or a CString");
    }
    return a;
}

// Appends the formatted text to `out`.
void FormatTo(std::wstring& out, const wchar_t* format, std::span<const FormatArg> args);
void FormatTo(std::string& out, const char* format, std::span<const FormatArg> args);
void FormatVTo(std::wstring& out, const wchar_t* format, va_list args);
void FormatVTo(std::string& out, const char* format, va_list args);

} // namespace platform
