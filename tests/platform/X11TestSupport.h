#pragma once
// An X server of the tests' own (Xvfb on a display number it picks itself, with the openbox window manager),
// and a fixture that runs the X11 backend on it and looks at the screen as another X program does.

#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/sys/Process.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/WinTestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace x11test {

// What a server or tool started for a test inherits: its standard streams, and `keep` moved to descriptor 3
// when given. Nothing else: a server holding a death test's status pipe made the test wait forever once the
// child that started it had died.
class SpawnFiles {
public:
    explicit SpawnFiles(int keep = -1) {
        posix_spawn_file_actions_init(&m_actions);
        if (keep >= 0)
            posix_spawn_file_actions_adddup2(&m_actions, keep, 3);
        posix_spawn_file_actions_addclosefrom_np(&m_actions, keep >= 0 ? 4 : 3);
    }
    ~SpawnFiles() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnFiles(const SpawnFiles&) = delete;
    SpawnFiles& operator=(const SpawnFiles&) = delete;
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Ends a server or tool the tests started: asked to end, then killed when it has not ended within 10 s, so that
// no test process waits for it at its exit. What it had to kill is said.
inline void EndChild(pid_t pid, const char* name) {
    kill(pid, SIGTERM);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        pollfd p{ended, POLLIN, 0};
        int ready;
        while ((ready = poll(&p, 1, 10000)) < 0 && errno == EINTR) {
        }
        close(ended);
        if (ready == 0) {
            std::fprintf(stderr, "%s (pid %d) did not end within 10 s of SIGTERM: killed\n", name, static_cast<int>(pid));
            kill(pid, SIGKILL);
        }
    }
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// A child process on the test's display, ended with its owner.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(std::vector<std::string> args, const std::string& display = {}) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0)
                env.emplace_back(*e);
        if (!display.empty())
            env.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        SpawnFiles files;
        if (posix_spawnp(&m_pid, argv[0], files.get(), nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        m_name = args.empty() ? std::string() : args[0];
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    bool Running() const { return m_pid != 0; }
    void Stop() {
        if (m_pid) {
            EndChild(m_pid, m_name.c_str());
            m_pid = 0;
        }
    }

private:
    pid_t m_pid{0};
    std::string m_name;
};

struct ServerOptions {
    std::string screen{"800x600x24"};
    int xftDpi{0}; // the Xft.dpi resource when not 0
    bool windowManager{true};
};

class XServer {
public:
    explicit XServer(const ServerOptions& options = {}) {
        if (!StartXvfb(options.screen))
            return;
        Display* dpy = XOpenDisplay(m_name.c_str());
        if (!dpy)
            return;
        if (options.xftDpi) {
            std::string resources = "Xft.dpi:\t" + std::to_string(options.xftDpi) + "\n";
            XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(resources.data()),
                            static_cast<int>(resources.size()));
            XSync(dpy, False);
        }
        if (options.windowManager)
            m_wmReady = StartWindowManager(dpy);
        XCloseDisplay(dpy);
    }
    ~XServer() {
        m_wm.reset();
        if (m_xvfb)
            EndChild(m_xvfb, "Xvfb");
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Running() const { return m_xvfb != 0; }
    bool WindowManagerRunning() const { return m_wmReady; }
    const char* Name() const { return m_name.c_str(); }

    // Runs an X tool against this display; answers its output, or nothing when it failed.
    std::optional<std::string> Run(const std::string& command) const {
        std::string line = "DISPLAY=" + m_name + " " + command + " 2>/dev/null";
        FILE* pipe = popen(line.c_str(), "r");
        if (!pipe)
            return std::nullopt;
        std::string out;
        std::array<char, 512> buf{};
        while (size_t n = fread(buf.data(), 1, buf.size(), pipe))
            out.append(buf.data(), n);
        int status = pclose(pipe);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return out;
    }

private:
    bool StartXvfb(const std::string& screen) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = "3"; // where SpawnFiles puts the pipe's end in the server
        // -noreset: the server would otherwise reset, refusing connections for a moment, whenever its last
        // client leaves, which happens between tests on a server without a window manager.
        const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp",      "-noreset", nullptr};
        pid_t pid;
        const SpawnFiles files(fds[1]);
        if (posix_spawnp(&pid, "Xvfb", files.get(), nullptr, const_cast<char**>(argv), environ) != 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        close(fds[1]);
        std::string number;
        pollfd in{fds[0], POLLIN, 0};
        char c;
        while (poll(&in, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            EndChild(pid, "Xvfb");
            return false;
        }
        m_xvfb = pid;
        m_name = ":" + number;
        return true;
    }

    bool StartWindowManager(Display* dpy) {
        m_wm = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, m_name);
        if (!m_wm->Running())
            return false;
        // Ready once it announces itself on the root window.
        Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            Atom type;
            int format;
            unsigned long count = 0, rest;
            unsigned char* data = nullptr;
            XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                               &rest, &data);
            if (data)
                XFree(data);
            if (count == 1)
                return ProbeWindowIsManaged(dpy);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // openbox announces itself before it takes on windows, and a window mapped in between stays unmapped: ready
    // once a probe window, mapped again until it is, has been taken on.
    static bool ProbeWindowIsManaged(Display* dpy) {
        Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        bool managed = false;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int round = 0; !managed && std::chrono::steady_clock::now() < until; ++round) {
            if (round % 10 == 0) {
                XUnmapWindow(dpy, probe);
                XMapWindow(dpy, probe);
                XSync(dpy, False);
            }
            XWindowAttributes a{};
            XGetWindowAttributes(dpy, probe, &a);
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            XQueryTree(dpy, probe, &root, &parent, &children, &n);
            if (children)
                XFree(children);
            managed = a.map_state == IsViewable && parent != root;
            if (!managed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XDestroyWindow(dpy, probe);
        XSync(dpy, False);
        return managed;
    }

    pid_t m_xvfb{0};
    std::unique_ptr<ChildProcess> m_wm;
    bool m_wmReady{false};
    std::string m_name;
};

// Runs the X11 backend on a server of its own (one a process, started by the first test that needs it).
// Whether `w`'s title is `name`.
inline bool HasName(Display* display, Window w, const std::string& name) {
    char* wmName = nullptr;
    if (!XFetchName(display, w, &wmName) || !wmName)
        return false;
    const bool match = name == wmName;
    XFree(wmName);
    return match;
}

// The first window under `w`, `w` included and depth first, that `match(window)` accepts; 0 when none does.
template <class Match> Window FindWindowWhere(Display* display, Window w, const Match& match) {
    if (match(w))
        return w;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i)
        found = FindWindowWhere(display, children[i], match);
    if (children)
        XFree(children);
    return found;
}

// The X11 backend on a server shared by the process, and `peer`, a connection of another program to look at the
// screen with. `Base` is the test's own fixture: it sets up on the backend, and tears down before the backend goes.
template <class Base> class X11FixtureOn : public Base {
protected:
    virtual const ServerOptions& Options() const {
        static const ServerOptions defaults;
        return defaults;
    }

    void SetUp() override {
        server = &Server();
        if (!server->Running())
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(server->WindowManagerRunning() || !Options().windowManager) << "openbox did not start";
        backend = platform::CreateX11Backend(server->Name());
        ASSERT_NE(backend, nullptr);
        platform::SetWindowBackend(backend);
        peer = XOpenDisplay(server->Name());
        ASSERT_NE(peer, nullptr);
        baseUp = true;
        Base::SetUp();
    }
    void TearDown() override {
        if (baseUp)
            Base::TearDown();
        if (peer)
            XCloseDisplay(peer);
        platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
        backend.reset();
    }

    // One server for each set of options, kept for the process.
    XServer& Server() {
        static std::map<std::string, std::unique_ptr<XServer>> servers;
        const ServerOptions& o = Options();
        auto& server = servers[o.screen + "/" + std::to_string(o.xftDpi) + "/" + std::to_string(o.windowManager)];
        if (!server)
            server = std::make_unique<XServer>(o);
        return *server;
    }

    // Pumps the program's messages (and with them the X events) until `done` or a time limit.
    template <class Pred> bool PumpUntil(Pred done, int ms = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The X window that shows `hwnd` (the program titles its windows), found as another program finds it.
    Window XidOf(HWND hwnd) {
        wchar_t title[256] = {};
        GetWindowTextW(hwnd, title, 255);
        std::string name = platform::ToUtf8(title).Str();
        Window found = 0;
        PumpUntil([&] {
            XSync(peer, False);
            found = FindByName(DefaultRootWindow(peer), name);
            return found != 0;
        });
        return found;
    }

    // Where the X window is on the screen and how large.
    RECT Geometry(Window xid) {
        XWindowAttributes a{};
        XGetWindowAttributes(peer, xid, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(peer, xid, DefaultRootWindow(peer), 0, 0, &x, &y, &child);
        return RECT{x, y, x + a.width, y + a.height};
    }

    static bool SameRect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != 0; }

    bool Viewable(Window xid) {
        XWindowAttributes a{};
        return XGetWindowAttributes(peer, xid, &a) && a.map_state == IsViewable;
    }

    // The X window that has the keyboard, as the server says.
    Window FocusedWindow() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(peer, &focus, &revert);
        return focus;
    }

    // Runs xdotool on the test's display; answers its exit status.
    int Xdotool(const std::string& arguments) {
        std::string command = "DISPLAY=" + std::string(server->Name()) + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    // The window the window manager has made active (its _NET_ACTIVE_WINDOW), 0 when none.
    Window ManagerActiveWindow() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(peer, DefaultRootWindow(peer), XInternAtom(peer, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &rest, &data);
        const Window active = data && format == 32 && count == 1 ? *reinterpret_cast<Window*>(data) : 0;
        if (data)
            XFree(data);
        return active;
    }

    std::string Xprop(Window xid, const std::string& properties) {
        return server->Run("xprop -id " + std::to_string(xid) + " " + properties).value_or("");
    }

    // The screen as another X program sees it, RGB.
    uint32_t ScreenPixel(int x, int y) {
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img)
            return 0xFFFFFFFFu; // off the screen
        uint32_t p = static_cast<uint32_t>(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    }

    bool SaveScreenPng(int x, int y, int w, int h, const std::string& path) {
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                AllPlanes, ZPixmap);
        if (!img)
            return false;
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        guchar* px = gdk_pixbuf_get_pixels(pb);
        int stride = gdk_pixbuf_get_rowstride(pb);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                unsigned long p = XGetPixel(img, i, j);
                guchar* o = px + j * stride + i * 3;
                o[0] = (p >> 16) & 0xFF, o[1] = (p >> 8) & 0xFF, o[2] = p & 0xFF;
            }
        bool ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
        XDestroyImage(img);
        return ok;
    }

    bool SaveScreenPng(const RECT& area, const std::string& path) {
        return SaveScreenPng(area.left, area.top, area.right - area.left, area.bottom - area.top, path);
    }

    XServer* server{nullptr};
    std::shared_ptr<platform::IWindowBackend> backend;
    Display* peer{nullptr};

    // The X window titled `name` under `w`, 0 when there is none.
    Window FindByName(Window w, const std::string& name) {
        return FindWindowWhere(peer, w, [&](Window x) { return HasName(peer, x, name); });
    }

private:
    bool baseUp{false};
};

class X11Fixture : public X11FixtureOn<::testing::Test> {};

} // namespace x11test
