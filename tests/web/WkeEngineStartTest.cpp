// An engine that cannot start (no display) ends every load in the load-failed callback, never in a wait.

#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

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

// In a process of its own: the engine starts once per process.
TEST(WkeEngineStart, WithoutADisplayALoadFailsAtOnceAndSaysWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunLoadWithoutDisplay()), ::testing::ExitedWithCode(0), "web engine did not start");
}

} // namespace
