// One run of scripts/run as a user starts it, under Xvfb with openbox: the program reaches its main window
// against the test server, the window manager closes it, and the closing dialog ends the run. A
// screenshot of each stage is kept in the build folder.

#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBuild = fs::path(QX_TEST_BINARY_DIR).parent_path().parent_path();

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls `condition` until it holds or the deadline passes.
template <class F> bool WaitFor(F condition, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

TEST(EndToEndRunTest, TheRunScriptReachesTheMainWindowAndTheWindowManagerClosesIt) {
    x11test::XServer xvfb(x11test::ServerOptions{.screen = "1280x800x24"});
    ASSERT_TRUE(xvfb.Running());
    ASSERT_TRUE(xvfb.WindowManagerRunning());
    const std::string display = xvfb.Name();

    const fs::path program = kBuild / "qx";
    fs::remove_all(program / "Log");
    const fs::path screens = kBuild / "tests/program/end-to-end";
    fs::create_directories(screens);

    std::vector<std::string> env;
    // What is set below replaces the inherited value: a child reads the first of two.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(entry);
    }
    for (const char* setting : {"QX_RUN_NO_BUILD=1", "QX_TRADE_AUTOLOGIN=1"})
        env.emplace_back(setting);
    env.push_back("DISPLAY=" + display);
    // A runtime folder of its own: the program's single-instance mutex and broadcast socket live there, and
    // another copy of the program running on this machine must not make this one a second instance.
    char runtime[] = "/tmp/qx-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
    env.push_back("QX_BUILD_DIR=" + kBuild.string());
    env.push_back("QX_RUN_SCREENS=" + (screens / "stages").string());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string script = (fs::path(QX_TEST_SOURCE_DIR).parent_path().parent_path() / "scripts/run").string();
    char* argv[] = {script.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    const std::string list = "DISPLAY=" + display + " wmctrl -l 2>/dev/null";
    const bool mainShown = WaitFor([&] { return Capture(list).find("QX 證券期貨") != std::string::npos; }, 90s);
    std::this_thread::sleep_for(1s); // the first frame
    Capture("DISPLAY=" + display + " " + (kBuild / "tests/program/xshot").string() + " " +
            (screens / "main-window.png").string());
    EXPECT_TRUE(mainShown) << Capture(list);

    Capture("DISPLAY=" + display + " wmctrl -c 'QX 證券期貨'");
    const bool closingShown = WaitFor([&] { return Capture(list).find("QX 證券期貨") == std::string::npos; }, 20s);
    Capture("DISPLAY=" + display + " " + (kBuild / "tests/program/xshot").string() + " " +
            (screens / "closing-dialog.png").string());
    EXPECT_TRUE(closingShown);

    int status = -1;
    const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s);
    if (!ended) {
        kill(pid, SIGINT);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The modules heard the whole sequence, in order.
    const std::string quote = ReadFile(program / "Log/QXQuote.log");
    const std::string trade = ReadFile(program / "Log/Ombrix.log");
    std::size_t at = 0;
    for (const char* call : {"QXDlg_SetDuiSystem", "QXDlg_SetDlgBuilder", "QXDlg_SetSingletonManagerInstance",
                             "QXDlg_SetSystemInfo", "QXDlg_SetVXPInfo pid=ZLM account=\n", "QXDlg_SetVXPInfo pid=ZLM account=set",
                             "QXDlg_Init", "EndPatchNode", "QXDlg_GetView quote", "QXDlg_SetAlertCondition", "QXDlg_Finish"}) {
        const std::size_t found = quote.find(call, at);
        EXPECT_NE(found, std::string::npos) << call << "\n" << quote;
        if (found != std::string::npos)
            at = found;
    }
    at = 0;
    for (const char* call : {"Ombrix_SetSingletonManagerInstance", "Ombrix_SetDuiSystem", "Ombrix_SetDlgBuilder",
                             "Ombrix_SetVXPInfo", "Ombrix_GetView login", "login result posted", "Ombrix_Init",
                             "Ombrix_SetDlgWnd", "Ombrix_Finish"}) {
        const std::size_t found = trade.find(call, at);
        EXPECT_NE(found, std::string::npos) << call << "\n" << trade;
        if (found != std::string::npos)
            at = found;
    }
    fs::remove_all(runtime);
}

} // namespace
