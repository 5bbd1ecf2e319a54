#include "platform/web/TlsProxy.h"

#include "platform/sys/Thread.h"
#include "platform/web/CertificateJudge.h"
#include "platform/web/PlainHttpProxy.h"

#include <gio/gio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace web {

namespace {

// A request head longer than this is no engine's.
constexpr std::size_t kMaxHead = 16 * 1024;
// The engine sends its request head at once: a caller that takes longer for the whole of it is none of its.
constexpr auto kHeadTime = std::chrono::seconds(5);
// Callers that have not yet brought their request, at most: none can use up the program's threads and
// descriptors. At the bound the oldest goes, so that connections held open idle cannot keep the engine's out.
constexpr std::size_t kMaxUnproven = 32;
constexpr int kConnectTimeoutS = 20;
// The proxy's own look at a server, connection and handshake together: a server that answers a byte at a time
// holds it no longer.
std::atomic<int> g_meetingBoundS{30};
// A server that takes none of the engine's bytes for this long is gone, and so is its tunnel.
constexpr int kStalledMs = 30'000;
// Once the server has ended its side, the engine has this long to end its own.
constexpr int kLingerMs = 10'000;
constexpr int kNoDescriptorPauseMs = 100;
// Remembered refusals, for the failed load's text; the bound only keeps a hostile page from growing them.
constexpr std::size_t kMaxRefusals = 256; // and remembered chains and findings

// Where a tunnel's writes to its server and a finding of revocation elsewhere meet: every write of the engine's
// bytes takes the lock and looks at `ended` first, and the finding sets it under the lock, so once the finding has
// returned no byte goes to the server, whatever the relay had read before.
struct Gate {
    std::mutex lock;
    bool ended{false};
};

struct Tunnel {
    std::vector<std::string> fingerprints; // of each certificate the server presented, and of the verdict's chain
    int client{-1};
    int server{-1};
    bool ended{false};
    bool relaying{false};
    std::shared_ptr<Gate> gate{std::make_shared<Gate>()};
};

std::atomic<void (*)(int)> g_readHook{nullptr};
std::atomic<void (*)(int, std::size_t)> g_forwardedHook{nullptr};

// Never destroyed: tunnels run on threads of their own that may outlive main.
struct ProxyState {
    std::mutex lock;
    bool started{false};
    std::string address;
    int port{0};
    std::map<std::uint64_t, Tunnel> tunnels;
    std::uint64_t nextTunnel{1};
    std::map<std::string, std::string> refusals;
    std::map<std::string, std::vector<std::string>> accepted;
    // The fingerprints found revoked, the oldest first: a verdict's chain added to its tunnel after a finding is
    // ended by it still.
    std::deque<std::string> revoked;
    // The proxy's own, which the engine's TLS ends at; made at start, kept in memory only.
    GTlsCertificate* certificate{nullptr};
    // Callers that have not yet brought their request, oldest first: an id of the proxy's and the socket.
    std::list<std::pair<std::uint64_t, int>> unproven;
    std::uint64_t nextCaller{1};
};
ProxyState& Proxy() {
    static auto* held = new ProxyState;
    return *held;
}

std::string HostPort(const std::string& host, int port) {
    return host + ':' + std::to_string(port);
}

void RememberRefusal(const std::string& host, int port, const std::string& reason) {
    std::lock_guard guard(Proxy().lock);
    auto& refusals = Proxy().refusals;
    if (refusals.size() >= kMaxRefusals && !refusals.count(HostPort(host, port)))
        refusals.erase(refusals.begin());
    refusals[HostPort(host, port)] = reason;
}

// The chain the proxy last accepted for host:port, for the engine's commit of a page it loaded through a tunnel.
void RememberAccepted(const std::string& host, int port, const std::vector<std::string>& chain) {
    std::lock_guard guard(Proxy().lock);
    auto& accepted = Proxy().accepted;
    if (accepted.size() >= kMaxRefusals && !accepted.count(HostPort(host, port)))
        accepted.erase(accepted.begin());
    accepted[HostPort(host, port)] = chain;
}

void ForgetRefusal(const std::string& host, int port) {
    std::lock_guard guard(Proxy().lock);
    Proxy().refusals.erase(HostPort(host, port));
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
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

// Reads one request head ("...\r\n\r\n") into `head`; what came after it stays in `rest`.
bool ReadHead(int fd, std::string& rest, std::string& head, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (const std::size_t end = rest.find("\r\n\r\n"); end != std::string::npos) {
            head = rest.substr(0, end + 4);
            rest.erase(0, end + 4);
            return true;
        }
        if (rest.size() > kMaxHead)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        rest.append(buffer, static_cast<std::size_t>(got));
    }
}

// "CONNECT host:port HTTP/1.1": the host (without brackets) and the port; false for anything else.
bool ParseConnect(const std::string& head, std::string& host, int& port) {
    const std::string line = head.substr(0, head.find("\r\n"));
    if (line.rfind("CONNECT ", 0) != 0)
        return false;
    const std::size_t space = line.find(' ', 8);
    if (space == std::string::npos)
        return false;
    const std::string target = line.substr(8, space - 8);
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= target.size() || colon + 6 < target.size())
        return false;
    std::string name = target.substr(0, colon);
    if (name.front() == '[') {
        if (name.back() != ']')
            return false;
        name = name.substr(1, name.size() - 2);
    }
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '_'))
            return false;
    int number = 0;
    for (char c : target.substr(colon + 1)) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        number = number * 10 + (c - '0');
    }
    if (name.empty() || number < 1 || number > 65535)
        return false;
    host = name;
    port = number;
    return true;
}

std::string Sha256(const std::string& data) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Whether a connection to `address` reaches the proxy's own listener, however its host was spelled: the loopback
// address it listens on (or any of 127/8, where a name may lead), or the unspecified address, which connects
// locally, in IPv4 or IPv6 form.
bool IsProxyAddress(const sockaddr_storage& address) {
    int port = 0;
    {
        std::lock_guard guard(Proxy().lock);
        port = Proxy().port;
    }
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        const std::uint32_t host = ntohl(in.sin_addr.s_addr);
        return ntohs(in.sin_port) == port && ((host >> 24) == 127 || host == INADDR_ANY);
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        const in6_addr& a = in6.sin6_addr;
        const bool mappedLocal = IN6_IS_ADDR_V4MAPPED(&a) && (a.s6_addr[12] == 127 ||
                                                              (a.s6_addr[12] | a.s6_addr[13] | a.s6_addr[14] | a.s6_addr[15]) == 0);
        return ntohs(in6.sin6_port) == port &&
               (IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_UNSPECIFIED(&a) || mappedLocal);
    }
    return false;
}

// The thread's own context for the TLS library's signals, for as long as the thread's connections live: without
// one they would wait for the default context, which the engine thread runs.
class OwnContext {
public:
    OwnContext() : m_own(g_main_context_new()) { g_main_context_push_thread_default(m_own); }
    ~OwnContext() {
        // What cancelled operations left on the context is let go with it.
        while (g_main_context_iteration(m_own, FALSE)) {
        }
        g_main_context_pop_thread_default(m_own);
        g_main_context_unref(m_own);
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;
    // Runs the context until the step under way has finished; cancelled at its deadline, it finishes with that.
    void RunUntil(const bool& done) {
        while (!done)
            g_main_context_iteration(m_own, TRUE);
    }

private:
    GMainContext* m_own;
};

// Cancels what is under way on the thread's own context once `seconds` have passed.
class Deadline {
public:
    explicit Deadline(int seconds)
        : m_cancellable(g_cancellable_new()), m_source(g_timeout_source_new_seconds(static_cast<guint>(seconds))) {
        g_source_set_callback(
            m_source,
            +[](gpointer c) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(c));
                return G_SOURCE_REMOVE;
            },
            m_cancellable, nullptr);
        g_source_attach(m_source, g_main_context_get_thread_default());
    }
    ~Deadline() {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* Cancellable() const { return m_cancellable; }
    bool Passed() const { return g_cancellable_is_cancelled(m_cancellable); }

private:
    GCancellable* m_cancellable;
    GSource* m_source;
};

struct Step {
    bool done{false};
    GAsyncResult* result{nullptr};
    static void Finished(GObject*, GAsyncResult* result, gpointer data) {
        auto* step = static_cast<Step*>(data);
        step->result = G_ASYNC_RESULT(g_object_ref(result));
        step->done = true;
    }
    ~Step() {
        if (result)
            g_object_unref(result);
    }
};

bool Handshake(OwnContext& own, GIOStream* tls, const Deadline& deadline, GError** error) {
    Step handshaking;
    g_tls_connection_handshake_async(G_TLS_CONNECTION(tls), G_PRIORITY_DEFAULT, deadline.Cancellable(),
                                     Step::Finished, &handshaking);
    own.RunUntil(handshaking.done);
    return g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), handshaking.result, error);
}

// The TLS connection the proxy made to a server, the one the engine's bytes go on once its chain is accepted.
struct Met {
    std::vector<std::string> chain;
    GIOStream* tls{nullptr};
    int fd{-1};           // its socket's, for waiting on it and for ending it from another thread
    std::string protocol; // what the server chose of those offered, "" for none
    bool self{false};     // the address reached is the proxy's own
    std::string failure;  // why no chain was had

    Met() = default;
    Met(const Met&) = delete;
    Met& operator=(const Met&) = delete;
    ~Met() {
        if (tls)
            g_object_unref(tls); // and its connection, which closes the socket
    }
};

// The proxy's own connection and handshake with host:port, through the user's proxy when one is set; the
// connection and the handshake together are bounded. The connection is kept for the tunnel: the engine's bytes
// go on the very connection whose certificate is judged.
void MeetServer(OwnContext& own, const std::string& host, int port, Met& met) {
    const int bound = g_meetingBoundS.load();
    Deadline deadline(bound);
    GSocketClient* client = g_socket_client_new();
    // The user's proxy settings (the environment's, the desktop's) are followed as by the program's other roads.
    g_socket_client_set_enable_proxy(client, TRUE);
    g_socket_client_set_timeout(client, kConnectTimeoutS);
    // An https address, for the proxy resolver to pick the user's proxy for https.
    const std::string uri =
        "https://" + (host.find(':') != std::string::npos ? '[' + host + ']' : host) + ':' + std::to_string(port);
    GError* error = nullptr;
    GSocketConnectable* identity = g_network_address_parse_uri(uri.c_str(), static_cast<guint16>(port), &error);
    GSocketConnection* connection = nullptr;
    if (identity) {
        Step connecting;
        g_socket_client_connect_async(client, identity, deadline.Cancellable(), Step::Finished, &connecting);
        own.RunUntil(connecting.done);
        connection = g_socket_client_connect_finish(client, connecting.result, &error);
    }
    GIOStream* tls = nullptr;
    if (connection) {
        // The handshake's last small record and the engine's request must not wait for the server's delayed
        // acknowledgement of the one before (about 40 ms on each new connection).
        g_socket_set_option(g_socket_connection_get_socket(connection), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
        if (GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr)) {
            sockaddr_storage address{};
            const gssize size = g_socket_address_get_native_size(remote);
            // Met at once, the connection to itself holds no place of a caller's at the proxy.
            met.self = size > 0 && static_cast<std::size_t>(size) <= sizeof address &&
                       g_socket_address_to_native(remote, &address, sizeof address, nullptr) &&
                       IsProxyAddress(address);
            g_object_unref(remote);
        }
        // The program's judge decides, not the TLS library's own check: no authorities of its own to load. The
        // database is set as the connection is made: one left unset is the library's default, which parses the
        // system's authorities once for the process and again into each connection's credentials.
        if (!met.self)
            tls = static_cast<GIOStream*>(g_initable_new(
                g_tls_backend_get_client_connection_type(g_tls_backend_get_default()), nullptr, &error,
                "base-io-stream", connection, "server-identity", identity, "database", nullptr, nullptr));
    }
    if (tls) {
        g_signal_connect(tls, "accept-certificate",
                         G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) -> gboolean {
                             return TRUE;
                         }),
                         nullptr);
        // What the engine offers through a proxy: the server's choice is then one the engine takes.
        static const gchar* const offered[] = {"http/1.1", nullptr};
        g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(tls), offered);
        if (Handshake(own, tls, deadline, &error)) {
            met.chain = ChainOf(g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls)));
            if (const gchar* chosen = g_tls_connection_get_negotiated_protocol(G_TLS_CONNECTION(tls)))
                met.protocol = chosen;
            met.fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
        }
        if (met.chain.empty())
            g_object_unref(tls);
        else
            met.tls = tls;
    }
    if (met.chain.empty() && !met.self) {
        if (deadline.Passed())
            met.failure = "no handshake within " + std::to_string(bound) + " s";
        else
            met.failure = error ? error->message : "the server presented no certificate";
    }
    if (error)
        g_error_free(error);
    if (connection)
        g_object_unref(connection);
    if (identity)
        g_object_unref(identity);
    g_object_unref(client);
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether the verdict's evidence, good until `until` (seconds since 1970, 0: for good), has run out.
bool EvidenceEnded(std::int64_t until) {
    return until > 0 && NowMs() >= until * 1000;
}

// How long a wait may last before the evidence runs out, in milliseconds, at most `longest`.
int WaitWithin(std::int64_t until, int longest) {
    if (until <= 0)
        return longest;
    return static_cast<int>(std::clamp<std::int64_t>(until * 1000 - NowMs(), 0, longest));
}

// Writes the engine's bytes to the server as far as it takes them now, each write only while the tunnel is not
// ended and its evidence holds: the bytes written, 0 when its side is full, -1 when either ended or the server's
// side failed. Bytes it did not take are given again, the same, on the next call: the TLS library may hold part
// of the record they began.
gssize Forward(Gate& gate, GPollableOutputStream* toServer, const char* data, std::size_t size, std::int64_t until,
               int port) {
    std::size_t written = 0;
    while (written < size) {
        std::lock_guard guard(gate.lock);
        if (gate.ended || EvidenceEnded(until))
            return -1;
        GError* error = nullptr;
        const gssize sent =
            g_pollable_output_stream_write_nonblocking(toServer, data + written, size - written, nullptr, &error);
        if (sent > 0) {
            if (auto* hook = g_forwardedHook.load())
                hook(port, static_cast<std::size_t>(sent));
            written += static_cast<std::size_t>(sent);
            continue;
        }
        const bool full = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        if (error)
            g_error_free(error);
        if (!full)
            return -1;
        break;
    }
    return static_cast<gssize>(written);
}

// One read of what has come in on a TLS connection: the bytes read, 0 at its end, -1 when nothing is there yet
// and -2 when it failed. The TLS library may hold bytes it has decrypted already: its socket is waited on only
// once a read finds nothing.
gssize ReadSome(GInputStream* from, char* buffer, std::size_t size) {
    GError* error = nullptr;
    const gssize got =
        g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(from), buffer, size, nullptr, &error);
    if (got >= 0)
        return got;
    const bool nothingYet = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
    g_error_free(error);
    return nothingYet ? -1 : -2;
}

// What the relay read from one side and the other has not yet taken all of. The side is read again only once the
// other took it all: a peer that stops reading holds no more than one chunk of the other's at the proxy, and its
// own socket fills, which stops the other in turn.
class Chunk {
public:
    char* Buffer() { return m_bytes.data(); }
    std::size_t Room() const { return m_bytes.size(); }
    void Read(std::size_t size) {
        m_at = 0;
        m_size = size;
    }
    const char* Left() const { return m_bytes.data() + m_at; }
    std::size_t LeftSize() const { return m_size - m_at; }
    void Taken(std::size_t size) { m_at += size; }
    bool Empty() const { return m_at == m_size; }
    void Drop() { m_at = m_size = 0; }

private:
    std::vector<char> m_bytes = std::vector<char>(64 * 1024);
    std::size_t m_at{0};
    std::size_t m_size{0};
};

// Relays the plain bytes both ways between the engine's TLS connection with the proxy and the proxy's with the
// server until the engine has ended its side, the server has ended its own and the engine did not follow within
// the linger, the tunnel is ended (its gate shut and its sockets shut down), the evidence of its verdict has run
// out (`until`, seconds since 1970, 0: never), or either side took nothing of what waits for it for the stall
// bound. The caller then closes both: no tunnel stays half open on a server that keeps its end. No write waits:
// what one side does not take yet waits in its chunk while the other way goes on, so that a server that reads
// its next request only once its answer was read gets its answer read.
void Relay(GIOStream* engine, int client, GIOStream* server, int serverFd, std::int64_t until, Gate& gate, int port) {
    using Clock = std::chrono::steady_clock;
    constexpr Clock::time_point kNever = Clock::time_point::max();
    GInputStream* fromEngine = g_io_stream_get_input_stream(engine);
    GOutputStream* toEngine = g_io_stream_get_output_stream(engine);
    GInputStream* fromServer = g_io_stream_get_input_stream(server);
    auto* toServer = G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(server));
    Chunk forServer, forEngine;
    // Until when each side may take nothing of what waits for it.
    Clock::time_point serverStalls = kNever, engineStalls = kNever;
    bool serverOpen = true;
    Clock::time_point lingerEnd = kNever;
    for (;;) {
        if (EvidenceEnded(until))
            return;
        const Clock::time_point now = Clock::now();
        if (now >= serverStalls || now >= engineStalls || now >= lingerEnd)
            return;
        bool moved = false;
        if (forServer.Empty()) {
            const gssize got = ReadSome(fromEngine, forServer.Buffer(), forServer.Room());
            if (got == 0 || got == -2)
                return; // the engine gone, nothing it sent is left to answer
            if (got > 0) {
                moved = true;
                if (serverOpen) { // else nobody is there to hear it
                    if (auto* hook = g_readHook.load())
                        hook(port);
                    forServer.Read(static_cast<std::size_t>(got));
                    serverStalls = now + std::chrono::milliseconds(kStalledMs);
                }
            }
        }
        if (!forServer.Empty()) {
            const gssize sent = Forward(gate, toServer, forServer.Left(), forServer.LeftSize(), until, port);
            if (sent < 0)
                return;
            if (sent > 0) {
                moved = true;
                forServer.Taken(static_cast<std::size_t>(sent));
                serverStalls = forServer.Empty() ? kNever : now + std::chrono::milliseconds(kStalledMs);
            }
        }
        if (serverOpen && forEngine.Empty()) {
            const gssize got = ReadSome(fromServer, forEngine.Buffer(), forEngine.Room());
            if (got > 0) {
                moved = true;
                forEngine.Read(static_cast<std::size_t>(got));
                engineStalls = now + std::chrono::milliseconds(kStalledMs);
            } else if (got != -1) {
                // The server gone, what it sent is with the engine, which is told the end and ends its side in
                // turn.
                serverOpen = false;
                moved = true;
                forServer.Drop();
                serverStalls = kNever;
                g_output_stream_close(toEngine, nullptr, nullptr);
                lingerEnd = now + std::chrono::milliseconds(kLingerMs);
            }
        }
        if (!forEngine.Empty()) {
            GError* error = nullptr;
            const gssize sent = g_pollable_output_stream_write_nonblocking(
                G_POLLABLE_OUTPUT_STREAM(toEngine), forEngine.Left(), forEngine.LeftSize(), nullptr, &error);
            const bool full = sent <= 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
            if (error)
                g_error_free(error);
            if (sent <= 0 && !full)
                return;
            if (sent > 0) {
                moved = true;
                forEngine.Taken(static_cast<std::size_t>(sent));
                engineStalls = forEngine.Empty() ? kNever : now + std::chrono::milliseconds(kStalledMs);
            }
        }
        if (moved)
            continue;
        // Each side is read only after a read found nothing, and waited on for what it holds up.
        pollfd p[2] = {{client, 0, 0}, {-1, 0, 0}};
        // The engine leaving ends the tunnel even while its bytes wait for the server.
        p[0].events = static_cast<short>((forServer.Empty() ? POLLIN : POLLRDHUP) | (forEngine.Empty() ? 0 : POLLOUT));
        if (serverOpen) {
            p[1].events = static_cast<short>((forEngine.Empty() ? POLLIN : 0) | (forServer.Empty() ? 0 : POLLOUT));
            // A server waited on for nothing is left out: its hang-up would wake the wait again and again.
            p[1].fd = p[1].events ? serverFd : -1;
        }
        Clock::time_point wakeAt = std::min({lingerEnd, serverStalls, engineStalls, now + std::chrono::seconds(60)});
        const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now).count() + 1;
        const int ready = ::poll(p, 2, WaitWithin(until, static_cast<int>(longest)));
        if (ready < 0 && errno != EINTR)
            return;
        if ((p[0].revents | p[1].revents) & POLLNVAL)
            return;
        if (!forServer.Empty() && (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return;
    }
}

std::uint64_t AddTunnel(const std::vector<std::string>& chain, int client, int server) {
    std::vector<std::string> fingerprints;
    for (const std::string& certificate : chain)
        fingerprints.push_back(Sha256(certificate));
    std::lock_guard guard(Proxy().lock);
    const std::uint64_t id = Proxy().nextTunnel++;
    Proxy().tunnels[id] = Tunnel{std::move(fingerprints), client, server};
    return id;
}

// Adds the certificates of the verdict's chain, the issuers the judge took from its own store among them, to the
// tunnel's; one already found revoked ends it.
void AddVerdictChain(std::uint64_t id, const std::vector<std::string>& chain) {
    std::vector<std::string> fingerprints;
    for (const std::string& certificate : chain)
        fingerprints.push_back(Sha256(certificate));
    std::lock_guard guard(Proxy().lock);
    Tunnel& tunnel = Proxy().tunnels[id];
    for (std::string& fingerprint : fingerprints) {
        if (std::find(Proxy().revoked.begin(), Proxy().revoked.end(), fingerprint) != Proxy().revoked.end())
            tunnel.ended = true; // not yet relaying: its own thread refuses it
        if (std::find(tunnel.fingerprints.begin(), tunnel.fingerprints.end(), fingerprint) == tunnel.fingerprints.end())
            tunnel.fingerprints.push_back(std::move(fingerprint));
    }
}

bool TunnelEnded(std::uint64_t id) {
    std::lock_guard guard(Proxy().lock);
    return Proxy().tunnels[id].ended;
}

// From here on a revocation found elsewhere ends the tunnel at once; its gate, or none when one already ended it.
std::shared_ptr<Gate> StartRelaying(std::uint64_t id) {
    std::lock_guard guard(Proxy().lock);
    Tunnel& tunnel = Proxy().tunnels[id];
    tunnel.relaying = !tunnel.ended;
    return tunnel.relaying ? tunnel.gate : nullptr;
}

void RemoveTunnel(std::uint64_t id) {
    std::lock_guard guard(Proxy().lock);
    Proxy().tunnels.erase(id);
}

// A refused tunnel ends without an answer: the engine's network side takes an answer of the proxy's for the
// page's own and would commit it, while an ended connection fails the load.
void Refuse(int client) {
    ::shutdown(client, SHUT_RDWR);
}

// Whether host:port, when the host is an address, is the proxy's own; a name is looked at once it is reached.
bool IsSelf(const std::string& host, int port) {
    sockaddr_storage address{};
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, host.c_str(), &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<std::uint16_t>(port));
    } else if (::inet_pton(AF_INET6, host.c_str(), &in6.sin6_addr) == 1) {
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<std::uint16_t>(port));
    } else {
        return false;
    }
    return IsProxyAddress(address);
}

// The user owning the caller's socket (`peer` -> `self`), asked of the kernel for that one socket: -1 when the
// kernel has no such socket (the caller is gone), -2 when it cannot be asked that way.
long OwnerFromKernel(const sockaddr_in& peer, const sockaddr_in& self) {
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return -2;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = 1u << 1; // established
    ask.request.id.idiag_sport = peer.sin_port;
    ask.request.id.idiag_dport = self.sin_port;
    ask.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = self.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    long owner = -2;
    alignas(nlmsghdr) char answer[8192];
    timeval bound{1, 0}; // the kernel answers at once; never wait on it for long
    ::setsockopt(diag, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::sendto(diag, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        ssize_t got;
        while ((got = ::recv(diag, answer, sizeof answer, 0)) < 0 && errno == EINTR) {
        }
        const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
        // One socket asked for, one answer: the socket, or an error when there is none.
        if (got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(inet_diag_msg))) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)) && h->nlmsg_len <= static_cast<std::size_t>(got)) {
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            owner = found->id.idiag_sport == peer.sin_port && found->id.idiag_src[0] == peer.sin_addr.s_addr &&
                            found->id.idiag_dport == self.sin_port && found->id.idiag_dst[0] == self.sin_addr.s_addr
                        ? static_cast<long>(found->idiag_uid)
                        : -1;
        } else if (got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && h->nlmsg_type == NLMSG_ERROR) {
            // No such socket is an answer; a kernel that does not know the request is none.
            const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
            owner = error == ENOENT ? -1 : -2;
        }
    }
    ::close(diag);
    return owner;
}

// The same from the kernel's printed tables of TCP sockets, where the kernel is not asked that way; -1 when it is
// not found there.
long OwnerFromTables(const sockaddr_in& peer, const sockaddr_in& self) {
    // The tables print each address as the 32-bit word it is in memory, and the port in the host's order.
    char v4[32], v6[48], proxy[32];
    std::snprintf(v4, sizeof v4, "%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(v6, sizeof v6, "0000000000000000FFFF0000%08X:%04X", peer.sin_addr.s_addr, ntohs(peer.sin_port));
    std::snprintf(proxy, sizeof proxy, "%08X:%04X", self.sin_addr.s_addr, ntohs(self.sin_port));
    const std::string v6proxy = std::string("0000000000000000FFFF0000") + proxy;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // the columns' names
        while (std::getline(in, line)) {
            char slot[16], local[64], remote[64], state[8], queues[40], timer[40], retransmits[16];
            long uid = -1;
            if (std::sscanf(line.c_str(), "%15s %63s %63s %7s %39s %39s %15s %ld", slot, local, remote, state, queues,
                            timer, retransmits, &uid) != 8)
                continue;
            // Established only: a closed connection of the same addresses may linger in the table, owned by nobody.
            if (std::strcmp(state, "01") == 0 && ((std::strcmp(local, v4) == 0 && std::strcmp(remote, proxy) == 0) ||
                                                  (std::strcmp(local, v6) == 0 && remote == v6proxy)))
                return uid;
        }
    }
    return -1;
}

// The user owning the other end of a loopback connection to the proxy; -1 when it cannot be told.
long OwnerOfCaller(int fd) {
    sockaddr_in peer{}, self{};
    socklen_t peerLength = sizeof peer, selfLength = sizeof self;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 || peer.sin_family != AF_INET)
        return -1;
    // The printed tables are read only where the kernel cannot be asked: read for every caller gone at once, they
    // would slow the engine's accepts for anyone connecting and leaving in a loop.
    const long owner = OwnerFromKernel(peer, self);
    return owner == -2 ? OwnerFromTables(peer, self) : owner;
}

// Takes a caller out of the unproven ones once, when it brought its request or ends; the proxy may have let it
// go meanwhile.
class Unproven {
public:
    explicit Unproven(std::uint64_t id) : m_id(id) {}
    ~Unproven() { Proven(); }
    void Proven() {
        if (!m_id)
            return;
        std::lock_guard guard(Proxy().lock);
        Proxy().unproven.remove_if([this](const auto& caller) { return caller.first == m_id; });
        m_id = 0;
    }

private:
    std::uint64_t m_id;
};

// Counts a new caller among the unproven ones, letting the oldest go at the bound; its id.
std::uint64_t AddUnproven(int client) {
    std::lock_guard guard(Proxy().lock);
    auto& unproven = Proxy().unproven;
    if (unproven.size() >= kMaxUnproven) {
        // Its thread closes it, under this lock's rule that a listed socket is still open.
        ::shutdown(unproven.front().second, SHUT_RDWR);
        unproven.pop_front();
    }
    const std::uint64_t id = Proxy().nextCaller++;
    unproven.emplace_back(id, client);
    return id;
}

// The engine's TLS with the proxy, on the caller's socket and with the proxy's own certificate, bounded as the
// proxy's look at the server is; the engine is offered only the protocol the server chose. Null when it failed.
GIOStream* MeetEngine(OwnContext& own, int client, const std::string& host, int port, const std::string& protocol) {
    // The connection's socket closes its own copy; the caller's stays the tunnel's, for a finding to shut down.
    const int fd = ::fcntl(client, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (!socket) {
        ::close(fd);
        g_error_free(error);
        return nullptr;
    }
    // A write to an engine that takes nothing ends as a write to a server that takes nothing does.
    g_socket_set_timeout(socket, kStalledMs / 1000);
    GSocketConnection* base = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    GTlsCertificate* own_certificate = nullptr;
    {
        std::lock_guard guard(Proxy().lock);
        own_certificate = Proxy().certificate;
    }
    // No database: the engine shows no certificate of its own, and the library's default one would parse the
    // system's authorities again for each connection.
    GIOStream* tls = own_certificate
                         ? static_cast<GIOStream*>(g_initable_new(
                               g_tls_backend_get_server_connection_type(g_tls_backend_get_default()), nullptr, &error,
                               "base-io-stream", base, "certificate", own_certificate, "database", nullptr, nullptr))
                         : nullptr;
    g_object_unref(base);
    bool met = false;
    if (tls) {
        const gchar* chosen[] = {protocol.c_str(), nullptr};
        if (!protocol.empty())
            g_tls_connection_set_advertised_protocols(G_TLS_CONNECTION(tls), chosen);
        Deadline deadline(g_meetingBoundS.load());
        met = Handshake(own, tls, deadline, &error);
        const gchar* engineChose = met ? g_tls_connection_get_negotiated_protocol(G_TLS_CONNECTION(tls)) : nullptr;
        if (met && protocol != (engineChose ? engineChose : "")) {
            // Each side would speak another protocol over the tunnel.
            LogRefusal("server " + HostPort(host, port) + ": the engine did not take the protocol the server chose (" +
                       protocol + ")");
            met = false;
        }
    }
    if (error)
        g_error_free(error);
    if (!met && tls) {
        g_object_unref(tls);
        tls = nullptr;
    }
    return tls;
}

void Serve(int client, std::uint64_t caller) {
    Unproven unproven(caller);
    std::string rest, head, host;
    int port = 0;
    if (!ReadHead(client, rest, head, std::chrono::steady_clock::now() + kHeadTime))
        return;
    if (!ParseConnect(head, host, port)) {
        // The engine's plain http and ws come in absolute form, and go on without a judgment.
        if (IsPlainHttpRequest(head)) {
            unproven.Proven();
            ServePlainHttp(client, head, std::move(rest), IsProxyAddress);
            return;
        }
        Refuse(client);
        return;
    }
    unproven.Proven();
    // A tunnel to itself would wait on its own answer.
    if (IsSelf(host, port)) {
        Refuse(client);
        return;
    }
    // The engine starts its TLS once it has the answer: nothing of it comes with the request.
    if (!rest.empty()) {
        Refuse(client);
        return;
    }
    OwnContext own; // outlives the connections below
    // A refusal stays until this connection's own outcome replaces it: the engine may fail a load on one
    // refused connection while it has another to the same server waiting here, and the load's text is the
    // refusal's.
    Met met;
    MeetServer(own, host, port, met);
    if (met.self) {
        Refuse(client);
        return;
    }
    if (met.chain.empty()) {
        const std::string named = host.find(':') == std::string::npos ? host : '[' + host + ']';
        LogRefusal("server " + HostPort(named, port) + ": no TLS connection (" + met.failure + ")");
        RememberRefusal(host, port, "no TLS connection with the server: " + met.failure);
        Refuse(client);
        return;
    }
    const std::uint64_t id = AddTunnel(met.chain, client, met.fd);
    const CertificateVerdict verdict = JudgeNow({host, met.chain, false, true});
    if (!verdict.accepted) {
        RememberRefusal(host, port, verdict.reason);
        RemoveTunnel(id);
        Refuse(client);
        return;
    }
    AddVerdictChain(id, verdict.chain);
    ForgetRefusal(host, port);
    RememberAccepted(host, port, met.chain);
    const bool answered = !TunnelEnded(id) && SendText(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    GIOStream* engine = nullptr;
    if (const std::shared_ptr<Gate> gate = answered ? StartRelaying(id) : nullptr) {
        engine = MeetEngine(own, client, host, port, met.protocol);
        if (engine)
            Relay(engine, client, met.tls, met.fd, verdict.holdsUntil, *gate, port);
    } else {
        // Found revoked elsewhere from the verdict on: the load's text is the revocation, which the judge now
        // knows, kept before the connection ends.
        if (TunnelEnded(id)) {
            const CertificateVerdict again = JudgeNow({host, met.chain, false, true});
            RememberRefusal(host, port,
                            again.accepted ? "server " + host + ": the certificate was found revoked" : again.reason);
        }
        Refuse(client);
    }
    RemoveTunnel(id); // before its sockets close
    if (engine)
        g_object_unref(engine);
}

void Listen(int listener) {
    bool outOfDescriptors = false;
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE) {
                // The waiting connection stays queued and the listener stays readable: without a pause the loop
                // would spin until a descriptor is free.
                if (!outOfDescriptors)
                    std::fprintf(stderr, "web proxy: accept waits for a free descriptor: %s\n", std::strerror(errno));
                outOfDescriptors = true;
                ::poll(nullptr, 0, kNoDescriptorPauseMs);
                continue;
            }
            // Short of memory or buffers, or a caller gone before it was taken: the listener stays, and the
            // engine's next connection is served.
            std::fprintf(stderr, "web proxy: accept failed: %s\n", std::strerror(errno));
            ::poll(nullptr, 0, kNoDescriptorPauseMs);
            continue;
        }
        outOfDescriptors = false;
        // The engine runs as this user and is known by that alone: it is given no secret, which its network
        // library would send on to every server. A caller whose owner cannot be told is turned away as well.
        if (OwnerOfCaller(client) != static_cast<long>(::geteuid())) {
            ::close(client);
            continue;
        }
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::uint64_t caller = AddUnproven(client);
        try {
            platform::sys::StartThread([client, caller] {
                Serve(client, caller);
                ::close(client);
            }).detach();
        } catch (const std::system_error&) {
            Unproven gone(caller);
            ::close(client); // the engine's request fails as any refused connection
        }
    }
}

// A key and a self-signed certificate of the proxy's own, made in memory and never written anywhere: the engine's
// TLS ends at the proxy with them. Null when they cannot be made.
GTlsCertificate* MakeOwnCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    BIO* pem = BIO_new(BIO_s_mem());
    X509_NAME* name = X509_NAME_new();
    unsigned char serial[16];
    GTlsCertificate* made = nullptr;
    if (key && certificate && pem && name && ::getrandom(serial, sizeof serial, 0) == sizeof serial) {
        serial[0] &= 0x7f; // a positive number
        BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
        const bool numbered = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
        BN_free(number);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("web view proxy"),
                                   -1, -1, 0);
        if (numbered && X509_set_version(certificate, 2) && X509_set_subject_name(certificate, name) &&
            X509_set_issuer_name(certificate, name) && X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(certificate), 60L * 60 * 24 * 365 * 10) &&
            X509_set_pubkey(certificate, key) && X509_sign(certificate, key, EVP_sha256()) > 0 &&
            PEM_write_bio_X509(pem, certificate) &&
            PEM_write_bio_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr)) {
            char* data = nullptr;
            const long size = BIO_get_mem_data(pem, &data);
            GError* error = nullptr;
            made = g_tls_certificate_new_from_pem(data, size, &error);
            if (!made) {
                std::fprintf(stderr, "web proxy: its own certificate is not taken: %s\n", error->message);
                g_error_free(error);
            }
        }
    }
    X509_NAME_free(name);
    BIO_free(pem); // a memory BIO clears what it held as it goes
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

} // namespace

std::vector<std::string> ChainOf(GTlsCertificate* certificate) {
    constexpr std::size_t kMaxChain = 16;
    std::vector<std::string> chain;
    for (GTlsCertificate* c = certificate; c && chain.size() < kMaxChain; c = g_tls_certificate_get_issuer(c)) {
        GByteArray* der = nullptr;
        g_object_get(c, "certificate", &der, nullptr);
        if (!der)
            break;
        chain.emplace_back(reinterpret_cast<const char*>(der->data), der->len);
        g_byte_array_unref(der);
    }
    return chain;
}

std::string StartTlsProxy() {
    std::lock_guard guard(Proxy().lock);
    if (Proxy().started)
        return Proxy().address;
    Proxy().started = true;
    Proxy().certificate = MakeOwnCertificate();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!Proxy().certificate || listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "web proxy: cannot listen: %s\n", std::strerror(errno));
        if (listener >= 0)
            ::close(listener);
        return {};
    }
    try {
        platform::sys::StartThread([listener] { Listen(listener); }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "web proxy: cannot start: %s\n", e.what());
        ::close(listener);
        return {};
    }
    Proxy().port = ntohs(address.sin_port);
    Proxy().address = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    return Proxy().address;
}

void EndTunnelsPresenting(const std::string& fingerprint) {
    std::lock_guard guard(Proxy().lock);
    auto& revoked = Proxy().revoked;
    if (std::find(revoked.begin(), revoked.end(), fingerprint) == revoked.end()) {
        if (revoked.size() >= kMaxRefusals)
            revoked.pop_front();
        revoked.push_back(fingerprint);
    }
    for (auto& [id, tunnel] : Proxy().tunnels) {
        if (std::find(tunnel.fingerprints.begin(), tunnel.fingerprints.end(), fingerprint) == tunnel.fingerprints.end())
            continue;
        tunnel.ended = true;
        {
            std::lock_guard shut(tunnel.gate->lock); // after a write under way, before any other
            tunnel.gate->ended = true;
        }
        // A tunnel not yet relaying is refused by its own thread once its refusal is kept: ended here, the engine
        // would fail the load before the refusal it reads for the load's text is there.
        if (!tunnel.relaying)
            continue;
        // The relay wakes to an end of both ways; the tunnel's thread closes the sockets, under this lock's rule
        // that a registered socket is still open.
        ::shutdown(tunnel.client, SHUT_RDWR);
        ::shutdown(tunnel.server, SHUT_RDWR);
    }
}

void SetMeetingBound(int seconds) {
    g_meetingBoundS = seconds;
}

void SetRelayHooks(RelayHooks hooks) {
    g_readHook = hooks.read;
    g_forwardedHook = hooks.forwarded;
}

bool IsProxyCertificate(GTlsCertificate* certificate) {
    std::lock_guard guard(Proxy().lock);
    return certificate && Proxy().certificate && g_tls_certificate_is_same(certificate, Proxy().certificate);
}

std::vector<std::string> AcceptedChain(const std::string& host, int port) {
    std::lock_guard guard(Proxy().lock);
    const auto it = Proxy().accepted.find(HostPort(host, port));
    return it == Proxy().accepted.end() ? std::vector<std::string>() : it->second;
}

std::string TunnelRefusal(const std::string& host, int port) {
    std::lock_guard guard(Proxy().lock);
    const auto it = Proxy().refusals.find(HostPort(host, port));
    return it == Proxy().refusals.end() ? std::string() : it->second;
}

} // namespace web
