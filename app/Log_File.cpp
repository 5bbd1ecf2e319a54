#include "app/Log_File.h"

#include "app/SingletonManager.h"
#include "app/StringUtil.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Profile.h"
#include "platform/sys/Thread.h"
#include "platform/sys/Time.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
constexpr std::size_t kKeptLineBytes = 64 * 1024;
constexpr std::size_t kBlockBytes = 64 * 1024;
// Emptied blocks kept for the next lines once the writer has caught up; more are freed then. While it is
// behind, it keeps all it empties: new memory is costly to touch the first time, and the queue already held
// that much.
constexpr std::size_t kSpareBlocks = 32;

std::atomic<bool> g_loginTrace{false};

void WriteAlertToStandardError(const CString& text) {
    std::cerr << platform::ToUtf8(text).GetString() << std::endl;
}

// Without an application to end it, the process ends where the failure was met. Static objects are left as
// they are: other threads may still be using them.
[[noreturn]] void ReportAndExit(const CString& text) {
    WriteAlertToStandardError(text);
    std::fflush(nullptr);
    std::_Exit(kLogFailureExitCode);
}
std::atomic<LogAlertFunction> g_alert{&ReportAndExit};

// Hands the failure to whoever ends the process; returns when that happens elsewhere.
void Fail(const CString& text) {
    g_alert.load()(text);
}

void AppendNumber(std::wstring& out, unsigned value, int digits) {
    wchar_t buffer[8];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    out.append(buffer, digits);
}

// The files' UTF-16LE bytes, written at `at`, which has room for two units per character.
char* PutUnit(char* at, unsigned unit) {
    at[0] = static_cast<char>(unit & 0xFF);
    at[1] = static_cast<char>((unit >> 8) & 0xFF);
    return at + 2;
}

char* PutChar(char* at, wchar_t c) {
    const unsigned code = static_cast<unsigned>(c);
    if (code >= 0x10000 && code <= 0x10FFFF) {
        at = PutUnit(at, 0xD800 + ((code - 0x10000) >> 10));
        return PutUnit(at, 0xDC00 + ((code - 0x10000) & 0x3FF));
    }
    return PutUnit(at, code > 0x10FFFF ? 0xFFFD : code);
}

char* PutText(char* at, std::wstring_view text) {
    std::size_t i = 0;
    // Runs of eight characters of the basic plane, nearly every text, take one unit each in a loop without
    // branches, which the compiler widens.
    for (; i + 8 <= text.size(); i += 8) {
        unsigned high = 0;
        for (std::size_t k = 0; k < 8; ++k)
            high |= static_cast<unsigned>(text[i + k]);
        if ((high >> 16) != 0) {
            for (std::size_t k = 0; k < 8; ++k)
                at = PutChar(at, text[i + k]);
            continue;
        }
        for (std::size_t k = 0; k < 8; ++k) {
            const auto unit = static_cast<unsigned>(text[i + k]);
            at[2 * k] = static_cast<char>(unit & 0xFF);
            at[2 * k + 1] = static_cast<char>((unit >> 8) & 0xFF);
        }
        at += 16;
    }
    for (; i < text.size(); ++i)
        at = PutChar(at, text[i]);
    return at;
}

char* PutAscii(char* at, std::string_view text) {
    for (char c : text)
        at = PutUnit(at, static_cast<unsigned char>(c));
    return at;
}

char* PutNumber(char* at, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        PutUnit(at + 2 * i, L'0' + value % 10);
        value /= 10;
    }
    return at + 2 * digits;
}

// "yyyy/mm/dd hh:mm:ss " in the files' bytes for one second: a busy thread logs many lines a second and
// formats the date and time once for them.
struct SecondPrefix {
    static constexpr std::size_t kBytes = 20 * 2;
    WORD fields[6]{};
    bool valid{false};
    char bytes[kBytes]{};

    const char* For(const SYSTEMTIME& now) {
        const WORD current[6] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
        if (valid && std::equal(std::begin(current), std::end(current), std::begin(fields)))
            return bytes;
        char* at = PutNumber(bytes, now.wYear, 4);
        at = PutAscii(at, "/");
        at = PutNumber(at, now.wMonth, 2);
        at = PutAscii(at, "/");
        at = PutNumber(at, now.wDay, 2);
        at = PutAscii(at, " ");
        at = PutNumber(at, now.wHour, 2);
        at = PutAscii(at, ":");
        at = PutNumber(at, now.wMinute, 2);
        at = PutAscii(at, ":");
        at = PutNumber(at, now.wSecond, 2);
        PutAscii(at, " ");
        std::copy(std::begin(current), std::end(current), std::begin(fields));
        valid = true;
        return bytes;
    }
};

// Room a line of `characters` text characters may take in the files' bytes.
std::size_t MostLineBytes(std::size_t characters) {
    return SecondPrefix::kBytes + 2 * (3 + 3 + 2 + 3 + 2) + 4 * characters;
}

// "yyyy/mm/dd hh:mm:ss mmm = L = text\r\n" after the second's prefix, at `at`; the end of what it wrote.
char* PutLine(char* at, const char* secondPrefix, const SYSTEMTIME& now, wchar_t level, std::wstring_view text) {
    at = std::copy_n(secondPrefix, SecondPrefix::kBytes, at);
    at = PutNumber(at, now.wMilliseconds, 3);
    at = PutAscii(at, " = ");
    at = PutChar(at, level);
    at = PutAscii(at, " = ");
    at = PutText(at, text);
    return PutAscii(at, "\r\n");
}

// Where each line of queued bytes ends: after a CR LF pair of units. A text that holds line breaks of its own
// is as many lines in the file.
std::vector<std::size_t> LineEnds(const char* bytes, std::size_t size) {
    std::vector<std::size_t> ends;
    for (std::size_t at = 0; at + 4 <= size; at += 2)
        if (bytes[at] == '\r' && bytes[at + 1] == 0 && bytes[at + 2] == '\n' && bytes[at + 3] == 0)
            ends.push_back(at + 4);
    return ends;
}

// Writes what it can of `bytes` at the end of the file (unbuffered); how many bytes went out.
std::size_t WriteOut(FILE* file, const char* bytes, std::size_t size) {
    std::clearerr(file);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t wrote = std::fwrite(bytes + done, 1, size - done, file);
        done += wrote;
        if (wrote == 0 || std::ferror(file))
            break;
    }
    return done;
}

bool IsErrorLevel(wchar_t level) {
    return level == L'E' || level == L'W' || level == L'e' || level == L'w';
}

} // namespace

// The two files of one day and whether each received a line since it was opened.
struct CLog_File::DayFiles {
    std::wstring date;
    FILE* message{nullptr};
    FILE* error{nullptr};
    bool messageWritten{false};
    bool errorWritten{false};
    // What each kind of file could not take, kept over closes and days until a write works again.
    LostLines messageLost;
    LostLines errorLost;
    // The blocks taken from the queue, written and handed back.
    Blocks messageBlocks;
    Blocks errorBlocks;

    void Close() {
        if (message)
            std::fclose(message);
        if (error)
            std::fclose(error);
        message = error = nullptr;
        messageWritten = errorWritten = false;
    }
    bool HasWritten() const { return messageWritten || errorWritten; }
    void CloseWritten() {
        if (message && messageWritten) {
            std::fclose(message);
            message = nullptr;
            messageWritten = false;
        }
        if (error && errorWritten) {
            std::fclose(error);
            error = nullptr;
            errorWritten = false;
        }
    }
    // False with `failedPath` set when either file cannot be opened; both are closed then.
    bool Open(const CString& folder, const std::wstring& day, CString& failedPath) {
        Close();
        if (day != date) // a line cut in another day's file stays there
            messageLost.cut = errorLost.cut = false;
        date = day;
        CString messagePath, errorPath;
        messagePath.Format(L"%s/%s_%s.LOG", folder.GetString(), day.c_str(), L"msg");
        errorPath.Format(L"%s/%s_err.LOG", folder.GetString(), day.c_str());
        message = _wfsopen(messagePath, L"ab+", _SH_DENYNO);
        error = message ? _wfsopen(errorPath, L"ab+", _SH_DENYNO) : nullptr;
        if (!message || !error) {
            failedPath = message ? errorPath : messagePath;
            Close();
            date.clear();
            return false;
        }
        // Each write goes to the disk at once, so that a failed one is seen with the bytes it left.
        std::setvbuf(message, nullptr, _IONBF, 0);
        std::setvbuf(error, nullptr, _IONBF, 0);
        return true;
    }
};

char* CLog_File::Block::TryReserve(std::size_t size) {
    std::size_t at = used.load(std::memory_order_relaxed);
    do {
        if (capacity - at < size)
            return nullptr;
    } while (!used.compare_exchange_weak(at, at + size, std::memory_order_relaxed));
    return bytes.get() + at;
}

char* CLog_File::Reserve(std::atomic<Block*>& tail, Blocks& queued, std::size_t size) {
    for (;;) {
        Block* block = tail.load(std::memory_order_acquire);
        if (block) {
            if (char* at = block->TryReserve(size))
                return at;
        }
        std::lock_guard lock(queueLock);
        if (stopping)
            return nullptr;
        if (tail.load(std::memory_order_relaxed) != block)
            continue; // another caller began a block meanwhile, or the writer took the list
        if (spareBlocks.empty() || size > kBlockBytes) {
            queued.push_back(std::make_unique<Block>(std::max(kBlockBytes, size)));
        } else {
            queued.push_back(std::move(spareBlocks.back()));
            spareBlocks.pop_back();
        }
        tail.store(queued.back().get(), std::memory_order_release);
    }
}

unsigned CLog_File::EnterCaller() {
    for (;;) {
        const unsigned epoch = m_epoch.load();
        m_callers[epoch & 1].fetch_add(1);
        if (m_epoch.load() == epoch)
            return epoch;
        LeaveCaller(epoch); // the writer moved on in between: counted in the new epoch instead
    }
}

void CLog_File::LeaveCaller(unsigned epoch) {
    if (m_callers[epoch & 1].fetch_sub(1) == 1)
        m_callers[epoch & 1].notify_all();
}

void CLog_File::WaitForCallers() {
    const unsigned old = m_epoch.fetch_add(1);
    // Each is in for the copy of one line; only one descheduled there makes this wait long, and then the
    // writer sleeps rather than spins.
    for (int left = m_callers[old & 1].load(); left != 0; left = m_callers[old & 1].load())
        m_callers[old & 1].wait(left);
}

CLog_File::~CLog_File() {
    {
        std::lock_guard lock(queueLock);
        stopping = 1;
    }
    m_queueSignal.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

int CLog_File::Start(const CString& programFolder, const CString& logFolder) {
    if (m_startCalled.exchange(true))
        return 1; // one writer per log: a second start changes nothing
    auto fail = [] {
        Fail(L"Log_init Err");
        return 0; // the log stays silent until the process ends
    };
    if (programFolder.IsEmpty() || logFolder.IsEmpty())
        return fail();
    m_startPid = ::getpid();
    m_programFolder = programFolder;
    m_logFolder = logFolder;
    if (!PathIsDirectoryW(logFolder) && !CreateDirectoryW(logFolder, nullptr))
        return fail();
    folder.Format(L"%s/Log", programFolder.GetString());
    if (!PathIsDirectoryW(folder) && !CreateDirectoryW(folder, nullptr))
        return fail();
    if (!m_clock)
        m_clock = [](SYSTEMTIME& now) { GetLocalTime(&now); };
    try {
        m_writer = platform::sys::StartThread([this] { LOG_Q_threadProc(this); });
    } catch (const std::system_error& error) {
        CString line;
        line.Format(L" CreateThread:LOG_Q_threadProc失敗!,Err=[%d]", error.code().value());
        Write(line, L'E');
    }
    started = 1;
    return 1;
}

void CLog_File::Write(const CString& text, wchar_t level) {
    if (stopping)
        return;
    SYSTEMTIME now{};
    if (m_clock)
        m_clock(now);
    else
        GetLocalTime(&now);
    CString masked;
    const CString* body = &text;
    if (MayHoldSecrets(text)) {
        masked = MaskSecretsForLog(text);
        body = &masked;
    }
    const std::wstring_view text16 = body->View();
    // Formatted straight into the files' bytes in a buffer of the calling thread, outside the lock.
    thread_local std::string buffer;
    thread_local SecondPrefix second;
    const std::size_t most = MostLineBytes(text16.size());
    if (buffer.size() < most)
        buffer.resize(std::max<std::size_t>(most, 512)); // grown, never shrunk per line: no fill per line
    char* const start = buffer.data();
    char* const at = PutLine(start, second.For(now), now, level, text16);
    const std::string_view bytes(start, static_cast<std::size_t>(at - start));
    const unsigned epoch = EnterCaller();
    char* const messageAt = Reserve(m_messageTail, queuedMessageBlocks, bytes.size());
    if (!messageAt) {
        LeaveCaller(epoch);
        return;
    }
    // Reserved room is always filled: the writer writes it whole.
    char* const errorAt = IsErrorLevel(level) ? Reserve(m_errorTail, queuedErrorBlocks, bytes.size()) : nullptr;
    std::memcpy(messageAt, bytes.data(), bytes.size());
    if (errorAt)
        std::memcpy(errorAt, bytes.data(), bytes.size());
    m_queued.fetch_add(1);
    LeaveCaller(epoch);
    // Either this caller sees the writer waiting, or the writer sees the line before it sleeps. The lock
    // orders the wake after the writer's wait began.
    if (m_writerWaiting.load()) {
        { std::lock_guard lock(queueLock); }
        m_queueSignal.notify_one();
    }
    // One huge line does not keep its buffer on the thread for good.
    if (buffer.size() > kKeptLineBytes)
        buffer = {};
}

void CLog_File::WaitUntilWritten() {
    std::unique_lock lock(queueLock);
    const unsigned long long target = m_queued;
    if (!m_writer.joinable())
        return;
    m_writtenSignal.wait(lock, [&] { return m_written >= target || m_failed || !m_writer.joinable(); });
}

std::wstring CLog_File::DateText() const {
    SYSTEMTIME now{};
    m_clock(now);
    std::wstring date;
    AppendNumber(date, now.wYear, 4);
    AppendNumber(date, now.wMonth, 2);
    AppendNumber(date, now.wDay, 2);
    return date;
}

bool CLog_File::WriteBatch(DayFiles& files, CString& failedPath) {
    const std::wstring today = DateText();
    if ((today != files.date || !files.message || !files.error) && !files.Open(folder, today, failedPath))
        return false;
    if (!enabled)
        return true;
    if (!files.messageBlocks.empty()) {
        WriteBlocks(files.message, files.messageBlocks, files.messageLost);
        files.messageWritten = true;
    }
    if (!files.errorBlocks.empty()) {
        WriteBlocks(files.error, files.errorBlocks, files.errorLost);
        files.errorWritten = true;
    }
    return true;
}

void CLog_File::WriteBlocks(FILE* file, const Blocks& blocks, LostLines& lost) {
    // Before the lines: the byte-order mark of a new file, the end of a line cut by an earlier failure (with
    // the byte that completes its last unit), and a line that says how many were lost.
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::string before;
    if (size == 0)
        before.assign(reinterpret_cast<const char*>(kByteOrderMark), sizeof kByteOrderMark);
    if (lost.cut && size > 0) {
        if (size % 2 != 0)
            before.push_back('\0');
        before.append("\r\0\n\0", 4);
    }
    if (lost.count > 0) {
        CString text;
        text.Format(L"[Log] %llu lines could not be written (the disk was full or failed) and are lost", lost.count);
        before += NoticeLine(text);
    }
    bool failed = false;
    if (!before.empty()) {
        const std::size_t wrote = WriteOut(file, before.data(), before.size());
        if (wrote == before.size()) {
            lost = {};
        } else {
            failed = true;
            const bool onlyTheMark = size == 0 && wrote == sizeof kByteOrderMark;
            lost.cut = lost.cut || (wrote > 0 && !onlyTheMark);
        }
    }
    for (const auto& block : blocks) {
        const char* bytes = block->bytes.get();
        const std::size_t used = block->used;
        if (used == 0)
            continue;
        const std::size_t wrote = failed ? 0 : WriteOut(file, bytes, used);
        if (wrote == used)
            continue;
        // The lines not written whole are lost; one the write stopped inside is cut.
        const std::vector<std::size_t> ends = LineEnds(bytes, used);
        const auto whole = std::upper_bound(ends.begin(), ends.end(), wrote);
        lost.count += static_cast<unsigned long long>(ends.end() - whole);
        if (!failed)
            lost.cut = wrote > 0 && std::find(ends.begin(), ends.end(), wrote) == ends.end();
        failed = true;
    }
}

std::string CLog_File::NoticeLine(const CString& text) const {
    SYSTEMTIME now{};
    m_clock(now);
    SecondPrefix second;
    std::string line(MostLineBytes(static_cast<std::size_t>(text.GetLength())), '\0');
    line.resize(static_cast<std::size_t>(PutLine(line.data(), second.For(now), now, L'W', text.View()) - line.data()));
    return line;
}

void CLog_File::SayLostLinesElsewhere(DayFiles& files) {
    if (files.messageLost.count == 0 && files.errorLost.count == 0)
        return;
    const std::wstring date = files.date.empty() ? DateText() : files.date;
    CString failedPath;
    const bool open = (files.message && files.error) || files.Open(folder, date, failedPath);
    // A file that lost lines of its own takes no notice of the other's: its last write failed.
    const bool messageTakes = open && files.messageLost.count == 0 && !files.messageLost.cut;
    const bool errorTakes = open && files.errorLost.count == 0 && !files.errorLost.cut;
    const struct {
        LostLines& lost;
        const wchar_t* kind;
        FILE* other;
        bool otherTakes;
    } losses[] = {{files.messageLost, L"msg", files.error, errorTakes},
                  {files.errorLost, L"err", files.message, messageTakes}};
    for (const auto& loss : losses) {
        if (loss.lost.count == 0)
            continue;
        CString text;
        text.Format(L"[Log] %llu lines could not be written to %s/%s_%s.LOG (the disk was full or failed) and are lost",
                    loss.lost.count, folder.GetString(), date.c_str(), loss.kind);
        // The other file of the day takes it when it still takes lines; else standard error.
        bool said = false;
        if (loss.otherTakes) {
            std::fseek(loss.other, 0, SEEK_END);
            std::string line;
            if (std::ftell(loss.other) == 0)
                line.assign(reinterpret_cast<const char*>(kByteOrderMark), sizeof kByteOrderMark);
            line += NoticeLine(text);
            said = WriteOut(loss.other, line.data(), line.size()) == line.size();
        }
        if (!said)
            WriteAlertToStandardError(text);
        loss.lost.count = 0;
    }
}

void CLog_File::Finish(std::chrono::milliseconds bound) {
    std::unique_lock lock(queueLock);
    stopping = 1;
    m_queueSignal.notify_all();
    // A forked child has no writer of its own to wait for.
    if (!started || m_startPid != ::getpid())
        return;
    if (!m_writtenSignal.wait_for(lock, bound, [this] { return m_writerEnded; }))
        return; // a writer stuck on its disk is left to the process's end
    // Taken out under the lock, which a caller that waits for the log reads it under.
    std::thread writer = std::move(m_writer);
    lock.unlock();
    if (writer.joinable())
        writer.join();
}

void CLog_File::StopAfterFailure(const CString& failedPath) {
    Blocks dropped[2];
    {
        std::lock_guard lock(queueLock);
        stopping = 1;
        dropped[0].swap(queuedMessageBlocks);
        dropped[1].swap(queuedErrorBlocks);
        m_messageTail = nullptr;
        m_errorTail = nullptr;
    }
    // Freed once the callers that could still reach them are done.
    WaitForCallers();
    for (Blocks& blocks : dropped)
        blocks.clear();
    CString text;
    text.Format(L"無法開檔案 %s", failedPath.GetString());
    Fail(text);
    // Whoever waits for the log goes on once the failure is in the hands of whoever ends the process.
    {
        std::lock_guard lock(queueLock);
        m_failed = true;
    }
    m_writtenSignal.notify_all();
}

void CLog_File::RunWriter() {
    DayFiles files;
    for (;;) {
        bool stop = false;
        unsigned long long count = 0;
        {
            std::unique_lock lock(queueLock);
            // Files written to are closed (below) before the writer sleeps.
            if (m_queued == m_written && !stopping && !files.HasWritten()) {
                m_writerWaiting = true;
                // Woken by the next line or by the stop: an idle writer does not poll.
                m_queueSignal.wait(lock, [this] { return m_queued != m_written || stopping; });
                m_writerWaiting = false;
            }
            files.messageBlocks.swap(queuedMessageBlocks);
            files.errorBlocks.swap(queuedErrorBlocks);
            m_messageTail = nullptr;
            m_errorTail = nullptr;
            // Only lines copied in whole are counted, and they lie in the blocks taken or in earlier ones.
            count = m_queued - m_written;
            stop = stopping != 0;
        }
        WaitForCallers();
        // Lines of callers still copying when the lists were taken are in these blocks but counted only by a
        // later batch: the blocks are written whenever they hold bytes, never put back behind newer ones.
        const auto holdsBytes = [](const Blocks& blocks) {
            return std::any_of(blocks.begin(), blocks.end(), [](const auto& block) { return block->used != 0; });
        };
        if (count > 0 || holdsBytes(files.messageBlocks) || holdsBytes(files.errorBlocks)) {
            CString failedPath;
            if (!WriteBatch(files, failedPath)) {
                SayLostLinesElsewhere(files);
                files.Close();
                StopAfterFailure(failedPath);
                return;
            }
            // As many emptied blocks are kept as the writer just wrote: enough for a queue that keeps
            // growing, but a flood that never lets the queue empty does not keep its peak for good.
            const std::size_t keep = std::max(kSpareBlocks, files.messageBlocks.size() + files.errorBlocks.size());
            {
                std::lock_guard lock(queueLock);
                m_written += count;
                for (auto* blocks : {&files.messageBlocks, &files.errorBlocks}) {
                    for (auto& block : *blocks) {
                        if (block->capacity > kBlockBytes || spareBlocks.size() >= keep)
                            continue; // grown for one huge line, or more than kept: freed with the batch
                        block->used = 0;
                        spareBlocks.push_back(std::move(block));
                    }
                }
            }
            // The blocks not kept are freed without the lock.
            files.messageBlocks.clear();
            files.errorBlocks.clear();
            m_writtenSignal.notify_all();
            continue; // look again before closing: more lines may be waiting
        }
        files.CloseWritten();
        Blocks extra;
        {
            std::lock_guard lock(queueLock);
            if (spareBlocks.size() > kSpareBlocks) {
                extra.assign(std::make_move_iterator(spareBlocks.begin() + kSpareBlocks),
                             std::make_move_iterator(spareBlocks.end()));
                spareBlocks.resize(kSpareBlocks);
            }
        }
        extra.clear(); // freed without the lock
        if (stop)
            break;
    }
    // A count no write of its own file could say would end with the process.
    SayLostLinesElsewhere(files);
    files.Close();
}

unsigned LOG_Q_threadProc(CLog_File* log) {
    if (!log) {
        WriteAlertToStandardError(L"LOG_Q_threadProc: pParam==NULL");
        return 0;
    }
    log->RunWriter();
    {
        std::lock_guard lock(log->queueLock);
        log->m_writerEnded = true;
    }
    log->m_writtenSignal.notify_all();
    return 1;
}

namespace {

CLog_File* RegistryLog() {
    return CSingletonManager::GetInstance()->log.get();
}

// A settings file that kept its old content: the caller goes on, and the log says what was not written.
void LogFailedProfileWrite(LPCWSTR fileName, LPCWSTR section, LPCWSTR key, DWORD error) {
    CString text;
    text.Format(L"[Profile] could not write [%s] %s of %s (error %u)", section ? section : L"",
                key ? key : L"(the section)", fileName ? fileName : L"", error);
    WriteLog(text, L'E');
}

// Another process held a settings file's lock for long: the write waited (and maybe failed), and the file's next
// writes wait only briefly while it stays so.
void LogLongProfileLockWait(LPCWSTR fileName, DWORD waitedMs) {
    CString text;
    text.Format(L"[Profile] waited %u ms for the lock of %s, which another process held", waitedMs,
                fileName ? fileName : L"");
    WriteLog(text, L'W');
}

// Settings writes kept while another process held their file's lock: made once it let go, or given up.
void LogKeptProfileWrites(LPCWSTR fileName, DWORD written, DWORD lost, DWORD error) {
    CString text;
    if (written > 0) {
        text.Format(L"[Profile] wrote %u kept changes of %s", written, fileName ? fileName : L"");
        WriteLog(text, L'M');
    }
    if (lost > 0) {
        text.Format(L"[Profile] lost %u kept changes of %s (error %u)", lost, fileName ? fileName : L"", error);
        WriteLog(text, L'E');
    }
}

// The process ends: what is queued is written, and a count of lost lines is said while it still can be.
void FinishLogAtExit() {
    if (CLog_File* log = RegistryLog())
        log->Finish(std::chrono::seconds(2));
}

} // namespace

int Log_init(const CString& programFolder, const CString& logFolder) {
    SetProfileWriteFailureFunction(&LogFailedProfileWrite);
    SetProfileLockWaitFunction(&LogLongProfileLockWait);
    SetProfileKeptWritesFunction(&LogKeptProfileWrites);
    CLog_File* log = RegistryLog();
    if (!log) {
        Fail(L"Log_init Err");
        return 0;
    }
    const int started = log->Start(programFolder, logFolder);
    static std::once_flag atExit;
    if (started)
        std::call_once(atExit, [] { std::atexit(&FinishLogAtExit); });
    return started;
}

void WriteLog(const CString& text, wchar_t level) {
    CLog_File* log = RegistryLog();
    if (log && log->started)
        log->Write(text, level);
}

void WritePatchLog(const CString& text, wchar_t level) {
    CLog_File* log = RegistryLog();
    if (log && log->IsRunning())
        log->Write(L"[Patch]" + text, level);
}

void WriteStartupStage(const CString& stage) {
    WriteStartupStageAt(stage, GetProcessUptimeMs());
}

void WriteStartupStageAt(const CString& stage, ULONGLONG ms) {
    CString text;
    text.Format(L"[Startup] %s %llu ms", stage.GetString(), ms);
    WriteLog(text, L'M');
}

void WriteLoginLog(const CString& text) {
    if (g_loginTrace)
        WriteLog(L"[Login]" + text, L'M');
}

void SetLoginTraceEnabled(bool enabled) {
    g_loginTrace = enabled;
}

bool IsLoginTraceEnabled() {
    return g_loginTrace;
}

void SetLogAlertFunction(LogAlertFunction function) {
    g_alert = function ? function : &ReportAndExit;
}
