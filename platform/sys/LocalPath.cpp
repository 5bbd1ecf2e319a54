/*
 * Turns wide paths with either separator into UTF-8 Linux paths and finds the file they mean on a
 * case-sensitive file system. The lookup tries the path as written, then walks it one component at
 * a time, listing a folder only where the exact name is missing.
 */
#include "platform/sys/LocalPath.h"

#include "platform/base/CodePage.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace platform::sys {

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path, bool allowFolder) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || (allowFolder && S_ISDIR(st.st_mode)));
}

char FoldAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

} // namespace

std::string NativePath(std::wstring_view path) {
    std::string out(platform::ToUtf8(path).View());
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::optional<std::string> FindExistingPath(const std::string& path, bool allowFolder) {
    if (path.empty())
        return std::nullopt;
    if (Exists(path, allowFolder))
        return path;
    // A relative path is walked from ".", so "data/A.TXT" may come back as "./Data/a.txt".
    fs::path resolved = path.starts_with('/') ? fs::path("/") : fs::path(".");
    for (const auto& part : fs::path(path).relative_path()) {
        if (part.empty())
            continue;
        std::error_code ec;
        fs::path exact = resolved / part;
        if (fs::exists(exact, ec)) {
            resolved = exact;
            continue;
        }
        bool found = false;
        // Where several names differ only in case, the first one listed wins, in no fixed order.
        for (const auto& entry : fs::directory_iterator(resolved, ec)) {
            if (EqualIgnoringAsciiCase(entry.path().filename().string(), part.string())) {
                resolved = entry.path();
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    // The walk accepts whatever exists, so the kind of the final entry is checked here.
    if (!Exists(resolved.string(), allowFolder))
        return std::nullopt;
    return resolved.string();
}

} // namespace platform::sys
