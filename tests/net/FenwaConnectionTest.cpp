// The Fenwa connection against the test server: round-robin connect, key exchange, requests through the
// Big5 conversion, and the heartbeat that destroys a failing client.

#include <gtest/gtest.h>

#include <chrono>

#include <thread>

#include <atomic>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/CheckConnect.h"
#include "net/FenwaConnection.h"
#include "net/RequestIdentity.h"
#include "net/VXP.h"
#include "net/VXPSocketManager.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "tests/net/ConnectionTestSupport.h"
#include "tests/net/TestServerProcess.h"
#include "tests/platform/JoiningThread.h"

namespace fenwa_connection_test {

namespace {

namespace fs = std::filesystem;

// Binding with port 0 lets the kernel pick a free port, and getsockname reads it back. The socket
// never listens and is closed at once, so a connect to that port is refused as long as no other
// process takes it.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order and must be turned round for the host.
    return ntohs(address.sin_port);
}

// Skips the eight characters of the marker and takes the next five: {"code":"90123"} gives 90123.
// A reply without a code gives an empty string.
std::string Code(const std::string& reply) {
    const std::size_t at = reply.find("\"code\":\"");
    return at == std::string::npos ? std::string() : reply.substr(at + 8, 5);
}

// The client, the server list and the next index belong to the process, not to the fixture. SetUp
// therefore resets them and TearDown closes the client, so that one test's connection does not
// leak into the next.
class FenwaConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The key exchange reads the program folder's settings on the connection's thread: the folder's turn is
        // taken here, before the test's waits start counting.
        platform::GetProgramFolder();
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
        char folder[] = "/tmp/qx-fenwa-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        fs::create_directories(m_folder / "SYS" / "SET");
        // From here on the identity names the temporary folder, so the override file the tests
        // write under SYS/SET is the one that is looked up.
        conntest::UseKnownMachine(m_folder);

        // One process offers both a plain and a TLS listener; tests pick one by asking for its
        // port by name.
        m_server =
            std::make_unique<TestServerProcess>(std::vector<std::string>{"--tcp", "fenwa:0", "--tcp", "fenwa:0:tls"});
        ASSERT_TRUE(m_server->Ready());
        ::setenv("SSL_CERT_FILE", m_server->CaFile().c_str(), 1);
        VXP::GetVXPInfo().fenwaServers.clear();
        VXP::GetVXPInfo().connectedFenwaServer = 0;
        ResetFenwaNextIndex();
    }
    void TearDown() override {
        // The client is closed while the server still runs, and the folder is removed last.
        CloseFenwaClient();
        m_server.reset();
        fs::remove_all(m_folder);
    }

    // The override file that makes the sockets plain.
    void UsePlainSockets() { std::ofstream(m_folder / "SYS" / "SET" / "VXP.ini") << "[SYS]\r\nKWQ=127.0.0.1:1\r\n"; }

    // The steps depend on each other, and && stops at the first that fails: create the client,
    // connect it, then exchange keys. The server list is cut to this one entry, so the connect
    // cannot land on a server left from an earlier call.
    bool ConnectKeyed(const wchar_t* host, int port) {
        VXP::GetVXPInfo().fenwaServers = {{host, port, 1, 0}};
        CString code;
        CString error;
        return CreateFenwaClient() && ConnectFenwa() && FenwaExchangeKey(code, error) && code == L"00000";
    }

    fs::path m_folder;
    std::unique_ptr<TestServerProcess> m_server;
};

TEST_F(FenwaConnectionTest, ConnectGoesRoundTheServersAndStartsAgainAtTheFirst) {
    UsePlainSockets();
    // Two dead ports stand before the live one, so it takes three calls to get through.
    VXP::GetVXPInfo().fenwaServers = {{L"127.0.0.1", ClosedPort(), 1, 0},
                                      {L"127.0.0.1", ClosedPort(), 1, 0},
                                      {L"127.0.0.1", m_server->Port("fenwa plain"), 1, 0}};
    ASSERT_TRUE(CreateFenwaClient());
    // One call tries one server only and moves the index on even when it fails, here from 0 to 1.
    EXPECT_FALSE(ConnectFenwa());
    EXPECT_EQ(FenwaNextIndex(), 1);
    EXPECT_EQ(checkconnect::GetCheckConnectInfo().fenwaState, 0);
    EXPECT_FALSE(ConnectFenwa());
    EXPECT_TRUE(ConnectFenwa());
    EXPECT_EQ(VXP::GetVXPInfo().connectedFenwaServer, 2);
    // The third call connected to entry 2, the last of three, so the index wraps to 0.
    EXPECT_EQ(FenwaNextIndex(), 0);
    EXPECT_EQ(checkconnect::GetCheckConnectInfo().fenwaState, 1);
}

TEST_F(FenwaConnectionTest, EmptyServerListNeverConnects) {
    // With no entries there is nothing to index; the call must fail before it reaches for a
    // server.
    EXPECT_FALSE(ConnectFenwa());
}

TEST_F(FenwaConnectionTest, KeyedConnectionServesRequestsAndHeartbeats) {
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "tls");
        if (plain)
            UsePlainSockets();
        else
            fs::remove(m_folder / "SYS" / "SET" / "VXP.ini");
        // The presence of the override file has to agree with the port chosen: a plain socket for
        // the plain listener, TLS for the other.
        ASSERT_TRUE(ConnectKeyed(L"localhost", m_server->Port(plain ? "fenwa plain" : "fenwa tls")));
        EXPECT_TRUE(FenwaHeartbeat());
        std::string reply;
        // The Chinese text takes the body through the Big5 conversion; an ASCII body would look
        // the same either way.
        ASSERT_TRUE(FenwaExchange(TCPOp::PostUseTime, L"{\"pid\":\"ZLM\",\"note\":\"台積電\"}", reply));
        EXPECT_EQ(Code(reply), "00000");
        CloseFenwaClient();
    }
    // The same server handled both rounds, so the zero covers the plain and the TLS requests
    // together.
    EXPECT_EQ(m_server->Order("stats").find("refused=0") != std::string::npos, true) << m_server->Order("stats");
}

TEST_F(FenwaConnectionTest, HardwareIdCarriesTheUuidWithoutDashesAndLeavesTheSharedOneAsItWas) {
    // Twelve characters of hardware id are followed by the 32 hex digits of the UUID, 44 in all.
    EXPECT_EQ(FormFenwaHardwareId(), CString(L"0A1B2C3D4E5F12345678abcdef0123456789abcdef01"));
    EXPECT_EQ(GetRequestIdentity().machineUuid, CString(L"12345678-abcd-ef01-2345-6789abcdef01"));
}

TEST_F(FenwaConnectionTest, FailedHeartbeatDestroysTheClientAndRequestsFailAtOnce) {
    UsePlainSockets();
    ASSERT_TRUE(ConnectKeyed(L"127.0.0.1", m_server->Port("fenwa plain")));
    // The error is tied to api 2, the heartbeat, so the key exchange before it is unaffected.
    ASSERT_EQ(m_server->Order("fault error 90001 api=2"), "ok");
    EXPECT_FALSE(FenwaHeartbeat());
    EXPECT_FALSE(IsFenwaConnected());
    EXPECT_EQ(checkconnect::GetCheckConnectInfo().fenwaState, 0);

    // The server's count of requests read; its count of open connections follows the close on its own time.
    auto requests = [&] {
        // "requests=" is nine characters long, so the number starts right after it.
        const std::string stats = m_server->Order("stats");
        return std::atol(stats.c_str() + stats.find("requests=") + 9);
    };
    const long before = requests();
    // The reply is filled beforehand so that the check below proves a failed exchange empties it.
    std::string reply = "stale";
    EXPECT_FALSE(FenwaExchange(TCPOp::GetPortfolio, L"{}", reply));
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(requests(), before) << "nothing was sent";
}

TEST_F(FenwaConnectionTest, FailedExchangeEndsTheConnectionSoNoReplyIsReadOneBehind) {
    UsePlainSockets();
    ASSERT_TRUE(ConnectKeyed(L"127.0.0.1", m_server->Port("fenwa plain")));
    // The reply after the bad header is still on the wire: on the same client it would answer the next request.
    ASSERT_EQ(m_server->Order("fault bad-magic api=105"), "ok");
    std::string reply;
    EXPECT_FALSE(FenwaExchange(TCPOp::GetPortfolio, L"{}", reply));
    EXPECT_FALSE(IsFenwaConnected());

    // A new client means a new connection, and the leftover reply stays behind on the old one.
    ASSERT_TRUE(ConnectKeyed(L"127.0.0.1", m_server->Port("fenwa plain")));
    ASSERT_EQ(m_server->Order("fault error 90123 api=127"), "ok");
    // True means that a reply came back, not that the server agreed: the code 90123 still has to
    // be read from the body.
    ASSERT_TRUE(FenwaExchange(TCPOp::PostUseTime, L"{}", reply));
    EXPECT_EQ(Code(reply), "90123") << "the answer is the usage-time request's own";
}

TEST_F(FenwaConnectionTest, RequestsSendTheAddressOfTheSocketConnectedToTheServer) {
    UsePlainSockets();
    ASSERT_TRUE(ConnectKeyed(L"127.0.0.1", m_server->Port("fenwa plain")));
    // Both functions must give the loopback address, the local end of this connection, and not the
    // address of some other network interface.
    EXPECT_EQ(FenwaLocalAddress(), CString(L"127.0.0.1"));
    EXPECT_EQ(GetLocalIPAddress(), CString(L"127.0.0.1"));
    CloseFenwaClient();
    EXPECT_TRUE(FenwaLocalAddress().IsEmpty());
}

TEST_F(FenwaConnectionTest, TheAddressIsReadWhileAnExchangeWaitsForItsReply) {
    UsePlainSockets();
    ASSERT_TRUE(ConnectKeyed(L"127.0.0.1", m_server->Port("fenwa plain")));
    auto requests = [&] {
        const std::string stats = m_server->Order("stats");
        return std::atol(stats.c_str() + stats.find("requests=") + 9);
    };
    const long before = requests();
    // The stall of 60 seconds outlasts the 30-second wait below, so the exchange is still held
    // when the address is read.
    ASSERT_EQ(m_server->Order("fault stall 60000 api=105"), "ok");
    // Written by the exchange's thread and read by the test's, hence atomic.
    std::atomic<bool> exchangeEnded{false};
    // Dropping the server is what ends the held exchange. The second callable gives the thread
    // helper that means in case ASSERT_GT leaves the test early; otherwise the exchange could keep
    // the join waiting.
    testsupport::JoiningThread exchange(
        [&] {
            std::string reply;
            FenwaExchange(TCPOp::GetPortfolio, L"{}", reply);
            exchangeEnded = true;
        },
        [&] { m_server.reset(); });
    // The request count rises only once the server has the request, so this waits until the
    // exchange is really under way instead of trusting a fixed pause.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (requests() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(requests(), before) << "the exchange is waiting for its reply";
    EXPECT_EQ(GetLocalIPAddress(), CString(L"127.0.0.1"));
    EXPECT_FALSE(exchangeEnded) << "the address did not wait for the exchange";
    m_server.reset(); // ends the held exchange
    exchange.Join();
}

TEST_F(FenwaConnectionTest, KeyExchangeRefusedReportsTheServerCode) {
    UsePlainSockets();
    VXP::GetVXPInfo().fenwaServers = {{L"127.0.0.1", m_server->Port("fenwa plain"), 1, 0}};
    ASSERT_TRUE(CreateFenwaClient());
    ASSERT_TRUE(ConnectFenwa());
    ASSERT_EQ(m_server->Order("fault error 90009 api=1"), "ok");
    CString code;
    CString error;
    EXPECT_FALSE(FenwaExchangeKey(code, error));
    EXPECT_EQ(code, CString(L"90009"));
    // A refusal by the server fills the code and leaves the error empty; a connection closed
    // without a reply, as below, shows in the error as "3".
    EXPECT_TRUE(error.IsEmpty());

    // The fault is bound to api 1, the key exchange, so it can be ordered before the connect
    // without disturbing it.
    ASSERT_EQ(m_server->Order("fault close-after 0 api=1"), "ok");
    ASSERT_TRUE(CreateFenwaClient());
    ASSERT_TRUE(ConnectFenwa());
    EXPECT_FALSE(FenwaExchangeKey(code, error));
    EXPECT_EQ(error, CString(L"3"));
}

TEST_F(FenwaConnectionTest, OverrideFileChoosesPlainOrTls) {
    // Plain sockets need a KWQ entry and no KWQOfficial entry. With both present, or with neither,
    // TLS is used.
    const struct {
        const char* content;
        bool plain;
    } cases[] = {
        {nullptr, false},
        {"[SYS]\r\n", false},
        {"[SYS]\r\nKWQ=h:1\r\n", true},
        {"[SYS]\r\nKWQ=h:1\r\nKWQOfficial=h:2\r\n", false},
        {"[SYS]\r\nKWQOfficial=h:2\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        // Removed in every round, so that no case sees the file of the one before.
        fs::remove(m_folder / "SYS" / "SET" / "VXP.ini");
        // The stream is a temporary: it is closed at the end of its statement, so the content is
        // written out before the check reads it.
        if (c.content)
            std::ofstream(m_folder / "SYS" / "SET" / "VXP.ini") << c.content;
        EXPECT_EQ(UsePlainManagerSockets(), c.plain);
    }
}

} // namespace

} // namespace fenwa_connection_test
