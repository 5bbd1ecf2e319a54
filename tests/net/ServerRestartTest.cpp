// The server killed in the middle of a session and started again on the same ports: the queued connection
// comes back by itself and never hands a requester another request's reply, and the Fenwa connection starts
// over with a new key exchange.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/FenwaConnection.h"
#include "net/RequestIdentity.h"
#include "net/VXP.h"
#include "net/VXPSocketManager.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "tests/net/ConnectionTestSupport.h"
#include "tests/net/TestServerProcess.h"

namespace server_restart_test {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace conntest;

constexpr auto kWait = 8s;

constexpr TCPOperation kOperations[] = {TCPOp::GetInfo, TCPOp::GetFileList, TCPOp::GetPublicNotice,
                                        TCPOp::GetMemberInfo};

CString Marker(const TCPOperation& op) {
    return CString(L"{\"code\":\"00000\",\"op\":\"") + CString(std::to_wstring(op.api).c_str()) + L"\"}";
}

class ServerRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The key exchange reads the program folder's settings on the connection's thread: the folder's turn is
        // taken here, before the test's waits start counting.
        platform::GetProgramFolder();
        char folder[] = "/tmp/qx-restart-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_data = folder;
        fs::create_directories(m_data / "tcp");
        fs::create_directories(m_data / "SYS" / "SET");
        // Each operation answers with its own api number, so a reply shows whose it is.
        for (const TCPOperation& op : kOperations) {
            std::ofstream(m_data / "tcp" / (std::to_string(op.api) + "-" + std::to_string(op.version) + ".json"))
                << platform::ToUtf8(Marker(op)).GetString();
        }
        m_server = std::make_unique<TestServerProcess>(std::vector<std::string>{
            "--data", m_data.string(), "--tcp", "queued:0", "--tcp", "fenwa:0", "--tcp", "fenwa:0:tls"});
        ASSERT_TRUE(m_server->Ready());
        ::setenv("SSL_CERT_FILE", m_server->CaFile().c_str(), 1);
    }
    void TearDown() override {
        if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
            manager->Stop();
        CloseFenwaClient();
        m_server.reset();
        fs::remove_all(m_data);
    }

    long Stat(const std::string& name) {
        const std::string stats = m_server->Order("stats");
        const std::size_t at = stats.find(" " + name + "=");
        return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + name.size() + 2);
    }

    fs::path m_data;
    std::unique_ptr<TestServerProcess> m_server;
};

TEST_F(ServerRestartTest, TheQueuedConnectionComesBackAndEveryReplyIsTheRequestsOwn) {
    VXPSocketManager::Timing timing;
    timing.heartbeat = 60s; // nothing but the test's own requests reaches the server
    timing.nextServer = 50ms;
    timing.roundStep = 50ms;
    timing.roundMax = 200ms;
    auto manager = std::make_shared<VXPSocketManager>(
        std::vector<VXPServerEntry>{{L"127.0.0.1", m_server->Port("queued plain"), 1}}, false,
        VXPSocketManager::Identity{L"ZLM", L"tw.example.qx", L"21", L"WINDOWS", L"0A1B2C3D4E5F", L"Debian 12"},
        timing);
    StartVXPSocketManager(manager);
    ASSERT_TRUE(WaitFor([] { return IsVXPSocketManagerConnected(); }, kWait));

    // Requesters keep asking through the kill and the restart; a reply is either the request's own or a
    // failure code, never another request's answer.
    std::atomic<bool> start{false};
    std::atomic<bool> go{true};
    std::vector<std::future<std::pair<int, int>>> requesters;
    for (const TCPOperation& op : {TCPOp::GetInfo, TCPOp::GetFileList, TCPOp::GetMemberInfo}) {
        requesters.push_back(std::async(std::launch::async, [op, &start, &go] {
            while (!start)
                std::this_thread::sleep_for(1ms);
            int answered = 0;
            int wrong = 0;
            while (go) {
                VXPTCPReply reply;
                if (!SendTCPRequestAndWait(QueuedRequest(op), reply))
                    continue;
                if (reply.code == TCP_SUCCESS)
                    reply.text == Marker(op) ? ++answered : ++wrong;
                else if (!reply.text.IsEmpty())
                    ++wrong;
                std::this_thread::sleep_for(2ms);
            }
            return std::make_pair(answered, wrong);
        }));
    }

    // An assertion that ends the test early must not leave the requesters waiting.
    struct Release {
        std::atomic<bool>& start;
        std::atomic<bool>& go;
        ~Release() {
            start = true;
            go = false;
        }
    } release{start, go};

    // One request is certainly on the server, unanswered, when it dies.
    ASSERT_EQ(m_server->Order("fault stall 30000 api=" + std::to_string(TCPOp::GetPublicNotice.api)), "ok");
    const long before = Stat("requests");
    VXPTCPMessage notice = QueuedRequest(TCPOp::GetPublicNotice);
    const int noticeId = manager->PushMessage(notice);
    auto inFlight = std::async(std::launch::async, [&manager, noticeId] {
        VXPTCPReply reply;
        reply.code = 99;
        manager->WaitForReply(noticeId, reply);
        return reply;
    });
    ASSERT_TRUE(WaitFor([&] { return Stat("requests") > before; }, kWait));
    // The requesters queue behind it.
    start = true;
    m_server->Kill();
    const VXPTCPReply cut = inFlight.get();
    EXPECT_EQ(cut.code, TCP_RECEIVE_FAILED);
    EXPECT_TRUE(cut.text.IsEmpty());
    EXPECT_TRUE(WaitFor([] { return !IsVXPSocketManagerConnected(); }, kWait));

    ASSERT_TRUE(m_server->Restart());
    EXPECT_TRUE(WaitFor([] { return IsVXPSocketManagerConnected(); }, kWait));
    // The requests flow on the new server's one connection.
    EXPECT_TRUE(WaitFor([&] { return Stat("requests") >= 20; }, kWait));
    go = false;
    for (auto& requester : requesters) {
        const auto [answered, wrong] = requester.get();
        EXPECT_GT(answered, 0);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(Stat("connections"), 1);
    EXPECT_EQ(Stat("keyed"), 1);

    VXPTCPReply reply;
    ASSERT_TRUE(SendTCPRequestAndWait(QueuedRequest(TCPOp::GetPublicNotice), reply));
    EXPECT_EQ(reply.code, TCP_SUCCESS);
    EXPECT_EQ(reply.text, Marker(TCPOp::GetPublicNotice));
}

TEST_F(ServerRestartTest, TheFenwaConnectionStartsOverWithANewKeyExchange) {
    UseKnownMachine(m_data);
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "plain" : "tls");
        if (plain)
            std::ofstream(m_data / "SYS" / "SET" / "VXP.ini") << "[SYS]\r\nKWQ=127.0.0.1:1\r\n";
        else
            fs::remove(m_data / "SYS" / "SET" / "VXP.ini");
        VXP::GetVXPInfo().fenwaServers = {{L"localhost", m_server->Port(plain ? "fenwa plain" : "fenwa tls"), 1, 0}};
        ResetFenwaNextIndex();
        CString code;
        CString error;
        ASSERT_TRUE(CreateFenwaClient() && ConnectFenwa() && FenwaExchangeKey(code, error));
        ASSERT_TRUE(FenwaHeartbeat());

        m_server->Kill();
        EXPECT_FALSE(FenwaHeartbeat());
        EXPECT_FALSE(IsFenwaConnected());
        std::string reply = "stale";
        EXPECT_FALSE(FenwaExchange(TCPOp::GetPortfolio, L"{}", reply));
        EXPECT_TRUE(reply.empty());

        ASSERT_TRUE(m_server->Restart());
        // The old session key means nothing to the new server: the connection is made and keyed anew.
        ASSERT_TRUE(CreateFenwaClient() && ConnectFenwa());
        ASSERT_TRUE(FenwaExchangeKey(code, error)) << platform::ToUtf8(error).GetString();
        EXPECT_EQ(code, CString(L"00000"));
        EXPECT_TRUE(FenwaHeartbeat());
        ASSERT_TRUE(FenwaExchange(TCPOp::PostUseTime, L"{\"pid\":\"ZLM\"}", reply));
        EXPECT_NE(reply.find("\"code\":\"00000\""), std::string::npos) << reply;
        EXPECT_EQ(Stat("keyed"), 1);
        CloseFenwaClient();
    }
}

} // namespace

} // namespace server_restart_test
