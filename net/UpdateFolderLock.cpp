#include "net/UpdateFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/File.h"
#include "platform/sys/Path.h"

namespace {

// Who may open a lock file this process makes: those who may write its folder, and so run an update there.
// Anyone else could hold the lock and keep every update of the folder waiting.
mode_t LockFileMode(const struct stat& folder) {
    mode_t mode = S_IRUSR | S_IWUSR;
    if (folder.st_mode & S_IWGRP)
        mode |= S_IRGRP;
    if (folder.st_mode & S_IWOTH)
        mode |= S_IROTH;
    return mode;
}

// Opens the lock file, making it when missing. Read-only is enough to lock, so a lock file another user made
// serves this user too; it is never written, and only one this process has just made has its mode or group set
// (an existing name may be a second name of any file of this user's). O_NONBLOCK: a FIFO in its place must not
// hold the caller at the open.
int OpenLockFile(const std::string& folder, const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        const bool made = fd >= 0;
        // An existing one opens even in a folder this user may not make files in.
        if (!made)
            fd = ::open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT)
            continue; // removed between the two opens
        if (fd < 0)
            return -1;
        struct stat entry {};
        if (::fstat(fd, &entry) != 0 || !S_ISREG(entry.st_mode)) {
            ::close(fd);
            return -1;
        }
        struct stat parent {};
        if (made && ::stat(folder.c_str(), &parent) == 0) {
            // The folder's group is the one its users share; where this user is not in it, the file keeps its own.
            [[maybe_unused]] const bool regrouped =
                parent.st_gid == entry.st_gid || ::fchown(fd, static_cast<uid_t>(-1), parent.st_gid) == 0;
            ::fchmod(fd, LockFileMode(parent));
        }
        return fd;
    }
    return -1;
}

} // namespace

CUpdateFolderLock::State CUpdateFolderLock::TryTake() {
    if (m_fd >= 0)
        return State::kHeld;
    const CString folder = m_folder + L"/USER/UPDATE";
    if (!PathIsDirectoryW(folder))
        platform::CreateDirectories(folder);
    const int fd = OpenLockFile(platform::ResolveFileSystemPath(folder.View()),
                                platform::ResolveFileSystemPath((folder + L"/Update.lock").View()));
    if (fd < 0)
        return State::kNoLockFile;
    int taken = -1;
    do
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? State::kBusy : State::kNoLockFile;
    }
    m_fd = fd;
    return State::kHeld;
}

void CUpdateFolderLock::Release() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
}
