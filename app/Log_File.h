#pragma once
// The application log: any thread queues lines, one writer thread appends them to two daily files in the
// Log folder, "<date>_msg.LOG" with every line and "<date>_err.LOG" with the lines of levels 'E', 'W', 'e'
// and 'w' (UTF-16LE, byte-order mark at the start of each file). Callers format their line, reserve its
// place in the queue's last block and copy it in, without a lock but to begin a block; they never wait for
// the disk, nor for another caller descheduled in the middle of its line.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CLog_File {
public:
    CLog_File() = default;
    // Stops the writer after it has written every queued line.
    ~CLog_File();
    CLog_File(const CLog_File&) = delete;
    CLog_File& operator=(const CLog_File&) = delete;

    // The body of Log_init for this log: creates the folders and starts the writer. Returns 1; a missing
    // argument or a folder that cannot be created reports "Log_init Err" (see SetLogAlertFunction) and
    // returns 0 when the process does not end at once. Calls after the first do nothing and return 1.
    int Start(const CString& programFolder, const CString& logFolder);

    // Formats "yyyy/mm/dd hh:mm:ss mmm = L = text\r\n" and queues it, unless the log is stopping. Values of
    // secret JSON members in the text are masked first.
    void Write(const CString& text, wchar_t level);

    // Started and not stopping.
    bool IsRunning() const { return started != 0 && stopping == 0; }

    // Blocks until every line queued so far is in the files (for tests and orderly shutdown).
    void WaitUntilWritten();

    // Stops the log at the process's end: waits at most `bound` for the writer to write what is queued and to
    // say, in the other file of the day or on standard error, how many lines a file could not take. Lines
    // queued later are dropped.
    void Finish(std::chrono::milliseconds bound);

    // Replaces the local-time clock (tests); set before Start.
    void SetClock(std::function<void(SYSTEMTIME&)> clock) { m_clock = std::move(clock); }

    // Shared with the companion modules, which find this service through the registry.
    // Written once each; atomic so that callers on any thread read them without a lock.
    std::atomic<int> stopping{0};
    std::atomic<int> enabled{1};
    std::atomic<int> started{0};
    CString folder;
    // Bytes of queued lines. Callers reserve their lines' room side by side by moving `used` on, and copy
    // their lines in after; the writer reads a block once the callers that could still reach it are done.
    struct Block {
        explicit Block(std::size_t size) : bytes(new char[size]), capacity(size) {}
        std::unique_ptr<char[]> bytes;
        std::size_t capacity;
        std::atomic<std::size_t> used{0};
        // Room for `size` more bytes, or null when they do not fit.
        char* TryReserve(std::size_t size);
    };
    using Blocks = std::vector<std::unique_ptr<Block>>;
    // The queued lines as the files will hold them (UTF-16LE): every line for the message file, and the
    // lines of the error levels again for the error file. Bytes in blocks of a fixed size rather than a record
    // per line: a busy log makes no allocation per line, an append never moves what is queued, and the writer
    // hands its emptied blocks back to be filled again.
    Blocks queuedMessageBlocks;
    Blocks queuedErrorBlocks;
    Blocks spareBlocks;
    // Guards the lists above, the writer's waiting and the stop; a caller takes it only to begin a block.
    std::mutex queueLock;

private:
    friend unsigned LOG_Q_threadProc(CLog_File* log);

    struct DayFiles;
    // Lines of one file that a full or failing disk did not take, and whether the last one it took is cut.
    struct LostLines {
        unsigned long long count{0};
        bool cut{false};
    };
    void RunWriter();
    bool WriteBatch(DayFiles& files, CString& failedPath);
    // Writes the blocks' lines to the file. A write that fails is not retried: the lines it did not take
    // whole are counted, and the next write that works first ends a cut line and says how many were lost.
    void WriteBlocks(FILE* file, const Blocks& blocks, LostLines& lost);
    // The writer's last word on lines its files lost and could not say themselves: each count goes to the
    // other file of the day, or to standard error where that cannot take it.
    void SayLostLinesElsewhere(DayFiles& files);
    // A 'W' line in the files' bytes, at the log's clock.
    std::string NoticeLine(const CString& text) const;
    // A file that cannot be opened: the log takes no more lines, the writer ends and the failure is reported.
    void StopAfterFailure(const CString& failedPath);
    std::wstring DateText() const;
    // Room for `size` bytes at the end of a queue (its list and the block its callers reserve in), or null
    // once the log stops.
    char* Reserve(std::atomic<Block*>& tail, Blocks& queued, std::size_t size);
    // A caller's time between finding a queue's last block and the end of its copy, in the epoch it began
    // in. The writer, once it took the lists, moves the epoch on and waits out the callers of the old one:
    // after them no caller can reach the blocks it took.
    unsigned EnterCaller();
    void LeaveCaller(unsigned epoch);
    void WaitForCallers();

    std::function<void(SYSTEMTIME&)> m_clock;
    std::condition_variable m_queueSignal;
    std::condition_variable m_writtenSignal;
    // Lines copied into the queue; counted after their copy.
    std::atomic<unsigned long long> m_queued{0};
    unsigned long long m_written{0};
    std::atomic<bool> m_writerWaiting{false};
    // The block of each queue its callers reserve in: the last of its list, or none.
    std::atomic<Block*> m_messageTail{nullptr};
    std::atomic<Block*> m_errorTail{nullptr};
    std::atomic<unsigned> m_epoch{0};
    std::atomic<int> m_callers[2]{};
    bool m_failed{false};
    bool m_writerEnded{false};
    int m_startPid{0};
    std::atomic<bool> m_startCalled{false};
    std::thread m_writer;
    CString m_programFolder;
    CString m_logFolder;
};

// The writer thread's function; returns 1 after the log stopped, 0 without a log.
unsigned LOG_Q_threadProc(CLog_File* log);

// Starts the registry's log, and has every settings write that fails from now on logged at 'E' with what it
// could not write, and what became of those kept for their file's lock (made at 'M', given up at 'E'). Returns 1,
// or 0 when it failed and the process does not end at once (see CLog_File::Start).
int Log_init(const CString& programFolder, const CString& logFolder);

// Queues a line in the registry's log when it has been started; drops it otherwise.
void WriteLog(const CString& text, wchar_t level);
// "[Patch]" + text at the given level, when the log runs.
void WritePatchLog(const CString& text, wchar_t level);
// "[Startup] <stage> <n> ms": the time since the process started at a stage of the start (the timeline a
// start-up bench reads).
void WriteStartupStage(const CString& stage);
// The same for a stage reached before the log ran, at `ms` since the process started.
void WriteStartupStageAt(const CString& stage, ULONGLONG ms);
// "[Login]" + text at level 'M', only while the login trace is on.
void WriteLoginLog(const CString& text);

// The login trace flag: set at start-up when USER\SET\DEBUG.INI exists. It also gates request and reply
// bodies in the connection logs.
void SetLoginTraceEnabled(bool enabled);
bool IsLoginTraceEnabled();

// The exit code of a process whose log failed.
inline constexpr int kLogFailureExitCode = 899;

// How the log reports a failure that ends the process ("Log_init Err", "無法開檔案 %s"), called on the thread
// that met it: Log_init's caller, or the writer for a file that cannot be opened (at start, after a date
// change or on reopening). The default writes the text to standard error and ends the process there with
// kLogFailureExitCode. A function installed here takes the ending over and may return: the log then takes no
// more lines and its writer ends, and the installer ends the process with kLogFailureExitCode where it is
// safe to (the application: its UI thread, after its other threads stopped).
using LogAlertFunction = void (*)(const CString& text);
void SetLogAlertFunction(LogAlertFunction function);
