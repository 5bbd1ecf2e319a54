// Code-page conversion both ways for the code pages the program uses (UTF-8 and the ANSI code page, Big5),
// with and without the invalid-character flags. The size a conversion asks for must be the size it fills,
// and a buffer one short must be refused without a write past it.

#include "platform/base/CodePage.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kCodePages[] = {CP_UTF8, CP_ACP, 950, CP_OEMCP};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void ToWide(UINT codePage, DWORD flags, const std::string& text, bool terminated) {
    const int length = terminated ? -1 : static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(codePage, flags, text.c_str(), length, nullptr, 0);
    if (needed <= 0)
        return;
    std::vector<wchar_t> out(needed);
    Check(MultiByteToWideChar(codePage, flags, text.c_str(), length, out.data(), needed) == needed);
    if (needed == 1)
        return; // a zero-sized buffer asks for the size
    std::vector<wchar_t> shorter(needed - 1);
    Check(MultiByteToWideChar(codePage, flags, text.c_str(), length, shorter.data(), needed - 1) == 0);
}

void ToNarrow(UINT codePage, DWORD flags, const std::wstring& text, bool terminated) {
    const int length = terminated ? -1 : static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    LPBOOL used = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int needed = WideCharToMultiByte(codePage, flags, text.c_str(), length, nullptr, 0, nullptr, used);
    if (needed <= 0)
        return;
    std::vector<char> out(needed);
    Check(WideCharToMultiByte(codePage, flags, text.c_str(), length, out.data(), needed, nullptr, used) == needed);
    if (needed == 1)
        return;
    std::vector<char> shorter(needed - 1);
    Check(WideCharToMultiByte(codePage, flags, text.c_str(), length, shorter.data(), needed - 1, nullptr, used) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    const UINT codePage = kCodePages[mode & 3];
    const bool strict = mode & 4;
    const bool terminated = mode & 8;
    const std::string_view rest = input.Rest();
    if (mode & 16) {
        // Wide text from the bytes, any 32-bit value (surrogates and values past U+10FFFF included).
        std::wstring text(rest.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), rest.data(), text.size() * sizeof(wchar_t));
        if (terminated)
            text = text.c_str();
        ToNarrow(codePage, strict ? WC_ERR_INVALID_CHARS : 0, text, terminated);
        platform::ToNarrow(text, codePage);
        platform::FromUtf16(platform::ToUtf16(text));
    } else {
        std::string text(rest);
        if (terminated)
            text = text.c_str();
        ToWide(codePage, strict ? MB_ERR_INVALID_CHARS : 0, text, terminated);
        platform::ToNarrow(platform::ToWide(text, codePage), codePage);
    }
    return 0;
}
