#pragma once
// The per-user folder that holds the files behind named objects (mutexes, the registered-message table).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// $XDG_RUNTIME_DIR/qx, else /tmp/qx-<uid>; created private to the user. Empty when no such folder can be
// made or the existing one is not the user's own and private (another user could otherwise plant it).
std::filesystem::path RuntimeFolder();

// An object name as one safe file-name component: letters, digits, '-' and '_' stand as they are, every
// other byte of its UTF-8 form is written %XX, so no name can reach outside the folder and distinct names
// stay distinct. Over-long names are cut and carry a hash of the whole name.
std::string SafeObjectName(std::wstring_view name);

// FNV-1a, stable across processes and builds (std::hash is not promised to be).
std::uint64_t StableHash(std::string_view bytes);

} // namespace platform
