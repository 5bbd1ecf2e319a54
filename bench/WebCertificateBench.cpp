// What the judge of server certificates and the view's proxy add to a web page's load, under Xvfb with pages from
// the test server over HTTPS. A load is timed from the request to the first frame handed out after it ended with
// the page on it, each load with a URL of its own, through the view's proxy, whose one connection to a server is
// judged before the engine's bytes go on it. The first meeting with a server's certificate (a new test server,
// its authority and CRL never seen) is timed on its own. The loads over a kept and a new connection and the page
// of images are timed against the engine alone in the same run too (no proxy, no judge: the engine's own TLS
// straight to the same server), in alternating blocks so that the machine's load hits both. The resting memory:
// this process (the web layer, its proxy and judge) and the engine's processes, with a page loaded and the view
// idle. Reported: min, median and max of each, the ratios of the medians to the engine alone's, the judge's own
// time, and the machine's load.

#include "bench/BenchServer.h"
#include "bench/BenchXvfb.h"
#include "net/ServerCertificateJudge.h"
#include "platform/web/CertificateJudge.h"
#include "platform/web/TlsProxy.h"
#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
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

// The two ways a page reaches the view: the program's (through the view's proxy, each connection judged) and
// the engine alone (its own TLS straight to the server, its own check).
enum class Mode { Program, EngineAlone };

void Use(Mode mode) {
    if (mode == Mode::Program)
        InstallTimedJudge();
    else
        web::SetCertificateJudge({});
}

// The engine alone refuses the test authority: it is told to take the certificate the proxy accepted for
// `server`, after a load of the program's way from it.
bool LetTheEngineAloneIn(const BenchServer& server) {
    const std::vector<std::string> chain = web::AcceptedChain("127.0.0.1", server.Port("https"));
    if (chain.empty())
        return false;
    wkeAllowCertificateForHost("127.0.0.1", chain.front().data(), chain.front().size());
    return true;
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

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs `blocks` blocks of `perBlock` timed loads (`load(mode, i)`, i counting within the mode), the program's
// way and the engine alone in turn, each block after one untimed load (`warm(mode)`): the engine's change of
// proxy settings ends all its connections. False when a load failed.
template <class Load, class Warm>
bool Alternate(int blocks, int perBlock, Load load, Warm warm) {
    int done[2] = {0, 0};
    for (int block = 0; block < blocks; ++block) {
        const Mode mode = block % 2 == 0 ? Mode::Program : Mode::EngineAlone;
        Use(mode);
        if (!warm(mode))
            return false;
        for (int i = 0; i < perBlock; ++i)
            if (!load(mode, done[static_cast<int>(mode)]++))
                return false;
    }
    return true;
}

long StatusKb(const std::string& file, const char* field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// The engine's processes: this process's descendants but the X server and the test servers (and theirs).
std::vector<std::string> EngineProcesses() {
    std::map<std::string, std::pair<std::string, std::string>> parentAndName;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
                continue;
            std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::size_t open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close + 4 > text.size())
                continue;
            std::string ppid;
            std::istringstream(text.substr(close + 4)) >> ppid;
            parentAndName[entry->d_name] = {ppid, text.substr(open + 1, close - open - 1)};
        }
        closedir(dir);
    }
    const std::string self = std::to_string(getpid());
    std::vector<std::string> found;
    for (const auto& [pid, _] : parentAndName) {
        bool engine = false;
        for (std::string at = pid; parentAndName.count(at);) {
            const auto& [parent, name] = parentAndName[at];
            if (name == "Xvfb" || name == "testserver")
                break;
            if (parent == self) {
                engine = true;
                break;
            }
            at = parent;
        }
        if (engine)
            found.push_back(pid);
    }
    return found;
}

// With a page loaded the program's way and the view idle for 3 s, the resident memory of this process (the web
// layer, the view's proxy and the judge) and of the engine's processes (its network and web processes), and
// their proportional share (shared pages split among the processes that map them).
void BM_RestingMemoryWithAPageLoaded(benchmark::State& state) {
    Engine& e = TheEngine();
    BenchServer server{{"--https", "0", "--data", DataFolder()}};
    if (!e.view || !server.Ready()) {
        state.SkipWithError("no X server or test server");
        return;
    }
    setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    Use(Mode::Program);
    for (auto _ : state) {
        if (e.TimedLoad(PageUrl(server, 1)) < 0) {
            state.SkipWithError("the page did not load");
            return;
        }
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
            platform::headless::PumpMessages();
            wkeIsDirty(e.view);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const long program = StatusKb("/proc/self/status", "VmRSS:");
    long engine = 0;
    long pss = StatusKb("/proc/self/smaps_rollup", "Pss:");
    const std::vector<std::string> processes = EngineProcesses();
    for (const std::string& pid : processes) {
        engine += StatusKb("/proc/" + pid + "/status", "VmRSS:");
        pss += StatusKb("/proc/" + pid + "/smaps_rollup", "Pss:");
    }
    state.counters["program_rss_MB"] = static_cast<double>(program) / 1024.0;
    state.counters["engine_processes"] = static_cast<double>(processes.size());
    state.counters["engine_processes_rss_MB"] = static_cast<double>(engine) / 1024.0;
    state.counters["total_rss_MB"] = static_cast<double>(program + engine) / 1024.0;
    state.counters["total_pss_MB"] = static_cast<double>(pss) / 1024.0;
    ReportLoad(state);
}
// Registered first: at rest after its one page, as the program's web pane is, not after the hundreds of loads below.
BENCHMARK(BM_RestingMemoryWithAPageLoaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Through the view's proxy, a page's load over a kept connection and over a new one (a server that closes each
// connection after its answer: each load makes the proxy's handshake with the server, the judgment of its kept
// verdict and the proxy's handshake with the engine), and the same loads by the engine alone, its own handshake
// with the server on each new connection.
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
    Use(Mode::Program);
    int nonce = 0;
    if (e.TimedLoad(PageUrl(kept, ++nonce)) < 0 || e.TimedLoad(PageUrl(closing, ++nonce)) < 0) {
        state.SkipWithError("the first pages did not load");
        return;
    }
    Use(Mode::EngineAlone);
    if (!LetTheEngineAloneIn(kept) || !LetTheEngineAloneIn(closing) || e.TimedLoad(PageUrl(kept, ++nonce)) < 0 ||
        e.TimedLoad(PageUrl(closing, ++nonce)) < 0) {
        state.SkipWithError("the engine alone did not load the first pages");
        return;
    }
    // [mode][new connection]
    std::vector<double> times[2][2];
    g_judgeMicroseconds = 0;
    g_judgments = 0;
    for (auto _ : state) {
        const bool loaded = Alternate(
            10, 8,
            [&](Mode mode, int i) {
                const bool fresh = i % 2 == 1;
                const double t = e.TimedLoad(PageUrl(fresh ? closing : kept, ++nonce));
                times[static_cast<int>(mode)][fresh].push_back(t);
                return t >= 0;
            },
            [&](Mode) { return e.TimedLoad(PageUrl(kept, ++nonce)) >= 0; });
        if (!loaded) {
            state.SkipWithError("a page did not load");
            return;
        }
    }
    const auto& overKept = times[static_cast<int>(Mode::Program)][0];
    const auto& overNew = times[static_cast<int>(Mode::Program)][1];
    const auto& aloneKept = times[static_cast<int>(Mode::EngineAlone)][0];
    const auto& aloneNew = times[static_cast<int>(Mode::EngineAlone)][1];
    Report(state, "kept_connection", overKept);
    Report(state, "new_connection", overNew);
    Report(state, "engine_alone_kept_connection", aloneKept);
    Report(state, "engine_alone_new_connection", aloneNew);
    state.counters["median_ratio"] = Median(overNew) / Median(overKept);
    state.counters["kept_connection_ratio"] = Median(overKept) / Median(aloneKept);
    state.counters["new_connection_ratio"] = Median(overNew) / Median(aloneNew);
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
// connections; and the same page by the engine alone.
void BM_PageOfTwentyImages(benchmark::State& state) {
    Engine& e = TheEngine();
    BenchServer server{{"--https", "0", "--data", DataFolder()}};
    if (!e.view || !server.Ready()) {
        state.SkipWithError("no X server or test server");
        return;
    }
    setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    Use(Mode::Program);
    int nonce = 0;
    if (e.TimedLoad(PageUrl(server, ++nonce, L"images.html")) < 0) {
        state.SkipWithError("the first page did not load");
        return;
    }
    if (!LetTheEngineAloneIn(server)) {
        state.SkipWithError("the proxy accepted no certificate for the test server");
        return;
    }
    std::vector<double> times[2];
    for (auto _ : state) {
        const bool loaded = Alternate(
            10, 4,
            [&](Mode mode, int) {
                const double t = e.TimedLoad(PageUrl(server, ++nonce, L"images.html"));
                times[static_cast<int>(mode)].push_back(t);
                return t >= 0;
            },
            [&](Mode) { return e.TimedLoad(PageUrl(server, ++nonce, L"images.html")) >= 0; });
        if (!loaded) {
            state.SkipWithError("a page did not load");
            return;
        }
    }
    const auto& program = times[static_cast<int>(Mode::Program)];
    const auto& alone = times[static_cast<int>(Mode::EngineAlone)];
    Report(state, "load", program);
    Report(state, "engine_alone_load", alone);
    state.counters["ratio"] = Median(program) / Median(alone);
    ReportLoad(state);
}
BENCHMARK(BM_PageOfTwentyImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
