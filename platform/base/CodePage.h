#pragma once
// Code pages: UTF-8 and the ANSI code page, which is 950 (Big5) as the program's users have it.
// A character the target code page lacks becomes the default character "?"; invalid UTF-8 decodes to
// U+FFFD. Wide text is UTF-32 (wchar_t); a UTF-16 surrogate pair met in wide text is read as one character.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// 950, for CP_ACP, CP_OEMCP and CP_THREAD_ACP alike.
UINT GetACP();
UINT GetOEMCP();

// A length of -1 means NUL-terminated, and the result then counts the NUL. An output size of 0 asks for
// the size needed. Returns 0 on failure with GetLastError: ERROR_INVALID_PARAMETER,
// ERROR_INSUFFICIENT_BUFFER, or ERROR_NO_UNICODE_TRANSLATION (invalid input with the *_ERR_INVALID_CHARS flag).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR dest, int destLength);
// `defaultChar` and `usedDefaultChar` must be null for CP_UTF8.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR dest, int destLength,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

namespace platform {

// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

CString ToWide(std::string_view text, UINT codePage = CP_ACP);
inline CString ToWide(const char* text, UINT codePage = CP_ACP) {
    return ToWide(std::string_view(text ? text : ""), codePage);
}
inline CString ToWide(const CStringA& text, UINT codePage = CP_ACP) {
    return ToWide(text.View(), codePage);
}
CStringA ToNarrow(std::wstring_view text, UINT codePage = CP_ACP);
inline CStringA ToNarrow(const wchar_t* text, UINT codePage = CP_ACP) {
    return ToNarrow(std::wstring_view(text ? text : L""), codePage);
}
inline CStringA ToNarrow(const CString& text, UINT codePage = CP_ACP) {
    return ToNarrow(text.View(), codePage);
}

inline CStringA ToUtf8(std::wstring_view text) {
    return ToNarrow(text, CP_UTF8);
}
inline CStringA ToUtf8(const wchar_t* text) {
    return ToNarrow(text, CP_UTF8);
}
inline CStringA ToUtf8(const CString& text) {
    return ToNarrow(text.View(), CP_UTF8);
}
inline CString FromUtf8(std::string_view text) {
    return ToWide(text, CP_UTF8);
}
inline CString FromUtf8(const char* text) {
    return ToWide(text, CP_UTF8);
}
inline CString FromUtf8(const CStringA& text) {
    return ToWide(text.View(), CP_UTF8);
}

// UTF-16 for binary layouts; a character beyond U+FFFF becomes a surrogate pair and a pair becomes one
// character again. A lone surrogate passes through unchanged both ways.
std::u16string ToUtf16(std::wstring_view text);
inline std::u16string ToUtf16(const wchar_t* text) {
    return ToUtf16(std::wstring_view(text ? text : L""));
}
inline std::u16string ToUtf16(const CString& text) {
    return ToUtf16(text.View());
}
CString FromUtf16(std::u16string_view text);

} // namespace platform
