#pragma once
// Text helpers the system layer needs at its Linux boundary: file names, object names and process
// arguments are UTF-8 there.

#include <string>
#include <string_view>

namespace platform::sys {

// UTF-32 wide text to UTF-8; code points that cannot be encoded become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

// UTF-8 to wide text; malformed sequences become U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

} // namespace platform::sys
