/*
 * Maps paths written with either separator and loose ASCII case onto the names that exist on disk,
 * and builds the Win32 folder calls on top of that. Text becomes bytes on the way in and wide
 * characters on the way out, with undecodable bytes carried through as reserved code points.
 * Resolving one path tries it as written first and lists a directory only for a missing name,
 * while resolving several names of one folder starts from a single listing. The executable's path
 * is read once and kept, and an atomic hook and flag track who asks for it.
 */
#include "platform/sys/Path.h"

#include "platform/base/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Start of the range that carries undecodable bytes: byte 0xE9 becomes 0xDC00 + 0xE9 = U+DCE9.
// These are surrogates, which valid UTF-8 never yields, so an escaped byte cannot be confused with
// a real character.
constexpr wchar_t kEscapeBase = 0xDC00;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. An empty path
// means the current folder.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// Folds only A to Z. Bytes from 0x80 up must match exactly, so accented letters that differ in
// case stay different.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The entry of `folder` whose name equals `name` ignoring ASCII case; the smallest such name when the
// folder holds several, so that the choice does not depend on the directory's order.
bool FindEntryIgnoringCase(const std::string& folder, std::string_view name, std::string& found) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view candidate(entry->d_name);
        // `found` is compared only once `any` is set, so whatever the caller left in it has no
        // influence. The order is by byte: for "log", an entry "LOG" beats "Log" because 'O' sorts
        // before 'o'.
        if (EqualsIgnoringAsciiCase(candidate, name) && (!any || candidate < found)) {
            found.assign(candidate);
            any = true;
        }
    }
    ::closedir(dir);
    return any;
}

// The parts are views into `path`, whose storage must outlive them. Empty components are dropped,
// so "/a//b/" gives "a" and "b".
std::vector<std::string_view> SplitComponents(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// With the text "/tmp/" (5 characters), a size of 5 leaves the buffer untouched and returns 6, the
// room needed with the NUL; a size of 6 copies the text and returns 5. A result below `size`
// therefore means success.
DWORD CopyOut(const std::wstring& text, LPWSTR buffer, DWORD size) {
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

} // namespace

std::wstring NormalizeSeparators(std::wstring_view path) {
    std::wstring out(path);
    std::replace(out.begin(), out.end(), L'\\', L'/');
    return out;
}

std::string ToFileSystemPath(std::wstring_view path) {
    std::string out;
    out.reserve(path.size());
    for (wchar_t wc : path) {
        char32_t c = static_cast<char32_t>(wc);
        // This test has to come before the surrogate test, because the escape range lies inside
        // U+D800..U+DFFF. U+DC00..U+DC7F is not taken as an escape: FromFileSystemPath never
        // produces it, since bytes below 0x80 decode as themselves.
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF)
            out += static_cast<char>(c - kEscapeBase);
        else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            platform::AppendUtf8(out, 0xFFFD);
        else
            platform::AppendUtf8(out, c);
    }
    return out;
}

std::wstring FromFileSystemPath(std::string_view path) {
    std::wstring out;
    out.reserve(path.size());
    const auto* p = reinterpret_cast<const unsigned char*>(path.data());
    const size_t n = path.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        // The lead byte gives the number of continuation bytes, or -1 when it cannot start a
        // sequence. For 0xC3 0xA9, `extra` is 1 and `c` starts as 0x03, then becomes (0x03 << 6) |
        // 0x29 = 0xE9.
        int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The last continuation byte sits at i + extra and must lie inside the text, so a sequence
        // cut off by the end is escaped byte by byte.
        bool ok = extra > 0 && i + static_cast<size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char t = p[i + k];
            if ((t & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (t & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Testing `ok` first keeps kMin from being indexed with -1. The bytes 0xC0 0xAF would
        // decode to 0x2F, below the minimum of 0x80, so they become U+DCC0 U+DCAF and not a '/'.
        if (ok && (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (ok) {
            out += static_cast<wchar_t>(c);
            i += static_cast<size_t>(extra) + 1;
        } else {
            // Only one byte is consumed, so a valid sequence right after a bad byte is still
            // decoded.
            out += static_cast<wchar_t>(kEscapeBase + b);
            ++i;
        }
    }
    return out;
}

std::string ResolveFileSystemPath(std::wstring_view path) {
    std::string given = ToFileSystemPath(NormalizeSeparators(path));
    if (given.empty() || Exists(given))
        return given;
    // A missing name in a folder that exists as written (a file about to be made, mostly) needs only the
    // name itself looked up: every folder above it exists as written too, which the walk below would find
    // one lstat at a time.
    const size_t slash = given.rfind('/');
    // The shortcut needs a parent and a last name. A bare name, a name directly under the root, a
    // trailing slash or a doubled slash goes through the walk, which rebuilds the path component
    // by component.
    if (slash != std::string::npos && slash > 0 && slash + 1 < given.size() && given.find("//") == std::string::npos) {
        const std::string parent = given.substr(0, slash);
        const std::string_view name = std::string_view(given).substr(slash + 1);
        if (name != "." && name != ".." && Exists(parent)) {
            std::string found;
            return FindEntryIgnoringCase(parent, name, found) ? parent + "/" + found : given;
        }
    }

    const bool absolute = given.front() == '/';
    const bool trailingSlash = given.size() > 1 && given.back() == '/';
    std::string resolved = absolute ? "/" : "";
    // True while everything resolved so far exists. With only "data" on disk, "Data/New/File.txt"
    // becomes "data/New/File.txt": "New" matches nothing, so the later parts are appended without
    // touching the disk.
    bool matching = true;
    for (std::string_view part : SplitComponents(given)) {
        std::string candidate = resolved;
        if (!candidate.empty() && candidate.back() != '/')
            candidate += '/';
        // Marks where the name begins, so that a match replaces the name alone and keeps the
        // folders already resolved.
        const size_t nameAt = candidate.size();
        candidate.append(part);
        if (matching && !Exists(candidate)) {
            std::string found;
            if (part != "." && part != ".." && FindEntryIgnoringCase(resolved, part, found))
                candidate.replace(nameAt, std::string::npos, found);
            else
                matching = false;
        }
        resolved = std::move(candidate);
    }
    // The split dropped the final '/', so it is put back. `resolved` holds at least the root or
    // one component by now, which makes back() valid.
    if (trailingSlash && resolved.back() != '/')
        resolved += '/';
    return resolved;
}

std::vector<FolderEntry> ResolveNamesInFolder(const std::string& folder,
                                              std::initializer_list<std::string_view> names) {
    std::vector<FolderEntry> entries;
    entries.reserve(names.size());
    // "folder/name", as ResolveFileSystemPath reads it: an empty folder is the root.
    const std::string prefix = !folder.empty() && folder.back() == '/' ? folder : folder + "/";
    DIR* dir = ::opendir(prefix.c_str());
    if (!dir) {
        // A folder that may be entered but not read: each name as given, as a look-up finds it.
        for (std::string_view name : names)
            entries.push_back({prefix + std::string(name), Exists(prefix + std::string(name))});
        return entries;
    }
    // Per name: the exact entry when there is one, else the smallest entry equal ignoring case.
    std::vector<std::string> found(names.size());
    std::vector<char> exact(names.size(), 0);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view candidate(entry->d_name);
        size_t i = 0;
        for (std::string_view name : names) {
            // After an exact hit the name is settled and later entries are skipped. For "a.ini", a
            // listing of "A.INI" and then "a.ini" first records "A.INI" and then replaces it with
            // the exact entry.
            if (!exact[i] && EqualsIgnoringAsciiCase(candidate, name)) {
                if (candidate == name) {
                    found[i].assign(candidate);
                    exact[i] = 1;
                } else if (found[i].empty() || candidate < found[i]) {
                    found[i].assign(candidate);
                }
            }
            ++i;
        }
    }
    ::closedir(dir);
    size_t i = 0;
    for (std::string_view name : names) {
        // Directory entries always have a name, so an empty string here means that nothing
        // matched.
        const bool any = !found[i].empty();
        entries.push_back({prefix + (any ? found[i] : std::string(name)), any});
        ++i;
    }
    return entries;
}

std::wstring ResolvePath(std::wstring_view path) {
    return FromFileSystemPath(ResolveFileSystemPath(path));
}

std::string AbsoluteFileSystemPath(std::string_view path) {
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    std::string cwd;
    // Given a null buffer, getcwd allocates one of the needed size, which the caller has to free.
    if (char* dir = ::getcwd(nullptr, 0)) {
        cwd = dir;
        std::free(dir);
    }
    if (path.empty() || path == ".")
        return cwd;
    // Only one leading "./" is removed; dots further inside the path stay as they are.
    if (path.starts_with("./"))
        path.remove_prefix(2);
    if (cwd.empty() || cwd.back() != '/')
        cwd += '/';
    return cwd + std::string(path);
}

namespace {
std::atomic<void (*)()> g_programFolderHook{nullptr};
std::atomic<bool> g_programFolderAsked{false};
} // namespace

// The hook is stored before the flag is read, while GetExecutablePath sets the flag before it
// reads the hook. At least one side therefore sees the other, and a first request racing with this
// call cannot slip past the hook. Both may see it, so the hook has to bear being run more than
// once.
void SetProgramFolderHook(void (*hook)()) {
    g_programFolderHook.store(hook);
    if (hook && g_programFolderAsked.load())
        hook();
}

std::wstring GetExecutablePath() {
    g_programFolderAsked.store(true);
    if (auto* hook = g_programFolderHook.load())
        hook();
    // Never destroyed: every thread asks for the program folder, the log writer too as the process exits.
    static const auto* path = new std::wstring([] {
        std::string buffer(PATH_MAX, '\0');
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        // readlink adds no NUL and returns -1 on failure, so the length comes from its result.
        // After a failure the empty path is kept for the life of the process, and callers have to
        // check for it.
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return FromFileSystemPath(buffer);
    }());
    return *path;
}

std::wstring GetProgramFolder() {
    std::wstring exe = GetExecutablePath();
    size_t slash = exe.rfind(L'/');
    if (slash == std::wstring::npos)
        return {};
    // "/opt/app/run" gives "/opt/app", but "/run" keeps its slash and gives "/", since an empty
    // result means failure.
    return exe.substr(0, slash == 0 ? 1 : slash);
}

bool EnterProgramFolder() {
    std::wstring folder = GetProgramFolder();
    return !folder.empty() && ::chdir(ToFileSystemPath(folder).c_str()) == 0;
}

} // namespace platform

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    // The main program's own loader handle names the executable as well.
    static void* const self = ::dlopen(nullptr, RTLD_LAZY);
    if (module && reinterpret_cast<void*>(module) != self) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::wstring path = platform::GetExecutablePath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Room for the NUL is needed too, hence >=. With a size of 5, "/opt/app" is cut to "/opt" plus
    // the NUL and 5 is returned.
    if (path.size() >= size) {
        std::copy_n(path.begin(), size - 1, buffer);
        buffer[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(path.begin(), path.end(), buffer);
    buffer[path.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    char* dir = ::getcwd(nullptr, 0);
    if (!dir) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Bytes that are not UTF-8 survive as escapes, so the text can be handed back to
    // SetCurrentDirectoryW and names the same folder.
    std::wstring text = platform::FromFileSystemPath(dir);
    std::free(dir);
    return platform::CopyOut(text, buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    const char* env = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to "/tmp", so `dir` is never empty when back()
    // is called. The folder is not checked for existence.
    std::string dir = env && *env ? env : "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return platform::CopyOut(platform::FromFileSystemPath(dir), buffer, size);
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::chdir(platform::ResolveFileSystemPath(path).c_str()) != 0) {
        // Failures other than a missing or non-folder component are all reported as access denied.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

// Works on the text alone and never looks at the disk, so a ".." after a symbolic link removes the
// link's name. The result is built apart from both arguments, so `dst` may be the same buffer as
// `src`, and it stays unchanged on failure.
BOOL PathCanonicalizeW(LPWSTR dst, LPCWSTR src) {
    if (!dst || !src) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring path = platform::NormalizeSeparators(src);
    const bool absolute = !path.empty() && path.front() == L'/';
    const bool trailingSlash = path.size() > 1 && path.back() == L'/';
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring part = path.substr(start, end - start);
        // A ".." cancels the name before it. With nothing to cancel, it is dropped at the root and
        // kept in a relative path: "/../a" gives "/a", while "a/../../b" gives "../b".
        if (part == L"..") {
            if (!parts.empty() && parts.back() != L"..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != L".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    std::wstring out = absolute ? L"/" : L"";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? L"/" : L"") + parts[i];
    if (trailingSlash && !parts.empty())
        out += L'/';
    // MAX_PATH counts the terminating NUL, so the longest accepted text is MAX_PATH - 1
    // characters.
    if (out.size() >= MAX_PATH) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(out.begin(), out.end(), dst);
    dst[out.size()] = L'\0';
    return TRUE;
}
