#include "platform/sys/RegisteredMessage.h"

#include "platform/sys/FileLock.h"
#include "platform/sys/RuntimeFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>

namespace {

constexpr UINT kFirstId = 0xC000;
constexpr UINT kIdCount = 0x4000;

struct IdCache {
    std::mutex lock;
    std::map<std::string, UINT> ids; // key -> id, this process's view of the shared table
};

IdCache& Ids() {
    static auto* cache = new IdCache;
    return *cache;
}

std::string KeyOf(std::wstring_view name) {
    std::wstring folded(name);
    for (auto& ch : folded) {
        if (ch >= L'a' && ch <= L'z')
            ch = static_cast<wchar_t>(ch - L'a' + L'A');
    }
    return platform::SafeObjectName(folded);
}

// Table lines are "<hex id> <key>"; keys hold no spaces or line ends. Lines that do not parse are
// skipped, so a damaged table costs ids but never gives one id to two names.
void ParseTable(const std::string& text, std::map<std::string, UINT>& byKey, std::set<UINT>& taken) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break; // a line cut short by a writer that died
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos || space + 1 == line.size() || space > 4)
            continue;
        char* rest = nullptr;
        unsigned long id = std::strtoul(line.c_str(), &rest, 16);
        if (rest != line.c_str() + space || id < kFirstId || id >= kFirstId + kIdCount)
            continue;
        std::string key = line.substr(space + 1);
        if (byKey.count(key) || taken.count(static_cast<UINT>(id)))
            continue;
        byKey.emplace(key, static_cast<UINT>(id));
        taken.insert(static_cast<UINT>(id));
    }
}

UINT FreeIdFor(const std::string& key, const std::set<UINT>& taken) {
    UINT start = static_cast<UINT>(platform::StableHash(key) % kIdCount);
    for (UINT step = 0; step < kIdCount; ++step) {
        UINT id = kFirstId + (start + step) % kIdCount;
        if (!taken.count(id))
            return id;
    }
    return 0;
}

std::string ReadTable(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return text;
}

bool Append(int fd, const std::string& line) {
    off_t end = lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < line.size()) {
        ssize_t n = pwrite(fd, line.data() + done, line.size() - done, end + static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Looks the key up in the shared table, adding it when it is new: its id, 0 when every id is taken, or
// nothing when the table cannot be used.
std::optional<UINT> LookUpShared(const std::string& key) {
    auto folder = platform::RuntimeFolder();
    if (folder.empty())
        return std::nullopt;
    auto path = folder / "messages";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    std::optional<UINT> id;
    if (platform::sys::LockByte(fd, 0, platform::sys::LockKind::Exclusive, true)) {
        std::map<std::string, UINT> byKey;
        std::set<UINT> taken;
        std::string text = ReadTable(fd);
        ParseTable(text, byKey, taken);
        if (auto it = byKey.find(key); it != byKey.end()) {
            id = it->second;
        } else if ((id = FreeIdFor(key, taken)) != 0) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%04x ", *id);
            // A line a dead writer cut short would run into ours: end it first.
            std::string line = (!text.empty() && text.back() != '\n' ? "\n" : "") + std::string(prefix) + key + "\n";
            if (!Append(fd, line))
                id.reset();
        }
        platform::sys::UnlockByte(fd, 0);
    }
    close(fd);
    return id;
}

} // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = KeyOf(name);
    auto& cache = Ids();
    std::lock_guard guard(cache.lock);
    if (auto it = cache.ids.find(key); it != cache.ids.end())
        return it->second;
    std::optional<UINT> shared = LookUpShared(key);
    UINT id = shared.value_or(0);
    if (!shared) {
        // Without the shared table the stable hash still gives every process the same id for a name;
        // only a collision between two names could then differ between processes.
        std::set<UINT> taken;
        for (auto& [_, used] : cache.ids)
            taken.insert(used);
        id = FreeIdFor(key, taken);
    }
    if (id == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    cache.ids.emplace(key, id);
    return id;
}
