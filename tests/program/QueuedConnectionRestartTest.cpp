// The program's queued connection, started as the update flow starts it, across a server that is killed
// and started again on the same port: it connects again by itself over TLS and serves requests.

#include "net/VXPSocketManager.h"
#include "platform/sys/Path.h"
#include "program/QueuedConnection.h"
#include "tests/net/ConnectionTestSupport.h"
#include "tests/net/RequestTestSupport.h"
#include "tests/net/TestServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace queued_connection_restart_test {

namespace {

using namespace std::chrono_literals;

class QueuedConnectionRestartTest : public reqtest::RequestTest {
protected:
    void TearDown() override {
        StopVXPSocketManager();
        server.reset();
        RequestTest::TearDown();
    }
    std::unique_ptr<TestServerProcess> server;
};

TEST_F(QueuedConnectionRestartTest, AKilledServerIsFoundAgainWhenItComesBack) {
    // The key exchange reads the program folder's settings on the connection's thread: the folder's turn is
    // taken here, before the waits below start counting.
    platform::GetProgramFolder();
    server = std::make_unique<TestServerProcess>(std::vector<std::string>{"--tcp", "queued:0:tls"});
    ASSERT_TRUE(server->Ready());
    ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
    std::filesystem::create_directories(folder / "SYS/SET");
    folder.Write("SYS/SET/VXP.ini",
                 "[SYS]\r\nKWQOfficial=localhost:" + std::to_string(server->Port("queued tls")) + "\r\n");
    ASSERT_TRUE(StartVXPSocketManager());
    ASSERT_TRUE(conntest::WaitFor([] { return IsVXPSocketManagerConnected(); }, 10s));

    const VXPTCPMessage message = conntest::QueuedRequest(TCPOp::GetMemberInfo);
    VXPTCPReply reply;
    ASSERT_TRUE(SendTCPRequestAndWait(message, reply));
    ASSERT_EQ(reply.code, TCP_SUCCESS);
    const CString answer = reply.text;

    server->Kill();
    // The next request finds the connection gone and fails; it is not kept for a later connection's reply.
    ASSERT_TRUE(SendTCPRequestAndWait(message, reply));
    EXPECT_NE(reply.code, TCP_SUCCESS);
    EXPECT_TRUE(reply.text.IsEmpty());

    ASSERT_TRUE(server->Restart());
    // The first retry comes a round's wait (3 s) after the loss.
    ASSERT_TRUE(conntest::WaitFor([] { return IsVXPSocketManagerConnected(); }, 10s));
    ASSERT_TRUE(SendTCPRequestAndWait(message, reply));
    EXPECT_EQ(reply.code, TCP_SUCCESS);
    EXPECT_EQ(reply.text, answer);
}

} // namespace

} // namespace queued_connection_restart_test
