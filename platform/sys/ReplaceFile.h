#pragma once
// Replacing a file's whole content so that readers, a crash or a full disk see either the old file or the
// new one, never a part of one.

#include <string>
#include <sys/types.h>

namespace platform::sys {

// Writes `bytes` to a new file beside `path`, flushes it to the disk and renames it over `path`. On a
// failure (errno tells why) the old file is kept and nothing is left behind. A replaced file keeps its
// mode; a new one gets `mode` less the umask.
bool ReplaceFileContents(const std::string& path, const std::string& bytes, mode_t mode = 0666);

} // namespace platform::sys
