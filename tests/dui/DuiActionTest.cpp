/*
 * Checks how an action string turns into something to open or start. ParseDuiAction splits a
 * prefix from its argument, and ParseRunCommand turns a run command into a program, its arguments
 * and two flags, using a string lookup and a base folder given by the caller. Neither parsing test
 * starts anything. ExecuteProcess and OpenDuiLink go through the launcher set with
 * SetProcessLauncher, which is shared state, so that test puts in a recorder and takes it out
 * again.
 */
#include "dui/core/DuiAction.h"

#include "tests/dui/DuiTestSupport.h"

#include "platform/sys/Process.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

namespace dui_action_test {

namespace {

TEST(DuiActionTest, RecognisesPrefixesAtTheStartOnly) {
    // Prefixes are matched with their letter case and at the first character only. A known prefix
    // with nothing after it keeps its kind with an empty argument.
    struct Case {
        const wchar_t* action;
        DuiAction::Kind kind;
        const wchar_t* argument;
        // Set when the text contains " -nop". The expected arguments are the text less its last
        // five characters, wherever the mark stands: "dlg_news -nop" gives "dlg_news", but "dlg
        // -nop_x" gives "dlg -".
        bool noParent;
    } cases[] = {
        {L"dlg:dlg_about", DuiAction::Dialog, L"dlg_about", false},
        {L"win:dlg_news", DuiAction::Window, L"dlg_news", false},
        {L"win:dlg_news -nop", DuiAction::Window, L"dlg_news", true},
        {L"win:dlg -nop_x", DuiAction::Window, L"dlg -", true},
        {L"menu:menu_main", DuiAction::Menu, L"menu_main", false},
        {L"link:https://example.com/", DuiAction::Link, L"https://example.com/", false},
        {L"run:notes.exe", DuiAction::Run, L"notes.exe", false},
        {L"close-window:dlg_a", DuiAction::CloseWindow, L"dlg_a", false},
        {L"show-window:dlg_a", DuiAction::ShowWindow, L"dlg_a", false},
        {L"DLG:dlg_about", DuiAction::None, L"", false},
        {L" dlg:x", DuiAction::None, L"", false},
        {L"dlg:", DuiAction::Dialog, L"", false},
        {L"", DuiAction::None, L"", false},
    };
    for (const Case& c : cases) {
        DuiAction action = ParseDuiAction(c.action);
        EXPECT_EQ(action.kind, c.kind) << platform::ToUtf8(c.action).GetString();
        EXPECT_EQ(action.argument, c.argument) << platform::ToUtf8(c.action).GetString();
        EXPECT_EQ(action.noParent, c.noParent) << platform::ToUtf8(c.action).GetString();
    }
}

TEST(DuiActionTest, WorksOutRunCommandsKeepingLetterCase) {
    std::map<CString, CString> strings = {{L"HELP_TOOL", L"{platpath}Tools/Help.exe|--page 2"}, {L"admin@x", L"Y.exe"}};
    // An unknown name gives an empty string, and that is why the command MISSING is not started.
    auto getString = [&](const CString& name) {
        auto found = strings.find(name);
        return found == strings.end() ? CString() : found->second;
    };
    struct Case {
        // A bare name such as HELP_TOOL is looked up first. Its text then has {platpath} replaced
        // by the base folder, giving /base/Tools/Help.exe, and is split at the bar into program
        // and arguments.
        const wchar_t* command;
        bool started;
        const wchar_t* program;
        const wchar_t* arguments;
        bool elevated;
        // Set by a single ampersand at the end of the arguments, which is then removed: "x&" gives
        // "x". With a second one present, as in "a&b&", the arguments stay whole and nothing is
        // waited for.
        bool wait;
    } cases[] = {
        {L"C:/Apps/Viewer.EXE", true, L"C:/Apps/Viewer.EXE", L"", false, false},
        {L"/opt/Tool.exe|-a B", true, L"/opt/Tool.exe", L"-a B", false, false},
        {L"Admin@/opt/Tool.exe", true, L"/opt/Tool.exe", L"", true, false},
        {L"/opt/Tool.exe|x&", true, L"/opt/Tool.exe", L"x", false, true},
        {L"/opt/Tool.exe|a&b&", true, L"/opt/Tool.exe", L"a&b&", false, false},
        {L"HELP_TOOL", true, L"/base/Tools/Help.exe", L"--page 2", false, false},
        {L"MISSING", false, L"", L"", false, false},
        {L"/opt/a/../Tool.exe", true, L"/opt/Tool.exe", L"", false, false},
        {L"", false, L"", L"", false, false},
    };
    for (const Case& c : cases) {
        // New for each case, so the checks also show that a refused command leaves the fields
        // empty and the flags false.
        DuiRunCommand run;
        EXPECT_EQ(ParseRunCommand(c.command, getString, L"/base/", run), c.started)
            << platform::ToUtf8(c.command).GetString();
        EXPECT_EQ(run.program, c.program) << platform::ToUtf8(c.command).GetString();
        EXPECT_EQ(run.arguments, c.arguments) << platform::ToUtf8(c.command).GetString();
        EXPECT_EQ(run.elevated, c.elevated) << platform::ToUtf8(c.command).GetString();
        EXPECT_EQ(run.wait, c.wait) << platform::ToUtf8(c.command).GetString();
    }
}

// Starts and opens nothing; it notes the requests for the test to read. Both calls take the lock,
// so they may come from different threads.
class RecordingLauncher : public platform::IProcessLauncher {
public:
    long Start(const std::string& program, const std::vector<std::string>& argv, const std::string&) override {
        std::lock_guard<std::mutex> guard(lock);
        starts.push_back({program, argv});
        // ExecuteProcess reports success for this 0.
        return 0;
    }
    bool Open(const std::string& target) override {
        std::lock_guard<std::mutex> guard(lock);
        opened.push_back(target);
        return true;
    }
    std::mutex lock;
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;
    std::vector<std::string> opened;
};

TEST(DuiActionTest, StartsProgramsWithTheirArgumentsAndNoShell) {
    // The test holds its own reference, so the records outlive the launcher's removal.
    auto launcher = std::make_shared<RecordingLauncher>();
    platform::SetProcessLauncher(launcher);
    EXPECT_TRUE(ExecuteProcess(L"/opt/My Tool/Tool.exe", L"-x \"a b\" $(id)", false, false));
    EXPECT_FALSE(ExecuteProcess(L"", L"", false, false));
    EXPECT_TRUE(OpenDuiLink(L"https://example.com/a?b=1"));
    EXPECT_FALSE(OpenDuiLink(L"javascript:alert(1)"));
    EXPECT_FALSE(OpenDuiLink(L""));
    // Taken out before the checks, because a failing ASSERT leaves the test at once.
    platform::SetProcessLauncher(nullptr);

    ASSERT_EQ(launcher->starts.size(), 1u);
    EXPECT_EQ(launcher->starts[0].first, "/opt/My Tool/Tool.exe");
    // The quotes group "a b" into one argument and are dropped, while $(id) arrives as plain text.
    // The program's path comes first and is not split at its space.
    EXPECT_EQ(launcher->starts[0].second, (std::vector<std::string>{"/opt/My Tool/Tool.exe", "-x", "a b", "$(id)"}));
    // Just one entry: the javascript link and the empty one were refused before they reached the
    // launcher.
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://example.com/a?b=1"}));
}

} // namespace

} // namespace dui_action_test
