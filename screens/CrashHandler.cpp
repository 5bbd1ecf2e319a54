#include "screens/CrashHandler.h"

#include "platform/base/CodePage.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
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
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr std::size_t kStackCopy = 8 * 1024; // bytes of the crashing thread's stack kept in the dump
constexpr int kMaxFrames = 64;

// Everything the handler reads is fixed before it can run: no allocation inside it.
char g_dumpFolder[1024];
char g_loginIds[2][128];
std::atomic<int> g_loginIndex{0};
long g_utcOffset = 0;
void (*g_testHook)() = nullptr;
// The thread id of the thread inside the handler; 0 while none is.
std::atomic<long> g_owner{0};

// ---- async-signal-safe output ----

class SafeWriter {
public:
    explicit SafeWriter(int fd) : m_fd(fd) {}
    ~SafeWriter() { Flush(); }

    void Text(const char* text) {
        while (*text)
            Char(*text++);
    }
    void Char(char c) {
        if (m_used == sizeof m_buffer)
            Flush();
        m_buffer[m_used++] = c;
    }
    void Decimal(long value) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        unsigned long magnitude =
            negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative)
            Char('-');
        while (n)
            Char(digits[--n]);
    }
    void Padded(long value, int width) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && n < 23);
        while (n < width)
            digits[n++] = '0';
        while (n)
            Char(digits[--n]);
    }
    void Hex(unsigned long value, int minDigits = 1) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        while (n < minDigits)
            digits[n++] = '0';
        while (n)
            Char(digits[--n]);
    }
    void Line(const char* key, long value) {
        Text(key);
        Char(' ');
        Decimal(value);
        Char('\n');
    }
    void HexLine(const char* key, unsigned long value) {
        Text(key);
        Text(" 0x");
        Hex(value);
        Char('\n');
    }
    void Flush() {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_used - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buffer[2048];
    std::size_t m_used{0};
};

struct CivilTime {
    long year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a calendar date, by arithmetic only.
CivilTime ToCivil(long seconds) {
    long days = seconds / 86400;
    long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
}

void Append(char* target, std::size_t size, const char* text) {
    std::size_t used = std::strlen(target);
    while (*text && used + 1 < size)
        target[used++] = *text++;
    target[used] = 0;
}

void AppendNumber(char* target, std::size_t size, long value, int width) {
    char digits[24];
    int n = 0;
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

void WriteRegisters(SafeWriter& out, const ucontext_t* context) {
    out.Text("registers\n");
    if (!context)
        return;
#if defined(__x86_64__)
    static constexpr struct {
        const char* name;
        int index;
    } kRegisters[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP},   {"rax", REG_RAX}, {"rbx", REG_RBX},
                      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},   {"rdi", REG_RDI}, {"r8", REG_R8},
                      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},   {"r12", REG_R12}, {"r13", REG_R13},
                      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (const auto& r : kRegisters)
        out.HexLine(r.name, static_cast<unsigned long>(context->uc_mcontext.gregs[r.index]));
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        out.Char('x');
        out.Decimal(i);
        out.Text(" 0x");
        out.Hex(context->uc_mcontext.regs[i]);
        out.Char('\n');
    }
    out.HexLine("sp", context->uc_mcontext.sp);
    out.HexLine("pc", context->uc_mcontext.pc);
#endif
}

unsigned long StackPointer(const ucontext_t* context) {
    if (!context)
        return 0;
#if defined(__x86_64__)
    return static_cast<unsigned long>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return context->uc_mcontext.sp;
#else
    return 0;
#endif
}

unsigned long ParseHex(const char*& p) {
    unsigned long value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<unsigned long>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<unsigned long>(c - 'a' + 10);
        else
            return value;
    }
}

// Copies the executable mappings of /proc/self/maps and finds the mapping that holds `sp`, so that the stack
// copy never reads past its end.
void WriteModules(SafeWriter& out, unsigned long sp, unsigned long& stackEnd) {
    out.Text("modules\n");
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char line[512];
    std::size_t used = 0;
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                if (used + 1 < sizeof line)
                    line[used++] = chunk[i];
                continue;
            }
            line[used] = 0;
            const char* p = line;
            const unsigned long start = ParseHex(p);
            unsigned long end = 0;
            if (*p == '-') {
                ++p;
                end = ParseHex(p);
            }
            // Only a readable mapping: a stack that ran out leaves sp in its guard page.
            if (sp >= start && sp < end && *p == ' ' && p[1] == 'r')
                stackEnd = end;
            if (*p == ' ' && p[1] && p[2] && p[3] == 'x' && std::strchr(p, '/')) {
                out.Text(line);
                out.Char('\n');
            }
            used = 0;
        }
    }
    ::close(fd);
}

// Copies raw stack memory, the guard bytes an address checker puts between frames included.
__attribute__((no_sanitize("address"))) void WriteStack(SafeWriter& out, unsigned long sp, unsigned long stackEnd) {
    out.Text("stack 0x");
    out.Hex(sp);
    out.Char('\n');
    if (!sp || stackEnd <= sp)
        return;
    const unsigned long end = stackEnd - sp > kStackCopy ? sp + kStackCopy : stackEnd;
    for (unsigned long at = sp; at < end; at += 32) {
        out.Hex(at, 16);
        out.Char(':');
        const auto* bytes = reinterpret_cast<const unsigned char*>(at);
        for (unsigned long i = 0; i < 32 && at + i < end; ++i) {
            out.Char(' ');
            out.Hex(bytes[i], 2);
        }
        out.Char('\n');
    }
}

void WriteDump(int fd, int signal, const siginfo_t* info, const ucontext_t* context, const CivilTime& t) {
    SafeWriter out(fd);
    out.Text("QXDUMP 1\n");
    out.Line("signal", signal);
    out.Line("code", info ? info->si_code : 0);
    out.HexLine("address", info ? reinterpret_cast<unsigned long>(info->si_addr) : 0);
    out.Text("time ");
    out.Padded(t.year, 4);
    out.Char('-');
    out.Padded(t.month, 2);
    out.Char('-');
    out.Padded(t.day, 2);
    out.Char(' ');
    out.Padded(t.hour, 2);
    out.Char(':');
    out.Padded(t.minute, 2);
    out.Char(':');
    out.Padded(t.second, 2);
    out.Char('\n');
    out.Line("pid", ::getpid());
    out.Line("tid", static_cast<long>(::syscall(SYS_gettid)));
    out.Text("loginid ");
    out.Text(g_loginIds[g_loginIndex.load()]);
    out.Char('\n');
    out.Flush();
    if (g_testHook)
        g_testHook();
    WriteRegisters(out, context);
    const unsigned long sp = StackPointer(context);
    unsigned long stackEnd = 0;
    WriteModules(out, sp, stackEnd);
    WriteStack(out, sp, stackEnd);
    // Last, as unwinding from a wild instruction pointer may fault: what came before is kept.
    out.Text("backtrace\n");
    out.Flush();
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    out.Text("end\n");
}

// Ends the process by the signal's own default action, so that its exit status tells how it died.
[[noreturn]] void EndBySignal(int signal) {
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
    long expected = 0;
    if (!g_owner.compare_exchange_strong(expected, self)) {
        // A fault inside the handler ends the process at once; another crashing thread waits for the first
        // one to end it.
        if (expected == self)
            EndBySignal(signal);
        for (;;)
            ::pause();
    }
    const int savedErrno = errno;
    const CivilTime t = ToCivil(static_cast<long>(::time(nullptr)) + g_utcOffset);
    const int fd = CreateDumpFile(t);
    if (fd >= 0) {
        WriteDump(fd, signal, info, static_cast<const ucontext_t*>(rawContext), t);
        ::fsync(fd);
        ::close(fd);
    }
    errno = savedErrno;
    EndBySignal(signal);
}

} // namespace

void InstallCrashAltStackForThread() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    // Lives as long as its thread may crash: released, after the thread stops using it, when the thread ends.
    struct AltStack {
        std::unique_ptr<char[]> memory{new char[kAltStackSize]};
        ~AltStack() {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    };
    static thread_local AltStack owned;
    stack_t stack{};
    stack.ss_sp = owned.memory.get();
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, nullptr);
}

bool InstallCrashHandler(const std::string& dumpFolder) {
    if (dumpFolder.size() + 64 >= sizeof g_dumpFolder)
        return false;
    std::memcpy(g_dumpFolder, dumpFolder.c_str(), dumpFolder.size() + 1);
    std::error_code ignored;
    std::filesystem::create_directories(dumpFolder, ignored);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    // The first backtrace loads the unwinder; after that it allocates nothing.
    void* frames[2];
    ::backtrace(frames, 2);
    InstallCrashAltStackForThread();

    struct sigaction action {};
    action.sa_sigaction = &OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    bool ok = true;
    for (int signal : kCrashSignals)
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

void SetCrashLoginId(const CString& loginId) {
    // Written into the buffer the handler does not read, then switched to: a crash meanwhile reads a whole id.
    const std::string text = platform::ToUtf8(loginId).Str();
    const int next = 1 - g_loginIndex.load();
    const std::size_t length = std::min(text.size(), sizeof g_loginIds[0] - 1);
    std::memcpy(g_loginIds[next], text.c_str(), length);
    g_loginIds[next][length] = 0;
    g_loginIndex.store(next);
}

void SetCrashHandlerTestHook(void (*hook)()) {
    g_testHook = hook;
}

std::optional<CrashDumpInfo> ReadCrashDump(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != "QXDUMP 1")
        return std::nullopt;
    CrashDumpInfo info;
    bool haveSignal = false;
    bool haveTime = false;
    for (int i = 0; i < 16 && std::getline(in, line); ++i) {
        if (line.rfind("signal ", 0) == 0) {
            const long value = std::strtol(line.c_str() + 7, nullptr, 10);
            info.signal = value > 0 && value < NSIG ? static_cast<int>(value) : 0;
            haveSignal = info.signal > 0;
        } else if (line.rfind("time ", 0) == 0) {
            int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            if (std::sscanf(line.c_str() + 5, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) == 6) {
                info.time.wYear = static_cast<WORD>(y);
                info.time.wMonth = static_cast<WORD>(mo);
                info.time.wDay = static_cast<WORD>(d);
                info.time.wHour = static_cast<WORD>(h);
                info.time.wMinute = static_cast<WORD>(mi);
                info.time.wSecond = static_cast<WORD>(s);
                haveTime = true;
            }
        } else if (line.rfind("loginid ", 0) == 0) {
            info.loginId = line.substr(8);
        } else if (line == "registers") {
            break;
        }
    }
    if (!haveSignal || !haveTime)
        return std::nullopt;
    return info;
}

CString CrashErrorText(int signal) {
    CString text;
    text.Format(L"ErrorCode: 0x%x", signal);
    const char* description = ::strsignal(signal);
    if (description && *description)
        text += L"\n" + platform::ToWide(description, CP_UTF8);
    return text;
}
