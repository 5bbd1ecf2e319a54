#include "platform/web/PlainHttpProxy.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace web {

// Its own names: a unity build puts it together with the CONNECT side's file.
namespace plain_http {
namespace {

// As for the CONNECT requests: a request head longer than this is no engine's, and the engine sends each head at
// once.
constexpr std::size_t kMaxHead = 16 * 1024;
constexpr auto kHeadTime = std::chrono::seconds(5);
// A chunk's size line, and a chunked body's trailer, longer than this are no engine's either.
constexpr std::size_t kMaxChunkLine = 1024;
constexpr int kConnectTimeoutS = 20;
// A side that takes none of the other's bytes for this long is gone, and so is the connection.
constexpr int kStalledMs = 30'000;
// A connection on which nothing moved either way for this long is let go; the engine opens another.
constexpr int kIdleMs = 300'000;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Whether the first `size` bytes hold a control character (a bare CR or LF among them): a line of the body's
// framing with one would be read one way here and another by the server.
bool HasControl(const std::string& text, std::size_t size) {
    return std::any_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size),
                       [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// One request of the engine's, as the proxy passes it on.
struct Request {
    std::string method;
    std::string host; // without brackets
    int port{80};
    std::string path; // origin form: "/..." with its query
    std::string version;
    std::vector<std::string> fields; // the header lines the proxy passes on, as sent
    enum class Body { None, Length, Chunked } body{Body::None};
    std::uint64_t length{0};
    bool upgrade{false};
};

// "http://host[:port][/path]" or the same with "ws://": host, port and origin-form path; false for anything else.
bool ParseTarget(const std::string& target, Request& request) {
    std::size_t start = 0;
    const std::string scheme = Lower(target.substr(0, target.find("://")));
    if (scheme == "http" || scheme == "ws")
        start = scheme.size() + 3;
    else
        return false;
    if (target.compare(start - 3, 3, "://") != 0)
        return false;
    const std::size_t end = target.find_first_of("/?#", start);
    const std::string authority = target.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string path = end == std::string::npos ? "/" : target.substr(end);
    if (path.front() == '#')
        path = "/";
    else if (path.front() == '?')
        path = "/" + path;
    std::string host = authority;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && port.front() != ':')
            return false;
        if (!port.empty())
            port.erase(0, 1);
    } else if (const std::size_t colon = host.find(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty())
        return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
            return false;
    int number = 80;
    if (!port.empty()) {
        if (port.size() > 5 || !AllDigits(port))
            return false;
        number = std::stoi(port);
    }
    if (number < 1 || number > 65535)
        return false;
    for (char c : path)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    request.host = host;
    request.port = number;
    request.path = path;
    return true;
}

// The request line alone: "METHOD absolute-target HTTP/1.x".
bool ParseRequestLine(const std::string& head, Request& request) {
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return false;
    request.method = line.substr(0, first);
    request.version = line.substr(second + 1);
    if (request.method.empty() || request.method == "CONNECT" ||
        !std::all_of(request.method.begin(), request.method.end(), [](unsigned char c) { return std::isupper(c); }))
        return false;
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return false;
    return ParseTarget(line.substr(first + 1, second - first - 1), request);
}

// The whole head: the request line, then the header fields, of which the proxy's own (Proxy-Authorization,
// Proxy-Connection) are left out; how the body is framed. False for a head the proxy cannot frame for certain.
bool ParseRequest(const std::string& head, Request& request) {
    if (!ParseRequestLine(head, request))
        return false;
    std::size_t at = head.find("\r\n") + 2;
    bool length = false;
    bool chunked = false;
    for (;;) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string::npos)
            return false;
        if (end == at)
            break;
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        // No folded lines, no stray line ends, no space before the colon: each reader would frame them its way.
        if (colon == std::string::npos || colon == 0 || line.find_first_of("\r\n") != std::string::npos ||
            line.substr(0, colon).find_first_of(" \t") != std::string::npos)
            return false;
        const std::string name = Lower(line.substr(0, colon));
        const std::string value = Trimmed(line.substr(colon + 1));
        if (name == "proxy-authorization" || name == "proxy-connection")
            continue;
        if (name == "content-length") {
            if (!AllDigits(value) || (length && std::stoull(value) != request.length))
                return false;
            length = true;
            request.length = std::stoull(value);
        } else if (name == "transfer-encoding") {
            if (Lower(value) != "chunked" || chunked)
                return false;
            chunked = true;
        } else if (name == "upgrade") {
            request.upgrade = true;
        }
        request.fields.push_back(line);
    }
    if (length && chunked)
        return false;
    request.body = chunked ? Request::Body::Chunked : length ? Request::Body::Length : Request::Body::None;
    return true;
}

// Writes all of it, waiting while the other side is full, but not for longer than the stall bound at a time.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, kStalledMs);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            continue;
        }
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool SendText(int fd, const std::string& text) {
    return SendAll(fd, text.data(), text.size());
}

std::string Bracketed(const std::string& host) {
    return host.find(':') == std::string::npos ? host : '[' + host + ']';
}

// Says once for each kind that the user's proxy is of a kind the view cannot use (its address may hold a
// password: not written).
void SayUnusable(const std::string& scheme) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard guard(lock);
    if (said.size() < 16 && said.insert(scheme).second)
        std::fprintf(stderr, "web proxy: the user's proxy is of a kind (%s) the web view cannot use; its http goes "
                             "nowhere\n",
                     scheme.c_str());
}

// The connection the engine's requests to one server go on: to the server itself, through a socks proxy, or to
// the user's http proxy, which is asked in absolute form with the credentials its address holds.
class Upstream {
public:
    Upstream() = default;
    Upstream(const Upstream&) = delete;
    Upstream& operator=(const Upstream&) = delete;
    ~Upstream() { Close(); }

    // Connects for host:port as the user's proxy settings say, trying each proxy they name in turn; false when
    // none took it or the way leads back to the proxy itself.
    bool Open(const std::string& host, int port, bool (*isProxyAddress)(const sockaddr_storage&)) {
        Close();
        const std::string uri = "http://" + Bracketed(host) + ':' + std::to_string(port);
        GError* error = nullptr;
        gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), uri.c_str(), nullptr, &error);
        if (!proxies) {
            std::fprintf(stderr, "web proxy: no way to %s: %s\n", uri.c_str(), error ? error->message : "");
            if (error)
                g_error_free(error);
            return false;
        }
        bool back = false;
        for (gchar** proxy = proxies; *proxy && !m_connection && !back; ++proxy)
            back = Try(*proxy, host, port, isProxyAddress);
        g_strfreev(proxies);
        if (m_connection)
            m_key = Key(host, port);
        return m_connection != nullptr;
    }

    void Close() {
        if (m_connection)
            g_object_unref(m_connection); // and its socket, which closes the descriptor
        m_connection = nullptr;
        m_fd = -1;
        m_key.clear();
        m_authorization.clear();
        m_absolute = false;
    }

    static std::string Key(const std::string& host, int port) { return Lower(host) + ' ' + std::to_string(port); }
    const std::string& ServerKey() const { return m_key; }
    int Fd() const { return m_fd; }
    bool Open() const { return m_connection != nullptr; }

    // The head the way it goes: origin form to a server, absolute form to an http proxy, with its credentials.
    std::string Head(const Request& request) const {
        std::string head = request.method + ' ';
        if (m_absolute)
            head += "http://" + Bracketed(request.host) + ':' + std::to_string(request.port);
        head += request.path + ' ' + request.version + "\r\n";
        for (const std::string& field : request.fields)
            head += field + "\r\n";
        if (!m_authorization.empty())
            head += "Proxy-Authorization: Basic " + m_authorization + "\r\n";
        return head + "\r\n";
    }

private:
    // One way the settings name ("direct://", "http://...", "socks5://..."); true when it leads back here.
    bool Try(const char* proxy, const std::string& host, int port, bool (*isProxyAddress)(const sockaddr_storage&)) {
        GUri* parsed = g_uri_parse(proxy, G_URI_FLAGS_HAS_PASSWORD, nullptr);
        if (!parsed) {
            SayUnusable("unreadable");
            return false;
        }
        const std::string scheme = Lower(g_uri_get_scheme(parsed) ? g_uri_get_scheme(parsed) : "");
        GSocketClient* client = g_socket_client_new();
        g_socket_client_set_timeout(client, kConnectTimeoutS);
        g_socket_client_set_enable_proxy(client, FALSE);
        GError* error = nullptr;
        if (scheme == "direct") {
            m_connection = g_socket_client_connect_to_host(client, Bracketed(host).c_str(), static_cast<guint16>(port),
                                                           nullptr, &error);
        } else if (scheme == "http" && g_uri_get_host(parsed) && *g_uri_get_host(parsed)) {
            const int proxyPort = g_uri_get_port(parsed) > 0 ? g_uri_get_port(parsed) : 80;
            m_connection = g_socket_client_connect_to_host(client, Bracketed(g_uri_get_host(parsed)).c_str(),
                                                           static_cast<guint16>(proxyPort), nullptr, &error);
            m_absolute = true;
            if (const char* user = g_uri_get_user(parsed)) {
                const char* password = g_uri_get_password(parsed);
                const std::string credentials = std::string(user) + ':' + (password ? password : "");
                gchar* encoded =
                    g_base64_encode(reinterpret_cast<const guchar*>(credentials.data()), credentials.size());
                m_authorization = encoded;
                g_free(encoded);
            }
        } else if (scheme == "socks" || scheme == "socks4" || scheme == "socks4a" || scheme == "socks5") {
            // GIO's own socks client, told this one proxy.
            GProxyResolver* only = g_simple_proxy_resolver_new(proxy, nullptr);
            g_socket_client_set_proxy_resolver(client, only);
            g_object_unref(only);
            g_socket_client_set_enable_proxy(client, TRUE);
            m_connection = g_socket_client_connect_to_host(client, Bracketed(host).c_str(), static_cast<guint16>(port),
                                                           nullptr, &error);
        } else {
            SayUnusable(scheme);
        }
        g_object_unref(client);
        g_uri_unref(parsed);
        if (error)
            g_error_free(error);
        bool back = false;
        if (m_connection && scheme != "socks" && scheme != "socks4" && scheme != "socks4a" && scheme != "socks5") {
            if (GSocketAddress* remote = g_socket_connection_get_remote_address(m_connection, nullptr)) {
                sockaddr_storage address{};
                const gssize size = g_socket_address_get_native_size(remote);
                back = size > 0 && static_cast<std::size_t>(size) <= sizeof address &&
                       g_socket_address_to_native(remote, &address, sizeof address, nullptr) &&
                       isProxyAddress(address);
                g_object_unref(remote);
            }
        }
        if (m_connection && !back) {
            m_fd = g_socket_get_fd(g_socket_connection_get_socket(m_connection));
            return false;
        }
        if (m_connection)
            g_object_unref(m_connection);
        m_connection = nullptr;
        m_absolute = false;
        m_authorization.clear();
        return back;
    }

    GSocketConnection* m_connection{nullptr};
    int m_fd{-1};
    std::string m_key;
    bool m_absolute{false};
    std::string m_authorization; // base64 of "user:password", for the user's http proxy
};

// The engine's bytes as they come, told apart into requests: each head is looked at and sent on the way its server
// takes, each body passed on as framed (a length, or chunks up to the last), and after an upgrade the server took,
// everything as it comes.
class PlainConnection {
public:
    PlainConnection(int client, bool (*isProxyAddress)(const sockaddr_storage&))
        : m_client(client), m_isProxyAddress(isProxyAddress) {}

    void Serve(const std::string& head, std::string rest) {
        if (!TakeHead(head))
            return;
        m_pending = std::move(rest);
        auto lastMoved = std::chrono::steady_clock::now();
        for (;;) {
            if (m_reading == Reading::Raw)
                return RelayRaw();
            if (!TakePending())
                return;
            const auto now = std::chrono::steady_clock::now();
            auto until = lastMoved + std::chrono::milliseconds(kIdleMs);
            if (m_reading == Reading::Head && !m_pending.empty())
                until = std::min(until, m_headDeadline);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
            if (left <= 0)
                return;
            pollfd p[2] = {{m_client, POLLIN, 0}, {m_upstream.Fd(), POLLIN, 0}};
            const int ready = ::poll(p, 2, static_cast<int>(std::min<std::int64_t>(left, 60'000)));
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0)
                continue;
            if ((p[0].revents | p[1].revents) & POLLNVAL)
                return;
            char buffer[64 * 1024];
            if (p[1].revents) {
                const ssize_t got = ::recv(m_upstream.Fd(), buffer, sizeof buffer, 0);
                if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                // The server gone, what it sent is with the engine, which is told the end; the answer may have
                // been the one that lasts until it.
                if (got <= 0)
                    return;
                lastMoved = std::chrono::steady_clock::now();
                if (!TakeAnswer(buffer, static_cast<std::size_t>(got)))
                    return;
            }
            if (p[0].revents) {
                const ssize_t got = ::recv(m_client, buffer, sizeof buffer, 0);
                if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                    continue;
                if (got <= 0)
                    return;
                lastMoved = std::chrono::steady_clock::now();
                if (m_reading == Reading::Head && m_pending.empty())
                    m_headDeadline = lastMoved + kHeadTime;
                m_pending.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

private:
    enum class Reading { Head, Body, ChunkLine, ChunkData, ChunkEnd, Trailer, Raw };

    // After an upgrade the server took: both ways as they come, a chunk at most waiting each way, so that neither
    // side's waiting for its own bytes to be taken holds up the other. A side that takes nothing of what waits for
    // it for the stall bound ends the connection; a quiet one stays, as a tunnel does.
    void RelayRaw() {
        const int server = m_upstream.Fd();
        std::string toServer = std::move(m_pending);
        std::string toEngine;
        bool serverEnded = false;
        auto progressed = std::chrono::steady_clock::now();
        char buffer[64 * 1024];
        auto send = [&progressed](int fd, std::string& waiting) {
            while (!waiting.empty()) {
                const ssize_t sent = ::send(fd, waiting.data(), waiting.size(), MSG_NOSIGNAL);
                if (sent < 0 && errno == EINTR)
                    continue;
                if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return true;
                if (sent <= 0)
                    return false;
                waiting.erase(0, static_cast<std::size_t>(sent));
                progressed = std::chrono::steady_clock::now();
            }
            return true;
        };
        for (;;) {
            if (!send(server, toServer) || !send(m_client, toEngine))
                return;
            // The server gone, what it sent is with the engine, which is told the end.
            if (serverEnded && toEngine.empty())
                return;
            int wait = -1;
            if (!toServer.empty() || !toEngine.empty()) {
                wait = static_cast<int>(kStalledMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - progressed)
                                                         .count());
                if (wait <= 0)
                    return;
            }
            const short engineWants = (toServer.empty() ? POLLIN : 0) | (toEngine.empty() ? 0 : POLLOUT);
            const short serverWants = (toEngine.empty() ? POLLIN : 0) | (toServer.empty() ? 0 : POLLOUT);
            pollfd p[2] = {{m_client, engineWants, 0}, {serverEnded ? -1 : server, serverWants, 0}};
            const int ready = ::poll(p, 2, wait);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0 || ((p[0].revents | p[1].revents) & POLLNVAL))
                continue;
            // The engine gone or failed: nothing it sent is left to answer.
            if ((p[0].revents & POLLERR) || ((p[0].revents & POLLHUP) && !toServer.empty()))
                return;
            if ((p[0].revents & (POLLIN | POLLHUP)) && toServer.empty()) {
                const ssize_t got = ::recv(m_client, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
                    return;
                if (got > 0) {
                    toServer.assign(buffer, static_cast<std::size_t>(got));
                    progressed = std::chrono::steady_clock::now();
                }
            }
            if (p[1].revents & POLLERR) {
                serverEnded = true;
                toServer.clear();
            } else if ((p[1].revents & (POLLIN | POLLHUP)) && toEngine.empty()) {
                const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    serverEnded = true;
                    toServer.clear();
                } else if (got > 0) {
                    toEngine.assign(buffer, static_cast<std::size_t>(got));
                    progressed = std::chrono::steady_clock::now();
                }
            }
        }
    }

    // A request head: sent on its server's connection, opened first when it is another server's.
    bool TakeHead(const std::string& head) {
        Request request;
        if (head.size() > kMaxHead || !ParseRequest(head, request))
            return false;
        // One server to a connection, as the engine keeps its own: answers are passed on as they come, and bytes
        // one server sent past its answer must never be read as another's.
        if (m_upstream.Open()) {
            if (m_upstream.ServerKey() != Upstream::Key(request.host, request.port))
                return false;
        } else if (!m_upstream.Open(request.host, request.port, m_isProxyAddress)) {
            return false;
        }
        if (!SendText(m_upstream.Fd(), m_upstream.Head(request)))
            return false;
        m_awaitingUpgrade = request.upgrade;
        m_answerLine.clear();
        switch (request.body) {
        case Request::Body::None:
            m_reading = Reading::Head;
            break;
        case Request::Body::Length:
            m_left = request.length;
            m_reading = m_left ? Reading::Body : Reading::Head;
            break;
        case Request::Body::Chunked:
            m_reading = Reading::ChunkLine;
            break;
        }
        m_headDeadline = std::chrono::steady_clock::now() + kHeadTime;
        return true;
    }

    bool Forward(std::size_t size) {
        const bool sent = SendAll(m_upstream.Fd(), m_pending.data(), size);
        m_pending.erase(0, size);
        return sent;
    }

    // Passes on what of the engine's bytes can be told apart so far; false when the connection is to end.
    bool TakePending() {
        while (!m_pending.empty()) {
            switch (m_reading) {
            case Reading::Head: {
                const std::size_t end = m_pending.find("\r\n\r\n");
                if (end == std::string::npos)
                    return m_pending.size() <= kMaxHead;
                const std::string head = m_pending.substr(0, end + 4);
                m_pending.erase(0, end + 4);
                if (!TakeHead(head))
                    return false;
                break;
            }
            case Reading::Body:
            case Reading::ChunkData: {
                const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, m_pending.size()));
                if (!Forward(size))
                    return false;
                m_left -= size;
                if (m_left == 0)
                    m_reading = m_reading == Reading::Body ? Reading::Head : Reading::ChunkEnd;
                break;
            }
            case Reading::ChunkLine: {
                const std::size_t end = m_pending.find("\r\n");
                if (end == std::string::npos)
                    return m_pending.size() <= kMaxChunkLine;
                if (end > kMaxChunkLine || HasControl(m_pending, end))
                    return false;
                std::string size = m_pending.substr(0, end);
                size = Trimmed(size.substr(0, size.find(';')));
                if (size.empty() || size.size() > 15 ||
                    !std::all_of(size.begin(), size.end(), [](unsigned char c) { return std::isxdigit(c); }))
                    return false;
                m_left = std::stoull(size, nullptr, 16);
                if (!Forward(end + 2))
                    return false;
                m_trailer = 0;
                m_reading = m_left ? Reading::ChunkData : Reading::Trailer;
                break;
            }
            case Reading::ChunkEnd:
                if (m_pending.size() < 2)
                    return true;
                if (m_pending.compare(0, 2, "\r\n") != 0 || !Forward(2))
                    return false;
                m_reading = Reading::ChunkLine;
                break;
            case Reading::Trailer: {
                const std::size_t end = m_pending.find("\r\n");
                if (end == std::string::npos)
                    return m_trailer + m_pending.size() <= kMaxChunkLine;
                m_trailer += end + 2;
                if (m_trailer > kMaxChunkLine || HasControl(m_pending, end) || !Forward(end + 2))
                    return false;
                if (end == 0)
                    m_reading = Reading::Head;
                break;
            }
            case Reading::Raw:
                if (!Forward(m_pending.size()))
                    return false;
                break;
            }
        }
        return true;
    }

    // Passes an answer's bytes to the engine as they come; after a request for an upgrade, the server's taking it
    // ("101") turns the connection into a plain relay before the engine can answer it.
    bool TakeAnswer(const char* data, std::size_t size) {
        if (m_awaitingUpgrade) {
            const std::size_t wanted = std::min<std::size_t>(size, 64);
            m_answerLine.append(data, wanted);
            const std::size_t end = m_answerLine.find("\r\n");
            if (end != std::string::npos || m_answerLine.size() >= 64) {
                const std::string line = m_answerLine.substr(0, end);
                const std::size_t space = line.find(' ');
                if (space != std::string::npos && line.compare(space + 1, 3, "101") == 0)
                    m_reading = Reading::Raw;
                m_awaitingUpgrade = false;
            }
        }
        return SendAll(m_client, data, size);
    }

    int m_client;
    bool (*m_isProxyAddress)(const sockaddr_storage&);
    Upstream m_upstream;
    std::string m_pending;
    Reading m_reading{Reading::Head};
    std::uint64_t m_left{0};
    std::size_t m_trailer{0};
    std::chrono::steady_clock::time_point m_headDeadline;
    bool m_awaitingUpgrade{false};
    std::string m_answerLine;
};

} // namespace
} // namespace plain_http

using plain_http::PlainConnection;
using plain_http::Request;

bool IsPlainHttpRequest(const std::string& head) {
    Request request;
    return plain_http::ParseRequestLine(head, request);
}

void ServePlainHttp(int client, const std::string& head, std::string rest,
                    bool (*isProxyAddress)(const sockaddr_storage&)) {
    // Waits are the proxy's own, on both sides.
    const int flags = ::fcntl(client, F_GETFL);
    if (flags < 0 || ::fcntl(client, F_SETFL, flags | O_NONBLOCK) != 0)
        return;
    PlainConnection connection(client, isProxyAddress);
    connection.Serve(head, std::move(rest));
    // A refused request ends unanswered: the engine fails its load rather than show an answer of the proxy's.
    ::shutdown(client, SHUT_RDWR);
}

} // namespace web
