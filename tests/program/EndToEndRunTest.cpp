// One run of scripts/run as a user goes through it, under Xvfb with openbox and against the test server,
// stage by stage: the update brings a changed table and tree, the consent page leaves its evidence, the
// trade module signs in, the main window shows both modules' views, the quote grid sorts on a header click,
// the trade page loads the server's web page, the main menu switches the layout, the skin popup opens and
// closes, the main-force window takes typed text in its search edit, the system bar opens the member centre,
// whose device sign-in (answering the server's trial key) restarts the program as a trial member, whose
// member centre then signs in with an SMS code (a wrong one refused first, no second code asked for while
// the wait counts down) and restarts it again; that member's centre makes the device a trial member again,
// whose centre signs in with the known member's password and restarts it once more; and the window manager
// closes the program, which saves its files and ends with 0. Each stage is checked from outside (window
// titles, pixels of a screenshot kept in the build folder, log lines and files), and afterwards no log or
// file the run wrote carries a secret the server handed out or the user typed.

#include "app/Md5.h"
#include "net/RequestIdentity.h"
#include "platform/base/CodePage.h"
#include "tests/ProgramFolderTurn.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/X11TestSupport.h"
#include "tools/testserver/MemberDesk.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kBuild = fs::path(QX_TEST_BINARY_DIR).parent_path().parent_path();

// The program folder the build lays out, which every run of scripts/run uses, with its run folder: a test
// takes its turn before it clears the folder.
fs::path TheBuildsProgramFolder() {
    qxtest::TakeTheTurnOf(kBuild / "qx");
    return kBuild / "qx";
}
const fs::path kSource = fs::path(QX_TEST_SOURCE_DIR).parent_path().parent_path();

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

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's own logs are UTF-16LE with a byte-order mark; ASCII and the Chinese texts this test looks
// for come out right from a plain narrowing of the BMP code units to UTF-8.
std::string ReadUtf16Log(const fs::path& path) {
    const std::string raw = ReadFile(path);
    std::string out;
    for (std::size_t i = (raw.rfind("\xFF\xFE", 0) == 0 ? 2 : 0); i + 1 < raw.size(); i += 2) {
        const unsigned unit = static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8;
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

// Polls `condition` until it holds or the deadline passes.
template <class F> bool WaitFor(F condition, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

struct Rect {
    int x{0}, y{0}, width{0}, height{0};
};

// A screenshot kept in the build folder, with its pixels for the checks.
class Shot {
public:
    Shot() = default;
    explicit Shot(const fs::path& file) {
        cairo_surface_t* surface = cairo_image_surface_create_from_png(file.c_str());
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(surface);
            m_width = cairo_image_surface_get_width(surface);
            m_height = cairo_image_surface_get_height(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            const unsigned char* data = cairo_image_surface_get_data(surface);
            m_pixels.resize(static_cast<std::size_t>(m_width) * m_height);
            for (int y = 0; y < m_height; ++y)
                for (int x = 0; x < m_width; ++x)
                    m_pixels[static_cast<std::size_t>(y) * m_width + x] =
                        *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
        }
        cairo_surface_destroy(surface);
    }
    bool Valid() const { return !m_pixels.empty(); }
    std::uint32_t At(int x, int y) const {
        return x >= 0 && y >= 0 && x < m_width && y < m_height ? m_pixels[static_cast<std::size_t>(y) * m_width + x]
                                                               : 0xFFFFFFFF;
    }
    // How many pixels of the rectangle differ from the other picture's.
    int Differences(const Shot& other, Rect r) const {
        int count = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                count += At(x, y) != other.At(x, y);
        return count;
    }
    // How many pixels of the rectangle are not `background`: text, frames, pictures.
    int Drawn(Rect r, std::uint32_t background) const {
        int count = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                count += At(x, y) != background;
        return count;
    }

private:
    int m_width{0}, m_height{0};
    std::vector<std::uint32_t> m_pixels;
};

// The program run by scripts/run on a display of its own, and the user's means: titles, clicks, keys and
// screenshots numbered in the order taken.
class UserAtDisplay {
public:
    UserAtDisplay(std::string display, fs::path screens) : m_display(std::move(display)), m_screens(std::move(screens)) {}

    std::string Tool(const std::string& command) const { return Capture("DISPLAY=" + m_display + " " + command); }
    std::string Titles() const { return Tool("wmctrl -l 2>/dev/null"); }
    bool HasTitle(const std::string& title) const { return Titles().find(" " + title + "\n") != std::string::npos; }

    // Whether the managed window with that exact title holds the keyboard, as the X server says: a key goes to the
    // window that holds it.
    bool HoldsTheKeyboard(const std::string& title) const {
        const unsigned long focused = std::strtoul(Tool("xdotool getwindowfocus 2>/dev/null").c_str(), nullptr, 10);
        const std::string ending = " " + title;
        std::istringstream lines(Titles());
        for (std::string line; std::getline(lines, line);)
            if (line.size() > ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
                return focused != 0 && std::strtoul(line.c_str(), nullptr, 16) == focused;
        return false;
    }

    // The client rectangle of the managed window with that exact title.
    std::optional<Rect> Client(const std::string& title) const {
        std::istringstream lines(Tool("wmctrl -lG 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string id, desktop, host;
            Rect r;
            fields >> id >> desktop >> r.x >> r.y >> r.width >> r.height >> host;
            std::string rest;
            std::getline(fields, rest);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
            if (rest == title)
                return r;
        }
        return std::nullopt;
    }

    // The override-redirect popups (menus and popup panels) now shown.
    std::vector<Rect> Popups() const {
        std::vector<Rect> found;
        Display* display = XOpenDisplay(m_display.c_str());
        if (!display)
            return found;
        const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        const Atom popup = XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                    continue;
                Atom actual = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* value = nullptr;
                if (XGetWindowProperty(display, children[i], type, 0, 1, False, XA_ATOM, &actual, &format, &items,
                                       &after, &value) == Success &&
                    value && items == 1 && *reinterpret_cast<Atom*>(value) == popup)
                    found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
                if (value)
                    XFree(value);
            }
            if (children)
                XFree(children);
        }
        XCloseDisplay(display);
        return found;
    }

    void Click(int x, int y) const {
        Tool("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void Type(const std::string& text) const { Tool("xdotool type --delay 60 '" + text + "'"); }

    Shot Take(const std::string& stage) {
        const fs::path file = NextFile(stage);
        Save(file);
        return Shot(file);
    }

    // Takes screenshots until one shows what `shows` wants; the last one is kept.
    template <class F> std::pair<bool, Shot> TakeWhen(const std::string& stage, F shows, std::chrono::seconds deadline) {
        const fs::path file = NextFile(stage);
        Shot shot;
        const bool seen = WaitFor(
            [&] {
                Save(file);
                shot = Shot(file);
                return shot.Valid() && shows(shot);
            },
            deadline);
        return {seen, shot};
    }

private:
    fs::path NextFile(const std::string& stage) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d-", ++m_shots);
        return m_screens / (number + stage + ".png");
    }
    void Save(const fs::path& file) const { Tool((kBuild / "tests/program/xshot").string() + " " + file.string()); }

    std::string m_display;
    fs::path m_screens;
    int m_shots{0};
};

// A file whose text holds `part`, found under any of the folders.
std::vector<std::string> FilesHolding(const std::vector<fs::path>& folders, const std::string& part) {
    std::vector<std::string> found;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
            if (it->is_regular_file() && ReadFile(it->path()).find(part) != std::string::npos)
                found.push_back(it->path().string());
    }
    return found;
}

// The program's log lines of that kind ("_msg.LOG", "_err.LOG"), of every day the run saw.
std::string LogText(const fs::path& folder, const std::string& kind) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().filename().string().ends_with(kind))
            text += ReadUtf16Log(entry.path());
    return text;
}

// The environment of a run of scripts/run: the inherited one without the names in `settings` ("NAME=value", in
// place of any inherited value: a child reads the first of two) or in `unset` ("NAME="), then `settings`.
std::vector<std::string> RunEnvironment(const std::vector<std::string>& settings,
                                        const std::vector<std::string>& unset = {}) {
    std::vector<std::string> dropped = unset;
    for (const std::string& setting : settings)
        dropped.push_back(setting.substr(0, setting.find('=') + 1));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(dropped.begin(), dropped.end(),
                         [&](const std::string& name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// The running copies of the program at that path whose runtime folder is `runtime`.
std::vector<pid_t> CopiesOfTheProgram(const fs::path& executable, const std::string& runtime) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored) != executable)
            continue;
        std::string environment = ReadFile(entry.path() / "environ");
        std::replace(environment.begin(), environment.end(), '\0', '\n');
        if (("\n" + environment).find("\nXDG_RUNTIME_DIR=" + runtime + "\n") != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The value of "KEY=value" in an ini file's text; empty when the key is missing.
std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

constexpr std::uint32_t kQuoteView = 0x20262E; // the modules' view backgrounds
constexpr std::uint32_t kTradeView = 0x28221E;
constexpr std::uint32_t kDialogBackground = 0x26211E;

// The dialog's background at its left margin: a window mapped but not painted yet is black there.
bool Painted(const Shot& shot, const Rect& dialog) {
    return shot.At(dialog.x + 6, dialog.y + dialog.height / 2) == kDialogBackground;
}

// A value the test's own environment holds (a build folder of another configuration, a sign-in left to the user)
// never reaches the run ahead of the one the test gives.
TEST(EndToEndRunEnvironmentTest, WhatARunSetsReplacesWhatItInheritsAndWhatItUnsetsIsGone) {
    const struct {
        const char *name, *inherited, *expected;
    } cases[] = {{"QX_BUILD_DIR", "/elsewhere", "/here"},
                 {"QX_TRADE_AUTOLOGIN", "0", "1"},
                 {"QX_MEMBER", "0911000111:pass", nullptr},
                 {"QX_RUN_NO_BUILD", nullptr, "1"}};
    std::map<std::string, std::optional<std::string>> before;
    for (const auto& c : cases) {
        const char* value = std::getenv(c.name);
        before[c.name] = value ? std::optional<std::string>(value) : std::nullopt;
        if (c.inherited)
            ::setenv(c.name, c.inherited, 1);
        else
            ::unsetenv(c.name);
    }
    const std::vector<std::string> env =
        RunEnvironment({"QX_BUILD_DIR=/here", "QX_TRADE_AUTOLOGIN=1", "QX_RUN_NO_BUILD=1"}, {"QX_MEMBER="});
    for (const auto& [name, value] : before) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = std::string(c.name) + "=";
        std::vector<std::string> values;
        for (const std::string& entry : env)
            if (entry.rfind(prefix, 0) == 0)
                values.push_back(entry.substr(prefix.size()));
        EXPECT_EQ(values, c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{});
    }
}

TEST(EndToEndRunTest, EachStageFromUpdateToCloseShowsAndLeavesWhatItShouldAndNoSecretIsWritten) {
    x11test::XServer xvfb(x11test::ServerOptions{.screen = "1280x800x24"});
    ASSERT_TRUE(xvfb.Running());
    ASSERT_TRUE(xvfb.WindowManagerRunning());
    const std::string display = xvfb.Name();

    // The program folder as a first start leaves it: what the build lays out, nothing a run wrote.
    const fs::path program = TheBuildsProgramFolder();
    // (The installed settings file is the one scripts/run lays out.)
    for (const char* written :
         {"Log", "USER", "DAT", "SYS/UPDATE", "SYS/DMP", "SYS/SET/HOVAK.ini", "SYS/SET/SystemSetting.ini"})
        fs::remove_all(program / written);
    // The user's debug switch: request and reply bodies go into the log, where the secrets must be masked.
    fs::create_directories(program / "USER/SET");
    std::ofstream(program / "USER/SET/DEBUG.INI") << "";
    // A member signed in by password on this machine before: the centre offers to remove the verification.
    std::ofstream(program / "USER/SET/QVNLogin.ini") << "[LOGIN]\nLOGIN_WAY=0\n";
    const fs::path screens = kBuild / "tests/program/end-to-end";
    fs::remove_all(screens);
    fs::create_directories(screens);

    // A runtime folder and a home of its own: the program's single-instance mutex and broadcast socket live in
    // the first (another copy of the program on this machine must not make this one a second instance), and
    // whatever it keeps for the user goes under the second, where the secrets grep looks.
    char runtime[] = "/tmp/qx-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    char home[] = "/tmp/qx-e2e-home-XXXXXX";
    ASSERT_NE(::mkdtemp(home), nullptr);

    // The one member whose password the server accepts.
    const std::string memberAccount = "0922333444", memberPassword = "Qx7pass9Wd";
    std::vector<std::string> env = RunEnvironment({
        "QX_RUN_NO_BUILD=1",
        "QX_TRADE_AUTOLOGIN=1",
        "QX_MEMBER=" + memberAccount + ":" + memberPassword,
        "DISPLAY=" + display,
        std::string("XDG_RUNTIME_DIR=") + runtime,
        std::string("HOME=") + home,
        std::string("XDG_CONFIG_HOME=") + home + "/.config",
        "QX_BUILD_DIR=" + kBuild.string(),
        // scripts/run's own screenshot at each change of the window titles catches the short-lived windows.
        "QX_RUN_SCREENS=" + (screens / "titles").string(),
    },
    // The run's dialogs wait on the run's own deadlines, as a user's would.
    {"QX_TEST_MODAL_SECONDS="});
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The test adopts the copies the program starts of itself once their parent has ended (a restart), so
    // that the exit code of the last copy is read as well as the first's, through scripts/run.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::string script = (kSource / "scripts/run").string();
    char* argv[] = {script.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = -1;
    bool ended = false;
    // The copies of the program seen so far (the first is scripts/run's child, the restarted ones the
    // test's), and the exit codes of those the test has reaped.
    std::vector<pid_t> copiesSeen;
    std::map<pid_t, int> adopted;
    auto reap = [&] {
        int code = 0;
        if (!ended && waitpid(pid, &code, WNOHANG) == pid) {
            status = code;
            ended = true;
        }
        for (pid_t copy : copiesSeen)
            if (!adopted.count(copy) && waitpid(copy, &code, WNOHANG) == copy)
                adopted[copy] = code;
    };
    auto noteCopies = [&] {
        for (pid_t copy : CopiesOfTheProgram(program / "qx", runtime))
            if (std::find(copiesSeen.begin(), copiesSeen.end(), copy) == copiesSeen.end())
                copiesSeen.push_back(copy);
        reap();
    };
    // However the test leaves (an ASSERT included), the run is ended: the test ends the copies it adopted,
    // and Ctrl-C makes scripts/run stop the rest and the server.
    struct Stop {
        std::function<void()> stop;
        ~Stop() { stop(); }
    } stopAtExit{[&] {
        noteCopies();
        for (pid_t copy : CopiesOfTheProgram(program / "qx", runtime))
            kill(copy, SIGKILL);
        if (!ended && waitpid(pid, &status, WNOHANG) != pid) {
            kill(pid, SIGINT);
            waitpid(pid, &status, 0);
        }
        ended = true;
        WaitFor(
            [&] {
                reap();
                return adopted.size() + 1 >= copiesSeen.size();
            },
            5s);
    }};

    UserAtDisplay run(display, screens);
    const std::string kMain = "QX 證券期貨";
    const fs::path data = kSource / "tools/testserver/data";

    // Update: the window of the update flow, then the changed table in the program folder.
    const bool updateShown = WaitFor([&] { return run.HasTitle("QX 檔案更新"); }, 60s);
    run.Take("update");
    EXPECT_TRUE(updateShown) << run.Titles();
    EXPECT_TRUE(WaitFor([&] { return fs::exists(program / "SYS/UPDATE/Param.ini"); }, 30s));

    // Consent: the page (scripts/run clicks its accept button as a user would), then the evidence.
    const bool consentShown = WaitFor([&] { return run.HasTitle("QX 風險預告書"); }, 60s);
    run.Take("consent");
    EXPECT_TRUE(consentShown) << run.Titles();
    EXPECT_EQ(ReadFile(program / "SYS/UPDATE/Param.ini"), ReadFile(data / "files/patch/SYS/UPDATE/Param.ini"));

    // Sign-in and the main window: both modules' views painted side by side, the start-up window gone.
    const bool mainShown = WaitFor([&] { return run.HasTitle(kMain); }, 60s);
    ASSERT_TRUE(mainShown) << run.Titles();
    const std::string note = ReadFile(program / "USER/UPDATE/UpdateNote.ini");
    EXPECT_NE(note.find("licenseCheck=1"), std::string::npos) << note;
    EXPECT_NE(note.find("Evidence="), std::string::npos) << note;
    EXPECT_NE(note.find("SYS/UPDATE/Param.ini=20261201000000"), std::string::npos) << note;
    Rect main = run.Client(kMain).value_or(Rect{});
    int left = 0, right = 0, middle = 0, lower = 0;
    auto place = [&] {
        main = run.Client(kMain).value_or(main);
        left = main.x + main.width / 4, right = main.x + main.width * 3 / 4, middle = main.y + main.height / 2;
        lower = main.y + main.height - 120;
    };
    // The views' titles and lines are drawn (not blank panes); a slow machine fills a pane before its text.
    // The window manager may still move the window meanwhile: its place is read with each screenshot.
    auto [viewsShown, views] = run.TakeWhen(
        "main-window",
        [&](const Shot& s) {
            place();
            return s.At(left, middle) == kQuoteView && s.At(right, middle) == kTradeView &&
                   s.Drawn({main.x + 8, main.y + 80, 300, 110}, kQuoteView) > 200 &&
                   s.Drawn({right - main.width / 4 + 8, main.y + 80, 300, 110}, kTradeView) > 200;
        },
        60s);
    EXPECT_TRUE(viewsShown) << "main window at " << main.x << "," << main.y << " " << main.width << "x" << main.height
                            << "\n" << run.Tool("wmctrl -lG 2>/dev/null");
    ASSERT_GT(main.width, 600);
    ASSERT_GT(main.height, 400);
    EXPECT_GT(views.Drawn({main.x + 8, main.y + 80, 300, 110}, kQuoteView), 200);
    EXPECT_GT(views.Drawn({right - main.width / 4 + 8, main.y + 80, 300, 110}, kTradeView), 200);
    EXPECT_TRUE(WaitFor([&] { return ReadFile(program / "Log/Ombrix.log").find("Ombrix_GetView trade") != std::string::npos; }, 10s));
    EXPECT_EQ(ReadFile(program / "DAT/TREE/Stock.tree"), ReadFile(data / "files/trees/Stock.tree"));
    EXPECT_NE(LogText(program / "Log", "_msg.LOG").find("Fenwa Connected!!"), std::string::npos);

    // The quote grid under the quote view (skin: a pane 232 high above the status bar, the grid 8,4 in it,
    // 28 of header, columns 100, 160, 150, 150): its rows are drawn, and a click on the price header sorts
    // them, so the rows' pixels change (the first row is now the cheapest symbol).
    const int gridTop = main.y + main.height - 33 - 232 + 4;
    const Rect gridRows{main.x + 11, gridTop + 28, 560, 26 * 6};
    EXPECT_GT(views.Drawn(gridRows, kQuoteView), 1000) << "the grid's rows are not drawn";
    run.Click(main.x + 11 + 100 + 160 + 75, gridTop + 14);
    auto [sortShown, sorted] =
        run.TakeWhen("grid-sorted", [&](const Shot& s) { return s.Differences(views, gridRows) > 1000; }, 10s);
    EXPECT_TRUE(sortShown) << "the grid's order did not change";

    // The trade page beside it (skin: the pane from the middle, its button 8..108 by 4..30, the web view 8,36
    // in it): its button loads the test server's page into the web view, whose background is 2B3A4A.
    const int pageLeft = main.x + main.width / 2 + 3;
    run.Click(pageLeft + 58, gridTop + 13);
    const bool pageLoaded = WaitFor(
        [&] { return ReadFile(program / "Log/Ombrix.log").find("trade page loaded result=0") != std::string::npos; }, 30s);
    EXPECT_TRUE(pageLoaded) << ReadFile(program / "Log/Ombrix.log");
    if (!pageLoaded)
        // Where each thread of the program waits: the web engine's thread and what it waits on.
        for (pid_t copy : CopiesOfTheProgram(program / "qx", runtime))
            std::cerr << Capture("timeout 60 gdb -p " + std::to_string(copy) +
                                 " -batch -nx -ex 'thread apply all bt 30' 2>&1 | grep -v '^\\[New LWP'");
    const Rect page{pageLeft + 8, gridTop + 32, main.x + main.width - 3 - 8 - (pageLeft + 8), 180};
    auto [pageShown, web] = run.TakeWhen(
        "web-page",
        [&](const Shot& s) {
            const int other = s.Drawn(page, 0x2B3A4A);
            return other > 200 && other < page.width * page.height / 2;
        },
        20s);
    EXPECT_TRUE(pageShown) << "the page is not drawn";

    // The main menu under its button (skin: 24 wide, 136 from the right, 4 from the top); its fifth item
    // ("版面 2") splits the page into a quote row above a trade row.
    run.Click(main.x + main.width - 124, main.y + 16);
    std::vector<Rect> menus;
    EXPECT_TRUE(WaitFor([&] { return (menus = run.Popups()).size() == 1; }, 10s));
    const Shot menu = run.Take("main-menu");
    if (menus.size() == 1) {
        const Rect m = menus[0];
        EXPECT_GT(menu.Differences(views, m), m.width * m.height / 4) << "the menu is not drawn";
        run.Click(m.x + m.width / 2, m.y + 13 + 25 * 4);
    }
    auto [splitShown, split] = run.TakeWhen(
        "layout-two-rows",
        [&](const Shot& s) { return s.At(left, lower) == kTradeView && s.At(right, main.y + 200) == kQuoteView; }, 10s);
    EXPECT_TRUE(splitShown);
    EXPECT_TRUE(run.Popups().empty());

    // The skin popup under its button (skin: 40 wide, 272 from the right); a click elsewhere closes it.
    run.Click(main.x + main.width - 252, main.y + 16);
    std::vector<Rect> popups;
    EXPECT_TRUE(WaitFor([&] { return (popups = run.Popups()).size() == 1; }, 10s));
    const Shot skin = run.Take("skin-popup");
    if (popups.size() == 1) {
        EXPECT_GT(skin.Differences(split, popups[0]), popups[0].width * popups[0].height / 4) << "the popup is not drawn";
    }
    run.Click(main.x + 760, main.y + 56);
    EXPECT_TRUE(WaitFor([&] { return run.Popups().empty(); }, 10s));

    // The main-force window (skin: button 224..144 from the right): its search edit takes typed digits and
    // the history chart shows the stock found.
    run.Click(main.x + main.width - 184, main.y + 16);
    EXPECT_TRUE(WaitFor([&] { return run.Client("主力進出").has_value(); }, 20s)) << run.Titles();
    const Rect force = run.Client("主力進出").value_or(Rect{});
    auto [forceShown, before] = run.TakeWhen(
        "main-force", [&](const Shot& s) { return s.Drawn({force.x + 8, force.y + 310, force.width - 16, 200}, 0x1B1F24) > 2000; },
        20s);
    EXPECT_TRUE(forceShown);
    const Rect edit{force.x + 16, force.y + 44, 200, 26};
    const Rect chart{force.x + force.width / 2, force.y + 76, force.width / 2 - 12, 220};
    run.Click(edit.x + 40, edit.y + 13);
    run.Type("2454");
    auto [typedShown, typed] = run.TakeWhen(
        "main-force-typed", [&](const Shot& s) { return s.Differences(before, edit) > 50 && s.Differences(before, chart) > 500; },
        20s);
    EXPECT_TRUE(typedShown);
    run.Tool("wmctrl -c 主力進出");
    EXPECT_TRUE(WaitFor([&] { return !run.Client("主力進出"); }, 20s));

    // The member centre from the system bar's button (skin: the panel at 200, the button 80..152 in it): it
    // shows the signed-in account; the window manager closes it.
    auto openMemberCentre = [&] {
        run.Click(main.x + 200 + 116, main.y + 17);
        EXPECT_TRUE(WaitFor([&] { return run.Client("會員中心").has_value(); }, 20s)) << run.Titles();
        return run.Client("會員中心").value_or(Rect{});
    };
    // A sign-in of the trial member's centre: its button (skin: at x, 160, 110 by 30) opens the sign-in dialog
    // of that title; each is waited for until drawn, with its screenshot. Gives the dialog's place and shot.
    auto openSignIn = [&](const char* centreStage, int buttonX, const char* title, const char* dialogStage) {
        const Rect centre = openMemberCentre();
        const bool centreShown =
            run.TakeWhen(
                   centreStage,
                   [&](const Shot& s) {
                       return Painted(s, centre) &&
                              s.Drawn({centre.x + buttonX, centre.y + 160, 110, 30}, kDialogBackground) > 1000;
                   },
                   20s)
                .first;
        EXPECT_TRUE(centreShown) << centreStage;
        run.Click(centre.x + buttonX + 55, centre.y + 175);
        EXPECT_TRUE(WaitFor([&] { return run.Client(title).has_value(); }, 20s)) << run.Titles();
        const Rect dialog = run.Client(title).value_or(Rect{});
        auto [dialogShown, dialogShot] = run.TakeWhen(
            dialogStage,
            [&](const Shot& s) {
                return Painted(s, dialog) &&
                       s.Drawn({dialog.x + 24, dialog.y + 74, 312, 90}, kDialogBackground) > 10000;
            },
            20s);
        EXPECT_TRUE(dialogShown) << dialogStage;
        // What the user types next goes to the window that holds the keyboard.
        EXPECT_TRUE(WaitFor([&] { return run.HoldsTheKeyboard(title); }, 20s)) << title << " holds the keyboard";
        return std::pair{dialog, dialogShot};
    };
    const Rect member = openMemberCentre();
    auto [memberShown, centre] = run.TakeWhen(
        "member-centre",
        [&](const Shot& s) {
            return Painted(s, member) && s.Drawn({member.x + 110, member.y + 52, 200, 60}, kDialogBackground) > 300;
        },
        20s);
    EXPECT_TRUE(memberShown);
    // Its "解除認證" button (skin: 148,160, 110 by 30) signs the device in with the member server, whose
    // answer carries the member's tokens; the program saves the login and starts again as the new member.
    // The removal restarts the program, so it asks first; its OK sits left of the box's centre, 24 above the bottom.
    auto confirmLeaving = [&] {
        EXPECT_TRUE(WaitFor([&] { return run.Client("訊息通知").has_value(); }, 20s)) << run.Titles();
        const Rect ask = run.Client("訊息通知").value_or(Rect{});
        run.Click(ask.x + ask.width / 2 - 50, ask.y + ask.height - 24);
    };
    run.Click(member.x + 203, member.y + 175);
    confirmLeaving();
    EXPECT_TRUE(WaitFor([&] { return !run.Client("會員中心"); }, 20s));
    const bool restarted = WaitFor(
        [&] {
            const std::string log = ReadFile(program / "Log/QXQuote.log");
            const std::size_t finished = log.find("QXDlg_Finish");
            return finished != std::string::npos && log.find("QXDlg_Init", finished) != std::string::npos;
        },
        90s);
    EXPECT_TRUE(restarted) << ReadFile(program / "Log/QXQuote.log");
    noteCopies();
    // The server first asked the device for its trial key, and the program answered it.
    for (const char* traced : {"VXPHelper::TCPConfirmLogin LOGIN:", "VXPHelper::TCPTryLogin LOGIN:"})
        EXPECT_NE(LogText(program / "Log", "_msg.LOG").find(traced), std::string::npos) << traced;
    // The saved login: the device sign-in's way, its account encrypted.
    const std::string saved = ReadFile(program / "USER/SET/QVNLogin.ini");
    EXPECT_NE(saved.find("LOGIN_WAY=-1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("LOGIN_MACC="), std::string::npos) << saved;
    ASSERT_TRUE(WaitFor([&] { return run.HasTitle(kMain); }, 60s)) << run.Titles();
    auto [againShown, again] = run.TakeWhen(
        "restarted-main-window",
        [&](const Shot& s) {
            place();
            return s.At(left, middle) == kQuoteView || s.At(left, lower) == kTradeView;
        },
        60s);
    EXPECT_TRUE(againShown);

    // The member centre of the trial member offers the sign-ins; its "簡訊登入" (in the place of "解除認證")
    // opens the SMS sign-in. The number edit's image asks the server for a code, which the server sends to
    // its inbox, the user's phone; a wrong code is refused with a box, the right one signs in, the login is
    // saved and the program starts again.
    const Rect sms = openSignIn("member-centre-trial", 148, "簡訊登入", "sms-login").first;
    const Rect countText{sms.x + 24, sms.y + 170, 312, 40};
    const std::string mobile = "0912345678";
    run.Click(sms.x + 120, sms.y + 89);
    run.Type(mobile);
    run.Click(sms.x + 326, sms.y + 89);
    std::string code;
    EXPECT_TRUE(WaitFor(
        [&] {
            std::istringstream inbox(ReadFile(kBuild / "run/sms.txt"));
            for (std::string number, sent; inbox >> number >> sent;)
                if (number == mobile)
                    code = sent;
            return code.size() == 8;
        },
        // A round trip through the server: on a loaded machine it has taken more than 20 s.
        60s));
    // The installed wait (60 s) counts down under the code: one line whose seconds change (the hint that a new
    // code may be asked for takes two lines and stays). Asked for again meanwhile, no second code is sent.
    EXPECT_EQ(IniValue(ReadFile(program / "SYS/SET/SystemSetting.ini"), "VERIFY_TIMER"), "60000");
    const Rect countLine{countText.x, countText.y, countText.width, 20};
    const Rect secondLine{countText.x, countText.y + 24, countText.width, 14};
    auto [countShown, counting] = run.TakeWhen(
        "sms-code-sent",
        [&](const Shot& s) {
            return s.Drawn(countLine, kDialogBackground) > 100 && s.Drawn(secondLine, kDialogBackground) == 0;
        },
        10s);
    EXPECT_TRUE(countShown) << "no count-down under the code";
    auto [tickShown, ticked] = run.TakeWhen(
        "sms-counting",
        [&](const Shot& s) {
            return s.Differences(counting, countLine) > 10 && s.Drawn(secondLine, kDialogBackground) == 0;
        },
        10s);
    EXPECT_TRUE(tickShown) << "the count-down does not count";
    run.Click(sms.x + 326, sms.y + 89);
    std::string wrong = code;
    if (!wrong.empty())
        wrong[0] = wrong[0] == '9' ? '1' : static_cast<char>(wrong[0] + 1);
    auto enterCode = [&](const std::string& text) {
        run.Click(sms.x + 330, sms.y + 149); // the end of the code edit: its text goes with the backspaces
        run.Tool("xdotool key --delay 40 BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
        run.Type(text);
        run.Click(sms.x + 130, sms.y + 253);
    };
    enterCode(wrong);
    EXPECT_TRUE(WaitFor([&] { return run.Client("訊息通知").has_value(); }, 20s)) << run.Titles();
    const Rect box = run.Client("訊息通知").value_or(Rect{});
    auto [refusalShown, refusal] = run.TakeWhen(
        "sms-wrong-code",
        [&](const Shot& s) {
            return Painted(s, box) && s.Drawn({box.x + 64, box.y + 40, 276, 90}, kDialogBackground) > 200;
        },
        10s);
    EXPECT_TRUE(refusalShown);
    run.Click(box.x + 175, box.y + 156);
    EXPECT_TRUE(WaitFor([&] { return !run.Client("訊息通知"); }, 10s));
    EXPECT_TRUE(run.Client("簡訊登入").has_value()) << "the dialog stays for another try";
    const std::string codeLogin = "VXPHelper::TCPOtpLogin LOGIN:";
    EXPECT_EQ(Occurrences(LogText(program / "Log", "_msg.LOG"), codeLogin), 1u) << "the box is the server's refusal";
    enterCode(code);
    EXPECT_TRUE(WaitFor([&] { return !run.Client("簡訊登入") && !run.Client("會員中心"); }, 20s)) << run.Titles();
    const bool restartedAgain =
        WaitFor([&] { return Occurrences(ReadFile(program / "Log/QXQuote.log"), "QXDlg_Init") >= 3; }, 90s);
    EXPECT_TRUE(restartedAgain) << ReadFile(program / "Log/QXQuote.log");
    noteCopies();
    EXPECT_EQ(Occurrences(LogText(program / "Log", "_msg.LOG"), codeLogin), 2u);
    // (The second ask came before the codes typed, whose sign-ins the server has answered since.)
    EXPECT_EQ(Occurrences(ReadFile(kBuild / "run/sms.txt"), "\n"), 1u) << "one code sent";
    const std::string signedIn = ReadFile(program / "USER/SET/QVNLogin.ini");
    EXPECT_NE(signedIn.find("LOGIN_WAY=1"), std::string::npos) << signedIn;
    EXPECT_NE(IniValue(signedIn, "LOGIN_MACC_MM"), "") << signedIn;
    EXPECT_NE(IniValue(signedIn, "LOGIN_MACC_MM"), IniValue(saved, "LOGIN_MACC_MM")) << "the code is saved in its place";
    ASSERT_TRUE(WaitFor([&] { return run.HasTitle(kMain); }, 60s)) << run.Titles();
    auto [memberShownAgain, member2] = run.TakeWhen(
        "signed-in-main-window",
        [&](const Shot& s) {
            place();
            return s.At(left, middle) == kQuoteView || s.At(left, lower) == kTradeView;
        },
        60s);
    EXPECT_TRUE(memberShownAgain);

    // A restart after a sign-in: the new copy initialises the quote module (the `inits`th time in the run) and
    // shows the main window with the views.
    auto restartedAs = [&](std::size_t inits, const std::string& stage) {
        EXPECT_TRUE(
            WaitFor([&] { return Occurrences(ReadFile(program / "Log/QXQuote.log"), "QXDlg_Init") >= inits; }, 90s))
            << ReadFile(program / "Log/QXQuote.log");
        noteCopies();
        EXPECT_TRUE(WaitFor([&] { return run.HasTitle(kMain); }, 60s)) << run.Titles();
        auto [shown, shot] = run.TakeWhen(
            stage,
            [&](const Shot& s) {
                place();
                return s.At(left, middle) == kQuoteView || s.At(left, lower) == kTradeView;
            },
            60s);
        EXPECT_TRUE(shown) << stage;
    };

    // The SMS member's centre has "解除認證" where the trial one had "簡訊登入": the device becomes a trial
    // member again (the server asks for the trial key again), and the program starts again.
    const Rect smsMember = openMemberCentre();
    auto [smsCentreShown, smsCentre] = run.TakeWhen(
        "member-centre-sms",
        [&](const Shot& s) {
            return Painted(s, smsMember) &&
                   s.Drawn({smsMember.x + 148, smsMember.y + 160, 110, 30}, kDialogBackground) > 1000;
        },
        20s);
    EXPECT_TRUE(smsCentreShown);
    run.Click(smsMember.x + 203, smsMember.y + 175);
    confirmLeaving();
    EXPECT_TRUE(WaitFor([&] { return !run.Client("會員中心"); }, 20s)) << run.Titles();
    restartedAs(4, "trial-main-window");
    EXPECT_EQ(IniValue(ReadFile(program / "USER/SET/QVNLogin.ini"), "LOGIN_WAY"), "-1");

    // The trial member's "密碼登入" (24,160) opens the password sign-in (skin: the account edit 74..104, the
    // password edit 134..164 with its eye at the end, "登入" 85..175 by 208..238): the known member signs in,
    // the login is saved with the password sign-in's way, and the program starts again.
    const auto [normal, normalDialog] = openSignIn("member-centre-trial-again", 24, "會員登入", "password-login");
    const Rect passwordEdit{normal.x + 24, normal.y + 134, 260, 30};
    run.Click(normal.x + 120, normal.y + 89);
    run.Type(memberAccount);
    run.Click(normal.x + 120, normal.y + 149);
    run.Type(memberPassword);
    auto [passwordShown, typedPassword] = run.TakeWhen(
        "password-typed", [&](const Shot& s) { return s.Differences(normalDialog, passwordEdit) > 100; }, 10s);
    EXPECT_TRUE(passwordShown) << "the password edit shows nothing typed";
    const std::string passwordLogin = "VXPHelper::TCPLogin LOGIN:";
    EXPECT_EQ(Occurrences(LogText(program / "Log", "_msg.LOG"), passwordLogin), 0u);
    run.Click(normal.x + 130, normal.y + 223);
    EXPECT_TRUE(WaitFor([&] { return !run.Client("會員登入") && !run.Client("會員中心"); }, 20s)) << run.Titles();
    restartedAs(5, "password-signed-in-main-window");
    EXPECT_EQ(Occurrences(LogText(program / "Log", "_msg.LOG"), passwordLogin), 1u);
    const std::string passwordSignedIn = ReadFile(program / "USER/SET/QVNLogin.ini");
    EXPECT_EQ(IniValue(passwordSignedIn, "LOGIN_WAY"), "0") << passwordSignedIn;
    EXPECT_NE(IniValue(passwordSignedIn, "LOGIN_MACC"), "") << passwordSignedIn;
    EXPECT_NE(IniValue(passwordSignedIn, "LOGIN_MACC_MM"), "") << passwordSignedIn;
    EXPECT_NE(IniValue(passwordSignedIn, "LOGIN_MACC_MM"), IniValue(signedIn, "LOGIN_MACC_MM"))
        << "the password is saved in the code's place";

    // Close through the window manager: the closing dialog, then the last copy ends with 0, as did every copy
    // before it, and so does scripts/run, with the first copy's code.
    std::vector<pid_t> copies;
    EXPECT_TRUE(WaitFor([&] { return (copies = CopiesOfTheProgram(program / "qx", runtime)).size() == 1; }, 20s))
        << "one copy runs after the restarts";
    ASSERT_FALSE(copies.empty());
    noteCopies();
    run.Tool("wmctrl -c '" + kMain + "'");
    // Leaving asks first: its 確定 sits left of the centre of the question's button row.
    EXPECT_TRUE(WaitFor([&] { return run.Client("關閉程式").has_value(); }, 20s)) << run.Titles();
    const Rect question = run.Client("關閉程式").value_or(Rect{});
    run.Click(question.x + question.width / 2 - 50, question.y + question.height - 24);
    const int cx = main.x + main.width / 2, cy = main.y + main.height / 2;
    // The closing box: its grey title band over the dark body that every dialog has.
    auto [closingShown, closing] = run.TakeWhen(
        "closing",
        [&](const Shot& s) {
            return (s.At(cx, cy + 70) == 0x26211E && s.At(cx, cy - 80) == 0x5B6164) || !run.HasTitle(kMain);
        },
        20s);
    EXPECT_TRUE(closingShown);
    EXPECT_TRUE(WaitFor([&] { return !run.HasTitle(kMain); }, 30s));
    EXPECT_TRUE(WaitFor(
        [&] {
            reap();
            return adopted.count(copies[0]) != 0;
        },
        60s));
    EXPECT_EQ(adopted.size(), 4u) << "every restarted copy was the test's";
    for (const auto& [copy, code] : adopted)
        EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0) << copy << " " << code;
    ended = WaitFor(
        [&] {
            reap();
            return ended;
        },
        60s);
    EXPECT_TRUE(ended);
    stopAtExit.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // What the close saved: the selected split page of the user.
    bool splitSaved = false;
    for (const auto& entry : fs::directory_iterator(program / "USER/SCR"))
        splitSaved = splitSaved || (entry.path().filename().string().ends_with("_toolbar_split.json") &&
                                    ReadFile(entry.path()).find("toolbar.split.") != std::string::npos);
    EXPECT_TRUE(splitSaved);

    // The login's jump-point refresh kept the server's stock ticks, by which the order views' prices step.
    EXPECT_NE(ReadFile(program / "DAT/JumpPoint/S_JumpPoint.json").find(R"({"u":"0.05","v":"50"})"), std::string::npos);

    // The logs: no error line, the connection closed at the end, the modules heard the whole sequence in order.
    EXPECT_EQ(LogText(program / "Log", "_err.LOG"), "");
    EXPECT_NE(LogText(program / "Log", "_msg.LOG").find("[VXPSocketManager]Disconnect."), std::string::npos);
    // (The first hand-over of the account races the trade module's automatic sign-in: it may be there already.)
    const std::string quote = ReadFile(program / "Log/QXQuote.log");
    const std::string trade = ReadFile(program / "Log/Ombrix.log");
    std::size_t at = 0;
    for (const char* call : {"QXDlg_SetDuiSystem", "QXDlg_SetDlgBuilder", "QXDlg_SetSingletonManagerInstance",
                             "QXDlg_SetSystemInfo", "QXDlg_SetVXPInfo pid=ZLM account=", "QXDlg_SetVXPInfo pid=ZLM account=set",
                             "QXDlg_Init", "EndPatchNode", "QXDlg_GetView quote", "QXDlg_GetPanelHandler MainForceFeed", "member centre asked",
                             "QXDlg_SaveLayoutSetting", "QXDlg_Finish"}) {
        const std::size_t found = quote.find(call, at);
        EXPECT_NE(found, std::string::npos) << call << "\n" << quote;
        if (found != std::string::npos)
            at = found;
    }
    at = 0;
    for (const char* call : {"Ombrix_SetSingletonManagerInstance", "Ombrix_SetDuiSystem", "Ombrix_SetDlgBuilder",
                             "Ombrix_SetVXPInfo", "Ombrix_GetView login", "login result posted", "Ombrix_Init",
                             "Ombrix_SetDlgWnd", "Ombrix_GetView trade", "trade page opened",
                             "trade page loaded result=0", "Ombrix_Finish"}) {
        const std::size_t found = trade.find(call, at);
        EXPECT_NE(found, std::string::npos) << call << "\n" << trade;
        if (found != std::string::npos)
            at = found;
    }

    // No secret the server handed out or the user typed, in any text form, in anything the run wrote: the
    // tokens, both codes, the answer to the trial key, the password and the digest sent for it. (The server's
    // inbox is the user's phone: the codes are meant to be there.)
    fs::remove(kBuild / "run/sms.txt");
    const std::vector<fs::path> written{program / "Log", program / "USER", program / "DAT", program / "SYS/SET",
                                        program / "SYS/UPDATE", runtime, home, kBuild / "run"};
    ASSERT_EQ(code.size(), 8u);
    const std::string ktime = testserver::MemberDesk::kTrialKtime;
    const std::string keyAnswer = Md5Hex(testserver::MemberDesk::kTrialKid + ktime.substr(ktime.size() - 4));
    const std::string passwordDigest = platform::ToUtf8(Sha512Base64(CString(memberPassword.c_str()))).Str();
    ASSERT_EQ(passwordDigest.size(), 88u);
    for (const std::string& secret : {std::string("test-member-token"), std::string("test-service-token"), code, wrong,
                                      keyAnswer, memberPassword, passwordDigest})
        for (const std::string& form : {secret, Utf16(secret)})
            EXPECT_EQ(FilesHolding(written, form), std::vector<std::string>{}) << secret;

    fs::remove_all(runtime);
    fs::remove_all(home);
    // Later runs of this build log no bodies.
    fs::remove(program / "USER/SET/DEBUG.INI");
}

// scripts/run started without DISPLAY in the environment `env`, what it says going to `out`; stopped as by Ctrl-C at
// the end.
class RunUnderItsOwnXvfb {
public:
    RunUnderItsOwnXvfb(std::vector<std::string> env, fs::path out) : m_out(std::move(out)) {
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string script = (kSource / "scripts/run").string();
        char* argv[] = {script.data(), nullptr};
        if (posix_spawn(&m_pid, script.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunUnderItsOwnXvfb() {
        int status = 0;
        if (m_pid && waitpid(m_pid, &status, WNOHANG) != m_pid) {
            kill(m_pid, SIGINT);
            waitpid(m_pid, &status, 0);
        }
    }
    RunUnderItsOwnXvfb(const RunUnderItsOwnXvfb&) = delete;
    RunUnderItsOwnXvfb& operator=(const RunUnderItsOwnXvfb&) = delete;

    pid_t Pid() const { return m_pid; }

    // The display the run says the program runs on with openbox, once it says so within a minute; empty otherwise.
    std::string WaitForDisplay() const {
        const std::string withOpenbox = "run: no DISPLAY; the program runs under Xvfb on ";
        WaitFor([&] { return ReadFile(m_out).find(withOpenbox) != std::string::npos; }, 60s);
        const std::string said = ReadFile(m_out);
        std::size_t at = said.find(withOpenbox);
        if (at == std::string::npos)
            return {};
        at += withOpenbox.size();
        return said.substr(at, said.find(' ', at) - at);
    }

private:
    fs::path m_out;
    pid_t m_pid{0};
};

// The program as a desktop session starts it: straight on a display, not through scripts/run (which starts it, as
// any script's background job, with SIGINT ignored), against a test server of its own, in the program folder the
// build lays out with the consent given in an earlier run. Each start shows the main window, whose split page the
// test reads from its toolbar (skin: "toolbar.split" at 8,40, a button 44 wide every 48, the chosen one darker).
class SessionAtDisplay {
public:
    // Screenshots go to the build folder's tests/program/`screens`.
    SessionAtDisplay(const std::string& display, const std::string& screens)
        : m_program(TheBuildsProgramFolder()), m_screens(kBuild / "tests/program" / screens),
          m_server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"}), m_user(display, m_screens) {
        for (const char* written :
             {"Log", "USER", "DAT", "SYS/UPDATE", "SYS/DMP", "SYS/SET/HOVAK.ini", "SYS/SET/SystemSetting.ini"})
            fs::remove_all(m_program / written);
        fs::create_directories(m_program / "USER/UPDATE");
        std::ofstream(Note()) << "[VerInfo]\nlicenseCheck=1\n";
        std::ofstream(m_program / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << m_server.Port("https")
                                                     << "\nKWQ=127.0.0.1:" << m_server.Port("queued plain") << "\n";
        if (!::mkdtemp(m_runtime) || !::mkdtemp(m_home))
            return;
        m_env = RunEnvironment({"DISPLAY=" + display, std::string("XDG_RUNTIME_DIR=") + m_runtime,
                                std::string("HOME=") + m_home, std::string("XDG_CONFIG_HOME=") + m_home + "/.config",
                                "SSL_CERT_FILE=" + m_server.CaFile(), "QX_TRADE_AUTOLOGIN=1"},
                               {"QX_HEADLESS=", "QX_TEST_MODAL_SECONDS="});
        fs::remove_all(m_screens);
        fs::create_directories(m_screens);
        m_ready = m_server.Ready();
    }
    ~SessionAtDisplay() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        fs::remove_all(m_runtime);
        fs::remove_all(m_home);
    }

    bool Ready() const { return m_ready; }
    UserAtDisplay& User() { return m_user; }
    fs::path Note() const { return m_program / "USER/UPDATE/UpdateNote.ini"; }
    std::string MessageLog() const { return LogText(m_program / "Log", "_msg.LOG"); }
    std::string ErrorLog() const { return LogText(m_program / "Log", "_err.LOG"); }
    std::string SavedSplitPage() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(m_program / "USER/SCR", error))
            if (entry.path().filename().string().ends_with("_toolbar_split.json"))
                return ReadFile(entry.path());
        return {};
    }

    bool Start() {
        std::vector<char*> envp;
        for (auto& e : m_env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string qx = (m_program / "qx").string();
        char* argv[] = {qx.data(), nullptr};
        // The end signals as a session has them, whatever the test's own runner ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGTERM, SIGHUP, SIGINT})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const bool started = posix_spawn(&m_pid, qx.c_str(), nullptr, &attributes, argv, envp.data()) == 0;
        posix_spawnattr_destroy(&attributes);
        return started;
    }

    // The main window shows split page `page` chosen: its toolbar is drawn.
    bool ShowsPage(const std::string& stage, int page) {
        return m_user
            .TakeWhen(
                stage, [&](const Shot& s) { return PageOf(s) == page; }, 90s)
            .first;
    }
    // Clicks split page `page`, once the window shows it chosen.
    bool Choose(int page) {
        const Rect at = m_user.Client(kMainTitle).value_or(Rect{});
        m_user.Click(at.x + 8 + 48 * (page - 1) + 22, at.y + 55);
        return m_user
            .TakeWhen(
                "chosen-" + std::to_string(page), [&](const Shot& s) { return PageOf(s) == page; }, 20s)
            .first;
    }
    // The usage period the start opened in the note.
    bool UsagePeriodOpen() const { return !IniValue(ReadFile(Note()), "LoginTime").empty(); }
    // Whether the web engine runs: its page process is the program's child.
    bool WebEngineRuns() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            std::istringstream stat(ReadFile(entry.path() / "stat"));
            std::string pid, name, state;
            long parent = 0;
            stat >> pid >> name >> state >> parent;
            if (parent == m_pid && name.rfind("(WebKit", 0) == 0)
                return true;
        }
        return false;
    }
    // The program's end within `deadline`, as its exit status; nullopt when it still runs (it is killed then).
    // A guard for the end, not its measure: a close takes about 2 s (its box), which a loaded machine stretches.
    static constexpr std::chrono::seconds kEndGuard{60};
    std::optional<int> EndWithin(std::chrono::seconds deadline) {
        int status = -1;
        const bool ended = WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, deadline);
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
        return ended ? std::optional<int>(status) : std::nullopt;
    }
    pid_t Pid() const { return m_pid; }

    static constexpr const char* kMainTitle = "QX 證券期貨";

private:
    // The chosen split page the shot shows, 0 when none is.
    int PageOf(const Shot& s) const {
        const Rect at = m_user.Client(kMainTitle).value_or(Rect{});
        if (at.width < 600)
            return 0;
        int chosen = 0;
        for (int page = 1; page <= 10; ++page) {
            const std::uint32_t face = s.At(at.x + 8 + 48 * (page - 1) + 5, at.y + 46);
            if (face == 0x1F4468)
                chosen = chosen ? -1 : page;
            else if (face != 0x2C5A86)
                return 0;
        }
        return std::max(chosen, 0);
    }

    fs::path m_program;
    fs::path m_screens;
    TestServerProcess m_server;
    UserAtDisplay m_user;
    char m_runtime[32] = "/tmp/qx-end-XXXXXX";
    char m_home[32] = "/tmp/qx-end-home-XXXXXX";
    std::vector<std::string> m_env;
    pid_t m_pid{0};
    bool m_ready{false};
};

// A desktop's logout (SIGTERM), a terminal that goes away (SIGHUP) and Ctrl+C (SIGINT) end the program at its main
// window as its close does, without the question: the split page the user chose comes back at the
// next start, the usage period is closed in UpdateNote.ini, the connection is closed, the close is logged, and the
// program ends with 0. Each start shows the page of the case before it.
TEST(EndToEndRunTest, TheSignalsOfASessionsEndSaveWhatClosingSavesAndEndWithZero) {
    x11test::XServer xvfb(x11test::ServerOptions{.screen = "1280x800x24"});
    ASSERT_TRUE(xvfb.Running());
    ASSERT_TRUE(xvfb.WindowManagerRunning());
    SessionAtDisplay session(xvfb.Name(), "session-end-signals");
    ASSERT_TRUE(session.Ready());
    const struct {
        int signal;
        int page;
    } cases[] = {{SIGTERM, 3}, {SIGHUP, 5}, {SIGINT, 7}};
    int shown = 1; // nothing chosen yet
    ASSERT_TRUE(session.Start());
    std::size_t ends = 0;
    for (const auto& c : cases) {
        const std::string name = std::string("SIG") + sigabbrev_np(c.signal);
        SCOPED_TRACE(name);
        ASSERT_TRUE(session.ShowsPage("start-before-" + name, shown)) << "page " << shown << " at the start";
        ASSERT_TRUE(session.Choose(c.page));
        ASSERT_TRUE(WaitFor([&] { return session.UsagePeriodOpen(); }, 30s));
        kill(session.Pid(), c.signal);
        const std::optional<int> status = session.EndWithin(SessionAtDisplay::kEndGuard);
        ASSERT_TRUE(status) << "the program still ran a minute after " << name;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        ++ends;
        const std::string log = session.MessageLog();
        EXPECT_EQ(Occurrences(log, "[Session] " + name + ":"), 1u);
        EXPECT_EQ(Occurrences(log, "[Startup] close "), ends);
        EXPECT_EQ(Occurrences(log, "[VXPSocketManager]Disconnect."), ends);
        EXPECT_FALSE(session.UsagePeriodOpen()) << ReadFile(session.Note());
        shown = c.page;
        ASSERT_TRUE(session.Start());
    }
    EXPECT_TRUE(session.ShowsPage("start-after-SIGINT", shown));
    kill(session.Pid(), SIGTERM);
    const std::optional<int> status = session.EndWithin(SessionAtDisplay::kEndGuard);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(session.ErrorLog(), "");
}

// The X server going away under the main window, with the web engine's own connection to it: the program ends as
// its close does, the chosen page and the closed usage period saved, and with 0.
TEST(EndToEndRunTest, TheDisplayGoingAwayLosesNoSettingAndEndsTheProgramAsItsCloseDoes) {
    std::optional<x11test::XServer> xvfb(std::in_place, x11test::ServerOptions{.screen = "1280x800x24"});
    ASSERT_TRUE(xvfb->Running());
    ASSERT_TRUE(xvfb->WindowManagerRunning());
    SessionAtDisplay session(xvfb->Name(), "session-end-display");
    ASSERT_TRUE(session.Ready());
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(session.ShowsPage("start", 1));
    ASSERT_TRUE(WaitFor([&] { return session.WebEngineRuns(); }, 60s)) << "the first page's web view starts the engine";
    ASSERT_TRUE(session.Choose(4));
    ASSERT_TRUE(WaitFor([&] { return session.UsagePeriodOpen(); }, 30s));
    xvfb.reset();
    const std::optional<int> status = session.EndWithin(SessionAtDisplay::kEndGuard);
    ASSERT_TRUE(status) << "the program still ran a minute after its display went away";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_NE(session.SavedSplitPage().find("toolbar.split.04"), std::string::npos) << session.SavedSplitPage();
    EXPECT_FALSE(session.UsagePeriodOpen()) << ReadFile(session.Note());
    const std::string log = session.MessageLog();
    EXPECT_EQ(Occurrences(log, "[Session] the display went away:"), 1u);
    EXPECT_EQ(Occurrences(log, "[VXPSocketManager]Disconnect."), 1u);
}

// Without DISPLAY scripts/run starts an Xvfb and openbox of its own. Here the server answers only 6 s after it was
// started, later than a fixed wait for its socket allowed, and openbox's first start fails as it does on a display
// that does not answer: the run starts openbox once the server answers, starts it again after the failure and says
// so, says it runs with openbox only once openbox manages the display, and the consent page and the sign-in go by
// themselves to the main window.
TEST(EndToEndRunTest, AServerThatAnswersLateGetsItsWindowManagerAndAFailedStartOfItIsTriedAgain) {
    const fs::path program = TheBuildsProgramFolder();
    for (const char* written :
         {"Log", "USER", "DAT", "SYS/UPDATE", "SYS/DMP", "SYS/SET/HOVAK.ini", "SYS/SET/SystemSetting.ini"})
        fs::remove_all(program / written);
    const fs::path folder = kBuild / "tests/program/late-server";
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "runtime");
    fs::create_directories(folder / "home");
    const auto found = [](const char* tool) {
        std::string path = Capture(std::string("command -v ") + tool);
        path.erase(path.find_last_not_of("\n") + 1);
        return path;
    };
    const std::string xvfb = found("Xvfb"), openbox = found("openbox");
    ASSERT_FALSE(xvfb.empty() || openbox.empty());
    std::ofstream(folder / "bin/Xvfb") << "#!/bin/sh\nsleep 6\nexec " << xvfb << " \"$@\"\n";
    const fs::path failed = folder / "openbox-failed";
    std::ofstream(folder / "bin/openbox") << "#!/bin/sh\n"
                                          << "if [ ! -e " << failed << " ]; then\n"
                                          << "    touch " << failed << "\n"
                                          << "    echo 'Failed to open the display' >&2\n"
                                          << "    exit 1\n"
                                          << "fi\n"
                                          << "exec " << openbox << " \"$@\"\n";
    for (const char* tool : {"bin/Xvfb", "bin/openbox"})
        fs::permissions(folder / tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    const char* path = std::getenv("PATH");
    std::vector<std::string> env = RunEnvironment(
        {
            "QX_RUN_NO_BUILD=1",
            "QX_BUILD_DIR=" + kBuild.string(),
            "PATH=" + (folder / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
            "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
            "HOME=" + (folder / "home").string(),
            "XDG_CONFIG_HOME=" + (folder / "home/.config").string(),
        },
        // The run's dialogs wait on the run's own deadlines, as a user's would.
        {"DISPLAY=", "QX_RUN_SCREENS=", "QX_MEMBER=", "QX_TRADE_AUTOLOGIN=", "QX_TEST_MODAL_SECONDS="});
    const fs::path out = folder / "run.out";
    const RunUnderItsOwnXvfb started(env, out);
    ASSERT_TRUE(started.Pid());
    const std::string display = started.WaitForDisplay();
    const std::string said = ReadFile(out);
    ASSERT_FALSE(display.empty()) << said;
    EXPECT_NE(said.find("run: waiting for Xvfb to start and name its display number\n"), std::string::npos) << said;
    const std::size_t retried = said.find("run: openbox did not manage " + display + " (start 1 of 3;");
    EXPECT_LT(retried, said.find("run: no DISPLAY;")) << "the failed start is said before the run goes on\n" << said;
    EXPECT_EQ(said.find("(start 2 of 3;"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(failed)) << "openbox's first start was the failing one";

    UserAtDisplay run(display, folder);
    EXPECT_TRUE(WaitFor([&] { return run.HasTitle("QX 證券期貨"); }, 120s))
        << "the consent page and the sign-in did not reach the main window\n"
        << run.Titles() << ReadFile(out);
}

// An X server that leaves no socket or lock file, as one does whose files were removed while it runs, on the first
// number from `from` that has no such files: where a choice of number by the files would land.
class ServerWithoutFiles {
public:
    explicit ServerWithoutFiles(int from) {
        for (int number = from; number < from + 20 && !m_pid; ++number) {
            const std::string n = std::to_string(number);
            if (fs::exists("/tmp/.X11-unix/X" + n) || fs::exists("/tmp/.X" + n + "-lock"))
                continue;
            int fds[2];
            if (pipe(fds) != 0)
                return;
            const std::string name = ":" + n;
            // The number is named once the server listens; a number another server listens on ends it unnamed.
            const char* argv[] = {"Xvfb", name.c_str(), "-displayfd", "3", "-nolisten",  "tcp",  "-nolisten",
                                  "unix", "-noreset",   "-screen",    "0", "640x480x24", nullptr};
            pid_t pid = 0;
            const x11test::SpawnFiles files(fds[1]);
            const bool spawned =
                posix_spawnp(&pid, "Xvfb", files.get(), nullptr, const_cast<char**>(argv), environ) == 0;
            close(fds[1]);
            std::string said;
            pollfd in{fds[0], POLLIN, 0};
            char c;
            while (spawned && poll(&in, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
                said += c;
            close(fds[0]);
            if (said == n) {
                m_pid = pid;
                m_name = name;
            } else if (spawned) {
                x11test::EndChild(pid, "Xvfb");
            }
        }
    }
    ~ServerWithoutFiles() {
        if (m_pid)
            x11test::EndChild(m_pid, "Xvfb");
    }
    ServerWithoutFiles(const ServerWithoutFiles&) = delete;
    ServerWithoutFiles& operator=(const ServerWithoutFiles&) = delete;

    bool Running() const { return m_pid != 0; }
    const std::string& Name() const { return m_name; }

    // The windows any client made on the server.
    int TopLevelWindows() const {
        Display* display = XOpenDisplay(m_name.c_str());
        if (!display)
            return -1;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        if (children)
            XFree(children);
        XCloseDisplay(display);
        return static_cast<int>(count);
    }

private:
    pid_t m_pid{0};
    std::string m_name;
};

// The process that listens on the display's abstract socket, by which its clients reach it; 0 when none is seen.
pid_t ServerOf(const std::string& display) {
    const std::string name = "@/tmp/.X11-unix/X" + display.substr(1);
    std::string inode;
    std::istringstream table(ReadFile("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string address, refs, protocol, flags, type, state, node, path;
        fields >> address >> refs >> protocol >> flags >> type >> state >> node >> path;
        if (path == name && flags == "00010000") // a listening socket
            inode = node;
    }
    if (inode.empty())
        return 0;
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd.path(), gone) == "socket:[" + inode + "]")
                return static_cast<pid_t>(std::stol(pid));
        }
    }
    return 0;
}

// The parent of a process; 0 when it is not known.
pid_t ParentOf(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    if (pid <= 0 || end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    long parent = 0;
    fields >> state >> parent;
    return static_cast<pid_t>(parent);
}

// Without DISPLAY scripts/run starts an Xvfb of its own. Beside another server whose socket and lock files are gone,
// on the number a choice by those files would take, the run's server takes a number of its own, and the run goes
// from the update to the main window there (its window manager, its click on the consent page, the program),
// leaving the other server without a single window.
TEST(EndToEndRunTest, ARunDrivesItsOwnServerBesideOneWhoseFilesAreGone) {
    const ServerWithoutFiles other(90);
    ASSERT_TRUE(other.Running());
    const fs::path program = TheBuildsProgramFolder();
    for (const char* written :
         {"Log", "USER", "DAT", "SYS/UPDATE", "SYS/DMP", "SYS/SET/HOVAK.ini", "SYS/SET/SystemSetting.ini"})
        fs::remove_all(program / written);
    const fs::path folder = kBuild / "tests/program/own-server";
    fs::remove_all(folder);
    fs::create_directories(folder / "runtime");
    fs::create_directories(folder / "home");

    std::vector<std::string> env = RunEnvironment(
        {
            "QX_RUN_NO_BUILD=1",
            "QX_BUILD_DIR=" + kBuild.string(),
            "QX_RUN_SCREENS=" + (folder / "screens").string(),
            "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
            "HOME=" + (folder / "home").string(),
            "XDG_CONFIG_HOME=" + (folder / "home/.config").string(),
        },
        // The run's dialogs wait on the run's own deadlines, as a user's would.
        {"DISPLAY=", "QX_MEMBER=", "QX_TRADE_AUTOLOGIN=", "QX_TEST_MODAL_SECONDS="});
    const fs::path out = folder / "run.out";
    const RunUnderItsOwnXvfb started(env, out);
    ASSERT_TRUE(started.Pid());
    const std::string display = started.WaitForDisplay();
    const std::string said = ReadFile(out);
    ASSERT_FALSE(display.empty()) << said;
    EXPECT_NE(display, other.Name()) << said;
    EXPECT_EQ(ParentOf(ServerOf(display)), started.Pid()) << "the run's display " << display << " is not its own server's";

    UserAtDisplay run(display, folder);
    EXPECT_TRUE(WaitFor([&] { return run.HasTitle("QX 證券期貨"); }, 120s))
        << "the consent page and the sign-in did not reach the main window\n"
        << run.Titles() << ReadFile(out);
    EXPECT_EQ(other.TopLevelWindows(), 0) << "a client of the run made windows on " << other.Name();
}

// A new user at the keyboard alone, from the first window to the main window and out: the consent page takes
// Enter once its accept button is enabled, the trade login takes Tab and Enter, and the main window's Alt+F4
// asks to leave, which Enter confirms. Every key is a real X key event to whichever window holds the keyboard,
// so a stage whose window does not take the keyboard when it opens stops the run here.
TEST(EndToEndRunTest, ANewUserSignsInAndLeavesByKeyboardAlone) {
    x11test::XServer xvfb(x11test::ServerOptions{.screen = "1280x800x24"});
    ASSERT_TRUE(xvfb.Running());
    ASSERT_TRUE(xvfb.WindowManagerRunning());
    const std::string display = xvfb.Name();
    const fs::path program = TheBuildsProgramFolder();
    for (const char* written :
         {"Log", "USER", "DAT", "SYS/UPDATE", "SYS/DMP", "SYS/SET/HOVAK.ini", "SYS/SET/SystemSetting.ini"})
        fs::remove_all(program / written);
    const fs::path screens = kBuild / "tests/program/keyboard-sign-in";
    fs::remove_all(screens);
    fs::create_directories(screens);
    char runtime[] = "/tmp/qx-keys-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    char home[] = "/tmp/qx-keys-home-XXXXXX";
    ASSERT_NE(::mkdtemp(home), nullptr);

    // Nobody signs in or accepts for the user: no QX_TRADE_AUTOLOGIN, and DISPLAY set, so scripts/run clicks nothing.
    std::vector<std::string> env = RunEnvironment(
        {
            "QX_RUN_NO_BUILD=1",
            "DISPLAY=" + display,
            std::string("XDG_RUNTIME_DIR=") + runtime,
            std::string("HOME=") + home,
            std::string("XDG_CONFIG_HOME=") + home + "/.config",
            "QX_BUILD_DIR=" + kBuild.string(),
        },
        // The run's dialogs wait on the run's own deadlines, as a user's would.
        {"QX_RUN_SCREENS=", "QX_MEMBER=", "QX_TRADE_AUTOLOGIN=", "QX_TEST_MODAL_SECONDS="});
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string script = (kSource / "scripts/run").string();
    char* argv[] = {script.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = -1;
    bool ended = false;
    struct Stop {
        std::function<void()> stop;
        ~Stop() { stop(); }
    } stopAtExit{[&] {
        if (!ended && waitpid(pid, &status, WNOHANG) != pid) {
            kill(pid, SIGINT);
            waitpid(pid, &status, 0);
        }
        ended = true;
        fs::remove_all(runtime);
        fs::remove_all(home);
    }};

    UserAtDisplay run(display, screens);
    // Presses `keys` once the window titled `title` holds the keyboard, until the window is gone: keys pressed before
    // its button was enabled are pressed again a moment later.
    const auto pressUntilGone = [&](const std::string& title, const std::string& keys) {
        return WaitFor(
            [&] {
                if (!run.HasTitle(title))
                    return true;
                if (!run.HoldsTheKeyboard(title))
                    return false;
                run.Tool("xdotool key --delay 200 " + keys);
                return WaitFor([&] { return !run.HasTitle(title); }, 2s);
            },
            40s);
    };

    const bool consentShown = WaitFor([&] { return run.HasTitle("QX 風險預告書"); }, 90s);
    run.Take("consent");
    ASSERT_TRUE(consentShown) << run.Titles();
    EXPECT_TRUE(pressUntilGone("QX 風險預告書", "Return")) << "the consent page did not take Enter";
    EXPECT_NE(ReadFile(program / "USER/UPDATE/UpdateNote.ini").find("licenseCheck=1"), std::string::npos);

    const bool loginShown = WaitFor([&] { return run.HasTitle("QX 登入"); }, 60s);
    run.Take("trade-login");
    ASSERT_TRUE(loginShown) << run.Titles();
    EXPECT_TRUE(pressUntilGone("QX 登入", "Tab Return")) << "the trade login did not take Tab and Enter";

    const std::string kMain = "QX 證券期貨";
    ASSERT_TRUE(WaitFor([&] { return run.HasTitle(kMain); }, 60s)) << run.Titles();
    auto [mainShown, main] = run.TakeWhen(
        "main-window",
        [&](const Shot& s) {
            const Rect at = run.Client(kMain).value_or(Rect{});
            return at.width > 600 && s.At(at.x + at.width / 4, at.y + at.height / 2) == kQuoteView;
        },
        60s);
    EXPECT_TRUE(mainShown);

    // Leaving by the keyboard too: Alt+F4 asks, Enter answers 確定, and the program ends with 0.
    EXPECT_TRUE(WaitFor(
        [&] {
            if (!run.HasTitle("關閉程式") && run.HoldsTheKeyboard(kMain))
                run.Tool("xdotool key alt+F4");
            return WaitFor([&] { return run.HasTitle("關閉程式"); }, 3s);
        },
        30s))
        << run.Titles();
    run.Take("leave-question");
    EXPECT_TRUE(pressUntilGone("關閉程式", "Return")) << "the question did not take Enter";
    ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(LogText(program / "Log", "_err.LOG"), "");
}

} // namespace
