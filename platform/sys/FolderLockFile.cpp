#include "platform/sys/FolderLockFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sys {

namespace {

// Who may open a lock file this process makes: those who may write its folder.
mode_t LockFileMode(const struct stat& folder) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (folder.st_mode & S_IWGRP)
        mode |= S_IRGRP;
    if (folder.st_mode & S_IWOTH)
        mode |= S_IROTH;
    return mode;
}

} // namespace

LockFileOpen OpenFolderLockFile(const std::string& folder, const std::string& path, int& fd) {
    // Read-only is enough to lock, so a lock file another user made serves this user too. O_NONBLOCK: a FIFO in
    // its place must not hold the caller at the open.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int opened = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        const bool made = opened >= 0;
        // An existing one opens even in a folder this user may not make files in.
        if (!made)
            opened = ::open(path.c_str(), kFlags);
        if (opened < 0 && errno == ENOENT)
            continue; // removed between the two opens
        if (opened < 0)
            return errno == ELOOP || errno == ENXIO ? LockFileOpen::kNotPlainFile : LockFileOpen::kFailed;
        struct stat entry {};
        if (::fstat(opened, &entry) != 0) {
            const int error = errno;
            ::close(opened);
            errno = error;
            return LockFileOpen::kFailed;
        }
        if (!S_ISREG(entry.st_mode)) {
            ::close(opened);
            return LockFileOpen::kNotPlainFile;
        }
        struct stat parent {};
        if (made && ::stat(folder.c_str(), &parent) == 0) {
            // The folder's group is the one its users share; where this user is not in it, the file keeps its own.
            [[maybe_unused]] const bool regrouped =
                parent.st_gid == entry.st_gid || ::fchown(opened, static_cast<uid_t>(-1), parent.st_gid) == 0;
            ::fchmod(opened, LockFileMode(parent));
        }
        fd = opened;
        return LockFileOpen::kOpened;
    }
    errno = ENOENT;
    return LockFileOpen::kFailed;
}

} // namespace platform::sys
