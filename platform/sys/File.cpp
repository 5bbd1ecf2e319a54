/*
 * Carries out Windows and CRT file calls with POSIX ones. Wide paths are resolved to file system
 * paths, the system call runs on the result, and a failing errno becomes a Windows last error,
 * which the CRT remove and rename calls turn back into errno. A search takes a sorted snapshot of
 * its matches up front; its handle is the address of that snapshot, kept in one locked set that
 * the Win32 and CRT search calls share until the handle is closed. File times travel as
 * nanoseconds since 1970 until a caller's structure is filled.
 */
#include "platform/sys/File.h"

#include "platform/sys/Path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifndef ERROR_SHARING_VIOLATION
constexpr DWORD kErrorSharingViolation = 32;
#else
constexpr DWORD kErrorSharingViolation = ERROR_SHARING_VIOLATION;
#endif
constexpr DWORD kErrorDiskFull = 112;
constexpr std::int64_t kFileTimeEpochOffset = 116444736000000000LL; // 1601-01-01 to 1970-01-01 in 100 ns

// Works on the text alone: "a/b/c" gives "a/b", "/a" gives "/", and a bare "a" gives "." because
// its folder is the current directory.
std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The Windows error for a failed call on `path`: a missing file is "file not found" when its folder
// exists and "path not found" when it does not.
DWORD ErrorFromErrno(int err, const std::string& path) {
    switch (err) {
    case ENOENT: {
        struct stat st;
        // This stat may overwrite errno, which is why the error comes in as a parameter and is not
        // read again here.
        return ::stat(ParentOf(path).c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kErrorDiskFull;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

// Lets a caller record the error and return FALSE in one statement. The errno value must be read
// before any other call can change it.
BOOL Fail(int err, const std::string& path) {
    SetLastError(ErrorFromErrno(err, path));
    return FALSE;
}

std::int64_t ToNs(const struct timespec& ts) {
    return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

FILETIME ToFileTime(std::int64_t ns) {
    // Floor division, so that moments before 1970 stay ordered.
    std::int64_t units = ns / 100 - (ns % 100 < 0 ? 1 : 0);
    // The offset moves the origin from 1970 to 1601. For ns = -1 the floor gives -1 unit, so the
    // value is 116444735999999999, one step before the 1970 mark; plain division would give 0 and
    // merge the two moments.
    auto value = static_cast<std::uint64_t>(units + kFileTimeEpochOffset);
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Floors like ToFileTime: -1 ns is second -1, not second 0, because C++ division rounds towards
// zero.
std::int64_t ToSeconds(std::int64_t ns) {
    return ns / 1000000000LL - (ns % 1000000000LL < 0 ? 1 : 0);
}

// Read-only is judged by the owner's write bit alone. A 0644 file gives NORMAL, a 0444 file
// READONLY, and a 0555 folder DIRECTORY | READONLY; NORMAL is not combined with another bit.
DWORD AttributesOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
    return (st.st_mode & S_IWUSR) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

platform::FileEntry EntryOf(std::wstring name, const struct stat& st) {
    platform::FileEntry entry;
    entry.name = std::move(name);
    entry.attributes = AttributesOf(st);
    // A folder's st_size measures its own storage on disk, so folders are listed with size 0.
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    // st_ctim stands in for the creation time; POSIX systems move it whenever the inode changes,
    // for example on a chmod.
    entry.createdNs = ToNs(st.st_ctim);
    entry.accessedNs = ToNs(st.st_atim);
    entry.modifiedNs = ToNs(st.st_mtim);
    return entry;
}

// Follows links, but still lists a link whose target is gone.
bool StatEntry(const std::string& path, struct stat& st) {
    // The order matters: lstat runs only after stat has failed and then fills st with the link
    // itself. When both fail, errno is the one lstat left.
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

bool HasWildcard(std::wstring_view name) {
    return name.find_first_of(L"*?") != std::wstring_view::npos;
}

// Folds only A to Z, so letters such as "Ä" and "ä" stay different in matching and in sorting.
wchar_t FoldAscii(wchar_t c) {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Windows lists names ordered ignoring case, with "." and ".." first.
bool ListedBefore(const platform::FileEntry& a, const platform::FileEntry& b) {
    auto rank = [](const std::wstring& n) { return n == L"." ? 0 : n == L".." ? 1 : 2; };
    if (rank(a.name) != rank(b.name))
        return rank(a.name) < rank(b.name);
    auto folded = [](wchar_t x, wchar_t y) { return FoldAscii(x) < FoldAscii(y); };
    // Comparing in both directions separates "differs when folded" from "equal when folded". "a"
    // comes before "B" here, while "A" and "a" fall through to the exact comparison below, which
    // gives them a fixed order and keeps the strict ordering std::sort requires.
    if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(), folded))
        return true;
    if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(), folded))
        return false;
    return a.name < b.name;
}

// The folder of a path resolved for case, joined with its last component as given.
std::string ResolveFolderKeepName(std::wstring_view path) {
    std::wstring normal = platform::NormalizeSeparators(path);
    size_t slash = normal.rfind(L'/');
    if (slash == std::wstring::npos)
        return platform::ToFileSystemPath(normal);
    // A slash at index 0 is kept as the folder "/", since cutting before it would leave an empty
    // folder name.
    std::string folder = platform::ResolveFileSystemPath(normal.substr(0, slash == 0 ? 1 : slash));
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder + platform::ToFileSystemPath(normal.substr(slash + 1));
}

// One running search. The entries are filled before the handle is registered and do not change
// afterwards, so later changes in the folder do not show; next is the index of the entry to hand
// out.
struct FindState {
    std::vector<platform::FileEntry> entries;
    size_t next{0};
};

// Never destroyed: files are searched on worker threads that may outlive main.
struct FindHandles {
    std::mutex lock;
    std::unordered_set<FindState*> handles;
};
FindHandles& Finds() {
    static auto* held = new FindHandles;
    return *held;
}

// Leaves the reason for a failed listing in the last error. On success the list holds at least one
// entry, which the find-first calls rely on when they read the first one without a check.
FindState* OpenFind(const wchar_t* pattern) {
    auto state = std::make_unique<FindState>();
    std::wstring folder;
    if (!pattern || !platform::ListMatchingEntries(pattern, folder, state->entries))
        return nullptr;
    std::lock_guard lock(Finds().lock);
    Finds().handles.insert(state.get());
    // Ownership passes to the handle only after the insert, so an insert that throws still frees
    // the state.
    return state.release();
}

// The next entry of a live search, or null when the handle is unknown or the listing is done.
const platform::FileEntry* NextEntry(FindState* state, bool& knownHandle) {
    std::lock_guard lock(Finds().lock);
    // The set is asked about the pointer's value before the pointer is followed, so a handle that
    // is not registered is never read through. The lock also covers the step of next, so two
    // threads cannot be given the same entry.
    knownHandle = Finds().handles.count(state) != 0;
    if (!knownHandle || state->next >= state->entries.size())
        return nullptr;
    // The pointer refers into the search's own list and is good only until CloseFind deletes the
    // state; callers copy the entry out at once.
    return &state->entries[state->next++];
}

bool CloseFind(FindState* state) {
    {
        std::lock_guard lock(Finds().lock);
        // The erase decides who deletes: if two threads close the same handle, only one finds it
        // in the set, and the other gets false.
        if (!Finds().handles.erase(state))
            return false;
    }
    delete state;
    return true;
}

void Fill(const platform::FileEntry& entry, WIN32_FIND_DATAW& data) {
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = entry.attributes;
    data.ftCreationTime = ToFileTime(entry.createdNs);
    data.ftLastAccessTime = ToFileTime(entry.accessedNs);
    data.ftLastWriteTime = ToFileTime(entry.modifiedNs);
    // The size is split over two 32-bit fields: 5 GiB is 0x140000000, which gives high 1 and low
    // 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size & 0xFFFFFFFFu);
    // The name is cut to MAX_PATH - 1 characters; the structure was zeroed above, so the character
    // after it ends the string.
    size_t n = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
    std::copy_n(entry.name.begin(), n, data.cFileName);
}

void Fill(const platform::FileEntry& entry, _wfinddata64i32_t& data) {
    data = _wfinddata64i32_t{};
    data.attrib = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY ? _A_SUBDIR : 0) |
                  (entry.attributes & FILE_ATTRIBUTE_READONLY ? _A_RDONLY : 0);
    data.time_create = ToSeconds(entry.createdNs);
    data.time_access = ToSeconds(entry.accessedNs);
    data.time_write = ToSeconds(entry.modifiedNs);
    // This structure has a 32-bit size field, so it receives the low 32 bits only.
    data.size = static_cast<std::uint32_t>(entry.size);
    size_t n = std::min<size_t>(entry.name.size(), MAX_PATH - 1);
    std::copy_n(entry.name.begin(), n, data.name);
}

// Copies from the current positions to the end of input and leaves both descriptors open. On
// false, errno still holds the failing call's error.
bool CopyContents(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take fewer bytes than it was offered, so the rest of the block is offered
        // again until all n bytes are out.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

// The CRT mode in glibc's terms: text and binary are the same, "ccs=" is dropped, and descriptors are not
// inherited by started programs.
bool TranslateMode(const wchar_t* mode, std::string& out) {
    if (!mode || (mode[0] != L'r' && mode[0] != L'w' && mode[0] != L'a'))
        return false;
    out.assign(1, static_cast<char>(mode[0]));
    bool plus = false, exclusive = false;
    // The scan stops at the comma, so letters in "ccs=UTF-8" are not taken for flags. "wb+"
    // becomes "w+e", "rt" becomes "re" and "wx" becomes "wex".
    for (const wchar_t* p = mode + 1; *p && *p != L','; ++p) {
        plus = plus || *p == L'+';
        exclusive = exclusive || *p == L'x';
    }
    if (plus)
        out += '+';
    out += 'e';
    if (exclusive)
        out += 'x';
    return true;
}

// Returns -1 in every case so that a CRT wrapper can return the call directly. It must run before
// anything else changes the last error.
int SetErrnoFromLastError() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    default:
        errno = EACCES;
        break;
    }
    return -1;
}

} // namespace

namespace platform {

// Walks both strings once and remembers only the latest star. On a mismatch that star takes one
// more character and matching resumes behind it. For "a*c" and "abcbc" the star first takes "b",
// meets the first "c", fails on the next "b", then grows to "bcb" so that the last "c" matches.
bool MatchesPattern(std::wstring_view pattern, std::wstring_view name) {
    // Without this, "*.*" would demand a dot and miss names such as "README".
    if (pattern == L"*.*")
        pattern = L"*";
    size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
    while (n < name.size()) {
        // The star is tested before the literal comparison, because a name on a POSIX file system
        // may itself hold '*', which would otherwise use up the pattern's star as an ordinary
        // character.
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::wstring_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over at the end match the empty string, so "abc*" accepts "abc".
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// Splits the pattern at its last slash and treats wildcards in the last component only. The folder
// is set even when the search fails, and it comes from an empty path when the pattern has no
// slash.
bool ListMatchingEntries(std::wstring_view pattern, std::wstring& folder, std::vector<FileEntry>& entries) {
    entries.clear();
    std::wstring normal = NormalizeSeparators(pattern);
    size_t slash = normal.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? normal : normal.substr(slash + 1);
    std::string dir =
        slash == std::wstring::npos ? "" : ResolveFileSystemPath(normal.substr(0, slash == 0 ? 1 : slash));
    folder = FromFileSystemPath(dir);
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::string prefix = dir.empty() ? "" : (dir.back() == '/' ? dir : dir + '/');

    if (!HasWildcard(name)) {
        std::string path = ResolveFileSystemPath(normal);
        struct stat st;
        if (!StatEntry(path, st)) {
            SetLastError(ErrorFromErrno(errno, path));
            return false;
        }
        // The name is taken from the resolved path and not from the pattern. Without a slash,
        // rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
        entries.push_back(EntryOf(FromFileSystemPath(path.substr(path.rfind('/') + 1)), st));
        return true;
    }

    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    while (const dirent* ent = ::readdir(d)) {
        std::wstring entryName = FromFileSystemPath(ent->d_name);
        if (!MatchesPattern(name, entryName))
            continue;
        struct stat st;
        // An entry that can no longer be read, such as one deleted since readdir returned it, is
        // left out and the listing goes on.
        if (StatEntry(prefix + ent->d_name, st))
            entries.push_back(EntryOf(std::move(entryName), st));
    }
    ::closedir(d);
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // readdir promises no order, so the listing order is made here.
    std::sort(entries.begin(), entries.end(), ListedBefore);
    return true;
}

bool CreateDirectories(LPCWSTR path) {
    if (!path || !*path)
        return false;
    std::wstring normal = NormalizeSeparators(path);
    // Starting at index 1 skips a leading slash. "a/b/c" creates "a", then "a/b", and the last
    // call below creates the full path. Results are ignored because a folder that already exists
    // also counts as a failure there; the final check decides.
    for (size_t at = normal.find(L'/', 1); at != std::wstring::npos; at = normal.find(L'/', at + 1))
        CreateDirectoryW(normal.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(normal.c_str(), nullptr);
    return PathIsDirectoryW(normal.c_str()) != FALSE;
}

bool SetFileModifiedTime(LPCWSTR path, std::int64_t unixSeconds) {
    return path && SetFileModifiedTime(ResolveFileSystemPath(path), unixSeconds);
}

bool SetFileModifiedTime(const std::string& fileSystemPath, std::int64_t unixSeconds) {
    // UTIME_OMIT leaves the access time as it is; only the second element, the modification time,
    // is set.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(unixSeconds), 0}};
    return ::utimensat(AT_FDCWD, fileSystemPath.c_str(), times, 0) == 0;
}

} // namespace platform

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string target = platform::ResolveFileSystemPath(path);
    // The process umask still takes bits away from 0777. If anything already has this name, even a
    // plain file, the result is ERROR_ALREADY_EXISTS.
    if (::mkdir(target.c_str(), 0777) != 0)
        return Fail(errno, target);
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::string target = platform::ResolveFileSystemPath(path);
    struct stat st;
    // lstat looks at a link and not at its target, so a link to a folder passes the check below
    // and unlink removes just the link.
    if (::lstat(target.c_str(), &st) != 0)
        return Fail(errno, target);
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (::unlink(target.c_str()) != 0)
        return Fail(errno, target);
    return TRUE;
}

int _wremove(const wchar_t* path) {
    return DeleteFileW(path) ? 0 : SetErrnoFromLastError();
}

int _wrename(const wchar_t* from, const wchar_t* to) {
    // With no flags, an existing target is not replaced and a move to another file system is not
    // turned into a copy.
    return MoveFileExW(from, to, 0) ? 0 : SetErrnoFromLastError();
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
    if (!existing || !target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = platform::ResolveFileSystemPath(existing);
    std::string to = platform::ResolveFileSystemPath(target);
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(errno, from);
    struct stat src;
    if (::fstat(in, &src) != 0 || S_ISDIR(src.st_mode)) {
        ::close(in);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Copying a file onto itself would truncate it before it is read.
    struct stat dst;
    // Device and inode together identify a file, so this also catches two names that are links to
    // the same one. It must come before the open below, which may truncate.
    if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        ::close(in);
        SetLastError(kErrorSharingViolation);
        return FALSE;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = ::open(to.c_str(), flags, src.st_mode & 0777);
    if (out < 0) {
        // Saved because close may overwrite errno.
        int err = errno;
        ::close(in);
        SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(err, to));
        return FALSE;
    }
    bool ok = CopyContents(in, out);
    int err = errno;
    if (ok) {
        // Set after the last write, since writing would move the modification time again.
        struct timespec times[2] = {src.st_atim, src.st_mtim};
        ::futimens(out, times);
    }
    // The close stands first so that it runs even after a failed copy; it can itself report a
    // write error that was held back.
    ok = (::close(out) == 0) && ok;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
        return Fail(err ? err : EIO, to);
    }
    return TRUE;
}

BOOL MoveFileW(LPCWSTR existing, LPCWSTR target) {
    return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
    if (!existing || !target || !*existing || !*target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string from = platform::ResolveFileSystemPath(existing);
    struct stat src;
    // lstat again, so a link is moved as a link.
    if (::lstat(from.c_str(), &src) != 0)
        return Fail(errno, from);
    std::string to = platform::ResolveFileSystemPath(target);
    struct stat dst;
    if (::lstat(to.c_str(), &dst) == 0) {
        // Reached when the resolved source and target are one inode, as for "a.txt" to "A.txt".
        // The target is rebuilt with the spelling the caller gave, since the resolved path would
        // carry the old name.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
            // The same entry in another case: a rename that changes only the case of the name.
            to = ResolveFolderKeepName(target);
            if (to == from || ::rename(from.c_str(), to.c_str()) == 0)
                return TRUE;
            return Fail(errno, to);
        }
        // An existing folder is refused even with MOVEFILE_REPLACE_EXISTING; an existing file is
        // refused only without it.
        if (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(dst.st_mode)) {
            SetLastError(S_ISDIR(dst.st_mode) ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (::rename(from.c_str(), to.c_str()) != 0)
            return Fail(errno, to);
        return TRUE;
    }
    // The target was missing at the lstat above but may have appeared since. RENAME_NOREPLACE
    // makes the kernel check and rename in one step, so such a newcomer is not overwritten.
    unsigned int noReplace = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), noReplace);
    if (rc != 0 && errno == EINVAL && noReplace) {
        // File systems without no-replace renames: the target was missing a moment ago.
        rc = ::rename(from.c_str(), to.c_str());
    }
    if (rc == 0)
        return TRUE;
    // A rename cannot cross file systems (EXDEV), so a regular file is copied and then the source
    // is removed. If that removal fails, both files remain and the result is FALSE.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(src.st_mode)) {
        std::wstring toWide = platform::FromFileSystemPath(to);
        if (!CopyFileW(existing, toWide.c_str(), !(flags & MOVEFILE_REPLACE_EXISTING)))
            return FALSE;
        if (::unlink(from.c_str()) != 0)
            return Fail(errno, from);
        return TRUE;
    }
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return Fail(errno, to);
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string target = platform::ResolveFileSystemPath(path);
    struct stat st;
    // stat follows links, so a link whose target is gone has no attributes here, although a folder
    // search still lists it.
    if (::stat(target.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, target));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

BOOL PathFileExistsW(LPCWSTR path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
    DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit included, so it must be ruled out
    // first. The true result is 0x10 and not 1; compare it with FALSE, not TRUE.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY)
               : FALSE;
}

FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    std::string narrowMode;
    if (!path || !*path || !TranslateMode(mode, narrowMode)) {
        errno = EINVAL;
        return nullptr;
    }
    std::string target = platform::ResolveFileSystemPath(path);
    FILE* file = std::fopen(target.c_str(), narrowMode.c_str());
    if (!file)
        return nullptr;
    struct stat st;
    // fopen can open a folder for reading, so the opened stream is checked and turned down with
    // EACCES. errno is set after fclose, which may change it.
    if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EACCES;
        return nullptr;
    }
    return file;
}

FILE* _wfsopen(const wchar_t* path, const wchar_t* mode, int) {
    return _wfopen(path, mode);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    FindState* state = OpenFind(pattern);
    if (!state)
        return INVALID_HANDLE_VALUE;
    // The first entry is handed out here without the lock, because the caller has not received the
    // handle yet.
    Fill(state->entries[state->next++], *data);
    return state;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    bool known = false;
    const platform::FileEntry* entry = data ? NextEntry(static_cast<FindState*>(find), known) : nullptr;
    if (!entry) {
        // known tells a finished search from a bad handle. Null data skips the lookup, so it is
        // reported as a bad handle.
        SetLastError(known ? ERROR_NO_MORE_FILES : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Fill(*entry, *data);
    return TRUE;
}

BOOL FindClose(HANDLE find) {
    if (!CloseFind(static_cast<FindState*>(find))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

intptr_t _wfindfirst64i32(const wchar_t* pattern, _wfinddata64i32_t* data) {
    if (!data) {
        errno = EINVAL;
        return -1;
    }
    FindState* state = OpenFind(pattern);
    if (!state) {
        errno = ENOENT;
        return -1;
    }
    Fill(state->entries[state->next++], *data);
    return reinterpret_cast<intptr_t>(state);
}

int _wfindnext64i32(intptr_t find, _wfinddata64i32_t* data) {
    bool known = false;
    const platform::FileEntry* entry = data ? NextEntry(reinterpret_cast<FindState*>(find), known) : nullptr;
    if (!entry) {
        // ENOENT ends a normal loop; EINVAL means the handle is unknown or data is null.
        errno = known ? ENOENT : EINVAL;
        return -1;
    }
    Fill(*entry, *data);
    return 0;
}

int _findclose(intptr_t find) {
    if (!CloseFind(reinterpret_cast<FindState*>(find))) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

BOOL CFile::GetStatus(LPCWSTR path, CFileStatus& status) {
    if (!path || !*path)
        return FALSE;
    std::string target = platform::ResolveFileSystemPath(path);
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, target));
        return FALSE;
    }
    // Reset only after stat has succeeded, so the caller's structure is untouched on failure. The
    // reset also zeroes the name buffer, which ends the shortened name below.
    status = CFileStatus{};
    status.m_ctime = st.st_ctim.tv_sec;
    status.m_mtime = st.st_mtim.tv_sec;
    status.m_atime = st.st_atim.tv_sec;
    status.m_size = S_ISDIR(st.st_mode) ? 0 : static_cast<ULONGLONG>(st.st_size);
    DWORD attributes = AttributesOf(st);
    // normal is 0, so a writable file gives 0 here and not FILE_ATTRIBUTE_NORMAL; a read-only
    // folder gives 0x11.
    status.m_attribute = static_cast<BYTE>((attributes & FILE_ATTRIBUTE_DIRECTORY ? directory : normal) |
                                           (attributes & FILE_ATTRIBUTE_READONLY ? readOnly : normal));
    std::wstring full = platform::FromFileSystemPath(platform::AbsoluteFileSystemPath(target));
    size_t n = std::min<size_t>(full.size(), MAX_PATH - 1);
    std::copy_n(full.begin(), n, status.m_szFullName);
    return TRUE;
}
