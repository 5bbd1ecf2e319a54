// The web engine under Xvfb, pages from the test server over HTTPS. Goals: a 100 KB page loaded and presented
// (its pixels copied out) under 500 ms; one wheel notch scrolled and presented under 16 ms a frame; the
// memory of one idle view reported (this process and the engine's helper processes). The engine's own floor
// under the notch, with none of this layer, is bench/webfloor.

#include "bench/BenchServer.h"
#include "bench/BenchXvfb.h"
#include "bench/WebBenchPage.h"
#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "screens/WebCertificateJudge.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One engine with one view is built on first use and shared by the three benchmarks. Each step
// notes a callback count, starts work on the view, and lets Pump turn the message loop until the
// count has risen; wkePaint2 then copies the pixels out. The wheel benchmark scrolls the page that
// the load benchmark left in the view, so it depends on running after it and skips itself while
// finished is zero. The memory benchmark pumps for a second without a goal and then reads resident
// sizes from /proc.
struct Engine {
    BenchXvfb x;
    // DataFolder() is evaluated as an argument here, so the page is on disk before the server is
    // constructed.
    BenchServer server{{"--https", "0", "--data", DataFolder()}};
    wkeWebView view{nullptr};
    int finished{0};
    int paints{0};
    std::vector<std::uint32_t> pixels;

    static std::string DataFolder() {
        static std::string folder = [] {
            // A writable array and not a literal, because mkdtemp replaces the X characters in
            // place. The enclosing static runs this once, so later calls return the same folder.
            char name[] = "/tmp/qx-webbench-XXXXXX";
            std::string made = ::mkdtemp(name) ? name : "/tmp";
            std::filesystem::create_directories(made + "/files/pages");
            std::ofstream(made + "/files/pages/big.html") << WebBenchPage();
            return made;
        }();
        return folder;
    }

    Engine() {
        // Returning here leaves view null, which is what the benchmarks test before they use the
        // engine.
        if (!server.Ready() || !std::getenv("DISPLAY"))
            return;
        // Set before the view is created, since a process inherits the environment as it stands
        // when it is started. The last argument replaces an existing value.
        setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
        InstallWebCertificateJudge();
        view = wkeCreateWebView();
        wkeResize(view, 800, 600);
        // One 32-bit value per pixel, 480,000 for 800x600. wkePaint2 receives the bare pointer
        // without a length, so this must change together with the wkeResize above.
        pixels.resize(800 * 600);
        // The unary plus turns a lambda without captures into a plain function pointer, so the
        // object travels as the p argument. That address must stay valid while the view lives.
        wkeOnLoadingFinish(
            view, +[](wkeWebView, void* p, wkeString, wkeLoadingResult, wkeString) { ++static_cast<Engine*>(p)->finished; },
            this);
        wkeOnPaintUpdated(
            view, +[](wkeWebView, void* p, int, int, int, int) { ++static_cast<Engine*>(p)->paints; }, this);
    }
    ~Engine() {
        if (view)
            wkeDestroyWebView(view);
        wkeFinalize();
    }

    // Returns true as soon as done() holds after a round of messages, and false once ms
    // milliseconds have passed. The 200 microsecond sleep keeps the wait from spinning and limits
    // how finely a frame can be timed.
    template <class Pred> bool Pump(Pred done, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            wkeIsDirty(view);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    std::wstring Url(int nonce) const {
        // The changing query, n=1, then n=2, makes each load a different URL, so a cache keyed by
        // URL cannot answer it.
        return L"https://127.0.0.1:" + std::to_wstring(server.Port("https")) + L"/pages/big.html?n=" +
               std::to_wstring(nonce);
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

long RssKb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The engine's helper processes are this process's children.
long ChildrenRssKb() {
    long total = 0;
    const std::string self = std::to_string(getpid());
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
            std::string pid, comm, state, ppid;
            stat >> pid >> comm >> state >> ppid;
            // The X server and the test server can be children of this process too, so they are
            // kept out of the engine's total. The name in stat is wrapped in parentheses, hence a
            // search and not an equality test.
            if (ppid == self && comm.find("Xvfb") == std::string::npos && comm.find("testserver") == std::string::npos)
                total += RssKb(entry->d_name);
        }
        closedir(dir);
    }
    return total;
}

void BM_LoadAndPresent100KBPage(benchmark::State& state) {
    Engine& e = TheEngine();
    if (!e.view) {
        state.SkipWithError("no X server or test server");
        return;
    }
    int nonce = 0;
    for (auto _ : state) {
        const int before = e.finished;
        const int paintsBefore = e.paints;
        wkeLoadURLW(e.view, e.Url(++nonce).c_str());
        // Both counts must pass their old values, since a paint can come before the load has
        // finished.
        if (!e.Pump([&] { return e.finished > before && e.paints > paintsBefore; })) {
            state.SkipWithError("the page did not load");
            return;
        }
        wkePaint2(e.view, e.pixels.data(), 0);
    }
}
// Real time is used because much of the wait is sleep or work in other processes, which this
// thread's CPU time would miss.
BENCHMARK(BM_LoadAndPresent100KBPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_WheelNotchFrame(benchmark::State& state) {
    Engine& e = TheEngine();
    if (!e.view || e.finished == 0) {
        state.SkipWithError("no page");
        return;
    }
    int direction = -120;
    int notches = 0;
    // A negative delta scrolls down. Notches 1 to 39 go down and 40 to 79 go up, so a run of 60
    // makes 39 down and 21 up.
    for (auto _ : state) {
        // Down to the end of the page and back, one notch a frame.
        if (++notches % 40 == 0)
            direction = -direction;
        const int before = e.paints;
        wkeFireMouseWheelEvent(e.view, 400, 300, direction, 0);
        if (!e.Pump([&] { return e.paints > before; }, 5000)) {
            state.SkipWithError("no frame after the notch");
            return;
        }
        wkePaint2(e.view, e.pixels.data(), 0);
    }
    // getloadavg returns how many samples it filled in; load[0] is the one-minute average.
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}
BENCHMARK(BM_WheelNotchFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(60)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

void BM_IdleViewMemory(benchmark::State& state) {
    Engine& e = TheEngine();
    if (!e.view) {
        state.SkipWithError("no view");
        return;
    }
    // The predicate never holds, so Pump runs its full second and its false result is expected.
    for (auto _ : state)
        e.Pump([] { return false; }, 1000);
    state.counters["program_rss_kb"] = static_cast<double>(RssKb("self"));
    state.counters["engine_processes_rss_kb"] = static_cast<double>(ChildrenRssKb());
}
BENCHMARK(BM_IdleViewMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
