// The queued connection against the test server: requests from many threads, heartbeats, reconnection
// after the server drops the connection, round-robin over the servers, and the stop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/VXPSocketManager.h"
#include "platform/sys/Path.h"
#include "tests/net/ConnectionTestSupport.h"
#include "tests/net/TestServerProcess.h"

namespace vxp_socket_manager_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace conntest;

constexpr auto kWait = 5s;

// The queued operations each thread uses, and the marker its answer carries.
constexpr TCPOperation kOperations[] = {TCPOp::GetInfo,
                                        TCPOp::GetFileList,
                                        TCPOp::GetAATree,
                                        TCPOp::SetMainForceCommonUse,
                                        TCPOp::GetMainForceCommonUse,
                                        TCPOp::GetPublicNotice,
                                        TCPOp::GetAnnouncementList,
                                        TCPOp::GetMemberInfo};

// A port on which nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void StopManager() {
    if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
        manager->Stop();
}

VXPSocketManager::Timing FastTiming() {
    VXPSocketManager::Timing timing;
    timing.heartbeat = 10s;
    timing.nextServer = 50ms;
    timing.roundStep = 100ms;
    timing.roundMax = 300ms;
    timing.emptyListCheck = 50ms;
    timing.replyWait = 10s;
    return timing;
}

VXPSocketManager::Identity TestIdentity() {
    return {L"ZLM", L"tw.example.qx", L"21", L"WINDOWS", L"0A1B2C3D4E5F", L"Debian 12"};
}

class VXPSocketManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The key exchange reads the program folder's settings on the connection's thread: the folder's turn is
        // taken here, before the test's waits start counting.
        platform::GetProgramFolder();
        m_data = fs::temp_directory_path() / ("qx-queued-" + std::to_string(::getpid()));
        fs::create_directories(m_data / "tcp");
        for (const TCPOperation& op : kOperations) {
            std::ofstream(m_data / "tcp" / (std::to_string(op.api) + "-" + std::to_string(op.version) + ".json"))
                << "{\"code\":\"00000\",\"op\":\"" << op.api << "\"}";
        }
        m_server = std::make_unique<TestServerProcess>(
            std::vector<std::string>{"--data", m_data.string(), "--tcp", "queued:0", "--tcp", "queued:0:tls"});
        ASSERT_TRUE(m_server->Ready());
        ::setenv("SSL_CERT_FILE", m_server->CaFile().c_str(), 1);
    }
    void TearDown() override {
        StopManager();
        m_manager.reset();
        m_server.reset();
        fs::remove_all(m_data);
    }

    VXPServerEntry Plain() const { return {L"127.0.0.1", m_server->Port("queued plain"), 1}; }

    VXPSocketManager& Start(std::vector<VXPServerEntry> servers, bool tls = false,
                            VXPSocketManager::Timing timing = FastTiming()) {
        m_manager = std::make_shared<VXPSocketManager>(std::move(servers), tls, TestIdentity(), timing);
        StartVXPSocketManager(m_manager);
        return *m_manager;
    }

    long Stat(const std::string& name) {
        const std::string stats = m_server->Order("stats");
        const std::size_t at = stats.find(" " + name + "=");
        return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + name.size() + 2);
    }

    fs::path m_data;
    std::unique_ptr<TestServerProcess> m_server;
    std::shared_ptr<VXPSocketManager> m_manager;
};

TEST_F(VXPSocketManagerTest, EightThreadsAtOnceEachGetTheirOwnReplies) {
    Start({Plain()});
    std::vector<std::future<int>> threads;
    for (const TCPOperation& op : kOperations) {
        threads.push_back(std::async(std::launch::async, [op] {
            const CString expected = CString(L"\"op\":\"") + CString(std::to_wstring(op.api).c_str()) + L"\"";
            int right = 0;
            for (int i = 0; i < 25; ++i) {
                VXPTCPReply reply;
                if (SendTCPRequestAndWait(QueuedRequest(op), reply) && reply.code == TCP_SUCCESS &&
                    reply.text.Find(expected) >= 0)
                    ++right;
            }
            return right;
        }));
    }
    for (auto& thread : threads)
        EXPECT_EQ(thread.get(), 25);
    EXPECT_EQ(Stat("connections"), 1);
    EXPECT_EQ(Stat("refused"), 0);
}

TEST_F(VXPSocketManagerTest, TlsConnectionServesRequests) {
    Start({{L"localhost", m_server->Port("queued tls"), 1}}, true);
    VXPTCPReply reply;
    ASSERT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetMemberInfo), reply));
    EXPECT_EQ(reply.code, TCP_SUCCESS);
    EXPECT_EQ(reply.text, CString(L"{\"code\":\"00000\",\"op\":\"229\"}"));
}

TEST_F(VXPSocketManagerTest, ReconnectsAfterTheServerClosesTheConnection) {
    Start({Plain()});
    VXPTCPReply reply;
    ASSERT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetFileList), reply));
    ASSERT_EQ(reply.code, TCP_SUCCESS);

    // A request sent before the new connection is up would be answered with code 1 at the disconnect.
    auto reconnected = [&](long keyed) {
        return WaitFor([&] { return Stat("keyed") == keyed && IsVXPSocketManagerConnected(); }, kWait);
    };
    ASSERT_EQ(m_server->Order("fault close-after 0 api=203"), "ok");
    ASSERT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetFileList), reply));
    EXPECT_EQ(reply.code, TCP_RECEIVE_FAILED);
    ASSERT_TRUE(reconnected(2));

    ASSERT_EQ(m_server->Order("fault bad-magic api=203"), "ok");
    ASSERT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetFileList), reply));
    EXPECT_EQ(reply.code, TCP_BAD_HEADER);
    ASSERT_TRUE(reconnected(3));

    ASSERT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetFileList), reply));
    EXPECT_EQ(reply.code, TCP_SUCCESS);
    EXPECT_EQ(Stat("connections"), 3);
}

TEST_F(VXPSocketManagerTest, HeartbeatKeepsAnIdleConnectionUp) {
    VXPSocketManager::Timing timing = FastTiming();
    timing.heartbeat = 100ms;
    Start({Plain()}, false, timing);
    ASSERT_TRUE(WaitFor([] { return IsVXPSocketManagerConnected(); }, kWait));
    // Key exchange plus at least five heartbeats, all on the first connection.
    EXPECT_TRUE(WaitFor([&] { return Stat("requests") >= 6; }, kWait));
    EXPECT_EQ(Stat("connections"), 1);
    EXPECT_EQ(Stat("refused"), 0);

    // A heartbeat that fails ends the connection; the next one comes up by itself.
    ASSERT_EQ(m_server->Order("fault close-after 0 api=2"), "ok");
    EXPECT_TRUE(WaitFor([&] { return Stat("connections") == 2 && IsVXPSocketManagerConnected(); }, kWait));
}

// The timer is re-armed on the I/O thread at every expiry; stopping must cancel it there. A race here
// shows under ThreadSanitizer, and as a stop that never returns or a crash without it.
TEST_F(VXPSocketManagerTest, StoppingWhileTheHeartbeatTimerFiresEndsCleanly) {
    VXPSocketManager::Timing timing = FastTiming();
    timing.heartbeat = std::chrono::milliseconds(0);
    for (int i = 0; i < 50; ++i) {
        auto manager = std::make_shared<VXPSocketManager>(std::vector<VXPServerEntry>{}, false, TestIdentity(), timing);
        manager->Start();
        manager->Stop();
        EXPECT_FALSE(manager->IsConnected());
    }
}

TEST_F(VXPSocketManagerTest, ConnectsToTheServersInTurn) {
    const VXPServerEntry refusing1{L"127.0.0.1", ClosedPort(), 1};
    const VXPServerEntry refusing2{L"127.0.0.1", ClosedPort(), 2};
    VXPSocketManager& manager = Start({refusing1, refusing2, Plain()});
    ASSERT_TRUE(WaitFor([] { return IsVXPSocketManagerConnected(); }, kWait));
    EXPECT_EQ(manager.GetCurrentServer().port, Plain().port);
    EXPECT_EQ(manager.Rounds(), 1);

    BYTE connected = 0;
    VXPServerEntry server;
    GetTcpConnectionInfo(connected, server);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(server.location, 1);
}

TEST_F(VXPSocketManagerTest, RoundsGrowWhileEveryServerRefuses) {
    VXPSocketManager& manager = Start({{L"127.0.0.1", ClosedPort(), 1}, {L"127.0.0.1", ClosedPort(), 2}});
    // Waits of 50, 100, 50, 200, 50, 300 ms... the third round starts after about half a second.
    EXPECT_TRUE(WaitFor([&] { return manager.Rounds() >= 3; }, kWait));
    EXPECT_FALSE(manager.IsConnected());
}

TEST_F(VXPSocketManagerTest, RequestWithoutConnectionIsAnsweredWithCodeOne) {
    Start({{L"127.0.0.1", ClosedPort(), 1}});
    VXPTCPReply reply;
    reply.code = 99;
    // Queued while no connection exists: the next failed attempt answers it.
    EXPECT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetInfo), reply));
    EXPECT_EQ(reply.code, TCP_CONNECT_FAILED);
}

TEST_F(VXPSocketManagerTest, EmptyServerListAnswersRequestsWithCodeOne) {
    Start({});
    VXPTCPReply reply;
    EXPECT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetInfo), reply));
    EXPECT_EQ(reply.code, TCP_CONNECT_FAILED);
}

TEST_F(VXPSocketManagerTest, StopEndsAWaitingRequestWithItsResult) {
    // A request the server is still answering when the stop comes is served first.
    Start({Plain()});
    ASSERT_TRUE(WaitFor([] { return IsVXPSocketManagerConnected(); }, kWait));
    ASSERT_EQ(m_server->Order("fault stall 500 api=214"), "ok");
    // Queued here rather than on another thread, so that it is certainly queued before the stop.
    const long before = Stat("requests");
    VXPTCPMessage notice = QueuedRequest(TCPOp::GetPublicNotice);
    const int noticeId = m_manager->PushMessage(notice);
    ASSERT_TRUE(WaitFor([&] { return Stat("requests") > before; }, kWait));
    StopManager();
    VXPTCPReply served;
    EXPECT_TRUE(m_manager->WaitForReply(noticeId, served));
    EXPECT_EQ(served.code, TCP_SUCCESS);

    // A request waiting for a connection that never comes ends with code 1 at the stop, not after 10 s.
    VXPSocketManager::Timing timing = FastTiming();
    timing.roundStep = 60s;
    timing.roundMax = 60s;
    // Far beyond any stop: an answer at all proves the stop gave it, without timing the machine.
    timing.replyWait = 120s;
    Start({{L"127.0.0.1", ClosedPort(), 1}}, false, timing);
    ASSERT_TRUE(WaitFor([&] { return m_manager->Rounds() == 1; }, kWait));
    VXPTCPMessage info = QueuedRequest(TCPOp::GetInfo);
    const int infoId = m_manager->PushMessage(info);
    auto waiting = std::async(std::launch::async, [this, infoId] {
        VXPTCPReply reply;
        const bool answered = m_manager->WaitForReply(infoId, reply);
        return std::make_pair(answered, reply.code);
    });
    StopManager();
    EXPECT_EQ(waiting.get(), std::make_pair(true, TCP_CONNECT_FAILED));

    VXPTCPReply reply;
    EXPECT_FALSE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetInfo), reply)) << "no manager after the stop";
}

TEST_F(VXPSocketManagerTest, RequestIdsCountUpFromOne) {
    VXPSocketManager manager({}, false, TestIdentity(), FastTiming());
    for (int expected = 1; expected <= 3; ++expected) {
        VXPTCPMessage message = QueuedRequest(TCPOp::GetInfo);
        EXPECT_EQ(manager.PushMessage(message), expected);
        EXPECT_EQ(message.requestId, expected);
    }
}

TEST_F(VXPSocketManagerTest, WaiterGivesUpAfterTheWaitingTime) {
    VXPSocketManager::Timing timing = FastTiming();
    timing.replyWait = 300ms;
    Start({Plain()}, false, timing);
    ASSERT_TRUE(WaitFor([] { return IsVXPSocketManagerConnected(); }, kWait));
    ASSERT_EQ(m_server->Order("fault stall 800 api=229"), "ok");
    VXPTCPReply reply;
    reply.code = 99;
    EXPECT_FALSE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetMemberInfo), reply));
    EXPECT_EQ(reply.code, TCP_CONNECT_FAILED);
    // The late reply is dropped; the next request gets its own. A request queued behind the stalled one
    // may give up too, so ask until one is answered.
    ASSERT_TRUE(WaitFor([&] { return SendTCPRequestAndWait(QueuedRequest(TCPOp::GetPublicNotice), reply); }, 10s));
    EXPECT_EQ(reply.text, CString(L"{\"code\":\"00000\",\"op\":\"214\"}"));
}

} // namespace

} // namespace vxp_socket_manager_test
