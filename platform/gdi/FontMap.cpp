/*
 * Turns a requested face name into a comma-separated family list. ResolveFontFamily trims the
 * name, scans the substitute table without regard to case, and ends the list with the CJK family
 * whichever branch is taken. A name missing from the table is passed on in UTF-8 with its commas
 * removed, so an installed font of that name can still be found.
 */
#include "platform/gdi/FontMap.h"

#include "platform/gdi/TextEngine.h"

#include <cwctype>

namespace platform::gdi {

namespace {

constexpr const char* kCjkSans = "Noto Sans CJK TC";
constexpr const char* kLatinSans = "DejaVu Sans";
constexpr const char* kLatinMono = "DejaVu Sans Mono";
constexpr const char* kLatinSerif = "DejaVu Serif";
// Same advance widths as the faces they stand in for, so that text laid out for those fits as designed.
constexpr const char* kMetricSans = "Liberation Sans";
constexpr const char* kMetricSerif = "Liberation Serif";
constexpr const char* kMetricMono = "Liberation Mono";

struct Substitute {
    const wchar_t* face;
    const char* family;
};

// Searched from the top, so the first matching row wins. CJK rows must use the kCjkSans constant
// itself, because the lookup compares its pointer, not its text.
const Substitute kSubstitutes[] = {
    {L"微軟正黑體", kCjkSans},
    {L"Microsoft JhengHei", kCjkSans},
    {L"Microsoft JhengHei UI", kCjkSans},
    {L"新細明體", kCjkSans},
    {L"細明體", kCjkSans},
    {L"PMingLiU", kCjkSans},
    {L"MingLiU", kCjkSans},
    {L"標楷體", kCjkSans},
    {L"DFKai-SB", kCjkSans},
    {L"微软雅黑", kCjkSans},
    {L"Microsoft YaHei", kCjkSans},
    {L"Microsoft YaHei UI", kCjkSans},
    {L"宋体", kCjkSans},
    {L"SimSun", kCjkSans},
    {L"新宋体", kCjkSans},
    {L"NSimSun", kCjkSans},
    {L"黑体", kCjkSans},
    {L"SimHei", kCjkSans},
    {L"MS Gothic", kCjkSans},
    {L"MS UI Gothic", kCjkSans},
    {L"Meiryo", kCjkSans},
    {L"Malgun Gothic", kCjkSans},
    {L"Arial", kMetricSans},
    {L"Arial Unicode MS", kLatinSans},
    {L"Tahoma", kMetricSans},
    {L"Verdana", kLatinSans},
    {L"Segoe UI", kLatinSans},
    {L"Calibri", kLatinSans},
    {L"Helvetica", kLatinSans},
    {L"Trebuchet MS", kLatinSans},
    {L"Lucida Sans Unicode", kLatinSans},
    {L"Microsoft Sans Serif", kLatinSans},
    {L"MS Sans Serif", kLatinSans},
    {L"MS Shell Dlg", kLatinSans},
    {L"MS Shell Dlg 2", kLatinSans},
    {L"System", kLatinSans},
    {L"Courier New", kMetricMono},
    {L"Courier", kLatinMono},
    {L"Consolas", kLatinMono},
    {L"Lucida Console", kLatinMono},
    {L"Fixedsys", kLatinMono},
    {L"Terminal", kLatinMono},
    {L"Times New Roman", kMetricSerif},
    {L"Times", kLatinSerif},
    {L"Georgia", kLatinSerif},
};

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size())
        return false;
    // Compares one wchar_t at a time, with lower case decided by the C locale.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

std::wstring_view Trim(std::wstring_view s) {
    // A leading @ asks Windows for the vertical form of a face; dropping it finds the same row, so
    // " @SimSun " becomes "SimSun".
    while (!s.empty() && (s.front() == L' ' || s.front() == L'@'))
        s.remove_prefix(1);
    while (!s.empty() && s.back() == L' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string ResolveFontFamily(std::wstring_view face) {
    face = Trim(face);
    if (face.empty())
        return kCjkSans;
    // The CJK family is returned alone rather than listed twice; "Times" gives "DejaVu Serif,Noto
    // Sans CJK TC".
    for (const Substitute& s : kSubstitutes)
        if (EqualNoCase(face, s.face))
            return s.family == kCjkSans ? std::string(kCjkSans) : std::string(s.family) + "," + kCjkSans;
    // An unknown face: use it when it is installed, with the usual fallbacks behind it. Commas would
    // split the family list, so they are dropped.
    std::string family = text::ToUtf8(face.data(), static_cast<int>(face.size())).bytes;
    // So "My,Face" asks for MyFace, then DejaVu Sans, then the CJK family.
    std::erase(family, ',');
    return family + "," + kLatinSans + "," + kCjkSans;
}

} // namespace platform::gdi
