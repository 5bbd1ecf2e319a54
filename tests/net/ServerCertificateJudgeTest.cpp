// The judge of certificates that the web engine met: the test server's certificate, as the server presents
// it, judged by the rule of the program's TLS roads, with what those roads found in this run.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "net/CertRevocation.h"
#include "net/ServerCertificateJudge.h"
#include "net/SslSocket.h"
#include "tests/net/RegistryLog.h"
#include "tests/net/TestServerProcess.h"

namespace server_certificate_judge_test {

namespace {

class ServerCertificateJudgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartRegistryLog(); }

    // A server whose certificate names the hosts the cases judge, besides the loopback address.
    void StartServer(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--https", "0"};
        for (const char* name : {"localhost", "127.0.0.1", "site.test", "program.test"})
            arguments.insert(arguments.end(), {"--cert-name", name});
        arguments.insert(arguments.end(), more.begin(), more.end());
        server = std::make_unique<TestServerProcess>(arguments);
        ASSERT_TRUE(server->Ready());
        ::setenv("SSL_CERT_FILE", server->CaFile().c_str(), 1);
        chain = PresentedChain();
        ASSERT_FALSE(chain.empty());
    }

    // The certificates the server presents in a handshake, DER, its own first; nothing is checked.
    std::vector<std::string> PresentedChain() const {
        std::vector<std::string> der;
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(server->Port("https")));
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        SSL* ssl = context ? SSL_new(context) : nullptr;
        if (ssl && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            SSL_set_fd(ssl, s) == 1 && SSL_connect(ssl) == 1) {
            STACK_OF(X509)* presented = SSL_get_peer_cert_chain(ssl);
            for (int i = 0; i < sk_X509_num(presented); ++i) {
                unsigned char* bytes = nullptr;
                const int length = i2d_X509(sk_X509_value(presented, i), &bytes);
                if (length > 0)
                    der.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
                OPENSSL_free(bytes);
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(context);
        ::close(s);
        return der;
    }

    // The chain a verdict rests on: the server's certificate, which the server presents alone, and the authority
    // from the judge's own store.
    std::vector<std::string> VerifiedChain() const {
        std::vector<std::string> der{chain.front()};
        FILE* file = std::fopen(server->CaFile().c_str(), "r");
        X509* authority = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
        unsigned char* bytes = nullptr;
        const int length = authority ? i2d_X509(authority, &bytes) : 0;
        if (length > 0)
            der.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        OPENSSL_free(bytes);
        X509_free(authority);
        if (file)
            std::fclose(file);
        return der;
    }

    // A handshake of the program's own road with the server, which asks for a staple; its error, or 0.
    DWORD RoadConnect() {
        CSslSocket socket;
        if (!socket.Create())
            return socket.LastError();
        return socket.Connect(L"localhost", server->Port("https")) ? 0 : socket.LastError();
    }

    long CrlRequests() {
        const std::string stats = server->Order("stats");
        const std::size_t at = stats.find("crl=");
        return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + 4);
    }

    std::unique_ptr<TestServerProcess> server;
    std::vector<std::string> chain;
};

TEST_F(ServerCertificateJudgeTest, AGoodCertificateIsAcceptedByItsCrlOnceAndThenByTheKeptVerdict) {
    StartServer();
    for (EngineCheck engine : {EngineCheck::Failed, EngineCheck::Passed, EngineCheck::Failed}) {
        const ServerCertificateVerdict verdict = JudgeServerCertificate("127.0.0.1", chain, engine);
        EXPECT_TRUE(verdict.accepted) << verdict.reason;
        EXPECT_EQ(verdict.chain, VerifiedChain());
    }
    EXPECT_EQ(CrlRequests(), 1);
}

TEST_F(ServerCertificateJudgeTest, ChainHostAndRevocationFailuresAreRefusedWithTheirReasonInTheLog) {
    struct Case {
        std::vector<std::string> server;
        const char* host;
        const char* found;
    };
    const Case cases[] = {
        {{"--revoked"}, "127.0.0.1", "revoked (listed in the CRL)"},
        // In the words of the HTTPS road.
        {{}, "other.test", "the certificate is not issued for the host other.test"},
        {{}, "10.0.0.1", "the certificate is not issued for the host 10.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        StartServer(c.server);
        const ServerCertificateVerdict verdict = JudgeServerCertificate(c.host, chain, EngineCheck::Passed);
        EXPECT_FALSE(verdict.accepted);
        EXPECT_NE(verdict.reason.find(c.found), std::string::npos) << verdict.reason;
        EXPECT_NE(verdict.reason.find(std::string("server ") + c.host), std::string::npos) << verdict.reason;
        EXPECT_NE(ReadRegistryErrorLog().find(L"[WebCertificate] server " +
                                              std::wstring(c.host, c.host + std::strlen(c.host))),
                  std::wstring::npos);
    }
    // An authority the program does not trust.
    StartServer();
    ::setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
    const ServerCertificateVerdict untrusted = JudgeServerCertificate("site.test", chain, EngineCheck::Passed);
    EXPECT_FALSE(untrusted.accepted);
    EXPECT_NE(untrusted.reason.find("not trusted"), std::string::npos) << untrusted.reason;
    EXPECT_FALSE(JudgeServerCertificate("site.test", {"not a certificate"}, EngineCheck::Passed).accepted);
    EXPECT_FALSE(JudgeServerCertificate("site.test", {}, EngineCheck::Passed).accepted);
}

// A certificate that names no revocation source: the engine's own rule stands for a site that is not one of
// the program's servers, and only when the engine accepted it; a good staple the program's road met counts.
TEST_F(ServerCertificateJudgeTest, WithoutARevocationSourceTheEnginesRuleStandsOnlyForOthersSites) {
    StartServer({"--crl", "none"});
    // Names are compared as hosts are: in any case, with or without the final dot.
    NoteProgramServer("Program.Test.");
    struct Case {
        const char* host;
        EngineCheck engine;
        bool accepted;
    };
    const Case cases[] = {
        {"site.test", EngineCheck::Passed, true},      {"site.test", EngineCheck::Failed, false},
        {"program.test", EngineCheck::Passed, false},  {"program.test", EngineCheck::Failed, false},
        {"PROGRAM.test.", EngineCheck::Passed, false}, {"Site.Test.", EngineCheck::Passed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.engine == EngineCheck::Passed ? " passed" : " failed"));
        const ServerCertificateVerdict verdict = JudgeServerCertificate(c.host, chain, c.engine);
        EXPECT_EQ(verdict.accepted, c.accepted) << verdict.reason;
        EXPECT_EQ(verdict.chain, c.accepted ? VerifiedChain() : std::vector<std::string>());
        if (!c.accepted) {
            EXPECT_NE(verdict.reason.find("names no revocation source"), std::string::npos) << verdict.reason;
        }
    }
    // The program's road takes the server's good staple; the program's server is accepted on it from then on.
    EXPECT_EQ(RoadConnect(), 0u);
    EXPECT_TRUE(IsProgramServer("localhost"));
    const ServerCertificateVerdict stapled = JudgeServerCertificate("program.test", chain, EngineCheck::Failed);
    EXPECT_TRUE(stapled.accepted) << stapled.reason;
}

TEST_F(ServerCertificateJudgeTest, ACertificateTheProcessFoundRevokedIsRefusedEverywhere) {
    StartServer({"--crl", "none"});
    ASSERT_TRUE(JudgeServerCertificate("site.test", chain, EngineCheck::Passed).accepted);
    ASSERT_EQ(server->Order("revoke"), "ok");
    EXPECT_EQ(RoadConnect(), CRYPT_E_REVOKED);
    const ServerCertificateVerdict verdict = JudgeServerCertificate("site.test", chain, EngineCheck::Passed);
    EXPECT_FALSE(verdict.accepted);
    EXPECT_NE(verdict.reason.find("revoked (stapled OCSP response"), std::string::npos) << verdict.reason;
}

} // namespace

} // namespace server_certificate_judge_test
