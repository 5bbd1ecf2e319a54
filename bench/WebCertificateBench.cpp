// What the judge of server certificates and the view's proxy add to a web page's load, under Xvfb with pages from
// the test server over HTTPS. A load is timed from the request to the first frame handed out after it ended with
// the page on it, each load with a URL of its own, through the view's proxy, whose one connection to a server is
// judged before the engine's bytes go on it. The first meeting with a server's certificate (a new test server,
// its authority and CRL never seen) is timed on its own. Reported: min, median and max of each, the judge's own
// time, and the machine's load.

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
        // Twenty images of 16 KB each, under addresses of the load's own, so that none comes from the cache.
        std::ofstream(made + "/files/pages/images.html")
            << "<html><head><title>images</title></head><body style='margin:0;background:#00ff00'><script>"
               "for(var i=0;i<20;++i)document.write(\"<img width=1 height=1 src='dot.png?\"+location.search.slice(1)+"
               "'_'+i+\"'>\");</script></body></html>";
        std::ofstream(made + "/files/pages/dot.png") << std::string(16 * 1024, 'd');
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

std::wstring PageUrl(const BenchServer& server, int nonce, const wchar_t* page = L"green.html") {
    return L"https://127.0.0.1:" + std::to_wstring(server.Port("https")) + L"/pages/" + page + L"?n=" +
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

// Through the view's proxy, a page's load over a kept connection and over a new one (a server that closes each
// connection after its answer: each load makes the proxy's handshake with the server, the judgment of its kept
// verdict and the proxy's handshake with the engine). The engine alone cannot be timed beside them: without the
// judge it refuses the test authority, which only the judge accepts.
void BM_PageLoadOverAKeptAndANewConnection(benchmark::State& state) {
    Engine& e = TheEngine();
    BenchServer kept{{"--https", "0", "--data", DataFolder()}};
    if (!e.view || !kept.Ready()) {
        state.SkipWithError("no X server or test server");
        return;
    }
    BenchServer closing{{"--https", "0", "--data", DataFolder(), "--cert-dir",
                        std::filesystem::path(kept.CaFile()).parent_path().string(), "--https-close"}};
    if (!closing.Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    setenv("SSL_CERT_FILE", kept.CaFile().c_str(), 1);
    InstallTimedJudge();
    int nonce = 0;
    if (e.TimedLoad(PageUrl(kept, ++nonce)) < 0 || e.TimedLoad(PageUrl(closing, ++nonce)) < 0) {
        state.SkipWithError("the first pages did not load");
        return;
    }
    std::vector<double> overKept, overNew;
    g_judgeMicroseconds = 0;
    g_judgments = 0;
    for (auto _ : state) {
        for (int round = 0; round < 40; ++round) {
            const bool fresh = round % 2 == 1;
            const double t = e.TimedLoad(PageUrl(fresh ? closing : kept, ++nonce));
            if (t < 0) {
                state.SkipWithError("a page did not load");
                return;
            }
            (fresh ? overNew : overKept).push_back(t);
        }
    }
    Report(state, "kept_connection", overKept);
    Report(state, "new_connection", overNew);
    std::sort(overKept.begin(), overKept.end());
    std::sort(overNew.begin(), overNew.end());
    state.counters["median_ratio"] = overNew[overNew.size() / 2] / overKept[overKept.size() / 2];
    state.counters["judge_us_each"] =
        g_judgments ? static_cast<double>(g_judgeMicroseconds) / static_cast<double>(g_judgments) : 0;
    ReportLoad(state);
}
BENCHMARK(BM_PageLoadOverAKeptAndANewConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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

// A page of twenty images of 16 KB from one server, every byte of them relayed by the view's proxy, over kept
// connections.
void BM_PageOfTwentyImages(benchmark::State& state) {
    Engine& e = TheEngine();
    BenchServer server{{"--https", "0", "--data", DataFolder()}};
    if (!e.view || !server.Ready()) {
        state.SkipWithError("no X server or test server");
        return;
    }
    setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    InstallTimedJudge();
    int nonce = 0;
    if (e.TimedLoad(PageUrl(server, ++nonce, L"images.html")) < 0) {
        state.SkipWithError("the first page did not load");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const double t = e.TimedLoad(PageUrl(server, ++nonce, L"images.html"));
            if (t < 0) {
                state.SkipWithError("a page did not load");
                return;
            }
            times.push_back(t);
        }
    }
    Report(state, "load", times);
    ReportLoad(state);
}
BENCHMARK(BM_PageOfTwentyImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
