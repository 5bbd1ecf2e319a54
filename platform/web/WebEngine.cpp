#include "platform/web/WebEngine.h"

#include "platform/sys/Thread.h"
#include "platform/web/EngineLibrary.h"
#include "platform/x11/X11Backend.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace web {
namespace {

struct Job {
    std::function<void()> work;
    std::function<void()> dead;
};

struct Engine {
    std::mutex lock;
    std::condition_variable changed;
    EngineState state{EngineState::NotStarted};
    std::string failure;
    std::deque<Job> jobs;
    bool drainScheduled{false};
    std::thread thread;
    std::thread::id threadId;
    GMainLoop* loop{nullptr};
    bool exitHookSet{false};
    // Set once a stop begins: later work fails at once, even when the engine never gets to the stop.
    bool stopping{false};
};

// The GPU render node the engine hands its page processes: a machine's own when it has one, else a file
// that is no device. Named here, it spares the engine asking a GL display for it in this process, which
// loads the system's GL driver (on a machine without a GPU a software one: some 45 MB and its own threads)
// for a view that never draws with GL.
const char* RenderNodeForPages() {
    static std::string node = [] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
            if (entry.path().filename().string().rfind("renderD", 0) == 0)
                return entry.path().string();
        return std::string("/dev/null");
    }();
    return node.c_str();
}

// A bus address naming a socket path, with the bytes an address may not hold as they are escaped.
std::string BusAddressOfSocket(const std::string& path) {
    std::string address = "unix:path=";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-_/.\\*", c)) {
            address += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", c);
            address += escaped;
        }
    }
    return address;
}

// Pages are drawn offscreen into the view's bitmap: the toolkit and the engine need no GL, which would load a
// software GL with its own threads and tens of MB. setenv is not safe once other threads may read the
// environment, so this runs while the process is still one thread: with the static objects, before main. A
// user's own choice stays.
const bool engineEnvironmentSet = [] {
    ::setenv("GDK_GL", "disable", 0);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", RenderNodeForPages(), 0);
    // The engine's memory-pressure monitor reads the system's memory figures every second on a thread of its
    // own, a wake-up a second for the life of the program; the views' pages are small enough to do without.
    ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
    // The toolkit's own texts (the file chooser) in the program's language. Its translations are not read in
    // the plain "C" locale, which a process without any locale setting has, so such a process reads messages in
    // the same locale's UTF-8 form.
    ::setenv("LANGUAGE", "zh_TW", 0);
    auto unset = [](const char* name) { return !std::getenv(name) || !*std::getenv(name); };
    if (unset("LC_ALL") && unset("LC_MESSAGES") && unset("LANG"))
        ::setenv("LC_MESSAGES", "C.UTF-8", 1);
    // With no session bus named, the toolkit's accessibility bridge and the engine would each have one
    // launched for them, through a fork of this whole process and its threads, for views that are never on
    // screen. The bus's usual place is named instead: a bus running there is found as before, and a missing one
    // at once. (A bus known only to an X server's autolaunch is no longer looked for.)
    if (unset("DBUS_SESSION_BUS_ADDRESS")) {
        const std::string folder = unset("XDG_RUNTIME_DIR") ? "/run/user/" + std::to_string(::getuid())
                                                            : std::string(std::getenv("XDG_RUNTIME_DIR"));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", BusAddressOfSocket(folder + "/bus").c_str(), 1);
    }
    // Without a session bus (a bare X server) the toolkit's settings store warns at every chooser; the chooser
    // keeps what it would store for the run.
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    return true;
}();

// Leaked on purpose: the engine thread may still be running while static objects are destroyed.
Engine& E() {
    static Engine* engine = new Engine;
    return *engine;
}

gboolean DrainJobs(gpointer) {
    Engine& e = E();
    for (;;) {
        Job job;
        {
            std::lock_guard guard(e.lock);
            if (e.jobs.empty()) {
                e.drainScheduled = false;
                return G_SOURCE_REMOVE;
            }
            job = std::move(e.jobs.front());
            e.jobs.pop_front();
        }
        if (job.work)
            job.work();
    }
}

// With the lock held: makes sure the engine thread will run the queue.
void ScheduleDrainLocked(Engine& e) {
    if (e.state != EngineState::Running || e.drainScheduled)
        return;
    e.drainScheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &DrainJobs, nullptr, nullptr);
}

void FailQueued(Engine& e, std::unique_lock<std::mutex>& held) {
    std::deque<Job> failed;
    failed.swap(e.jobs);
    held.unlock();
    for (Job& job : failed)
        if (job.dead)
            job.dead();
    held.lock();
}

// With the lock held, on the engine thread: the engine is stopped for good. The thread never ends: the
// engine's per-thread teardown, run as a thread ends, waits without limit on the engine's own IPC threads,
// which can be waiting for this thread's loop. Parked here, it goes with the process instead.
void StopAndPark(Engine& e, std::unique_lock<std::mutex>& held) {
    if (e.failure.empty())
        e.failure = "web engine stopped";
    e.state = EngineState::Stopped;
    FailQueued(e, held);
    e.changed.notify_all();
    std::condition_variable never;
    never.wait(held, [] { return false; });
}

gint PollWithFaultHandlersOnAltStack(GPollFD* fds, guint count, gint timeout) {
    platform::sys::RunFaultHandlersOnAltStack();
    return g_poll(fds, count, timeout);
}

void EngineMain() {
    Engine& e = E();
    const char* display = std::getenv("DISPLAY");
    std::string notLoaded;
    const auto begun = std::chrono::steady_clock::now();
    const bool loaded = display && *display && LoadEngineLibrary(&notLoaded);
    if (loaded)
        gdk_set_allowed_backends("x11");
    bool started = loaded && gtk_init_check(nullptr, nullptr);
    // A start this slow leaves every view blank meanwhile: worth a line when a page is reported missing.
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);
    if (took.count() >= 10)
        std::fprintf(stderr, "wke: the web engine took %lld s to start\n", static_cast<long long>(took.count()));
    std::unique_lock held(e.lock);
    if (started && e.stopping) {
        // Stopped while the toolkit was still starting: the loop never runs, and this thread (which may have
        // made engine objects already) stays parked.
        StopAndPark(e, held);
        return;
    }
    if (!started) {
        if (!display || !*display)
            e.failure = "no display (DISPLAY unset)";
        else if (!loaded)
            e.failure = notLoaded;
        else
            e.failure = std::string("cannot open display ") + display;
        std::fprintf(stderr, "wke: web engine did not start: %s\n", e.failure.c_str());
        e.state = EngineState::Failed;
        FailQueued(e, held);
        e.changed.notify_all();
        return;
    }
    // The views live in offscreen windows, which some X requests of the toolkit do not expect: an X error
    // there is no reason to end the program, as the toolkit's own handler would.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    // The toolkit's handler of a lost X server ends the process at once; the program's own connection tells it
    // instead, so that it can end as its close does.
    platform::KeepProcessWhenDisplayBreaks(gdk_x11_display_get_xdisplay(gdk_display_get_default()));
    // The script engine puts its fault handlers in front of the crash handler, off the alternate stack, when
    // its first script value comes (a page's message): each turn of the loop moves a handler that came onto it.
    g_main_context_set_poll_func(nullptr, &PollWithFaultHandlersOnAltStack);
    e.loop = g_main_loop_new(nullptr, FALSE);
    e.state = EngineState::Running;
    ScheduleDrainLocked(e);
    e.changed.notify_all();
    held.unlock();
    g_main_loop_run(e.loop);
    held.lock();
    g_main_loop_unref(e.loop);
    e.loop = nullptr;
    StopAndPark(e, held);
}

void StopAtExit() {
    StopEngine({});
}

} // namespace

void StartEngine() {
    Engine& e = E();
    std::lock_guard guard(e.lock);
    if (e.state != EngineState::NotStarted)
        return;
    e.state = EngineState::Starting;
    e.thread = platform::sys::StartThread([] { EngineMain(); });
    e.threadId = e.thread.get_id();
    if (!e.exitHookSet) {
        e.exitHookSet = true;
        std::atexit(&StopAtExit);
    }
}

void StopEngine(std::function<void()> cleanup) {
    Engine& e = E();
    std::unique_lock held(e.lock);
    e.stopping = true;
    if (e.failure.empty())
        e.failure = "web engine stopped";
    if (e.state == EngineState::Starting &&
        !e.changed.wait_for(held, std::chrono::seconds(20), [&] { return e.state != EngineState::Starting; }))
        std::fprintf(stderr, "wke: web engine still starting after 20 s (loading its library or the toolkit); "
                             "left running\n");
    if (e.state == EngineState::Running) {
        e.jobs.push_back(Job{[cleanup = std::move(cleanup)] {
                                 if (cleanup)
                                     cleanup();
                                 g_main_loop_quit(E().loop);
                             },
                             {}});
        ScheduleDrainLocked(e);
        const bool stopped =
            e.changed.wait_for(held, std::chrono::seconds(10), [&] { return e.state == EngineState::Stopped; });
        if (!stopped)
            std::fprintf(stderr, "wke: web engine did not stop in time; left running\n");
    }
    if (e.thread.joinable()) {
        // Only a thread that never ran the engine ends; one that did stays parked (or busy) for good.
        if (e.state == EngineState::Failed) {
            held.unlock();
            e.thread.join();
            held.lock();
        } else {
            e.thread.detach();
        }
    }
    if (e.state == EngineState::NotStarted)
        e.state = EngineState::Stopped;
}

EngineState GetEngineState() {
    std::lock_guard guard(E().lock);
    return E().state;
}

std::string EngineFailure() {
    std::lock_guard guard(E().lock);
    return E().failure;
}

void Post(std::function<void()> work, std::function<void()> dead) {
    Engine& e = E();
    {
        std::lock_guard guard(e.lock);
        if (!e.stopping && (e.state == EngineState::Starting || e.state == EngineState::Running)) {
            e.jobs.push_back(Job{std::move(work), std::move(dead)});
            ScheduleDrainLocked(e);
            return;
        }
    }
    if (dead)
        dead();
}

bool OnEngineThread() {
    return std::this_thread::get_id() == E().threadId;
}

} // namespace web
