/*
 * Guards the update folder with a non-blocking flock, where m_fd is both the lock's owner and the
 * sign that it is held, so a repeated TryTake or Release changes nothing.
 */
#include "net/UpdateFolderLock.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

#include "platform/sys/File.h"
#include "platform/sys/FolderLockFile.h"
#include "platform/sys/Path.h"

CUpdateFolderLock::State CUpdateFolderLock::TryTake() {
    if (m_fd >= 0)
        return State::kHeld;
    const CString folder = m_folder + L"/USER/UPDATE";
    if (!PathIsDirectoryW(folder))
        platform::CreateDirectories(folder);
    int fd = -1;
    if (platform::sys::OpenFolderLockFile(platform::ResolveFileSystemPath(folder.View()),
                                          platform::ResolveFileSystemPath((folder + L"/Update.lock").View()),
                                          fd) != platform::sys::LockFileOpen::kOpened)
        return State::kNoLockFile;
    int taken = -1;
    do
        taken = ::flock(fd, LOCK_EX | LOCK_NB);
    while (taken != 0 && errno == EINTR);
    if (taken != 0) {
        // Read errno before close, which may overwrite it; a busy lock would then be reported as a
        // missing lock file.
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
