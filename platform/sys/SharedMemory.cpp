/*
 * Backs file mappings that have no file behind them: a named one is a POSIX shared memory object,
 * an unnamed one a memfd. Create and open hand out a handle to a MappingObject, which owns the
 * descriptor and with it the locks that mark a named block as in use. MapViewOfFile maps that
 * descriptor and keeps a reference in the view table until UnmapViewOfFile takes it out. When the
 * last handle and view are gone the object closes, and the last holder of a named block also
 * removes its name.
 */
#include "platform/sys/SharedMemory.h"

#include "platform/sys/FileLock.h"
#include "platform/sys/RuntimeFolder.h"

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::sys::LockByte;
using platform::sys::LockKind;
using platform::sys::ScopedByteLock;

// Locks on the block itself: the guard makes "is anybody there?" and joining one step, and every
// holder keeps a shared lock on the presence byte. The kernel drops both when a holder dies.
constexpr off_t kMappingGuardByte = 0;
constexpr off_t kMappingPresenceByte = 1;
constexpr int kMappingOpenAttempts = 32;

class MappingObject : public platform::KernelObject {
public:
    MappingObject(int fd, std::string shmName, SIZE_T size, bool writable)
        : m_fd(fd), m_shmName(std::move(shmName)), m_size(size), m_writable(writable) {}

    ~MappingObject() override;

    int Fd() const { return m_fd; }
    SIZE_T Size() const { return m_size; }
    bool Writable() const { return m_writable; }

private:
    int m_fd;
    std::string m_shmName; // empty for an unnamed block
    SIZE_T m_size;
    // A rule of this handle alone, checked in MapViewOfFile; the descriptor is open for reading
    // and writing either way.
    bool m_writable;
};

struct ViewTable {
    std::mutex lock;
    struct View {
        std::shared_ptr<MappingObject> mapping; // a view keeps its block alive after CloseHandle
        SIZE_T length;
    };
    std::map<const void*, View> views;
};

ViewTable& Views() {
    static auto* table = new ViewTable;
    return *table;
}

// The space of names a test program's test shares only with the programs it starts, never with a test run
// beside it; empty in the program.
struct ObjectSpaceSlot {
    std::mutex lock;
    std::string prefix;
};
ObjectSpaceSlot& ObjectSpaceOf() {
    static auto* slot = new ObjectSpaceSlot; // never destroyed: blocks may still be opened as the process exits
    return *slot;
}

std::string ObjectSpace() {
    ObjectSpaceSlot& slot = ObjectSpaceOf();
    std::lock_guard lock(slot.lock);
    return slot.prefix;
}

// For user 1000 in space "run7-", the name "Global\Foo" becomes "/qx-1000-run7-Global%5CFoo". Case
// is kept, so names differing only in case are different blocks, unlike registered messages.
std::string ShmName(LPCWSTR name) {
    return "/qx-" + std::to_string(geteuid()) + "-" + ObjectSpace() + platform::SafeObjectName(name);
}

// Device and inode identify the block; both descriptors are open, so the inode number cannot have
// been reused meanwhile.
bool SameObject(int fd, int other) {
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the name still names the block behind fd (a last holder may have removed it meanwhile).
bool NameStillRefersTo(const std::string& shmName, int fd) {
    int current = shm_open(shmName.c_str(), O_RDWR, 0);
    if (current < 0)
        return false;
    bool same = SameObject(fd, current);
    close(current);
    return same;
}

// Refuses a block that another user owns or that group or others have any right to, even if it
// bears the expected name.
bool IsOwnPrivateBlock(int fd, off_t& size) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return false;
    size = st.st_size;
    return true;
}

MappingObject::~MappingObject() {
    if (!m_shmName.empty()) {
        ScopedByteLock guard(m_fd, kMappingGuardByte);
        // The exclusive lock is tried without waiting and is had only when no other holder shares
        // the byte. Under the guard nobody can join between this test and the unlink. If the guard
        // cannot be had, the name stays and the next opener deals with it.
        bool last = guard.Locked() && LockByte(m_fd, kMappingPresenceByte, LockKind::Exclusive, false);
        // The name may by now belong to a newer block, which must not lose it.
        if (last && NameStillRefersTo(m_shmName, m_fd))
            shm_unlink(m_shmName.c_str());
    }
    close(m_fd);
}

enum class OpenMode { CreateOrOpen, OpenExisting };

struct OpenResult {
    int fd{-1};
    SIZE_T size{0};
    bool existed{false};
    DWORD error{ERROR_SUCCESS};
};

OpenResult OpenNamed(const std::string& shmName, OpenMode mode, SIZE_T createSize) {
    for (int attempt = 0; attempt < kMappingOpenAttempts; ++attempt) {
        int flags = O_RDWR | (mode == OpenMode::CreateOrOpen ? O_CREAT : 0);
        int fd = shm_open(shmName.c_str(), flags, 0600);
        if (fd < 0)
            return {.error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED};
        off_t size = 0;
        if (!IsOwnPrivateBlock(fd, size)) {
            close(fd);
            return {.error = ERROR_ACCESS_DENIED};
        }
        ScopedByteLock guard(fd, kMappingGuardByte);
        // While this call waited for the guard, a last holder may have unlinked the block just
        // opened. Joining it would leave two processes with different blocks under one name, so
        // the open starts over.
        if (!guard.Locked() || !NameStillRefersTo(shmName, fd)) {
            close(fd);
            continue;
        }
        // Existence means a living holder, not a name: a block left by a crash has no presence
        // lock, so the exclusive lock succeeds and the block counts as new.
        bool existed = !LockByte(fd, kMappingPresenceByte, LockKind::Exclusive, false);
        if (!existed && mode == OpenMode::OpenExisting) {
            // Left behind by a holder that died: nobody has it open, so it does not exist.
            shm_unlink(shmName.c_str());
            close(fd);
            return {.error = ERROR_FILE_NOT_FOUND};
        }
        if (!existed) {
            // Fresh contents for the first holder, whatever a crashed one left.
            if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(createSize)) != 0) {
                close(fd);
                return {.error = ERROR_NOT_ENOUGH_MEMORY};
            }
            size = static_cast<off_t>(createSize);
        } else {
            // The size read before the guard may date from when the creator was still sizing the
            // block, so it is read again. The creator's size wins: asking for 4096 bytes of a
            // 65536-byte block gives 65536.
            struct stat st {};
            fstat(fd, &st);
            size = st.st_size;
        }
        // Turns a creator's exclusive lock into the shared one each holder keeps; without this,
        // later openers would find nobody here or be refused their share.
        if (!LockByte(fd, kMappingPresenceByte, LockKind::Shared, false)) {
            close(fd);
            return {.error = ERROR_ACCESS_DENIED};
        }
        return {.fd = fd, .size = static_cast<SIZE_T>(size), .existed = existed};
    }
    return {.error = ERROR_ACCESS_DENIED};
}

} // namespace

namespace platform {

// Affects only names built afterwards; open blocks keep the name they stored. "run 7" gives the
// prefix "run7-", and a space with no letters or digits gives none.
void SetSharedMemorySpace(std::string_view space) {
    std::string prefix;
    for (const char c : space)
        if (std::isalnum(static_cast<unsigned char>(c)))
            prefix += c;
    if (!prefix.empty())
        prefix += '-';
    ObjectSpaceSlot& slot = ObjectSpaceOf();
    std::lock_guard lock(slot.lock);
    slot.prefix = std::move(prefix);
}

} // namespace platform

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    DWORD page = protect & 0xFF;
    // High 1 and low 0 make 4 GiB. Zero is refused because there is no file to take a size from.
    SIZE_T size = (static_cast<SIZE_T>(maximumSizeHigh) << 32) | maximumSizeLow;
    if ((page != PAGE_READWRITE && page != PAGE_READONLY) || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool writable = page == PAGE_READWRITE;
    if (!name) {
        int fd = memfd_create("qx-mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0)
                close(fd);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        SetLastError(ERROR_SUCCESS);
        return platform::RegisterHandle(std::make_shared<MappingObject>(fd, std::string(), size, writable));
    }
    std::string shmName = ShmName(name);
    OpenResult opened = OpenNamed(shmName, OpenMode::CreateOrOpen, size);
    if (opened.fd < 0) {
        SetLastError(opened.error);
        return nullptr;
    }
    HANDLE handle =
        platform::RegisterHandle(std::make_shared<MappingObject>(opened.fd, shmName, opened.size, writable));
    // Joining an existing block is still a success; only the last error tells the caller that the
    // contents are not fresh.
    SetLastError(opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string shmName = ShmName(name);
    // The size of 0 is never used, as this mode does not create.
    OpenResult opened = OpenNamed(shmName, OpenMode::OpenExisting, 0);
    if (opened.fd < 0) {
        SetLastError(opened.error);
        return nullptr;
    }
    bool writable = (desiredAccess & FILE_MAP_WRITE) != 0;
    SetLastError(ERROR_SUCCESS);
    return platform::RegisterHandle(std::make_shared<MappingObject>(opened.fd, shmName, opened.size, writable));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto object = platform::LookupHandleAs<MappingObject>(mapping);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A copy view is writable even through a read-only handle, because its writes go to private
    // pages and never reach the block.
    bool copy = desiredAccess == FILE_MAP_COPY;
    bool write = (desiredAccess & FILE_MAP_WRITE) != 0 && !copy;
    if (write && !object->Writable()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SIZE_T offset = (static_cast<SIZE_T>(offsetHigh) << 32) | offsetLow;
    SIZE_T pageSize = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    // The offset is checked first so that the subtraction cannot wrap. With 4096-byte pages, a
    // 10000-byte block and offset 8192, up to 1808 bytes are allowed, and 0 bytes means all 1808.
    if (offset % pageSize != 0 || offset >= object->Size() || bytes > object->Size() - offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SIZE_T length = bytes ? bytes : object->Size() - offset;
    int protection = PROT_READ | (write || copy ? PROT_WRITE : 0);
    void* address =
        mmap(nullptr, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, object->Fd(), static_cast<off_t>(offset));
    if (address == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto& table = Views();
    std::lock_guard guard(table.lock);
    table.views[address] = {std::move(object), length};
    return address;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    // Declared outside the locked scope so that a last reference is dropped after the table is
    // unlocked; the block's destructor takes file locks.
    ViewTable::View view;
    {
        auto& table = Views();
        std::lock_guard guard(table.lock);
        auto it = table.views.find(baseAddress);
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        // The entry must go before munmap: once the address is free, another thread's new view may
        // get it and register it here.
        table.views.erase(it);
    }
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE;
}
