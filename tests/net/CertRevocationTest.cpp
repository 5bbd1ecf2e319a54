// The TLS socket's revocation check against the test server's authority: the stapled OCSP response it
// asks for, and the certificate's CRL when nothing usable is stapled.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "net/CertRevocation.h"
#include "net/SslSocket.h"
#include "platform/base/CodePage.h"
#include "platform/base/String.h"
#include "tests/net/RegistryLog.h"
#include "tests/net/TestServerProcess.h"

namespace cert_revocation_test {

namespace {

// Each test starts its own server process and then connects through a fresh socket. The socket
// stays in the fixture after a failed connect, so its error text can still be read. StartServer
// must come first, since the other helpers use the server pointer.
class CertRevocationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartRegistryLog(); }

    // The ports are looked up by listener name after the start. SSL_CERT_FILE must be set before
    // the connect, because the server's certificate is checked against that authority. A second
    // call replaces the server, and the new one is started before the old one is destroyed.
    void StartServer(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--tcp", "queued:0:tls"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        server = std::make_unique<TestServerProcess>(arguments);
        ASSERT_TRUE(server->Ready());
        ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
    }

    // ASSERT_EQ in a helper returns from the helper only; the test goes on with the failure
    // recorded.
    void Order(const std::string& line) { ASSERT_EQ(server->Order(line), "ok") << line; }

    // Connects a fresh socket to the TLS listener by name; its last error when that failed, else 0.
    DWORD Connect() {
        socket = std::make_unique<CSslSocket>();
        if (!socket->Create())
            return socket->LastError();
        if (socket->Connect(L"localhost", server->Port("queued tls")))
            return 0;
        // Compared straight after the failed connect, before another call can overwrite the
        // thread's last error.
        EXPECT_EQ(GetLastError(), socket->LastError());
        return socket->LastError();
    }

    // Reads the number after "crl=", four characters on: "crl=2" gives 2. A missing field gives
    // -1, which cannot pass for a real count of 0.
    long CrlRequests() {
        const std::string stats = server->Order("stats");
        const std::size_t at = stats.find("crl=");
        return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + 4);
    }

    std::wstring CrlUrl() const { return L"http://127.0.0.1:" + std::to_wstring(server->Port("crl")) + L"/ca.crl"; }

    std::unique_ptr<TestServerProcess> server;
    std::unique_ptr<CSslSocket> socket;
};

} // namespace

TEST_F(CertRevocationTest, GoodCertificateWithAStapleIsAcceptedWithoutTheCrl) {
    StartServer();
    ASSERT_GT(server->Port("crl"), 0);
    EXPECT_EQ(Connect(), 0u);
    EXPECT_TRUE(socket->IsEstablished());
    EXPECT_TRUE(socket->LastErrorText().empty());
    // The issuer may delegate its answers to a responder.
    Order("fault tls-responder-staple");
    EXPECT_EQ(Connect(), 0u);
    // The count covers both connects: neither staple led to a CRL request.
    EXPECT_EQ(CrlRequests(), 0);
}

TEST_F(CertRevocationTest, RevokedCertificateFailsTheConnectByStapleOrByCrl) {
    struct Case {
        const char* fault; // before the connect, or nothing
        const char* found;
        long crlRequests;
    };
    // The stapled cases expect no CRL request, since the staple already settles the matter; only
    // the case without a staple falls through to the list.
    const Case cases[] = {
        {nullptr, "revoked (stapled OCSP response, keyCompromise)", 0},
        {"fault tls-responder-staple", "revoked (stapled OCSP response, keyCompromise)", 0},
        {"fault tls-no-staple", "revoked (listed in the CRL)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.found);
        // A new server per case starts its counters again, so the CRL count belongs to this case
        // alone.
        StartServer({"--revoked"});
        if (c.fault)
            Order(c.fault);
        EXPECT_EQ(Connect(), CRYPT_E_REVOKED);
        EXPECT_FALSE(socket->IsEstablished());
        EXPECT_NE(socket->LastErrorText().find(c.found), std::string::npos) << socket->LastErrorText();
        EXPECT_NE(socket->LastErrorText().find("server localhost"), std::string::npos) << socket->LastErrorText();
        EXPECT_EQ(CrlRequests(), c.crlRequests);
        // The text the socket keeps must also reach the registry log, behind the class tag. It is
        // converted from UTF-8 because the log is read as wide text.
        EXPECT_NE(ReadRegistryErrorLog().find(L"[CSslSocket] " +
                                              std::wstring(platform::FromUtf8(socket->LastErrorText()).GetString())),
                  std::wstring::npos);
    }
}

TEST_F(CertRevocationTest, CertificateRevokedWhileServingFailsTheNextConnect) {
    StartServer();
    ASSERT_EQ(Connect(), 0u);
    Order("revoke");
    // The first connect saw a good status; this one must go by the status at the time of its own
    // handshake, not by a remembered answer.
    EXPECT_EQ(Connect(), CRYPT_E_REVOKED);
}

TEST_F(CertRevocationTest, StapleThatDoesNotVerifyFailsTheConnect) {
    struct Case {
        const char* fault;
        const char* found;
    };
    const Case cases[] = {
        {"fault tls-bad-staple", "not signed by the certificate's issuer"},
        {"fault tls-server-staple", "not signed by the certificate's issuer"},
        {"fault tls-stale-staple", "out of date"},
        // Signed by the right issuer, good, but for another of its certificates.
        {"fault tls-other-staple", "about another certificate"},
    };
    // One server serves all the cases, since a fault without "times" is spent on a single connect.
    // That is also why the last connect of this test, with no fault ordered, succeeds.
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Order(c.fault);
        EXPECT_EQ(Connect(), CRYPT_E_NO_REVOCATION_CHECK);
        EXPECT_NE(socket->LastErrorText().find(c.found), std::string::npos) << socket->LastErrorText();
    }
    // A refused staple is not replaced by the CRL's answer.
    EXPECT_EQ(CrlRequests(), 0);
    EXPECT_EQ(Connect(), 0u);
}

TEST_F(CertRevocationTest, GoodStapleAboutAnotherCertificateDoesNotHideARevocation) {
    StartServer({"--revoked"});
    Order("fault tls-other-staple");
    // The code is not CRYPT_E_REVOKED: the foreign staple is refused before the certificate's own
    // status is learned. What counts is that its "good" does not let the connection through.
    EXPECT_EQ(Connect(), CRYPT_E_NO_REVOCATION_CHECK);
    EXPECT_NE(socket->LastErrorText().find("about another certificate"), std::string::npos)
        << socket->LastErrorText();
    EXPECT_FALSE(socket->IsEstablished());
}

TEST_F(CertRevocationTest, CrlIsFetchedOnceAndKeptUntilItsNextUpdate) {
    StartServer();
    // "times=3" makes the fault last for all three connects. Each uses a new socket, so a single
    // CRL request proves that the list is kept outside the socket.
    Order("fault tls-no-staple times=3");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Connect(), 0u) << i;
    EXPECT_EQ(CrlRequests(), 1);
}

TEST_F(CertRevocationTest, CrlThatCannotBeHadIsLoggedAndFailsTheConnect) {
    // A status that cannot be had is no status: neither a staple nor the CRL vouches, so the connect fails.
    struct Case {
        const char* fault;
        const wchar_t* logged;
    };
    // The first fault breaks the transfer, the second delivers a list that does not apply. Both
    // must end in the same error.
    const Case cases[] = {
        {"fault crl-close", L"cannot be fetched"},
        {"fault crl-other-scope", L"is not usable: the CRL does not cover this certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        StartServer({"--revoked"});
        Order("fault tls-no-staple");
        Order(c.fault);
        EXPECT_EQ(Connect(), CRYPT_E_REVOCATION_OFFLINE);
        EXPECT_EQ(CrlRequests(), 1);
        const std::wstring log = ReadRegistryErrorLog();
        // The URL holds this server's port, which ties the line to the current case. The searches
        // below start from this position, so text logged earlier cannot satisfy them.
        const std::size_t line = log.find(L"[CertRevocation] CRL " + CrlUrl() + L" of ");
        ASSERT_NE(line, std::wstring::npos);
        EXPECT_NE(log.find(c.logged, line), std::wstring::npos);
        EXPECT_NE(log.find(L"no CRL could be had", line), std::wstring::npos);
        // Nothing unusable was kept: the next connect without a staple fetches the list and finds the
        // revocation.
        Order("fault tls-no-staple");
        // Both faults are spent on the first connect. Only the ordinary list is fetched now, which
        // brings the count to 2 and shows the revocation.
        EXPECT_EQ(Connect(), CRYPT_E_REVOKED);
        EXPECT_EQ(CrlRequests(), 2);
    }
}

TEST_F(CertRevocationTest, CertificateWithoutARevocationSourceFailsTheConnectUnlessStapled) {
    StartServer({"--crl", "none"});
    // With no CRL listener the port reads as 0.
    EXPECT_EQ(server->Port("crl"), 0);
    EXPECT_EQ(Connect(), 0u) << "the staple vouches";
    Order("fault tls-no-staple");
    // A certificate that names no source gives CRYPT_E_NO_REVOCATION_CHECK, unlike a source that
    // is named but cannot be used, which gives CRYPT_E_REVOCATION_OFFLINE.
    EXPECT_EQ(Connect(), CRYPT_E_NO_REVOCATION_CHECK);
    EXPECT_NE(ReadRegistryErrorLog().find(L"names no revocation source"), std::wstring::npos);
}

} // namespace cert_revocation_test
