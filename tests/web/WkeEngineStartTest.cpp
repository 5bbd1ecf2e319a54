// An engine that cannot start (no display) ends every load in the load-failed callback, never in a wait.

#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace wke_engine_start_test {

namespace {

int RunLoadWithoutDisplay() {
    ::unsetenv("DISPLAY");
    static int result = -1;
    wkeWebView view = wkeCreateWebView();
    wkeOnLoadingFinish(
        view, +[](wkeWebView, void*, wkeString, wkeLoadingResult r, wkeString) { result = r; }, nullptr);
    wkeLoadURLW(view, L"https://127.0.0.1/page.html");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (result < 0 && std::chrono::steady_clock::now() < end) {
        platform::headless::PumpMessages();
        wkeIsDirty(view);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    wkeDestroyWebView(view);
    return result == WKE_LOADING_FAILED ? 0 : 1;
}

template <class Pred> bool PumpUntil(wkeWebView view, Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        platform::headless::PumpMessages();
        wkeIsDirty(view);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Loads `html` into `view` and waits for the load to end: whether it loaded.
bool LoadsHtml(wkeWebView view, const wchar_t* html) {
    static int result;
    result = -1;
    wkeOnLoadingFinish(
        view, +[](wkeWebView, void*, wkeString, wkeLoadingResult r, wkeString) { result = r; }, nullptr);
    wkeLoadHTMLW(view, html);
    return PumpUntil(view, [] { return result >= 0; }) && result == WKE_LOADING_SUCCEEDED;
}

// A page from a server that takes the connection and never answers, cut short by stopping the engine: the
// load ends failed, and a load after the stop fails at once. Exit code: the first step that went wrong.
int RunStopDuringAStalledLoad() {
    x11test::XServer server(x11test::ServerOptions{"800x600x24", 0, false});
    if (!server.Running())
        return 0; // nothing to show here without an X server
    ::setenv("DISPLAY", server.Name(), 1);
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 10;
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(ntohs(a.sin_port)) + L"/stalled.html";

    static std::vector<int> results;
    wkeWebView view = wkeCreateWebView();
    wkeOnLoadingFinish(
        view, +[](wkeWebView, void*, wkeString, wkeLoadingResult r, wkeString) { results.push_back(r); }, nullptr);
    wkeLoadURLW(view, url.c_str());
    if (!PumpUntil(view, [&] { return wkeIsLoading(view); }))
        return 11;
    if (!results.empty())
        return 12;
    wkeFinalize();
    if (!PumpUntil(view, [&] { return !results.empty(); }) || results[0] != WKE_LOADING_FAILED)
        return 13;
    // No wait for an engine that is gone: the failure is there when the call returns.
    results.clear();
    wkeLoadURLW(view, url.c_str());
    if (results.size() != 1 || results[0] != WKE_LOADING_FAILED)
        return 14;
    wkeDestroyWebView(view);
    ::close(listener);
    return 0;
}

TEST(WkeEngineStart, StoppingTheEngineEndsALoadUnderWayAndLaterLoadsFailAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunStopDuringAStalledLoad()), ::testing::ExitedWithCode(0), "web engine stopped");
}

// setenv is unsafe once threads run: the engine's variables are set before main, not when the engine starts.
TEST(WkeEngineStart, TheEnginesGlSettingsAreInTheEnvironmentBeforeAnyEngineCall) {
    for (const char* name : {"GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE",
                             "WEBKIT_WEB_RENDER_DEVICE_FILE", "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"})
        EXPECT_NE(std::getenv(name), nullptr) << name;
}

bool Mapped(const char* library) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

// The engine's libraries are loaded when the engine starts, not with the program. A render node named for the
// page processes keeps the engine from loading a GL driver into this process to find one: once a page has
// loaded and been drawn, no GL driver is mapped here. Exit code: the first step that went wrong.
int RunLoadAndLookForGl() {
    x11test::XServer server(x11test::ServerOptions{"800x600x24", 0, false});
    if (!server.Running())
        return 0; // nothing to show here without an X server
    ::setenv("DISPLAY", server.Name(), 1);
#ifndef QX_WEB_ENGINE_LINKED
    if (Mapped("libwebkit2gtk"))
        return 12;
#endif
    wkeWebView view = wkeCreateWebView();
    wkeResize(view, 200, 100);
    int code = 0;
    if (!LoadsHtml(view, L"<p style='font-size:40px'>drawn</p>"))
        code = 10;
    else if (!Mapped("libwebkit2gtk"))
        code = 13;
    std::vector<std::uint32_t> pixels(200 * 100);
    wkePaint2(view, pixels.data(), 0);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; code == 0 && std::getline(maps, line);)
        if (line.find("_dri.so") != std::string::npos || line.find("libLLVM") != std::string::npos) {
            std::fprintf(stderr, "GL driver mapped: %s\n", line.c_str());
            code = 11;
        }
    wkeDestroyWebView(view);
    // Stopped while its X server is still there: the toolkit ends the process when its display goes away.
    wkeFinalize();
    return code;
}

TEST(WkeEngineStart, APageLoadsAndDrawsWithoutAGlDriverInTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunLoadAndLookForGl()), ::testing::ExitedWithCode(0), "");
}

// Where no session bus runs, the engine and the toolkit start with none rather than having one launched
// (through a fork of the whole process and its threads): the bus's usual place under the runtime folder is
// named, escaped as a bus address, and a dbus-launch first in PATH, which would leave a mark, is never run
// while a page loads. Exit code: the first step that went wrong.
int RunLoadAndLookForABusLaunch(const std::string& expectedAddress) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || address != expectedAddress) {
        std::fprintf(stderr, "bus address: %s\n", address ? address : "(unset)");
        return 9;
    }
    x11test::XServer server(x11test::ServerOptions{"800x600x24", 0, false});
    if (!server.Running())
        return 0; // nothing to show here without an X server
    ::setenv("DISPLAY", server.Name(), 1);
    char folder[] = "/tmp/qx-bus-launch-XXXXXX";
    if (!::mkdtemp(folder))
        return 10;
    const std::string mark = std::string(folder) + "/launched";
    const std::string launcher = std::string(folder) + "/dbus-launch";
    std::ofstream(launcher) << "#!/bin/sh\necho \"$@\" >>'" << mark << "'\nexit 1\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (std::string(folder) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    wkeWebView view = wkeCreateWebView();
    wkeResize(view, 200, 100);
    int code = 0;
    if (!LoadsHtml(view, L"<p>no bus</p>"))
        code = 11;
    else if (std::filesystem::exists(mark))
        code = 12;
    wkeDestroyWebView(view);
    wkeFinalize();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return code;
}

TEST(WkeEngineStart, APageLoadsWithoutASessionBusBeingLaunched) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process the check runs in starts with no bus named and a runtime folder whose name needs escaping. That
    // process runs this body again up to the check: the folder made here is handed to it, not made anew.
    std::string folder;
    if (const char* made = std::getenv("QX_TEST_BUS_FOLDER")) {
        folder = made;
    } else {
        char name[] = "/tmp/qx run%bus-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        ::setenv("QX_TEST_BUS_FOLDER", name, 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", name, 1);
    }
    const std::string expected = "unix:path=/tmp/qx%20run%25bus" + folder.substr(15) + "/bus";
    EXPECT_EXIT(std::exit(RunLoadAndLookForABusLaunch(expected)), ::testing::ExitedWithCode(0), "");
    ::unsetenv("QX_TEST_BUS_FOLDER");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// In a process of its own: the engine starts once per process.
TEST(WkeEngineStart, WithoutADisplayALoadFailsAtOnceAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunLoadWithoutDisplay()), ::testing::ExitedWithCode(0), "web engine did not start");
}

} // namespace

} // namespace wke_engine_start_test
