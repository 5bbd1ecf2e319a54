// What the judge of server certificates adds to a web page's load, under Xvfb with pages from the test server
// over HTTPS. A load is timed from the request to the first frame handed out after it ended with the page on
// it. The two run in blocks in turns on one view, each load with a URL of its own: the judge's (through the view's
// proxy, which meets the server before each connection; the verdict on the certificate kept from an earlier
// load, as for every page after the first from a server) and the engine alone (no judge: no proxy, the
// certificate allowed to the engine before). The first meeting with a server's certificate
// (a new test server, its authority and CRL never seen) is timed on its own; the engine refuses the test
// authority, so the page is loaded again once the judge accepts it. Reported: min, median and max of each,
// the judge's own time, and the machine's load.

#include "bench/BenchServer.h"
#include "bench/BenchXvfb.h"
#include "net/ServerCertificateJudge.h"
#include "platform/web/CertificateJudge.h"
#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kGreen = 0xFF00FF00u; // premultiplied BGRA, as wkePaint2 hands it out

std::string DataFolder() {
    static std::string folder = [] {
        char name[] = "/tmp/qx-webcertbench-XXXXXX";
        std::string made = ::mkdtemp(name) ? name : "/tmp";
        std::filesystem::create_directories(made + "/files/pages");
        std::ofstream(made + "/files/pages/green.html")
            << "<html><head><title>green</title></head><body style='margin:0;background:#00ff00'>"
            << std::string(2000, 'x') << "</body></html>";
        return made;
    }();
    return folder;
}

// The program's judge, with the time it spends.
std::atomic<long long> g_judgeMicroseconds{0};
std::atomic<int> g_judgments{0};

void InstallTimedJudge() {
    web::SetCertificateJudge([](const web::ServerCertificate& c) {
        const auto start = Clock::now();
        const ServerCertificateVerdict v = JudgeServerCertificate(
            c.host, c.chain, c.engineAccepted || c.beforeConnection ? EngineCheck::Passed : EngineCheck::Failed);
        g_judgeMicroseconds += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        ++g_judgments;
        return web::CertificateVerdict{v.accepted, v.reason, v.holdsUntil};
    });
}

struct Engine {
    BenchXvfb x;
    wkeWebView view{nullptr};
    int finished{0};
    int failed{0};
    int paints{0};
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(400 * 300);

    Engine() {
        if (!std::getenv("DISPLAY"))
            return;
        view = wkeCreateWebView();
        wkeResize(view, 400, 300);
        wkeOnLoadingFinish(
            view,
            +[](wkeWebView, void* p, wkeString, wkeLoadingResult r, wkeString) {
                ++static_cast<Engine*>(p)->finished;
                if (r != WKE_LOADING_SUCCEEDED)
                    ++static_cast<Engine*>(p)->failed;
            },
            this);
        wkeOnPaintUpdated(
            view, +[](wkeWebView, void* p, int, int, int, int) { ++static_cast<Engine*>(p)->paints; }, this);
    }
    ~Engine() {
        if (view)
            wkeDestroyWebView(view);
        wkeFinalize();
    }

    // Loads `url` and answers the milliseconds to the first frame with the page on it after the load ended, or
    // a negative number when it failed or took longer than ten seconds.
    double TimedLoad(const std::wstring& url) {
        const int before = finished;
        const int failedBefore = failed;
        pixels.assign(pixels.size(), 0);
        const auto start = Clock::now();
        wkeLoadURLW(view, url.c_str());
        const auto end = start + std::chrono::seconds(10);
        int seen = paints;
        while (Clock::now() < end) {
            platform::headless::PumpMessages();
            wkeIsDirty(view);
            if (failed > failedBefore)
                return -1;
            if (finished > before && paints != seen) {
                seen = paints;
                wkePaint2(view, pixels.data(), 0);
                if (pixels[150 * 400 + 200] == kGreen)
                    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return -1;
    }
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

std::wstring PageUrl(const BenchServer& server, int nonce) {
    return L"https://127.0.0.1:" + std::to_wstring(server.Port("https")) + L"/pages/green.html?n=" +
           std::to_wstring(nonce);
}

void Report(benchmark::State& state, const char* name, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    state.counters[std::string(name) + "_min_ms"] = times.front();
    state.counters[std::string(name) + "_median_ms"] = times[times.size() / 2];
    state.counters[std::string(name) + "_max_ms"] = times.back();
}

void ReportLoad(benchmark::State& state) {
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}

void BM_PageLoadWithAndWithoutTheJudge(benchmark::State& state) {
    Engine& e = TheEngine();
    BenchServer server{{"--https", "0", "--data", DataFolder()}};
    if (!e.view || !server.Ready()) {
        state.SkipWithError("no X server or test server");
        return;
    }
    setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    InstallTimedJudge();
    int nonce = 0;
    // The first load meets the certificate: the judge accepts it and allows it to the engine.
    if (e.TimedLoad(PageUrl(server, ++nonce)) < 0) {
        state.SkipWithError("the first page did not load");
        return;
    }
    std::vector<double> judged, engineOnly, judgedNew, engineNew;
    g_judgeMicroseconds = 0;
    g_judgments = 0;
    for (auto _ : state) {
        // In blocks: the engine's connections are not kept across a change of its proxy settings, and the
        // first load after one is timed apart (as the loads with a kept verdict on a new connection).
        for (int round = 0; round < 4; ++round) {
            for (const bool withJudge : {true, false}) {
                if (withJudge)
                    InstallTimedJudge();
                else
                    web::SetCertificateJudge({});
                for (int i = 0; i < 11; ++i) {
                    const double t = e.TimedLoad(PageUrl(server, ++nonce));
                    if (t < 0) {
                        state.SkipWithError("a page did not load");
                        return;
                    }
                    (i == 0 ? (withJudge ? judgedNew : engineNew) : (withJudge ? judged : engineOnly)).push_back(t);
                }
            }
        }
    }
    Report(state, "judged", judged);
    Report(state, "engine_only", engineOnly);
    Report(state, "judged_new_connection", judgedNew);
    Report(state, "engine_only_new_connection", engineNew);
    std::sort(judged.begin(), judged.end());
    std::sort(engineOnly.begin(), engineOnly.end());
    state.counters["median_ratio"] = judged[judged.size() / 2] / engineOnly[engineOnly.size() / 2];
    state.counters["judge_us_each"] =
        g_judgments ? static_cast<double>(g_judgeMicroseconds) / static_cast<double>(g_judgments) : 0;
    ReportLoad(state);
}
BENCHMARK(BM_PageLoadWithAndWithoutTheJudge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FirstMeetingWithAServersCertificate(benchmark::State& state) {
    Engine& e = TheEngine();
    if (!e.view) {
        state.SkipWithError("no X server");
        return;
    }
    InstallTimedJudge();
    std::vector<double> times, judge;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            // A server of its own: another authority, another certificate, another CRL address.
            BenchServer server{{"--https", "0", "--data", DataFolder()}};
            if (!server.Ready()) {
                state.SkipWithError("no test server");
                return;
            }
            setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
            g_judgeMicroseconds = 0;
            const double t = e.TimedLoad(PageUrl(server, i));
            if (t < 0) {
                state.SkipWithError("the page did not load");
                return;
            }
            times.push_back(t);
            judge.push_back(static_cast<double>(g_judgeMicroseconds) / 1000.0);
        }
    }
    Report(state, "load", times);
    Report(state, "judge", judge);
    ReportLoad(state);
}
BENCHMARK(BM_FirstMeetingWithAServersCertificate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
