#include "platform/sys/FolderLockFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sys {

namespace {

// Who may open a lock file this process makes: those who may write its folder. They may open it for writing, as
// a network file system needs for an exclusive lock; nobody writes anything into it.
mode_t LockFileMode(const struct stat& folder) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (folder.st_mode & S_IWGRP)
        mode |= S_IRGRP | S_IWGRP;
    if (folder.st_mode & S_IWOTH)
        mode |= S_IROTH | S_IWOTH;
    return mode;
}

// Gives a lock file this process made the folder's group and the rule's mode.
void ApplyFolderRule(const std::string& folder, int fd) {
    struct stat parent {}, entry {};
    if (::stat(folder.c_str(), &parent) != 0 || ::fstat(fd, &entry) != 0)
        return;
    // The folder's group is the one its users share; where this user is not in it, the file keeps its own.
    [[maybe_unused]] const bool regrouped =
        parent.st_gid == entry.st_gid || ::fchown(fd, static_cast<uid_t>(-1), parent.st_gid) == 0;
    ::fchmod(fd, LockFileMode(parent));
}

} // namespace

LockFileOpen OpenFolderLockFile(const std::string& folder, const std::string& path, int& fd) {
    // O_NONBLOCK: a FIFO in its place must not hold the caller at the open.
    constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int opened = ::open(path.c_str(), kFlags | O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        const bool made = opened >= 0;
        // An existing one opens even in a folder this user may not make files in; one of another user's that this
        // user may only read is locked read-only, which a local file system allows.
        if (!made)
            opened = ::open(path.c_str(), kFlags | O_RDWR);
        if (opened < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR))
            opened = ::open(path.c_str(), kFlags | O_RDONLY);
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
        if (made)
            ApplyFolderRule(folder, opened);
        fd = opened;
        return LockFileOpen::kOpened;
    }
    errno = ENOENT;
    return LockFileOpen::kFailed;
}

bool WiderThanFolderRule(const std::string& folder, int fd) {
    struct stat parent {}, entry {};
    if (::stat(folder.c_str(), &parent) != 0 || ::fstat(fd, &entry) != 0)
        return false;
    return (entry.st_mode & 0777 & ~LockFileMode(parent)) != 0;
}

bool ReplaceFolderLockFile(const std::string& folder, const std::string& path, int old, int& fd, int& displaced) {
    displaced = -1;
    std::string aside = path + ".XXXXXX";
    const int made = ::mkostemp(aside.data(), O_CLOEXEC);
    if (made < 0)
        return false;
    ApplyFolderRule(folder, made);
    // Locked before it is in place: nobody can take it between the rename and this process. Another process may
    // have replaced the old one already; its new one stays.
    int error = 0;
    bool exchanged = false, renamed = false;
    if (::flock(made, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    else if (!StillInPlace(path, old))
        error = EEXIST;
    else if (::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
        exchanged = true;
    else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        error = errno;
    else if (::rename(aside.c_str(), path.c_str()) == 0) // a file system that cannot exchange two names
        renamed = true;
    else
        error = errno;
    if (error == 0 && exchanged) {
        // Another process may have put its own new one in place since the check: what came out is looked at, and
        // one that is not the old one is handed to the caller, whose holder may be writing under it.
        int out = ::open(aside.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (out < 0)
            out = ::open(aside.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (out < 0) {
            error = errno;
            ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
        } else if (StillInPlace(aside, old)) {
            ::close(out);
        } else {
            displaced = out;
        }
    }
    if (!renamed)
        ::unlink(aside.c_str()); // the old one, or what was displaced, or this process's own where it failed
    if (error != 0) {
        ::close(made);
        errno = error;
        return false;
    }
    fd = made;
    return true;
}

bool StillInPlace(const std::string& path, int fd) {
    struct stat named {}, open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
           named.st_ino == open.st_ino;
}

} // namespace platform::sys
