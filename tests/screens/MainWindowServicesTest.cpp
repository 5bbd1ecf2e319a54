// The main window's services are replaced on the UI thread (at each stage and when the application ends) while
// task and timer threads call them.

#include "screens/MainWindowServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace main_window_services_test {

namespace {

HWND Handle(int n) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(0x1000 + n));
}

} // namespace

TEST(MainWindowServices, ReplacingThemWhileATaskThreadCallsThemIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> unknown{0};
    std::thread task([&] {
        while (!stop.load()) {
            const HWND seen = AppMainHwnd();
            if (seen && (seen < Handle(0) || seen > Handle(1000)))
                ++unknown;
            ++calls;
        }
    });
    // Replaced until the task has called them many times meanwhile, however the machine schedules the two.
    for (int i = 0; calls.load() < 2000; i = (i + 1) % 1000) {
        MainWindowServices services;
        services.appMainHwnd = [i](bool) { return Handle(i); };
        SetMainWindowServices(services);
        SetMainWindowServices(MainWindowServices{});
    }
    stop = true;
    task.join();
    EXPECT_EQ(unknown.load(), 0);
    EXPECT_EQ(AppMainHwnd(), nullptr);
}

} // namespace main_window_services_test
