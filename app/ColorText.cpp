/*
 * Turns the colour table's hexadecimal texts into GDI and GDI+ values.
 */
#include "app/ColorText.h"

#include <cwchar>

namespace {

// wcstoul with the 32-bit range of the program's platform: larger values saturate.
DWORD ReadHex32(const CString& text) {
    const unsigned long long value = std::wcstoull(text.GetString(), nullptr, 16);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

} // namespace

COLORREF HexToColorRef(const CString& text) {
    if (text.IsEmpty())
        return 0;
    // Red comes first in the text but lowest in a COLORREF: "FF8000" gives 0x000080FF.
    auto component = [&text](int first) {
        return static_cast<DWORD>(std::wcstol(text.Mid(first, 2).GetString(), nullptr, 16)) & 0xFF;
    };
    return component(0) | (component(2) << 8) | (component(4) << 16);
}

DWORD HexToArgb(const CString& text) {
    const DWORD value = ReadHex32(text);
    // The length decides, not the value, so "00FF8000" keeps its alpha of 0 while "FF8000" becomes
    // 0xFFFF8000.
    if (text.GetLength() == 8)
        return value;
    return (value & 0x00FFFFFFu) | 0xFF000000u;
}

CString IntToString(int value) {
    CString text;
    text.Format(L"%d", value);
    return text;
}
