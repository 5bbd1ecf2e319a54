#include "platform/sys/RuntimeFolder.h"

#include "platform/base/CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The user's own folder that nobody else can enter or plant anything in (a link in its place is not it).
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A folder of the user's own that others cannot write in, to make a private folder under.
bool IsUsableBase(const std::string& path) {
    struct stat st {};
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// A shared folder to make the private one in by a fixed name (/tmp): only its owner, the user or root, may
// move or remove what others made in it (it is theirs alone, or sticky). Elsewhere another user could move
// the folder away once it was checked and put one of theirs in its place.
bool IsSafeSharedBase(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return false;
    return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The folder, made private to the user when missing; empty when it is not the user's own and private.
std::string MakePrivate(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsPrivateFolder(folder) ? folder : std::string();
}

// The user's cache folder, made when missing: $XDG_CACHE_HOME, else ~/.cache.
std::string CacheFolder() {
    std::string cache = Environment("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') {
        const std::string home = Environment("HOME");
        if (home.empty() || home[0] != '/')
            return {};
        cache = home + "/.cache";
    }
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return IsUsableBase(cache) ? cache : std::string();
}

std::string HostName() {
    char name[256]{};
    if (gethostname(name, sizeof name - 1) != 0)
        return "host";
    return SafeObjectName(FromUtf8(name).View());
}

// Every copy of the program of one user takes the same road here, so that they find each other's objects:
// $XDG_RUNTIME_DIR/qx; else qx-<uid> in $TMPDIR or /tmp; else, when that name is taken by another user or by
// a link (anyone may create it first), nothing can be made there or others may move what is made there,
// qx-runtime-<host> in the user's cache.
std::filesystem::path MakeRuntimeFolder() {
    const std::string uid = std::to_string(geteuid());
    if (const std::string xdg = Environment("XDG_RUNTIME_DIR"); IsUsableBase(xdg)) {
        if (std::string folder = MakePrivate(xdg + "/qx"); !folder.empty())
            return folder;
    }
    std::string temp = Environment("TMPDIR");
    if (temp.empty() || temp[0] != '/')
        temp = "/tmp";
    while (temp.size() > 1 && temp.back() == '/')
        temp.pop_back();
    if (IsSafeSharedBase(temp)) {
        if (std::string folder = MakePrivate(temp + "/qx-" + uid); !folder.empty())
            return folder;
    }
    if (const std::string cache = CacheFolder(); !cache.empty()) {
        if (std::string folder = MakePrivate(cache + "/qx-runtime-" + HostName()); !folder.empty())
            return folder;
    }
    return {};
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
