#pragma once
// Face names the program and its skins ask for, mapped to the fonts installed on the machine.

#include <string>
#include <string_view>

namespace platform::gdi {

// The pango family list (comma-separated, UTF-8) that draws the face: the stand-in for a known face,
// followed by the Traditional Chinese face so that CJK text always has glyphs.
std::string ResolveFontFamily(std::wstring_view face);

} // namespace platform::gdi
