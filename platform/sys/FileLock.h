#pragma once
// Byte-range locks owned by an open file description (not by the process), so that two descriptions in
// one process exclude each other like two processes do, and the kernel drops them when the process dies.

#include <sys/types.h>

namespace platform::sys {

enum class LockKind { Shared, Exclusive };

// Waits for the lock when `wait`, else fails at once when another description holds a conflicting one.
bool LockByte(int fd, off_t byte, LockKind kind, bool wait);
void UnlockByte(int fd, off_t byte);

// Takes a byte's lock for the life of a scope (used as the guard that makes test-and-join steps atomic).
class ScopedByteLock {
public:
    ScopedByteLock(int fd, off_t byte)
        : m_fd(fd), m_byte(byte), m_locked(LockByte(fd, byte, LockKind::Exclusive, true)) {}
    ~ScopedByteLock() {
        if (m_locked)
            UnlockByte(m_fd, m_byte);
    }
    ScopedByteLock(const ScopedByteLock&) = delete;
    ScopedByteLock& operator=(const ScopedByteLock&) = delete;
    bool Locked() const { return m_locked; }

private:
    int m_fd;
    off_t m_byte;
    bool m_locked;
};

} // namespace platform::sys
