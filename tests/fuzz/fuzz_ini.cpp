// The ini reader and writer: the bytes are the file (ANSI, UTF-8 or UTF-16 by their byte-order mark); every
// section, key and value is read back into buffers of a size the input picks (the small ones cut), then one
// key is written and read again.

#include "platform/base/CodePage.h"
#include "platform/sys/Profile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <vector>

namespace {

// The names of a NUL-separated list ending in two NULs.
std::vector<std::wstring> Names(const std::vector<wchar_t>& list, DWORD length) {
    std::vector<std::wstring> names;
    for (DWORD at = 0; at < length && list[at];) {
        std::wstring name(&list[at]);
        at += static_cast<DWORD>(name.size()) + 1;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const DWORD small = input.Byte() % 8;
    const std::string path = fuzz::WriteTempFile("fuzz.ini", input.Rest());
    const CString file = platform::FromUtf8(path);

    constexpr DWORD kLarge = 1 << 12;
    std::vector<wchar_t> list(kLarge), value(kLarge);
    const DWORD sections = GetPrivateProfileSectionNamesW(list.data(), kLarge, file);
    std::vector<wchar_t> cut(small + 1);
    GetPrivateProfileSectionNamesW(cut.data(), small, file);
    const std::vector<std::wstring> sectionNames = Names(list, sections);
    for (std::size_t s = 0; s < sectionNames.size() && s < 4; ++s) {
        const wchar_t* section = sectionNames[s].c_str();
        GetPrivateProfileSectionW(section, value.data(), kLarge, file);
        GetPrivateProfileSectionW(section, cut.data(), small, file);
        const DWORD keys = GetPrivateProfileStringW(section, nullptr, L"", list.data(), kLarge, file);
        const std::vector<std::wstring> keyNames = Names(list, keys);
        for (std::size_t k = 0; k < keyNames.size() && k < 4; ++k) {
            GetPrivateProfileStringW(section, keyNames[k].c_str(), L"default", value.data(), kLarge, file);
            GetPrivateProfileStringW(section, keyNames[k].c_str(), L"default", cut.data(), small, file);
            GetPrivateProfileIntW(section, keyNames[k].c_str(), -1, file);
        }
    }
    const wchar_t* section = sectionNames.empty() ? L"new" : sectionNames.front().c_str();
    if (WritePrivateProfileStringW(section, L"fuzz", L"value", file))
        GetPrivateProfileStringW(section, L"fuzz", L"", value.data(), kLarge, file);
    WritePrivateProfileStringW(section, nullptr, nullptr, file);
    return 0;
}
