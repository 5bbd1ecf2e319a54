// Starts that cannot go on end visibly and with a non-zero exit code: a log that cannot be opened shows its
// text in a box and ends the process with 899 from the UI thread, and a damaged update skin says so in a box
// and in the log. Each runs the start-up sequence in the test executable's own program folder.

#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/win/Wnd.h"
#include "platform/win/WinUser.h"
#include "program/QXApp.h"
#include "screens/PlainMessageBox.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kFolder = platform::GetProgramFolder();

CString UniqueEdition() {
    CString code;
    code.Format(L"QXFAIL%d", static_cast<int>(getpid()));
    return code;
}

std::string Utf8(const CString& text) {
    return platform::ToUtf8(text).Str();
}

// The log file names of today and tomorrow (a run across midnight meets the second).
std::vector<std::string> LogDays() {
    std::vector<std::string> days;
    for (int offset : {0, 1}) {
        const std::time_t when = std::time(nullptr) + offset * 24 * 3600;
        std::tm local{};
        ::localtime_r(&when, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", &local);
        days.push_back(day);
    }
    return days;
}

// Answers the plain box from a thread of its own, as a user's Enter would; the box's text goes to standard
// error, where the death test reads it. A box that never shows ends the child with 1, so nothing hangs.
void AnswerTheBoxFromAside(std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!stop && std::chrono::steady_clock::now() < end) {
        HWND hwnd = ::FindWindowW(nullptr, L"QX");
        auto* box = hwnd ? dynamic_cast<PlainMessageBox*>(CWnd::FromHandlePermanent(hwnd)) : nullptr;
        if (box && ::IsWindowVisible(hwnd)) {
            std::fprintf(stderr, "box shown: %s\n", Utf8(box->Text()).c_str());
            ::PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 0);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!stop) {
        std::fprintf(stderr, "no box\n");
        std::_Exit(1);
    }
}

// Runs the start in this (child) process; the sequence must not come back.
void StartAndExpectTheEnd() {
    std::atomic<bool> stop{false};
    std::thread answer([&] { AnswerTheBoxFromAside(stop); });
    answer.detach(); // the process ends under it
    CQXApp app;
    app.options.editionCode = UniqueEdition();
    app.InitInstance();
    std::fprintf(stderr, "the start came back with %d\n", app.ExitInstance());
    stop = true;
    std::_Exit(2);
}

bool ExitedWith899(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == (899 & 0xFF);
}

// What stands where the log should be, and is removed again.
class PlantedInLog {
public:
    explicit PlantedInLog(std::function<void(const fs::path&)> plant) {
        fs::remove_all(kFolder / "Log");
        plant(kFolder / "Log");
    }
    ~PlantedInLog() { fs::remove_all(kFolder / "Log"); }
};

TEST(StartFailureTest, ALogThatCannotBeOpenedIsShownInABoxAndEndsTheProcessWith899) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* shown; // the box's text, as a regular expression
    } cases[] = {
        {"a file where the log folder goes", [](const fs::path& log) { std::ofstream(log) << "not a folder"; },
         "box shown: Log_init Err\n"},
        {"folders where the day's files go",
         [](const fs::path& log) {
             for (const std::string& day : LogDays())
                 fs::create_directories(log / (day + "_msg.LOG"));
         },
         "box shown: 無法開檔案 .*/Log/[0-9]+_msg\\.LOG\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlantedInLog planted(c.plant);
        EXPECT_EXIT(StartAndExpectTheEnd(), ExitedWith899, c.shown);
    }
}

} // namespace
