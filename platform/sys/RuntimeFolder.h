#pragma once
// The per-user folder that holds the files behind named objects (mutexes, the registered-message table).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// $XDG_RUNTIME_DIR/qx, else qx-<uid> in $TMPDIR (or /tmp), else qx-runtime-<host> in the user's cache folder
// ($XDG_CACHE_HOME or ~/.cache); created private to the user. A folder that exists but is not the user's own
// and private (another user may have planted it, or a link), or qx-<uid> in a folder where others may move
// it (writable by others and not sticky, or another user's), is passed over for the next. Empty when none of
// them can be had.
std::filesystem::path RuntimeFolder();

// An object name as one safe file-name component: letters, digits, '-' and '_' stand as they are, every
// other byte of its UTF-8 form is written %XX, so no name can reach outside the folder and distinct names
// stay distinct. Over-long names are cut and carry a hash of the whole name.
std::string SafeObjectName(std::wstring_view name);

// FNV-1a, stable across processes and builds (std::hash is not promised to be).
std::uint64_t StableHash(std::string_view bytes);

} // namespace platform
