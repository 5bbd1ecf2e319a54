// An idle top-level window on the X11 backend (Xvfb with openbox, started here): the process's CPU time while
// its UI thread waits in GetMessage for 10 s, as a share of one core. Goal: under 0.1%.

#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Backend.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

// A private X server and window manager are started, a window is opened through the X11 backend
// and left to settle, and then the thread blocks in GetMessageW until a timer ends the loop. The
// process CPU clock and the wall clock are read on both sides of that wait, and their ratio is the
// result. IdleProc serves both phases: its paint count tells the settling loop that the window has
// been drawn, and its WM_TIMER branch posts the quit message that ends the measured loop.
extern char** environ;

namespace {

pid_t Spawn(const std::vector<const char*>& argv, char** env) {
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    // posix_spawnp finds the end of the arguments by this null pointer. A failed start is reported
    // as 0, which Stop ignores.
    args.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env) == 0 ? pid : 0;
}

void Stop(pid_t pid) {
    // The test matters because kill with pid 0 signals the caller's whole process group.
    if (pid) {
        kill(pid, SIGTERM);
        // Waiting reaps the child and makes sure it has exited before the next one is stopped.
        waitpid(pid, nullptr, 0);
    }
}

// Xvfb on a free display number, with openbox.
struct Desktop {
    pid_t xvfb{0};
    pid_t wm{0};
    std::string name;

    Desktop() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::string fd = std::to_string(fds[1]);
        // With -displayfd the server picks a free display number and writes it, ended by a
        // newline, to the inherited pipe.
        xvfb = Spawn({"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, environ);
        // With the parent's write end closed, read reports end of file if the server exits early.
        close(fds[1]);
        std::string number;
        pollfd in{fds[0], POLLIN, 0};
        char c;
        // The ten seconds apply to each byte. Reading "99" and a newline gives the name ":99"; no
        // digits leave name empty, which the benchmark takes as no server.
        while (xvfb && poll(&in, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return;
        name = ":" + number;
        std::string display = "DISPLAY=" + name;
        std::vector<char*> env;
        // The old DISPLAY is dropped so that openbox finds just the new one. The array borrows its
        // strings, so display must live until the spawn.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0)
                env.push_back(*e);
        env.push_back(display.data());
        env.push_back(nullptr);
        wm = Spawn({"openbox", "--sm-disable"}, env.data());
        std::this_thread::sleep_for(std::chrono::seconds(1)); // openbox settles before the window comes
    }
    ~Desktop() {
        Stop(wm);
        Stop(xvfb);
    }
};

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int g_paints = 0;

LRESULT IdleProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        ++g_paints;
        PAINTSTRUCT ps;
        // BeginPaint validates the window; without it WM_PAINT would keep coming and the window
        // would never become quiet.
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (msg == WM_TIMER) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void BM_IdleTopLevelWindow(benchmark::State& state) {
    Desktop desktop;
    auto backend = desktop.name.empty() ? nullptr : platform::CreateX11Backend(desktop.name.c_str());
    if (!backend) {
        state.SkipWithError("no X server");
        return;
    }
    platform::SetWindowBackend(backend);
    WNDCLASSW wc{};
    wc.lpfnWndProc = IdleProc;
    wc.lpszClassName = L"QxIdleBench";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"QxIdleBench", L"idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600,
                                nullptr, nullptr, nullptr, nullptr);
    // Idle means shown, painted and quiet: a second without messages after the first paint.
    MSG msg;
    auto quietSince = std::chrono::steady_clock::now();
    auto giveUp = quietSince + std::chrono::seconds(20);
    // Each message restarts the quiet second, and the 20-second limit ends the wait even if no
    // paint arrives.
    while (std::chrono::steady_clock::now() < giveUp &&
           (g_paints == 0 || std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(1))) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            quietSince = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double percent = 0;
    for (auto _ : state) {
        double cpu0 = ProcessCpuSeconds();
        auto wall0 = std::chrono::steady_clock::now();
        SetTimer(hwnd, 1, 10000, nullptr);
        // GetMessageW returns 0 for the quit message, which ends the loop.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        KillTimer(hwnd, 1);
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        // For example, 0.005 s of CPU over 10 s of wall time gives 0.05 percent.
        percent = (ProcessCpuSeconds() - cpu0) / wall * 100.0;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
    DestroyWindow(hwnd);
    // The headless backend takes over before desktop, declared first and so destroyed last, stops
    // the X server.
    platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
}

BENCHMARK(BM_IdleTopLevelWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
