// The program qx from start to its main window, on loopback against the test server, under Xvfb with
// openbox (started here), with the update stage finding nothing to do; then, once the main window's web pane
// has loaded its page, the resident memory and the CPU share of one core, the UI thread's wake-ups and the
// threads with the window at rest for 10 s, and whether a software GL is in the process; each stage of the
// program's own start-up timeline ("[Startup]" log lines, ms since its process started) is printed and kept
// as counters (at_: since the process started; took_: since the stage before). Five runs, with their minimum,
// median and maximum, and the load average. Then leaving: from the answer 確定 (Enter) to the process's end
// (leave_s; -1 when the question never came or the process did not end). Goals: the main window within the
// update walk's own timers (15 steps of 250 ms and its 1 s end on the queued road with nothing to fetch) plus
// the board's 1 s end, plus 1 s: 6.75 s; drawn within 0.5 s of showing; 150 MB, 0.5 % and 5 wake-ups a second at rest; leaving within 1 s
// beyond the closing box's own 2 s wait.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int outFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The extra entries replace the environment's own (a machine's SSL_CERT_FILE would hide the test server's
    // authority, since the first entry of a name is the one read).
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extraEnv.begin(), extraEnv.end(), [&](const std::string& x) { return x.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    pid_t pid = 0;
    const int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : 0;
}

void Stop(pid_t pid) {
    if (pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The first line of the child's output that starts with `key`, read until "ready".
std::string ReadUntilReady(int fd, const std::string& key, std::string& all) {
    char c;
    std::string line, found;
    pollfd in{fd, POLLIN, 0};
    while (poll(&in, 1, 10000) > 0 && read(fd, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        all += line + "\n";
        if (line.rfind(key, 0) == 0 && found.empty())
            found = line.substr(key.size());
        if (line == "ready")
            break;
        line.clear();
    }
    return found;
}

long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

long ResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Context switches of the process's first (UI) thread: each is a wake-up after a wait.
long UiThreadSwitches(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
            total += std::stol(line.substr(line.find(':') + 1));
    return total;
}

// Whether the process has a software GL rasteriser mapped (the engine's, which it would not need offscreen).
bool SoftwareGlMapped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);)
        if (line.find("libLLVM") != std::string::npos || line.find("swrast_dri") != std::string::npos)
            return true;
    return false;
}

// Lines of the trade module's trace that say the web pane's page loaded.
std::size_t PageLoads(const fs::path& trace) {
    std::ifstream in(trace);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("trade page loaded result=0", 0) == 0)
            ++count;
    return count;
}

long Threads(pid_t pid) {
    long count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        ++count;
    return count;
}

// The program's start-up timeline lines ("[Startup] <stage> <n> ms") in its logs, oldest first.
std::vector<std::string> TimelineLines(const fs::path& logFolder) {
    std::vector<std::string> lines;
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(logFolder, error))
        if (entry.path().filename().string().find("_msg.LOG") != std::string::npos)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::istringstream text(Capture("iconv -f UTF-16LE -t UTF-8 '" + file.string() + "' 2>/dev/null"));
        for (std::string line; std::getline(text, line);)
            if (const auto at = line.find("[Startup] "); at != std::string::npos) {
                line.erase(line.find_last_not_of("\r\n") + 1);
                lines.push_back(line.substr(at + 10));
            }
    }
    return lines;
}

// The X window whose title holds `name` in a `wmctrl -l` listing; 0 when none does.
long WindowNamed(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (line.find(name) != std::string::npos)
            return std::strtol(line.c_str(), nullptr, 16);
    return 0;
}

// Waits until the X window `id` holds the keyboard focus; false after 5 s. (xdotool's own wait for a focus
// asks for the focus itself, which would hide a question that never takes it.)
bool WaitForFocus(const std::string& display, long id) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    const std::string focus = "DISPLAY=" + display + " xdotool getwindowfocus 2>/dev/null";
    while (std::atol(Capture(focus).c_str()) != id) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A returning user's start: the licence was agreed to at an earlier one, so no question waits for an answer
// (a fresh build folder would otherwise stop at it until the bench gives up).
void AgreeToLicence(const fs::path& note) {
    std::string text;
    {
        std::ifstream in(note);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (text.find("licenseCheck=1") != std::string::npos)
        return;
    if (!text.empty() && text.back() != '\n')
        text += "\r\n";
    if (const auto section = text.find("[VerInfo]"); section != std::string::npos)
        text.insert(text.find('\n', section) + 1, "licenseCheck=1\r\n");
    else
        text += "[VerInfo]\r\nlicenseCheck=1\r\n";
    fs::create_directories(note.parent_path());
    std::ofstream(note, std::ios::trunc) << text;
}

void BM_StartToMainWindow(benchmark::State& state) {
    const fs::path build = QX_BENCH_BUILD_DIR;
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten",
                              "tcp"},
                             {});
    close(fds[1]);
    std::string number, ignored;
    {
        char c;
        pollfd in{fds[0], POLLIN, 0};
        while (poll(&in, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
    }
    close(fds[0]);
    const std::string display = ":" + number;
    const pid_t openbox = Spawn({"openbox"}, {"DISPLAY=" + display});
    const fs::path runtime = build / "bench-run";
    fs::create_directories(runtime);
    int out[2];
    if (pipe(out) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t server = Spawn({(build / "tools/testserver/testserver").string(), "--https", "0", "--tcp", "queued:0",
                                "--tcp", "fenwa:0", "--cert-dir", (runtime / "ca").string()},
                               {}, out[1]);
    close(out[1]);
    std::string serverText;
    const std::string https = ReadUntilReady(out[0], "https ", serverText);
    const std::string ca = (runtime / "ca/ca.pem").string();
    // The queued road's address, as scripts/run names it: "tcp queued <kind> <address>".
    std::string queued;
    std::istringstream lines(serverText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, name, mode, address;
        if (fields >> kind >> name >> mode >> address && kind == "tcp" && name == "queued") {
            queued = address;
            break;
        }
    }
    std::ofstream(build / "qx/SYS/SET/VXP.ini") << "[SYS]\nVXP=https://" << https << "\nKWQ=" << queued << "\n";
    AgreeToLicence(build / "qx/USER/UPDATE/UpdateNote.ini");

    for (auto _ : state) {
        // The window in its first layout, the one with the web pane, whatever layout an earlier run chose.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(build / "qx/USER/SCR", ignored))
            if (entry.path().filename().string().ends_with("_toolbar_split.json"))
                fs::remove(entry.path(), ignored);
        const std::size_t timelineBefore = TimelineLines(build / "qx/Log").size();
        const std::size_t loadsBefore = PageLoads(build / "qx/Log/Ombrix.log");
        const auto start = std::chrono::steady_clock::now();
        const pid_t qx = Spawn({(build / "qx/qx").string()},
                               {"DISPLAY=" + display, "SSL_CERT_FILE=" + ca, "QX_TRADE_AUTOLOGIN=1"});
        const std::string list = "DISPLAY=" + display + " wmctrl -l 2>/dev/null";
        while (Capture(list).find("QX 證券期貨") == std::string::npos &&
               std::chrono::steady_clock::now() - start < 30s)
            std::this_thread::sleep_for(10ms);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["start_s"] = seconds;

        // At rest means with the web pane's page loaded (or given up on after 30 s) and 2 s to settle.
        while (PageLoads(build / "qx/Log/Ombrix.log") == loadsBefore && std::chrono::steady_clock::now() - start < 30s)
            std::this_thread::sleep_for(50ms);
        state.counters["web_pane_loaded"] = PageLoads(build / "qx/Log/Ombrix.log") > loadsBefore ? 1 : 0;
        std::this_thread::sleep_for(2s);
        // Each stage of the start as the program logged it, time since its process started.
        // "at_" is the time since the process started, "took_" the time since the stage before it.
        const std::vector<std::string> timeline = TimelineLines(build / "qx/Log");
        double previous = 0;
        for (std::size_t i = timelineBefore; i < timeline.size(); ++i) {
            const auto space = timeline[i].rfind(' ', timeline[i].size() - 4);
            std::string name = timeline[i].substr(0, space);
            std::replace(name.begin(), name.end(), ' ', '_');
            const double at = std::atof(timeline[i].c_str() + space + 1);
            std::printf("  start-up: %-16s at %6.0f ms, took %5.0f ms\n", name.c_str(), at, at - previous);
            state.counters["at_" + name] = at;
            state.counters["took_" + name] = at - previous;
            previous = at;
        }
        // Shown to drawn: how long the main window stood on screen before its first full paint.
        if (state.counters.count("at_main_drawn") && state.counters.count("at_main_shown"))
            state.counters["drawn_after_shown_ms"] =
                state.counters["at_main_drawn"].value - state.counters["at_main_shown"].value;
        const long before = CpuTicks(qx);
        const long switchesBefore = UiThreadSwitches(qx);
        std::this_thread::sleep_for(10s);
        const long after = CpuTicks(qx);
        state.counters["idle_ui_wakeups_per_s"] = static_cast<double>(UiThreadSwitches(qx) - switchesBefore) / 10.0;
        state.counters["threads"] = static_cast<double>(Threads(qx));
        if (double load[3]; getloadavg(load, 3) == 3)
            state.counters["load1"] = load[0];
        state.counters["idle_cpu_pct"] = 100.0 * static_cast<double>(after - before) / sysconf(_SC_CLK_TCK) / 10.0;
        state.counters["rss_MB"] = static_cast<double>(ResidentKb(qx)) / 1024.0;
        state.counters["software_gl"] = SoftwareGlMapped(qx) ? 1 : 0;

        // Leaving as a user does: close the main window, answer the question with Enter, and time from the
        // answer to the process's end (the closing box itself waits 2 s before its shutdown work starts).
        Capture("DISPLAY=" + display + " wmctrl -c 'QX 證券期貨'");
        // The question is answered once its window is mapped and holds the keyboard, as a user would see it.
        const auto asked = std::chrono::steady_clock::now() + 20s;
        long question = 0;
        while (!question && std::chrono::steady_clock::now() < asked) {
            question = WindowNamed(Capture(list), "關閉程式");
            if (!question)
                std::this_thread::sleep_for(10ms);
        }
        const bool questionUp = question && WaitForFocus(display, question);
        const auto answered = std::chrono::steady_clock::now();
        if (questionUp)
            Capture("DISPLAY=" + display + " xdotool key Return");
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + 30s;
        bool ended = true;
        while (waitpid(qx, &status, WNOHANG) != qx) {
            if (std::chrono::steady_clock::now() > end) {
                Stop(qx);
                ended = false;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        const double leave = std::chrono::duration<double>(std::chrono::steady_clock::now() - answered).count();
        state.counters["leave_s"] = questionUp && ended ? leave : -1;
        state.counters["leave_beyond_closing_wait_s"] = questionUp && ended ? leave - 2.0 : -1;
    }
    close(out[0]);
    Stop(server);
    Stop(openbox);
    Stop(xvfb);
}
double Least(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
double Most(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}
BENCHMARK(BM_StartToMainWindow)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", &Least)
    ->ComputeStatistics("max", &Most)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
