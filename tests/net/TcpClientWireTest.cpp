// tcpClient against a scripted loopback peer: the bytes of a request on the wire, and replies that
// arrive in pieces, break the frame, time out or end early.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/HostLookup.h"
#include "net/SslSocket.h"
#include "net/tcpClient.h"

namespace tcp_client_wire_test {

namespace {

using namespace std::chrono_literals;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

// Accepts one connection, reads the request bytes it is told to expect, then plays its steps.
class ScriptedPeer {
public:
    struct Step {
        std::string bytes;
        int pauseMs{0};
        bool close{false};
    };

    // A backlog of 0 or less: listen only, never accept (a negative one does not even listen).
    ScriptedPeer(std::size_t requestBytes, std::vector<Step> steps, int backlog = 4) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (backlog >= 0)
            ::listen(m_listener, backlog);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (backlog > 0)
            m_thread = std::thread([this, requestBytes, steps = std::move(steps)] { Play(requestBytes, steps); });
    }

    ~ScriptedPeer() {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    int Port() const { return m_port; }

    // True once the peer stopped holding an open connection on its own: a client that returned
    // before that did not wait for it to end the stream.
    bool GaveUp() const { return m_gaveUp; }

    // What the client sent, once the script has run.
    std::string Received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    static bool WaitReadable(int fd, int timeoutMs) {
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, timeoutMs) == 1;
    }

    void Play(std::size_t requestBytes, const std::vector<Step>& steps) {
        if (!WaitReadable(m_listener, 5000))
            return;
        const int peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        char buffer[4096];
        while (m_received.size() < requestBytes && WaitReadable(peer, 5000)) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
        bool open = true;
        for (const Step& step : steps) {
            if (step.pauseMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
            if (!step.bytes.empty())
                ::send(peer, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
            if (step.close) {
                ::close(peer);
                open = false;
                break;
            }
        }
        if (open) {
            // Stay until the client is done with the connection; the deadline only keeps a faulty
            // client from holding the test for ever.
            const auto deadline = std::chrono::steady_clock::now() + kHoldDeadline;
            for (;;) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    m_gaveUp = true;
                    break;
                }
                if (WaitReadable(peer, 100) && ::recv(peer, buffer, sizeof buffer, 0) <= 0)
                    break;
            }
            ::close(peer);
        }
    }

    static constexpr auto kHoldDeadline = std::chrono::seconds(60);

    int m_listener{-1};
    int m_port{0};
    std::atomic<bool> m_gaveUp{false};
    std::string m_received;
    std::thread m_thread;
};

std::unique_ptr<tcpClient> ConnectedClient(int port) {
    auto client = std::make_unique<tcpClient>();
    if (!client->Init(true) || !client->Connect(L"127.0.0.1", port))
        return nullptr;
    return client;
}

const std::string kReplyMagic = Bytes({0x88, 0x02, 0x52, 0x52});

} // namespace

TEST(TcpClientWire, RequestFramesOnTheWire) {
    struct Case {
        TCPRequestHeader header;
        std::string body;
        std::string wire;
    };
    const std::string body(32, 'B');
    const Case cases[] = {
        {{1004, 0, 3, 139, 4, 0},
         body,
         Bytes({0x88, 0x02, 0x52, 0x52, 0x00, 0x00, 0x03, 0xEC, 0x00, 0x03,
                0x00, 0x00, 0x00, 0x8B, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20}) +
             body},
        // An empty body still sends the whole header, with length 0.
        {{1002, 0, 3, 2, 1, 0}, "", Bytes({0x88, 0x02, 0x52, 0x52, 0x00, 0x00, 0x03, 0xEA, 0x00, 0x03,
                                           0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer(c.wire.size(), {});
        auto client = ConnectedClient(peer.Port());
        ASSERT_TRUE(client);
        ASSERT_EQ(client->Send(c.header, c.body), TCP_SUCCESS);
        client->socket->Close();
        EXPECT_EQ(peer.Received(), c.wire);
    }
}

TEST(TcpClientWire, RepliesOfEveryShape) {
    // AES-256-ECB of "0123456789abcdef" under "0123456789abcdef0123456789abcdef" (openssl enc).
    const std::string cipher =
        Bytes({0xf8, 0x3c, 0x9a, 0x60, 0xdc, 0x0c, 0xdb, 0x98, 0x21, 0x9f, 0x79, 0xd6, 0xd5, 0xdb, 0x16, 0x35,
               0x8a, 0xa3, 0x62, 0x41, 0xfd, 0xe8, 0xdf, 0x05, 0x4d, 0xc3, 0x25, 0xc6, 0xc6, 0x95, 0xb8, 0x9e});
    const std::string id = Bytes({0, 0, 3, 0xEC, 0});
    using Step = ScriptedPeer::Step;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int result;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"header in pieces of 5 and 9",
         {{kReplyMagic + Bytes({0}), 0}, {Bytes({0, 3, 0xEC, 0, 0, 0, 0, 0, 7}), 50}, {"{\"a\":1}", 0}},
         TCP_SUCCESS,
         "{\"a\":1}"},
        {"encrypted body", {{kReplyMagic + id + Bytes({3, 0, 0, 0, 32}) + cipher}}, TCP_SUCCESS, "0123456789abcdef"},
        {"white space around the object",
         {{kReplyMagic + id + Bytes({0, 0, 0, 0, 11}) + "  {\"x\":1}\r\n"}},
         TCP_SUCCESS,
         "{\"x\":1}"},
        {"wrong magic", {{Bytes({0x88, 0x02, 0x52, 0x53}) + id + Bytes({0, 0, 0, 0, 2}) + "{}"}}, TCP_BAD_HEADER, ""},
        {"encrypted but empty", {{kReplyMagic + id + Bytes({3, 0, 0, 0, 0})}}, TCP_DECRYPT_FAILED, ""},
        {"encrypted body cut to a partial block",
         {{kReplyMagic + id + Bytes({3, 0, 0, 0, 31}) + cipher.substr(0, 31)}},
         TCP_DECRYPT_FAILED,
         ""},
        {"unknown encoding", {{kReplyMagic + id + Bytes({5, 0, 0, 0, 4}) + "abcd"}}, TCP_SUCCESS, ""},
        {"end of stream in the header", {{kReplyMagic + Bytes({0, 0}), 0, true}}, TCP_RECEIVE_FAILED, ""},
        {"end of stream in the body",
         {{kReplyMagic + id + Bytes({0, 0, 0, 0, 20}) + "{\"half\":", 0, true}},
         TCP_RECEIVE_FAILED,
         ""},
        {"length beyond any body", {{kReplyMagic + id + Bytes({0, 0, 0x80, 0, 1})}}, TCP_RECEIVE_FAILED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(20, c.steps);
        auto client = ConnectedClient(peer.Port());
        ASSERT_TRUE(client);
        client->sessionKey = "0123456789abcdef0123456789abcdef";
        ASSERT_EQ(client->Send({1004, 0, 3, 139, 4, 0}, ""), TCP_SUCCESS);
        // No time-out: a reply the client cannot finish must be given up at once, not waited for.
        const DWORD noTimeout = 0;
        ASSERT_TRUE(client->socket->SetSockOpt(SO_RCVTIMEO, &noTimeout, sizeof noTimeout, SOL_SOCKET));
        std::string body = "stale";
        EXPECT_EQ(client->Receive(body), c.result);
        EXPECT_FALSE(peer.GaveUp());
        EXPECT_EQ(body, c.body);
        client->socket->Close();
    }
}

TEST(TcpClientWire, BackToBackRepliesComeOutOneAtATime) {
    auto frame = [](const std::string& body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        return kReplyMagic + Bytes({0, 0, 0, 1, 0, 0}) +
               Bytes({int(n >> 24), int((n >> 16) & 255), int((n >> 8) & 255), int(n & 255)}) + body;
    };
    const std::string large = "{\"d\":\"" + std::string(10000, 'L') + "\"}";
    const std::string small1 = "{\"n\":1}";
    const std::string small2 = "{\"n\":2}";
    // Two replies in one segment, then a large one split where a header ends and mid-body.
    const std::string third = frame(large);
    ScriptedPeer peer(20, {{frame(small1) + frame(small2) + third.substr(0, 14)},
                           {third.substr(14, 5000), 30},
                           {third.substr(5014), 30}});
    auto client = ConnectedClient(peer.Port());
    ASSERT_TRUE(client);
    ASSERT_EQ(client->Send({1, 0, 0, 2, 1, 0}, ""), TCP_SUCCESS);
    for (const std::string* expected : {&small1, &small2, &large}) {
        std::string body;
        ASSERT_EQ(client->Receive(body), TCP_SUCCESS);
        EXPECT_EQ(body, *expected);
    }
    client->socket->Close();
}

TEST(TcpClientWire, SilentPeerTimesOut) {
    ScriptedPeer peer(20, {});
    auto client = ConnectedClient(peer.Port());
    ASSERT_TRUE(client);
    const DWORD timeoutMs = 300;
    ASSERT_TRUE(client->socket->SetSockOpt(SO_RCVTIMEO, &timeoutMs, sizeof timeoutMs, SOL_SOCKET));
    ASSERT_EQ(client->Send({1, 0, 3, 2, 1, 0}, ""), TCP_SUCCESS);
    std::string body;
    EXPECT_EQ(client->Receive(body), TCP_RECEIVE_FAILED);
    EXPECT_FALSE(peer.GaveUp()); // the time-out ended the wait, not the end of the stream
    client->socket->Close();
}

TEST(TcpClientWire, WithoutSocketNothingIsSent) {
    tcpClient client;
    std::string body;
    EXPECT_EQ(client.Send({1, 0, 3, 2, 1, 0}, "x"), TCP_NO_SOCKET);
    EXPECT_EQ(client.Receive(body), TCP_NO_SOCKET);
    EXPECT_FALSE(client.Connect(L"127.0.0.1", 1));
    EXPECT_EQ(client.connected, 0);
}

TEST(TcpClientWire, SendToAPeerThatLeftFailsWithoutSignal) {
    ScriptedPeer peer(0, {{"", 0, true}});
    auto client = ConnectedClient(peer.Port());
    ASSERT_TRUE(client);
    peer.Received(); // the peer has closed
    const std::string body(64 * 1024, 'x');
    // The first send may still be taken before the peer's reset arrives.
    int result = TCP_SUCCESS;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (result == TCP_SUCCESS && std::chrono::steady_clock::now() < deadline) {
        result = client->Send({1, 0, 3, 2, 1, 0}, body);
        if (result == TCP_SUCCESS)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(result, TCP_SEND_FAILED);
}

TEST(TcpClientWire, AHostLookupThatNeverAnswersEndsAtTheConnectBound) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    SetHostResolver([released](const std::string&, unsigned, std::vector<sockaddr_in>&) {
        released.wait(); // a dead name server
        return EHOSTUNREACH;
    });
    tcpClient client;
    ASSERT_TRUE(client.Init(true));
    const DWORD boundMs = 200;
    ASSERT_TRUE(client.socket->SetSockOpt(SO_SNDTIMEO, &boundMs, sizeof boundMs, SOL_SOCKET));
    EXPECT_FALSE(client.Connect(L"server.invalid", 443));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ETIMEDOUT));
    release->set_value();
    SetHostResolver({});

    std::vector<sockaddr_in> addresses;
    int error = 0;
    ASSERT_TRUE(ResolveHost("127.0.0.1", 80, std::chrono::milliseconds(0), addresses, error));
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(ntohs(addresses[0].sin_port), 80);
}

TEST(TcpClientWire, ConnectFailuresAreBounded) {
    // Nobody listens on a port taken from a closed listener.
    int port = 0;
    {
        ScriptedPeer closed(0, {}, -1);
        port = closed.Port();
    }
    tcpClient refused;
    ASSERT_TRUE(refused.Init(true));
    EXPECT_FALSE(refused.Connect(L"127.0.0.1", port));
    EXPECT_EQ(refused.connected, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ECONNREFUSED));

    // A listener whose queue is full never completes the connect; the send time-out bounds it.
    ScriptedPeer full(0, {}, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(full.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // The queue is full once the first filler's connect has completed, however long a loaded machine takes.
    pollfd first{fillers[0], POLLOUT, 0};
    ASSERT_EQ(::poll(&first, 1, 30000), 1);
    tcpClient stuck;
    ASSERT_TRUE(stuck.Init(true));
    // Only this bound ends the connect with ETIMEDOUT; the system's own would take minutes and say so too,
    // but the suite's time-out comes first.
    const DWORD connectBoundMs = 500;
    ASSERT_TRUE(stuck.socket->SetSockOpt(SO_SNDTIMEO, &connectBoundMs, sizeof connectBoundMs, SOL_SOCKET));
    EXPECT_FALSE(stuck.Connect(L"127.0.0.1", full.Port()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ETIMEDOUT));
    for (int fd : fillers)
        ::close(fd);

    // A TLS client meeting a peer that does not speak TLS fails the handshake, promptly.
    ScriptedPeer plain(1, {{"HTTP/1.0 400 Bad Request\r\n\r\n", 0, true}});
    tcpClient tls;
    ASSERT_TRUE(tls.Init(false));
    EXPECT_FALSE(tls.Connect(L"127.0.0.1", plain.Port()));
    EXPECT_FALSE(static_cast<CSslSocket*>(tls.socket.get())->IsEstablished());
    EXPECT_NE(GetLastError(), 0u);
}

} // namespace tcp_client_wire_test
