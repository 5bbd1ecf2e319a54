// The program under a file-size limit (`ulimit -f`, `prlimit --fsize`): with the signal dispositions of its
// start a write past the limit fails, the application log counts what it lost and says so once the limit is
// lifted (or, under a limit that stays, by the process's end), the framework's log goes on, and the process
// lives. Without them the first such write ends it.

#include "app/Log_File.h"
#include "app/SingletonManager.h"
#include "dui/core/DuiLog.h"
#include "platform/base/CodePage.h"
#include "program/StartSignals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace file_size_limit_test {

namespace {

namespace fs = std::filesystem;

// Under the test program's own build folder, by a fixed name: each death test's child runs the test body
// again and must find the same folder.
const fs::path kRoot = fs::read_symlink("/proc/self/exe").parent_path() / "file-size-limit";
// The lasting limit's test has its own: ctest runs the two side by side.
const fs::path kLastingRoot = fs::read_symlink("/proc/self/exe").parent_path() / "file-size-limit-lasting";

CString Wide(const fs::path& path) {
    return platform::ToWide(path.string().c_str(), CP_UTF8);
}

void WaitForTheLog() {
    CSingletonManager::GetInstance()->log->WaitUntilWritten();
}

// The child: starts as the program does (or not), runs both logs, meets a file-size limit set while it runs
// and has the limit lifted again. Ends with 0 when it lived through it all.
void RunTheLogsUnderALimit(const fs::path& folder, bool asTheProgramStarts) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (asTheProgramStarts)
        IgnoreFileSizeSignal();
    else
        std::signal(SIGXFSZ, SIG_DFL); // whatever this process inherited
    fs::create_directories(folder);
    CSingletonManager* registry = CSingletonManager::GetInstance();
    if (!registry->log)
        registry->log = CSingletonManager::GetService<CLog_File>();
    if (Log_init(Wide(folder), Wide(folder / "Log")) != 1)
        std::_Exit(2);
    CDuiLog* framework = CDuiLog::GetInstance();
    framework->SetLogFile(Wide(folder / "dui.log"));
    framework->SetLogLevel(LOG_LEVEL_DEBUG);

    WriteLog(L"before the limit", L'E');
    WaitForTheLog();
    std::uintmax_t longest = 0;
    for (const auto& entry : fs::directory_iterator(folder / "Log"))
        longest = std::max(longest, entry.file_size());
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = longest + 101;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
        std::_Exit(3);
    const std::wstring filler(60, L'x');
    for (int i = 0; i < 5; ++i)
        WriteLog((L"lost " + std::to_wstring(i) + L" " + filler).c_str(), L'E');
    framework->WriteLog(LOG_LEVEL_ERROR, L"%s", std::wstring(400, L'y').c_str());
    WaitForTheLog();

    ::setrlimit(RLIMIT_FSIZE, &before);
    WriteLog(L"after the limit was lifted", L'E');
    framework->WriteLog(LOG_LEVEL_ERROR, L"framework after the limit was lifted");
    WaitForTheLog();
    std::_Exit(0);
}

// The child: the limit comes and stays until the process ends. With `messageFileOnly` the message file is
// the larger, and only lines that go to it alone are lost; else both files are at the limit.
void EndUnderALastingLimit(const fs::path& folder, bool messageFileOnly) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    IgnoreFileSizeSignal();
    fs::create_directories(folder);
    CSingletonManager* registry = CSingletonManager::GetInstance();
    if (!registry->log)
        registry->log = CSingletonManager::GetService<CLog_File>();
    if (Log_init(Wide(folder), Wide(folder / "Log")) != 1)
        std::_Exit(2);
    WriteLog(L"before the limit", L'E');
    const std::wstring filler(60, L'x');
    // Files of some KB: the limit leaves the test's capture of standard error, a file too, room for its lines.
    for (int i = 0; i < 20; ++i)
        WriteLog((L"kept " + std::to_wstring(i) + L" " + filler).c_str(), messageFileOnly ? L'M' : L'E');
    WaitForTheLog();
    std::uintmax_t longest = 0;
    for (const auto& entry : fs::directory_iterator(folder / "Log"))
        longest = std::max(longest, entry.file_size());
    rlimit limited{};
    ::getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = longest + 101;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0)
        std::_Exit(3);
    for (int i = 0; i < 5; ++i)
        WriteLog((L"lost " + std::to_wstring(i) + L" " + filler).c_str(), messageFileOnly ? L'M' : L'E');
    std::exit(0);
}

// The file's text, narrowed from UTF-16LE after its byte-order mark.
std::string ReadLog(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2)
        text += raw[i + 1] ? '?' : raw[i];
    return text;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

TEST(FileSizeLimitTest, AProgramUnderAFileSizeLimitLivesOnAndItsLogSaysHowManyLinesWereLost) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::error_code ignored;
    fs::remove_all(kRoot, ignored);

    // Without the start's dispositions: the first write past the limit ends the process.
    EXPECT_EXIT(RunTheLogsUnderALimit(kRoot / "bare", false), ::testing::KilledBySignal(SIGXFSZ), "");

    const fs::path folder = kRoot / "started";
    EXPECT_EXIT(RunTheLogsUnderALimit(folder, true), ::testing::ExitedWithCode(0), "");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder / "Log", ignored)) {
        SCOPED_TRACE(entry.path().string());
        ++files;
        const std::string text = ReadLog(entry.path());
        EXPECT_NE(text.find(" = E = before the limit\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find(" = W = [Log] 5 lines could not be written (the disk was full or failed) and are lost\r\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" = E = after the limit was lifted\r\n"), std::string::npos) << text;
    }
    EXPECT_EQ(files, 2) << "the message and the error file";
    const std::string framework = ReadText(folder / "dui.log");
    EXPECT_EQ(framework.find(std::string(400, 'y')), std::string::npos) << "the limit cut the long line";
    EXPECT_NE(framework.find("framework after the limit was lifted"), std::string::npos) << framework;
    fs::remove_all(kRoot, ignored);
}

// A limit that stays to the end: the count is said by the process's end, in the error file when it still takes
// lines, else on standard error. Nothing lifts the limit before the files are read.
TEST(FileSizeLimitTest, LinesLostUnderALimitThatStaysAreSaidByTheEndOfTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::error_code ignored;
    fs::remove_all(kLastingRoot, ignored);
    using ::testing::ContainsRegex;
    const auto saidOf = [](const char* kind) {
        return ContainsRegex(std::string("\\[Log\\] 5 lines could not be written to .*/Log/[0-9]{8}_") + kind +
                             "\\.LOG \\(the disk was full or failed\\) and are lost");
    };

    // Only the message file is full: the error file says it.
    const fs::path folder = kLastingRoot / "message-only";
    EXPECT_EXIT(EndUnderALastingLimit(folder, true), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("could not be written")));
    std::string errors;
    for (const auto& entry : fs::directory_iterator(folder / "Log", ignored))
        if (entry.path().filename().string().find("_err.LOG") != std::string::npos)
            errors = ReadLog(entry.path());
    EXPECT_NE(errors.find(" = W = [Log] 5 lines could not be written to " + (folder / "Log").string() + "/"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("_msg.LOG (the disk was full or failed) and are lost\r\n"), std::string::npos) << errors;

    // Both are: standard error says each.
    EXPECT_EXIT(EndUnderALastingLimit(kLastingRoot / "both", false), ::testing::ExitedWithCode(0),
                ::testing::AllOf(saidOf("msg"), saidOf("err")));
    fs::remove_all(kLastingRoot, ignored);
}

} // namespace file_size_limit_test
