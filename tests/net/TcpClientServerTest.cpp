// tcpClient over both socket classes against the test server: key exchange, heartbeat, requests and the
// fault orders, each giving the result code the protocol names.

#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/SslSocket.h"
#include "tests/net/ProtocolSteps.h"
#include "tests/net/TestServerProcess.h"

using namespace protocol_steps;

namespace tcp_client_server_test {

namespace {

// One way to reach the test server. The listener text is the key for looking up its port, fenwa
// selects the kind of key exchange and request, and tls selects the socket class. In the TLS rows
// the host is also the name the certificate is checked against.
struct Endpoint {
    const char* listener; // "queued plain", ...
    bool fenwa;
    bool tls;
    const wchar_t* host;
};

// Later tests pick rows by position: 0 is the queued plain row and 2 the queued TLS row, so the
// order matters. The totals in the stats check also rest on there being four rows.
const Endpoint kEndpoints[] = {
    {"queued plain", false, false, L"127.0.0.1"},
    {"fenwa plain", true, false, L"127.0.0.1"},
    {"queued tls", false, true, L"127.0.0.1"},
    {"fenwa tls", true, true, L"localhost"},
};

// One listener for each row of kEndpoints. The ports are given as 0, and the tests ask the running
// server for the real ones through Port().
std::vector<std::string> AllListeners() {
    return {"--tcp", "queued:0", "--tcp", "fenwa:0", "--tcp", "queued:0:tls", "--tcp", "fenwa:0:tls"};
}

std::string MemberInfoBody() {
    return R"({"pid":"ZLM","app_key":"tw.example.qx","app_ver":"21","platform":"WINDOWS","device":"PC",)"
           R"("hid":"0A1B2C3D4E5F","mbid":"M000001","t":"20250102090503007"})";
}

std::string UseTimeBody() {
    return R"({"mem":"M000001","tavrin_token":"t","pid":"ZLM","app_key":"tw.example.qx","app_ver":"21",)"
           R"("platform":"WINDOWS","device":"PC","hid":"0A1B2C3D4E5F","mac":"0A1B2C3D4E5F","device_mode":"PC1",)"
           R"("app_ver_name":"1.0","ua":"","conn_type":"WIFI","platform_os":"Debian 12","ip":"127.0.0.1",)"
           R"("sdt":"2025-01-02 09:00:00","edt":"2025-01-02 10:00:00"})";
}

class ServerTest : public ::testing::Test {
protected:
    // SSL_CERT_FILE belongs to the whole process and outlives the test. A test that wants another
    // authority has to set it after this call, and a server without a CA file leaves the earlier
    // value in place.
    void StartServer(std::vector<std::string> arguments = AllListeners()) {
        server = std::make_unique<TestServerProcess>(std::move(arguments));
        ASSERT_TRUE(server->Ready());
        if (!server->CaFile().empty())
            ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
    }

    // A connected client; nothing when the connect failed.
    std::unique_ptr<tcpClient> Connect(const Endpoint& endpoint) {
        // Init takes the opposite of tls: true gives a plain socket, false a CSslSocket.
        auto client = std::make_unique<tcpClient>();
        if (!client->Init(!endpoint.tls))
            return nullptr;
        if (!client->Connect(endpoint.host, server->Port(endpoint.listener)))
            return nullptr;
        return client;
    }

    // Two results must both be good: the exchange itself has to succeed, and the server's reply
    // code has to be 00000. A refused key still counts as TCP_SUCCESS on the transport, as
    // FailedKeyExchanges shows.
    std::unique_ptr<tcpClient> ConnectKeyed(const Endpoint& endpoint) {
        auto client = Connect(endpoint);
        std::string code;
        if (!client || ExchangeKey(*client, endpoint.fenwa, code) != TCP_SUCCESS || code != "00000")
            return nullptr;
        return client;
    }

    // The client must not be null, so callers assert it first. It is taken by reference and left
    // empty, which lets a test assign the next connection to the same variable.
    static void Disconnect(std::unique_ptr<tcpClient>& client) {
        client->connected = 0;
        client->socket->Close();
        client->Release();
        client.reset();
    }

    // The request each connection answers with its default: member information or usage time.
    static int Request(tcpClient& client, bool fenwa, std::uint32_t queuedId, std::string& reply) {
        // The Fenwa request goes out under the operation's own fixed id and ignores queuedId; on
        // the queued connection the caller numbers the requests.
        if (fenwa)
            return Exchange(client, TCPOp::PostUseTime, TCPOp::PostUseTime.requestId, UseTimeBody(), reply);
        return Exchange(client, TCPOp::GetMemberInfo, queuedId, MemberInfoBody(), reply);
    }

    std::unique_ptr<TestServerProcess> server;
};

} // namespace

// Each of the four connections makes three exchanges, namely key, heartbeat and request, which
// gives the 4 keyed and 12 requests in the expected stats. An exchange added to the loop changes
// that line.
TEST_F(ServerTest, EveryConnectionKindKeysBeatsAndAnswers) {
    StartServer();
    for (const Endpoint& endpoint : kEndpoints) {
        SCOPED_TRACE(endpoint.listener);
        auto client = Connect(endpoint);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->connected, 1);
        EXPECT_EQ(client->port, server->Port(endpoint.listener));

        std::string code;
        ASSERT_EQ(ExchangeKey(*client, endpoint.fenwa, code), TCP_SUCCESS);
        EXPECT_EQ(code, "00000");
        EXPECT_EQ(client->sessionKey.size(), 32u);

        // The queued heartbeat takes id 1 and the request after it id 2, while the Fenwa one uses
        // the operation's fixed id.
        const TCPOperation beat = endpoint.fenwa ? TCPOp::FenwaHeartbeat : TCPOp::QueuedHeartbeat;
        std::string reply;
        ASSERT_EQ(Exchange(*client, beat, endpoint.fenwa ? beat.requestId : 1, BuildHeartbeatBody(Identity()), reply),
                  TCP_SUCCESS);
        EXPECT_EQ(ReplyCode(reply), "00000") << reply;

        ASSERT_EQ(Request(*client, endpoint.fenwa, 2, reply), TCP_SUCCESS);
        EXPECT_EQ(ReplyCode(reply), "00000") << reply;
        Disconnect(client);
    }
    // The server sees the last close a moment after the client has made it. The TLS connects were
    // judged by their staples, without the CRL.
    const std::string expected = "stats connections=4 open=0 keyed=4 requests=12 refused=0 crl=0";
    std::string stats;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The stats are fetched anew on each pass until they match or 30 s have gone by. The last text
    // is kept, so a failure prints what the server really counted.
    while ((stats = server->Order("stats")) != expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stats, expected);
}

TEST_F(ServerTest, AnswerFromTheDataFolderIsTrimmed) {
    // The process id in the name keeps test processes running side by side out of each other's
    // folder.
    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("qx-data-" + std::to_string(::getpid()));
    std::filesystem::create_directories(data / "tcp");
    // The name is the api number and version of the member information request. The stream is a
    // temporary that closes at the end of the statement, so the file is complete before the server
    // starts. The leading spaces and the line end are what the client must strip.
    std::ofstream(data / "tcp" / "229-1.json", std::ios::binary) << "  {\"code\":\"00000\",\"t\":\"公告\"}\r\n";
    StartServer({"--data", data.string(), "--tcp", "queued:0", "--tcp", "queued:0:tls"});
    for (const Endpoint& endpoint : {kEndpoints[0], kEndpoints[2]}) {
        auto client = ConnectKeyed(endpoint);
        ASSERT_TRUE(client);
        std::string reply;
        ASSERT_EQ(Request(*client, false, 1, reply), TCP_SUCCESS);
        EXPECT_EQ(reply, "{\"code\":\"00000\",\"t\":\"公告\"}");
        Disconnect(client);
    }
    std::filesystem::remove_all(data);
}

TEST_F(ServerTest, FaultOrdersGiveTheirResultCodes) {
    struct Case {
        const char* order;
        int answeredFirst; // exchanges that succeed before the faulty one
        // What the faulty exchange itself must return; the exchanges before it must all succeed.
        int result;
        const char* code; // expected reply code on success, or nullptr for an empty body
        // 0 leaves the client's receive time-out as it is.
        DWORD receiveTimeoutMs;
    };
    // With "close-after 2" the requests with ids 1 and 2 are answered and id 3 fails. A stall of
    // 300 ms is merely slow, while 3000 ms outlasts the 800 ms time-out and fails. An error code
    // from the server is still a successful exchange, and an unknown encoding succeeds with an
    // empty body.
    const Case cases[] = {
        {"close-after 0", 0, TCP_RECEIVE_FAILED, nullptr, 0},
        {"close-after 2", 2, TCP_RECEIVE_FAILED, nullptr, 0},
        {"stall 300", 0, TCP_SUCCESS, "00000", 0},
        {"stall 3000", 0, TCP_RECEIVE_FAILED, nullptr, 800},
        {"bad-magic", 0, TCP_BAD_HEADER, nullptr, 0},
        {"oversized", 0, TCP_RECEIVE_FAILED, nullptr, 0},
        {"bad-body", 0, TCP_DECRYPT_FAILED, nullptr, 0},
        {"truncate", 0, TCP_RECEIVE_FAILED, nullptr, 0},
        {"error 90085", 0, TCP_SUCCESS, "90085", 0},
        {"encoding 5", 0, TCP_SUCCESS, nullptr, 0},
    };
    StartServer();
    for (const Endpoint& endpoint : kEndpoints) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(endpoint.listener) + ": " + c.order);
            auto client = ConnectKeyed(endpoint);
            ASSERT_TRUE(client);
            // Set after the key exchange, so the short wait applies to the requests alone.
            if (c.receiveTimeoutMs)
                client->socket->SetSockOpt(SO_RCVTIMEO, &c.receiveTimeoutMs, sizeof(DWORD), SOL_SOCKET);
            // The api numbers of the two operations Request sends, 127 for usage time and 229 for
            // member information. The order is given once the connection is keyed and names the
            // api, so the key exchange is neither hit nor counted.
            const std::string api = endpoint.fenwa ? "127" : "229";
            ASSERT_EQ(server->Order(std::string("fault ") + c.order + " api=" + api), "ok");

            std::string reply;
            std::uint32_t id = 1;
            for (int i = 0; i < c.answeredFirst; ++i)
                ASSERT_EQ(Request(*client, endpoint.fenwa, id++, reply), TCP_SUCCESS);
            // The old text shows that the reply is emptied even when the exchange fails.
            reply = "stale";
            // That a refused length is refused without waiting for the body is shown against a
            // scripted peer (TcpClientWireTest); here the server's faults give their codes.
            EXPECT_EQ(Request(*client, endpoint.fenwa, id, reply), c.result);
            if (c.code)
                EXPECT_EQ(ReplyCode(reply), c.code) << reply;
            else
                EXPECT_EQ(reply, "");
            Disconnect(client);
            // Without this the fault could carry over into the next case.
            ASSERT_EQ(server->Order("clear"), "ok");
        }
    }
}

TEST_F(ServerTest, FailedKeyExchanges) {
    StartServer();
    for (const Endpoint& endpoint : kEndpoints) {
        SCOPED_TRACE(endpoint.listener);
        // Api 1 is the key exchange on both kinds of connection, so the fault must be in place
        // before ExchangeKey runs.
        ASSERT_EQ(server->Order("fault error 90001 api=1"), "ok");
        auto client = Connect(endpoint);
        ASSERT_TRUE(client);
        std::string code;
        EXPECT_EQ(ExchangeKey(*client, endpoint.fenwa, code), TCP_SUCCESS);
        EXPECT_EQ(code, "90001");
        Disconnect(client);

        // No clear comes between the two orders: the new one has to govern the next key exchange
        // by itself.
        ASSERT_EQ(server->Order("fault close-after 0 api=1"), "ok");
        client = Connect(endpoint);
        ASSERT_TRUE(client);
        EXPECT_EQ(ExchangeKey(*client, endpoint.fenwa, code), TCP_RECEIVE_FAILED);
        Disconnect(client);
    }
}

TEST_F(ServerTest, TlsRecordLargerThanTheReadIsHandedOutInPieces) {
    StartServer();
    auto client = Connect(kEndpoints[2]);
    ASSERT_TRUE(client);
    // The reply frame (header and body) arrives as one record; reading 14 bytes leaves the body pending.
    const TCPIdentity identity = Identity();
    // One stamp serves both the session key and the body, since a second TimeStamp() call could
    // give another value.
    const std::string times = TimeStamp();
    ASSERT_EQ(VXPCrypto::Instance().MakeSessionKey(client->sessionKey, identity.pid, identity.ver, identity.os, times,
                                                   identity.app),
              0);
    ASSERT_EQ(client->Send({0, 0, TCP_ENCODING_PLAIN, 1, 2, 0}, BuildKeyExchangeBody(identity, times)), TCP_SUCCESS);
    TCPReplyHeaderBytes head{};
    // 14 bytes are the whole reply header: 4 of magic, 5 that follow it, 1 for the encoding and 4
    // for the body length.
    ASSERT_EQ(client->socket->Receive(head.data(), 14), 14);
    const TCPReplyHeader header = DecodeReplyHeader(head);
    ASSERT_TRUE(header.HasMagic());
    std::string body(1000, '\0');
    // The buffer is larger than the body, so the call must return the pending bytes at once with
    // their true count instead of waiting for 1000.
    ASSERT_EQ(client->socket->Receive(body.data(), 1000), static_cast<int>(header.bodyLength));
    Disconnect(client);
}

TEST_F(ServerTest, LargeRequestCrossesSeveralTlsRecords) {
    StartServer();
    for (const Endpoint& endpoint : {kEndpoints[0], kEndpoints[2]}) {
        auto client = ConnectKeyed(endpoint);
        ASSERT_TRUE(client);
        std::string body = R"({"device":"PC","hid":"0A1B2C3D4E5F","list":[)";
        // Each number has six digits, so the list alone comes to 20000 * 9 - 1 = 179999
        // characters, far beyond the 16384 bytes a single TLS record can carry.
        for (int i = 0; i < 20000; ++i)
            body += (i ? ",\"" : "\"") + std::to_string(100000 + i) + "\"";
        body += R"(],"mem":"M000001","pid":"ZLM","platform":"WINDOWS","times":"20250102090503007"})";
        ASSERT_GT(body.size(), 100000u);
        std::string reply;
        ASSERT_EQ(Exchange(*client, TCPOp::SetMainForceCommonUse, 1, body, reply), TCP_SUCCESS);
        EXPECT_EQ(ReplyCode(reply), "00000");
        Disconnect(client);
    }
}

TEST_F(ServerTest, TlsRefusesAnotherHostsCertificate) {
    StartServer({"--tcp", "queued:0:tls", "--cert-name", "other.example"});
    // StartServer has already made the server's authority known, so the name is what fails here,
    // for an address as well as for a host name.
    for (const wchar_t* host : {L"127.0.0.1", L"localhost"}) {
        tcpClient client;
        ASSERT_TRUE(client.Init(false));
        EXPECT_FALSE(client.Connect(host, server->Port("queued tls")));
        EXPECT_EQ(client.connected, 0);
        EXPECT_EQ(GetLastError(), CERT_E_CN_NO_MATCH);
        // The cast holds because Init(false) created a CSslSocket. The socket keeps the same error
        // that GetLastError reports.
        EXPECT_EQ(static_cast<CSslSocket*>(client.socket.get())->LastError(), CERT_E_CN_NO_MATCH);
    }
}

TEST_F(ServerTest, TlsRefusesAnUnknownAuthority) {
    StartServer({"--tcp", "queued:0:tls"});
    // This has to follow StartServer, which points the variable at the server's own CA file. A
    // path that does not exist leaves no root to vouch for the certificate.
    const std::string missing = server->CertDir() + "/no-such-ca.pem";
    ::setenv("SSL_CERT_FILE", missing.c_str(), 1);
    tcpClient client;
    ASSERT_TRUE(client.Init(false));
    EXPECT_FALSE(client.Connect(L"127.0.0.1", server->Port("queued tls")));
    EXPECT_EQ(GetLastError(), CERT_E_UNTRUSTEDROOT);
    // A send on a socket without a session is a failed send.
    EXPECT_EQ(client.Send({1, 0, TCP_ENCODING_AES, 2, 1, 0}, "x"), TCP_SEND_FAILED);
}

TEST_F(ServerTest, TlsRefusesAServerWithoutTls12) {
    // One version below 1.2 and one above it: the client must refuse both.
    for (const char* version : {"1.1", "1.3"}) {
        SCOPED_TRACE(version);
        StartServer({"--tcp", "queued:0:tls", "--tls-version", version});
        tcpClient client;
        ASSERT_TRUE(client.Init(false));
        EXPECT_FALSE(client.Connect(L"127.0.0.1", server->Port("queued tls")));
        EXPECT_NE(GetLastError(), 0u);
        // Ends this server before the next pass starts another; otherwise StartServer would launch
        // the new one while the old still ran.
        server.reset();
    }
}

TEST_F(ServerTest, TlsConnectByAddressChecksTheAddressName) {
    StartServer({"--tcp", "queued:0:tls"});
    // Connecting by sockaddr passes no host name, so the certificate has to match the address
    // itself.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->Port("queued tls")));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    CSslSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect(reinterpret_cast<const sockaddr*>(&address), sizeof address));
    EXPECT_TRUE(socket.IsEstablished());
    socket.Close();
    EXPECT_FALSE(socket.IsEstablished());
}

TEST_F(ServerTest, TlsClientConnectsAgainAfterAFailedHandshake) {
    // The Fenwa connection keeps its client after a failed connect and tries the next server with it.
    StartServer({"--tcp", "queued:0", "--tcp", "queued:0:tls"});
    // The same client makes both connects with a single Init, so nothing of the failed handshake
    // may remain in its socket.
    tcpClient client;
    ASSERT_TRUE(client.Init(false));
    // The TCP connect to the plain listener succeeds; its handshake does not.
    EXPECT_FALSE(client.Connect(L"127.0.0.1", server->Port("queued plain")));
    ASSERT_TRUE(client.Connect(L"127.0.0.1", server->Port("queued tls"))) << GetLastError();
    std::string code;
    // A key exchange shows that the second session really carries data, not just that its
    // handshake ended well.
    EXPECT_EQ(ExchangeKey(client, false, code), TCP_SUCCESS);
    EXPECT_EQ(code, "00000");
}

} // namespace tcp_client_server_test
