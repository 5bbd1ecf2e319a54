// The crash handler in a real crashing process: one readable dump per crash, the process ending by its
// signal, and a crash inside the handler ending the process rather than looping.

#include "screens/CrashHandler.h"
#include "tests/platform/TempFolder.h"
#include "tests/screens/CrashTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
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
    else if (how == "overflow")
        std::thread([] {
            InstallCrashAltStackForThread();
            std::printf("%d\n", Deeper(0));
        }).join();
    std::_Exit(3);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
        const std::string text = ReadAll(files[0]);
        for (const char* part : {"\nregisters\n", "\nbacktrace\n", "\nmodules\n", "\nstack 0x", "\nend\n"})
            EXPECT_NE(text.find(part), std::string::npos) << part;
        EXPECT_NE(text.find("screens_tests"), std::string::npos) << "the program is among the modules";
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
    const std::string text = ReadAll(files[0]);
    EXPECT_EQ(text.find("\nend\n"), std::string::npos) << "the dump stops where the handler crashed";
}

TEST(CrashHandlerTest, AThreadWhoseStackRanOutLeavesAWholeDump) {
    TempFolder folder;
    const crashtest::ChildEnd end = crashtest::RunCrashingChild("overflow", folder.Path());
    ASSERT_TRUE(end.ended);
    EXPECT_EQ(end.signal, SIGSEGV);
    const auto files = crashtest::DumpsIn(folder.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::string text = ReadAll(files[0]);
    EXPECT_NE(text.find("screens_tests"), std::string::npos) << "the modules are kept";
    EXPECT_NE(text.find("\nend\n"), std::string::npos) << "the stack copy reads nothing it cannot";
}

TEST(CrashHandlerTest, ErrorTextNamesTheSignal) {
    EXPECT_EQ(CrashErrorText(SIGSEGV), L"ErrorCode: 0xb\nSegmentation fault");
    EXPECT_EQ(CrashErrorText(SIGABRT), L"ErrorCode: 0x6\nAborted");
}

TEST(CrashHandlerTest, AFileThatIsNoDumpIsNotRead) {
    TempFolder folder;
    folder.Write("a.dmp", "MDMP\x93\xa7 something else");
    folder.Write("b.dmp", "QXDUMP 1\nsignal 11\n");
    EXPECT_FALSE(ReadCrashDump(folder / "a.dmp").has_value());
    EXPECT_FALSE(ReadCrashDump(folder / "b.dmp").has_value()) << "no time";
    folder.Write("c.dmp", "QXDUMP 1\nsignal 4294967307\ntime 2026-12-01 10:10:10\n");
    EXPECT_FALSE(ReadCrashDump(folder / "c.dmp").has_value()) << "no signal number";
    EXPECT_FALSE(ReadCrashDump(folder / "missing.dmp").has_value());
}

} // namespace

} // namespace crash_handler_test
