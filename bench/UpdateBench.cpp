// The update's downloads from the test server on loopback: 200 patch files of 50 KB, fetched by the
// patch-file worker, and the whole update dialog with its real 250 ms step timer. Meanwhile a 10 ms timer
// of the UI thread measures the longest gap between its ticks ("ui_gap_ms"): how long a message posted to
// the UI thread could have waited.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/SingletonManager.h"
#include "app/VersionControl.h"
#include "bench/BenchServer.h"
#include "dui/core/DuiSystem.h"
#include "net/HttpSession.h"
#include "net/PatchFileList.h"
#include "net/RequestIdentity.h"
#include "net/ServerDirectory.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "screens/DuiHandlerPatch.h"

namespace {

namespace fs = std::filesystem;
// Together 200 files of 51,200 bytes, or 10,240,000 bytes for each full download.
constexpr int kFiles = 200;
constexpr std::size_t kFileSize = 50 * 1024;

// Builds the server's data on the first call and returns the same folder afterwards: the patch
// files under files/, and under https/ the ready-made answer that lists them.
fs::path DataFolder() {
    static const fs::path folder = [] {
        char name[] = "/tmp/qx-update-bench-XXXXXX";
        fs::path made = ::mkdtemp(name) ? fs::path(name) : fs::path();
        fs::create_directories(made / "https");
        fs::create_directories(made / "files/patch/DAT");
        std::string list;
        const std::string bytes(kFileSize, 'x');
        for (int i = 0; i < kFiles; ++i) {
            const std::string file = "DAT/F" + std::to_string(i) + ".dat";
            std::ofstream(made / ("files/patch/" + file), std::ios::binary) << bytes;
            // A comma goes before each entry but the first, giving
            // {"name":"DAT/F0.dat","ver":"1"},{"name":"DAT/F1.dat","ver":"1"} and so on.
            list += std::string(list.empty() ? "" : ",") + R"({"name":")" + file + R"(","ver":"1"})";
        }
        std::ofstream(made / "https/getFileList.json")
            << R"({"code":"00000","ver":"20261201000000","path":"/patch/","list":[)" << list << "]}";
        return made;
    }();
    return folder;
}

// The server starts on the first call and is shared by both benchmarks of this file until the
// process exits.
BenchServer& Server() {
    static BenchServer server({"--https", "0", "--data", DataFolder().string()});
    // Runs once, after the server exists, since the path comes from it. OpenSSL takes its default
    // certificate file from this variable, so it has to be set before the HTTP session loads its
    // certificates.
    static const bool trusted = [] { return ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1) == 0; }();
    (void)trusted;
    return server;
}

// A fresh program folder pointed at the server, on the HTTPS road.
fs::path PrepareProgramFolder() {
    static const fs::path folder = fs::path(Server().Folder()) / "program";
    // Emptied on each call, so that files downloaded in an earlier pass cannot shorten the next
    // one.
    fs::remove_all(folder);
    fs::create_directories(folder / "SYS/SET");
    fs::create_directories(folder / "USER/UPDATE");
    // Written anew because the server's port is known only at run time.
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\r\nVXP=https://127.0.0.1:" << Server().Port("https") << "\r\n";
    // From here on, process-wide state is put back to its start: identity, server information,
    // file list and server selection would otherwise carry over from the pass before.
    RequestIdentity& id = GetRequestIdentity();
    id = RequestIdentity{};
    id.programFolder = platform::FromUtf8(folder.string());
    id.applicationKey = L"tw.example.qx";
    id.applicationVersion = L"21";
    id.hardwareId = L"0A1B2C3D4E5F";
    id.machineUuid = L"4C4C4544-0031-3510";
    id.osText = L"Debian 12";
    VXP::GetVXPInfo() = VXP::_VXP{};
    VXP::GetPatchFileList() = VXP::PatchFileList{};
    ResetServerSelection();
    CSingletonManager::GetService<CVersionControl>()->switches.insert(L"http");
    return folder;
}

// The longest gap between the ticks of a 10 ms timer of the calling thread while it lives.
struct UiGapProbe {
    // Measures from its first tick, so building the dialog before its loop runs is not counted.
    UiGapProbe() {
        s_started = false;
        s_longest = 0;
        // A timer without a window calls back from this thread's message loop, so a busy thread
        // delays the tick. The first tick only sets the starting point; ticks at 0, 10 and 45 ms
        // then give gaps of 10 and 35, and 35 is kept.
        m_timer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            const auto now = std::chrono::steady_clock::now();
            if (s_started)
                s_longest = std::max(s_longest, std::chrono::duration<double, std::milli>(now - s_last).count());
            s_started = true;
            s_last = now;
        });
    }
    ~UiGapProbe() { ::KillTimer(nullptr, m_timer); }
    // The callback is a plain function pointer and can capture nothing, so its state is static.
    // Only one probe may therefore live at a time, and a new one clears the result of the last.
    static inline std::chrono::steady_clock::time_point s_last;
    static inline bool s_started{false};
    static inline double s_longest{0};
    UINT_PTR m_timer{0};
};

void BM_PatchFilesWorker(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    double longestGap = 0;
    for (auto _ : state) {
        PrepareProgramFolder();
        CString code;
        // Evaluated left to right up to the first failure: the worker needs the session and the
        // file list in place before it starts. None of this is inside the measured time.
        if (!GetInfo(code) || !CreateSharedHttpSession() || !GetFileList(code)) {
            state.SkipWithError("the server did not answer");
            return;
        }
        auto cell = std::make_shared<PatchTaskCell>();
        // Called before the thread starts, because the loop below ends as soon as the result is
        // something other than kRunning.
        cell->Begin();
        UiGapProbe probe;
        const auto start = std::chrono::steady_clock::now();
        // The thread holds its own shared pointer to the cell, so the cell lasts as long as the
        // worker uses it.
        std::thread worker([cell] { patchworker::DownloadPatchFiles(*cell, 0); });
        // This thread plays the UI thread: pumping is what lets the probe's timer tick, and the
        // short sleep keeps the loop from taking a whole core.
        while (cell->Read().result == PatchTaskCell::kRunning) {
            platform::headless::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        // The end is noticed by polling, so the time can include about a millisecond of sleep
        // after the last file.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        longestGap = std::max(longestGap, UiGapProbe::s_longest);
        if (cell->Read().result != PatchTaskCell::kSucceeded)
            state.SkipWithError("a download failed");
    }
    state.counters["files"] = kFiles;
    state.counters["ui_gap_ms"] = longestGap;
}
// Manual time reports only what SetIterationTime was given, which leaves out preparing the folder
// and fetching the list.
BENCHMARK(BM_PatchFilesWorker)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateDialogWholeRun(benchmark::State& state) {
    if (!Server().Ready()) {
        state.SkipWithError("no test server");
        return;
    }
    // The link names the running executable; the skins are looked for beside its folder, so
    // /build/bench/prog leads to /build/qx.
    const fs::path skins = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "qx";
    DuiSystem::SetPlatformPath(platform::FromUtf8(skins.string()) + L"/");
    // The pointer is not kept: the system is reached through DuiSystem::Instance() and given up by
    // Release() at the end.
    new DuiSystem(nullptr, nullptr, 0, L"./SYS/SET/Patch.ui", 1116, 102, L"");
    double longestGap = 0;
    for (auto _ : state) {
        PrepareProgramFolder();
        CDuiHandlerPatch::Hooks hooks;
        // Does nothing, so that the identity set by PrepareProgramFolder() stays in force.
        hooks.initRequestIdentity = [] {};
        // Answers at once in place of a message box, which would wait for a user who is not there.
        hooks.messageBox = [](const CString&, UINT, int, int, const CString&, const CString&) { return IDNO; };
        UiGapProbe probe;
        const auto start = std::chrono::steady_clock::now();
        const int result = CDuiHandlerPatch::Run(L"2.1.0", std::move(hooks));
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        longestGap = std::max(longestGap, UiGapProbe::s_longest);
        if (result != 1)
            state.SkipWithError("the update did not succeed");
    }
    state.counters["ui_gap_ms"] = longestGap;
    // Dialogs and handlers are destroyed while the system still exists, and the shared HTTP
    // session goes last.
    DuiSystem::Instance()->DestroyDialogsAndHandlers();
    DuiSystem::Release();
    DestroySharedHttpSession();
}
BENCHMARK(BM_UpdateDialogWholeRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
