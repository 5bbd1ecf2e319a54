// Soak run: the program's server road and a quote grid kept busy for N minutes on a real X server, with the
// process's resident memory, descriptors, threads and X resources sampled every minute.
//
// The queued connection runs against the test server with its 10-second heartbeat; the telegram functions
// go the main window's road (a one-shot multimedia timer into DispatchTelegram) twice a second; a skinned
// dialog holds a grid of 60 symbols that takes 100 quote updates a second, each repainted.
//
// With --watch PID it puts no load on anything and only samples that process the same way (the whole
// program, run by scripts/soak next to this one).
//
//   soak_quotes [--minutes N] [--warmup S] [--quotes N] [--watch PID]     (DISPLAY must name an X server)

#include "app/Stream.h"
#include "bench/BenchServer.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/DuiGridCtrl.h"
#include "net/TelegramRegistry.h"
#include "net/VXPSocketManager.h"
#include "platform/sys/MMTimer.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/x11/X11Backend.h"

#include <X11/Xlib.h>
#ifdef QX_SOAK_XRES
#include <X11/extensions/XRes.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 60;

struct Options {
    double minutes{30};
    int warmupSeconds{60};
    int quotesPerSecond{100};
    pid_t watch{0};
};

// A value of -1 in the X fields means "not measured", which PrintSample and ReportGrowth read to
// choose their columns, while 0 is a real count.
struct Sample {
    double minute{0};
    long rssKb{0};
    int fds{0};
    int threads{0};
    long xResources{-1};
    long xWindows{-1};
    long xPixmaps{-1};
};

// The process sampled: this one, or the one watched.
pid_t g_sampled = ::getpid();

std::string ProcPath(const char* name) {
    return "/proc/" + std::to_string(g_sampled) + "/" + name;
}

// Reads one number from the process's status file, or gives -1 when the file cannot be opened or
// has no such key. With key "VmRSS", a line "VmRSS:   5120 kB" gives 5120, since atol skips the
// blanks and stops at the unit.
long StatusValue(const char* key) {
    std::ifstream in(ProcPath("status"));
    std::string line;
    const std::size_t length = std::strlen(key);
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so a longer key that merely begins with the same
        // letters does not match.
        if (line.compare(0, length, key) == 0 && line.size() > length && line[length] == ':')
            return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir(ProcPath("fd").c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++count;
        }
        ::closedir(dir);
    }
    // Opening the directory adds an entry to the list only when the process reads its own; a
    // watched process's list is counted as it stands.
    return g_sampled == ::getpid() ? count - 1 : count; // less the directory's own descriptor
}

// The X resources this process holds, asked on a connection of the sampler's own (which is left out).
void SampleX(Display* display, Sample& sample) {
    // Without a connection the three X fields keep their -1, and the sample is still good for
    // memory, descriptors and threads.
    if (!display)
        return;
#ifdef QX_SOAK_XRES
    // Client 0 asks about all clients of the server, and the mask asks for the process id of each.
    XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display, 1, &all, &count, &ids) != Success)
        return;
    // The fields move from -1 to 0 only once the query has succeeded, so a failed query stays
    // apart from a process that holds nothing.
    sample.xResources = 0;
    sample.xWindows = 0;
    sample.xPixmaps = 0;
    const Atom window = XInternAtom(display, "WINDOW", False);
    const Atom pixmap = XInternAtom(display, "PIXMAP", False);
    for (long i = 0; i < count; ++i) {
        // A process may have several connections, each a client of its own, so the counts are
        // added up over all that carry its id.
        if (XResGetClientPid(&ids[i]) != g_sampled)
            continue;
        // The sampler's own connection counts too; it creates nothing, so it adds a constant.
        int types = 0;
        XResType* list = nullptr;
        // This call answers nonzero on success, unlike the client-id query above.
        if (!XResQueryClientResources(display, ids[i].spec.client, &types, &list))
            continue;
        for (int t = 0; t < types; ++t) {
            // The total takes in every resource type, windows and pixmaps included; the two counts
            // below are parts of it, not additions to it.
            sample.xResources += list[t].count;
            if (list[t].resource_type == window)
                sample.xWindows += list[t].count;
            else if (list[t].resource_type == pixmap)
                sample.xPixmaps += list[t].count;
        }
        XFree(list);
    }
    XResClientIdsDestroy(count, ids);
#else
    // Without the resource extension's library: every window on the server, this process's among them.
    std::vector<Window> pending{DefaultRootWindow(display)};
    // Walks the window tree with a stack of windows still to be asked. Each answer adds its direct
    // children, so the root itself is not counted: a root with two children, one of which has
    // three, gives 5.
    sample.xWindows = 0;
    while (!pending.empty()) {
        Window parent = pending.back();
        pending.pop_back();
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, parent, &root, &up, &children, &n))
            continue;
        sample.xWindows += n;
        pending.insert(pending.end(), children, children + n);
        if (children)
            XFree(children);
    }
#endif
}

Sample TakeSample(double minute, Display* display) {
    Sample sample;
    sample.minute = minute;
    sample.rssKb = StatusValue("VmRSS");
    sample.threads = static_cast<int>(StatusValue("Threads"));
    sample.fds = OpenDescriptors();
    SampleX(display, sample);
    return sample;
}

void PrintSample(const Sample& s) {
    std::printf("%6.1f  %9.1f  %5d  %7d", s.minute, s.rssKb / 1024.0, s.fds, s.threads);
    // The choice of columns must agree with PrintHeader: three X columns with the resource
    // extension, windows alone without it, and none when nothing was measured.
    if (s.xResources >= 0)
        std::printf("  %6ld  %7ld  %7ld", s.xResources, s.xWindows, s.xPixmaps);
    else if (s.xWindows >= 0)
        std::printf("  %7ld", s.xWindows);
    std::printf("\n");
    // Pushed out at once, so a long run sent to a file or pipe can be followed sample by sample.
    std::fflush(stdout);
}

// A folder with the grid dialog's skin: index and one dialog.
std::string WriteSkin() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/qx-soak-XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    fs::create_directories(fs::path(folder) / "xml");
    std::ofstream(fs::path(folder) / "xml" / "resource.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
           "  <res type=\"xml\" name=\"dlg_soak\" file=\"soak.xml\"/>\n</root>\n";
    // This stream closes when the function returns, so the dialog file is complete before the
    // caller loads the skin.
    std::ofstream xml(fs::path(folder) / "xml" / "soak.xml");
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<dlg name=\"soak\" title=\"QX soak\" width=\"520\" height=\"760\" crbk=\"32,38,46\">\n"
           " <body>\n"
           "  <gridctrl name=\"quotes\" pos=\"10,10,-10,-10\" header-height=\"26\" row-height=\"20\"\n"
           "            crtext=\"230,230,230\">\n"
           "   <column title=\"Symbol\" width=\"100\"/><column title=\"Price\" width=\"120\"/>\n"
           "   <column title=\"Change\" width=\"120\"/><column title=\"Volume\" width=\"140\"/>\n";
    // The ids run from 1101 to 1160, the same codes that PostTelegram asks for; both derive from
    // kRows.
    for (int row = 0; row < kRows; ++row) {
        xml << "   <row id=\"" << 1101 + row << "\"><item title=\"" << 1101 + row
            << "\"/><item title=\"100.00\"/><item title=\"0.00\"/><item title=\"0\"/></row>\n";
    }
    xml << "  </gridctrl>\n </body>\n</dlg>\n";
    return folder;
}

// Telegrams in flight: at most one at a time, as a module waits for its completion before the next.
std::atomic<bool> g_telegramBusy{false};
std::atomic<long> g_telegramsDone{0};
std::atomic<long> g_telegramsFailed{0};

// Sends one telegram unless another is still in flight, in which case this number is skipped. Once
// the timer is set, the telegram belongs to DispatchTelegram's side and must not be touched here
// again.
void PostTelegram(long number) {
    // Testing and setting the flag is one atomic step, and the completion may clear it from
    // another thread.
    if (g_telegramBusy.exchange(true))
        return;
    auto* telegram = new SVXPTCPMessageInfo;
    // Even numbers ask for eight codes in a window that moves one symbol each time and wraps at
    // the last row; odd ones send telegram 1025 with an empty request. Number 110 starts at row 55
    // and asks for 1156 to 1160, then 1101 to 1103.
    if (number % 2 == 0) {
        telegram->telegramId = 1024;
        std::vector<CString> list;
        for (int i = 0; i < 8; ++i) {
            CString code;
            code.Format(L"%d", 1101 + static_cast<int>((number / 2 + i) % kRows));
            list.push_back(code);
        }
        telegram->request << list;
    } else {
        telegram->telegramId = 1025;
    }
    telegram->completion = [](bool success, utility::CStream&) {
        (success ? g_telegramsDone : g_telegramsFailed).fetch_add(1);
        // Cleared after the count, so the next telegram can start only when this one has been
        // recorded. Until the completion runs, every later post is skipped.
        g_telegramBusy = false;
    };
    // A result of 0 means no timer was set, so the callback will not run: the telegram is still
    // ours to delete, and the flag must be cleared here or no further telegram would go out.
    if (timeSetEvent(1, 1, &DispatchTelegram, reinterpret_cast<DWORD_PTR>(telegram), TIME_ONESHOT) == 0) {
        delete telegram;
        g_telegramBusy = false;
    }
}

// Every option takes a value, so a name in last place is refused, as is an unknown one. Text that
// is not a number reads as 0, which the range check at the end refuses for minutes and quotes.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        if (arg == "--minutes")
            options.minutes = std::atof(argv[++i]);
        else if (arg == "--warmup")
            options.warmupSeconds = std::atoi(argv[++i]);
        else if (arg == "--watch")
            options.watch = std::atoi(argv[++i]);
        else if (arg == "--quotes")
            options.quotesPerSecond = std::atoi(argv[++i]);
        else
            return false;
    }
    // The quote rate must be above zero because the main loop divides by it.
    return options.minutes > 0 && options.warmupSeconds >= 0 && options.quotesPerSecond > 0 && options.watch >= 0;
}

void PrintHeader() {
    std::printf("minute   RSS (MB)    fds  threads%s\n",
#ifdef QX_SOAK_XRES
                "  X res  windows  pixmaps"
#else
                "  windows"
#endif
    );
    std::fflush(stdout);
}

// The growth line; true when it is within the goal.
bool ReportGrowth(const std::vector<Sample>& samples) {
    // Needs at least one sample. Only the first and the last are compared, so a peak between them
    // that has gone again does not count.
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const long growthKb = last.rssKb - first.rssKb;
    std::printf("growth: RSS %+.2f MB (%ld kB -> %ld kB), fds %+d, threads %+d", growthKb / 1024.0, first.rssKb,
                last.rssKb, last.fds - first.fds, last.threads - first.threads);
    if (first.xResources >= 0)
        std::printf(", X resources %+ld, windows %+ld, pixmaps %+ld", last.xResources - first.xResources,
                    last.xWindows - first.xWindows, last.xPixmaps - first.xPixmaps);
    else if (first.xWindows >= 0)
        std::printf(", windows %+ld", last.xWindows - first.xWindows);
    // Growth of 2047 kB passes and 2048 does not, while one more descriptor, thread, X resource or
    // window fails at once. Fields that were not measured are -1 on both sides and so pass.
    // Pixmaps are judged only as part of the resource total.
    const bool good = growthKb < 2048 && last.fds <= first.fds && last.threads <= first.threads &&
                      last.xResources <= first.xResources && last.xWindows <= first.xWindows;
    std::printf(" -> %s\n", good ? "within the goal (under 2 MB, no handle growth)" : "OVER THE GOAL");
    std::fflush(stdout);
    return good;
}

// Samples another process every minute after the warm-up; 1 when it ends before the time is up.
int Watch(const Options& options, const char* displayName) {
    // Must come before the first sample: ProcPath, OpenDescriptors and SampleX all go by this id.
    g_sampled = options.watch;
    Display* sampler = XOpenDisplay(displayName);
    std::printf("soak: watching process %d for %.1f minutes after %d s warm-up\n", static_cast<int>(options.watch),
                options.minutes, options.warmupSeconds);
    PrintHeader();
    const auto warmupEnd = Clock::now() + std::chrono::seconds(options.warmupSeconds);
    // Counting in milliseconds keeps fractions of a minute: 0.5 becomes 30000.
    const auto end = warmupEnd + std::chrono::milliseconds(static_cast<long>(options.minutes * 60000));
    std::vector<Sample> samples;
    auto next = warmupEnd;
    bool alive = true;
    while (alive) {
        // Taking the earlier of the two gives a last sample at the very end. For 2.5 minutes the
        // samples fall at 0, 1, 2 and 2.5.
        std::this_thread::sleep_until(std::min(next, end));
        // Signal 0 delivers nothing and only tests whether the process can be signalled.
        alive = ::kill(options.watch, 0) == 0;
        const auto now = Clock::now();
        if (!alive)
            break;
        samples.push_back(TakeSample(std::chrono::duration<double>(now - warmupEnd).count() / 60.0, sampler));
        PrintSample(samples.back());
        if (now >= end)
            break;
        // Stepping from the planned time and not from now keeps late wake-ups from adding up.
        next += std::chrono::minutes(1);
    }
    if (sampler)
        XCloseDisplay(sampler);
    if (!alive) {
        std::printf("soak: process %d ended before the time was up\n", static_cast<int>(options.watch));
        return 1;
    }
    return ReportGrowth(samples) ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: soak_quotes [--minutes N] [--warmup SECONDS] [--quotes PER_SECOND] "
                             "[--watch PID]\n");
        return 2;
    }
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) {
        std::fprintf(stderr, "soak: DISPLAY is not set\n");
        return 2;
    }
    // Branches off before the server, socket manager or dialog is created, so watching adds no
    // load of its own.
    if (options.watch)
        return Watch(options, displayName);

    BenchServer server({"--tcp", "queued:0"});
    if (!server.Ready()) {
        std::fprintf(stderr, "soak: the test server did not start\n");
        return 1;
    }
    RegisterTelegramFunctions();
    {
        std::vector<VXPServerEntry> servers = {{L"127.0.0.1", server.Port("tcp queued plain"), 1}};
        VXPSocketManager::Identity identity{L"ZLM", L"tw.example.qx", L"21", L"WINDOWS", L"0A1B2C3D4E5F",
                                            L"Debian 12"};
        StartVXPSocketManager(std::make_shared<VXPSocketManager>(std::move(servers), false, identity));
    }

    auto backend = platform::CreateX11Backend(displayName);
    if (!backend) {
        std::fprintf(stderr, "soak: no X server at %s\n", displayName);
        return 1;
    }
    platform::SetWindowBackend(backend);
    const std::string skin = WriteSkin();
    DuiSystem::SetPlatformPath(CString(skin.c_str()) + L"/");
    new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
    CDlgBase* dialog = DuiSystem::Instance()->CreateDuiDialog(L"dlg_soak", nullptr, L"", FALSE);
    // Null covers three cases: no dialog, no control named "quotes", or a control of another
    // class.
    auto* grid = dialog ? dynamic_cast<CDuiGridCtrl*>(dialog->GetControl(L"quotes")) : nullptr;
    if (!grid) {
        std::fprintf(stderr, "soak: the grid dialog did not load\n");
        return 1;
    }
    dialog->ShowWindow(SW_SHOW);
    Display* sampler = XOpenDisplay(displayName);

    // The fixed seed gives the same sequence of random numbers in every run, so runs can be
    // compared.
    std::mt19937 random(26);
    std::vector<double> prices(kRows, 100.0);
    std::vector<long> volumes(kRows, 0);
    long quotes = 0;
    long telegramsPosted = 0;
    std::vector<Sample> samples;
    bool connectedAtStart = false;

    const auto begin = Clock::now();
    // The load starts at once but sampling only here, which keeps start-up growth out of the first
    // sample.
    const auto warmupEnd = begin + std::chrono::seconds(options.warmupSeconds);
    const auto end = warmupEnd + std::chrono::milliseconds(static_cast<long>(options.minutes * 60000));
    auto nextTelegram = begin;
    auto nextSample = warmupEnd;
    auto quoteClock = begin;
    std::printf("soak: %.1f minutes after %d s warm-up, %d quotes/s into a %d-row grid, telegrams 2/s, "
                "heartbeat 10 s\n",
                options.minutes, options.warmupSeconds, options.quotesPerSecond, kRows);
    PrintHeader();

    for (;;) {
        const auto now = Clock::now();
        platform::headless::PumpMessages();
        // Quotes due by now at the set rate, each a new price, change and volume on a random row.
        const long due = static_cast<long>(std::chrono::duration<double>(now - quoteClock).count() *
                                           options.quotesPerSecond);
        for (long i = 0; i < due; ++i) {
            const int row = static_cast<int>(random() % kRows);
            // The step lies between -0.50 and +0.50 in units of 0.05, and the price is held at
            // 1.00 or above.
            const double step = (static_cast<int>(random() % 21) - 10) * 0.05;
            prices[row] = std::max(1.0, prices[row] + step);
            volumes[row] += static_cast<long>(random() % 50 + 1);
            CString price;
            CString change;
            CString volume;
            price.Format(L"%.2f", prices[row]);
            change.Format(L"%+.2f", prices[row] - 100.0);
            volume.Format(L"%ld", volumes[row]);
            // Cell colours are ARGB: red up, green down.
            const DWORD colour = prices[row] >= 100.0 ? 0xFFE63C3Cu : 0xFF28BE5Au;
            grid->SetSubItem(row, 1, price, L"", FALSE, -1, colour);
            grid->SetSubItem(row, 2, change, L"", FALSE, -1, colour);
            grid->SetSubItem(row, 3, volume);
            grid->RedrawCell(row, 1);
            grid->RedrawCell(row, 2);
            grid->RedrawCell(row, 3);
            ++quotes;
        }
        // The clock moves on only by the time the sent quotes stand for, so the rest carries over.
        // At 100 a second, 12 ms gives one quote and moves the clock 10 ms, leaving 2 ms for the
        // next pass.
        if (due > 0)
            quoteClock += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                static_cast<double>(due) / options.quotesPerSecond));
        if (now >= nextTelegram) {
            // The number goes up even when the post is skipped, so telegramsPosted counts
            // attempts.
            PostTelegram(telegramsPosted++);
            nextTelegram += std::chrono::milliseconds(500);
        }
        // Tested before the minute sample, so one that falls due at the end is not taken twice;
        // the sample after the loop stands for it.
        if (now >= end)
            break;
        if (now >= nextSample) {
            if (samples.empty())
                connectedAtStart = IsVXPSocketManagerConnected();
            samples.push_back(TakeSample(std::chrono::duration<double>(now - warmupEnd).count() / 60.0, sampler));
            PrintSample(samples.back());
            nextSample += std::chrono::minutes(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This sample is taken on every run that reaches the end, so ReportGrowth never gets an empty
    // list. It carries the planned minute, not the measured one.
    samples.push_back(TakeSample(options.minutes, sampler));
    PrintSample(samples.back());

    // Both this time and the quote count include the warm-up, so the rate printed covers the whole
    // run.
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    std::printf("quotes %ld (%.1f/s), telegrams %ld done, %ld failed, connected at start %s, at end %s\n", quotes,
                quotes / seconds, g_telegramsDone.load(), g_telegramsFailed.load(), connectedAtStart ? "yes" : "no",
                IsVXPSocketManagerConnected() ? "yes" : "no");
    const bool good = ReportGrowth(samples);

    if (sampler)
        XCloseDisplay(sampler);
    // The dialogs go first, while the system and window backend they were created under are still
    // in place.
    DuiSystem::Instance()->DestroyDialogsAndHandlers();
    DuiSystem::Release();
    DuiSystem::SetPlatformPath(L"");
    if (auto manager = ReleaseVXPSocketManager())
        manager->Stop();
    // The headless backend is put in before main gives up its own hold on the X11 one.
    platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
    backend.reset();
    std::error_code ignored;
    // The error_code form does not throw, so a folder that cannot be removed leaves the result
    // unchanged.
    fs::remove_all(skin, ignored);
    return good ? 0 : 3;
}
