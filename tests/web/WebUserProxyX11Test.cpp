// The web view's plain http goes through the proxy the environment names, as the program's other roads do, with
// the program's judge installed and without it. Each story runs in a process of its own, which starts the engine
// once with the environment it set.

#include "platform/web/CertificateJudge.h"
#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"
#include "screens/WebCertificateJudge.h"
#include "tests/platform/X11TestSupport.h"
#include "tests/web/ForwardProxy.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A plain http server on loopback that answers every request with a green page and counts the requests.
class PageServer {
public:
    PageServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PageServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    int Port() const { return port_; }
    int Requests() const { return requests_; }

private:
    void Serve() {
        for (;;) {
            const int caller = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                const ssize_t n = ::recv(caller, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            if (head.find("\r\n\r\n") != std::string::npos) {
                ++requests_;
                const std::string page = "<html><head><title>through</title></head>"
                                         "<body style='margin:0;background:#00ff00'>through the proxy</body></html>";
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
                ::send(caller, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(caller);
        }
    }

    int listener_{-1};
    int port_{0};
    std::atomic<int> requests_{0};
    std::thread thread_;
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

// What the environment holds when the engine starts: a variable and its value, in which "PROXY" stands for the
// test proxy's "127.0.0.1:PORT"; optionally no_proxy.
struct Environment {
    const char* name;
    const char* value;
    const char* noProxy{nullptr};
};

// The environment names the proxy before the engine starts; an http page is loaded, and where its request went
// is counted at the proxy and at the server.
int RunAnHttpPage(Judge judge, const Environment& environment, Route route, const char* shot) {
    x11test::XServer x{x11test::ServerOptions{"800x600x24", 0, false}};
    if (!x.Running())
        return 0;
    ::setenv("DISPLAY", x.Name(), 1);
    PageServer server;
    testproxy::ForwardProxy proxy;
    if (server.Port() == 0 || proxy.Port() == 0)
        return 1;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    std::string value = environment.value;
    if (const std::size_t at = value.find("PROXY"); at != std::string::npos)
        value.replace(at, 5, "127.0.0.1:" + std::to_string(proxy.Port()));
    ::setenv(environment.name, value.c_str(), 1);
    if (environment.noProxy)
        ::setenv("no_proxy", environment.noProxy, 1);
    if (judge == Judge::Installed)
        InstallWebCertificateJudge();
    else
        web::SetCertificateJudge({});
    int code = 0;
    {
        View v;
        const std::string page = "http://127.0.0.1:" + std::to_string(server.Port()) + "/page.html";
        const int before = v.loads;
        wkeLoadURLW(v.view, std::wstring(page.begin(), page.end()).c_str());
        const int throughProxy = route == Route::ThroughTheProxy ? 1 : 0;
        if (!v.PumpUntil([&] { return v.loads > before; }))
            code = Fail(2, "the load never ended", v, proxy);
        else if (v.result != (route == Route::Nowhere ? WKE_LOADING_FAILED : WKE_LOADING_SUCCEEDED))
            code = Fail(3, route == Route::Nowhere ? "the page loaded" : "the page did not load", v, proxy);
        else if (proxy.Count("GET " + page) != throughProxy || proxy.Count("") != throughProxy)
            code = Fail(4, throughProxy ? "the page's request did not go through the proxy alone"
                                        : "the proxy was asked for something",
                        v, proxy);
        else if ((server.Requests() > 0) != (route != Route::Nowhere))
            code = Fail(5, route == Route::Nowhere ? "the server had a request" : "the server had no request", v,
                        proxy);
        else if (route != Route::Nowhere && !v.PumpUntil([&] { return v.Shows(kGreen); }))
            code = Fail(6, "the page was not shown", v, proxy);
        else if (proxy.Authorized() != 0)
            code = Fail(7, "the proxy was sent credentials", v, proxy);
        v.Save(shot);
    }
    // Stopped while its X server is still there: the toolkit ends the process when its display goes away.
    wkeFinalize();
    return code;
}

class WebUserProxyTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WebUserProxyTest, AnHttpPageReachesItsServerThroughTheProxyTheEnvironmentNames) {
    const struct {
        Judge judge;
        Environment environment;
        Route route;
        const char* shot;
    } cases[] = {
        {Judge::Installed, {"http_proxy", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-http-judged.png"},
        {Judge::Absent, {"http_proxy", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-http-unjudged.png"},
        // As the program's other roads read the environment.
        {Judge::Installed, {"http_proxy", "PROXY"}, Route::ThroughTheProxy, "userproxy-http-no-scheme.png"},
        {Judge::Installed, {"all_proxy", "http://PROXY"}, Route::ThroughTheProxy, "userproxy-all-proxy.png"},
        {Judge::Installed, {"http_proxy", "http://PROXY", "*"}, Route::Straight, "userproxy-no-proxy-all.png"},
        {Judge::Installed, {"HTTP_PROXY", "http://PROXY"}, Route::Straight, "userproxy-upper-case.png"},
        // A password in the address is not the engine's to send (it would send it to servers too).
        {Judge::Installed, {"http_proxy", "http://user:secret@PROXY"}, Route::ThroughTheProxy,
         "userproxy-http-credentials.png"},
        // A proxy the engine cannot speak to is not gone round.
        {Judge::Installed, {"http_proxy", "https://PROXY"}, Route::Nowhere, "userproxy-unusable.png"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(std::exit(RunAnHttpPage(c.judge, c.environment, c.route, c.shot)), ::testing::ExitedWithCode(0),
                    "")
            << c.shot;
}

} // namespace

} // namespace web_user_proxy_test
