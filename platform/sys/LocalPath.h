#pragma once
// Paths at the Linux boundary of the system layer.

#include <optional>
#include <string>
#include <string_view>

namespace platform::sys {

// A path as the program writes it (either separator) as a UTF-8 Linux path.
std::string NativePath(std::wstring_view path);

// The path as written when it exists, else with each missing component matched ignoring ASCII case,
// as Windows file names compare. Folders count only when `allowFolder`.
std::optional<std::string> FindExistingPath(const std::string& path, bool allowFolder);

} // namespace platform::sys
