#include "net/UpdateFolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/File.h"
#include "platform/sys/Path.h"

CUpdateFolderLock::State CUpdateFolderLock::TryTake() {
    if (m_fd >= 0)
        return State::kHeld;
    const CString folder = m_folder + L"/USER/UPDATE";
    if (!PathIsDirectoryW(folder))
        platform::CreateDirectories(folder);
    const std::string path = platform::ResolveFileSystemPath((folder + L"/Update.lock").View());
    // Read-only is enough to lock: a lock file another user made serves this user too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return State::kNoLockFile;
    // Whatever this user's umask, a copy run by another user must be able to open it.
    struct stat entry {};
    if (::fstat(fd, &entry) == 0 && entry.st_uid == ::geteuid() && (entry.st_mode & 0444) != 0444)
        ::fchmod(fd, (entry.st_mode & 07777) | 0444);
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
