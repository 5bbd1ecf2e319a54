/*
 * Checks which requests to open or start something are let through, and with what arguments. The
 * ProcessTest fixture puts a RecordingLauncher in the place of the process-wide launcher, so
 * ShellExecuteW and CreateProcessW run their own checks and then only leave a record in `starts`
 * or `opened`. The CommandLine test covers the splitting of arguments by itself. The last test
 * does without the fixture and starts a real child program, so the recorder must be gone by then.
 */
#include "platform/sys/Process.h"
#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace process_test {

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& text) {
    // The view points into the temporary that FromUtf8 returns, so the text is copied before that
    // ends.
    return std::wstring(platform::FromUtf8(text).View());
}

class RecordingLauncher : public platform::IProcessLauncher {
public:
    struct Start {
        std::string program;
        std::vector<std::string> argv;
        std::string folder;
    };

    // Returns 0, which the callers take as a successful start, though nothing runs.
    long Start(const std::string& program, const std::vector<std::string>& argv, const std::string& folder) override {
        std::lock_guard guard(m_lock);
        starts.push_back({program, argv, folder});
        return 0;
    }

    bool Open(const std::string& target) override {
        std::lock_guard guard(m_lock);
        opened.push_back(target);
        return true;
    }

    // The word `struct` is needed, as the method Start hides the type of the same name.
    std::vector<struct Start> starts;
    std::vector<std::string> opened;

private:
    std::mutex m_lock;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("qx-process-test-" + std::to_string(getpid()));
        fs::create_directories(m_folder);
        platform::SetProcessLauncher(m_launcher);
    }

    void TearDown() override {
        // The launcher is shared by the whole process; left in place, the recorder would also
        // catch the starts of tests without this fixture.
        platform::SetProcessLauncher(nullptr);
        fs::remove_all(m_folder);
    }

    // The content is the same for both kinds, so only the name and the mode can tell a document
    // from a program.
    fs::path MakeFile(const std::string& name, bool executable) {
        fs::path path = m_folder / name;
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        // A new file gets no execute permission from the stream, so the mode is set afterwards.
        chmod(path.c_str(), executable ? 0700 : 0600);
        return path;
    }

    fs::path m_folder;
    std::shared_ptr<RecordingLauncher> m_launcher = std::make_shared<RecordingLauncher>();
};

bool Succeeded(HINSTANCE result) {
    // ShellExecuteW returns a number dressed as a handle: above 32 is success, and lower values
    // are error codes such as SE_ERR_FNF (2).
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace

TEST_F(ProcessTest, OpenerGetsOnlyAllowedUrls) {
    struct Case {
        const wchar_t* target;
        bool opened;
    } cases[] = {
        {L"https://example.com/news?id=1", true},
        {L"HTTP://example.com/", true},
        {L"mailto:service@example.com", true},
        {L"http://", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"ftp://example.com/", false},
        {L"https://example.com/\nrm -rf /", false},
        {L"smb://host/share", false},
    };
    for (const auto& c : cases) {
        // The list grows from case to case, so each one is measured against the count before it.
        size_t before = m_launcher->opened.size();
        HINSTANCE result = ShellExecuteW(nullptr, L"open", c.target, nullptr, nullptr, 1);
        EXPECT_EQ(Succeeded(result), c.opened) << std::string(platform::ToUtf8(c.target).View());
        EXPECT_EQ(m_launcher->opened.size(), before + (c.opened ? 1 : 0))
            << std::string(platform::ToUtf8(c.target).View());
        if (c.opened) {
            EXPECT_EQ(m_launcher->opened.back(), std::string(platform::ToUtf8(c.target).View()));
        }
    }
    EXPECT_TRUE(m_launcher->starts.empty());
}

TEST_F(ProcessTest, FilesOpenByAbsolutePathAndProgramsStart) {
    // The leading dash matters: passed on by itself, the name could be read as an option by the
    // program that opens it, while an absolute path starts with a slash. The request below also
    // differs in case and is relative to the folder argument, so the full path must come from the
    // name on disk.
    fs::path document = MakeFile("-notes.TXT", false);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", L"-NOTES.txt", nullptr, Wide(m_folder.string()).c_str(), 1);
    EXPECT_TRUE(Succeeded(result));
    ASSERT_EQ(m_launcher->opened.size(), 1u);
    EXPECT_EQ(m_launcher->opened[0], document.string());

    fs::path program = MakeFile("Setup.run", true);
    std::string windowsPath = program.string();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    result = ShellExecuteW(nullptr, nullptr, Wide(windowsPath).c_str(), L"-silent \"a b\"", nullptr, 1);
    EXPECT_TRUE(Succeeded(result));
    ASSERT_EQ(m_launcher->starts.size(), 1u);
    EXPECT_EQ(m_launcher->starts[0].program, program.string());
    // The program's path comes first, then the parameters split with their quotes removed: -silent
    // "a b" gives two arguments, not three.
    EXPECT_EQ(m_launcher->starts[0].argv, (std::vector<std::string>{program.string(), "-silent", "a b"}));

    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"/nonexistent/qx.txt", nullptr, nullptr, 1)),
              SE_ERR_FNF);
    // The document exists, so it is the verb "print" that is refused here.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(
                  ShellExecuteW(nullptr, L"print", Wide(document.string()).c_str(), nullptr, nullptr, 1)),
              SE_ERR_NOASSOC);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"", nullptr, nullptr, 1)), SE_ERR_FNF);
    // Both counts are still 1: none of the three failed requests reached the launcher.
    EXPECT_EQ(m_launcher->opened.size(), 1u);
    EXPECT_EQ(m_launcher->starts.size(), 1u);
}

TEST_F(ProcessTest, CreateProcessTakesTheCommandLineAsTheWholeArgumentList) {
    PROCESS_INFORMATION info{};
    STARTUPINFOW startup{sizeof(startup)};
    std::wstring commandLine = L"first \"second arg\" third";
    // The program comes from the first parameter and the arguments from the command line alone, so
    // argv[0] is "first" and not the path. CreateProcessW takes a writable buffer, hence data() on
    // a string that is not const.
    ASSERT_TRUE(CreateProcessW(L"/opt/qx/QX", commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                               nullptr, nullptr, &startup, &info));
    ASSERT_EQ(m_launcher->starts.size(), 1u);
    EXPECT_EQ(m_launcher->starts[0].program, "/opt/qx/QX");
    EXPECT_EQ(m_launcher->starts[0].argv, (std::vector<std::string>{"first", "second arg", "third"}));
    // Even with nothing running the caller gets a process handle it can wait on, and the wait ends
    // as for a finished process.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 1000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(info.hThread));
    EXPECT_TRUE(CloseHandle(info.hProcess));

    ASSERT_TRUE(CreateProcessW(L"/opt/qx/QX", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    // With no command line the program's path becomes the only argument.
    EXPECT_EQ(m_launcher->starts[1].argv, (std::vector<std::string>{"/opt/qx/QX"}));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// Backslashes count only before a quote, where each pair gives one. Three and a quote give a
// backslash and a plain quote (a\"b); two and a quote give a backslash and open a quoted part (a\b
// c). Elsewhere they stay, as in C:\dir\.
TEST(CommandLine, SplitsLikeWindowsPrograms) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"", {}},
        {L"   ", {}},
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"\"C:\\Program Files\\qx.exe\" -x", {L"C:\\Program Files\\qx.exe", L"-x"}},
        {L"prog \"a b\"  c", {L"prog", L"a b", L"c"}},
        {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
        {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
        {L"prog C:\\dir\\ x", {L"prog", L"C:\\dir\\", L"x"}},
        {L"prog \"say \"\"hi\"\"\"", {L"prog", L"say \"hi\""}},
        {L"prog \"\"", {L"prog", L""}},
        {L"prog \"unterminated arg", {L"prog", L"unterminated arg"}},
    };
    // Inside quotes a doubled quote stands for one, an empty pair is still an argument, and a
    // missing end quote takes the rest of the line. A line of blanks gives no arguments.
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << std::string(platform::ToUtf8(c.line).View());
}

TEST(Process, StartsARealProgramThatInheritsNoDescriptors) {
    fs::path report = fs::temp_directory_path() / ("qx-fds-" + std::to_string(getpid()));
    int leaky = open("/dev/null", O_RDONLY); // no O_CLOEXEC: a child would inherit it unless the start closes it
    ASSERT_GE(leaky, 0);
    // "child" only fills argv[0]. The report path is not quoted, so it must hold no blanks.
    std::wstring commandLine = Wide("child fds " + report.string());
    PROCESS_INFORMATION info{};
    STARTUPINFOW startup{sizeof(startup)};
    ASSERT_TRUE(CreateProcessW(Wide(QX_TEST_CHILD_PATH).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &startup, &info));
    CloseHandle(info.hThread);
    // The report is complete only once the child has ended, so it is read after this wait.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    close(leaky);
    std::ifstream in(report);
    // A missing or empty report leaves the -1, so a child that wrote nothing does not pass for one
    // that counted 0.
    int count = -1;
    in >> count;
    EXPECT_EQ(count, 0);
    fs::remove(report);

    PROCESS_INFORMATION missing{};
    // A program that does not exist must fail in the call itself, not later in a child that has
    // already been reported as started.
    EXPECT_FALSE(CreateProcessW(L"/nonexistent/qx-program", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &missing));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The arguments come as a list and need no quoting. Only the start is checked, not what the
    // child does next.
    EXPECT_TRUE(platform::StartProcess(Wide(QX_TEST_CHILD_PATH), {L"message", L"##QxTest.Registered.Message##"}));
}

} // namespace process_test
