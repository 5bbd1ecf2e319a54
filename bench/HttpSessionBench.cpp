// An HTTPS JSON post over the kept-alive shared session against the test server, and the `curl` program
// doing the same post over one kept-alive connection (one process posting to the URL many times, so its
// start and handshake are spread over all the posts). Compare the times per post.
// The same pair for a GET of a 50 KB file written to disk: the updater's download of a tree or patch file,
// on its roads as the program has them (one session kept for a run of files), against `curl -o`.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bench/BenchServer.h"
#include "net/HttpSession.h"
#include "net/MyCurl.h"
#include "net/RequestRoads.h"

namespace {

const char* const kBody = R"({"pid":"ZLM","app_key":"tw.example.qx","app_ver":"21","platform":"WINDOWS",)"
                          R"("device":"PC","hid":"0A1B2C3D4E5F","uid":"0A1B2C3D4E5F","tree_ver":"00000000000000"})";
constexpr int kCurlPosts = 500;

BenchServer& Server() {
    static BenchServer server({"--https", "0"});
    static const bool trusted = [] { return ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1) == 0; }();
    (void)trusted;
    return server;
}

std::string Url() {
    return "https://127.0.0.1:" + std::to_string(Server().Port("https")) + "/v1/getTree";
}

constexpr std::size_t kFileBytes = 50 * 1024;
constexpr int kCurlGets = 500;

// A data folder holding only files/get50k.bin, removed at exit.
struct FileFolder {
    std::filesystem::path path;
    FileFolder() {
        char folder[] = "/tmp/qx-bench-files-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        path = folder;
        std::filesystem::create_directories(path / "files");
        std::string bytes(kFileBytes, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream(path / "files" / "get50k.bin", std::ios::binary) << bytes;
        std::filesystem::create_directories(path / "out");
    }
    ~FileFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

FileFolder& Files() {
    static FileFolder files;
    return files;
}

BenchServer& FileServer() {
    static BenchServer server({"--https", "0", "--data", Files().path.string()});
    static const bool trusted = [] { return ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1) == 0; }();
    (void)trusted;
    return server;
}

std::string FileUrl() {
    return "https://127.0.0.1:" + std::to_string(FileServer().Port("https")) + "/files/get50k.bin";
}

bool HasWholeFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == kFileBytes;
}

void BM_SharedSessionJsonPost(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    CreateSharedHttpSession();
    const std::string url = Url();
    const std::string body = kBody;
    CStringA response;
    CString error;
    for (auto _ : state) {
        if (CMyCurl::RequestJSON(CMyCurl::Shared, url, body, response, error) != CMyCurl::kSuccess) {
            state.SkipWithError("post failed");
            break;
        }
        benchmark::DoNotOptimize(response.GetString());
    }
    state.SetItemsProcessed(state.iterations());
    DestroySharedHttpSession();
}
BENCHMARK(BM_SharedSessionJsonPost)->UseRealTime();

// One iteration: one curl process posting kCurlPosts times; the time reported is per post.
void BM_CurlProgramJsonPost(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    std::vector<std::string> arguments = {"curl", "-s", "--cacert", Server().CaFile(), "-d", kBody};
    for (int i = 0; i < kCurlPosts; ++i)
        arguments.push_back(Url());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int status = -1;
        if (::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) == 0)
            ::waitpid(pid, &status, 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        posix_spawn_file_actions_destroy(&actions);
        if (status != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(took.count() / kCurlPosts);
    }
    state.SetItemsProcessed(state.iterations() * kCurlPosts);
}
BENCHMARK(BM_CurlProgramJsonPost)->UseManualTime()->Iterations(10);

void BM_DownloadSessionFileGet(benchmark::State& state) {
    if (!FileServer().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    ScopedDownloadSession session;
    const CString url(FileUrl().c_str());
    const CString folder((Files().path / "out").c_str());
    CString error;
    for (auto _ : state) {
        if (!DownloadTreeOrPatchFile(url, folder, L"get50k.bin", error)) {
            state.SkipWithError("download failed");
            break;
        }
    }
    if (!HasWholeFile(Files().path / "out" / "get50k.bin"))
        state.SkipWithError("the file is not whole");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_DownloadSessionFileGet)->UseRealTime();

// One iteration: one curl process fetching the file kCurlGets times into the same file; the time reported
// is per GET.
void BM_CurlProgramFileGet(benchmark::State& state) {
    if (!FileServer().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    const std::string target = (Files().path / "out" / "curl.bin").string();
    std::vector<std::string> arguments = {"curl", "-s", "--cacert", FileServer().CaFile()};
    for (int i = 0; i < kCurlGets; ++i) {
        arguments.push_back("-o");
        arguments.push_back(target);
        arguments.push_back(FileUrl());
    }
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int status = -1;
        if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) == 0)
            ::waitpid(pid, &status, 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (status != 0 || !HasWholeFile(target)) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(took.count() / kCurlGets);
    }
    // Rates per GET, as the times are.
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileBytes));
}
BENCHMARK(BM_CurlProgramFileGet)->UseManualTime()->Iterations(10);

} // namespace
