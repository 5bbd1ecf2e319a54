// What the update's check of installed files costs a start: before it skips a listed file whose version is
// the one installed, it reads the file and compares its size and SHA-256 with the list's. Three lists: the
// four configuration tables (64 KB each), 200 files of 50 KB (UpdateBench's list, 10 MB) and 20 files of
// 2.5 MB (a list naming modules and skins too, 50 MB). Each is checked by its versions alone (no list
// gives a size or digest: no file is read), with size and digest from the page cache (a start after an
// earlier one read the files), and from the disk (each file dropped from the page cache before the run: a
// first start after boot). The check runs on the update stage's worker, whose steps count towards the start-up
// goal of the main window within 6.75 s (StartupBench).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "platform/base/CodePage.h"

namespace {

namespace fs = std::filesystem;

enum Mode { kVersionOnly, kFromPageCache, kFromDisk };

// A program folder with `count` installed files of `kilobytes` each, their versions recorded, and the list
// entries that vouch for them.
struct Installed {
    fs::path folder;
    std::vector<VXP::PatchFileList::FileInfo> listed;
    std::vector<VXP::PatchFileList::FileInfo> versionsOnly;
};

struct Folders {
    ~Folders() {
        std::error_code ignored;
        for (auto& [key, installed] : made)
            fs::remove_all(installed.folder, ignored);
    }
    std::map<std::pair<int, int>, Installed> made;
};

void UseFolder(const fs::path& folder) {
    RequestIdentity& id = GetRequestIdentity();
    id = RequestIdentity{};
    id.programFolder = platform::FromUtf8(folder.string());
}

const Installed& Prepare(int count, int kilobytes) {
    static Folders folders;
    const auto key = std::make_pair(count, kilobytes);
    if (auto it = folders.made.find(key); it != folders.made.end()) {
        UseFolder(it->second.folder);
        return it->second;
    }
    char name[] = "/tmp/qx-installed-bench-XXXXXX";
    Installed installed;
    installed.folder = ::mkdtemp(name) ? fs::path(name) : fs::path();
    fs::create_directories(installed.folder / "SYS/UPDATE");
    fs::create_directories(installed.folder / "USER/UPDATE");
    UseFolder(installed.folder);
    std::mt19937 random(7);
    std::string bytes(static_cast<std::size_t>(kilobytes) * 1024, '\0');
    for (int i = 0; i < count; ++i) {
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string relative = "SYS/UPDATE/F" + std::to_string(i) + ".dat";
        {
            std::ofstream out(installed.folder / relative, std::ios::binary);
            out << bytes;
        }
        VXP::PatchFileList::FileInfo entry;
        entry.name = platform::FromUtf8(relative);
        entry.ver = L"20261201000000";
        installed.versionsOnly.push_back(entry);
        entry.size = static_cast<long long>(bytes.size());
        entry.sha256 = Sha256Hex(bytes);
        installed.listed.push_back(entry);
        WriteFileListInfo(entry.name, entry.ver);
    }
    ::sync(); // written back, so that dropping the pages really drops them
    return folders.made.emplace(key, std::move(installed)).first->second;
}

void DropFromPageCache(const Installed& installed) {
    for (const auto& entry : installed.listed) {
        const int fd = ::open((installed.folder / platform::ToUtf8(entry.name).Str()).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

void BM_InstalledFileCheck(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int kilobytes = static_cast<int>(state.range(1));
    const auto mode = static_cast<Mode>(state.range(2));
    const Installed& installed = Prepare(count, kilobytes);
    const auto& entries = mode == kVersionOnly ? installed.versionsOnly : installed.listed;
    const CString folder = platform::FromUtf8(installed.folder.string());
    for (auto _ : state) {
        if (mode == kFromDisk) {
            state.PauseTiming();
            DropFromPageCache(installed);
            state.ResumeTiming();
        }
        int current = 0;
        for (const auto& entry : entries)
            current += IsInstalledFileCurrent(entry, folder) ? 1 : 0;
        if (current != count) {
            state.SkipWithError("an installed file was not found current");
            return;
        }
    }
    state.counters["files"] = count;
    state.counters["MB"] = count * kilobytes / 1024.0;
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}

// Five runs reported as min, median and max: one run on a shared machine says little.
void Lists(benchmark::internal::Benchmark* b) {
    b->ArgNames({"files", "kb", "mode"});
    for (const auto& [files, kb] : {std::pair{4, 64}, std::pair{200, 50}, std::pair{20, 2560}})
        for (const int mode : {kVersionOnly, kFromPageCache, kFromDisk})
            b->Args({files, kb, mode});
    b->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

} // namespace

BENCHMARK(BM_InstalledFileCheck)->Apply(Lists);
