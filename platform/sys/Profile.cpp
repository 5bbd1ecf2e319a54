#include "platform/sys/Profile.h"

#include "platform/base/CodePage.h"
#include "platform/sys/FolderLockFile.h"
#include "platform/sys/Path.h"
#include "platform/sys/ReplaceFile.h"
#include "platform/sys/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- Encodings -------------------------------------------------------------------------------------------

enum class Encoding { Ansi, Utf8, Utf16 };

std::wstring AnsiToWide(std::string_view text) {
    return std::wstring(platform::ToWide(text, CP_ACP).View());
}

std::string WideToAnsi(std::wstring_view text) {
    return std::string(platform::ToNarrow(text, CP_ACP).View());
}

std::wstring Utf16LeToWide(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::string WideToUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c > 0x10FFFF ? 0xFFFD : c);
        }
    }
    return out;
}

std::wstring Decode(std::string_view bytes, Encoding encoding) {
    return encoding == Encoding::Utf8 ? platform::FromFileSystemPath(bytes) : AnsiToWide(bytes);
}

std::string Encode(std::wstring_view text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return platform::ToFileSystemPath(text);
    case Encoding::Utf16:
        return WideToUtf16Le(text);
    default:
        return WideToAnsi(text);
    }
}

// ---- The parsed file ---------------------------------------------------------------------------------------

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring_view Trim(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    auto fold = [](wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

struct Line {
    enum class Kind { Other, Comment, Section, Key };

    explicit Line(std::wstring content, std::string bytes = {}, bool fromDisk = false)
        : text(std::move(content)), raw(std::move(bytes)), unchanged(fromDisk) {
        Parse();
    }

    std::wstring text;
    std::string raw; // the bytes read from disk, written back as they were while the line is unchanged
    bool unchanged{false};
    Kind kind{Kind::Other};
    std::wstring name;  // the section or key name
    std::wstring value; // the trimmed text after '='
    bool hasEquals{false};

private:
    void Parse() {
        std::wstring_view t = Trim(text);
        if (t.empty())
            return;
        if (t.front() == L';') {
            kind = Kind::Comment;
        } else if (t.front() == L'[') {
            kind = Kind::Section;
            size_t end = t.find(L']', 1);
            name = Trim(t.substr(1, end == std::wstring_view::npos ? std::wstring_view::npos : end - 1));
        } else {
            kind = Kind::Key;
            size_t eq = t.find(L'=');
            hasEquals = eq != std::wstring_view::npos;
            name = Trim(t.substr(0, eq));
            if (hasEquals)
                value = Trim(t.substr(eq + 1));
        }
    }
};

struct Document {
    Encoding encoding{Encoding::Ansi};
    std::vector<Line> lines;

    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t FindSection(std::wstring_view section) const {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == Line::Kind::Section && EqualsIgnoringCase(lines[i].name, section))
                return i;
        return npos;
    }
    size_t SectionEnd(size_t header) const {
        size_t i = header + 1;
        while (i < lines.size() && lines[i].kind != Line::Kind::Section)
            ++i;
        return i;
    }
    size_t FindKey(size_t header, std::wstring_view key) const {
        for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
            if (lines[i].kind == Line::Kind::Key && EqualsIgnoringCase(lines[i].name, key))
                return i;
        return npos;
    }
};

Document Parse(std::string_view bytes) {
    Document doc;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        doc.encoding = Encoding::Utf8;
        bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFF\xFE")) {
        doc.encoding = Encoding::Utf16;
        bytes.remove_prefix(2);
    }
    if (doc.encoding == Encoding::Utf16) {
        std::wstring text = Utf16LeToWide(bytes);
        std::wstring_view rest(text);
        while (!rest.empty()) {
            size_t nl = rest.find(L'\n');
            std::wstring_view line = rest.substr(0, nl);
            if (!line.empty() && line.back() == L'\r')
                line.remove_suffix(1);
            doc.lines.emplace_back(std::wstring(line));
            rest.remove_prefix(nl == std::wstring_view::npos ? rest.size() : nl + 1);
        }
        return doc;
    }
    // '\n' never occurs inside a double-byte character of the ANSI code page, so bytes split safely.
    while (!bytes.empty()) {
        size_t nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        doc.lines.emplace_back(Decode(line, doc.encoding), std::string(line), true);
        bytes.remove_prefix(nl == std::string_view::npos ? bytes.size() : nl + 1);
    }
    return doc;
}

std::string Serialize(const Document& doc) {
    std::string out = doc.encoding == Encoding::Utf8    ? "\xEF\xBB\xBF"
                      : doc.encoding == Encoding::Utf16 ? "\xFF\xFE"
                                                        : "";
    const std::string newline = Encode(L"\r\n", doc.encoding);
    for (const Line& line : doc.lines) {
        out += line.unchanged ? line.raw : Encode(line.text, doc.encoding);
        out += newline;
    }
    return out;
}

// ---- Reading, with a cache of parsed files -----------------------------------------------------------------

struct FileStamp {
    dev_t device{0};
    ino_t inode{0};
    off_t size{0};
    std::int64_t modifiedNs{0};
    std::int64_t changedNs{0};

    explicit FileStamp(const struct stat& st)
        : device(st.st_dev), inode(st.st_ino), size(st.st_size),
          modifiedNs(std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec),
          changedNs(std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec) {}
    bool operator==(const FileStamp&) const = default;
};

struct CacheEntry {
    FileStamp stamp;
    std::shared_ptr<const Document> doc;
};

constexpr size_t kMaxCachedFiles = 64;
// Never destroyed: ini files are read on timer tasks that may outlive main.
struct DocumentCache {
    std::mutex lock;
    std::unordered_map<std::string, CacheEntry> entries;
};
DocumentCache& Cache() {
    static auto* held = new DocumentCache;
    return *held;
}

void Remember(const std::string& path, const FileStamp& stamp, std::shared_ptr<const Document> doc) {
    std::lock_guard lock(Cache().lock);
    if (Cache().entries.size() >= kMaxCachedFiles && !Cache().entries.count(path))
        Cache().entries.clear();
    Cache().entries.insert_or_assign(path, CacheEntry{stamp, std::move(doc)});
}

bool ReadAll(int fd, std::string& out) {
    char buffer[1 << 14];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

// The parsed file, or null when it does not exist or cannot be read (both read as defaults).
std::shared_ptr<const Document> Load(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FileStamp stamp(st);
    {
        std::lock_guard lock(Cache().lock);
        auto it = Cache().entries.find(path);
        if (it != Cache().entries.end() && it->second.stamp == stamp) {
            ::close(fd);
            return it->second.doc;
        }
    }
    std::string bytes;
    bool ok = ReadAll(fd, bytes);
    ::close(fd);
    if (!ok)
        return nullptr;
    auto doc = std::make_shared<const Document>(Parse(bytes));
    // A file changed within the last second may change again without its time stamp moving (the file
    // system's clock is coarse, and a replaced file may get the same inode back), so it is not kept yet.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - stamp.modifiedNs >= 1000000000)
        Remember(path, stamp, doc);
    return doc;
}

// ---- Files' locks and kept writes --------------------------------------------------------------------------

std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

using LockClock = std::chrono::steady_clock;

// An edit of a parsed file; false when it changed nothing. It holds copies of what it writes, since a kept one
// outlives its caller's call.
using Change = std::function<bool(Document&)>;

// Where a write of a file goes: its folder as it resolves, its name as given, and the key of its lock, folder and
// name ignoring case, since two spellings of the name are one file.
struct Target {
    std::wstring normal; // the file as given, with '/' separators
    std::string folder;  // resolved, without a final '/'
    std::string name;    // as given
    std::string key;
};

std::optional<Target> TargetOf(LPCWSTR fileName) {
    Target target;
    target.normal = platform::NormalizeSeparators(fileName);
    size_t slash = target.normal.rfind(L'/');
    target.folder = slash == std::wstring::npos
                        ? std::string(".")
                        : platform::ResolveFileSystemPath(target.normal.substr(0, slash == 0 ? 1 : slash));
    std::wstring givenName = slash == std::wstring::npos ? target.normal : target.normal.substr(slash + 1);
    if (givenName.empty())
        return std::nullopt;
    if (target.folder.size() > 1 && target.folder.back() == '/')
        target.folder.pop_back();
    target.name = platform::ToFileSystemPath(givenName);
    target.key = platform::AbsoluteFileSystemPath(target.folder) + '/' + AsciiLower(target.name);
    return target;
}

// What this process knows of one file across its threads.
struct FileState {
    std::mutex mutex;                       // held by the file's writer, across its wait for the lock
    LockClock::time_point shortWaitUntil{}; // guarded by `mutex`
    // Changed under `mutex` and KeptWrites::lock both (so kept writes keep the order of the file's writes), read
    // under either:
    std::wstring keptName;    // the file as its first kept write named it
    std::vector<Change> kept; // writes that failed for the lock, oldest first
};

// Never destroyed: timer tasks write ini files, the shutdown task too, and may outlive main.
struct FileStates {
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<FileState>> byKey;
};
FileStates& States() {
    static auto* states = new FileStates;
    return *states;
}

FileState& StateOf(const std::string& key) {
    std::lock_guard lock(States().lock);
    auto& slot = States().byKey[key];
    if (!slot)
        slot = std::make_unique<FileState>();
    return *slot;
}

FileState* FindState(const std::string& key) {
    std::lock_guard lock(States().lock);
    auto it = States().byKey.find(key);
    return it == States().byKey.end() ? nullptr : it->second.get();
}

// The files with kept writes, and the thread that retries them. Never destroyed, as the states.
struct KeptWrites {
    std::mutex lock;
    std::vector<FileState*> files; // guarded by `lock`; those with kept writes, in the order first kept
    std::atomic<bool> any{false};  // !files.empty(), for reads that need not look further
    std::condition_variable wake;  // the retry thread waits on it for a kept write
    std::thread retrier;           // started at the first kept write; lives as long as the process
};
KeptWrites& Kept() {
    static auto* kept = new KeptWrites;
    return *kept;
}

// How long a write waits for another process to let go of a file's lock. A write holds it for milliseconds, so a
// hold this long is no write: a stuck process, or another user holding a lock file it may read. The write then
// fails rather than hold its caller, maybe the UI thread, for good.
constexpr auto kLockWait = std::chrono::seconds(3);
// A wait this long is no other write's either: it is said (the wait function), and the file's writes wait only
// kLockWaitWhileHeld from then on, for as long as they keep finding it held; so that a holder that lets go now
// and then does not hold every write for nearly the whole wait.
constexpr auto kLongWait = std::chrono::milliseconds(500);
constexpr auto kLockWaitWhileHeld = std::chrono::milliseconds(100);
// How long after its last long wait (or short wait run out) a file stays with the short wait.
constexpr auto kShortWaitSpan = std::chrono::seconds(60);
// A lock file that others may open beyond the folder's rule (an earlier version's) is waited on this long at
// most, then replaced by one of the rule whether its holder let go or not.
constexpr auto kWaitBeforeReplacing = std::chrono::seconds(1);
// The longest nap between two tries at a held lock: shorter than the moments for which a holder that lets go now
// and then has been seen to let go (30 ms).
constexpr auto kLockNap = std::chrono::milliseconds(20);

// How a write takes the file's lock: with the waits above, or in one try, as kept writes are retried; a try also
// leaves the file alone while a write of another thread has it in hand, since that write makes the kept ones.
enum class LockWait { kAsAWrite, kTryOnce };

// The file's mutex, held together with an advisory lock on a lock file beside it that other processes take as
// well. What stands in the lock file's place without being a plain file leaves the write to the mutex alone.
class FileLock {
public:
    FileLock(const Target& target, LockWait wait)
        : m_state(&StateOf(target.key)), m_tryOnce(wait == LockWait::kTryOnce) {
        if (m_tryOnce && !m_state->mutex.try_lock())
            return;
        if (!m_tryOnce)
            m_state->mutex.lock();
        m_ownsMutex = true;
        Take(target.folder, target.folder + "/." + AsciiLower(target.name) + ".lock");
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the advisory lock
        if (m_ownsMutex)
            m_state->mutex.unlock();
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_held; }
    // A try at once that found another thread of this process writing the file: nothing was tried.
    bool Busy() const { return !m_ownsMutex; }
    // errno of the failure, or 0 when another process held the lock past the wait.
    int Error() const { return m_error; }
    // How long the take waited for another process, when that was a long wait; else zero.
    LockClock::duration LongWait() const { return m_waited >= kLongWait ? m_waited : LockClock::duration{}; }
    // The file's state, whose `mutex` this holds unless Busy().
    FileState& State() const { return *m_state; }

private:
    void Take(const std::string& folder, const std::string& lockPath) {
        const auto start = LockClock::now();
        const bool shortWait = start < m_state->shortWaitUntil;
        const auto within = [&](LockClock::duration wait) { return m_tryOnce ? start : start + wait; };
        // A lock file replaced meanwhile (by another writer of the folder) is opened and taken again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            int fd = -1;
            switch (platform::sys::OpenFolderLockFile(folder, lockPath, fd)) {
            case platform::sys::LockFileOpen::kOpened:
                break;
            case platform::sys::LockFileOpen::kNotPlainFile:
                m_held = true;
                return;
            case platform::sys::LockFileOpen::kFailed:
                m_error = errno;
                return;
            }
            const bool wide = platform::sys::WiderThanFolderRule(folder, fd);
            const auto deadline = within(shortWait ? kLockWaitWhileHeld : wide ? kWaitBeforeReplacing : kLockWait);
            int result = TakeWithin(fd, deadline);
            int fresh = -1, displaced = -1;
            if (wide && platform::sys::ReplaceFolderLockFile(folder, lockPath, fd, fresh, displaced)) {
                ::close(fd);
                fd = fresh;
                result = 0;
                // Another writer's replacement, put out of place: whoever holds it is let finish first.
                if (displaced >= 0) {
                    result = TakeWithin(displaced, within(kLockWait));
                    ::close(displaced);
                }
            }
            m_waited = LockClock::now() - start;
            // Whoever's lock file is in place is the one to take, whether this one was taken or not.
            if (!platform::sys::StillInPlace(lockPath, fd)) {
                ::close(fd);
                continue;
            }
            if (result == 0) {
                m_fd = fd;
                m_held = true;
            } else {
                ::close(fd);
                m_error = result == EWOULDBLOCK ? 0 : result;
            }
            // A file whose writes keep finding it held goes on with the short wait.
            if (m_waited >= kLongWait || (shortWait && result == EWOULDBLOCK))
                m_state->shortWaitUntil = LockClock::now() + kShortWaitSpan;
            return;
        }
        m_error = EAGAIN; // replaced again and again: some writer of the folder keeps replacing it
    }

    // 0 once taken, EWOULDBLOCK when another process held it past the deadline, else the errno of the failure.
    static int TakeWithin(int fd, LockClock::time_point deadline) {
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                return 0;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return errno;
            const auto now = LockClock::now();
            if (now >= deadline)
                return EWOULDBLOCK;
            // flock has no time-out: short naps, growing, catch a write's release soon and a long hold cheaply.
            std::this_thread::sleep_for(std::min<LockClock::duration>(pause, deadline - now));
            pause = std::min<std::chrono::milliseconds>(pause * 2, kLockNap);
        }
    }

    FileState* m_state;
    bool m_tryOnce;
    bool m_ownsMutex{false};
    int m_fd{-1};
    bool m_held{false};
    int m_error{0};
    LockClock::duration m_waited{};
};

void RunRetries();

// The caller holds the file's mutex and found its lock held past the wait.
void Keep(FileState& state, LPCWSTR fileName, Change change) {
    KeptWrites& kept = Kept();
    std::lock_guard lock(kept.lock);
    if (state.kept.empty()) {
        state.keptName = fileName;
        kept.files.push_back(&state);
        kept.any = true;
    }
    state.kept.push_back(std::move(change));
    if (!kept.retrier.joinable()) {
        try {
            kept.retrier = platform::sys::StartThread(&RunRetries);
        } catch (const std::system_error&) {
            // No thread to be had: the file's next write, or the one at leaving, makes it.
        }
    }
    kept.wake.notify_one();
}

// Applies the file's kept writes to `doc`; how many there are. The caller holds the file's mutex.
size_t ApplyKept(const FileState& state, Document& doc, bool& changed) {
    std::lock_guard lock(Kept().lock);
    for (const Change& change : state.kept)
        changed = change(doc) || changed;
    return state.kept.size();
}

// Forgets the file's kept writes, made or given up; how many there were. The caller holds the file's mutex.
size_t ClearKept(FileState& state) {
    KeptWrites& kept = Kept();
    std::lock_guard lock(kept.lock);
    const size_t count = state.kept.size();
    if (count == 0)
        return 0;
    state.kept.clear();
    std::erase(kept.files, &state);
    kept.any = !kept.files.empty();
    return count;
}

// What a read sees: the file as it is, with its kept writes made.
std::shared_ptr<const Document> WithKept(LPCWSTR fileName, std::shared_ptr<const Document> doc) {
    if (!Kept().any.load())
        return doc;
    const std::optional<Target> target = TargetOf(fileName);
    const FileState* state = target ? FindState(target->key) : nullptr;
    if (!state)
        return doc;
    std::lock_guard lock(Kept().lock);
    if (state->kept.empty())
        return doc;
    auto edited = std::make_shared<Document>(*doc);
    for (const Change& change : state->kept)
        change(*edited);
    return edited;
}

// ---- Reading, with kept writes -----------------------------------------------------------------------------

std::shared_ptr<const Document> LoadOrEmpty(LPCWSTR fileName) {
    // Never destroyed, as the cache: ini files are read on timer tasks that may outlive main.
    static const auto* empty = new std::shared_ptr<const Document>(std::make_shared<const Document>());
    if (!fileName || !*fileName)
        return *empty;
    auto doc = Load(platform::ResolveFileSystemPath(fileName));
    return WithKept(fileName, doc ? doc : *empty);
}

// ---- Writing -----------------------------------------------------------------------------------------------

DWORD ErrorOf(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return 112; // ERROR_DISK_FULL: the old file is kept, and the caller can say why the write failed
    default:
        return ERROR_ACCESS_DENIED;
    }
}

std::atomic<ProfileWriteFailureFunction> writeFailureFunction{nullptr};
std::atomic<ProfileLockWaitFunction> lockWaitFunction{nullptr};
std::atomic<ProfileKeptWritesFunction> keptWritesFunction{nullptr};

// What a write did besides its own change, said once the file's lock is let go.
struct WriteOutcome {
    LockClock::duration waited{}; // how long the lock was waited for, when that was a long wait
    size_t keptWritten{0};
    size_t keptLost{0};
    DWORD keptError{ERROR_SUCCESS};
};

// Reads the file under its lock, makes its kept writes and lets `change` (when given) edit it, and writes it back
// when it changed. A change that found the lock held past the wait is kept.
BOOL ModifyProfileLocked(LPCWSTR fileName, const Change& change, LockWait wait, WriteOutcome& outcome) {
    const std::optional<Target> target = TargetOf(fileName);
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FileLock lock(*target, wait);
    if (lock.Busy())
        return TRUE;
    outcome.waited = lock.LongWait();
    FileState& state = lock.State();
    // A kept write is given up when its file fails for another reason than the lock.
    const auto fail = [&](DWORD error) {
        outcome.keptLost = ClearKept(state);
        outcome.keptError = error;
        SetLastError(error);
        return FALSE;
    };
    if (!lock.Held()) {
        // A lock file replaced again and again is a busy lock as a held one is; a retry that brings no change of
        // its own gives nothing up.
        const bool busy = !lock.Error() || lock.Error() == EAGAIN;
        if (!busy && change)
            return fail(ErrorOf(lock.Error()));
        if (change)
            Keep(state, fileName, change); // while the mutex is held, so that no later write goes before it
        SetLastError(busy ? ERROR_TIMEOUT : ErrorOf(lock.Error()));
        return FALSE;
    }
    // Resolved under the lock: another writer may just have created the file in another case.
    std::string path = platform::ResolveFileSystemPath(target->normal);
    std::string name = path.substr(path.rfind('/') + 1);
    auto current = Load(path);
    Document doc = current ? *current : Document{};
    bool changed = false;
    const size_t kept = ApplyKept(state, doc, changed);
    if (change)
        changed = change(doc) || changed;
    if (changed && !platform::sys::ReplaceFileContents(target->folder + '/' + name, Serialize(doc)))
        return fail(ErrorOf(errno));
    // Only now: until the file holds them, reads see them kept.
    if (kept > 0)
        outcome.keptWritten = ClearKept(state);
    return TRUE;
}

// A long wait, and what became of kept writes, are said once the file's lock is let go.
BOOL ModifyProfile(LPCWSTR fileName, const Change& change, LockWait wait = LockWait::kAsAWrite) {
    WriteOutcome outcome;
    const BOOL written = ModifyProfileLocked(fileName, change, wait, outcome);
    const DWORD error = GetLastError();
    if (ProfileLockWaitFunction report = lockWaitFunction.load(); report && outcome.waited.count() > 0)
        report(fileName,
               static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(outcome.waited).count()));
    if (ProfileKeptWritesFunction report = keptWritesFunction.load();
        report && (outcome.keptWritten > 0 || outcome.keptLost > 0))
        report(fileName, static_cast<DWORD>(outcome.keptWritten), static_cast<DWORD>(outcome.keptLost),
               outcome.keptError);
    SetLastError(error);
    return written;
}

// One try at every file's kept writes; whether any are still kept.
bool TryKeptWritesOnce() {
    std::vector<std::wstring> names;
    {
        std::lock_guard lock(Kept().lock);
        for (const FileState* state : Kept().files)
            names.push_back(state->keptName);
    }
    for (const std::wstring& name : names)
        ModifyProfile(name.c_str(), nullptr, LockWait::kTryOnce);
    return Kept().any.load();
}

// The retry thread: while anything is kept, tries each file's lock after every nap, so that a holder that lets go
// now and then lets the kept writes through as soon as it does.
void RunRetries() {
    for (;;) {
        {
            std::unique_lock lock(Kept().lock);
            Kept().wake.wait(lock, [] { return !Kept().files.empty(); });
        }
        TryKeptWritesOnce();
        std::this_thread::sleep_for(kLockNap);
    }
}

// Line ends inside a name or value would split it into lines of their own and change other keys.
std::wstring OneLine(std::wstring_view text) {
    std::wstring out(text);
    std::replace_if(
        out.begin(), out.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }, L' ');
    return out;
}

bool SetValue(Document& doc, const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    size_t header = doc.FindSection(section);
    if (header == Document::npos) {
        doc.lines.emplace_back(L"[" + section + L"]");
        doc.lines.emplace_back(key + L"=" + value);
        return true;
    }
    size_t at = doc.FindKey(header, key);
    if (at != Document::npos) {
        std::wstring text = doc.lines[at].name + L"=" + value;
        if (text == doc.lines[at].text)
            return false;
        doc.lines[at] = Line(std::move(text));
        return true;
    }
    // A new key goes after the last key of its section, so blank lines and comments that end it stay there.
    size_t insertAt = header + 1;
    for (size_t i = header + 1, end = doc.SectionEnd(header); i < end; ++i)
        if (doc.lines[i].kind == Line::Kind::Key)
            insertAt = i + 1;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line(key + L"=" + value));
    return true;
}

bool DeleteKey(Document& doc, const std::wstring& section, const std::wstring& key) {
    size_t header = doc.FindSection(section);
    size_t at = header == Document::npos ? Document::npos : doc.FindKey(header, key);
    if (at == Document::npos)
        return false;
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

bool DeleteSection(Document& doc, const std::wstring& section) {
    size_t header = doc.FindSection(section);
    if (header == Document::npos)
        return false;
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(header),
                    doc.lines.begin() + static_cast<std::ptrdiff_t>(doc.SectionEnd(header)));
    return true;
}

// ---- Copying results out -----------------------------------------------------------------------------------

DWORD CopyValue(std::wstring_view text, LPWSTR buffer, DWORD size) {
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<DWORD>(n);
}

// Copies NUL-separated items and the closing NUL; a list that does not fit is cut to size-2 characters and
// closed with two NULs.
DWORD CopyList(const std::vector<std::wstring>& items, LPWSTR buffer, DWORD size) {
    std::wstring all;
    for (const auto& item : items) {
        all += item;
        all += L'\0';
    }
    if (all.size() + 1 <= size) {
        std::copy(all.begin(), all.end(), buffer);
        buffer[all.size()] = L'\0';
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    std::copy_n(all.begin(), size - 2, buffer);
    buffer[size - 2] = L'\0';
    buffer[size - 1] = L'\0';
    return size - 2;
}

std::wstring_view Unquote(std::wstring_view value) {
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::vector<std::wstring> SectionNames(const Document& doc) {
    std::vector<std::wstring> names;
    for (const Line& line : doc.lines)
        if (line.kind == Line::Kind::Section)
            names.push_back(line.name);
    return names;
}

BOOL ReportFailure(LPCWSTR fileName, LPCWSTR section, LPCWSTR key) {
    const DWORD error = GetLastError();
    if (ProfileWriteFailureFunction report = writeFailureFunction.load())
        report(fileName, section, key, error);
    SetLastError(error);
    return FALSE;
}

} // namespace

void SetProfileWriteFailureFunction(ProfileWriteFailureFunction function) {
    writeFailureFunction.store(function);
}

ProfileWriteFailureFunction GetProfileWriteFailureFunction() {
    return writeFailureFunction.load();
}

void SetProfileLockWaitFunction(ProfileLockWaitFunction function) {
    lockWaitFunction.store(function);
}

void SetProfileKeptWritesFunction(ProfileKeptWritesFunction function) {
    keptWritesFunction.store(function);
}

ProfileKeptWritesFunction GetProfileKeptWritesFunction() {
    return keptWritesFunction.load();
}

std::vector<std::wstring> FilesWithKeptProfileWrites() {
    std::vector<std::wstring> names;
    std::lock_guard lock(Kept().lock);
    for (const FileState* state : Kept().files)
        names.push_back(state->keptName);
    return names;
}

BOOL WriteKeptProfileWrites() {
    const auto deadline = LockClock::now() + kLockWait;
    while (TryKeptWritesOnce() && LockClock::now() < deadline)
        std::this_thread::sleep_for(kLockNap);
    BOOL allWritten = TRUE;
    for (const std::wstring& name : FilesWithKeptProfileWrites()) {
        const std::optional<Target> target = TargetOf(name.c_str());
        if (!target)
            continue;
        FileState& state = StateOf(target->key);
        size_t lost = 0;
        {
            std::lock_guard lock(state.mutex);
            lost = ClearKept(state);
        }
        if (lost == 0)
            continue; // made meanwhile, by a write of another thread
        allWritten = FALSE;
        if (ProfileKeptWritesFunction report = keptWritesFunction.load())
            report(name.c_str(), 0, static_cast<DWORD>(lost), ERROR_TIMEOUT);
    }
    return allWritten;
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
    if (!buffer || size == 0)
        return 0;
    auto doc = LoadOrEmpty(fileName);
    SetLastError(ERROR_SUCCESS);
    if (!section)
        return CopyList(SectionNames(*doc), buffer, size);
    size_t header = doc->FindSection(section);
    if (!key) {
        std::vector<std::wstring> keys;
        if (header != Document::npos)
            for (size_t i = header + 1, end = doc->SectionEnd(header); i < end; ++i)
                if (doc->lines[i].kind == Line::Kind::Key)
                    keys.push_back(doc->lines[i].name);
        return CopyList(keys, buffer, size);
    }
    size_t at = header == Document::npos ? Document::npos : doc->FindKey(header, key);
    if (at != Document::npos)
        return CopyValue(Unquote(doc->lines[at].value), buffer, size);
    std::wstring_view fallback = defaultValue ? defaultValue : L"";
    while (!fallback.empty() && fallback.back() == L' ')
        fallback.remove_suffix(1);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(fallback, buffer, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName) {
    wchar_t text[64];
    GetPrivateProfileStringW(section, key, L"", text, 64, fileName);
    std::wstring_view value = Trim(text);
    if (value.empty() || !section || !key)
        return static_cast<UINT>(defaultValue);
    bool negative = value.front() == L'-';
    if (value.front() == L'-' || value.front() == L'+')
        value.remove_prefix(1);
    UINT result = 0;
    for (wchar_t c : value) {
        if (c < L'0' || c > L'9')
            break;
        result = result * 10 + static_cast<UINT>(c - L'0');
    }
    return negative ? 0u - result : result;
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    if (!buffer || size == 0)
        return 0;
    auto doc = LoadOrEmpty(fileName);
    std::vector<std::wstring> lines;
    size_t header = section ? doc->FindSection(section) : Document::npos;
    if (header != Document::npos)
        for (size_t i = header + 1, end = doc->SectionEnd(header); i < end; ++i)
            if (doc->lines[i].kind == Line::Kind::Key)
                lines.push_back(doc->lines[i].hasEquals ? doc->lines[i].name + L"=" + doc->lines[i].value
                                                        : doc->lines[i].name);
    return CopyList(lines, buffer, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR buffer, DWORD size, LPCWSTR fileName) {
    if (!buffer || size == 0)
        return 0;
    return CopyList(SectionNames(*LoadOrEmpty(fileName)), buffer, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    if (!section && !key && !value)
        return TRUE; // Windows flushes its cache here; kept writes are made as soon as their lock frees.
    if (!section || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ReportFailure(fileName, section, key);
    }
    enum class Kind { kSetKey, kDeleteKey, kDeleteSection };
    const Kind kind = !key ? Kind::kDeleteSection : !value ? Kind::kDeleteKey : Kind::kSetKey;
    const BOOL written =
        ModifyProfile(fileName, [kind, sectionName = OneLine(section), keyName = key ? OneLine(key) : std::wstring(),
                                 text = value ? OneLine(value) : std::wstring()](Document& doc) {
            switch (kind) {
            case Kind::kDeleteSection:
                return DeleteSection(doc, sectionName);
            case Kind::kDeleteKey:
                return DeleteKey(doc, sectionName, keyName);
            default:
                return SetValue(doc, sectionName, keyName, text);
            }
        });
    return written ? TRUE : ReportFailure(fileName, section, key);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR fileName) {
    if (!section || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ReportFailure(fileName, section, nullptr);
    }
    std::vector<Line> content;
    for (LPCWSTR p = lines; p && *p; p += std::wcslen(p) + 1)
        content.emplace_back(OneLine(p));
    const bool deleteSection = !lines;
    const BOOL written = ModifyProfile(fileName, [deleteSection, sectionName = OneLine(section),
                                                  content = std::move(content)](Document& doc) {
        size_t header = doc.FindSection(sectionName);
        if (deleteSection)
            return DeleteSection(doc, sectionName);
        if (header == Document::npos) {
            doc.lines.emplace_back(L"[" + sectionName + L"]");
            doc.lines.insert(doc.lines.end(), content.begin(), content.end());
            return true;
        }
        auto first = doc.lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
        doc.lines.erase(first, doc.lines.begin() + static_cast<std::ptrdiff_t>(doc.SectionEnd(header)));
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(header + 1), content.begin(), content.end());
        return true;
    });
    return written ? TRUE : ReportFailure(fileName, section, nullptr);
}
