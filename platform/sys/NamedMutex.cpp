#include "platform/sys/NamedMutex.h"

#include "platform/sys/FileLock.h"
#include "platform/sys/RuntimeFolder.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::sys::LockByte;
using platform::sys::LockKind;
using platform::sys::ScopedByteLock;
using platform::sys::UnlockByte;

// Bytes of the lock file: the guard serialises "does it exist?" with joining it, every holder keeps a
// shared lock on the presence byte, and the owner an exclusive lock on the owner byte.
constexpr off_t kGuardByte = 0;
constexpr off_t kPresenceByte = 1;
constexpr off_t kOwnerByte = 2;
constexpr int kOpenAttempts = 32;

// One per name and process; every handle of the process to that name shares it.
struct MutexState {
    std::string name;
    int fd{-1};
    unsigned handles{0}; // guarded by the registry lock
    std::mutex lock;
    std::thread::id owner;
    unsigned count{0};
};

// The named states of this process. Handles are counted under its lock, so the last close leaves the
// file (dropping the presence lock) before any CreateMutexW of the same name can look again.
struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<MutexState>> names;
};

Registry& Names() {
    static auto* registry = new Registry;
    return *registry;
}

void Leave(const MutexState& state);

class MutexObject : public platform::KernelObject {
public:
    // Called with the registry lock held for named states.
    explicit MutexObject(std::shared_ptr<MutexState> state) : m_state(std::move(state)) { ++m_state->handles; }

    ~MutexObject() override {
        if (m_state->fd < 0)
            return;
        auto& registry = Names();
        std::lock_guard guard(registry.lock);
        if (--m_state->handles == 0) {
            registry.names.erase(m_state->name);
            Leave(*m_state);
        }
    }

    void Acquire() {
        std::lock_guard guard(m_state->lock);
        m_state->owner = std::this_thread::get_id();
        ++m_state->count;
        if (m_state->count == 1 && m_state->fd >= 0)
            LockByte(m_state->fd, kOwnerByte, LockKind::Exclusive, false);
    }

    bool Release() {
        std::lock_guard guard(m_state->lock);
        if (m_state->count == 0 || m_state->owner != std::this_thread::get_id())
            return false;
        if (--m_state->count == 0) {
            m_state->owner = {};
            if (m_state->fd >= 0)
                UnlockByte(m_state->fd, kOwnerByte);
        }
        return true;
    }

private:
    std::shared_ptr<MutexState> m_state;
};

std::string LockFilePath(const std::string& safeName) {
    auto folder = platform::RuntimeFolder();
    return folder.empty() ? std::string() : (folder / ("mutex-" + safeName)).string();
}

// True when the path still names the file behind fd (a last holder may have removed it meanwhile).
bool PathStillRefersTo(const std::string& path, int fd) {
    struct stat byPath {
    }, byFd{};
    return lstat(path.c_str(), &byPath) == 0 && fstat(fd, &byFd) == 0 && byPath.st_dev == byFd.st_dev &&
           byPath.st_ino == byFd.st_ino;
}

// Opens the lock file and joins its holders; tells whether somebody held it before. -1 on failure.
int JoinNamed(const std::string& safeName, bool& existed) {
    std::string path = LockFilePath(safeName);
    if (path.empty())
        return -1;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return -1;
        bool joined = false, stale = false;
        {
            ScopedByteLock guard(fd, kGuardByte);
            stale = guard.Locked() && !PathStillRefersTo(path, fd);
            if (guard.Locked() && !stale) {
                existed = !LockByte(fd, kPresenceByte, LockKind::Exclusive, false);
                joined = LockByte(fd, kPresenceByte, LockKind::Shared, false);
            }
        }
        if (joined)
            return fd;
        close(fd);
        if (!stale)
            return -1;
    }
    return -1;
}

// The last holder of all processes removes the file, so names used once do not pile up.
void Leave(const MutexState& state) {
    {
        ScopedByteLock guard(state.fd, kGuardByte);
        std::string path = LockFilePath(state.name);
        if (guard.Locked() && LockByte(state.fd, kPresenceByte, LockKind::Exclusive, false) &&
            PathStillRefersTo(path, state.fd))
            unlink(path.c_str());
    }
    close(state.fd);
}

} // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    bool existed = false;
    std::shared_ptr<MutexObject> object;
    if (!name) {
        object = std::make_shared<MutexObject>(std::make_shared<MutexState>());
    } else {
        std::string safeName = platform::SafeObjectName(name);
        auto& registry = Names();
        std::lock_guard guard(registry.lock);
        auto& state = registry.names[safeName];
        existed = state != nullptr;
        if (!state) {
            int fd = JoinNamed(safeName, existed);
            if (fd < 0) {
                registry.names.erase(safeName);
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            state = std::make_shared<MutexState>();
            state->name = safeName;
            state->fd = fd;
        }
        object = std::make_shared<MutexObject>(state);
    }
    if (initialOwner && !existed)
        object->Acquire();
    HANDLE handle = platform::RegisterHandle(object);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = platform::LookupHandleAs<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
