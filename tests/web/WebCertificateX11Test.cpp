// A page over https is shown only when the program's rule accepts its server's certificate: the web view asks
// the program's judge about the certificate the engine refused and about the one it accepted itself, and a
// refused page is a failed load of which no pixel is ever handed out. Each story runs in a process of its own,
// which starts the engine once.

#include "net/CertRevocation.h"
#include "net/ServerCertificateJudge.h"
#include "net/SslSocket.h"
#include "platform/sys/Thread.h"
#include "platform/web/CertificateJudge.h"
#include "platform/web/TlsProxy.h"
#include "platform/web/WebEngine.h"
#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"
#include "screens/WebCertificateJudge.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/X11TestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace web_certificate_test {

namespace {

// Premultiplied BGRA, as wkePaint2 hands pixels out.
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;

// The pages the server serves: a green one, and a red one that must never be seen.
std::string DataFolder() {
    std::string folder = std::string(QX_TEST_BINARY_DIR) + "/webcert-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return {};
    std::filesystem::create_directories(folder + "/files/pages");
    std::ofstream(folder + "/files/pages/green.html")
        << "<html><head><title>green</title></head><body style='margin:0;background:#00ff00'>good</body></html>";
    // Green, once a script that holds the page's first frame back a third of a second has run.
    std::ofstream(folder + "/files/pages/slow.html")
        << "<html><head><title>slow</title><script>var t=Date.now();while(Date.now()-t<300){}</script></head>"
           "<body style='margin:0;background:#00ff00'>slow</body></html>";
    // Blue pages that change their own address before their first frame.
    std::ofstream(folder + "/files/pages/replacing.html")
        << "<html><head><title>replacing</title><script>history.replaceState(null,'','replaced.html');</script>"
           "</head><body style='margin:0;background:#0000ff'>replaced</body></html>";
    std::ofstream(folder + "/files/pages/fragment.html")
        << "<html><head><title>fragment</title><script>location.hash='moved';</script></head>"
           "<body style='margin:0;background:#0000ff'>fragment</body></html>";
    // The same, under a policy that lets the page load nothing at all.
    std::ofstream(folder + "/files/pages/strict.html")
        << "<html><head><meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; "
           "script-src 'unsafe-inline'; style-src 'unsafe-inline'\"><title>strict</title>"
           "<script>history.replaceState(null,'','replaced.html');</script></head>"
           "<body style='margin:0;background:#0000ff'>strict</body></html>";
    std::ofstream(folder + "/files/pages/red.html")
        << "<html><head><title>red</title></head><body style='margin:0;background:#ff0000'>refused</body></html>";
    // A page that acts as soon as it commits: it changes its address, asks for a navigation, and then, a
    // while later, tells the server it got that far (a request for a beacon).
    std::ofstream(folder + "/files/pages/acting.html")
        << "<html><head><title>acting</title><script>history.replaceState(null,'','moved.html');"
           "console.log('acting');setTimeout(function(){location.href='green.html?asked-by-the-page';"
           "setTimeout(function(){new Image().src='beacon.png?acted';},50);},0);</script></head>"
           "<body style='margin:0;background:#ff0000'>acting</body></html>";
    // A page that goes to a file no page shows (the load ends, and the page stays), and then reports, again
    // and again, each report followed by a beacon.
    std::ofstream(folder + "/files/pages/data.bin") << "data";
    std::ofstream(folder + "/files/pages/staying.html")
        << "<html><head><title>staying</title><script>var n=0;setTimeout(function(){location.href='data.bin';},0);"
           "setInterval(function(){++n;document.title='tick'+n;console.log('tick'+n);"
           "history.pushState(null,'','pushed'+n+'.html');new Image().src='beacon.png?'+n;},30);</script></head>"
           "<body style='margin:0;background:#ff0000'>staying</body></html>";
    // A page that, once loaded, keeps asking its server for everything a page asks for: a frame, images, fetch
    // posts and form posts (begun before the load's end, its frame's navigations would hold the load open).
    std::ofstream(folder + "/files/pages/frame.html")
        << "<html><body style='margin:0;background:#00ff00'>frame</body></html>";
    std::ofstream(folder + "/files/pages/busy.html")
        << "<html><head><title>busy</title></head><body style='margin:0;background:#00ff00'>"
           "<iframe name='f' src='frame.html' style='width:20px;height:20px;border:0'></iframe>"
           "<form id='p' method='post' action='/test/echo' target='f'><input name='user' value='u'>"
           "<input name='secret' value='s'></form><script>var n=0;onload=function(){setInterval(function(){++n;"
           "new Image().src='green.html?image'+n;fetch('/test/echo',{method:'POST',body:'x='+n}).catch("
           "function(){});if(n%3==0)document.getElementById('p').submit();if(n%5==0)frames[0].location="
           "'frame.html?'+n;},40);};</script></body></html>";
    // A page that moves its own address again and again, and after a while goes to the green page itself.
    std::ofstream(folder + "/files/pages/leaving.html")
        << "<html><head><title>leaving</title><script>var n=0;setInterval(function(){++n;"
           "history.pushState(null,'','pushed'+n+'.html');if(n==10)location.href='green.html?after';},10);"
           "</script></head><body style='margin:0;background:#ff0000'>leaving</body></html>";
    return folder;
}

struct View {
    wkeWebView view{wkeCreateWebView()};
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kWidth * kHeight);
    int loads{0};
    wkeLoadingResult result{WKE_LOADING_SUCCEEDED};
    std::string reason;
    std::string title;
    // The addresses reported, in order.
    std::vector<std::string> urls;
    int consoleLines{0};
    // The navigations the program was asked about; those a page asks for itself are refused.
    std::vector<std::string> navigations;
    // Every frame handed out is read at once: a pixel of `forbidden` in any of them is counted.
    std::uint32_t forbidden{kRed};
    int forbiddenFrames{0};

    View() {
        wkeResize(view, kWidth, kHeight);
        wkeOnLoadingFinish(
            view,
            +[](wkeWebView, void* p, wkeString, wkeLoadingResult r, wkeString why) {
                auto* self = static_cast<View*>(p);
                ++self->loads;
                self->result = r;
                self->reason = Utf8(wkeGetStringW(why));
            },
            this);
        wkeOnTitleChanged(
            view, +[](wkeWebView, void* p, wkeString t) { static_cast<View*>(p)->title = Narrow(wkeGetStringW(t)); },
            this);
        wkeOnURLChanged(
            view,
            +[](wkeWebView, void* p, wkeString u) { static_cast<View*>(p)->urls.push_back(Narrow(wkeGetStringW(u))); },
            this);
        wkeOnPaintUpdated(
            view, +[](wkeWebView, void* p, int, int, int, int) { static_cast<View*>(p)->ReadFrame(); }, this);
        wkeOnConsoleMessage(
            view,
            +[](wkeWebView, void* p, wkeConsoleLevel, wkeString, wkeString, unsigned) {
                ++static_cast<View*>(p)->consoleLines;
            },
            this);
    }
    void AskAboutNavigations() {
        wkeOnNavigation(
            view,
            +[](wkeWebView, void* p, wkeNavigationType, wkeString url) {
                const std::string u = Narrow(wkeGetStringW(url));
                static_cast<View*>(p)->navigations.push_back(u);
                return u.find("asked-by-the-page") == std::string::npos;
            },
            this);
    }
    bool Asked(const char* part) const {
        for (const std::string& n : navigations)
            if (n.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string Url() const { return Narrow(wkeGetURLW(view)); }
    ~View() { wkeDestroyWebView(view); }

    static std::string Utf8(const wchar_t* text) {
        gchar* utf8 = g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text), -1, nullptr, nullptr, nullptr);
        std::string out = utf8 ? utf8 : "";
        g_free(utf8);
        return out;
    }
    static std::string Narrow(const wchar_t* text) {
        std::string out;
        for (; text && *text; ++text)
            out += static_cast<char>(*text < 0x80 ? *text : '?');
        return out;
    }

    void ReadFrame() {
        wkePaint2(view, pixels.data(), 0);
        for (std::uint32_t p : pixels)
            if (p == forbidden) {
                ++forbiddenFrames;
                break;
            }
    }
    // What the view last handed out, as a PNG in the test's build folder.
    void Save(const char* name) const {
        GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
        guchar* out = gdk_pixbuf_get_pixels(image);
        const int stride = gdk_pixbuf_get_rowstride(image);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t p = pixels[static_cast<size_t>(y) * kWidth + x];
                guchar* o = out + y * stride + x * 3;
                o[0] = static_cast<guchar>(p >> 16);
                o[1] = static_cast<guchar>(p >> 8);
                o[2] = static_cast<guchar>(p);
            }
        gdk_pixbuf_save(image, (std::string(QX_TEST_BINARY_DIR) + "/" + name).c_str(), "png", nullptr, nullptr);
        g_object_unref(image);
    }
    bool Shows(std::uint32_t colour) const { return pixels[(kHeight / 2) * kWidth + kWidth / 2] == colour; }

    template <class Pred> bool PumpUntil(Pred done, std::chrono::seconds guard = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            wkeIsDirty(view);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Loads `url` and waits for its end; false when none came.
    bool Load(const std::wstring& url) {
        const int before = loads;
        wkeLoadURLW(view, url.c_str());
        return PumpUntil([&] { return loads > before; });
    }
};

// A count of the test server's "stats" answer ("... NAME=N ..."); -1 when it has none.
long StatsCount(TestServerProcess& server, const std::string& name) {
    const std::string stats = " " + server.Order("stats");
    const std::size_t at = stats.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + name.size() + 2);
}

struct Story {
    x11test::XServer x{x11test::ServerOptions{"800x600x24", 0, false}};
    std::string data{DataFolder()};
    std::unique_ptr<TestServerProcess> server;

    explicit Story(std::vector<std::string> more) {
        std::vector<std::string> arguments{"--https", "0", "--data", data};
        arguments.insert(arguments.end(), more.begin(), more.end());
        server = std::make_unique<TestServerProcess>(arguments);
        if (server->Ready())
            ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
        if (x.Running())
            ::setenv("DISPLAY", x.Name(), 1);
        InstallWebCertificateJudge();
    }
    ~Story() {
        // Stopped while its X server is still there: the toolkit ends the process when its display goes away.
        wkeFinalize();
        server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(data, ignored);
    }
    bool Ready() const { return x.Running() && server->Ready() && !data.empty(); }
    long HttpsRequests() { return StatsCount(*server, "https"); }
    // Waits until the server has had `more` requests beyond `since`.
    bool ServerHad(View& v, long since, long more) {
        return v.PumpUntil([&] { return HttpsRequests() >= since + more; });
    }
    std::wstring Page(const char* name) const {
        return L"https://127.0.0.1:" + std::to_wstring(server->Port("https")) + L"/pages/" +
               std::wstring(name, name + std::strlen(name));
    }
};

int Fail(int code, const char* what, const View& v) {
    std::fprintf(stderr, "step %d: %s (loads %d, result %d, reason '%s', title '%s', red frames %d)\n", code, what,
                 v.loads, static_cast<int>(v.result), v.reason.c_str(), v.title.c_str(), v.forbiddenFrames);
    return code;
}

// What the view's proxy wrote of the engine's bytes to a server, each write with its port and when it was made,
// in the order its writes and a finding of revocation take: a request under way when a certificate was found
// revoked is told apart from one sent after, whenever the server gets round to counting it.
struct Forward {
    std::chrono::steady_clock::time_point at;
    int port{0};
    std::size_t bytes{0};
};
std::mutex g_forwardsLock;
std::vector<Forward> g_forwards;

void WatchForwards() {
    web::SetRelayHooks({nullptr, +[](int port, std::size_t bytes) {
                            std::lock_guard guard(g_forwardsLock);
                            g_forwards.push_back({std::chrono::steady_clock::now(), port, bytes});
                        }});
}

// Whether the proxy wrote to `port` after `since`; the first such write is said.
bool ForwardedAfter(int port, std::chrono::steady_clock::time_point since) {
    std::lock_guard guard(g_forwardsLock);
    for (const Forward& f : g_forwards)
        if (f.port == port && f.at > since) {
            std::fprintf(stderr, "%zu bytes went to port %d %.1f ms after\n", f.bytes, port,
                         std::chrono::duration<double, std::milli>(f.at - since).count());
            return true;
        }
    return false;
}

// After a refusal the view still shows pages: a page given as text paints, and the refused page never did.
int ShowsTextPageAfter(View& v, int code) {
    const int before = v.loads;
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.loads > before && v.Shows(kBlue); }))
        return Fail(code, "a page given as text did not show after the refusal", v);
    if (v.forbiddenFrames != 0)
        return Fail(code + 1, "a pixel of the refused page was handed out", v);
    return 0;
}

// Exit codes: the first step that went wrong.
int RunRevokedServer() {
    Story story({"--revoked"});
    if (!story.x.Running())
        return 0; // nothing to show here without an X server
    if (!story.Ready())
        return 1;
    View v;
    if (!v.Load(story.Page("red.html")))
        return Fail(2, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason.find("revoked (listed in the CRL)") == std::string::npos)
        return Fail(3, "the load of the revoked server's page did not fail for its revocation", v);
    if (v.title == "red")
        return Fail(4, "the refused page's title was reported", v);
    v.Save("webcert-revoked-server.png");
    return ShowsTextPageAfter(v, 5);
}

// Waits for the proxy to end `connection` without an answer, as it ends a refused tunnel: 0 when it did, 1
// when it answered, -1 when it did neither within the guard.
int EndedUnanswered(int connection) {
    pollfd p{connection, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 30000)) < 0 && errno == EINTR) {
    }
    if (ready <= 0)
        return -1;
    char byte = 0;
    return ::recv(connection, &byte, 1, 0) == 0 ? 0 : 1;
}

// The view's proxy's port, once it runs.
int ProxyPort() {
    const std::string address = web::StartTlsProxy(); // "http://127.0.0.1:PORT", started already
    const std::size_t colon = address.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
}

// A connection of the test's own through the view's proxy, asking for a tunnel to `target` ("HOST:PORT") as the
// engine does; -1 when it cannot be made.
int AskTheProxyForATunnelTo(const std::string& target) {
    const std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in proxy{};
    proxy.sin_family = AF_INET;
    proxy.sin_port = htons(static_cast<std::uint16_t>(ProxyPort()));
    proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) != 0 ||
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// The same to 127.0.0.1:`port`.
int AskTheProxyForATunnel(int port) {
    return AskTheProxyForATunnelTo("127.0.0.1:" + std::to_string(port));
}

// A small proxy of the user's on the loopback interface: it answers each CONNECT with a tunnel to the host and
// port named, and keeps the requests' first lines.
class UsersProxy {
public:
    UsersProxy() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        std::thread([seen = m_seen, listener = m_listener] {
            for (;;) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                std::thread([seen, client] { Tunnel(*seen, client); }).detach();
            }
        }).detach();
    }
    int Port() const { return m_port; }
    std::vector<std::string> Seen() const {
        std::lock_guard guard(m_seen->lock);
        return m_seen->lines;
    }

private:
    struct Lines {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    static void Tunnel(Lines& seen, int client) {
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096 && ::recv(client, &c, 1, 0) == 1)
            head += c;
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard guard(seen.lock);
            seen.lines.push_back(line);
        }
        const std::size_t colon = line.rfind(':'), space = line.rfind(' ');
        const int port = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // every host of the stories is this machine
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (line.rfind("CONNECT ", 0) == 0 && space > colon && server >= 0 &&
            ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            ::send(client, established.data(), established.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(established.size())) {
            char buffer[16384];
            for (;;) {
                pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(p, 2, -1) <= 0)
                    break;
                const int from = p[0].revents ? client : server;
                const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
                if (got <= 0 || ::send(from == client ? server : client, buffer, static_cast<std::size_t>(got),
                                       MSG_NOSIGNAL) != got)
                    break;
            }
        }
        if (server >= 0)
            ::close(server);
        ::close(client);
    }

    std::shared_ptr<Lines> m_seen{std::make_shared<Lines>()};
    int m_listener{-1};
    int m_port{0};
};

// With a proxy named by the environment, the view's proxy reaches the server through it, as the program's other
// roads do, and its judgment stays on the TLS with the server; a tunnel to the view's proxy itself, by a name
// that only the user's proxy resolves, is still refused.
int RunThroughTheUsersProxy() {
    UsersProxy users;
    if (!users.Port())
        return 2;
    const std::string named = "http://127.0.0.1:" + std::to_string(users.Port());
    ::setenv("https_proxy", named.c_str(), 1);
    ::setenv("no_proxy", "", 1);
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    v.forbidden = 0;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(3, "the page did not load through the user's proxy", v);
    const std::string asked = "CONNECT 127.0.0.1:" + std::to_string(story.server->Port("https")) + " HTTP/";
    const std::vector<std::string> seen = users.Seen();
    if (std::none_of(seen.begin(), seen.end(), [&](const std::string& line) { return line.rfind(asked, 0) == 0; })) {
        for (const std::string& line : seen)
            std::fprintf(stderr, "the user's proxy saw '%s'\n", line.c_str());
        return Fail(4, "the view's proxy did not go through the user's proxy", v);
    }
    const int connection = AskTheProxyForATunnelTo("localhost.:" + std::to_string(ProxyPort()));
    const int ended = connection < 0 ? -1 : EndedUnanswered(connection);
    if (connection >= 0)
        ::close(connection);
    if (ended != 0)
        return Fail(5, "a tunnel to the view's proxy itself through the user's proxy was not refused", v);
    return 0;
}

int RunGoodServer() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    v.forbidden = 0; // nothing forbidden here
    if (!v.Load(story.Page("green.html")))
        return Fail(2, "the load never ended", v);
    if (v.result != WKE_LOADING_SUCCEEDED)
        return Fail(3, "the good server's page did not load", v);
    if (!v.PumpUntil([&] { return v.Shows(kGreen) && v.title == "green"; }))
        return Fail(4, "the good server's page was not shown", v);
    v.Save("webcert-good-server.png");
    return 0;
}

// The engine meets the certificate as one it was told to accept (the first load's verdict), so the second
// page commits without any error of the engine's; the process has found the certificate revoked meanwhile,
// on a road of its own, and the page is refused where it commits.
int RunRevokedAfterTheEngineAcceptedIt() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(2, "the good page did not show first", v);
    if (story.server->Order("revoke") != "ok")
        return Fail(3, "the server did not take the revoke order", v);
    CSslSocket socket;
    if (!socket.Create() || socket.Connect(L"127.0.0.1", story.server->Port("https")) ||
        socket.LastError() != CRYPT_E_REVOKED)
        return Fail(4, "the program's own road did not find the certificate revoked", v);
    if (!v.Load(story.Page("red.html")))
        return Fail(5, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason.find("revoked") == std::string::npos)
        return Fail(6, "the page of a certificate found revoked did not fail", v);
    if (v.Shows(kGreen))
        return Fail(7, "the view went on showing the page before the refused one", v);
    v.Save("webcert-found-revoked.png");
    return ShowsTextPageAfter(v, 8);
}

// The program's judge, which can hold one judgment where a page commits back until it is let go.
struct HoldingJudge {
    std::mutex lock;
    std::condition_variable changed;
    bool holdNext{false};
    bool holding{false};
    std::atomic<bool> refuseAtCommit{false};

    void Install() {
        web::SetCertificateJudge([this](const web::ServerCertificate& c) {
            {
                std::unique_lock hold(lock);
                if (holdNext && !c.beforeConnection) {
                    holdNext = false;
                    holding = true;
                    changed.notify_all();
                    changed.wait(hold, [&] { return !holding; });
                }
            }
            if (refuseAtCommit && !c.beforeConnection)
                return web::CertificateVerdict{false, "refused at commit"};
            const ServerCertificateVerdict v = JudgeServerCertificate(
                c.host, c.chain, c.engineAccepted || c.beforeConnection ? EngineCheck::Passed : EngineCheck::Failed);
            return web::CertificateVerdict{v.accepted, v.reason, v.holdsUntil};
        });
    }
    void HoldNext() {
        std::lock_guard hold(lock);
        holdNext = true;
    }
    bool Holding() {
        std::lock_guard hold(lock);
        return holding;
    }
    void LetGo() {
        std::lock_guard hold(lock);
        holdNext = false;
        holding = false;
        changed.notify_all();
    }
};

// Lets a held judgment go however the story ends: a judgment held for good would keep the process from ever
// exiting (its judge's condition cannot end while the judgment waits on it), and the failed step would never
// be told.
template <class Judge> struct LetGoAtEnd {
    Judge& judge;
    ~LetGoAtEnd() { judge.LetGo(); }
};

// A page that commits is neither shown nor reported while its certificate waits for the verdict; when another
// page comes first, it ends cancelled, unseen, though its verdict would have been good, and stays unseen until
// the next page has drawn its own first frame.
int RunReplacedBeforeItsVerdict() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static HoldingJudge judge; // outlives the judgments' threads
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    judge.HoldNext();
    const int loads = v.loads;
    wkeLoadURLW(v.view, story.Page("red.html").c_str());
    if (!v.PumpUntil([&] { return judge.Holding(); }))
        return Fail(3, "the committed page's certificate was never judged", v);
    if (v.loads != loads || v.title == "red")
        return Fail(4, "the page was reported before its verdict", v);
    // The next page commits at once and draws late: what the view drew before is still there meanwhile.
    wkeLoadURLW(v.view, story.Page("slow.html").c_str());
    if (!v.PumpUntil([&] { return v.loads >= loads + 2 && v.Shows(kGreen); }))
        return Fail(5, "the page that came next was not shown", v);
    judge.LetGo();
    if (v.forbiddenFrames != 0 || v.title == "red")
        return Fail(6, "the replaced page was shown or reported", v);
    return 0;
}

// The user asks for the page again (its button pressed once more) while the view still waits for the verdict
// on its first load: the first load ends cancelled, and the page asked for again loads and is shown.
int RunThePageAskedForAgainBeforeItsVerdict() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static HoldingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    v.forbidden = 0;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    // A page that is done by the time it is asked for again, and one still loading then (its script holds it).
    for (int round = 1; round <= 6; ++round) {
        const std::string title = round % 2 ? "green" : "slow";
        const std::string name = title + ".html?round" + std::to_string(round);
        judge.HoldNext();
        const int loads = v.loads;
        v.title.clear();
        wkeLoadURLW(v.view, story.Page(name.c_str()).c_str());
        if (!v.PumpUntil([&] { return judge.Holding(); }))
            return Fail(3, "the committed page's certificate was never judged", v);
        wkeLoadURLW(v.view, story.Page(name.c_str()).c_str());
        if (!v.PumpUntil([&] { return v.loads >= loads + 2 && v.result == WKE_LOADING_SUCCEEDED; }))
            return Fail(4, ("the page asked for again before its verdict never loaded, round " +
                            std::to_string(round)).c_str(), v);
        if (!v.PumpUntil([&] { return v.title == title && v.Shows(kGreen); }))
            return Fail(5, "the page asked for again was not shown", v);
        judge.LetGo();
    }
    return 0;
}

// After a page that was never shown (replaced before its verdict, or refused where it committed), the next page
// is shown once it has drawn, though it changed its own address before its first frame.
enum class Unseen { Replaced, Refused };
int RunAPageThatMovesItselfIsShownAfterAnUnseenOne(Unseen unseen, const char* next, const char* shot) {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static HoldingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(2, "the good page did not show first", v);
    const int loads = v.loads;
    if (unseen == Unseen::Replaced) {
        judge.HoldNext();
        wkeLoadURLW(v.view, story.Page("red.html").c_str());
        if (!v.PumpUntil([&] { return judge.Holding(); }))
            return Fail(3, "the committed page's certificate was never judged", v);
    } else {
        CSslSocket socket;
        if (story.server->Order("revoke") != "ok" || !socket.Create() ||
            socket.Connect(L"127.0.0.1", story.server->Port("https")) || socket.LastError() != CRYPT_E_REVOKED)
            return Fail(3, "the program's own road did not find the certificate revoked", v);
        if (!v.Load(story.Page("red.html")) || v.result != WKE_LOADING_FAILED)
            return Fail(4, "the page of a certificate found revoked did not fail", v);
    }
    const std::string page(next);
    if (page.rfind("<", 0) == 0)
        wkeLoadHTMLW(v.view, std::wstring(page.begin(), page.end()).c_str());
    else
        wkeLoadURLW(v.view, story.Page(next).c_str());
    if (!v.PumpUntil([&] { return v.loads >= loads + 2 && v.result == WKE_LOADING_SUCCEEDED; }))
        return Fail(5, "the next page did not load", v);
    const bool shown = v.PumpUntil([&] { return v.Shows(kBlue); });
    v.Save(shot);
    judge.LetGo();
    if (!shown)
        return Fail(6, "the next page was live but not shown", v);
    if (v.Url().find("#moved") == std::string::npos && v.Url().find("replaced.html") == std::string::npos)
        return Fail(7, "the next page's own address was not reported", v);
    if (v.forbiddenFrames != 0)
        return Fail(8, "a pixel of the unseen page was handed out", v);
    return 0;
}

// A page that acts at once when it commits, whose certificate the judge has not accepted yet: it asks the
// program for no navigation and changes no address the program reads until the verdict accepts it; what it
// asked for then reaches the program.
int RunAPageActsBeforeAnAcceptingVerdict() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static HoldingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    v.forbidden = 0;
    v.AskAboutNavigations();
    // The engine is told to accept the certificate first: the next page commits without an error of its own.
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    v.consoleLines = 0;
    judge.HoldNext();
    wkeLoadURLW(v.view, story.Page("acting.html").c_str());
    if (!v.PumpUntil([&] { return judge.Holding(); }))
        return Fail(2, "the committed page's certificate was never judged", v);
    if (!story.ServerHad(v, story.HttpsRequests(), 1))
        return Fail(3, "the page never acted", v);
    if (v.Asked("asked-by-the-page") || v.Url().find("moved.html") != std::string::npos || v.consoleLines != 0)
        return Fail(4, "the page reached the program before its verdict", v);
    judge.LetGo();
    if (!v.PumpUntil([&] { return v.Asked("asked-by-the-page") && v.title == "acting"; }))
        return Fail(5, "what the page asked for did not come once it was accepted", v);
    if (v.Url().find("moved.html") == std::string::npos || v.consoleLines == 0)
        return Fail(6, "the accepted page's address or console was not reported", v);
    return 0;
}

// The same page, accepted before its connection and refused where it commits: nothing it asked for ever reaches
// the program.
int RunAPageActsBeforeARefusingVerdict() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static HoldingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    v.AskAboutNavigations();
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    // The second look, where the page commits, finds what the proxy's look before the connection did not.
    judge.refuseAtCommit = true;
    judge.HoldNext();
    const int loads = v.loads;
    wkeLoadURLW(v.view, story.Page("acting.html").c_str());
    if (!v.PumpUntil([&] { return judge.Holding(); }))
        return Fail(4, "the committed page's certificate was never judged", v);
    if (!story.ServerHad(v, story.HttpsRequests(), 1))
        return Fail(5, "the page never acted", v);
    judge.LetGo();
    if (!v.PumpUntil([&] { return v.loads > loads; }))
        return Fail(6, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason != "refused at commit")
        return Fail(7, "the page refused where it commits did not fail", v);
    if (v.Asked("asked-by-the-page") || v.Url().find("moved.html") != std::string::npos || v.consoleLines != 0 ||
        v.title == "acting")
        return Fail(8, "the refused page reached the program", v);
    return ShowsTextPageAfter(v, 9);
}

// A page replaced before its verdict stays where it was, never judged, when the load that replaced it never
// commits: nothing it reports, its own address included, reaches the program until another page commits. When
// that load commits, its page's address is the one the program reads and hears.
enum class Replacement { NeverCommits, Commits };
int RunAnAbandonedPageStaysSilent(Replacement replacement) {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static HoldingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    judge.HoldNext();
    const int loads = v.loads;
    wkeLoadURLW(v.view, story.Page(replacement == Replacement::NeverCommits ? "staying.html" : "leaving.html").c_str());
    // Its own end, cancelled, and the end of the load that replaced it.
    if (!v.PumpUntil([&] { return judge.Holding() && v.loads >= loads + 2; }))
        return Fail(2, "the page was not replaced while its certificate waited", v);
    const bool reporting = replacement == Replacement::Commits || story.ServerHad(v, story.HttpsRequests(), 3);
    // Its verdict, which comes too late to count, is let go: a failing step ends the process without waiting.
    judge.LetGo();
    if (!reporting)
        return Fail(3, "the page did not go on reporting", v);
    if (v.consoleLines != 0 || v.title.rfind("tick", 0) == 0 || v.forbiddenFrames != 0)
        return Fail(4, "the abandoned page reached the program", v);
    // Its own addresses change neither the address the program reads nor its reports.
    for (const std::string& url : v.urls)
        if (url.find("pushed") != std::string::npos)
            return Fail(5, ("the abandoned page's address was reported: " + url).c_str(), v);
    if (v.Url().find("pushed") != std::string::npos)
        return Fail(6, ("the program reads the abandoned page's address: " + v.Url()).c_str(), v);
    v.forbidden = 0;
    if (replacement == Replacement::Commits) {
        if (!v.PumpUntil([&] { return v.title == "green" && v.Shows(kGreen); }))
            return Fail(7, "the page that replaced it was not shown and reported", v);
        if (v.Url().find("green.html?after") == std::string::npos || v.urls.empty() ||
            v.urls.back().find("green.html?after") == std::string::npos)
            return Fail(8, ("the address of the page that replaced it was not reported: " + v.Url()).c_str(), v);
        return 0;
    }
    if (!v.Load(story.Page("green.html")) || !v.PumpUntil([&] { return v.title == "green" && v.Shows(kGreen); }))
        return Fail(7, "the next page was not shown and reported", v);
    return 0;
}

// Without a judge the engine's own check decides: the test authority is none of the system's. A certificate
// allowed for a host (the benchmarks' way to time the engine alone) is taken for that host only.
int RunWithoutJudge() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    // The server's own certificate, as the view's proxy accepted it.
    if (!v.Load(story.Page("green.html?judged")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the page did not load with the judge", v);
    const std::vector<std::string> chain = web::AcceptedChain("127.0.0.1", story.server->Port("https"));
    if (chain.empty())
        return Fail(3, "the proxy accepted no certificate", v);
    web::SetCertificateJudge({});
    const int before = v.loads;
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.loads > before && v.Shows(kBlue); }))
        return Fail(4, "a page given as text did not show", v);
    v.forbidden = kGreen;
    if (!v.Load(story.Page("green.html")))
        return Fail(4, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason != "the server's certificate is not trusted")
        return Fail(5, "a certificate of an authority the engine does not know was accepted", v);
    wkeAllowCertificateForHost("localhost", chain.front().data(), chain.front().size());
    if (!v.Load(story.Page("green.html?elsewhere")))
        return Fail(6, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.forbiddenFrames != 0)
        return Fail(7, "a certificate allowed for another host was taken", v);
    wkeAllowCertificateForHost("127.0.0.1", chain.front().data(), chain.front().size());
    v.forbidden = kRed;
    if (!v.Load(story.Page("green.html?allowed")) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(8, "the certificate allowed for its host was not taken", v);
    v.Save("webcert_allowed_without_judge.png");
    return 0;
}

// A judge that counts the looks before a connection it refused, and can hold the next such look back, or the
// next such verdict once it is found but not yet said.
struct CountingJudge {
    std::mutex lock;
    std::condition_variable changed;
    bool holdNext{false};
    bool holdNextVerdict{false};
    bool holding{false};
    int refusedConnections{0};

    void Install() {
        web::SetCertificateJudge([this](const web::ServerCertificate& c) {
            if (c.beforeConnection)
                HoldIf(holdNext);
            const ServerCertificateVerdict v = JudgeServerCertificate(
                c.host, c.chain, c.engineAccepted || c.beforeConnection ? EngineCheck::Passed : EngineCheck::Failed);
            if (!v.accepted && c.beforeConnection) {
                std::lock_guard hold(lock);
                ++refusedConnections;
            }
            if (c.beforeConnection)
                HoldIf(holdNextVerdict);
            return web::CertificateVerdict{v.accepted, v.reason, v.holdsUntil, v.chain};
        });
    }
    void HoldIf(bool& next) {
        std::unique_lock hold(lock);
        if (!next)
            return;
        next = false;
        holding = true;
        changed.notify_all();
        changed.wait(hold, [&] { return !holding; });
    }
    int Refused() {
        std::lock_guard hold(lock);
        return refusedConnections;
    }
    void HoldNext() {
        std::lock_guard hold(lock);
        holdNext = true;
    }
    bool Holding() {
        std::lock_guard hold(lock);
        return holding;
    }
    void HoldNextVerdict() {
        std::lock_guard hold(lock);
        holdNextVerdict = true;
    }
    void LetGo() {
        std::lock_guard hold(lock);
        holdNext = false;
        holdNextVerdict = false;
        holding = false;
        changed.notify_all();
    }
};

// The engine may fail a page on one refused connection while another it opened to the same server still waits
// for its own verdict: the failed load's text is the refusal's, not the engine's "Connection terminated".
int RunARefusalStaysWhileAnotherConnectionWaits() {
    Story story({"--revoked"});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static CountingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    if (!v.Load(story.Page("red.html")) || v.result != WKE_LOADING_FAILED)
        return Fail(2, "the revoked server's page did not fail", v);
    const int port = story.server->Port("https");
    const std::string refusal = web::TunnelRefusal("127.0.0.1", port);
    if (refusal.find("revoked") == std::string::npos)
        return Fail(3, "the proxy kept no refusal of the revoked server", v);
    judge.HoldNext();
    const int other = AskTheProxyForATunnel(port);
    if (other < 0)
        return Fail(4, "no connection to the proxy", v);
    if (!v.PumpUntil([&] { return judge.Holding(); })) {
        ::close(other);
        return Fail(5, "the other connection was never judged", v);
    }
    const std::string meanwhile = web::TunnelRefusal("127.0.0.1", port);
    judge.LetGo();
    const int ended = EndedUnanswered(other);
    ::close(other);
    if (meanwhile != refusal) {
        std::fprintf(stderr, "the refusal read '%s' while another connection waited\n", meanwhile.c_str());
        return Fail(6, "the refusal was forgotten while another connection to its server waited", v);
    }
    if (ended != 0 || web::TunnelRefusal("127.0.0.1", port) != refusal) {
        std::fprintf(stderr, "the other connection %s; the refusal read '%s'\n",
                     ended == 0 ? "ended unanswered" : ended > 0 ? "was answered" : "never ended",
                     web::TunnelRefusal("127.0.0.1", port).c_str());
        return Fail(7, "the other connection was not refused for the same reason", v);
    }
    return 0;
}

// The engine fails a load as soon as its connection ends and reads the refusal for the load's text then: a
// connection refused for a revocation ends only once its refusal is kept, whether its own judgment found the
// revocation or another road found it between the connection's accepting verdict and its tunnel.
enum class FoundRevoked { InItsOwnJudgment, BeforeItsTunnel };

int RunARefusedConnectionEndsOnlyOnceItsRefusalIsKept(FoundRevoked found) {
    const bool own = found == FoundRevoked::InItsOwnJudgment;
    Story story(own ? std::vector<std::string>{"--revoked"} : std::vector<std::string>{});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static CountingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    View v;
    // The engine is up before the test's own connection: the proxy's first look at a server loads a module of the
    // TLS library, and the engine's libraries, loading meanwhile, take the same two locks the other way round.
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.Shows(kBlue); }))
        return Fail(2, "a page given as text did not show", v);
    judge.HoldNextVerdict();
    const int port = story.server->Port("https");
    const int connection = AskTheProxyForATunnel(port);
    if (connection < 0)
        return Fail(2, "no connection to the proxy", v);
    if (!v.PumpUntil([&] { return judge.Holding(); })) {
        ::close(connection);
        return Fail(3, "the connection was never judged", v);
    }
    if (!own) {
        CSslSocket socket;
        if (story.server->Order("revoke") != "ok" || !socket.Create() || socket.Connect(L"127.0.0.1", port) ||
            socket.LastError() != CRYPT_E_REVOKED) {
            ::close(connection);
            return Fail(4, "the program's own road did not find the certificate revoked", v);
        }
    }
    pollfd early{connection, POLLIN, 0};
    const bool endedUnsaid = ::poll(&early, 1, 0) > 0;
    judge.LetGo();
    const int ended = EndedUnanswered(connection);
    const std::string refusal = web::TunnelRefusal("127.0.0.1", port);
    ::close(connection);
    if (endedUnsaid)
        return Fail(5, "the connection ended while its verdict was not yet said", v);
    if (ended != 0 || refusal.find(" revoked (") == std::string::npos) {
        std::fprintf(stderr, "the connection %s; the refusal read '%s'\n",
                     ended == 0 ? "ended unanswered" : ended > 0 ? "was answered" : "never ended", refusal.c_str());
        return Fail(6, "the connection was not refused for the revocation, or its refusal was not kept", v);
    }
    return 0;
}

// A page of a server whose certificate the process finds revoked while the page keeps asking it for frames,
// images, fetch posts and form posts: from that moment the server gets no request of any kind, over the
// connections the page had open or new ones, nor the page itself asked for again.
int RunRevokedWhileItsPageAsks() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static CountingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    WatchForwards();
    const int port = story.server->Port("https");
    View v;
    v.forbidden = 0;
    if (!v.Load(story.Page("busy.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the busy page did not load", v);
    if (!story.ServerHad(v, story.HttpsRequests(), 20))
        return Fail(3, "the busy page did not keep asking", v);
    CSslSocket socket;
    if (story.server->Order("revoke") != "ok" || !socket.Create() || socket.Connect(L"127.0.0.1", port) ||
        socket.LastError() != CRYPT_E_REVOKED)
        return Fail(4, "the program's own road did not find the certificate revoked", v);
    // Requests written before this moment may still be on their way to the server or in its queue.
    const auto found = std::chrono::steady_clock::now();
    if (!v.PumpUntil([&] { return judge.Refused() >= 1; }))
        return Fail(5, "the page asked for nothing more", v);
    if (!v.PumpUntil([&] { return judge.Refused() >= 8; }))
        return Fail(6, "the page did not go on asking", v);
    if (ForwardedAfter(port, found))
        return Fail(7, "a request went to the server after its certificate was found revoked", v);
    v.Save("webcert-revoked-while-asking.png");
    if (!v.Load(story.Page("busy.html")))
        return Fail(8, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason.find("revoked") == std::string::npos)
        return Fail(9, "the page of a certificate found revoked did not fail for its revocation", v);
    if (ForwardedAfter(port, found))
        return Fail(10, "the page's request went to the server after its certificate was found revoked", v);
    // The page before was the revoked server's: nothing of it is shown from the refusal on.
    v.forbidden = kGreen;
    v.forbiddenFrames = 0;
    return ShowsTextPageAfter(v, 11);
}

// A server the view never met gets a request only once the verdict before the connection accepted it.
int RunNeverJudgedServerWaitsForItsVerdict() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static CountingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    judge.HoldNext();
    View v;
    v.forbidden = 0;
    const int loads = v.loads;
    wkeLoadURLW(v.view, story.Page("green.html").c_str());
    if (!v.PumpUntil([&] { return judge.Holding(); }))
        return Fail(2, "the server's certificate was never judged before the connection", v);
    if (story.HttpsRequests() != 0 || v.loads != loads)
        return Fail(3, "the page was asked for before its verdict", v);
    judge.LetGo();
    if (!v.PumpUntil([&] { return v.loads > loads; }) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(4, "the page did not load once accepted", v);
    if (story.HttpsRequests() < 1)
        return Fail(5, "the server did not get the page's request", v);
    return 0;
}

// A verdict whose evidence (the CRL's next update) has passed is not used again: the certificate, revoked
// meanwhile, is judged anew before the next request, which never reaches the server, though the engine kept
// its connection open.
int RunExpiredEvidenceIsJudgedAgain() {
    constexpr int kValidity = 2;
    Story story({"--revocation-validity", std::to_string(kValidity)});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static CountingJudge judge;
    judge.Install();
    LetGoAtEnd<decltype(judge)> release{judge};
    WatchForwards();
    View v;
    v.forbidden = 0;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    if (story.server->Order("revoke") != "ok")
        return Fail(3, "the server did not take the revoke order", v);
    // The waited-for state: every CRL made before the revocation, the verdict's among them, is out of date.
    const auto revoked = std::chrono::system_clock::now();
    if (!v.PumpUntil([&] { return std::chrono::system_clock::now() > revoked + std::chrono::seconds(kValidity + 1); }))
        return Fail(4, "the CRL never went out of date", v);
    // What the engine wrote before the evidence ran out may still be counted by the server later.
    const auto outOfDate = std::chrono::steady_clock::now();
    if (!v.Load(story.Page("green.html?again")))
        return Fail(5, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason.find("revoked") == std::string::npos)
        return Fail(6, "the page was not judged anew", v);
    if (ForwardedAfter(story.server->Port("https"), outOfDate))
        return Fail(7, "a request went to the server on an expired verdict", v);
    return 0;
}

// A front on the loopback interface that hands each connection to the next of its servers in turn: a server
// that presents another certificate on each connection. It counts what each connection brought to its server.
class RoundRobinFront {
public:
    explicit RoundRobinFront(std::vector<int> ports) : m_ports(std::move(ports)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        std::thread([counts = m_counts, listener = m_listener, ports = m_ports] { Accept(counts, listener, ports); })
            .detach();
    }
    int Port() const { return m_port; }
    std::size_t Accepted() const {
        std::lock_guard guard(m_counts->lock);
        return m_counts->brought.size();
    }
    // The bytes the connection accepted `index`th brought to its server, once both its ends closed; -1 before.
    long BroughtByEnded(std::size_t index) const {
        std::lock_guard guard(m_counts->lock);
        return index < m_counts->ended.size() && m_counts->ended[index] ? m_counts->brought[index] : -1;
    }

private:
    struct Counts {
        std::mutex lock;
        std::vector<long> brought;
        std::vector<bool> ended;
    };

    static void Accept(std::shared_ptr<Counts> counts, int listener, std::vector<int> ports) {
        for (std::size_t next = 0;; ++next) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            {
                std::lock_guard guard(counts->lock);
                counts->brought.push_back(0);
                counts->ended.push_back(false);
            }
            const int port = ports[next % ports.size()];
            std::thread([counts, next, client, port] {
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(static_cast<std::uint16_t>(port));
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                    char buffer[16384];
                    for (;;) {
                        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                        if (::poll(p, 2, -1) <= 0)
                            break;
                        const int from = p[0].revents ? client : server;
                        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
                        if (got > 0 && from == client) {
                            std::lock_guard guard(counts->lock);
                            counts->brought[next] += got;
                        }
                        if (got <= 0 || ::send(from == client ? server : client, buffer, static_cast<std::size_t>(got),
                                               MSG_NOSIGNAL) != got)
                            break;
                    }
                }
                if (server >= 0)
                    ::close(server);
                ::close(client);
                std::lock_guard guard(counts->lock);
                counts->ended[next] = true;
            }).detach();
        }
    }

    std::vector<int> m_ports;
    std::shared_ptr<Counts> m_counts{std::make_shared<Counts>()};
    int m_listener{-1};
    int m_port{0};
};

// The test's own TLS with the proxy over a tunnel it answered, as the engine's: the proxy ends it with its own
// certificate. Null when the handshake fails.
GIOStream* TlsThroughTunnel(int connection) {
    const int fd = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    GSocket* socket = fd < 0 ? nullptr : g_socket_new_from_fd(fd, nullptr);
    if (!socket) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    g_socket_set_timeout(socket, 30);
    GSocketConnection* base = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    GIOStream* tls = G_IO_STREAM(g_tls_client_connection_new(G_IO_STREAM(base), nullptr, nullptr));
    g_object_unref(base);
    if (!tls)
        return nullptr;
    // The proxy's own certificate is self-signed: the test takes it, and no other.
    g_signal_connect(tls, "accept-certificate",
                     G_CALLBACK(+[](GTlsConnection*, GTlsCertificate* peer, GTlsCertificateFlags,
                                    gpointer) -> gboolean { return web::IsProxyCertificate(peer); }),
                     nullptr);
    if (!g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
        g_object_unref(tls);
        return nullptr;
    }
    return tls;
}

// The answers of a server, one after another, as they come through the test's TLS with the proxy.
class AnswerReader {
public:
    explicit AnswerReader(GIOStream* tls) : m_in(g_io_stream_get_input_stream(tls)) {}
    // Whether the next answer's head came; the answer is still all for Next.
    bool Begun() {
        while (m_rest.find("\r\n\r\n") == std::string::npos)
            if (!More())
                return false;
        return true;
    }
    // The next answer's head and the body its length announces; false when the stream ended or failed first.
    bool Next(std::string& head, std::string& body) {
        std::size_t end;
        while ((end = m_rest.find("\r\n\r\n")) == std::string::npos)
            if (!More())
                return false;
        head = m_rest.substr(0, end + 4);
        m_rest.erase(0, end + 4);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t length = lower.find("\r\ncontent-length:");
        if (length == std::string::npos)
            return false;
        const std::size_t size = std::strtoull(head.c_str() + length + 17, nullptr, 10);
        while (m_rest.size() < size)
            if (!More())
                return false;
        body = m_rest.substr(0, size);
        m_rest.erase(0, size);
        return true;
    }

private:
    bool More() {
        char buffer[64 * 1024];
        const gssize got = g_input_stream_read(m_in, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0)
            return false;
        m_rest.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    GInputStream* m_in;
    std::string m_rest;
};

// Asks for `page` through the test's TLS with the proxy and reads its answer; false when none came whole.
bool AskThroughTunnel(GIOStream* tls, const std::string& page, std::string& body) {
    const std::string request = "GET " + page + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string head;
    AnswerReader answers(tls);
    return g_output_stream_write_all(g_io_stream_get_output_stream(tls), request.data(), request.size(), nullptr,
                                     nullptr, nullptr) &&
           answers.Next(head, body) && head.rfind("HTTP/1.1 200", 0) == 0;
}

// Whether the test's TLS with the proxy ended, at its end or with a failure, without a byte of an answer: 0 when
// it did, 1 when a byte came, -1 when it did neither within its socket's time-out.
int TlsEndedUnanswered(GIOStream* tls) {
    char byte = 0;
    GError* error = nullptr;
    const gssize got = g_input_stream_read(g_io_stream_get_input_stream(tls), &byte, 1, nullptr, &error);
    const bool timedOut = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    if (error)
        g_error_free(error);
    return got > 0 ? 1 : timedOut ? -1 : 0;
}

// A relay that has read a chunk of the engine's when the certificate its tunnel was opened on is found revoked,
// before it writes the chunk, writes none of it: the finding, made in between by the relay's own hook, shuts the
// tunnel's gate first. Counted by the proxy's own writes and at the server.
TestServerProcess* g_findingServer = nullptr;
std::atomic<long> g_finding{-1};
std::atomic<long> g_forwardedBytes{0};

int RunAChunkReadBeforeAFindingIsNeverForwarded() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    v.forbidden = 0;
    // The engine is up before the test's own connection (see the story of a connection found revoked).
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.Shows(kBlue); }))
        return Fail(2, "a page given as text did not show", v);
    RoundRobinFront front({story.server->Port("https")});
    if (!front.Port())
        return Fail(3, "no front", v);
    const int connection = AskTheProxyForATunnel(front.Port());
    if (connection < 0)
        return Fail(4, "no connection to the proxy", v);
    char answer[64] = {};
    pollfd answered{connection, POLLIN, 0};
    if (!v.PumpUntil([&] { return ::poll(&answered, 1, 0) > 0; }) ||
        ::recv(connection, answer, sizeof answer - 1, 0) != 39 || std::strncmp(answer, "HTTP/1.1 200", 12) != 0) {
        ::close(connection);
        return Fail(5, "the tunnel to the good server was not made", v);
    }
    GIOStream* tls = TlsThroughTunnel(connection);
    if (!tls) {
        ::close(connection);
        return Fail(6, "no TLS with the proxy in the tunnel", v);
    }
    g_findingServer = story.server.get();
    web::SetRelayHooks({+[](int) {
                            if (g_finding.load() != -1)
                                return;
                            CSslSocket socket;
                            const bool connected = g_findingServer->Order("revoke") != "ok" || !socket.Create() ||
                                                   socket.Connect(L"127.0.0.1", g_findingServer->Port("https"));
                            g_finding = connected ? 0 : static_cast<long>(socket.LastError());
                        },
                        +[](int, std::size_t bytes) { g_forwardedBytes += static_cast<long>(bytes); }});
    const std::string chunk = "GET /pages/green.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const bool sent = g_output_stream_write_all(g_io_stream_get_output_stream(tls), chunk.data(), chunk.size(),
                                                nullptr, nullptr, nullptr);
    // Ended unanswered: the end of the stream or a failure, no byte of an answer.
    char byte = 0;
    const gssize got =
        sent ? g_input_stream_read(g_io_stream_get_input_stream(tls), &byte, 1, nullptr, nullptr) : 1;
    g_object_unref(tls);
    ::close(connection);
    // The finding ends the tunnel before it returns to the hook.
    v.PumpUntil([] { return g_finding.load() != -1; });
    if (g_finding.load() != CRYPT_E_REVOKED) {
        std::fprintf(stderr, "the finding said %ld; the tunnel %s\n", g_finding.load(),
                     got <= 0 ? "ended" : "answered");
        return Fail(7, "the relay's hook did not find the certificate revoked", v);
    }
    if (got > 0)
        return Fail(8, "the tunnel did not end at the finding", v);
    if (!v.PumpUntil([&] { return front.BroughtByEnded(0) >= 0; }))
        return Fail(9, "the tunnel's connection to the server never ended", v);
    if (g_forwardedBytes.load() != 0 || story.HttpsRequests() != 0) {
        std::fprintf(stderr, "%ld bytes of the chunk were written, the server counted %ld requests\n",
                     g_forwardedBytes.load(), story.HttpsRequests());
        return Fail(10, "the chunk read before the finding went to the server after it", v);
    }
    return 0;
}

// Whether the proxy answered `connection` with its "200" within the guard.
bool TunnelMade(View& v, int connection) {
    char answer[64] = {};
    pollfd answered{connection, POLLIN, 0};
    return v.PumpUntil([&] { return ::poll(&answered, 1, 0) > 0; }) &&
           ::recv(connection, answer, sizeof answer - 1, 0) > 0 && std::strncmp(answer, "HTTP/1.1 200", 12) == 0;
}

// The SHA-256 fingerprint of the first certificate of a PEM file.
std::string FingerprintOfFile(const std::string& path) {
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(path.c_str(), nullptr);
    if (!certificate)
        return {};
    GByteArray* der = nullptr;
    g_object_get(certificate, "certificate", &der, nullptr);
    g_object_unref(certificate);
    if (!der)
        return {};
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, der->data, der->len);
    g_byte_array_unref(der);
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Sockets of this process connected to `port` on the loopback interface, from the kernel's table.
int SocketsTo(int port) {
    std::vector<std::string> inodes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const std::string link = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (link.rfind("socket:[", 0) == 0)
            inodes.push_back(link.substr(8, link.size() - 9));
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char remote[16];
    std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
    int count = 0;
    while (std::getline(table, line)) {
        char slot[16], local[64], to[64], rest[8][40];
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%15s %63s %63s %39s %39s %39s %39s %39s %39s %lu", slot, local, to, rest[0],
                        rest[1], rest[2], rest[3], rest[4], rest[5], &inode) == 10 &&
            std::strcmp(to, remote) == 0 &&
            std::find(inodes.begin(), inodes.end(), std::to_string(inode)) != inodes.end())
            ++count;
    }
    return count;
}

// A server on the loopback interface that hands its first connection to `port` and keeps every later one open
// without a word, whatever the other side does.
class HoldingFront {
public:
    explicit HoldingFront(int port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        std::thread([listener = m_listener, front = port] {
            for (bool first = true;; first = false) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                if (!first)
                    continue; // held open for good
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(static_cast<std::uint16_t>(front));
                if (server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                    std::thread([client, server] {
                        char buffer[16384];
                        for (;;) {
                            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                            if (::poll(p, 2, -1) <= 0)
                                break;
                            const int from = p[0].revents ? client : server;
                            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
                            if (got <= 0 || ::send(from == client ? server : client, buffer,
                                                   static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                                break;
                        }
                        ::close(server);
                        ::close(client);
                    }).detach();
            }
        }).detach();
    }
    int Port() const { return m_port; }

private:
    int m_listener{-1};
    int m_port{0};
};

// An issuing authority found revoked ends the tunnels opened on the chains it issued, and not a byte goes to their
// servers after the finding, whether the server presented it or the judge took it from its own store, and whether
// it is found while the tunnel relays or between the tunnel's accepting verdict and its answer; a caller that
// leaves ends its tunnel while it relays, whose server keeps its end open; a server that answers a handshake a byte at a time holds the proxy's look at it no longer than its bound.
enum class TunnelEnd {
    IssuerFoundRevoked,
    UnpresentedIssuerFoundRevoked,
    UnpresentedIssuerFoundRevokedAtItsVerdict,
    CallerLeft,
    HandshakeTrickles
};

int RunATunnelEnds(TunnelEnd how) {
    const bool issuer = how == TunnelEnd::IssuerFoundRevoked || how == TunnelEnd::UnpresentedIssuerFoundRevoked ||
                        how == TunnelEnd::UnpresentedIssuerFoundRevokedAtItsVerdict;
    Story story(how == TunnelEnd::IssuerFoundRevoked ? std::vector<std::string>{"--present-authority"}
                                                     : std::vector<std::string>{});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static CountingJudge judge;
    LetGoAtEnd<decltype(judge)> release{judge};
    if (how == TunnelEnd::UnpresentedIssuerFoundRevokedAtItsVerdict) {
        judge.Install();
        judge.HoldNextVerdict();
    }
    WatchForwards();
    View v;
    v.forbidden = 0;
    // The engine is up before the test's own connection (see the story of a connection found revoked).
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.Shows(kBlue); }))
        return Fail(2, "a page given as text did not show", v);
    if (how == TunnelEnd::HandshakeTrickles) {
        constexpr int kBound = 2;
        web::SetMeetingBound(kBound);
        // A TLS record head that announces a whole record, and then its body a byte at a time.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return Fail(3, "no trickling server", v);
        std::thread([listener] {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            const unsigned char head[] = {0x16, 0x03, 0x03, 0x40, 0x00};
            if (peer < 0 || ::send(peer, head, sizeof head, MSG_NOSIGNAL) != sizeof head)
                return;
            const char byte = 0;
            while (::send(peer, &byte, 1, MSG_NOSIGNAL) == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::close(peer);
        }).detach();
        const int port = ntohs(address.sin_port);
        const int connection = AskTheProxyForATunnel(port);
        const int ended = connection < 0 ? -1 : EndedUnanswered(connection);
        if (connection >= 0)
            ::close(connection);
        const std::string refusal = web::TunnelRefusal("127.0.0.1", port);
        if (ended != 0 || refusal.find("no handshake within 2 s") == std::string::npos) {
            std::fprintf(stderr, "the refusal read '%s'\n", refusal.c_str());
            return Fail(4, "a handshake a byte at a time was not ended at its bound", v);
        }
        return 0;
    }
    HoldingFront front(story.server->Port("https"));
    if (!front.Port())
        return Fail(3, "no front", v);
    const std::string authority = FingerprintOfFile(story.server->CaFile());
    if (issuer && authority.empty())
        return Fail(6, "no authority's certificate", v);
    const int connection = AskTheProxyForATunnel(front.Port());
    if (how == TunnelEnd::UnpresentedIssuerFoundRevokedAtItsVerdict) {
        if (connection < 0 || !v.PumpUntil([&] { return judge.Holding(); })) {
            if (connection >= 0)
                ::close(connection);
            return Fail(4, "the tunnel was never judged", v);
        }
        web::CertificateFoundRevoked(authority);
        judge.LetGo();
        const int ended = EndedUnanswered(connection);
        ::close(connection);
        const std::string refusal = web::TunnelRefusal("127.0.0.1", front.Port());
        if (ended != 0 || refusal.find("revoked") == std::string::npos) {
            std::fprintf(stderr, "the connection %s; the refusal read '%s'\n",
                         ended == 0 ? "ended unanswered" : ended > 0 ? "was answered" : "never ended", refusal.c_str());
            return Fail(7, "a tunnel whose authority was found revoked at its verdict was made", v);
        }
        if (!v.PumpUntil([&] { return SocketsTo(front.Port()) == 0; }))
            return Fail(8, "the proxy still holds its connection to the server", v);
        return 0;
    }
    if (connection < 0 || !TunnelMade(v, connection)) {
        if (connection >= 0)
            ::close(connection);
        return Fail(4, "the tunnel to the good server was not made", v);
    }
    if (!v.PumpUntil([&] { return SocketsTo(front.Port()) == 1; })) {
        ::close(connection);
        return Fail(5, "the tunnel's connection to the server is not the proxy's one", v);
    }
    // The tunnel relays: the test's TLS ends at the proxy, and a page comes through it.
    GIOStream* tls = TlsThroughTunnel(connection);
    std::string page;
    if (!tls || !AskThroughTunnel(tls, "/pages/green.html", page) || page.find("good") == std::string::npos) {
        if (tls)
            g_object_unref(tls);
        ::close(connection);
        return Fail(6, "no page came through the tunnel", v);
    }
    if (issuer) {
        const long requests = story.HttpsRequests();
        web::CertificateFoundRevoked(authority);
        const auto found = std::chrono::steady_clock::now();
        // Asked again after the finding: nothing of it reaches the server, and the tunnel ends unanswered.
        const std::string again = "GET /pages/green.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        g_output_stream_write_all(g_io_stream_get_output_stream(tls), again.data(), again.size(), nullptr, nullptr,
                                  nullptr);
        const int ended = TlsEndedUnanswered(tls);
        g_object_unref(tls);
        ::close(connection);
        if (ended != 0)
            return Fail(8, "the tunnel under an authority found revoked was not ended", v);
        if (ForwardedAfter(front.Port(), found) || story.HttpsRequests() != requests)
            return Fail(9, "a byte went to the server after its authority was found revoked", v);
    } else {
        g_object_unref(tls);
        ::close(connection);
    }
    if (!v.PumpUntil([&] { return SocketsTo(front.Port()) == 0; }))
        return Fail(10, "the proxy still holds its connection to the server", v);
    return 0;
}

// A server on the loopback interface that takes every byte at once, whatever it does with them: a front that
// hands its first connection to `port` and holds what that side has not yet taken, without bound.
class TakingFront {
public:
    explicit TakingFront(int port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        std::thread([listener = m_listener, port] {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                ::fcntl(server, F_SETFL, O_NONBLOCK) == 0)
                Pass(client, server);
            if (server >= 0)
                ::close(server);
            if (client >= 0)
                ::close(client);
        }).detach();
    }
    int Port() const { return m_port; }

private:
    static void Pass(int client, int server) {
        const int ends[2] = {client, server};
        std::string waiting[2]; // for each end, what the other sent, from its first byte not yet sent on
        std::size_t from[2] = {0, 0};
        char buffer[64 * 1024];
        for (;;) {
            pollfd p[2];
            for (int i = 0; i < 2; ++i)
                p[i] = {ends[i], static_cast<short>(POLLIN | (from[i] < waiting[i].size() ? POLLOUT : 0)), 0};
            if (::poll(p, 2, -1) <= 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t got = ::recv(ends[i], buffer, sizeof buffer, 0);
                    if (got <= 0)
                        return;
                    waiting[1 - i].append(buffer, static_cast<std::size_t>(got));
                }
                if (p[i].revents & POLLOUT) {
                    const ssize_t sent =
                        ::send(ends[i], waiting[i].data() + from[i], waiting[i].size() - from[i], MSG_NOSIGNAL);
                    if (sent < 0 && errno != EAGAIN)
                        return;
                    from[i] += sent < 0 ? 0 : static_cast<std::size_t>(sent);
                    if (from[i] > waiting[i].size() / 2) {
                        waiting[i].erase(0, from[i]);
                        from[i] = 0;
                    }
                }
            }
        }
    }

    int m_listener{-1};
    int m_port{0};
};

// A large answer and a large body cross in one tunnel, each larger than the sockets on the way hold while their
// reader waits: a page asked for, and a body sent behind the request, which the server echoes. A server that reads
// the body only once its answer to the first request was taken gets that answer read, while the body waits; a
// caller that reads the answers only once it sent all gets its body taken, while the answer waits. The page and
// the echo of the whole body arrive.
enum class Waiting { Server, Caller };

int RunALargeAnswerAndALargeBodyAtOnce(Waiting waiting) {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    v.forbidden = 0;
    // The engine is up before the test's own connection (see the story of a connection found revoked).
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.Shows(kBlue); }))
        return Fail(2, "a page given as text did not show", v);
    constexpr std::size_t kLarge = 16u << 20;
    std::string large(kLarge, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i % 251);
    if (!(std::ofstream(story.data + "/files/pages/large.bin", std::ios::binary) << large))
        return Fail(3, "no large file", v);
    // The test server reads a request only once it answered the one before. A caller that waits needs a server
    // that takes the body meanwhile: the front takes it for the server.
    std::optional<TakingFront> front;
    if (waiting == Waiting::Caller)
        front.emplace(story.server->Port("https"));
    const int connection = AskTheProxyForATunnel(front ? front->Port() : story.server->Port("https"));
    if (connection < 0 || !TunnelMade(v, connection)) {
        if (connection >= 0)
            ::close(connection);
        return Fail(4, "the tunnel to the good server was not made", v);
    }
    GIOStream* tls = TlsThroughTunnel(connection);
    if (!tls) {
        ::close(connection);
        return Fail(5, "no TLS with the proxy in the tunnel", v);
    }
    const std::string ask = "GET /pages/large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string post =
        "POST /test/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kLarge) + "\r\n\r\n" +
        std::string(kLarge, 'Z');
    auto send = [&](const std::string& what) {
        return g_output_stream_write_all(g_io_stream_get_output_stream(tls), what.data(), what.size(), nullptr, nullptr,
                                         nullptr) != FALSE;
    };
    AnswerReader answers(tls);
    std::atomic<bool> sent{false}, sending{true}, read{false}, reading{true};
    std::string pageHead, page, echoHead, echo;
    auto readAnswers = [&] {
        read = answers.Next(pageHead, page) && answers.Next(echoHead, echo);
        reading = false;
    };
    std::thread writer, reader;
    if (waiting == Waiting::Server) {
        // Both requests at once, the answers read as they come.
        writer = std::thread([&] {
            sent = send(ask) && send(post);
            sending = false;
        });
        reader = std::thread(readAnswers);
    } else {
        // Once the page's answer is under way, the caller reads nothing more until it sent the whole body.
        writer = std::thread([&] {
            sent = send(ask) && answers.Begun() && send(post);
            sending = false;
            readAnswers();
        });
    }
    const bool done = v.PumpUntil([&] { return !sending && !reading; });
    if (!done)
        ::shutdown(connection, SHUT_RDWR); // the threads' calls end
    writer.join();
    if (reader.joinable())
        reader.join();
    g_object_unref(tls);
    ::close(connection);
    if (!done || !sent || !read) {
        std::fprintf(stderr, "the body was %s, the answers %s\n", sent ? "sent" : "not sent",
                     read ? "read" : "not read");
        return Fail(6, "the exchange did not complete", v);
    }
    const std::size_t body = echo.find("\"body\":\"");
    if (page != large || body == std::string::npos || echo.size() < body + 8 + kLarge + 1 ||
        echo.compare(body + 8, kLarge + 1, std::string(kLarge, 'Z') + '"') != 0)
        return Fail(7, "the answer or the echo of the body did not arrive whole", v);
    return 0;
}

// Another process holding many idle connections to the proxy does not keep the engine's out; nor do tunnels asked
// for to the proxy itself, however its address is spelled, which are refused without a connection holding a
// place of a caller's. Another user of the machine gets no tunnel.
int RunTheEngineIsServedWhileOthersHoldTheProxy() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    View v;
    v.forbidden = 0;
    wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#0000ff'></body></html>");
    if (!v.PumpUntil([&] { return v.Shows(kBlue); }))
        return Fail(2, "a page given as text did not show", v);
    const int self = ProxyPort();
    for (const char* spelling : {"0.0.0.0", "[::ffff:127.0.0.1]", "localhost.", "127.1.2.3", "[::1]"}) {
        const int connection = AskTheProxyForATunnelTo(std::string(spelling) + ":" + std::to_string(self));
        const int ended = connection < 0 ? -1 : EndedUnanswered(connection);
        if (connection >= 0)
            ::close(connection);
        if (ended != 0) {
            std::fprintf(stderr, "a tunnel to %s:%d was %s\n", spelling, self, ended > 0 ? "answered" : "not ended");
            return Fail(3, "a tunnel to the proxy itself was not refused", v);
        }
    }
    // The engine is known by its user alone: this user's tunnel to the server is answered, another user's is not.
    // The asking allocates nothing, for it also runs in a child forked from this process's many threads.
    const std::string target = "127.0.0.1:" + std::to_string(story.server->Port("https"));
    const std::string head = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    auto answerTo = [&head, self](char (&answer)[13]) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in proxy{};
        proxy.sin_family = AF_INET;
        proxy.sin_port = htons(static_cast<std::uint16_t>(self));
        proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        pollfd p{fd, POLLIN, 0};
        const bool answered = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) == 0 &&
                              ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size()) &&
                              ::poll(&p, 1, 30000) == 1 && ::recv(fd, answer, 12, 0) > 0;
        if (fd >= 0)
            ::close(fd);
        return answered;
    };
    char ours[13] = {};
    if (!answerTo(ours) || std::strcmp(ours, "HTTP/1.1 200") != 0)
        return Fail(7, "this user's tunnel was not answered", v);
    if (::geteuid() != 0)
        std::fprintf(stderr, "not the superuser: another user's tunnel is not tried\n");
    else { // only the superuser can be another user
        int told[2];
        if (::pipe2(told, O_CLOEXEC) != 0)
            return Fail(8, "no pipe", v);
        const pid_t stranger = ::fork();
        if (stranger == 0) {
            char theirs[13] = {};
            const char answered = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? (answerTo(theirs) ? 'y' : 'n') : '?';
            ::_exit(::write(told[1], &answered, 1) == 1 ? 0 : 1);
        }
        ::close(told[1]);
        char answered = 0;
        const bool heard = stranger > 0 && ::read(told[0], &answered, 1) == 1;
        ::close(told[0]);
        if (stranger > 0)
            ::waitpid(stranger, nullptr, 0);
        if (!heard || answered != 'n')
            return Fail(9, answered == 'y' ? "another user's tunnel was answered" : "no other user could ask", v);
    }
    // The holder is another process, which the proxy sees only as callers that never speak.
    constexpr int kHeld = 40;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return Fail(4, "no pipe", v);
    const pid_t holder = ::fork();
    if (holder == 0) {
        int held = 0;
        for (int i = 0; i < kHeld; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in proxy{};
            proxy.sin_family = AF_INET;
            proxy.sin_port = htons(static_cast<std::uint16_t>(self));
            proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            held += fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) == 0;
        }
        const char count = static_cast<char>(held);
        if (::write(ready[1], &count, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    const bool holding = holder > 0 && ::read(ready[0], &held, 1) == 1 && held == kHeld;
    ::close(ready[0]);
    const bool loaded = holding && v.Load(story.Page("green.html")) && v.result == WKE_LOADING_SUCCEEDED &&
                        v.PumpUntil([&] { return v.Shows(kGreen); });
    if (holder > 0) {
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    if (!holding)
        return Fail(5, "the other process did not hold its connections", v);
    if (!loaded)
        return Fail(6, "the page did not load while another process held connections to the proxy", v);
    return 0;
}

// Servers of one authority behind one address, each connection to the next: every certificate is good, and each
// connection's is judged on that connection, so the page is shown.
int RunAnotherCertificateOnEachConnection() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    const std::vector<std::string> same{"--https", "0", "--data", story.data, "--cert-dir", story.server->CertDir()};
    std::vector<std::unique_ptr<TestServerProcess>> more;
    std::vector<int> ports{story.server->Port("https")};
    for (int i = 0; i < 3; ++i) {
        more.push_back(std::make_unique<TestServerProcess>(same));
        if (!more.back()->Ready())
            return 2;
        ports.push_back(more.back()->Port("https"));
    }
    RoundRobinFront front(ports);
    if (!front.Port())
        return 3;
    View v;
    v.forbidden = 0;
    if (!v.Load(L"https://127.0.0.1:" + std::to_wstring(front.Port()) + L"/pages/green.html"))
        return Fail(4, "the load never ended", v);
    if (v.result != WKE_LOADING_SUCCEEDED || !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(5, "the page of good certificates was not shown", v);
    return 0;
}

// A server that presents the certificate the judge accepts on one connection and another on the next (found
// revoked, or of an authority the judge does not know) gets no request of any kind on the other: the page's,
// its frame's, images, fetch posts and form posts go only on connections whose own certificate was accepted.
// Counted at the other server.
enum class Other { Revoked, OfAnotherAuthority };

int RunTheOtherCertificateGetsNothing(Other other) {
    // Every request on a connection of its own, each to the next server.
    Story story({"--https-close"});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    std::vector<std::string> arguments{"--https", "0", "--data", story.data, "--https-close"};
    if (other == Other::Revoked) {
        arguments.insert(arguments.end(), {"--cert-dir", story.server->CertDir(), "--revoked"});
    }
    TestServerProcess otherServer(arguments);
    if (!otherServer.Ready())
        return 2;
    auto otherRequests = [&] { return StatsCount(otherServer, "https"); };
    RoundRobinFront front({story.server->Port("https"), otherServer.Port("https")});
    if (!front.Port())
        return 3;
    View v;
    v.forbidden = 0;
    const std::wstring page = L"https://127.0.0.1:" + std::to_wstring(front.Port()) + L"/pages/busy.html";
    // A load whose request met the other certificate's connection fails, as it must (the engine may open more than
    // one connection at once, so which one carries the page is not known): the page is asked for again until a load
    // met the good server's.
    for (int tries = 0; tries < 10 && v.title != "busy"; ++tries)
        if (!v.Load(page))
            break;
    if (v.title != "busy") {
        std::fprintf(stderr, "the other server got %ld requests\n", otherRequests());
        return Fail(4, "the busy page was not shown", v);
    }
    // The page keeps asking; the engine's connections keep meeting both servers. Slow under a sanitizer on loaded
    // cores: the guard is long.
    const long before = story.HttpsRequests();
    if (!v.PumpUntil([&] { return story.HttpsRequests() >= before + 40 && front.Accepted() >= 80; },
                     std::chrono::seconds(120))) {
        std::fprintf(stderr, "the good server had %ld requests, the front %zu connections\n", story.HttpsRequests(),
                     front.Accepted());
        return Fail(6, "the busy page did not keep asking on new connections", v);
    }
    if (const long got = otherRequests(); got != 0) {
        std::fprintf(stderr, "the other server got %ld requests over %zu connections to the front\n", got,
                     front.Accepted());
        return Fail(7, "a request went to the other certificate's server", v);
    }
    // Hundreds of requests of every kind, over as many connections to the proxy: the proxy's credentials, had the
    // engine any, would be sent on to the server with them.
    if (const long leaked = StatsCount(*story.server, "proxy-authorized"); leaked != 0) {
        std::fprintf(stderr, "%ld requests came to the server with a proxy's credentials\n", leaked);
        return Fail(8, "a proxy's credentials reached the server", v);
    }
    return 0;
}

// The failed-load log: the lines said, in order.
std::mutex g_failedLoadsLock;
std::vector<std::string> g_failedLoads;

void WatchFailedLoads() {
    wkeSetFailedLoadLog(+[](const char* line) {
        std::lock_guard guard(g_failedLoadsLock);
        g_failedLoads.emplace_back(line);
    });
}

// The failed-load lines that name `url`.
std::vector<std::string> FailedLoadLinesOf(const std::wstring& url) {
    const std::string narrow = View::Narrow(url.c_str());
    std::lock_guard guard(g_failedLoadsLock);
    std::vector<std::string> lines;
    for (const std::string& line : g_failedLoads)
        if (line.find(" " + narrow + " ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Loads `url`, which must fail, and checks that the failure said one line of the failed-load log with its reason.
int FailsWithOneLine(View& v, const std::wstring& url, int code) {
    if (!v.Load(url))
        return Fail(code, "the load never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason.empty())
        return Fail(code + 1, "the load did not fail with a reason", v);
    const std::vector<std::string> lines = FailedLoadLinesOf(url);
    for (const std::string& line : lines)
        std::fprintf(stderr, "said: %s\n", line.c_str());
    if (lines.size() != 1 || lines[0].find("failed: " + v.reason) == std::string::npos)
        return Fail(code + 2, "the failed load did not say one line with its reason", v);
    return 0;
}

// A page's own navigation to a server the judge refuses (one of an authority the program does not trust) never
// replaced the page: it stays shown, with its address and its scripts, and the failure says one line; so does a
// navigation to its own server once that server is gone. A view whose first page is refused says one line too,
// and goes on to show the next page.
int RunARefusedNavigationLeavesThePageBefore() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    WatchFailedLoads();
    TestServerProcess other({"--https", "0", "--data", story.data});
    if (!other.Ready())
        return 2;
    const std::wstring refused = L"https://127.0.0.1:" + std::to_wstring(other.Port("https")) + L"/pages/red.html";
    View v;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen) && v.title == "green"; }))
        return Fail(3, "the good page did not show first", v);
    const int loads = v.loads;
    wkeRunJSW(v.view, (L"location.href='" + refused + L"';").c_str());
    if (!v.PumpUntil([&] { return v.loads > loads; }))
        return Fail(4, "the page's own navigation never ended", v);
    if (v.result != WKE_LOADING_FAILED || v.reason.empty())
        return Fail(5, "the navigation to the refused server did not fail with a reason", v);
    // The page is still there and alive: its script answers, and what it draws is what the view shows.
    wkeRunJSW(v.view, L"document.title='still here';");
    if (!v.PumpUntil([&] { return v.title == "still here"; }))
        return Fail(6, "the page before did not stay alive", v);
    v.Save("webcert-refused-navigation.png");
    if (!v.Shows(kGreen))
        return Fail(7, "the page before was not shown after the refused navigation", v);
    if (v.Url().find("green.html") == std::string::npos)
        return Fail(8, ("the view's address is not the page's: " + v.Url()).c_str(), v);
    const std::vector<std::string> lines = FailedLoadLinesOf(refused);
    if (lines.size() != 1 || lines[0].find("failed: " + v.reason) == std::string::npos)
        return Fail(9, "the refused navigation did not say one line with its reason", v);
    story.server->Kill();
    const std::wstring gone = story.Page("green.html?gone");
    wkeRunJSW(v.view, (L"location.href='" + gone + L"';").c_str());
    if (!v.PumpUntil([&] { return v.loads > loads + 1; }) || v.result != WKE_LOADING_FAILED)
        return Fail(10, "the navigation to the page's own server, gone, did not fail", v);
    wkeRunJSW(v.view, L"document.title='still there';");
    if (!v.PumpUntil([&] { return v.title == "still there"; }) || !v.Shows(kGreen))
        return Fail(11, "the page did not stay when its own server could not be reached", v);
    if (FailedLoadLinesOf(gone).size() != 1)
        return Fail(12, "the navigation to the server that is gone did not say one line", v);
    // A view whose first page is refused.
    View first;
    {
        std::lock_guard guard(g_failedLoadsLock);
        g_failedLoads.clear();
    }
    if (const int failed = FailsWithOneLine(first, refused + L"?first", 13))
        return failed;
    first.Save("webcert-refused-first-page.png");
    return ShowsTextPageAfter(first, 16);
}

// Whatever a load fails on, it says one line of the failed-load log with its reason: the engine's own failure
// (a plain http server that is not there), the view's proxy finding no TLS server, the judge refusing the
// server's certificate before the connection, a path that names no file.
int RunEveryFailedLoadSaysOneLine() {
    Story story({"--revoked"});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    WatchFailedLoads();
    View v;
    const int closed = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
        ::close(s);
        return static_cast<int>(ntohs(a.sin_port));
    }();
    const std::wstring urls[] = {
        L"http://127.0.0.1:" + std::to_wstring(closed) + L"/plain.html",
        L"https://127.0.0.1:" + std::to_wstring(closed) + L"/nothing.html",
        story.Page("red.html"),
    };
    int code = 2;
    for (const std::wstring& url : urls) {
        if (const int failed = FailsWithOneLine(v, url, code))
            return failed;
        code += 3;
    }
    wkeLoadFileW(v.view, L"relative.html");
    if (FailedLoadLinesOf(L"relative.html").size() != 1)
        return Fail(code, "a path that names no file did not say one line", v);
    return 0;
}

// No thread can be started where a committed page's certificate is to be judged: the page fails with a log
// line rather than the exception ending the process, and the next page, once threads start again, is shown.
std::atomic<bool> g_noThreads{false};

int RunNoThreadForTheJudgment() {
    Story story({});
    if (!story.x.Running())
        return 0;
    if (!story.Ready())
        return 1;
    static std::mutex logLock;
    static std::vector<std::string> logged;
    web::SetRefusalLog([](const std::string& text) {
        std::lock_guard guard(logLock);
        logged.push_back(text);
    });
    View v;
    v.forbidden = 0;
    if (!v.Load(story.Page("green.html")) || v.result != WKE_LOADING_SUCCEEDED)
        return Fail(2, "the good page did not load first", v);
    // The engine thread starts the judgments; the proxy's threads, which meet the server first, still start.
    platform::sys::SetThreadStartHook(+[] { return g_noThreads.load() && web::OnEngineThread(); });
    g_noThreads = true;
    if (!v.Load(story.Page("green.html?again")))
        return Fail(3, "the load never ended", v);
    g_noThreads = false;
    if (v.result != WKE_LOADING_FAILED || v.reason.find("could not be judged") == std::string::npos)
        return Fail(4, "the page whose certificate could not be judged did not fail for it", v);
    {
        std::lock_guard guard(logLock);
        bool said = false;
        for (const std::string& line : logged)
            said = said || line.find("server 127.0.0.1: the certificate could not be judged") != std::string::npos;
        if (!said)
            return Fail(5, "no log line said why", v);
    }
    if (!v.Load(story.Page("green.html?after")) || v.result != WKE_LOADING_SUCCEEDED ||
        !v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(6, "the next page did not show once threads started again", v);
    platform::sys::SetThreadStartHook(nullptr);
    return 0;
}

class WebCertificateTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WebCertificateTest, ThePageOfARevokedServerFailsToLoadAndNoPixelOfItIsShown) {
    EXPECT_EXIT(std::exit(RunRevokedServer()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, ARefusalStaysTheLoadsReasonWhileAnotherConnectionToItsServerWaitsForItsVerdict) {
    EXPECT_EXIT(std::exit(RunARefusalStaysWhileAnotherConnectionWaits()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, AConnectionFoundRevokedEndsOnlyOnceItsRefusalIsKept) {
    for (const FoundRevoked found : {FoundRevoked::InItsOwnJudgment, FoundRevoked::BeforeItsTunnel})
        EXPECT_EXIT(std::exit(RunARefusedConnectionEndsOnlyOnceItsRefusalIsKept(found)), ::testing::ExitedWithCode(0),
                    "")
            << (found == FoundRevoked::InItsOwnJudgment ? "found in its own judgment" : "found before its tunnel");
}

TEST_F(WebCertificateTest, ThePageOfAServerWhoseCertificateIsGoodIsShown) {
    EXPECT_EXIT(std::exit(RunGoodServer()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, TheViewsTlsReachesItsServerThroughTheProxyTheEnvironmentNames) {
    EXPECT_EXIT(std::exit(RunThroughTheUsersProxy()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, APageThatCommitsWithACertificateFoundRevokedIsRefusedUnseen) {
    EXPECT_EXIT(std::exit(RunRevokedAfterTheEngineAcceptedIt()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, APageReplacedBeforeItsVerdictIsNeitherShownNorReported) {
    EXPECT_EXIT(std::exit(RunReplacedBeforeItsVerdict()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, ThePageAskedForAgainWhileItsFirstLoadWaitsForItsVerdictLoads) {
    EXPECT_EXIT(std::exit(RunThePageAskedForAgainBeforeItsVerdict()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, APageThatChangesItsOwnAddressIsShownAfterAPageThatWasNever) {
    const struct {
        Unseen unseen;
        const char* next;
        const char* shot;
    } cases[] = {
        {Unseen::Replaced, "replacing.html", "webcert-after-replaced-replacestate.png"},
        {Unseen::Replaced, "fragment.html", "webcert-after-replaced-fragment.png"},
        {Unseen::Replaced, "strict.html", "webcert-after-replaced-strict-policy.png"},
        {Unseen::Refused,
         "<html><body style='margin:0;background:#0000ff'><script>history.replaceState(null,'','#moved');</script>"
         "</body></html>",
         "webcert-after-refused-replacestate.png"},
        {Unseen::Refused,
         "<html><body style='margin:0;background:#0000ff'><script>location.hash='moved';</script></body></html>",
         "webcert-after-refused-fragment.png"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(std::exit(RunAPageThatMovesItselfIsShownAfterAnUnseenOne(c.unseen, c.next, c.shot)),
                    ::testing::ExitedWithCode(0), "")
            << c.shot;
}

TEST_F(WebCertificateTest, APageWaitingForItsVerdictReachesTheProgramOnlyOnceItIsAccepted) {
    EXPECT_EXIT(std::exit(RunAPageActsBeforeAnAcceptingVerdict()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(RunAPageActsBeforeARefusingVerdict()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, APageAbandonedBeforeItsVerdictReportsNothingUntilTheNextPageCommits) {
    EXPECT_EXIT(std::exit(RunAnAbandonedPageStaysSilent(Replacement::NeverCommits)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(RunAnAbandonedPageStaysSilent(Replacement::Commits)), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, AfterACertificateIsFoundRevokedItsServerGetsNoRequestOfAnyKind) {
    EXPECT_EXIT(std::exit(RunRevokedWhileItsPageAsks()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, AChunkTheRelayReadBeforeAFindingOfRevocationIsNeverForwarded) {
    EXPECT_EXIT(std::exit(RunAChunkReadBeforeAFindingIsNeverForwarded()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, ATunnelEndsWithItsIssuersRevocationItsCallerOrItsHandshakesBound) {
    const struct {
        TunnelEnd how;
        const char* name;
    } cases[] = {{TunnelEnd::IssuerFoundRevoked, "an issuer found revoked"},
                 {TunnelEnd::UnpresentedIssuerFoundRevoked, "an issuer the server did not present found revoked"},
                 {TunnelEnd::UnpresentedIssuerFoundRevokedAtItsVerdict,
                  "an issuer the server did not present found revoked at the tunnel's verdict"},
                 {TunnelEnd::CallerLeft, "the caller left"},
                 {TunnelEnd::HandshakeTrickles, "a handshake a byte at a time"}};
    for (const auto& c : cases)
        EXPECT_EXIT(std::exit(RunATunnelEnds(c.how)), ::testing::ExitedWithCode(0), "") << c.name;
}

TEST_F(WebCertificateTest, ALargeAnswerAndALargeBodyCrossInATunnelWhileEitherEndWaitsForItsOwnToBeTaken) {
    const struct {
        Waiting waiting;
        const char* name;
    } cases[] = {{Waiting::Server, "the server reads once its answer was taken"},
                 {Waiting::Caller, "the caller reads once its body was taken"}};
    for (const auto& c : cases)
        EXPECT_EXIT(std::exit(RunALargeAnswerAndALargeBodyAtOnce(c.waiting)), ::testing::ExitedWithCode(0), "")
            << c.name;
}

TEST_F(WebCertificateTest, TheEngineIsServedWhileAnotherProcessHoldsConnectionsToTheProxy) {
    EXPECT_EXIT(std::exit(RunTheEngineIsServedWhileOthersHoldTheProxy()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, AServerNeverMetGetsARequestOnlyAfterAnAcceptingVerdict) {
    EXPECT_EXIT(std::exit(RunNeverJudgedServerWaitsForItsVerdict()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, ACertificateWhoseEvidenceExpiredIsJudgedAgainBeforeTheNextRequest) {
    EXPECT_EXIT(std::exit(RunExpiredEvidenceIsJudgedAgain()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, AServerWithAnotherGoodCertificateOnEachConnectionIsShown) {
    EXPECT_EXIT(std::exit(RunAnotherCertificateOnEachConnection()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, AServerWithAnotherCertificateOnEveryOtherConnectionGetsNoRequestOfAnyKindOnIt) {
    const struct {
        Other other;
        const char* name;
    } cases[] = {{Other::Revoked, "revoked"}, {Other::OfAnotherAuthority, "of another authority"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(RunTheOtherCertificateGetsNothing(c.other)), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(WebCertificateTest, APageWhoseCertificateNoThreadCanJudgeFailsAndTheProgramLives) {
    EXPECT_EXIT(std::exit(RunNoThreadForTheJudgment()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, APagesOwnNavigationToARefusedServerLeavesThePageShown) {
    EXPECT_EXIT(std::exit(RunARefusedNavigationLeavesThePageBefore()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, EveryFailedLoadSaysOneLineWithItsReason) {
    EXPECT_EXIT(std::exit(RunEveryFailedLoadSaysOneLine()), ::testing::ExitedWithCode(0), "");
}

TEST_F(WebCertificateTest, WithoutAJudgeACertificateTheEngineRefusesStaysRefusedUnlessAllowedForItsHost) {
    EXPECT_EXIT(std::exit(RunWithoutJudge()), ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace web_certificate_test
