#include "platform/web/Wke.h"

#include "platform/base/CodePage.h"
#include "platform/sys/Process.h"
#include "platform/sys/RegisteredMessage.h"
#include "platform/sys/Thread.h"
#include "platform/web/CertificateJudge.h"
#include "platform/web/TlsProxy.h"
#include "platform/web/WebEngine.h"
#include "platform/web/WkeKeys.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct wkeStringValue {
    std::wstring text;
};

namespace {

std::string ToUtf8(const std::wstring& text) {
    return std::string(platform::ToUtf8(std::wstring_view(text)).View());
}

std::wstring FromUtf8(const char* text) {
    return text ? std::wstring(platform::ToWide(std::string_view(text), CP_UTF8).View()) : std::wstring();
}

struct UrlChanged {
    std::wstring url;
};
struct TitleChanged {
    std::wstring title;
};
struct Navigation {
    wkeNavigationType type;
    std::wstring url;
    std::uint64_t decision;
};
struct DocumentReady {};
struct LoadingFinish {
    std::wstring url;
    wkeLoadingResult result;
    std::wstring reason;
};
struct PaintUpdated {
    int x, y, w, h;
};
struct ConsoleMessage {
    wkeConsoleLevel level;
    std::wstring message;
    std::wstring source;
    unsigned line;
};
struct WindowClosing {};
using Event = std::variant<UrlChanged, TitleChanged, Navigation, DocumentReady, LoadingFinish, PaintUpdated,
                           ConsoleMessage, WindowClosing>;

template <class Callback> struct Slot {
    Callback callback{nullptr};
    void* param{nullptr};
};

} // namespace

// One web view: the view's thread owns the callbacks and the caches; the engine thread owns the GTK side; the
// pixel buffer, the events and the mirrored navigation state are shared under `lock`.
struct wkeViewState : std::enable_shared_from_this<wkeViewState> {
    // ---- the view's thread ----
    DWORD thread{0};
    HWND host{nullptr};
    HWND eventWindow{nullptr}; // read by the engine thread under `lock`
    bool destroyed{false};
    int draining{0};
    int width{0}; // the UI thread's own; the engine hears of them through posted resizes
    int height{0};
    std::wstring urlCache;
    std::wstring titleCache;
    Slot<wkeTitleChangedCallback> onTitle;
    Slot<wkeURLChangedCallback> onUrl;
    Slot<wkeNavigationCallback> onNavigation;
    Slot<wkePaintUpdatedCallback> onPaint;
    Slot<wkeConsoleMessageCallback> onConsole;
    Slot<wkeDocumentReadyCallback> onReady;
    Slot<wkeLoadingFinishCallback> onFinish;
    Slot<wkeWindowClosingCallback> onClosing;
    std::atomic<bool> askNavigation{false};

    // ---- shared ----
    std::mutex lock;
    std::vector<std::uint32_t> pixels; // bufferWidth x bufferHeight, premultiplied BGRA
    int bufferWidth{0};
    int bufferHeight{0};
    std::deque<Event> events;
    bool eventPosted{false};
    std::wstring url;
    std::wstring title;
    std::atomic<bool> dirty{true};
    std::atomic<bool> canGoBack{false};
    std::atomic<bool> canGoForward{false};
    std::atomic<bool> loading{false};
    std::atomic<bool> transparent{false};
    wkeRect caret;

    // ---- the engine thread ----
    GtkWidget* window{nullptr};
    WebKitWebView* web{nullptr};
    std::map<std::uint64_t, WebKitPolicyDecision*> decisions;
    std::uint64_t nextDecision{1};
    bool loadFailed{false};
    // The page the caller asked for, until it commits or another navigation replaces it, and how often the
    // engine dropped it on its own.
    std::string wanted;
    int dropped{0};
    // The server ("host:port") of the page that last committed, until a refusal ends that page.
    std::string committedServer;
    // A page loaded again once this attempt is over: its certificate was vouched for, or the engine dropped it.
    std::string retry;
    // The page that committed over https and waits for its certificate's verdict (`judging` 0: none), and what
    // it reported meanwhile, handed on only when the verdict accepts it.
    std::uint64_t judging{0};
    std::string judgedUri;
    std::deque<Event> held;
    // A page abandoned before its verdict lives on until the next page commits: what it reports meanwhile goes
    // nowhere, and the navigations it asks for are refused.
    bool unjudgedAlive{false};
    // The page whose certificate the engine refused, waiting for the judge before it is asked for again
    // (`tlsJudging` 0: none), with that certificate.
    std::uint64_t tlsJudging{0};
    std::string tlsUri;
    GTlsCertificate* tlsCertificate{nullptr};
    std::uint64_t lastJudgment{0};
    // The page asked for again with the certificate the engine refused allowed: refused once more before it
    // commits, the server presents another certificate on each connection, and it is not asked for again.
    std::string allowedUri;
    // The view's pixels are not read: what it draws may be a page whose certificate is not (yet) accepted.
    bool pixelsHeld{false};
    // A page that was never shown (refused, or replaced before its verdict) may still be what the view draws
    // until the next page's first frame: the pixels wait for that frame (`firstFrame`), which the committed
    // document reports by asking for its commit's `frameToken` (nothing else knows it).
    bool unseenBehind{false};
    std::string frameToken;
    bool firstFrame{false};
    bool releaseAtFirstFrame{false};
    GdkRectangle unread{}; // changed since the last copy into `pixels`
    guint copySource{0};
    bool buttonDown[3]{};
    std::uint32_t lastKeyDown{0};

    void Queue(Event event);
};

namespace {

std::mutex g_viewsLock;
std::map<wkeViewState*, std::shared_ptr<wkeViewState>> g_views;
std::atomic<bool> g_initialized{false};

std::shared_ptr<wkeViewState> Find(wkeWebView view) {
    std::lock_guard guard(g_viewsLock);
    auto it = g_views.find(view);
    return it == g_views.end() ? nullptr : it->second;
}

UINT EventMessage() {
    static const UINT message = RegisterWindowMessageW(L"wkeViewEvents");
    return message;
}

void Deliver(const std::shared_ptr<wkeViewState>& view);

// The engine thread.
void SettleDecision(wkeViewState* view, std::uint64_t id, bool allow) {
    auto it = view->decisions.find(id);
    if (it == view->decisions.end())
        return;
    if (allow)
        webkit_policy_decision_use(it->second);
    else
        webkit_policy_decision_ignore(it->second);
    g_object_unref(it->second);
    view->decisions.erase(it);
}

LRESULT EventWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == EventMessage() && message != 0) {
        auto* raw = reinterpret_cast<wkeViewState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (auto view = Find(raw))
            Deliver(view);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeEventWindow(wkeViewState* view) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &EventWindowProc;
        wc.lpszClassName = L"wkeEventWindow";
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    HWND hwnd = CreateWindowExW(0, L"wkeEventWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (hwnd)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    return hwnd;
}

std::atomic<wkeFailedLoadLog> g_failedLoadLog{nullptr};

// Every failed load is said once, with its reason, whatever path it failed on.
void SayFailedLoad(const std::string& uri, const std::string& reason) {
    const std::string line = "load of " + uri + " failed: " + reason;
    if (wkeFailedLoadLog log = g_failedLoadLog.load())
        log(line.c_str());
    else
        std::fprintf(stderr, "wke: %s\n", line.c_str());
}

void Fail(const std::shared_ptr<wkeViewState>& view, const std::wstring& url) {
    std::string why = web::EngineFailure();
    if (why.empty())
        why = "web engine not running";
    SayFailedLoad(ToUtf8(url), why);
    view->Queue(LoadingFinish{url, WKE_LOADING_FAILED, FromUtf8(why.c_str())});
}

// The view's callbacks, run on its thread. A callback may destroy the view: nothing is touched after that.
void Deliver(const std::shared_ptr<wkeViewState>& view) {
    if (view->destroyed || GetCurrentThreadId() != view->thread || view->draining)
        return;
    ++view->draining;
    for (;;) {
        Event event;
        {
            std::lock_guard guard(view->lock);
            view->eventPosted = false;
            if (view->events.empty())
                break;
            event = std::move(view->events.front());
            view->events.pop_front();
        }
        wkeViewState* v = view.get();
        if (auto* e = std::get_if<UrlChanged>(&event)) {
            view->urlCache = e->url;
            wkeStringValue s{e->url};
            if (v->onUrl.callback)
                v->onUrl.callback(v, v->onUrl.param, &s);
        } else if (auto* e = std::get_if<TitleChanged>(&event)) {
            view->titleCache = e->title;
            wkeStringValue s{e->title};
            if (v->onTitle.callback)
                v->onTitle.callback(v, v->onTitle.param, &s);
        } else if (auto* e = std::get_if<Navigation>(&event)) {
            wkeStringValue s{e->url};
            bool allow = !v->onNavigation.callback || v->onNavigation.callback(v, v->onNavigation.param, e->type, &s);
            const std::uint64_t id = e->decision;
            std::weak_ptr<wkeViewState> weak = view;
            web::Post([weak, id, allow] {
                if (auto self = weak.lock())
                    SettleDecision(self.get(), id, allow);
            });
        } else if (std::holds_alternative<DocumentReady>(event)) {
            if (v->onReady.callback)
                v->onReady.callback(v, v->onReady.param, v);
        } else if (auto* e = std::get_if<LoadingFinish>(&event)) {
            wkeStringValue u{e->url}, r{e->reason};
            if (v->onFinish.callback)
                v->onFinish.callback(v, v->onFinish.param, &u, e->result, &r);
        } else if (auto* e = std::get_if<PaintUpdated>(&event)) {
            if (v->onPaint.callback)
                v->onPaint.callback(v, v->onPaint.param, e->x, e->y, e->w, e->h);
        } else if (auto* e = std::get_if<ConsoleMessage>(&event)) {
            wkeStringValue m{e->message}, s{e->source};
            if (v->onConsole.callback)
                v->onConsole.callback(v, v->onConsole.param, e->level, &m, &s, e->line);
        } else if (std::holds_alternative<WindowClosing>(event)) {
            if (v->onClosing.callback)
                v->onClosing.callback(v, v->onClosing.param);
        }
        if (view->destroyed)
            break;
    }
    --view->draining;
}

// ---- the engine thread ----------------------------------------------------------------------------------------

void OnTitle(WebKitWebView* web, GParamSpec*, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    std::wstring title = FromUtf8(webkit_web_view_get_title(web));
    if (!view->judging && !view->unjudgedAlive) {
        std::lock_guard guard(view->lock);
        view->title = title;
    }
    view->Queue(TitleChanged{title});
}

void MirrorHistory(wkeViewState* view) {
    view->canGoBack = webkit_web_view_can_go_back(view->web);
    view->canGoForward = webkit_web_view_can_go_forward(view->web);
}

// The view's address is the page's: set and reported, or held with the reports of a page waiting for its
// verdict (it gets its address with them, once it is accepted).
void ReportUri(wkeViewState* view, std::wstring url) {
    if (!view->judging) {
        std::lock_guard guard(view->lock);
        view->url = url;
    }
    view->Queue(UrlChanged{std::move(url)});
}

void OnUri(WebKitWebView* web, GParamSpec*, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    // Until the next page commits, the view's address changes only by what a page abandoned before its verdict
    // does (its history, its fragment; the engine shows no address of a load it did not ask for until it
    // commits): none of it is the program's. The commit gives the new page's address.
    if (view->unjudgedAlive)
        return;
    MirrorHistory(view);
    if (!view->retry.empty())
        return; // the attempt being replaced
    ReportUri(view, FromUtf8(webkit_web_view_get_uri(web)));
}

// "host:port" of a page's address, the port the scheme's own when none is named ("" without a host).
std::string ServerOf(const char* uri) {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed)
        return {};
    std::string server;
    if (const char* host = g_uri_get_host(parsed); host && *host) {
        int port = g_uri_get_port(parsed);
        if (port <= 0)
            port = g_strcmp0(g_uri_get_scheme(parsed), "https") == 0 ? 443 : 80;
        gchar* lower = g_ascii_strdown(host, -1);
        server = std::string(lower) + ':' + std::to_string(port);
        g_free(lower);
    }
    g_uri_unref(parsed);
    return server;
}

void JudgeCommitted(wkeViewState* view);
void AbandonJudgment(wkeViewState* view);
void AbandonTlsJudgment(wkeViewState* view);

void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    MirrorHistory(view);
    if (event == WEBKIT_LOAD_STARTED) {
        AbandonJudgment(view);
        AbandonTlsJudgment(view);
        view->loadFailed = false;
        view->loading = true;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        view->wanted.clear();
        view->committedServer = ServerOf(webkit_web_view_get_uri(web));
        JudgeCommitted(view);
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    view->loading = view->judging != 0 || view->tlsJudging != 0;
    if (view->retry.empty())
        view->wanted.clear();
    if (view->loadFailed)
        return;
    view->Queue(DocumentReady{});
    view->Queue(LoadingFinish{FromUtf8(webkit_web_view_get_uri(web)), WKE_LOADING_SUCCEEDED, L""});
}

// Loads `uri` again once the engine is done with the attempt that ends now; a load the caller asks for in the
// meantime replaces it.
void LoadAgain(wkeViewState* view, const char* uri) {
    view->retry = uri;
    auto* weak = new std::weak_ptr<wkeViewState>(view->weak_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
            if (auto self = static_cast<std::weak_ptr<wkeViewState>*>(data)->lock())
                if (self->web && !self->retry.empty()) {
                    std::string again = std::move(self->retry);
                    self->retry.clear();
                    webkit_web_view_load_uri(self->web, again.c_str());
                }
            return G_SOURCE_REMOVE;
        },
        weak, +[](gpointer data) { delete static_cast<std::weak_ptr<wkeViewState>*>(data); });
}

void RefusePage(wkeViewState* view, const std::string& uri, const std::string& reason);

// Why the view's proxy refused the connection for an https page ("" when it did not).
std::string ProxyRefusalOf(const char* uri) {
    GUri* parsed = uri && g_str_has_prefix(uri, "https:") ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed)
        return {};
    const char* host = g_uri_get_host(parsed);
    const int port = g_uri_get_port(parsed);
    std::string refusal = host ? web::TunnelRefusal(host, port > 0 ? port : 443) : std::string();
    g_uri_unref(parsed);
    return refusal;
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    view->loadFailed = true;
    if (!view->retry.empty())
        return TRUE; // the attempt being replaced
    // After a failed load, the engine's network side at times cancels the next page's request on its own (seen
    // on a busy machine, for a server whose certificate it has not met yet): the caller neither stopped it nor
    // asked for another page (either forgets `wanted`), and the page would never come. It is asked for again,
    // a bounded number of times.
    constexpr int kDropRetries = 5;
    if (event == WEBKIT_LOAD_STARTED && uri && view->wanted == uri &&
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && view->dropped < kDropRetries) {
        ++view->dropped;
        std::fprintf(stderr, "wke: load of %s dropped by the engine; loading it again\n", uri);
        LoadAgain(view, uri);
        return TRUE;
    }
    const bool cancelled =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    // A connection the view's proxy refused: the refusal is the failed load's text. A load that was cancelled
    // (the user went elsewhere) is no refusal, whatever the proxy said of its server before.
    if (const std::string refusal = cancelled ? std::string() : ProxyRefusalOf(uri); !refusal.empty()) {
        RefusePage(view, uri, refusal);
        return TRUE;
    }
    if (cancelled)
        std::fprintf(stderr, "wke: load of %s cancelled: %s\n", uri ? uri : "", error ? error->message : "");
    else
        SayFailedLoad(uri ? uri : "", error ? error->message : "");
    view->Queue(LoadingFinish{FromUtf8(uri), cancelled ? WKE_LOADING_CANCELED : WKE_LOADING_FAILED,
                              FromUtf8(error ? error->message : "")});
    return TRUE; // no error page of the engine's own
}

// The host of a page's address ("" when it has none).
std::string HostOf(const char* uri) {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    if (parsed)
        g_uri_unref(parsed);
    return host;
}

// The port of a page's https address, given or the scheme's own.
int HttpsPortOf(const char* uri) {
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    const int port = parsed && g_uri_get_port(parsed) > 0 ? g_uri_get_port(parsed) : 443;
    if (parsed)
        g_uri_unref(parsed);
    return port;
}

bool IsHttps(const char* uri) {
    const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
    return scheme && std::strcmp(scheme, "https") == 0;
}

// Asks the judge on a thread of its own; the verdict comes back to the engine thread, to a view that is still
// there. False without a judge.
bool AskJudge(wkeViewState* view, web::ServerCertificate certificate,
              std::function<void(wkeViewState*, const web::CertificateVerdict&)> conclude) {
    std::weak_ptr<wkeViewState> weak = view->weak_from_this();
    return web::JudgeCertificate(std::move(certificate),
                                 [weak, conclude = std::move(conclude)](const web::CertificateVerdict& verdict) {
                                     web::Post([weak, conclude, verdict] {
                                         auto self = weak.lock();
                                         if (self && self->web)
                                             conclude(self.get(), verdict);
                                     });
                                 });
}

void ReleasePixels(wkeViewState* view);
void ClearPixels(wkeViewState* view);

void ForgetTlsCertificate(wkeViewState* view) {
    if (view->tlsCertificate)
        g_object_unref(view->tlsCertificate);
    view->tlsCertificate = nullptr;
}

void FailLoad(wkeViewState* view, const std::string& uri, const std::string& reason) {
    SayFailedLoad(uri, reason);
    view->Queue(LoadingFinish{FromUtf8(uri.c_str()), WKE_LOADING_FAILED, FromUtf8(reason.c_str())});
}

// A page whose certificate was refused after it committed: its document and scripts end with the view's web
// process (the next load starts another), and the view shows its background.
void RefuseCommitted(wkeViewState* view, const std::string& uri, const std::string& reason) {
    view->loading = false;
    view->committedServer.clear();
    view->unseenBehind = true;
    ClearPixels(view);
    webkit_web_view_terminate_web_process(view->web);
    FailLoad(view, uri, reason);
}

// A page whose server was refused before its request went out never replaced the page before, which stays, as
// after any load that fails before it commits; unless the page before is of the server whose certificate was
// refused: then nothing of it stays, as for a page refused where it commits. A server the proxy could not reach
// ("no TLS connection", its text) says nothing of the certificate the page before was shown under.
void RefusePage(wkeViewState* view, const std::string& uri, const std::string& reason) {
    const bool unreached = reason.rfind("no TLS connection", 0) == 0;
    if (!unreached && ServerOf(uri.c_str()) == view->committedServer) {
        RefuseCommitted(view, uri, reason);
        return;
    }
    view->loading = false;
    FailLoad(view, uri, reason);
}

// What a page that is not shown reported goes nowhere, and the navigations it asked for are refused.
void DropHeld(wkeViewState* view) {
    for (const Event& event : std::exchange(view->held, {}))
        if (const auto* e = std::get_if<Navigation>(&event))
            SettleDecision(view, e->decision, false);
}

void ConcludeCommitted(wkeViewState* view, const web::CertificateVerdict& verdict) {
    view->judging = 0;
    const std::string uri = std::exchange(view->judgedUri, {});
    if (!verdict.accepted) {
        DropHeld(view);
        RefuseCommitted(view, uri, verdict.reason);
        return;
    }
    for (Event& event : std::exchange(view->held, {})) {
        if (auto* e = std::get_if<TitleChanged>(&event)) {
            std::lock_guard guard(view->lock);
            view->title = e->title;
        } else if (auto* e = std::get_if<UrlChanged>(&event)) {
            std::lock_guard guard(view->lock);
            view->url = e->url;
        }
        view->Queue(std::move(event));
    }
    view->loading = webkit_web_view_is_loading(view->web);
    ReleasePixels(view);
}

constexpr char kFrameScheme[] = "qx-frame";

// After a page that was never shown, the committed document says when it has drawn its first frame (its second
// animation frame has come) by asking for its commit's own token, from a script world of the view's own, so that
// neither the page's address (which the page may change) nor its scripts decide. Nothing comes back to this
// process but the request: no script value is read here.
void WatchFirstFrame(wkeViewState* view) {
    char* token = g_uuid_string_random();
    view->frameToken = token;
    g_free(token);
    // A request made at once from this world, where the page's content policy does not apply (an image's load
    // would start later, under the page's own policy).
    const std::string script =
        "requestAnimationFrame(function(){requestAnimationFrame(function(){var r=new XMLHttpRequest();r.open('GET','" +
        std::string(kFrameScheme) + ":" + view->frameToken + "');r.send();});});";
    webkit_web_view_evaluate_javascript(view->web, script.c_str(), -1, kFrameScheme, nullptr, nullptr, nullptr,
                                        nullptr);
}

// A page over https is shown only once the judge accepts the certificate the engine met for it: until then
// its pixels are not read and its reports wait.
void JudgeCommitted(wkeViewState* view) {
    view->allowedUri.clear();
    view->firstFrame = false;
    view->frameToken.clear();
    const bool afterAbandoned = std::exchange(view->unjudgedAlive, false);
    if (view->unseenBehind)
        WatchFirstFrame(view);
    const char* uri = webkit_web_view_get_uri(view->web);
    if (!IsHttps(uri) || !web::HasCertificateJudge()) {
        if (afterAbandoned)
            ReportUri(view, FromUtf8(uri));
        ReleasePixels(view);
        return;
    }
    const std::uint64_t id = ++view->lastJudgment;
    view->judging = id;
    view->judgedUri = uri;
    view->pixelsHeld = true;
    if (afterAbandoned)
        ReportUri(view, FromUtf8(uri)); // held until the verdict
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors{};
    if (!webkit_web_view_get_tls_info(view->web, &certificate, &errors) || !certificate) {
        ConcludeCommitted(view, {false, "the page came without a server certificate"});
        return;
    }
    web::ServerCertificate judged{HostOf(uri), web::ChainOf(certificate), errors == 0};
    if (web::IsProxyCertificate(certificate)) {
        // Through the view's proxy the engine meets the proxy's own certificate: the server's is the one the
        // proxy accepted on the connection it relayed the page on, which passed the judge's own chain check.
        judged.chain = web::AcceptedChain(judged.host, HttpsPortOf(uri));
        judged.engineAccepted = true;
        if (judged.chain.empty()) {
            ConcludeCommitted(view, {false, "the page came without a server certificate"});
            return;
        }
    }
    const bool asked = AskJudge(view, std::move(judged), [id](wkeViewState* v, const web::CertificateVerdict& verdict) {
        if (v->judging == id)
            ConcludeCommitted(v, verdict);
    });
    if (!asked)
        ConcludeCommitted(view, {errors == 0, "the server's certificate is not trusted"});
}

// Another load began before the verdict on the committed page came: that page ends cancelled, unseen, and
// the view's pixels stay unread until a page that may be shown commits.
void AbandonJudgment(wkeViewState* view) {
    if (!view->judging)
        return;
    view->judging = 0;
    DropHeld(view);
    view->unjudgedAlive = true;
    view->unseenBehind = true;
    const std::string uri = std::exchange(view->judgedUri, {});
    std::fprintf(stderr, "wke: load of %s cancelled: another page came before its certificate was judged\n",
                 uri.c_str());
    view->Queue(
        LoadingFinish{FromUtf8(uri.c_str()), WKE_LOADING_CANCELED, L"replaced before its certificate was judged"});
}

// The caller goes to another page while the committed one was never judged: that page ends with the view's
// web process, so that nothing of it can come in between, and the caller's page loads in another.
void LeaveUnjudged(wkeViewState* view) {
    AbandonJudgment(view);
    if (!view->unjudgedAlive)
        return;
    view->unjudgedAlive = false;
    webkit_web_view_terminate_web_process(view->web);
}

// The same for a page whose certificate the engine refused: it is not asked for again.
void AbandonTlsJudgment(wkeViewState* view) {
    if (!view->tlsJudging)
        return;
    view->tlsJudging = 0;
    ForgetTlsCertificate(view);
    std::fprintf(stderr, "wke: load of %s cancelled: another page came before its certificate was judged\n",
                 view->tlsUri.c_str());
    view->Queue(LoadingFinish{FromUtf8(view->tlsUri.c_str()), WKE_LOADING_CANCELED,
                              L"replaced before its certificate was judged"});
}

// The engine's own check refused the server's certificate: the page is asked for again, with that certificate
// allowed for its host, only when the program's judge accepts it.
gboolean OnTlsErrors(WebKitWebView*, gchar* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    view->loadFailed = true; // this attempt ends here either way
    const std::string page = uri ? uri : "";
    const std::string host = HostOf(uri);
    const std::uint64_t id = ++view->lastJudgment;
    view->tlsJudging = id;
    view->tlsUri = page;
    ForgetTlsCertificate(view);
    if (!page.empty() && view->allowedUri == page) {
        view->tlsJudging = 0;
        view->allowedUri.clear();
        const std::string reason = "server " + host + ": another certificate on each connection";
        web::LogRefusal(reason);
        view->loading = false;
        FailLoad(view, page, reason);
        return TRUE;
    }
    view->tlsCertificate = certificate ? G_TLS_CERTIFICATE(g_object_ref(certificate)) : nullptr;
    const bool asked = !host.empty() && certificate &&
                       AskJudge(view, {host, web::ChainOf(certificate), false},
                                [id, page, host](wkeViewState* v, const web::CertificateVerdict& verdict) {
                                    if (v->tlsJudging != id)
                                        return; // the caller went on
                                    v->tlsJudging = 0;
                                    if (verdict.accepted && v->tlsCertificate) {
                                        // The allowance is of this certificate alone. Through the view's
                                        // proxy the engine takes the proxy's certificate and comes not here.
                                        webkit_web_context_allow_tls_certificate_for_host(
                                            webkit_web_view_get_context(v->web), v->tlsCertificate, host.c_str());
                                        v->allowedUri = page;
                                        LoadAgain(v, page.c_str());
                                    } else {
                                        v->loading = false;
                                        FailLoad(v, page, verdict.reason);
                                    }
                                    ForgetTlsCertificate(v);
                                });
    if (!asked) {
        view->tlsJudging = 0;
        ForgetTlsCertificate(view);
        FailLoad(view, page, "the server's certificate is not trusted");
    }
    return TRUE;
}

wkeNavigationType TypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return WKE_NAVIGATION_TYPE_LINKCLICK;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return WKE_NAVIGATION_TYPE_FORMSUBMITTE;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return WKE_NAVIGATION_TYPE_BACKFORWARD;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return WKE_NAVIGATION_TYPE_RELOAD;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return WKE_NAVIGATION_TYPE_FORMRESUBMITT;
    default:
        return WKE_NAVIGATION_TYPE_OTHER;
    }
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A page opens no windows of its own.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            // A page downloads no files.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::wstring url = FromUtf8(webkit_uri_request_get_uri(request));
    if (!view->askNavigation) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    if (view->unjudgedAlive) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const std::uint64_t id = view->nextDecision++;
    view->decisions[id] = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    view->Queue(Navigation{TypeOf(webkit_navigation_action_get_navigation_type(action)), url, id});
    return TRUE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr; // no new windows
}

void OnClose(WebKitWebView*, gpointer data) {
    static_cast<wkeViewState*>(data)->Queue(WindowClosing{});
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE; // the engine's menu would open outside the view
}

void OnProcessGone(WebKitWebView* web, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return; // a refused page's, which has been reported
    std::fprintf(stderr, "wke: the web process ended (%d)\n", static_cast<int>(reason));
    view->loading = false;
    const char* uri = webkit_web_view_get_uri(web);
    SayFailedLoad(uri ? uri : "", "web process ended");
    view->Queue(LoadingFinish{FromUtf8(uri), WKE_LOADING_FAILED, L"web process ended"});
}

void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    // Reading the first script value is what puts the script engine's fault handlers in front of the crash
    // handler: they go onto the alternate stack before anything of the page reaches the program.
    platform::sys::RunFaultHandlersOnAltStack();
    view->Queue(ConsoleMessage{WKE_LEVEL_LOG, FromUtf8(text), L"", 0});
    g_free(text);
}

// The committed page's first frame has been drawn: the view no longer draws the page before it. Only the
// token of the view's last commit counts; the request itself fails, unseen.
void OnFrameRequest(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* web = webkit_uri_scheme_request_get_web_view(request);
    auto* view = web ? static_cast<wkeViewState*>(g_object_get_data(G_OBJECT(web), "wke-state")) : nullptr;
    const char* token = webkit_uri_scheme_request_get_path(request);
    if (view && token && !view->frameToken.empty() && view->frameToken == token) {
        view->frameToken.clear();
        view->firstFrame = true;
        if (view->releaseAtFirstFrame)
            ReleasePixels(view);
    }
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void OnCaretMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    platform::sys::RunFaultHandlersOnAltStack(); // as for a console message
    wkeRect caret;
    if (text && std::sscanf(text, "%d,%d,%d,%d", &caret.x, &caret.y, &caret.w, &caret.h) == 4) {
        std::lock_guard guard(view->lock);
        view->caret = caret;
    }
    g_free(text);
}

// Draws the changed part of the view into the shared buffer and tells the view's thread.
void CopyDamage(wkeViewState* view, GdkRectangle area) {
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(view->web));
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(view->web));
    if (w <= 0 || h <= 0)
        return;
    {
        std::lock_guard guard(view->lock);
        if (w != view->bufferWidth || h != view->bufferHeight) {
            view->pixels.assign(static_cast<size_t>(w) * h, 0);
            view->bufferWidth = w;
            view->bufferHeight = h;
            area = GdkRectangle{0, 0, w, h};
        }
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(view->pixels.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, area.x, area.y, area.width, area.height);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        // Through the draw signal, as the window's own paint draws it: this runs outside the toolkit's frame,
        // where a resize may still wait for its layout (the view then draws at its old size, and the engine's
        // next frame brings the new one).
        gboolean handled = FALSE;
        g_signal_emit_by_name(view->web, "draw", cr, &handled);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    view->dirty = true;
    view->Queue(PaintUpdated{area.x, area.y, area.width, area.height});
}

gboolean CopyUnread(gpointer data) {
    auto* view = static_cast<wkeViewState*>(data);
    view->copySource = 0;
    if (view->pixelsHeld)
        return G_SOURCE_REMOVE; // what changed is read once they may be
    const GdkRectangle area = std::exchange(view->unread, GdkRectangle{});
    CopyDamage(view, area);
    return G_SOURCE_REMOVE;
}

// The view's pixels are read as soon as the engine marks them changed (once the work that marked them is
// done), not after a paint of the offscreen window, which would first wait for the window's frame clock, up
// to a frame.
void OnInvalidate(GdkWindow* window, cairo_region_t* region) {
    auto* view = static_cast<wkeViewState*>(g_object_get_data(G_OBJECT(window), "wke-view"));
    if (!view || cairo_region_is_empty(region))
        return;
    cairo_rectangle_int_t r;
    cairo_region_get_extents(region, &r);
    GdkRectangle& u = view->unread;
    if (u.width > 0 && u.height > 0) {
        const int right = std::max(u.x + u.width, r.x + r.width);
        const int bottom = std::max(u.y + u.height, r.y + r.height);
        u.x = std::min(u.x, r.x);
        u.y = std::min(u.y, r.y);
        u.width = right - u.x;
        u.height = bottom - u.y;
    } else {
        u = GdkRectangle{r.x, r.y, r.width, r.height};
    }
    if (!view->copySource)
        view->copySource = g_idle_add_full(G_PRIORITY_HIGH, &CopyUnread, view, nullptr);
}

void ReleasePixels(wkeViewState* view) {
    if (!view->pixelsHeld)
        return;
    if (view->unseenBehind && !view->firstFrame) {
        view->releaseAtFirstFrame = true;
        return;
    }
    view->unseenBehind = false;
    view->releaseAtFirstFrame = false;
    view->pixelsHeld = false;
    view->unread = GdkRectangle{0, 0, gtk_widget_get_allocated_width(GTK_WIDGET(view->web)),
                                gtk_widget_get_allocated_height(GTK_WIDGET(view->web))};
    if (!view->copySource)
        view->copySource = g_idle_add_full(G_PRIORITY_HIGH, &CopyUnread, view, nullptr);
}

// The view's buffer shows its background only.
void ClearPixels(wkeViewState* view) {
    int w = 0, h = 0;
    {
        std::lock_guard guard(view->lock);
        std::fill(view->pixels.begin(), view->pixels.end(), view->transparent ? 0x00000000u : 0xFFFFFFFFu);
        w = view->bufferWidth;
        h = view->bufferHeight;
    }
    view->dirty = true;
    view->Queue(PaintUpdated{0, 0, w, h});
}

void ApplyBackground(wkeViewState* view) {
    GdkRGBA colour{1, 1, 1, view->transparent ? 0.0 : 1.0};
    webkit_web_view_set_background_color(view->web, &colour);
}

// The engine's TLS connections (https, wss) go through the view's own proxy, which lets none reach a server
// whose certificate the program's judge has not accepted; without the proxy they go nowhere. Its plain http and ws
// go through the view's proxy too, which sends each request where the user's proxy settings say, exceptions kept,
// and adds the credentials the user's proxy address holds itself: the engine takes one table for every scheme, so
// an exception in it would send https past the view's proxy, and the engine, given a proxy's credentials, would
// send them with every request, to servers too. Without a judge the engine's own check alone decides, and it
// follows the system's proxy settings (environment with its exceptions, desktop, automatic configuration).
// Checked before each load the caller asks for.
void UseTlsProxy(WebKitWebContext* context) {
    static int applied = -1;
    const bool judged = web::HasCertificateJudge();
    if (applied == static_cast<int>(judged))
        return;
    applied = judged;
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    if (!judged) {
        webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_DEFAULT, nullptr);
        return;
    }
    std::string proxy = web::StartTlsProxy();
    if (proxy.empty()) {
        web::LogRefusal("no server over TLS: the web view's proxy could not start");
        proxy = "http://127.0.0.1:0";
    }
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxy.c_str());
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "wss", proxy.c_str());
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.c_str());
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "ws", proxy.c_str());
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
    webkit_network_proxy_settings_free(settings);
    // Once they go there, every TLS connection of the engine's ends at the proxy, with the proxy's own
    // certificate, which the engine cannot check: the proxy checks the server's in its stead. Without the proxy
    // they go nowhere, and the engine still refuses what it cannot check.
    webkit_website_data_manager_set_tls_errors_policy(
        data, proxy == "http://127.0.0.1:0" ? WEBKIT_TLS_ERRORS_POLICY_FAIL : WEBKIT_TLS_ERRORS_POLICY_IGNORE);
}

// The engine's own context, made and kept on the engine thread (the toolkit's default one would be released
// by an exit handler on whichever thread exits, which the engine does not allow).
WebKitWebContext* EngineContext() {
    static WebKitWebContext* context = [] {
        WebKitWebContext* made = webkit_web_context_new();
        UseTlsProxy(made);
        // A page downloads no files.
        g_signal_connect(made, "download-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                             webkit_download_cancel(download);
                         }),
                         nullptr);
        webkit_web_context_register_uri_scheme(made, kFrameScheme, &OnFrameRequest, nullptr, nullptr);
        // Asked for from any page: https ones too, where a scheme that is not secure would be mixed content.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(made);
        webkit_security_manager_register_uri_scheme_as_secure(security, kFrameScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kFrameScheme);
        return made;
    }();
    return context;
}

void CreateOnEngine(const std::shared_ptr<wkeViewState>& view) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // A wheel notch lands at once: one frame, not an animation of several.
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", EngineContext(), "settings", settings,
                                             "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    wkeViewState* raw = view.get();
    // Console lines reach the view through a message handler of its own.
    webkit_user_content_manager_register_script_message_handler(content, "wkeConsole");
    g_signal_connect(content, "script-message-received::wkeConsole", G_CALLBACK(OnScriptMessage), raw);
    webkit_user_content_manager_register_script_message_handler(content, "wkeCaret");
    g_signal_connect(content, "script-message-received::wkeCaret", G_CALLBACK(OnCaretMessage), raw);
    WebKitUserScript* script = webkit_user_script_new(
        "(function(){var o=console.log;console.log=function(){try{window.webkit.messageHandlers.wkeConsole."
        "postMessage(Array.prototype.join.call(arguments,' '));}catch(e){}return o.apply(console,arguments);};"
        // The page's external object: any call is accepted and does nothing.
        "try{Object.defineProperty(window,'external',{configurable:true,value:new Proxy({},{get:function(){"
        "return function(){};}})});}catch(e){}"
        // Where the caret is, for the input method's candidate window.
        "var c=function(){try{var a=document.activeElement,r=null;if(a&&(a.tagName=='INPUT'||a.tagName=="
        "'TEXTAREA'))r=a.getBoundingClientRect();else{var s=window.getSelection();if(!s.rangeCount)return;"
        "r=s.getRangeAt(0).getBoundingClientRect();}window.webkit.messageHandlers.wkeCaret.postMessage("
        "[r.left,r.top,r.width,r.height].map(Math.round).join(','));}catch(e){}};"
        "['selectionchange','focusin','keyup'].forEach(function(n){document.addEventListener(n,c,true);});})();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    g_object_set_data(G_OBJECT(view->web), "wke-state", raw);
    view->window = gtk_offscreen_window_new();
    // The size is the UI thread's: a resize made since the view was asked for is queued behind this job and
    // brings the real one.
    gtk_widget_set_size_request(GTK_WIDGET(view->web), 1, 1);
    gtk_window_set_default_size(GTK_WINDOW(view->window), 1, 1);
    gtk_container_add(GTK_CONTAINER(view->window), GTK_WIDGET(view->web));
    ApplyBackground(raw);
    g_signal_connect(view->web, "notify::title", G_CALLBACK(OnTitle), raw);
    g_signal_connect(view->web, "notify::uri", G_CALLBACK(OnUri), raw);
    g_signal_connect(view->web, "load-changed", G_CALLBACK(OnLoadChanged), raw);
    g_signal_connect(view->web, "load-failed", G_CALLBACK(OnLoadFailed), raw);
    g_signal_connect(view->web, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), raw);
    g_signal_connect(view->web, "decide-policy", G_CALLBACK(OnDecidePolicy), raw);
    g_signal_connect(view->web, "create", G_CALLBACK(OnCreate), raw);
    g_signal_connect(view->web, "close", G_CALLBACK(OnClose), raw);
    g_signal_connect(view->web, "context-menu", G_CALLBACK(OnContextMenu), raw);
    // No page prints: a print dialog has nowhere to show.
    g_signal_connect(view->web, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
                     raw);
    g_signal_connect(view->web, "web-process-terminated", G_CALLBACK(OnProcessGone), raw);
    // Before the window shows, so that the first frame (the whole window, invalid once shown) is read too.
    gtk_widget_realize(view->window);
    GdkWindow* toplevel = gtk_widget_get_window(view->window);
    g_object_set_data(G_OBJECT(toplevel), "wke-view", raw);
    gdk_window_set_invalidate_handler(toplevel, &OnInvalidate);
    gtk_widget_show_all(view->window);
    // The window itself is never painted: the view's pixels are read from the view, and each paint of the
    // window cost the X server and this thread several times the copy of the frame.
    gdk_window_freeze_updates(toplevel);
}

void DestroyOnEngine(wkeViewState* view) {
    ForgetTlsCertificate(view);
    view->held.clear(); // its decisions go with the others below
    view->judging = 0;
    view->unjudgedAlive = false;
    view->tlsJudging = 0;
    for (auto& [id, decision] : view->decisions) {
        webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
    }
    view->decisions.clear();
    if (view->copySource)
        g_source_remove(view->copySource);
    view->copySource = 0;
    if (view->window) {
        if (GdkWindow* toplevel = gtk_widget_get_window(view->window)) {
            gdk_window_set_invalidate_handler(toplevel, nullptr);
            g_object_set_data(G_OBJECT(toplevel), "wke-view", nullptr);
        }
        g_object_set_data(G_OBJECT(view->web), "wke-state", nullptr);
        g_signal_handlers_disconnect_by_data(view->web, view);
        g_signal_handlers_disconnect_by_data(view->window, view);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view->web), view);
        gtk_widget_destroy(view->window);
    }
    view->window = nullptr;
    view->web = nullptr;
}

// Runs `work` with the view's GTK side on the engine thread; a view whose engine is gone gets `dead`.
void OnEngine(const std::shared_ptr<wkeViewState>& view, std::function<void(wkeViewState*)> work,
              std::function<void()> dead = {}) {
    std::weak_ptr<wkeViewState> weak = view;
    web::Post(
        [weak, work = std::move(work), dead] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->web)
                work(self.get());
            else if (dead)
                dead();
        },
        dead);
}

// The caller's own navigation (a load, a stop, a reload, a step in history) replaces any page still to be
// loaded again.
void ForgetWanted(wkeViewState* view) {
    view->wanted.clear();
    view->retry.clear();
    view->dropped = 0;
    view->allowedUri.clear();
    AbandonTlsJudgment(view);
}

// Whether a load that the engine drops may be asked for again by its URI (a page given as text may not).
enum class IfDropped { LoadAgain, GiveUp };

void LoadOnEngine(const std::shared_ptr<wkeViewState>& view, std::function<void(WebKitWebView*)> load,
                  const std::wstring& what, IfDropped ifDropped) {
    std::weak_ptr<wkeViewState> weak = view;
    OnEngine(
        view,
        [load = std::move(load), ifDropped](wkeViewState* v) {
            UseTlsProxy(webkit_web_view_get_context(v->web));
            ForgetWanted(v);
            LeaveUnjudged(v);
            load(v->web);
            const char* uri = webkit_web_view_get_uri(v->web);
            if (ifDropped == IfDropped::LoadAgain && uri)
                v->wanted = uri;
        },
        [weak, what] {
            if (auto self = weak.lock())
                Fail(self, what);
        });
}

// ---- synthetic input ------------------------------------------------------------------------------------------

GdkDevice* Pointer() {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}

GdkDevice* Keyboard() {
    return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

guint StateOf(unsigned flags) {
    guint state = 0;
    if (flags & WKE_LBUTTON)
        state |= GDK_BUTTON1_MASK;
    if (flags & WKE_MBUTTON)
        state |= GDK_BUTTON2_MASK;
    if (flags & WKE_RBUTTON)
        state |= GDK_BUTTON3_MASK;
    if (flags & WKE_SHIFT)
        state |= GDK_SHIFT_MASK;
    if (flags & WKE_CONTROL)
        state |= GDK_CONTROL_MASK;
    return state;
}

void SendEvent(wkeViewState* view, GdkEvent* event, GdkDevice* device) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view->web));
    if (!window) {
        gdk_event_free(event);
        return;
    }
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    if (device)
        gdk_event_set_device(event, device);
    gtk_widget_event(GTK_WIDGET(view->web), event);
    gdk_event_free(event);
}

void MouseOnEngine(wkeViewState* view, unsigned message, int x, int y, unsigned flags) {
    int button = 0;
    GdkEventType type = GDK_MOTION_NOTIFY;
    switch (message) {
    case WM_LBUTTONDOWN:
        button = 1;
        type = GDK_BUTTON_PRESS;
        break;
    case WM_MBUTTONDOWN:
        button = 2;
        type = GDK_BUTTON_PRESS;
        break;
    case WM_RBUTTONDOWN:
        button = 3;
        type = GDK_BUTTON_PRESS;
        break;
    case WM_LBUTTONUP:
        button = 1;
        type = GDK_BUTTON_RELEASE;
        break;
    case WM_MBUTTONUP:
        button = 2;
        type = GDK_BUTTON_RELEASE;
        break;
    case WM_RBUTTONUP:
        button = 3;
        type = GDK_BUTTON_RELEASE;
        break;
    case WM_LBUTTONDBLCLK:
        button = 1;
        type = GDK_2BUTTON_PRESS;
        break;
    case WM_MBUTTONDBLCLK:
        button = 2;
        type = GDK_2BUTTON_PRESS;
        break;
    case WM_RBUTTONDBLCLK:
        button = 3;
        type = GDK_2BUTTON_PRESS;
        break;
    default:
        break;
    }
    const guint32 time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    if (type == GDK_2BUTTON_PRESS) {
        // The engine counts clicks from the presses it sees: a plain press comes first.
        MouseOnEngine(view, button == 1 ? WM_LBUTTONDOWN : button == 2 ? WM_MBUTTONDOWN : WM_RBUTTONDOWN, x, y, flags);
    }
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
        event->motion.time = time;
        event->motion.x = x;
        event->motion.y = y;
        event->motion.x_root = x;
        event->motion.y_root = y;
        event->motion.state = StateOf(flags);
    } else {
        event->button.time = time;
        event->button.x = x;
        event->button.y = y;
        event->button.x_root = x;
        event->button.y_root = y;
        event->button.button = button;
        // A release reports the buttons held before it, as the window system does.
        guint state = StateOf(flags);
        if (type == GDK_BUTTON_RELEASE)
            state |= button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
        event->button.state = state;
    }
    SendEvent(view, event, Pointer());
    if (type == GDK_2BUTTON_PRESS) {
        GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
        release->button.time = time;
        release->button.x = x;
        release->button.y = y;
        release->button.button = button;
        release->button.state = StateOf(flags) | GDK_BUTTON1_MASK;
        SendEvent(view, release, Pointer());
        MouseOnEngine(view, button == 1 ? WM_LBUTTONDOWN : button == 2 ? WM_MBUTTONDOWN : WM_RBUTTONDOWN, x, y, flags);
    }
}

void WheelOnEngine(wkeViewState* view, int x, int y, int delta, unsigned flags) {
    const int notches = std::max(1, std::abs(delta) / 120);
    for (int i = 0; i < notches; ++i) {
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        event->scroll.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
        event->scroll.x = x;
        event->scroll.y = y;
        event->scroll.x_root = x;
        event->scroll.y_root = y;
        event->scroll.state = StateOf(flags);
        event->scroll.direction = delta > 0 ? GDK_SCROLL_UP : GDK_SCROLL_DOWN;
        SendEvent(view, event, Pointer());
    }
}

guint ModifierState() {
    guint state = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        state |= GDK_SHIFT_MASK;
    if (GetKeyState(VK_CONTROL) < 0)
        state |= GDK_CONTROL_MASK;
    if (GetKeyState(VK_MENU) < 0)
        state |= GDK_MOD1_MASK;
    return state;
}

void KeyOnEngine(wkeViewState* view, bool press, guint keyval, guint state) {
    GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
    event->key.state = state;
    event->key.keyval = keyval;
    gunichar ch = gdk_keyval_to_unicode(keyval);
    char text[8]{};
    if (ch >= 0x20 && !(state & GDK_CONTROL_MASK))
        g_unichar_to_utf8(ch, text);
    event->key.string = g_strdup(text);
    event->key.length = static_cast<gint>(std::strlen(text));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                          &count) &&
        count > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    SendEvent(view, event, Keyboard());
}

void FocusOnEngine(wkeViewState* view, bool in) {
    if (in)
        gtk_widget_grab_focus(GTK_WIDGET(view->web));
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.in = in;
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view->window)));
    event->focus_change.send_event = TRUE;
    gdk_event_set_device(event, Keyboard());
    gtk_widget_send_focus_change(view->window, event);
    gdk_event_free(event);
}

} // namespace

void wkeViewState::Queue(Event event) {
    // A page waiting for its certificate's verdict reports nothing yet, and asks for no navigation.
    if (web::OnEngineThread() && judging) {
        if (!std::holds_alternative<PaintUpdated>(event))
            held.push_back(std::move(event));
        return;
    }
    // Only the load that replaces an abandoned page reports until it commits: its end.
    if (web::OnEngineThread() && unjudgedAlive && !std::holds_alternative<LoadingFinish>(event))
        return;
    HWND target = nullptr;
    {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
        if (eventPosted)
            return;
        eventPosted = true;
        // The view's thread clears it under the lock when the view goes.
        target = eventWindow;
    }
    if (target)
        PostMessageW(target, EventMessage(), 0, 0);
}

// ---- the public functions ---------------------------------------------------------------------------------------

void wkeInitialize() {
    if (g_initialized.exchange(true))
        return;
    web::StartEngine();
}

void wkeConfigure(const wkeSettings*) {}

void wkeSetFailedLoadLog(wkeFailedLoadLog log) {
    g_failedLoadLog = log;
}

void wkeAllowCertificateForHost(const char* host, const void* der, std::size_t size) {
    if (!host || !der || size == 0)
        return;
    wkeInitialize();
    web::Post([host = std::string(host), bytes = std::string(static_cast<const char*>(der), size)] {
        GByteArray* data = g_byte_array_new();
        g_byte_array_append(data, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
        GError* error = nullptr;
        auto* certificate = static_cast<GTlsCertificate*>(g_initable_new(
            g_tls_backend_get_certificate_type(g_tls_backend_get_default()), nullptr, &error, "certificate", data, nullptr));
        g_byte_array_unref(data);
        if (!certificate) {
            std::fprintf(stderr, "wke: no certificate to allow for %s: %s\n", host.c_str(), error->message);
            g_error_free(error);
            return;
        }
        webkit_web_context_allow_tls_certificate_for_host(EngineContext(), certificate, host.c_str());
        g_object_unref(certificate);
    });
}

bool wkeIsInitialized() {
    return g_initialized;
}

void wkeFinalize() {
    if (!g_initialized)
        return;
    std::vector<std::shared_ptr<wkeViewState>> views;
    {
        std::lock_guard guard(g_viewsLock);
        for (auto& [raw, view] : g_views)
            views.push_back(view);
    }
    web::StopEngine([views] {
        for (const auto& view : views) {
            // A load under way would otherwise never finish.
            if (view->web && (view->loading || webkit_web_view_is_loading(view->web))) {
                view->loading = false;
                const char* uri = webkit_web_view_get_uri(view->web);
                SayFailedLoad(uri ? uri : "", "web engine stopped");
                view->Queue(LoadingFinish{FromUtf8(uri), WKE_LOADING_FAILED, L"web engine stopped"});
            }
            DestroyOnEngine(view.get());
        }
    });
    // A judgment may be fetching CRLs and writing the log: what the program ends after does not go from under
    // it. Bounded by a CRL fetch's own bound, and some.
    constexpr std::chrono::milliseconds kJudgmentsAtEnd{5000};
    if (!web::WaitForJudgments(kJudgmentsAtEnd))
        std::fprintf(stderr, "wke: a certificate judgment was still under way at the end\n");
}

wkeWebView wkeCreateWebView() {
    wkeInitialize();
    auto view = std::make_shared<wkeViewState>();
    view->thread = GetCurrentThreadId();
    view->eventWindow = MakeEventWindow(view.get());
    {
        std::lock_guard guard(g_viewsLock);
        g_views[view.get()] = view;
    }
    std::weak_ptr<wkeViewState> weak = view;
    web::Post([weak] {
        if (auto self = weak.lock())
            CreateOnEngine(self);
    });
    return view.get();
}

void wkeDestroyWebView(wkeWebView raw) {
    std::shared_ptr<wkeViewState> view;
    {
        std::lock_guard guard(g_viewsLock);
        auto it = g_views.find(raw);
        if (it == g_views.end())
            return;
        view = it->second;
        g_views.erase(it);
    }
    view->destroyed = true;
    HWND eventWindow = nullptr;
    {
        std::lock_guard guard(view->lock);
        std::swap(eventWindow, view->eventWindow);
    }
    if (eventWindow) {
        SetWindowLongPtrW(eventWindow, GWLP_USERDATA, 0);
        DestroyWindow(eventWindow);
    }
    // The engine side goes with the last reference, on the engine thread.
    web::Post([view] { DestroyOnEngine(view.get()); });
}

void wkeSetTransparent(wkeWebView raw, bool transparent) {
    if (auto view = Find(raw)) {
        view->transparent = transparent;
        OnEngine(view, [](wkeViewState* v) { ApplyBackground(v); });
    }
}

void wkeSetHostWindow(wkeWebView raw, HWND window) {
    if (auto view = Find(raw))
        view->host = window;
}

HWND wkeGetHostWindow(wkeWebView raw) {
    auto view = Find(raw);
    return view ? view->host : nullptr;
}

#define WKE_SET_CALLBACK(function, slot, type)                                                                         \
    void function(wkeWebView raw, type callback, void* param) {                                                        \
        if (auto view = Find(raw))                                                                                     \
            view->slot = {callback, param};                                                                            \
    }
WKE_SET_CALLBACK(wkeOnTitleChanged, onTitle, wkeTitleChangedCallback)
WKE_SET_CALLBACK(wkeOnURLChanged, onUrl, wkeURLChangedCallback)
WKE_SET_CALLBACK(wkeOnPaintUpdated, onPaint, wkePaintUpdatedCallback)
WKE_SET_CALLBACK(wkeOnConsoleMessage, onConsole, wkeConsoleMessageCallback)
WKE_SET_CALLBACK(wkeOnDocumentReady, onReady, wkeDocumentReadyCallback)
WKE_SET_CALLBACK(wkeOnLoadingFinish, onFinish, wkeLoadingFinishCallback)
WKE_SET_CALLBACK(wkeOnWindowClosing, onClosing, wkeWindowClosingCallback)
#undef WKE_SET_CALLBACK

void wkeOnNavigation(wkeWebView raw, wkeNavigationCallback callback, void* param) {
    if (auto view = Find(raw)) {
        view->onNavigation = {callback, param};
        view->askNavigation = callback != nullptr;
    }
}

void wkeLoadURLW(wkeWebView raw, const wchar_t* url) {
    auto view = Find(raw);
    if (!view || !url)
        return;
    std::string utf8 = ToUtf8(url);
    LoadOnEngine(
        view, [utf8](WebKitWebView* web) { webkit_web_view_load_uri(web, utf8.c_str()); }, url, IfDropped::LoadAgain);
    Deliver(view);
}

void wkeLoadFileW(wkeWebView raw, const wchar_t* path) {
    auto view = Find(raw);
    if (!view || !path)
        return;
    std::string utf8 = ToUtf8(path);
    if (!g_path_is_absolute(utf8.c_str())) {
        // No file URL names it: the load fails now rather than never finishing.
        SayFailedLoad(utf8, "not an absolute path");
        view->Queue(LoadingFinish{path, WKE_LOADING_FAILED, L"not an absolute path"});
        Deliver(view);
        return;
    }
    LoadOnEngine(
        view,
        [utf8](WebKitWebView* web) {
            if (char* uri = g_filename_to_uri(utf8.c_str(), nullptr, nullptr)) {
                webkit_web_view_load_uri(web, uri);
                g_free(uri);
            }
        },
        path, IfDropped::LoadAgain);
    Deliver(view);
}

void wkeLoadHTMLW(wkeWebView raw, const wchar_t* html) {
    auto view = Find(raw);
    if (!view || !html)
        return;
    std::string utf8 = ToUtf8(html);
    LoadOnEngine(
        view, [utf8](WebKitWebView* web) { webkit_web_view_load_html(web, utf8.c_str(), nullptr); }, L"about:blank",
        IfDropped::GiveUp);
    Deliver(view);
}

void wkeStopLoading(wkeWebView raw) {
    if (auto view = Find(raw))
        OnEngine(view, [](wkeViewState* v) {
            ForgetWanted(v);
            webkit_web_view_stop_loading(v->web);
        });
}

void wkeReload(wkeWebView raw) {
    if (auto view = Find(raw))
        OnEngine(view, [](wkeViewState* v) {
            ForgetWanted(v);
            LeaveUnjudged(v);
            webkit_web_view_reload(v->web);
        });
}

bool wkeCanGoBack(wkeWebView raw) {
    auto view = Find(raw);
    return view && view->canGoBack;
}

bool wkeGoBack(wkeWebView raw) {
    auto view = Find(raw);
    if (!view || !view->canGoBack)
        return false;
    OnEngine(view, [](wkeViewState* v) {
        ForgetWanted(v);
        LeaveUnjudged(v);
        webkit_web_view_go_back(v->web);
    });
    return true;
}

bool wkeCanGoForward(wkeWebView raw) {
    auto view = Find(raw);
    return view && view->canGoForward;
}

bool wkeGoForward(wkeWebView raw) {
    auto view = Find(raw);
    if (!view || !view->canGoForward)
        return false;
    OnEngine(view, [](wkeViewState* v) {
        ForgetWanted(v);
        LeaveUnjudged(v);
        webkit_web_view_go_forward(v->web);
    });
    return true;
}

bool wkeIsLoading(wkeWebView raw) {
    auto view = Find(raw);
    return view && view->loading;
}

const wchar_t* wkeGetURLW(wkeWebView raw) {
    auto view = Find(raw);
    if (!view)
        return L"";
    std::lock_guard guard(view->lock);
    view->urlCache = view->url;
    return view->urlCache.c_str();
}

const wchar_t* wkeGetTitleW(wkeWebView raw) {
    auto view = Find(raw);
    if (!view)
        return L"";
    std::lock_guard guard(view->lock);
    view->titleCache = view->title;
    return view->titleCache.c_str();
}

void wkeSetScrollbarsHidden(wkeWebView raw, bool hidden) {
    auto view = Find(raw);
    if (!view || !hidden)
        return;
    OnEngine(view, [](wkeViewState* v) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new("::-webkit-scrollbar{display:none}", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(v->web), sheet);
        webkit_user_style_sheet_unref(sheet);
    });
}

void wkeRunJSW(wkeWebView raw, const wchar_t* script) {
    auto view = Find(raw);
    if (!view || !script)
        return;
    std::string utf8 = ToUtf8(script);
    OnEngine(view, [utf8](wkeViewState* v) {
        webkit_web_view_evaluate_javascript(v->web, utf8.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

void wkeResize(wkeWebView raw, int width, int height) {
    auto view = Find(raw);
    if (!view || width < 0 || height < 0 || (width == view->width && height == view->height))
        return;
    view->width = width;
    view->height = height;
    view->dirty = true;
    OnEngine(view, [width, height](wkeViewState* v) {
        gtk_widget_set_size_request(GTK_WIDGET(v->web), std::max(1, width), std::max(1, height));
        gtk_window_resize(GTK_WINDOW(v->window), std::max(1, width), std::max(1, height));
    });
}

int wkeGetWidth(wkeWebView raw) {
    auto view = Find(raw);
    return view ? view->width : 0;
}

int wkeGetHeight(wkeWebView raw) {
    auto view = Find(raw);
    return view ? view->height : 0;
}

void wkeSetDirty(wkeWebView raw, bool dirty) {
    if (auto view = Find(raw))
        view->dirty = dirty;
}

bool wkeIsDirty(wkeWebView raw) {
    auto view = Find(raw);
    if (!view)
        return false;
    Deliver(view);
    return !view->destroyed && view->dirty;
}

void wkePaint2(wkeWebView raw, void* bits, int pitch) {
    auto view = Find(raw);
    if (!view || !bits)
        return;
    const int w = view->width, h = view->height;
    if (pitch <= 0)
        pitch = w * 4;
    const std::uint32_t background = view->transparent ? 0x00000000u : 0xFFFFFFFFu;
    std::lock_guard guard(view->lock);
    for (int y = 0; y < h; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(bits) + static_cast<size_t>(y) * pitch);
        int x = 0;
        if (y < view->bufferHeight) {
            const int n = std::min(w, view->bufferWidth);
            std::memcpy(row, view->pixels.data() + static_cast<size_t>(y) * view->bufferWidth, n * 4u);
            x = n;
        }
        std::fill(row + x, row + w, background);
    }
    view->dirty = false;
}

void wkeSetFocus(wkeWebView raw) {
    if (auto view = Find(raw))
        OnEngine(view, [](wkeViewState* v) { FocusOnEngine(v, true); });
}

void wkeKillFocus(wkeWebView raw) {
    if (auto view = Find(raw))
        OnEngine(view, [](wkeViewState* v) { FocusOnEngine(v, false); });
}

wkeRect wkeGetCaretRect(wkeWebView raw) {
    auto view = Find(raw);
    if (!view)
        return {};
    std::lock_guard guard(view->lock);
    return view->caret;
}

bool wkeFireMouseEvent(wkeWebView raw, unsigned message, int x, int y, unsigned flags) {
    auto view = Find(raw);
    if (!view)
        return false;
    OnEngine(view, [message, x, y, flags](wkeViewState* v) { MouseOnEngine(v, message, x, y, flags); });
    return true;
}

bool wkeFireMouseWheelEvent(wkeWebView raw, int x, int y, int delta, unsigned flags) {
    auto view = Find(raw);
    if (!view || delta == 0)
        return false;
    OnEngine(view, [x, y, delta, flags](wkeViewState* v) { WheelOnEngine(v, x, y, delta, flags); });
    return true;
}

bool wkeFireContextMenuEvent(wkeWebView raw, int, int, unsigned) {
    // The engine's menus are refused (they would open outside the view).
    return Find(raw) != nullptr;
}

bool wkeFireKeyDownEvent(wkeWebView raw, unsigned code, unsigned, bool) {
    auto view = Find(raw);
    if (!view)
        return false;
    const guint keyval = web::KeyvalOfVirtualKey(code);
    if (!keyval)
        return false; // keys that make characters reach the engine with their character
    const guint state = ModifierState();
    OnEngine(view, [keyval, state, code](wkeViewState* v) {
        v->lastKeyDown = code;
        KeyOnEngine(v, true, keyval, state);
    });
    return true;
}

bool wkeFireKeyUpEvent(wkeWebView raw, unsigned code, unsigned, bool) {
    auto view = Find(raw);
    if (!view)
        return false;
    const guint keyval = web::KeyvalOfVirtualKey(code);
    if (!keyval)
        return false;
    const guint state = ModifierState();
    OnEngine(view, [keyval, state](wkeViewState* v) {
        v->lastKeyDown = 0;
        KeyOnEngine(v, false, keyval, state);
    });
    return true;
}

bool wkeFireKeyPressEvent(wkeWebView raw, unsigned charCode, unsigned, bool) {
    auto view = Find(raw);
    if (!view || charCode == 0)
        return false;
    const guint state = ModifierState();
    // Enter, Backspace, Tab and Escape are keys to the engine; their character follows their key-down.
    const guint control = web::KeyvalOfVirtualKey(charCode);
    const bool isControl = charCode < 0x20;
    OnEngine(view, [charCode, state, control, isControl](wkeViewState* v) {
        if (isControl) {
            if (v->lastKeyDown == charCode || !control)
                return;
            KeyOnEngine(v, true, control, state);
            KeyOnEngine(v, false, control, state);
            return;
        }
        const guint keyval = gdk_unicode_to_keyval(charCode);
        KeyOnEngine(v, true, keyval, state & ~GDK_SHIFT_MASK);
        KeyOnEngine(v, false, keyval, state & ~GDK_SHIFT_MASK);
    });
    return true;
}

const wchar_t* wkeGetStringW(wkeString string) {
    return string ? string->text.c_str() : L"";
}
