/*
 * Takes and drops one-byte fcntl locks on an open file description; locking and unlocking share
 * one retry loop.
 */
#include "platform/sys/FileLock.h"

#include <cerrno>
#include <fcntl.h>

namespace platform::sys {

namespace {

bool SetLock(int fd, off_t byte, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    // A signal can interrupt the call, so EINTR tries again; any other error, a conflicting lock
    // included, answers false.
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

bool LockByte(int fd, off_t byte, LockKind kind, bool wait) {
    return SetLock(fd, byte, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, wait);
}

void UnlockByte(int fd, off_t byte) {
    SetLock(fd, byte, F_UNLCK, false);
}

} // namespace platform::sys
