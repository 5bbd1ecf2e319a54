/*
 * Listens on a free port of the machine, reads one request head per connection and joins the
 * caller to the server it names. The constructor starts an acceptor thread, which starts a thread
 * running Serve for each caller. Serve checks credentials, notes the request, connects, sends on
 * what was already read and leaves the rest to Relay. Sockets, threads and noted requests share
 * one lock, while the two counters are atomic. The destructor shuts the sockets down to wake
 * blocked threads, then joins them.
 */
#pragma once

// A forward proxy on loopback, as a user's network may require: plain http asked for in absolute form
// ("GET http://host:port/path HTTP/1.1") and CONNECT tunnels, each passed on to its target and counted by what
// was asked ("GET http://host:port/path", "CONNECT host:port"). Told credentials ("user:password"), it asks for
// them as Basic proxy credentials and answers a request without them 407. One thread per connection; all end
// with it.

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <vector>

namespace testproxy {

class ForwardProxy {
public:
    // The bind address carries port 0, so the kernel picks a free one and getsockname reads it
    // back. If any step fails, no thread starts and Port() stays 0. The port is stored before the
    // acceptor exists, so no thread sees it change.
    explicit ForwardProxy(std::string credentials = {}) : credentials_(std::move(credentials)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    // The order matters. Shutting the listener down wakes accept4, and joining the acceptor means
    // no connection is added afterwards. Shutting down the open sockets then ends blocked recv and
    // poll calls. The joins run outside the lock because each Serve needs it in Forget.
    ~ForwardProxy() {
        stopping_ = true;
        if (listener_ >= 0)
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
        if (listener_ >= 0)
            ::close(listener_);
    }
    // The threads hold `this`, so the object must stay where it was built.
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    int Port() const { return port_; }
    // As the environment names a proxy.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // How many requests and tunnels asked for what starts with `asked` ("GET http://127.0.0.1:80/", "CONNECT ").
    int Count(const std::string& asked) const {
        std::lock_guard guard(lock_);
        return static_cast<int>(std::count_if(asked_.begin(), asked_.end(), [&](const std::string& a) {
            return a.compare(0, asked.size(), asked) == 0;
        }));
    }
    // Heads that came with proxy credentials.
    int Authorized() const { return authorized_; }
    // Requests answered 407 for want of the credentials it was told.
    int Challenged() const { return challenged_; }
    std::vector<std::string> Asked() const {
        std::lock_guard guard(lock_);
        return asked_;
    }

private:
    void Accept() {
        while (!stopping_) {
            const int caller = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller < 0) {
                // These two concern a single call or caller, so accepting goes on. Other errors,
                // such as the one after the destructor's shutdown, end the thread.
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            // The socket is listed before its thread starts, so Forget always finds it there.
            // Finished threads stay in the vector until the destructor joins them.
            std::lock_guard guard(lock_);
            open_.push_back(caller);
            connections_.emplace_back([this, caller] { Serve(caller); });
        }
    }

    void Forget(int fd) {
        // Removing and closing happen under one lock. Otherwise the destructor could shut down a
        // number the system had already given to another socket.
        std::lock_guard guard(lock_);
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        ::close(fd);
    }

    static int ConnectTo(const std::string& host, const std::string& port) {
        // Zeroed hints leave the address family open, so IPv4 and IPv6 results are both tried in
        // turn until one connects. The result is -1 when the name doesn't resolve or no address
        // answers.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
            return -1;
        int fd = -1;
        for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
            fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        ::freeaddrinfo(found);
        return fd;
    }

    static bool SendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // "host:port" split; `port` when none is given.
    static void SplitAuthority(const std::string& authority, std::string& host, std::string& port,
                               const char* defaultPort) {
        const std::size_t colon = authority.rfind(':');
        // In a bracketed IPv6 address the last colon may belong to the address. "[::1]" has it at
        // 2, before the bracket at 4, so the default port applies; "[::1]:8080" gives "::1" and
        // "8080".
        const bool bracketed = !authority.empty() && authority.front() == '[';
        if (colon == std::string::npos || (bracketed && authority.find(']') > colon)) {
            host = authority;
            port = defaultPort;
        } else {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        if (host.size() > 1 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }

    // The header lines from "\r\n" on without Proxy-Authorization and Proxy-Connection; the rest as it came.
    static std::string WithoutProxyFields(const std::string& fields) {
        const std::size_t end = fields.find("\r\n\r\n");
        std::string kept;
        // Each field is taken with the "\r\n" before it, so dropping one leaves no gap. The last
        // field stops at `end`, and the blank line is appended with any body bytes already read.
        for (std::size_t at = 0; at < end;) {
            const std::size_t next = fields.find("\r\n", at + 2);
            std::string name = fields.substr(at + 2, fields.find(':', at + 2) - at - 2);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            if (name != "proxy-authorization" && name != "proxy-connection")
                kept += fields.substr(at, next - at);
            at = next;
        }
        return kept + fields.substr(end);
    }

    void Serve(int caller) {
        std::string head;
        char buffer[16384];
        // One recv may bring part of a head or run past it; the surplus stays in `head` and is
        // forwarded later.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(caller, buffer, sizeof buffer, 0);
            if (n <= 0)
                return Forget(caller);
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        const std::size_t space = line.find(' ');
        const std::size_t lastSpace = line.rfind(' ');
        if (lineEnd == std::string::npos || space == std::string::npos || lastSpace <= space)
            return Forget(caller);
        const std::string method = line.substr(0, space);
        // Lowering keeps the length, so offsets found here also hold in `head`. Stopping at the
        // blank line keeps body text from matching, and the leading "\r\n" ties the name to the
        // start of a line.
        std::string lower = head.substr(0, head.find("\r\n\r\n"));
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t authorization = lower.find("\r\nproxy-authorization:");
        if (authorization != std::string::npos)
            ++authorized_;
        if (!credentials_.empty()) {
            gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(credentials_.data()), credentials_.size());
            const std::string expected = std::string("basic ") + encoded;
            g_free(encoded);
            std::string given;
            if (authorization != std::string::npos) {
                // 22 is the length of "\r\nproxy-authorization:".
                const std::size_t start = authorization + 22;
                given = head.substr(start, head.find("\r\n", start) - start);
                given.erase(0, given.find_first_not_of(' '));
                given.erase(given.find_last_not_of(' ') + 1);
                // Only the scheme is lowered, since Base64 is case-sensitive. For "u:p", both
                // "Basic dTpw" and "BASIC dTpw" become "basic dTpw".
                const std::size_t space = given.find(' ');
                if (space != std::string::npos)
                    std::transform(given.begin(), given.begin() + static_cast<long>(space), given.begin(),
                                   [](unsigned char c) { return std::tolower(c); });
            }
            if (given != expected) {
                // This comes before Record, so a challenged request is missing from Asked() and
                // Count().
                ++challenged_;
                const char challenge[] = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                                         "realm=\"test\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                SendAll(caller, challenge, sizeof challenge - 1);
                return Forget(caller);
            }
        }
        const std::string target = line.substr(space + 1, lastSpace - space - 1);
        std::string host, port, forward;
        if (method == "CONNECT") {
            SplitAuthority(target, host, port, "443");
            Record("CONNECT " + target);
            // Bytes the caller sent behind its CONNECT head already belong to the tunnel and must
            // reach the server first.
            forward = head.substr(head.find("\r\n\r\n") + 4);
        } else if (target.rfind("http://", 0) == 0) {
            const std::size_t pathAt = target.find('/', 7);
            SplitAuthority(target.substr(7, pathAt == std::string::npos ? std::string::npos : pathAt - 7), host,
                           port, "80");
            Record(method + " " + target);
            // The server is asked in origin form, as a client going straight would ask it, without what was
            // the proxy's.
            forward = method + " " + (pathAt == std::string::npos ? "/" : target.substr(pathAt)) +
                      line.substr(lastSpace) + WithoutProxyFields(head.substr(lineEnd));
        } else {
            const char refused[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(caller, refused, sizeof refused - 1);
            return Forget(caller);
        }
        // The request is already recorded, so one whose target can't be reached still counts.
        const int server = ConnectTo(host, port);
        if (server < 0) {
            const char failed[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            SendAll(caller, failed, sizeof failed - 1);
            return Forget(caller);
        }
        {
            // Listing the server socket lets the destructor shut it down too.
            std::lock_guard guard(lock_);
            open_.push_back(server);
        }
        const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        // A tunnel's caller must see the 200 before any server byte. For plain http the server's
        // own response is the only answer.
        if ((method != "CONNECT" || SendAll(caller, established, sizeof established - 1)) &&
            SendAll(server, forward.data(), forward.size()))
            Relay(caller, server);
        Forget(server);
        Forget(caller);
    }

    // Both ways until either side ends: the other is ended with it.
    static void Relay(int a, int b) {
        char buffer[16384];
        pollfd both[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        for (;;) {
            if (::poll(both, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: poll also reports hang-ups and errors, and
                // recv then returns zero or less, which ends the relay.
                if (!both[i].revents)
                    continue;
                const ssize_t n = ::recv(both[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || !SendAll(both[1 - i].fd, buffer, static_cast<std::size_t>(n)))
                    return;
            }
        }
    }

    void Record(const std::string& asked) {
        std::lock_guard guard(lock_);
        asked_.push_back(asked);
    }

    int listener_{-1};
    int port_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    // Guards open_ and asked_; mutable so that the const readers can take it.
    mutable std::mutex lock_;
    // Callers and servers not yet closed; Forget is what closes them.
    std::vector<int> open_;
    std::vector<std::thread> connections_;
    std::vector<std::string> asked_;
    // Raised by connection threads without the lock, hence atomic.
    std::atomic<int> authorized_{0};
    std::atomic<int> challenged_{0};
    std::string credentials_;
};

} // namespace testproxy
