// Reachability probes against small loopback servers: echo answers, silent servers, the masks of the
// addresses, and a probe stopped at the end of its wait writing nothing afterwards.

#include <gtest/gtest.h>

#include "net/ServerProbes.h"
#include "tests/net/RequestTestSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace reqtest;

namespace server_probes_test {

namespace {

// A loopback listener that answers each connection with `answer` (echoes when it is empty) or stays silent.
class ProbeServer {
public:
    // Echo sends back what it received, Wrong sends the same nine bytes whatever came in, and
    // Silent holds the connection for 1.5 s and closes it without sending a byte.
    enum class Mode { Echo, Wrong, Silent };

    // The socket is listening before the thread starts, so a probe can connect as soon as the
    // constructor returns, even if Serve has not reached accept yet.
    explicit ProbeServer(Mode mode) : m_mode(mode) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // sin_port stays 0, so bind takes a free port and getsockname has to read back which one
        // it was.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Setting m_stop first ends the loop if Serve is busy with a client, and the shutdown wakes it
    // if it is blocked in accept. The join can last as long as a Silent client's remaining sleep.
    ~ProbeServer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    int port{0};
    std::atomic<int> accepted{0};

private:
    // Clients are served one at a time on this thread. A second connection waits in the listen
    // queue until the first is closed, which in Silent mode takes 1.5 s.
    void Serve() {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            ++accepted;
            char buffer[64] = {};
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (m_mode == Mode::Echo && n > 0)
                ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            else if (m_mode == Mode::Wrong)
                ::send(client, "QXECHO-02", 9, MSG_NOSIGNAL);
            else if (m_mode == Mode::Silent)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::close(client);
        }
    }

    Mode m_mode;
    int m_listener{-1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A loopback port with nothing listening.
int ClosedPort() {
    // The port number is copied out before the destructor closes the listener, so the caller gets
    // a port that was just free.
    ProbeServer gone(ProbeServer::Mode::Echo);
    return gone.port;
}

class ProbeTest : public RequestTest {};

TEST_F(ProbeTest, Masks) {
    // A dotted address keeps its dots, its last two groups and the port. Without a dot everything
    // is masked: localhost:8080 has 14 characters and becomes 14 asterisks.
    EXPECT_EQ(ProbeMask(L"192.168.1.10:443"), L"***.***.1.10:443");
    EXPECT_EQ(ProbeMask(L"localhost:8080"), L"**************");
    EXPECT_EQ(ProbeMask(L"a.b"), L"*.*");
}

TEST_F(ProbeTest, AiAnswersWhenAnyServerEchoes) {
    ProbeServer wrong(ProbeServer::Mode::Wrong);
    ProbeServer echo(ProbeServer::Mode::Echo);
    auto& vxp = VXP::GetVXPInfo();
    vxp.aiServers = {{L"127.0.0.1", wrong.port}, {L"127.0.0.1", echo.port}};
    auto& state = checkconnect::GetCheckConnectInfo();
    // The old text shows that a finished probe writes the address, here by emptying it.
    state.aiAddress = L"old";
    ProbeStop stop;
    ProbeAIServers(stop);
    EXPECT_EQ(state.aiState, 1);
    EXPECT_EQ(state.aiAddress, L"");
    // With the echo server gone, the state must fall from the 1 of the first run back to 0.
    vxp.aiServers = {{L"127.0.0.1", wrong.port}};
    ProbeAIServers(stop);
    EXPECT_EQ(state.aiState, 0);
}

TEST_F(ProbeTest, OnlyTheLastDrvServerIsProbed) {
    ProbeServer first(ProbeServer::Mode::Echo);
    ProbeServer last(ProbeServer::Mode::Echo);
    VXP::GetVXPInfo().drvServers = {
        {L"127.0.0.1", first.port}, {L"127.0.0.1", ClosedPort()}, {L"127.0.0.1", last.port}};
    ProbeStop stop;
    ProbeDRVServer(stop);
    EXPECT_EQ(checkconnect::GetCheckConnectInfo().drvState, 1);
    EXPECT_EQ(first.accepted, 0);
}

TEST_F(ProbeTest, PexoAndTradeRecordMaskedAddresses) {
    ProbeServer pexo(ProbeServer::Mode::Silent);
    auto& vxp = VXP::GetVXPInfo();
    // Index 1 selects the second entry. Its server never sends anything, yet the state becomes 1,
    // so this probe does not depend on an answer.
    vxp.pexoServers = {{L"nowhere.test", 1}, {L"127.0.0.1", pexo.port}};
    vxp.pexoProbeIndex = 1;
    vxp.tradeServers = {{L"T", {{L"tradehost", 7000}}}};
    ProbeStop stop;
    ProbePEXOServer(stop);
    ProbeTradeServer(stop);
    auto& state = checkconnect::GetCheckConnectInfo();
    EXPECT_EQ(state.pexoState, 1);
    EXPECT_EQ(state.pexoAddress, L"(***.*" + CString(L".0.1:") + CString(std::to_wstring(pexo.port).c_str()) + L")");
    EXPECT_EQ(state.tradeAddress, L"(**************)");
    EXPECT_EQ(state.tradeState, 0);
}

TEST_F(ProbeTest, ACoordinatedRunStopsASilentProbeAtTheEndOfItsWait) {
    ProbeServer silent(ProbeServer::Mode::Silent);
    auto& vxp = VXP::GetVXPInfo();
    vxp.aiServers = {{L"127.0.0.1", silent.port}, {L"127.0.0.1", silent.port}};
    vxp.ulmaUrls = {L"https://ulma.test"};
    vxp.baseUrls = {L"https://api.tavrin.test"};
    SetHttpRoad(true);
    auto& state = checkconnect::GetCheckConnectInfo();
    // Both fields start with values the run could change: the state has to drop to 0 while the
    // address stays.
    state.aiState = 1;
    state.aiAddress = L"untouched";

    // Two silent servers keep the AI probe past its wait, so only the coordinator's stop ends it.
    CProbeThread coordinator(&RunServerProbes);
    ASSERT_TRUE(coordinator.Wait(30000));
    EXPECT_EQ(state.aiState, 0);
    EXPECT_EQ(state.aiAddress, L"untouched"); // stopped before it could write
    EXPECT_EQ(state.ulmaAddress, L"https://ulma.test");
    EXPECT_EQ(state.serverText, L"(https://api.******.**:****)");
}

} // namespace

} // namespace server_probes_test
