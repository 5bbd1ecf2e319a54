// The crash handler in a real crashing process: one minidump per crash that a debugger opens with every
// thread, the process ending by its signal, and a crash inside the handler ending the process rather than
// looping; the reader refusing damaged dumps.

#include "screens/CrashHandler.h"
#include "platform/sys/Thread.h"
#include "screens/MinidumpFormat.h"
#include "screens/MinidumpReader.h"
#include "tests/platform/TempFolder.h"
#include "tests/platform/X11TestSupport.h"
#include "tests/screens/CrashTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>

namespace crash_handler_test {

namespace {

volatile int* g_nowhere = nullptr;
volatile int g_zero = 0;
volatile int g_seven = 7;

// The deliberate faults are not checked by the undefined-behaviour sanitizer, which would end the child
// before the signal that the handler is there to catch.
#define QX_DELIBERATE_FAULT __attribute__((no_sanitize("undefined")))

QX_DELIBERATE_FAULT void WriteNowhere(int value) {
    *g_nowhere = value;
}

QX_DELIBERATE_FAULT int DivideByZero() {
    return g_seven / g_zero;
}

void CrashAgainInsideTheHandler() {
    WriteNowhere(1);
}

// Calls itself until the thread's stack runs out.
int Deeper(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_zero)
        return 0;
    return Deeper(depth + 1) + frame[0];
}

// The body of the crashing child; skipped in an ordinary run.
TEST(CrashChildProcess, Crashes) {
    const char* kind = std::getenv("QX_CRASH_CHILD");
    const char* folder = std::getenv("QX_CRASH_FOLDER");
    if (!kind || !folder)
        GTEST_SKIP() << "runs only as the crashing child";
    ASSERT_TRUE(InstallCrashHandler(folder));
    SetCrashLoginId(L"0912345678");
    const std::string how = kind;
    if (how == "nested")
        SetCrashHandlerTestHook(&CrashAgainInsideTheHandler);
    if (how == "segv" || how == "nested")
        WriteNowhere(1);
    else if (how == "abort")
        std::abort();
    else if (how == "ill")
        __builtin_trap();
    else if (how == "fpe")
        std::printf("%d\n", DivideByZero());
    else if (how == "bus")
        std::raise(SIGBUS);
    else if (how == "thread")
        std::thread([] { WriteNowhere(2); }).join();
    else if (how == "alone") {
        SetCrashDumpHelperForTests(false);
        std::thread([] { WriteNowhere(2); }).join();
    } else if (how == "overflow")
        platform::sys::StartThread([] { std::printf("%d\n", Deeper(0)); }).join();
    std::_Exit(3);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename T> void Poke(std::string& bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The directory entry of `type` in a dump this handler wrote.
std::size_t EntryOf(const std::string& bytes, std::uint32_t type) {
    minidump::Header header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    for (std::uint32_t i = 0; i < header.numberOfStreams; ++i) {
        minidump::Directory entry{};
        std::memcpy(&entry, bytes.data() + header.streamDirectoryRva + i * sizeof entry, sizeof entry);
        if (entry.streamType == type)
            return header.streamDirectoryRva + i * sizeof entry;
    }
    return 0;
}

// The thread record of `tid` in a dump this handler wrote; a record with no thread id when there is none.
minidump::Thread ThreadOf(const std::string& bytes, std::uint32_t tid) {
    minidump::Directory entry{};
    std::memcpy(&entry, bytes.data() + EntryOf(bytes, minidump::kThreadListStream), sizeof entry);
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + entry.location.rva, sizeof count);
    for (std::uint32_t i = 0; i < count; ++i) {
        minidump::Thread thread{};
        std::memcpy(&thread, bytes.data() + entry.location.rva + 4 + i * sizeof thread, sizeof thread);
        if (thread.threadId == tid)
            return thread;
    }
    return {};
}

TEST(CrashHandlerTest, EachCrashSignalLeavesOneReadableDumpAndEndsByThatSignal) {
    const struct {
        const char* kind;
        int signal;
    } cases[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}, {"bus", SIGBUS},
                 {"ill", SIGILL},   {"fpe", SIGFPE},    {"thread", SIGSEGV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempFolder folder;
        const std::string dumps = folder / "SYS/DMP";
        const crashtest::ChildEnd end = crashtest::RunCrashingChild(c.kind, dumps);
        ASSERT_TRUE(end.ended);
        EXPECT_TRUE(end.signalled);
        EXPECT_EQ(end.signal, c.signal);
        const auto files = crashtest::DumpsIn(dumps);
        ASSERT_EQ(files.size(), 1u);
        const std::optional<CrashDumpInfo> info = ReadCrashDump(files[0].string());
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->signal, c.signal);
        EXPECT_EQ(info->loginId, "0912345678");
        EXPECT_GE(info->time.wYear, 2024);
        const std::optional<MinidumpSummary> dump = MinidumpReader::Read(files[0].string());
        ASSERT_TRUE(dump.has_value());
        EXPECT_GE(dump->threadCount, 1u);
        EXPECT_EQ(dump->unreadThreads, "");
        // The name carries the local date and time and the process id.
        const std::string name = files[0].filename().string();
        EXPECT_EQ(name.size() > 20 && name[8] == '_' && name[15] == '_', true) << name;
    }
}

TEST(CrashHandlerTest, ACrashInsideTheHandlerEndsTheProcessWithoutLooping) {
    TempFolder folder;
    const crashtest::ChildEnd end = crashtest::RunCrashingChild("nested", folder.Path());
    ASSERT_TRUE(end.ended);
    EXPECT_TRUE(end.signalled);
    EXPECT_EQ(end.signal, SIGSEGV);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u) << "the first entry made the one file; the second made none";
    EXPECT_FALSE(ReadCrashDump(files[0].string()).has_value()) << "the dump stops where the handler crashed";
}

TEST(CrashHandlerTest, AThreadWhoseStackRanOutLeavesAWholeDump) {
    TempFolder folder;
    const crashtest::ChildEnd end = crashtest::RunCrashingChild("overflow", folder.Path());
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGSEGV);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::optional<CrashDumpInfo> info = ReadCrashDump(files[0].string());
    ASSERT_TRUE(info.has_value()) << "the stack copy reads nothing it cannot";
    EXPECT_EQ(info->signal, SIGSEGV);
    // The stack pointer lies below the stack, in its guard page: the stack is copied from where it begins.
    const std::string bytes = ReadAll(files[0]);
    const std::optional<MinidumpSummary> dump = MinidumpReader::Parse(bytes);
    ASSERT_TRUE(dump.has_value());
    const minidump::Thread crashed = ThreadOf(bytes, dump->exceptionThread);
    ASSERT_EQ(crashed.threadId, dump->exceptionThread);
    EXPECT_GE(crashed.stack.memory.dataSize, 32u * 1024) << "the frames of the recursion";
}

TEST(CrashHandlerTest, WithoutTheHelperTheDumpHoldsTheCrashingThreadAndNamesTheOthers) {
    TempFolder folder;
    const crashtest::ChildEnd end = crashtest::RunCrashingChild("alone", folder.Path());
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGSEGV);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::optional<MinidumpSummary> dump = MinidumpReader::Read(files[0].string());
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->threadCount, 1u);
    EXPECT_EQ(dump->exceptionCode, static_cast<std::uint32_t>(SIGSEGV));
    // The main thread, waiting for the crashed worker, is named with the reason.
    EXPECT_NE(dump->unreadThreads.find(" not stopped: no helper process\n"), std::string::npos) << dump->unreadThreads;
    EXPECT_EQ(ReadDumpErrorCode(files[0].string()), CrashErrorText(SIGSEGV));
}

TEST(CrashHandlerTest, ErrorTextNamesTheSignal) {
    EXPECT_EQ(CrashErrorText(SIGSEGV), L"ErrorCode: 0xb\nSegmentation fault");
    EXPECT_EQ(CrashErrorText(SIGABRT), L"ErrorCode: 0x6\nAborted");
}

// What the debugger says of a dump: its thread list and the selected thread's backtrace. Bounded in time, so
// that a debugger stuck on a bad dump fails the test instead of hanging it; no personal init file changes
// what it prints.
std::string DebuggerView(const std::string& dump) {
    const std::string command =
        "timeout -k 10 300 lldb --no-lldbinit --batch -c '" + dump + "' -o 'thread list' -o 'bt' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(CrashHandlerTest, ADebuggerOpensTheDumpWithEveryThreadAndTheCrashingOneSelected) {
    const struct {
        const char* kind;
        int signal;
        const char* signalName;
        const char* function; // in the selected thread's backtrace
    } cases[] = {{"worker-segv", SIGSEGV, "SIGSEGV", "CrashingWorkerWritesNowhere"},
                 {"main-abort", SIGABRT, "SIGABRT", "MainThreadAborts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempFolder folder;
        const std::string secret = "do-not-dump-4711";
        const crashtest::ChildEnd end =
            crashtest::RunProgram({QX_CRASH_CHILD, folder.Path(), c.kind}, {"QX_DUMP_TEST_TOKEN=" + secret});
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.signal, c.signal);
        const auto files = crashtest::DumpsIn(folder.Path());
        ASSERT_EQ(files.size(), 1u);
        const std::optional<MinidumpSummary> dump = MinidumpReader::Read(files[0].string());
        ASSERT_TRUE(dump.has_value());
        EXPECT_EQ(dump->unreadThreads, "") << "every thread was read";
        EXPECT_EQ(ReadAll(files[0]).find(secret), std::string::npos) << "the environment is left out";
        if (std::string(c.kind) == "worker-segv") {
            std::string held;
            for (int i = 0; i < 63; ++i)
                held += static_cast<char>('A' + i * 7 % 26);
            EXPECT_NE(ReadAll(files[0]).find(held), std::string::npos) << "the memory a stack pointer leads to";
        }
        // The main thread and three workers, and whatever threads a sanitizer runs.
        EXPECT_GE(dump->threadCount, 4u);

        const std::string view = DebuggerView(files[0].string());
        const std::size_t bt = view.find("(lldb) bt");
        ASSERT_NE(bt, std::string::npos) << view;
        const std::string threads = view.substr(0, bt);
        const std::string backtrace = view.substr(bt);
        EXPECT_EQ(CountOf(threads, "thread #"), static_cast<int>(dump->threadCount)) << view;
        EXPECT_NE(threads.find("* thread #1: tid = " + std::to_string(dump->exceptionThread)), std::string::npos)
            << view;
        EXPECT_NE(threads.find(std::string("stop reason = signal ") + c.signalName), std::string::npos) << view;
        // The frame names the test program's own function: its symbols were found by the build id.
        const std::size_t frame = backtrace.find(std::string(c.function) + "()");
        ASSERT_NE(frame, std::string::npos) << backtrace;
        const std::size_t lineStart = backtrace.rfind('\n', frame);
        EXPECT_NE(backtrace.substr(lineStart, frame - lineStart).find("crash_child`"), std::string::npos) << backtrace;
        EXPECT_EQ(ReadDumpErrorCode(files[0].string()), CrashErrorText(c.signal));
    }
}

// The threads the program starts itself take their alternate stacks as they start: the overflow of any of
// them is caught like the main thread's.
TEST(CrashHandlerTest, AStackOverflowOnATimerOrTaskThreadLeavesADumpADebuggerReads) {
    for (const char* kind : {"mmtimer-overflow", "timerqueue-overflow", "taskqueue-overflow"}) {
        SCOPED_TRACE(kind);
        TempFolder folder;
        const crashtest::ChildEnd end = crashtest::RunProgram({QX_CRASH_CHILD, folder.Path(), kind});
        ASSERT_TRUE(end.ended);
        EXPECT_EQ(end.signal, SIGSEGV);
        const auto files = crashtest::DumpsIn(folder.Path());
        ASSERT_EQ(files.size(), 1u);
        const std::optional<MinidumpSummary> dump = MinidumpReader::Read(files[0].string());
        ASSERT_TRUE(dump.has_value());
        EXPECT_EQ(dump->exceptionCode, static_cast<std::uint32_t>(SIGSEGV));
        EXPECT_GE(ThreadOf(ReadAll(files[0]), dump->exceptionThread).stack.memory.dataSize, 32u * 1024)
            << "the frames of the recursion";
        const std::string view = DebuggerView(files[0].string());
        const std::size_t bt = view.find("(lldb) bt");
        ASSERT_NE(bt, std::string::npos) << view;
        EXPECT_NE(view.find("stop reason = signal SIGSEGV"), std::string::npos) << view;
        EXPECT_NE(view.find("RecursesUntilTheStackRunsOut", bt), std::string::npos) << view.substr(bt);
    }
}

// A library that takes the fault signals over once it runs (the web engine's script engine does, with its
// first script value) still leaves the crash handler every stack overflow: the main thread's and a program
// thread's.
TEST(CrashHandlerTest, AStackOverflowWithTheWebViewRunningLeavesADumpADebuggerReads) {
    x11test::XServer server(x11test::ServerOptions{"800x600x24", 0, false});
    if (!server.Running())
        GTEST_SKIP() << "Xvfb could not be started";
    for (const char* kind : {"web-main-overflow", "web-thread-overflow"}) {
        SCOPED_TRACE(kind);
        TempFolder folder;
        const crashtest::ChildEnd end =
            crashtest::RunProgram({QX_CRASH_CHILD, folder.Path(), kind}, {std::string("DISPLAY=") + server.Name()});
        ASSERT_TRUE(end.ended);
        EXPECT_TRUE(end.signalled) << "exit code " << end.signal;
        EXPECT_EQ(end.signal, SIGSEGV);
        const auto files = crashtest::DumpsIn(folder.Path());
        ASSERT_EQ(files.size(), 1u) << "no dump";
        const std::optional<MinidumpSummary> dump = MinidumpReader::Read(files[0].string());
        ASSERT_TRUE(dump.has_value());
        EXPECT_EQ(dump->exceptionCode, static_cast<std::uint32_t>(SIGSEGV));
        const std::string view = DebuggerView(files[0].string());
        const std::size_t bt = view.find("(lldb) bt");
        ASSERT_NE(bt, std::string::npos) << view;
        EXPECT_NE(view.find("stop reason = signal SIGSEGV"), std::string::npos) << view;
        EXPECT_NE(view.find("RecursesUntilTheStackRunsOut", bt), std::string::npos) << view.substr(bt, 4000);
    }
}

// The application's thread, waiting for its next message, is read back to the program's entry: each caller's
// frame is found, none is taken for the function before it.
TEST(CrashHandlerTest, TheMainThreadsBacktraceInItsMessageLoopReachesTheProgramsEntry) {
    TempFolder folder;
    const crashtest::ChildEnd end = crashtest::RunProgram({QX_CRASH_CHILD, folder.Path(), "main-loop-segv"});
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGSEGV);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::string view = DebuggerView(files[0].string());
    const std::size_t bt = view.find("(lldb) bt");
    ASSERT_NE(bt, std::string::npos) << view;
    const std::string backtrace = view.substr(bt);
    std::size_t at = 0;
    for (const char* frame :
         {"`GetMessageW(", "`CWinThread::PumpMessage(", "InitInstance(", "`AfxWinMain(", "`_start"}) {
        SCOPED_TRACE(frame);
        const std::size_t found = backtrace.find(frame, at);
        ASSERT_NE(found, std::string::npos) << backtrace;
        at = found;
    }
}

TEST(CrashHandlerTest, AThreadThatDoesNotStopIsNamedAndTheOthersAreStillRead) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer turns vfork into fork: no thread can be left waiting in vfork";
#endif
    TempFolder folder;
    // The vfork child ends just after the crashed process: handed to this process then, it is reaped here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const crashtest::ChildEnd end = crashtest::RunProgram({QX_CRASH_CHILD, folder.Path(), "vfork-segv"});
    pid_t vforkChild = 0;
    std::ifstream(folder / "vfork-child") >> vforkChild;
    if (vforkChild > 0)
        ::waitpid(vforkChild, nullptr, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGSEGV);
    EXPECT_GT(vforkChild, 0);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::optional<MinidumpSummary> dump = MinidumpReader::Read(files[0].string());
    ASSERT_TRUE(dump.has_value());
    // The main thread and three workers; the thread waiting in vfork, which no trace stop reaches, is named.
    EXPECT_GE(dump->threadCount, 4u) << dump->unreadThreads;
    EXPECT_NE(dump->unreadThreads.find(" did not stop\n"), std::string::npos) << dump->unreadThreads;
    EXPECT_EQ(CountOf(dump->unreadThreads, "\n"), 1) << dump->unreadThreads;
}

TEST(CrashHandlerTest, ADamagedDumpIsRefusedWithoutACrashAndTheReaderSaysWhy) {
    TempFolder folder;
    ASSERT_TRUE(crashtest::RunCrashingChild("segv", folder.Path()).ended);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::string whole = ReadAll(files[0]);
    ASSERT_EQ(ReadDumpErrorCode(files[0].string()), CrashErrorText(SIGSEGV));
    const std::size_t exception = EntryOf(whole, minidump::kExceptionStream);
    const std::size_t threads = EntryOf(whole, minidump::kThreadListStream);
    ASSERT_NE(exception, 0u);
    ASSERT_NE(threads, 0u);
    minidump::Directory exceptionEntry{};
    std::memcpy(&exceptionEntry, whole.data() + exception, sizeof exceptionEntry);
    minidump::Directory threadsEntry{};
    std::memcpy(&threadsEntry, whole.data() + threads, sizeof threadsEntry);

    const std::string cut = "it is cut short or damaged (a part lies past its ";
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        std::string why; // what the reader says, or how it begins
    } cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, "it is empty"},
        {"header cut", [](std::string& b) { b.resize(20); }, cut + "20 bytes)"},
        {"directory cut", [](std::string& b) { b.resize(40); }, cut + "40 bytes)"},
        {"exception stream cut", [&](std::string& b) { b.resize(exceptionEntry.location.rva + 100); }, cut},
        {"thread list cut", [&](std::string& b) { b.resize(threadsEntry.location.rva + 30); }, cut},
        {"cut before the last stream", [](std::string& b) { b.resize(b.size() - 1); }, cut},
        {"other signature", [](std::string& b) { b[0] = 'X'; }, "it is no minidump"},
        {"too short and no minidump", [](std::string& b) { b = "garbage"; }, "it is no minidump"},
        {"directory outside", [](std::string& b) { Poke<std::uint32_t>(b, 12, 0xfffffff0u); }, cut},
        {"stream count beyond the file", [](std::string& b) { Poke<std::uint32_t>(b, 8, 4000); }, cut},
        {"exception stream too short", [&](std::string& b) { Poke<std::uint32_t>(b, exception + 4, 20); },
         "its exception stream is damaged"},
        {"exception stream outside",
         [&](std::string& b) { Poke<std::uint32_t>(b, exception + 8, static_cast<std::uint32_t>(b.size())); }, cut},
        {"thread count beyond its stream",
         [&](std::string& b) { Poke<std::uint32_t>(b, threadsEntry.location.rva, 1000000); },
         "its thread list is damaged"},
        {"no exception stream", [&](std::string& b) { Poke<std::uint32_t>(b, exception, minidump::kUnusedStream); },
         "it records no crash"},
        {"exception code no signal",
         [&](std::string& b) { Poke<std::uint32_t>(b, exceptionEntry.location.rva + 8, 0xc0000005u); },
         "it records no crash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = whole;
        c.damage(bytes);
        folder.Write("damaged.dmp", bytes);
        EXPECT_FALSE(ReadDumpErrorCode(folder / "damaged.dmp").has_value());
        std::string problem;
        EXPECT_FALSE(ReadCrashDump(folder / "damaged.dmp", &problem).has_value());
        EXPECT_EQ(problem.substr(0, c.why.size()), c.why);
    }
    std::string problem;
    EXPECT_FALSE(ReadCrashDump(folder / "missing.dmp", &problem).has_value());
    EXPECT_EQ(problem, "it cannot be opened");
}

} // namespace

} // namespace crash_handler_test
