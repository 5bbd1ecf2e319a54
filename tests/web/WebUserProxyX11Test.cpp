// The web view's plain http and ws go where the user's proxy settings say, through the view's own proxy (with the
// program's judge installed) or the engine's own (without it): through the proxy the environment names, with the
// credentials its address holds, or straight where an exception names the host. Each story runs in a process of
// its own, which starts the engine once with the environment it set.

#include "platform/web/CertificateJudge.h"
#include "platform/web/PlainHttpProxy.h"
#include "platform/web/TlsProxy.h"
#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"
#include "screens/WebCertificateJudge.h"
#include "tests/platform/X11TestSupport.h"
#include "tests/web/ForwardProxy.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace web_user_proxy_test {

namespace {

// Premultiplied BGRA, as wkePaint2 hands pixels out.
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// A plain http server on a loopback address that keeps its connections open between requests. It answers
// /post.html with a page that posts kPosted bytes to /posted, /ws.html with a page that turns green on a
// websocket message, takes the websocket at /socket (and says "hello" on it), and answers every other path with a
// green page. It keeps each request's line, its body (unchunked) and whether proxy credentials came with it.
class PageServer {
public:
    static constexpr std::size_t kPosted = 200'000;
    struct Request {
        std::string line;
        std::string body;
        bool proxyAuthorized{false};
    };

    explicit PageServer(const char* address = "127.0.0.1") {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t length = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        address_ = address;
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~PageServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        {
            std::lock_guard guard(lock_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : connections_)
            t.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    // "http://ADDRESS:PORT" + path.
    std::string Url(const std::string& path) const {
        return "http://" + address_ + ":" + std::to_string(port_) + path;
    }
    std::vector<Request> Requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    int ProxyAuthorized() const {
        std::lock_guard guard(lock_);
        return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                              [](const Request& r) { return r.proxyAuthorized; }));
    }

private:
    void Accept() {
        for (;;) {
            const int caller = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            std::lock_guard guard(lock_);
            open_.push_back(caller);
            connections_.emplace_back([this, caller] { Serve(caller); });
        }
    }

    // At least `size` bytes in `buffer`; false when the caller ended first.
    static bool ReadUntil(int fd, std::string& buffer, std::size_t size) {
        char chunk[16384];
        while (buffer.size() < size) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Up to and with the next "\r\n"; false when the caller ended first.
    static bool ReadLine(int fd, std::string& buffer, std::string& line) {
        std::size_t end;
        while ((end = buffer.find("\r\n")) == std::string::npos)
            if (!ReadUntil(fd, buffer, buffer.size() + 1))
                return false;
        line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        return true;
    }

    static void Answer(int fd, const std::string& page) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(page.size()) + "\r\n\r\n" + page;
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    static std::string Page(const std::string& body, const char* background = "#00ff00") {
        return std::string("<html><head><title>page</title></head><body style='margin:0;background:") + background +
               "'>" + body + "</body></html>";
    }

    void Serve(int caller) {
        std::string buffer;
        for (;;) {
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos && buffer.size() < 65536)
                if (!ReadUntil(caller, buffer, buffer.size() + 1))
                    return Forget(caller);
            if (end == std::string::npos)
                return Forget(caller);
            Request request;
            std::string head = buffer.substr(0, end + 4);
            const std::string original = head;
            buffer.erase(0, end + 4);
            request.line = head.substr(0, head.find("\r\n"));
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
            request.proxyAuthorized = head.find("\r\nproxy-authorization:") != std::string::npos;
            if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
                const std::size_t size = std::strtoull(head.c_str() + at + 17, nullptr, 10);
                if (!ReadUntil(caller, buffer, size))
                    return Forget(caller);
                request.body = buffer.substr(0, size);
                buffer.erase(0, size);
            } else if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
                for (std::string line;;) {
                    if (!ReadLine(caller, buffer, line))
                        return Forget(caller);
                    const std::size_t size = std::strtoull(line.c_str(), nullptr, 16);
                    if (size == 0) {
                        while (ReadLine(caller, buffer, line) && !line.empty()) {
                        }
                        break;
                    }
                    if (!ReadUntil(caller, buffer, size + 2))
                        return Forget(caller);
                    request.body += buffer.substr(0, size);
                    buffer.erase(0, size + 2);
                }
            }
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
            }
            const std::string path = request.line.substr(request.line.find(' ') + 1,
                                                         request.line.rfind(' ') - request.line.find(' ') - 1);
            if (path == "/socket" && head.find("\r\nupgrade: websocket") != std::string::npos)
                return TakeWebSocket(caller, original);
            if (path == "/post.html")
                Answer(caller, Page("<form method='post' action='/posted'><input type='hidden' name='d' id='d'>"
                                    "</form><script>document.getElementById('d').value='x'.repeat(" +
                                        std::to_string(kPosted - 2) + ");document.forms[0].submit();</script>",
                                    "#ffffff"));
            else if (path == "/ws.html")
                Answer(caller, Page("<script>var s=new WebSocket('ws://'+location.host+'/socket');s.onmessage="
                                    "function(e){if(e.data=='hello')document.body.style.background='#00ff00';};"
                                    "</script>",
                                    "#ffffff"));
            else
                Answer(caller, Page("through"));
        }
    }

    // The handshake's answer, then one text message; held until the caller ends it.
    void TakeWebSocket(int caller, const std::string& original) {
        std::string lower = original;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t at = lower.find("\r\nsec-websocket-key:");
        std::string key = at == std::string::npos ? "" : original.substr(at + 20, original.find("\r\n", at + 2) - at - 20);
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
        g_checksum_update(sha1, reinterpret_cast<const guchar*>(key.data()), static_cast<gssize>(key.size()));
        guint8 digest[20];
        gsize length = sizeof digest;
        g_checksum_get_digest(sha1, digest, &length);
        g_checksum_free(sha1);
        gchar* accept = g_base64_encode(digest, length);
        const std::string answer = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                               "Connection: Upgrade\r\nSec-WebSocket-Accept: ") +
                                   accept + "\r\n\r\n\x81\x05hello";
        g_free(accept);
        ::send(caller, answer.data(), answer.size(), MSG_NOSIGNAL);
        std::string ignored;
        ReadUntil(caller, ignored, std::string::npos);
        Forget(caller);
    }

    void Forget(int fd) {
        std::lock_guard guard(lock_);
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        ::close(fd);
    }

    int listener_{-1};
    int port_{0};
    std::string address_;
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::vector<Request> requests_;
};

struct View {
    wkeWebView view{wkeCreateWebView()};
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kWidth * kHeight);
    int loads{0};
    wkeLoadingResult result{WKE_LOADING_SUCCEEDED};
    std::string reason;

    View() {
        wkeResize(view, kWidth, kHeight);
        wkeOnLoadingFinish(
            view,
            +[](wkeWebView, void* p, wkeString, wkeLoadingResult r, wkeString why) {
                auto* self = static_cast<View*>(p);
                ++self->loads;
                self->result = r;
                self->reason.clear();
                for (const wchar_t* c = wkeGetStringW(why); c && *c; ++c)
                    self->reason += static_cast<char>(*c < 0x80 ? *c : '?');
            },
            this);
        wkeOnPaintUpdated(
            view,
            +[](wkeWebView v, void* p, int, int, int, int) {
                wkePaint2(v, static_cast<View*>(p)->pixels.data(), 0);
            },
            this);
    }
    ~View() { wkeDestroyWebView(view); }

    bool Shows(std::uint32_t colour) const { return pixels[(kHeight / 2) * kWidth + kWidth / 2] == colour; }

    template <class Pred> bool PumpUntil(Pred done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            wkeIsDirty(view);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void Save(const std::string& name) const {
        GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kWidth, kHeight);
        guchar* out = gdk_pixbuf_get_pixels(image);
        const int stride = gdk_pixbuf_get_rowstride(image);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * kWidth + x];
                guchar* o = out + y * stride + x * 3;
                o[0] = static_cast<guchar>(p >> 16);
                o[1] = static_cast<guchar>(p >> 8);
                o[2] = static_cast<guchar>(p);
            }
        gdk_pixbuf_save(image, (std::string(QX_TEST_BINARY_DIR) + "/" + name).c_str(), "png", nullptr, nullptr);
        g_object_unref(image);
    }
};

int Fail(int code, const char* what, const View& v, const testproxy::ForwardProxy& proxy) {
    std::fprintf(stderr, "step %d: %s (loads %d, result %d, reason '%s'); the proxy was asked:\n", code, what,
                 v.loads, static_cast<int>(v.result), v.reason.c_str());
    for (const std::string& asked : proxy.Asked())
        std::fprintf(stderr, "  %s\n", asked.c_str());
    return code;
}

enum class Judge { Installed, Absent };
// Where the page's request is to go.
enum class Route { ThroughTheProxy, Straight, Nowhere };
// What the page does: shows itself, posts kPosted bytes and shows the answer, or turns green on a websocket
// message.
enum class Page { Plain, Post, WebSocket };

// What the environment holds when the engine starts: a variable and its value, in which "PROXY" stands for the
// test proxy's "127.0.0.1:PORT"; optionally no_proxy.
struct Environment {
    const char* name;
    const char* value;
    const char* noProxy{nullptr};
};

// Sets the environment before the engine starts: the one variable named, no other proxy variable.
void SetEnvironment(const Environment& environment, const testproxy::ForwardProxy& proxy) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    std::string value = environment.value;
    if (const std::size_t at = value.find("PROXY"); at != std::string::npos)
        value.replace(at, 5, "127.0.0.1:" + std::to_string(proxy.Port()));
    ::setenv(environment.name, value.c_str(), 1);
    if (environment.noProxy)
        ::setenv("no_proxy", environment.noProxy, 1);
}

// Loads `page` and waits for it to show green; 0, or the step that failed.
int LoadGreen(View& v, const std::string& page, const testproxy::ForwardProxy& proxy) {
    const int before = v.loads;
    wkeLoadURLW(v.view, std::wstring(page.begin(), page.end()).c_str());
    if (!v.PumpUntil([&] { return v.loads > before; }))
        return Fail(2, "the load never ended", v, proxy);
    if (v.result != WKE_LOADING_SUCCEEDED)
        return Fail(3, "the page did not load", v, proxy);
    if (!v.PumpUntil([&] { return v.Shows(kGreen); }))
        return Fail(6, "the page was not shown green", v, proxy);
    return 0;
}

struct Story {
    Judge judge;
    Environment environment;
    Route route;
    const char* shot;
    Page page{Page::Plain};
    // What the proxy asks for, "user:password"; none when null.
    const char* proxyCredentials{nullptr};
};

// The environment names the proxy before the engine starts; an http page is loaded, and where its requests went
// is counted at the proxy and at the server.
int RunAnHttpPage(const Story& story) {
    x11test::XServer x{x11test::ServerOptions{"800x600x24", 0, false}};
    if (!x.Running())
        return 0;
    ::setenv("DISPLAY", x.Name(), 1);
    PageServer server;
    testproxy::ForwardProxy proxy(story.proxyCredentials ? story.proxyCredentials : "");
    if (server.Port() == 0 || proxy.Port() == 0)
        return 1;
    SetEnvironment(story.environment, proxy);
    if (story.judge == Judge::Installed)
        InstallWebCertificateJudge();
    else
        web::SetCertificateJudge({});
    int code = 0;
    {
        View v;
        const char* path = story.page == Page::Post ? "/post.html" : story.page == Page::WebSocket ? "/ws.html"
                                                                                                  : "/page.html";
        const std::string page = server.Url(path);
        const bool through = story.route == Route::ThroughTheProxy;
        if (story.route != Route::Nowhere) {
            code = LoadGreen(v, page, proxy);
        } else {
            const int before = v.loads;
            wkeLoadURLW(v.view, std::wstring(page.begin(), page.end()).c_str());
            if (!v.PumpUntil([&] { return v.loads > before; }))
                code = Fail(2, "the load never ended", v, proxy);
            else if (v.result != WKE_LOADING_FAILED)
                code = Fail(3, "the page loaded", v, proxy);
        }
        const std::vector<PageServer::Request> seen = server.Requests();
        const std::string posted = "d=" + std::string(PageServer::kPosted - 2, 'x');
        if (code) {
        } else if (proxy.Count("GET " + page) != (through ? 1 : 0) ||
                   (story.page == Page::Plain && proxy.Count("") != (through ? 1 : 0)) ||
                   (!through && proxy.Count("") != 0)) {
            code = Fail(4, through ? "the page's request did not go through the proxy alone"
                                   : "the proxy was asked for something",
                        v, proxy);
        } else if (seen.empty() != (story.route == Route::Nowhere)) {
            code = Fail(5, story.route == Route::Nowhere ? "the server had a request" : "the server had no request",
                        v, proxy);
        } else if (server.ProxyAuthorized() != 0) {
            code = Fail(7, "the server was sent proxy credentials", v, proxy);
        } else if (proxy.Challenged() != 0 ||
                   proxy.Authorized() != (story.proxyCredentials ? proxy.Count("") : 0)) {
            code = Fail(8, story.proxyCredentials ? "the proxy was not given its credentials with every request"
                                                  : "the proxy was sent credentials",
                        v, proxy);
        } else if (story.page == Page::Post &&
                   std::none_of(seen.begin(), seen.end(), [&](const PageServer::Request& r) {
                       return r.line.rfind("POST /posted ", 0) == 0 && r.body == posted;
                   })) {
            code = Fail(9, "the posted body did not arrive whole", v, proxy);
        }
        v.Save(story.shot);
    }
    // Stopped while its X server is still there: the toolkit ends the process when its display goes away.
    wkeFinalize();
    return code;
}

// With an exception in no_proxy, its host is reached straight and another through the proxy, by the same view.
int RunTheExceptions() {
    x11test::XServer x{x11test::ServerOptions{"800x600x24", 0, false}};
    if (!x.Running())
        return 0;
    ::setenv("DISPLAY", x.Name(), 1);
    PageServer named("127.0.0.2");
    PageServer other;
    testproxy::ForwardProxy proxy;
    if (named.Port() == 0 || other.Port() == 0 || proxy.Port() == 0)
        return 1;
    SetEnvironment({"http_proxy", "http://PROXY", "localhost,127.0.0.2"}, proxy);
    InstallWebCertificateJudge();
    int code = 0;
    {
        View v;
        if ((code = LoadGreen(v, named.Url("/page.html"), proxy)) != 0) {
        } else if (proxy.Count("") != 0 || named.Requests().empty()) {
            code = Fail(10, "the host the exception names was not reached straight", v, proxy);
        } else if ((code = LoadGreen(v, other.Url("/page.html"), proxy)) != 0) {
        } else if (proxy.Count("GET " + other.Url("/page.html")) != 1 || other.Requests().empty()) {
            code = Fail(11, "another host was not reached through the proxy", v, proxy);
        }
        v.Save("userproxy-exceptions.png");
    }
    wkeFinalize();
    return code;
}

class WebUserProxyTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WebUserProxyTest, AnHttpPageReachesItsServerThroughTheProxyTheEnvironmentNames) {
    const Story cases[] = {
        {Judge::Installed, {"http_proxy", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-http-judged.png"},
        {Judge::Absent, {"http_proxy", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-http-unjudged.png"},
        // As the system's proxy resolver reads the environment, for https as well.
        {Judge::Installed, {"http_proxy", "PROXY"}, Route::Straight, "userproxy-http-no-scheme.png"},
        {Judge::Installed, {"all_proxy", "http://PROXY"}, Route::Straight, "userproxy-all-proxy.png"},
        {Judge::Installed, {"HTTP_PROXY", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-upper-case.png"},
        {Judge::Installed, {"http_proxy", "http://PROXY", "127.0.0.1"}, Route::Straight, "userproxy-no-proxy.png"},
        // The password in the address is the view's proxy's to send, to the user's proxy alone.
        {Judge::Installed, {"http_proxy", "http://user:s%40cret@PROXY"}, Route::ThroughTheProxy,
         "userproxy-http-credentials.png", Page::Plain, "user:s@cret"},
        {Judge::Installed, {"http_proxy", "http://user:s%40cret@PROXY"}, Route::ThroughTheProxy,
         "userproxy-post-credentials.png", Page::Post, "user:s@cret"},
        {Judge::Installed, {"http_proxy", "http://PROXY", "127.0.0.1"}, Route::Straight, "userproxy-post-straight.png",
         Page::Post},
        {Judge::Installed, {"http_proxy", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-websocket.png",
         Page::WebSocket},
        {Judge::Installed, {"http_proxy", "http://PROXY", "127.0.0.1"}, Route::Straight,
         "userproxy-websocket-straight.png", Page::WebSocket},
        // A proxy of a kind the view cannot speak to is not gone round.
        {Judge::Installed, {"http_proxy", "https://PROXY"}, Route::Nowhere, "userproxy-unusable.png"},
    };
    for (const Story& c : cases)
        EXPECT_EXIT(std::exit(RunAnHttpPage(c)), ::testing::ExitedWithCode(0), "") << c.shot;
}

TEST_F(WebUserProxyTest, AHostTheExceptionsNameIsReachedStraightAndAnotherThroughTheProxy) {
    EXPECT_EXIT(std::exit(RunTheExceptions()), ::testing::ExitedWithCode(0), "");
}

// Requests of the test's own, sent to the view's proxy as the engine sends them.
class ProxyCaller {
public:
    ProxyCaller() {
        const std::string address = web::StartTlsProxy(); // "http://127.0.0.1:PORT"
        port_ = std::atoi(address.c_str() + address.rfind(':') + 1);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in proxy{};
        proxy.sin_family = AF_INET;
        proxy.sin_port = htons(static_cast<std::uint16_t>(port_));
        proxy.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&proxy), sizeof proxy) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ProxyCaller() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    int ProxyPort() const { return port_; }
    bool Send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // The next answer's status line and body (framed by its length); "" when the connection ended first or nothing
    // came within the guard.
    std::string Answer() {
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!Read())
                return {};
        std::string head = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t at = lower.find("\r\ncontent-length:");
        const std::size_t size = at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        while (buffer_.size() < size)
            if (!Read())
                return {};
        const std::string body = buffer_.substr(0, size);
        buffer_.erase(0, size);
        return head.substr(0, head.find("\r\n")) + "\n" + body;
    }
    // Whether the proxy ended the connection without a byte of answer.
    bool EndedUnanswered() {
        while (Read()) {
        }
        return ended_ && buffer_.empty();
    }

private:
    bool Read() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20'000) <= 0)
            return false;
        char chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_{-1};
    int port_{0};
    std::string buffer_;
    bool ended_{false};
};

// One connection to the view's proxy carries a chunked request to a server reached through the user's proxy, and
// a request to another server on it ends it unanswered (answers are passed on unframed: bytes of
// one server's must never be read as another's); a request framed by its length to a server an exception names
// arrives on a connection of its own. Each arrives whole, with the user's proxy credentials given to that proxy
// alone and the caller's own left out. Requests the proxy cannot frame for certain, or that would come back to
// it, end unanswered.
int RunRequestsOnOneConnection() {
    PageServer through;
    PageServer straight("127.0.0.2");
    testproxy::ForwardProxy proxy("user:secret");
    if (through.Port() == 0 || straight.Port() == 0 || proxy.Port() == 0)
        return 1;
    SetEnvironment({"http_proxy", "http://user:secret@PROXY", "127.0.0.2,localhost"}, proxy);
    ProxyCaller caller;
    if (!caller.Connected())
        return 2;
    auto hostOf = [](const PageServer& s) { return s.Url("").substr(7); };
    // The engine's credentials for a proxy are never the user's: ones it sent are not passed on.
    const std::string own = "Proxy-Authorization: Basic ZW5naW5lOmxlYWs=\r\nProxy-Connection: keep-alive\r\n";
    bool sent = caller.Send("POST " + through.Url("/chunked") + " HTTP/1.1\r\nHost: " + hostOf(through) + "\r\n" +
                            own + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel") &&
                caller.Send("lo\r\n1;note=1\r\n \r\n") && caller.Send("5\r\nworld\r\n0\r\n") &&
                caller.Send("Trailing: yes\r\n\r\n");
    const std::string first = sent ? caller.Answer() : "";
    if (!sent || !caller.Send("GET " + straight.Url("/page.html") + " HTTP/1.1\r\nHost: " + hostOf(straight) +
                              "\r\n\r\n") ||
        !caller.EndedUnanswered()) {
        std::fprintf(stderr, "a request to another server on the connection was not ended unanswered\n");
        return 9;
    }
    ProxyCaller other;
    sent = other.Connected() &&
           other.Send("POST " + straight.Url("/length") + " HTTP/1.1\r\nHost: " + hostOf(straight) + "\r\n" + own +
                      "Content-Length: 11\r\n\r\nhello") &&
           other.Send(" world");
    const std::string second = sent ? other.Answer() : "";
    for (const std::string* answer : {&first, &second})
        if (answer->rfind("HTTP/1.1 200 OK\n", 0) != 0) {
            std::fprintf(stderr, "answer '%s'\n", answer->c_str());
            return 3;
        }
    const auto atThrough = through.Requests();
    const auto atStraight = straight.Requests();
    if (atThrough.size() != 1 || atThrough[0].line != "POST /chunked HTTP/1.1" || atThrough[0].body != "hello world" ||
        atStraight.size() != 1 ||
        atStraight[0].line != "POST /length HTTP/1.1" || atStraight[0].body != "hello world") {
        for (const auto& r : atThrough)
            std::fprintf(stderr, "through: '%s' '%s'\n", r.line.c_str(), r.body.c_str());
        for (const auto& r : atStraight)
            std::fprintf(stderr, "straight: '%s' '%s'\n", r.line.c_str(), r.body.c_str());
        return 4;
    }
    if (through.ProxyAuthorized() != 0 || straight.ProxyAuthorized() != 0)
        return 5;
    if (proxy.Count("") != 1 || proxy.Challenged() != 0 || proxy.Authorized() != 1)
        return 6;

    const std::string self = std::to_string(caller.ProxyPort());
    const struct {
        std::string request;
        const char* why;
    } refused[] = {
        {"GET /page.html HTTP/1.1\r\nHost: " + hostOf(through) + "\r\n\r\n", "origin form"},
        {"POST " + straight.Url("/") + " HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         "two framings"},
        {"POST " + straight.Url("/") + " HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", "a coding"},
        {"GET " + straight.Url("/") + " HTTP/1.1\r\nX: " + std::string(20'000, 'a') + "\r\n\r\n", "a long head"},
        {"GET " + straight.Url("/") + " HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", "a folded line"},
        {"GET http://localhost:" + self + "/ HTTP/1.1\r\n\r\n", "itself, straight"},
        {"GET http://127.0.0.1:" + self + "/ HTTP/1.1\r\n\r\n", "itself, through the user's proxy"},
    };
    for (const auto& r : refused) {
        ProxyCaller again;
        if (!again.Send(r.request) || !again.EndedUnanswered()) {
            std::fprintf(stderr, "not refused: %s\n", r.why);
            return 7;
        }
    }
    if (straight.Requests().size() != 1)
        return 8;
    return 0;
}

TEST_F(WebUserProxyTest, RequestsOnAConnectionArriveWholeWhereTheSettingsSayToItsOneServer) {
    EXPECT_EXIT(std::exit(RunRequestsOnOneConnection()), ::testing::ExitedWithCode(0), "");
}

bool NeverTheProxy(const sockaddr_storage&) {
    return false;
}

// After a websocket's upgrade, a server that pushes a large message before it reads, while the page sends one as
// large: both arrive whole, since neither way waits on the other (over one plain relay they would wait on each
// other until the stall bound ended the connection).
int RunAnUpgradedConnectionCarriesBothWaysAtOnce() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    constexpr std::size_t kSize = 16u << 20;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The server's side holds little of what it has not read, whatever the machine's buffers may grow to.
    const int held = 64 * 1024;
    if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &held, sizeof held) != 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::atomic<std::size_t> serverRead{0};
    std::thread server([&] {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string head;
        char buffer[65536];
        while (peer >= 0 && head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        const std::string upgraded =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
        const std::string message(kSize, 's');
        if (peer >= 0 && ::send(peer, upgraded.data(), upgraded.size(), MSG_NOSIGNAL) > 0)
            for (std::size_t sent = 0; sent < message.size();) { // all of it before reading
                const ssize_t n = ::send(peer, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
        for (ssize_t got; peer >= 0 && serverRead < kSize && (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
            serverRead += static_cast<std::size_t>(got);
        if (peer >= 0)
            ::close(peer);
    });
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 2;
    const std::string target = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::thread proxy([&] {
        web::ServePlainHttp(pair[1],
                            "GET ws://" + target + "/socket HTTP/1.1\r\nHost: " + target +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                            "", &NeverTheProxy);
        ::close(pair[1]);
    });
    // The page sends only once the upgrade is taken, as a websocket does; what follows the answer is the message.
    std::string head;
    char buffer[65536];
    for (ssize_t got; head.find("\r\n\r\n") == std::string::npos &&
                      (got = ::recv(pair[0], buffer, sizeof buffer, 0)) > 0;)
        head.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = head.find("\r\n\r\n");
    std::atomic<std::size_t> pageRead{end == std::string::npos ? 0 : head.size() - (end + 4)};
    std::thread reader([&] {
        char chunk[65536];
        for (ssize_t got; end != std::string::npos && pageRead < kSize &&
                          (got = ::recv(pair[0], chunk, sizeof chunk, 0)) > 0;)
            pageRead += static_cast<std::size_t>(got);
    });
    const std::string message(kSize, 'p');
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(pair[0], message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    reader.join();
    server.join();
    ::shutdown(pair[0], SHUT_RDWR);
    proxy.join();
    ::close(pair[0]);
    ::close(listener);
    if (sent != kSize || pageRead != kSize || serverRead != kSize) {
        std::fprintf(stderr, "the page sent %zu and read %zu, the server read %zu of %zu each way\n", sent,
                     pageRead.load(), serverRead.load(), kSize);
        return 3;
    }
    return 0;
}

TEST_F(WebUserProxyTest, AnUpgradedConnectionCarriesBothWaysAtOnce) {
    EXPECT_EXIT(std::exit(RunAnUpgradedConnectionCarriesBothWaysAtOnce()), ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace web_user_proxy_test
