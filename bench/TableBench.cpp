// Loading (decrypting and parsing) a configuration table of about 1 MB: min, median and max of five runs,
// with the machine's one-minute load average beside them.
#include "app/CipherSettings.h"
#include "app/dbquery/ColorQuery.h"
#include "app/dbquery/EncryptedFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TableFile {
    TableFile() {
        // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a
        // writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "qx-tablebench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        std::filesystem::create_directories(folder / "SYS/UPDATE");
        std::string text;
        // Whole rows are added until the text reaches 1 MiB, so it ends slightly above that. The
        // id appears twice in a row: id 1 makes 40 bytes, a five-digit id 48.
        for (int id = 1; text.size() < 1024 * 1024; ++id)
            text += std::to_string(id) + "|1E2A3C|F0F0F0|quote.grid.row.color." + std::to_string(id) + "\r\n";
        const CipherSettings& keys = CipherSettings::Get();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete on disk before a table loads it.
        std::ofstream(folder / "SYS/UPDATE/color.ini", std::ios::binary)
            << dbquery::AesCbcEncryptString(text, keys.tableKey, keys.tableIv);
        // The size before encryption, so the reported throughput counts bytes of table text.
        bytes = text.size();
        // Load() is given no path. This changes the working directory of the whole process, not
        // just of this benchmark.
        std::filesystem::current_path(folder);
    }
    ~TableFile() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::size_t bytes{0};
};

void BM_LoadColorTable(benchmark::State& state) {
    // Built on the first entry and kept until the process exits, so the five repetitions read the
    // same file and its making is never timed.
    static TableFile file;
    std::size_t rows = 0;
    for (auto _ : state) {
        // Each pass loads into a new table; constructing it is kept off the clock like the freeing
        // below.
        state.PauseTiming();
        auto table = std::make_unique<dbquery::CColorQuery>();
        state.ResumeTiming();
        table->Load();
        rows = table->size();
        benchmark::DoNotOptimize(rows);
        state.PauseTiming();
        table.reset(); // freeing the rows is not part of loading
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * file.bytes));
    // getloadavg returns how many averages it filled in; the counter is left out unless all three
    // are there.
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}
BENCHMARK(BM_LoadColorTable)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

} // namespace
