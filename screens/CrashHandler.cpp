/*
 * Writes a minidump from inside a signal handler and reads its main facts back at a later start.
 * InstallCrashHandler stores the folder, the local-time offset and the environment's address in
 * globals before it registers OnCrashSignal, which works from them. The first crashing thread
 * claims g_owner, creates the file, fills g_state, has MinidumpWriter write it and ends the
 * process by the same signal. SetCrashLoginId may change the id in between, and ReadCrashDump
 * later returns signal, local time and login id.
 */
#include "screens/CrashHandler.h"

#include "platform/base/CodePage.h"
#include "platform/sys/Thread.h"
#include "screens/MinidumpReader.h"
#include "screens/MinidumpWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler reads is fixed before it can run: no allocation inside it.
char g_dumpFolder[1024];
// The handler reads the buffer that g_loginIndex names while SetCrashLoginId fills the other. Each
// holds up to 127 bytes and a closing zero.
char g_loginIds[2][128];
std::atomic<int> g_loginIndex{0};
// Seconds added to UTC to get local time, such as 28800 for UTC+8.
long g_utcOffset = 0;
void (*g_testHook)() = nullptr;
bool g_withHelper = true;
// Lowest address among the environment strings the process started with; 0 when none was found.
std::uint64_t g_environmentStart = 0;
// The thread id of the thread inside the handler; 0 while none is.
std::atomic<long> g_owner{0};
// Filled only by the thread that won g_owner, so it needs no lock.
CrashState g_state;

struct CivilTime {
    long year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a calendar date, by arithmetic only.
CivilTime ToCivil(long seconds) {
    long days = seconds / 86400;
    long rest = seconds % 86400;
    // Division cuts toward zero, so a time before 1970 leaves a negative rest. For -1 second, day
    // 0 and rest -1 become day -1 and rest 86399, which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day 0 to 1 March of year 0. With years that begin in March, the leap day comes last
    // and shifts no other month.
    days += 719468;
    // An era is 400 years, always 146097 days. The correction for negative days makes the division
    // round down. 1 January 1970 is day 719468, so era 4 and doe 135080.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    // Takes the leap days out before dividing, which gives the year within the era, 0 to 399. For
    // doe 135080 that is 369, and doy below becomes 306.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February of the next calendar
    // year. For doy 306, mp is 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
}

// The target must already hold a closed string, and size includes the closing zero. Text that does
// not fit is cut.
void Append(char* target, std::size_t size, const char* text) {
    std::size_t used = std::strlen(target);
    while (*text && used + 1 < size)
        target[used++] = *text++;
    target[used] = 0;
}

void AppendNumber(char* target, std::size_t size, long value, int width) {
    char digits[24];
    int n = 0;
    // Digits come lowest first and are turned round below. The loop runs at least once, so 0 gives
    // a digit; with width 2, 7 becomes "07". The value must not be negative.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < 23);
    while (n < width)
        digits[n++] = '0';
    char text[24];
    int i = 0;
    while (n)
        text[i++] = digits[--n];
    text[i] = 0;
    Append(target, size, text);
}

// "<folder>/YYYYMMDD_HHMMSS_<pid>[-n].dmp", created new; the pid keeps two processes crashing in the same
// second apart, the counter a reused pid.
int CreateDumpFile(const CivilTime& t) {
    // The first try uses the plain name, later ones add -1 to -9. Only an existing file leads to
    // another try; any other error is returned at once.
    for (int attempt = 0; attempt < 10; ++attempt) {
        char path[1200] = {};
        Append(path, sizeof path, g_dumpFolder);
        Append(path, sizeof path, "/");
        AppendNumber(path, sizeof path, t.year, 4);
        AppendNumber(path, sizeof path, t.month, 2);
        AppendNumber(path, sizeof path, t.day, 2);
        Append(path, sizeof path, "_");
        AppendNumber(path, sizeof path, t.hour, 2);
        AppendNumber(path, sizeof path, t.minute, 2);
        AppendNumber(path, sizeof path, t.second, 2);
        Append(path, sizeof path, "_");
        AppendNumber(path, sizeof path, ::getpid(), 1);
        if (attempt) {
            Append(path, sizeof path, "-");
            AppendNumber(path, sizeof path, attempt, 1);
        }
        Append(path, sizeof path, ".dmp");
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Ends the process by the signal's own default action, so that its exit status tells how it died.
[[noreturn]] void EndBySignal(int signal) {
    // The signal may be blocked here, as it is while its own handler runs, and raise would then
    // leave it pending. So the default action is set first and the signal unblocked before it is
    // raised. The exit code is a fallback: 139 for signal 11.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void OnCrashSignal(int signal, siginfo_t* info, void* rawContext) {
    const long self = static_cast<long>(::syscall(SYS_gettid));
    // A failed exchange puts the current owner into expected, which is how the thread sees below
    // whether it holds the handler itself.
    long expected = 0;
    if (!g_owner.compare_exchange_strong(expected, self)) {
        // A fault inside the handler ends the process at once; another crashing thread waits for the first
        // one to end it.
        if (expected == self)
            EndBySignal(signal);
        // pause returns after a handled signal, hence the loop.
        for (;;)
            ::pause();
    }
    const int savedErrno = errno;
    // The dump keeps UTC seconds; only the file name uses local time.
    const long now = static_cast<long>(::time(nullptr));
    const CivilTime t = ToCivil(now + g_utcOffset);
    const int fd = CreateDumpFile(t);
    if (fd >= 0) {
        CrashState& state = g_state;
        state.signal = signal;
        state.code = info ? info->si_code : 0;
        state.faultAddress = info ? reinterpret_cast<std::uint64_t>(info->si_addr) : 0;
        state.pid = static_cast<pid_t>(::syscall(SYS_getpid));
        state.tid = static_cast<pid_t>(self);
        state.time = now;
        state.loginId = g_loginIds[g_loginIndex.load()];
        state.environmentStart = g_environmentStart;
        if (rawContext) {
            const auto* context = static_cast<const ucontext_t*>(rawContext);
            std::memcpy(&state.context, context, sizeof state.context);
#if defined(__x86_64__)
            // The context refers to the floating-point registers through a pointer, so their
            // contents are copied separately.
            state.haveFloat = context->uc_mcontext.fpregs != nullptr;
            if (state.haveFloat)
                std::memcpy(state.floatSave, context->uc_mcontext.fpregs, sizeof state.floatSave);
#endif
        }
        if (g_testHook)
            g_testHook();
        if (g_withHelper)
            MinidumpWriter::Write(fd, state);
        else
            MinidumpWriter::WriteSelf(fd, state);
        ::fsync(fd);
        ::close(fd);
    }
    errno = savedErrno;
    EndBySignal(signal);
}

} // namespace

bool InstallCrashHandler(const std::string& dumpFolder) {
    // Folders of 960 bytes or more are refused before anything is changed: 960 + 64 reaches the
    // buffer's 1024.
    if (dumpFolder.size() + 64 >= sizeof g_dumpFolder)
        return false;
    std::memcpy(g_dumpFolder, dumpFolder.c_str(), dumpFolder.size() + 1);
    std::error_code ignored;
    std::filesystem::create_directories(dumpFolder, ignored);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    // The strings the process started with, above every frame of the main thread's stack; those set since
    // live on the heap, below it.
    const char here = 0;
    for (char** entry = environ; entry && *entry; ++entry) {
        const auto at = reinterpret_cast<std::uint64_t>(*entry);
        if (at > reinterpret_cast<std::uint64_t>(&here) && (!g_environmentStart || at < g_environmentStart))
            g_environmentStart = at;
    }
    platform::sys::UseAltSignalStack();

    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks all five signals in the crashing thread while the handler runs.
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    bool ok = true;
    // The call stands before ok, so the remaining signals are still registered after one has
    // failed.
    for (int signal : kCrashSignals)
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

void SetCrashLoginId(const CString& loginId) {
    // Written into the buffer the handler does not read, then switched to: a crash meanwhile reads a whole id.
    const std::string text = platform::ToUtf8(loginId).Str();
    // Two calls at once would pick the same buffer, so callers must not overlap.
    const int next = 1 - g_loginIndex.load();
    const std::size_t length = std::min(text.size(), sizeof g_loginIds[0] - 1);
    std::memcpy(g_loginIds[next], text.c_str(), length);
    g_loginIds[next][length] = 0;
    g_loginIndex.store(next);
}

void SetCrashHandlerTestHook(void (*hook)()) {
    g_testHook = hook;
}

void SetCrashDumpHelperForTests(bool enabled) {
    g_withHelper = enabled;
}

std::optional<CrashDumpInfo> ReadCrashDump(const std::string& path, std::string* problem) {
    const std::optional<MinidumpSummary> dump = MinidumpReader::Read(path, problem);
    if (!dump)
        return std::nullopt;
    // A readable minidump need not come from a crash: only a code from 1 to NSIG - 1 with a time
    // set passes.
    if (dump->exceptionCode == 0 || dump->exceptionCode >= NSIG || dump->time == 0) {
        if (problem)
            *problem = "it records no crash";
        return std::nullopt;
    }
    CrashDumpInfo info;
    info.signal = static_cast<int>(dump->exceptionCode);
    const std::time_t time = static_cast<std::time_t>(dump->time);
    std::tm local{};
    ::localtime_r(&time, &local);
    // tm counts years from 1900 and months from 0: 124 and 2 become 2024 and 3. Weekday and
    // milliseconds stay 0.
    info.time.wYear = static_cast<WORD>(local.tm_year + 1900);
    info.time.wMonth = static_cast<WORD>(local.tm_mon + 1);
    info.time.wDay = static_cast<WORD>(local.tm_mday);
    info.time.wHour = static_cast<WORD>(local.tm_hour);
    info.time.wMinute = static_cast<WORD>(local.tm_min);
    info.time.wSecond = static_cast<WORD>(local.tm_sec);
    info.loginId = dump->loginId;
    return info;
}

std::optional<CString> ReadDumpErrorCode(const std::string& path) {
    const std::optional<CrashDumpInfo> info = ReadCrashDump(path);
    if (!info)
        return std::nullopt;
    return CrashErrorText(info->signal);
}

// Signal 11 gives "ErrorCode: 0xb" with the system's description on the next line; without a
// description the first line stands alone.
CString CrashErrorText(int signal) {
    CString text;
    text.Format(L"ErrorCode: 0x%x", signal);
    const char* description = ::strsignal(signal);
    if (description && *description)
        text += L"\n" + platform::ToWide(description, CP_UTF8);
    return text;
}
