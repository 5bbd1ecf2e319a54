// The X server ending under a running program (a desktop's session ends): the backend tells the program once, from
// its reader thread, and the program's X work afterwards (painting, a new window, the backend's own end, the calls
// of another connection such as the web engine's toolkit) returns without the server, where Xlib would end the
// process at once or leave every thread but one waiting for ever.

#include "platform/win/HeadlessBackend.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace x11_display_loss_test {

namespace {

using namespace std::chrono_literals;
using wintest::TestWindow;

int EndLikeTheToolkit(Display*) {
    std::_Exit(3);
}

TEST(X11DisplayLossTest, AServerThatEndsIsToldOnceAndTheProgramsXWorkGoesOnWithoutIt) {
    std::optional<x11test::XServer> server(std::in_place, x11test::ServerOptions{.windowManager = false});
    if (!server->Running())
        GTEST_SKIP() << "Xvfb could not be started";
    // A call that waits for ever fails the test at once, not at the runner's time-out.
    std::promise<void> finished;
    std::thread guard([done = finished.get_future()] {
        if (done.wait_for(30s) == std::future_status::timeout) {
            std::fprintf(stderr, "the program's X work waited for the lost server for 30 s\n");
            std::_Exit(1);
        }
    });
    std::mutex lock;
    std::condition_variable changed;
    int told = 0;
    std::thread::id toldOn;
    platform::SetX11DisplayLostHandler([&] {
        std::lock_guard held(lock);
        ++told;
        toldOn = std::this_thread::get_id();
        changed.notify_all();
    });
    auto backend = platform::CreateX11Backend(server->Name());
    ASSERT_NE(backend, nullptr);
    platform::SetWindowBackend(backend);
    // Another part's connection, whose toolkit ends the process when its server goes.
    Display* toolkit = XOpenDisplay(server->Name());
    ASSERT_NE(toolkit, nullptr);
    XSetIOErrorHandler(&EndLikeTheToolkit);
    platform::KeepProcessWhenDisplayBreaks(toolkit);
    {
        TestWindow shown(RECT{20, 20, 220, 120}, WS_POPUP);
        ShowWindow(shown.hwnd, SW_SHOW);
        UpdateWindow(shown.hwnd);
        platform::headless::PumpMessages();
        platform::SyncX11Backend(*backend);

        server.reset();
        {
            std::unique_lock held(lock);
            ASSERT_TRUE(changed.wait_for(held, 30s, [&] { return told > 0; })) << "the loss was not told";
        }
        InvalidateRect(shown.hwnd, nullptr, TRUE);
        UpdateWindow(shown.hwnd);
        TestWindow later(RECT{40, 40, 140, 90}, WS_POPUP);
        ShowWindow(later.hwnd, SW_SHOW);
        UpdateWindow(later.hwnd);
        platform::headless::PumpMessages();
        platform::SyncX11Backend(*backend);
        XSync(toolkit, False);
    }
    platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
    backend.reset();
    XCloseDisplay(toolkit);
    platform::SetX11DisplayLostHandler(nullptr);
    finished.set_value();
    guard.join();
    EXPECT_EQ(told, 1);
    EXPECT_NE(toldOn, std::this_thread::get_id());
}

} // namespace

} // namespace x11_display_loss_test
