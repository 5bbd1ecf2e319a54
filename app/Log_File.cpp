#include "app/Log_File.h"

#include "app/SingletonManager.h"
#include "app/StringUtil.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Time.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

constexpr unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
constexpr std::size_t kKeptLineBytes = 64 * 1024;
constexpr std::size_t kBlockBytes = 64 * 1024;
// Emptied blocks kept for the next lines; more are freed.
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

// UTF-16LE bytes of the line, as the log files hold them, written in place after what `out` holds: the
// writer turns every line of the log into these bytes, so a byte at a time would be its whole cost.
void AppendUtf16(std::string& out, std::wstring_view text) {
    const std::size_t start = out.size();
    out.resize(start + text.size() * 4);
    char* at = out.data() + start;
    auto unit = [&at](unsigned v) {
        *at++ = static_cast<char>(v & 0xFF);
        *at++ = static_cast<char>((v >> 8) & 0xFF);
    };
    for (wchar_t c : text) {
        const unsigned code = static_cast<unsigned>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code > 0x10FFFF ? 0xFFFD : code);
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

void AppendToBlocks(std::vector<std::string>& blocks, std::vector<std::string>& spare, const std::string& bytes) {
    if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < bytes.size()) {
        if (spare.empty()) {
            blocks.emplace_back();
        } else {
            blocks.push_back(std::move(spare.back()));
            spare.pop_back();
        }
        blocks.back().reserve(std::max(kBlockBytes, bytes.size()));
    }
    blocks.back() += bytes;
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
    // The blocks taken from the queue, written and handed back.
    std::vector<std::string> messageBlocks;
    std::vector<std::string> errorBlocks;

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
        date = day;
        CString messagePath, errorPath;
        messagePath.Format(L"%s/%s_%s.LOG", folder.GetString(), day.c_str(), L"msg");
        errorPath.Format(L"%s/%s_err.LOG", folder.GetString(), day.c_str());
        const bool messageExisted = PathFileExistsW(messagePath);
        const bool errorExisted = PathFileExistsW(errorPath);
        message = _wfsopen(messagePath, L"ab+", _SH_DENYNO);
        error = message ? _wfsopen(errorPath, L"ab+", _SH_DENYNO) : nullptr;
        if (!message || !error) {
            failedPath = message ? errorPath : messagePath;
            Close();
            date.clear();
            return false;
        }
        if (!messageExisted)
            std::fwrite(kByteOrderMark, 1, 2, message);
        if (!errorExisted)
            std::fwrite(kByteOrderMark, 1, 2, error);
        return true;
    }
};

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
        m_writer = std::thread([this] { LOG_Q_threadProc(this); });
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
    // Formatted and turned into the files' bytes in buffers of the calling thread, outside the lock.
    thread_local std::wstring line;
    thread_local std::string bytes;
    line.clear();
    AppendNumber(line, now.wYear, 4);
    line += L'/';
    AppendNumber(line, now.wMonth, 2);
    line += L'/';
    AppendNumber(line, now.wDay, 2);
    line += L' ';
    AppendNumber(line, now.wHour, 2);
    line += L':';
    AppendNumber(line, now.wMinute, 2);
    line += L':';
    AppendNumber(line, now.wSecond, 2);
    line += L' ';
    AppendNumber(line, now.wMilliseconds, 3);
    line += L" = ";
    line += level;
    line += L" = ";
    line += body->View();
    line += L"\r\n";
    bytes.clear();
    AppendUtf16(bytes, line);
    bool wake = false;
    {
        std::lock_guard lock(queueLock);
        if (stopping)
            return;
        AppendToBlocks(queuedMessageBlocks, spareBlocks, bytes);
        if (IsErrorLevel(level))
            AppendToBlocks(queuedErrorBlocks, spareBlocks, bytes);
        ++m_queued;
        wake = m_writerWaiting;
    }
    if (wake)
        m_queueSignal.notify_one();
    // One huge line does not keep its buffers on the thread for good.
    if (bytes.capacity() > kKeptLineBytes) {
        line = {};
        bytes = {};
    }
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
        for (const std::string& block : files.messageBlocks)
            std::fwrite(block.data(), 1, block.size(), files.message);
        std::fflush(files.message);
        files.messageWritten = true;
    }
    if (!files.errorBlocks.empty()) {
        for (const std::string& block : files.errorBlocks)
            std::fwrite(block.data(), 1, block.size(), files.error);
        std::fflush(files.error);
        files.errorWritten = true;
    }
    return true;
}

void CLog_File::StopAfterFailure(const CString& failedPath) {
    {
        std::lock_guard lock(queueLock);
        stopping = 1;
        queuedMessageBlocks.clear();
        queuedErrorBlocks.clear();
    }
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
            count = m_queued - m_written;
            stop = stopping != 0;
        }
        if (count > 0) {
            CString failedPath;
            if (!WriteBatch(files, failedPath)) {
                StopAfterFailure(failedPath);
                return;
            }
            {
                std::lock_guard lock(queueLock);
                m_written += count;
                for (auto* blocks : {&files.messageBlocks, &files.errorBlocks}) {
                    for (std::string& block : *blocks) {
                        if (spareBlocks.size() >= kSpareBlocks)
                            break;
                        if (block.capacity() > kBlockBytes)
                            continue; // grown for one huge line: freed with the batch
                        block.clear();
                        spareBlocks.push_back(std::move(block));
                    }
                    blocks->clear();
                }
            }
            m_writtenSignal.notify_all();
            continue; // look again before closing: more lines may be waiting
        }
        files.CloseWritten();
        if (stop)
            break;
    }
    files.Close();
}

unsigned LOG_Q_threadProc(CLog_File* log) {
    if (!log) {
        WriteAlertToStandardError(L"LOG_Q_threadProc: pParam==NULL");
        return 0;
    }
    log->RunWriter();
    return 1;
}

namespace {

CLog_File* RegistryLog() {
    return CSingletonManager::GetInstance()->log.get();
}

} // namespace

int Log_init(const CString& programFolder, const CString& logFolder) {
    CLog_File* log = RegistryLog();
    if (!log) {
        Fail(L"Log_init Err");
        return 0;
    }
    return log->Start(programFolder, logFolder);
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
    CString text;
    text.Format(L"[Startup] %s %llu ms", stage.GetString(), GetProcessUptimeMs());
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
