#include "platform/sys/Profile.h"

#include "platform/base/CodePage.h"
#include "platform/sys/FolderLockFile.h"
#include "platform/sys/Path.h"
#include "platform/sys/ReplaceFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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

std::shared_ptr<const Document> LoadOrEmpty(LPCWSTR fileName) {
    // Never destroyed, as the cache: ini files are read on timer tasks that may outlive main.
    static const auto* empty = new std::shared_ptr<const Document>(std::make_shared<const Document>());
    if (!fileName || !*fileName)
        return *empty;
    auto doc = Load(platform::ResolveFileSystemPath(fileName));
    return doc ? doc : *empty;
}

// ---- Writing -----------------------------------------------------------------------------------------------

std::string AsciiLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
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

using LockClock = std::chrono::steady_clock;

// One mutex per file, keyed by its folder and its name ignoring case, since two spellings of the name are one
// file; held together with an advisory lock on a lock file beside it that other processes take as well. What
// stands in the lock file's place without being a plain file leaves the write to the mutex alone.
class FileLock {
public:
    FileLock(const std::string& folder, const std::string& name) {
        std::string key = platform::AbsoluteFileSystemPath(folder) + '/' + AsciiLower(name);
        {
            FileStates& states = States();
            std::lock_guard lock(states.lock);
            auto& slot = states.byFile[key];
            if (!slot)
                slot = std::make_unique<FileState>();
            m_state = slot.get();
        }
        m_state->mutex.lock();
        Take(folder, folder + "/." + AsciiLower(name) + ".lock");
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // closing releases the advisory lock
        m_state->mutex.unlock();
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return m_held; }
    // errno of the failure, or 0 when another process held the lock past the wait.
    int Error() const { return m_error; }
    // How long the take waited for another process, when that was a long wait; else zero.
    LockClock::duration LongWait() const { return m_waited >= kLongWait ? m_waited : LockClock::duration{}; }

private:
    void Take(const std::string& folder, const std::string& lockPath) {
        const auto start = LockClock::now();
        const bool shortWait = start < m_state->shortWaitUntil;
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
            const auto deadline = start + (shortWait ? kLockWaitWhileHeld : wide ? kWaitBeforeReplacing : kLockWait);
            int result = TakeWithin(fd, deadline);
            int fresh = -1, displaced = -1;
            if (wide && platform::sys::ReplaceFolderLockFile(folder, lockPath, fd, fresh, displaced)) {
                ::close(fd);
                fd = fresh;
                result = 0;
                // Another writer's replacement, put out of place: whoever holds it is let finish first.
                if (displaced >= 0) {
                    result = TakeWithin(displaced, start + kLockWait);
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
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }

    struct FileState {
        std::mutex mutex;
        LockClock::time_point shortWaitUntil{}; // guarded by `mutex`
    };
    // Never destroyed: timer tasks write ini files, the shutdown task too, and may outlive main.
    struct FileStates {
        std::mutex lock;
        std::unordered_map<std::string, std::unique_ptr<FileState>> byFile;
    };
    static FileStates& States() {
        static auto* states = new FileStates;
        return *states;
    }
    FileState* m_state{nullptr};
    int m_fd{-1};
    bool m_held{false};
    int m_error{0};
    LockClock::duration m_waited{};
};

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

// Reads the file under its lock, lets `change` edit it, and writes it back when it changed. `waited` is how long
// the lock was waited for, when that was a long wait.
BOOL ModifyProfileLocked(LPCWSTR fileName, const std::function<bool(Document&)>& change,
                         LockClock::duration& waited) {
    std::wstring normal = platform::NormalizeSeparators(fileName);
    size_t slash = normal.rfind(L'/');
    std::string folder = slash == std::wstring::npos
                             ? std::string(".")
                             : platform::ResolveFileSystemPath(normal.substr(0, slash == 0 ? 1 : slash));
    std::wstring givenName = slash == std::wstring::npos ? normal : normal.substr(slash + 1);
    if (givenName.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    FileLock lock(folder, platform::ToFileSystemPath(givenName));
    waited = lock.LongWait();
    if (!lock.Held()) {
        SetLastError(lock.Error() ? ErrorOf(lock.Error()) : ERROR_TIMEOUT);
        return FALSE;
    }
    // Resolved under the lock: another writer may just have created the file in another case.
    std::string path = platform::ResolveFileSystemPath(normal);
    std::string name = path.substr(path.rfind('/') + 1);
    auto current = Load(path);
    Document doc = current ? *current : Document{};
    if (!change(doc))
        return TRUE;
    if (!platform::sys::ReplaceFileContents(folder + '/' + name, Serialize(doc))) {
        SetLastError(ErrorOf(errno));
        return FALSE;
    }
    return TRUE;
}

// A long wait is said once the file's lock is let go.
BOOL ModifyProfile(LPCWSTR fileName, const std::function<bool(Document&)>& change) {
    LockClock::duration waited{};
    const BOOL written = ModifyProfileLocked(fileName, change, waited);
    const DWORD error = GetLastError();
    if (ProfileLockWaitFunction report = lockWaitFunction.load(); report && waited.count() > 0)
        report(fileName, static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    SetLastError(error);
    return written;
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
        return TRUE; // Windows flushes its cache here; writes are never held back in this one.
    if (!section || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ReportFailure(fileName, section, key);
    }
    std::wstring sectionName = OneLine(section);
    std::wstring keyName = key ? OneLine(key) : std::wstring();
    std::wstring text = value ? OneLine(value) : std::wstring();
    const BOOL written = ModifyProfile(fileName, [&](Document& doc) {
        if (!key)
            return DeleteSection(doc, sectionName);
        if (!value)
            return DeleteKey(doc, sectionName, keyName);
        return SetValue(doc, sectionName, keyName, text);
    });
    return written ? TRUE : ReportFailure(fileName, section, key);
}

BOOL WritePrivateProfileSectionW(LPCWSTR section, LPCWSTR lines, LPCWSTR fileName) {
    if (!section || !fileName || !*fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ReportFailure(fileName, section, nullptr);
    }
    std::wstring sectionName = OneLine(section);
    std::vector<Line> content;
    for (LPCWSTR p = lines; p && *p; p += std::wcslen(p) + 1)
        content.emplace_back(OneLine(p));
    const BOOL written = ModifyProfile(fileName, [&](Document& doc) {
        size_t header = doc.FindSection(sectionName);
        if (!lines)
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
