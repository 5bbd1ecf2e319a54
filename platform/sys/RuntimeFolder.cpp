#include "platform/sys/RuntimeFolder.h"

#include "platform/base/CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool IsUsableBase(const char* path) {
    struct stat st {};
    if (!path || path[0] != '/' || stat(path, &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

std::filesystem::path MakeRuntimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = IsUsableBase(xdg) ? std::string(xdg) + "/qx" : "/tmp/qx-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (!IsPrivateFolder(folder))
        return {};
    return folder;
}

} // namespace

std::filesystem::path RuntimeFolder() {
    // Never destroyed: named mutexes and broadcasts may be made on any thread as the process exits.
    static const auto* folder = new std::filesystem::path(MakeRuntimeFolder());
    return *folder;
}

std::string SafeObjectName(std::wstring_view name) {
    constexpr size_t kMaxLength = 160;
    std::string utf8(platform::ToUtf8(name).View());
    std::string safe;
    for (unsigned char ch : utf8) {
        bool plain =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        if (plain) {
            safe += static_cast<char>(ch);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
            safe += escaped;
        }
    }
    if (safe.size() > kMaxLength) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(StableHash(utf8)));
        safe.resize(kMaxLength - 17);
        safe += hash;
    }
    return safe;
}

std::uint64_t StableHash(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char ch : bytes) {
        hash ^= ch;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace platform
