// Lines per second into the application log from four threads (min, median and max of five runs, with the
// machine's one-minute load average beside them), and a check afterwards that the writer put every queued
// line into the file.
#include "app/Log_File.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

std::filesystem::path g_folder;
std::unique_ptr<CLog_File> g_log;
std::atomic<long long> g_lines{0};

void StartLog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-logbench-XXXXXX").string();
    g_folder = ::mkdtemp(pattern.data());
    g_log = std::make_unique<CLog_File>();
    const std::wstring folder = g_folder.wstring();
    g_log->Start(folder.c_str(), (folder + L"/Log").c_str());
}

void BM_WriteLog(benchmark::State& state) {
    const CString text = L"[VXPSocketManager]Conneect to IP:api.*******.***:443 PORT:443";
    long long written = 0;
    for (auto _ : state) {
        g_log->Write(text, (written & 15) == 0 ? L'E' : L'M');
        ++written;
    }
    g_lines += written;
    state.SetItemsProcessed(written);
    // Counters add up over the threads: one thread reports the load.
    if (double load[3]; state.thread_index() == 0 && getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}
BENCHMARK(BM_WriteLog)
    ->Threads(4)
    ->UseRealTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

long long CountLines() {
    long long lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(g_folder / "Log")) {
        if (entry.path().filename().string().find("_msg.LOG") == std::string::npos)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        char previous = 0;
        char c;
        // UTF-16LE "\n" is 0A 00; count those pairs.
        while (in.get(c)) {
            if (previous == '\n' && c == '\0')
                ++lines;
            previous = c;
        }
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    StartLog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_log.reset(); // writes what is still queued
    const long long lines = CountLines();
    std::printf("lines queued %lld, lines in the file %lld%s\n", g_lines.load(), lines,
                lines == g_lines.load() ? "" : "  LOST LINES");
    std::filesystem::remove_all(g_folder);
    return lines == g_lines.load() ? 0 : 1;
}
