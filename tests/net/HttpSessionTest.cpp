// The HTTPS session and the request functions against the test server: what goes out, what comes back,
// and how failures are reported.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "net/CertRevocation.h"
#include "net/HttpSession.h"
#include "net/MyCurl.h"
#include "platform/base/CodePage.h"
#include "tests/net/HttpsServerFixture.h"
#include "tests/net/RegistryLog.h"
#include "tests/platform/JoiningThread.h"

namespace http_session_test {

namespace {

// A body that doesn't parse or isn't a JSON object gives an empty object. The look-ups below then
// return their fallback values, so a bad response shows up as a failed comparison and not as an
// exception.
boost::json::object Echo(const CStringA& response) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(response.Str(), ec);
    if (ec || !value.is_object())
        return {};
    return value.as_object();
}

std::string Header(const boost::json::object& echo, const char* name) {
    const boost::json::value* headers = echo.if_contains("headers");
    if (!headers || !headers->is_object())
        return "<none>";
    const boost::json::value* value = headers->as_object().if_contains(name);
    return value && value->is_string() ? std::string(value->as_string()) : std::string("<none>");
}

// Unlike Header, this gives an empty string for a missing field, so a field sent empty and one not
// there look the same to the caller.
std::string Text(const boost::json::object& echo, const char* name) {
    const boost::json::value* value = echo.if_contains(name);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

class HttpSessionTest : public HttpsServerFixture {};

TEST_F(HttpSessionTest, JsonPostSendsUtf8WithTheLibraryDefaultsAndNoExpectation) {
    CStringA response;
    // Filled beforehand so that the IsEmpty check proves a successful request clears the caller's
    // old error text, not merely that nothing was written to it.
    CString error(L"stale");
    // The Chinese characters make the conversion visible: the echoed body matches only if the wide
    // text went out as UTF-8.
    const CString body = L"{\"name\":\"台積電\"}";
    ASSERT_EQ(CMyCurl::RequestJSON(WideBase() + L"/test/echo", body, response, error), 0) << error.GetString();
    EXPECT_TRUE(error.IsEmpty());
    const boost::json::object echo = Echo(response);
    EXPECT_EQ(Text(echo, "method"), "POST");
    EXPECT_EQ(Text(echo, "body"), platform::ToUtf8(body).Str());
    EXPECT_EQ(Header(echo, "User-Agent"), "Mozilla/5.0");
    // The body is JSON, yet the content type is the one libcurl gives a POST by default. The
    // comparison is exact, so adding a charset or a JSON type to this overload breaks the test.
    EXPECT_EQ(Header(echo, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Header(echo, "Expect"), "<none>");
}

TEST_F(HttpSessionTest, FormPostNamesItsCharset) {
    CStringA response;
    CString error;
    // The argument types choose the overload: a narrow URL with a wide body reaches the variant
    // that adds the charset to the content type, while the wide URL in the test above reaches the
    // one that doesn't.
    ASSERT_EQ(CMyCurl::RequestJSON(CStringA((Base() + "/test/echo").c_str()), CString(L"a=1&b=中"), response, error),
              0);
    const boost::json::object echo = Echo(response);
    EXPECT_EQ(Header(echo, "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    // The body goes out as given, with "=" and "&" unescaped; only the encoding changes, U+4E2D
    // becoming the three bytes E4 B8 AD.
    EXPECT_EQ(Text(echo, "body"), "a=1&b=\xE4\xB8\xAD");
}

TEST_F(HttpSessionTest, PostWithoutBodySendsTheTextFieldsEscaped) {
    HttpSession session;
    session.url = Base() + "/test/echo";
    session.AddFormField("a b", "x&y");
    session.AddFormField("c", "");
    // An empty body makes Post build one from the form fields. Names and values are escaped and
    // each pair ends in "&": "a b" with "x&y" becomes a%20b=x%26y& and the empty "c" becomes c=&,
    // which is why the expected text ends in "&".
    ASSERT_TRUE(session.Post(""));
    EXPECT_EQ(Text(Echo(CStringA(session.responseBody.c_str())), "body"), "a%20b=x%26y&c=&");
    EXPECT_EQ(session.requestKind, 0);
    // The fields are used up by the request, so a second Post on the same session doesn't send
    // them again.
    EXPECT_TRUE(session.formFields.empty());
}

TEST_F(HttpSessionTest, PostAnsweredWithAnErrorStatusHandsTheBodyBack) {
    // The order has to be in place before the request goes out. It is asserted because without the
    // fault the rest would only examine the server's ordinary answer.
    ASSERT_EQ(Server().Order("fault http-status 500 path=/v3/getInfo"), "ok");
    CStringA response;
    CString error;
    // For a POST, an HTTP error status is not a failed transfer: the call returns 0 and the caller
    // must read the code from the body. GetFile treats the same status as a failure, as
    // GetFileTriesThreeTimes shows.
    EXPECT_EQ(CMyCurl::RequestJSON(WideBase() + L"/v3/getInfo", L"{}", response, error), 0);
    EXPECT_EQ(response, CStringA(R"({"code":"500","message":"fault order"})"));
}

TEST_F(HttpSessionTest, ResponseHeadersAreParsed) {
    HttpSession session;
    session.url = Base() + "/v1/useTimeLog";
    ASSERT_TRUE(session.Post("{}"));
    // Other headers may come along in any order, so the loop looks for one match. The exact
    // comparison also shows that name and value are stored without the colon, the blank after it
    // or the line end.
    bool found = false;
    for (const HttpSession::Header& header : session.responseHeaders)
        found = found || (header.name == "Content-Type" && header.value == "application/json");
    EXPECT_TRUE(found);
    EXPECT_EQ(session.LastStatus(), 200);
}

TEST_F(HttpSessionTest, RedirectIsFollowedWithTheReferer) {
    // The redirect target is a path without a host, so it has to be resolved against the URL that
    // was asked for. The target in the echo shows that the query string survives as well.
    ASSERT_EQ(Server().Order("fault http-redirect /test/echo?moved=1 path=/start"), "ok");
    CStringA response;
    CString error;
    ASSERT_EQ(CMyCurl::RequestJSON(WideBase() + L"/start", L"{}", response, error), 0);
    const boost::json::object echo = Echo(response);
    EXPECT_EQ(Text(echo, "target"), "/test/echo?moved=1");
    EXPECT_EQ(Header(echo, "Referer"), Base() + "/start");
}

TEST_F(HttpSessionTest, RedirectToPlainHttpIsNotFollowed) {
    // A plain HTTP listener that would answer, had the redirect been followed.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind takes a free one. getsockname then writes the chosen port into
    // the same structure, and the redirect URL below is built from it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 4);
    testsupport::JoiningThread plainServer(
        [listener] {
            pollfd pfd{listener, POLLIN, 0};
            // Nobody is expected to connect, so the wait normally ends when the test shuts the
            // listener down: poll returns, accept gives -1 and the calls on that descriptor just
            // fail. The 30 seconds are the upper limit if neither happens.
            if (::poll(&pfd, 1, 30000) != 1)
                return;
            const int peer = ::accept(listener, nullptr, nullptr);
            char request[4096];
            [[maybe_unused]] const auto got = ::recv(peer, request, sizeof request, 0);
            // This is a complete success answer, so a followed redirect would make the request
            // return 0 instead of 899. Content-Length 16 is the length of {"code":"00000"}.
            const char answer[] =
                "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: close\r\n\r\n{\"code\":\"00000\"}";
            // The size less one leaves out the terminating zero of the literal. MSG_NOSIGNAL turns
            // a connection already closed by the client into an error return, where SIGPIPE would
            // end the whole test process.
            [[maybe_unused]] const auto sent = ::send(peer, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(peer);
        },
        [listener] {
            ::shutdown(listener, SHUT_RDWR);
            ::close(listener);
        });
    const std::string plain = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/moved";
    ASSERT_EQ(Server().Order("fault http-redirect " + plain + " path=/start"), "ok");
    CStringA response;
    CString error;
    EXPECT_EQ(CMyCurl::RequestJSON(WideBase() + L"/start", L"{}", response, error), 899)
        << error.GetString() << response.GetString();
    // A result of 0 means the text starts with this prefix; what follows it is left open.
    EXPECT_EQ(error.Find(L"CMyCurl::RequestJSON => "), 0);
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    // The listener is shut down before the join, since the thread may still be in its poll and the
    // join would otherwise wait for the 30 seconds to run out.
    plainServer.Join();
}

TEST_F(HttpSessionTest, CookiesLiveAsLongAsTheirSession) {
    CreateSharedHttpSession();
    CStringA response;
    CString error;
    ASSERT_EQ(CMyCurl::RequestJSON(CMyCurl::Shared, WideBase() + L"/test/cookie", L"{}", response, error), 0);
    // A narrow URL with a std::string body is a different overload from the call before. The
    // cookie arriving here shows that both use the one shared session.
    ASSERT_EQ(CMyCurl::RequestJSON(CMyCurl::Shared, Base() + "/test/echo", std::string("{}"), response, error), 0);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves the cookie's value open.
    EXPECT_EQ(Header(Echo(response), "Cookie").rfind("qxsession=", 0), 0u);

    // The same two requests without Shared: the cookie set by the first must not reach the second,
    // because nothing is kept from one call to the next.
    ASSERT_EQ(CMyCurl::RequestJSON(WideBase() + L"/test/cookie", L"{}", response, error), 0);
    ASSERT_EQ(CMyCurl::RequestJSON(WideBase() + L"/test/echo", L"{}", response, error), 0);
    EXPECT_EQ(Header(Echo(response), "Cookie"), "<none>");
    DestroySharedHttpSession();
}

TEST_F(HttpSessionTest, TheFirstSharedRequestMakesTheSessionAndOneThatCannotGoOutIsLogged) {
    StartRegistryLog();
    // Drops a shared session that may already exist, so that the request below has to make its
    // own.
    DestroySharedHttpSession();
    CStringA response;
    CString error;
    EXPECT_EQ(CMyCurl::RequestJSON(CMyCurl::Shared, WideBase() + L"/v1/getTree", L"{}", response, error), 0)
        << error.GetString();
    EXPECT_NE(GetSharedHttpSession(), nullptr);

    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails and
    // the request never leaves. The shared session made above is the one used here.
    EXPECT_EQ(CMyCurl::RequestJSON(CMyCurl::Shared, L"https://127.0.0.1:1/v1/postUnsent", L"{}", response, error), 899);
    EXPECT_EQ(error.Find(L"CMyCurl::RequestJSON => "), 0);
    EXPECT_NE(ReadRegistryErrorLog().find(L"[CMyCurl] https://127.0.0.1:1/v1/postUnsent"), std::wstring::npos);
    DestroySharedHttpSession();
}

// The closing dialog shuts the shared session down; a timer task that posts after that must neither make a new
// session (which nothing would free) nor send. Run in a child process: the shutdown is for the process's life.
TEST_F(HttpSessionTest, ASharedSessionShutDownStaysDownAndALatePostFailsWithAnErrorLine) {
    // In this style the child starts the test binary again and runs this test up to the statement
    // below, instead of going on from a fork of a process that may have threads. It therefore goes
    // through the suite's set-up itself and has a server of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test passes only if the child exits with 0 and its stderr matches the last argument; the
    // printed flags tell which step went wrong. _Exit runs no destructors or exit handlers, so the
    // child's server has to be torn down explicitly before it.
    EXPECT_EXIT(
        {
            StartRegistryLog();
            CStringA response;
            CString error;
            const bool sent =
                CMyCurl::RequestJSON(CMyCurl::Shared, WideBase() + L"/v1/getTree", L"{}", response, error) == 0;
            ShutDownSharedHttpSession();
            const bool late =
                CMyCurl::RequestJSON(CMyCurl::Shared, WideBase() + L"/v1/getTree", L"{}", response, error) == 899;
            const bool logged = ReadRegistryErrorLog().find(L"[CMyCurl] " + WideBase() + L"/v1/getTree") !=
                                std::wstring::npos;
            const bool down = GetSharedHttpSession() == nullptr && CreateSharedHttpSession() == nullptr;
            std::fprintf(stderr, "sent=%d late=%d logged=%d down=%d\n", sent, late, logged, down);
            TearDownTestSuite(); // this child's own server
            std::_Exit(sent && late && logged && down ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "sent=1 late=1 logged=1 down=1");
}

TEST_F(HttpSessionTest, ServerCertificateMustBeTrustedAndIssuedForTheHost) {
    CStringA response;
    CString error;
    // Copied into a string because changing the environment can invalidate the pointer getenv
    // returned. The value is needed again at the end of the test.
    const std::string trusted = std::getenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_FILE");
    // Without the variable the test CA is unknown, so the check of the chain fails before the host
    // name matters.
    EXPECT_EQ(CMyCurl::RequestJSON(WideBase() + L"/v1/getTree", L"{}", response, error), 899);
    EXPECT_EQ(error, CString(L"CMyCurl::RequestJSON => SSL peer certificate or SSH remote key was not OK"));

    // This server's own CA becomes the trusted one below, so its chain is accepted and the host
    // name is the only thing left to object to: the certificate is for other.test, the request
    // goes to 127.0.0.1.
    TestServerProcess other({"--https", "0", "--cert-name", "other.test"});
    ASSERT_TRUE(other.Ready());
    ::setenv("SSL_CERT_FILE", other.CaFile().c_str(), 1);
    const CString otherBase(("https://127.0.0.1:" + std::to_string(other.Port("https"))).c_str());
    EXPECT_EQ(CMyCurl::RequestJSON(otherBase + L"/v1/getTree", L"{}", response, error), 899);
    EXPECT_EQ(error, CString(L"CMyCurl::RequestJSON => server 127.0.0.1: the certificate is not issued for the host "
                             L"127.0.0.1"));

    ::setenv("SSL_CERT_FILE", trusted.c_str(), 1);
    // With the first CA back in place, the fixture's server is accepted under the name localhost
    // too. Restoring the variable also matters to later tests in this process.
    EXPECT_EQ(CMyCurl::RequestJSON(WideBase("localhost") + L"/v1/getTree", L"{}", response, error), 0);
}

TEST_F(HttpSessionTest, MultipartPostSendsThePartsInOrder) {
    const std::filesystem::path file = s_dataFolder / "report.dmp";
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the upload reads it.
    std::ofstream(file, std::ios::binary) << "dump-bytes";
    CStringA response;
    CString error;
    ASSERT_EQ(CMyCurl::RequestJSON(CStringA((Base() + "/test/echo").c_str()), "md5sum", CStringA(file.c_str()), "7",
                                   "im", "st", "os", "cpu", "mem", "screen", "pn", "vc", "vn", response, error),
              0)
        << error.GetString();
    const boost::json::object echo = Echo(response);
    EXPECT_EQ(Header(echo, "Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
    const std::string body = Text(echo, "body");
    // Each search starts at the previous hit, so a part that comes before its predecessor is not
    // found. If "pn" were sent ahead of "id", the search for "pn" from the position of "id" would
    // fail.
    std::size_t at = 0;
    for (const char* name : {"MD5", "uploadfile", "pl", "id", "pn", "vc", "vn", "pm", "os", "im", "st", "dev"}) {
        const std::size_t next = body.find(std::string("name=\"") + name + "\"", at);
        ASSERT_NE(next, std::string::npos) << name;
        at = next;
    }
    EXPECT_NE(body.find("filename=\"report.dmp\""), std::string::npos);
    EXPECT_NE(body.find("dump-bytes"), std::string::npos);
    // The word was passed as an argument above, so its absence from the whole body shows that this
    // argument is not transmitted.
    EXPECT_EQ(body.find("screen"), std::string::npos);
}

TEST_F(HttpSessionTest, MultipartPostOfAMissingFileSendsNothing) {
    const long before = HttpsRequests();
    CStringA response;
    CString error;
    EXPECT_EQ(CMyCurl::RequestJSON(CStringA((Base() + "/test/echo").c_str()), "m", "/nonexistent/x.dmp", "", "", "", "",
                                   "", "", "", "", "", "", response, error),
              899);
    // The text is libcurl's wording for success. The call gives up before any transfer starts, so
    // there is no transfer error to describe, and only the return value 899 tells the caller that
    // it failed.
    EXPECT_EQ(error, CString(L"CMyCurl::RequestJSON => No error"));
    EXPECT_EQ(HttpsRequests(), before);
}

TEST(HttpFileUrl, OnlyTheLastSegmentIsPercentEncoded) {
    // The blank in the folder "a b" stays as it is, while in the last segment each UTF-8 byte is
    // encoded: E4 B8 AD for the first character, 20 for the blank and E6 96 87 for the second. The
    // dot is kept.
    EXPECT_EQ(CMyCurl::EncodeFileUrl(L"https://h:1/a b/中 文.txt"), "https://h:1/a b/%E4%B8%AD%20%E6%96%87.txt");
    // After a trailing slash the last segment is empty, so nothing is encoded.
    EXPECT_EQ(CMyCurl::EncodeFileUrl(L"https://h/dir/"), "https://h/dir/");
}

TEST_F(HttpSessionTest, GetFileSendsTheEncodedNameAndReportsTheServerTime) {
    const std::filesystem::path file = PutFile("patch/台 積.bin", "abc");
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
    std::string data;
    CString error;
    std::int64_t fileTime = 0;
    ASSERT_EQ(CMyCurl::GetFile(WideBase() + L"/files/patch/台 積.bin", data, error, fileTime), 0) << error.GetString();
    EXPECT_EQ(data, "abc");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // Both sides are Unix times in whole seconds, the resolution of an HTTP date, so the fraction
    // of a second in the file's own time doesn't disturb the comparison.
    EXPECT_EQ(fileTime, status.st_mtime);
}

TEST_F(HttpSessionTest, GetFileTriesThreeTimes) {
    PutFile("retry.bin", "second time lucky");
    // Given without a count, the fault is used up before the tries run out, and a later try gets
    // the file.
    ASSERT_EQ(Server().Order("fault http-close path=/files/retry.bin"), "ok");
    std::string data;
    CString error;
    std::int64_t fileTime = 0;
    ASSERT_EQ(CMyCurl::GetFile(WideBase() + L"/files/retry.bin", data, error, fileTime), 0) << error.GetString();
    EXPECT_EQ(data, "second time lucky");

    // Three faults use up all three tries; with two, the third try would succeed.
    ASSERT_EQ(Server().Order("fault http-status 500 path=/files/retry.bin times=3"), "ok");
    // The successful download above stored the server's time here, so it is reset to make the
    // check for an untouched value meaningful.
    fileTime = 0;
    EXPECT_EQ(CMyCurl::GetFile(WideBase() + L"/files/retry.bin", data, error, fileTime), 899);
    EXPECT_EQ(error, CString(L"CMyCurl::GetFile => HTTP response code said error"));
    EXPECT_EQ(fileTime, 0) << "left untouched on failure";
}

TEST_F(HttpSessionTest, DownloadGoesStraightToItsFile) {
    // Larger than a single chunk handed over by libcurl, so the file has to be put together from
    // several writes.
    PutFile("stream.bin", std::string(300000, 's'));
    const std::filesystem::path target = std::filesystem::path(QX_TEST_BINARY_DIR) / "stream.bin.download";
    HttpSession session;
    ASSERT_TRUE(session.GetToFile(Base() + "/files/stream.bin", target.string()));
    EXPECT_TRUE(session.responseBody.empty()) << "nothing collected in memory";
    EXPECT_EQ(std::filesystem::file_size(target), 300000u);
    std::filesystem::remove(target);
}

TEST_F(HttpSessionTest, ADownloadStopsAtItsListedSizeAndNeverFollowsAPlantedLink) {
    PutFile("big.bin", std::string(8u << 20, 'b'));
    PutFile("small.bin", "small");
    const std::filesystem::path folder = std::filesystem::path(QX_TEST_BINARY_DIR) / "download-rule";
    // Clears what an interrupted earlier run may have left, so that the sizes and the link below
    // belong to this run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / "file.download";
    const std::filesystem::path victim = folder / "victim";
    std::ofstream(victim) << "victim";

    HttpSession session;
    // The file has 8 MiB and the limit is 1024 bytes, so the transfer has to be broken off, which
    // counts as a failure.
    EXPECT_FALSE(session.GetToFile(Base() + "/files/big.bin", target.string(), 1024));
    // file_size throws for a missing file, so this also relies on the broken-off download leaving
    // its partial file in place. Removing that file is up to the caller.
    EXPECT_LE(std::filesystem::file_size(target), 1024u) << "reading stopped at the listed size";

    std::filesystem::remove(target);
    std::filesystem::create_symlink(victim, target);
    // The limit equals the length of "small", which shows that a file of exactly the listed size
    // is still accepted.
    ASSERT_TRUE(session.GetToFile(Base() + "/files/small.bin", target.string(), 5));
    // The link itself is replaced by a regular file. Had the download written through it, the
    // victim read below would hold the new content.
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    std::ifstream written(target);
    std::string text;
    written >> text;
    EXPECT_EQ(text, "small");
    std::ifstream kept(victim);
    kept >> text;
    EXPECT_EQ(text, "victim");

    // Only the verified channel brings files: a plain http address is not even tried.
    EXPECT_FALSE(session.GetToFile("http://127.0.0.1:" + std::to_string(Server().Port("https")) + "/files/small.bin",
                                   target.string()));
    // The port belongs to the running server, so a connection could have been made; this text
    // shows that the scheme was turned down.
    EXPECT_EQ(session.LastResultText(), "Unsupported protocol");
    std::filesystem::remove_all(folder);
}

TEST_F(HttpSessionTest, ABodyBeyondTheMemoryBoundFailsAndIsNotKept) {
    // Files are streamed to disk (above); what is collected in memory has a bound of 16 MiB.
    PutFile("huge.json", std::string((16u << 20) + 1, ' '));
    std::string data = "kept";
    CString error;
    std::int64_t fileTime = 0;
    // The file has 16,777,217 bytes, one more than the bound, so this is the smallest size that
    // must fail.
    EXPECT_EQ(CMyCurl::GetFile(WideBase() + L"/files/huge.json", data, error, fileTime), 899);
    EXPECT_EQ(data, "kept");
    // This is libcurl's text for a write callback that didn't accept the data, so the limit is
    // applied while receiving and not after the whole body has arrived.
    EXPECT_EQ(error, CString(L"CMyCurl::GetFile => Failed writing received data to disk/application"));
}

TEST_F(HttpSessionTest, GetFileOfAMissingFileFails) {
    std::string data = "kept";
    CString error;
    std::int64_t fileTime = 0;
    EXPECT_EQ(CMyCurl::GetFile(WideBase() + L"/files/none.bin", data, error, fileTime), 899);
    // The output is assigned only on success, so a caller keeps its former content when the
    // download fails.
    EXPECT_EQ(data, "kept");
}

TEST_F(HttpSessionTest, TransferEndsAfterTwentySeconds) {
    ASSERT_EQ(Server().Order("fault http-stall 25000 path=/v1/getAlert"), "ok");
    CStringA response;
    CString error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CMyCurl::RequestJSON(WideBase() + L"/v1/getAlert", L"{}", response, error), 899);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound rules out a failure for some quicker reason; it sits one second below the
    // twenty to allow for timer tolerance.
    EXPECT_EQ(error, CString(L"CMyCurl::RequestJSON => Timeout was reached"));
    // The server would answer after 25 s, so the timeout text alone shows the bound is below that.
    EXPECT_GE(took, std::chrono::seconds(19));
}

} // namespace

namespace {

// The tests here start the server anew with their own arguments and finish by starting one without
// any, so that the next test doesn't inherit a revoked certificate or a pending fault.
class HttpsRevocationTest : public HttpsServerFixture {};

// Every request on the HTTPS road, downloads included, meets the server's revocation status as the TCP
// socket does: a staple first, the CRL without one, and no status is a failure.
TEST_F(HttpsRevocationTest, ARevokedOrUncheckableCertificateFailsTheRequestWithAnErrorLine) {
    // Arguments are fixed when the server starts, while orders are given to it once it runs. The
    // finding is a fragment looked for in the error text, not the whole text.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> orders;
        const char* finding; // null: the request goes through
    };
    // A download tries three times: each fault lasts for all three.
    const Case cases[] = {
        {{}, {}, nullptr},
        {{}, {"fault tls-no-staple times=3"}, nullptr},
        {{"--revoked"}, {}, "revoked (stapled OCSP response"},
        {{"--revoked"}, {"fault tls-no-staple times=3"}, "revoked (listed in the CRL)"},
        {{}, {"fault tls-no-staple times=3", "fault crl-close times=3"}, "no CRL could be had"},
        {{"--crl", "none"}, {"fault tls-no-staple times=3"}, "names no revocation source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finding ? c.finding : "good");
        StartServer(c.arguments);
        for (const std::string& order : c.orders)
            ASSERT_EQ(Server().Order(order), "ok");
        PutFile("r.bin", "bytes");
        // A new session for each case, so no connection or TLS session from the case before can
        // stand in for the check.
        HttpSession session;
        const std::filesystem::path target = std::filesystem::path(QX_TEST_BINARY_DIR) / "revocation.download";
        const bool fetched = session.GetToFile(Base("localhost") + "/files/r.bin", target.string());
        // Removed whatever the outcome, since a missing file is no error here and a leftover would
        // be there for the next case.
        std::filesystem::remove(target);
        if (!c.finding) {
            EXPECT_TRUE(fetched) << session.LastResultText();
            continue;
        }
        EXPECT_FALSE(fetched);
        EXPECT_NE(session.LastResultText().find(c.finding), std::string::npos) << session.LastResultText();
        // Only checked for being set: the cases cover both revoked certificates and ones whose
        // status can't be established, and the text above tells these apart.
        EXPECT_NE(session.revocationError, 0u);
    }
    StartServer({});
}

// A server that closes after each answer makes every request connect anew, and libcurl resumes the TLS
// session (a TLS 1.3 ticket, a TLS 1.2 ticket): no chain comes with a resumed session, yet it is as trusted
// as the full handshake that made it. A revoked certificate never makes a session to resume.
TEST_F(HttpsRevocationTest, EveryTransferOfASessionWithClosesBetweenIsJudgedAsTheFirst) {
    struct Case {
        std::vector<std::string> arguments;
        const char* finding; // null: every transfer goes through
    };
    // The staple fault is set for nine handshakes, more than the three transfers can use, so those
    // cases depend on the CRL throughout.
    const Case cases[] = {
        {{"--tls-version", "1.3", "--https-close"}, nullptr},
        {{"--tls-version", "1.3", "--https-close", "--fault", "tls-no-staple times=9"}, nullptr},
        {{"--tls-version", "1.3", "--https-close", "--revoked"}, "revoked (stapled OCSP response"},
        {{"--tls-version", "1.2", "--https-close"}, nullptr},
        {{"--tls-version", "1.2", "--https-close", "--fault", "tls-no-staple times=9"}, nullptr},
        {{"--tls-version", "1.2", "--https-close", "--revoked"}, "revoked (stapled OCSP response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
        StartServer(c.arguments);
        // One object for all three transfers, because the TLS session to be resumed is kept with
        // it.
        HttpSession session;
        for (int transfer = 0; transfer < 3; ++transfer) {
            SCOPED_TRACE(transfer);
            session.url = Base("localhost") + "/test/echo";
            const bool sent = session.Post("{}");
            if (!c.finding) {
                EXPECT_TRUE(sent) << session.LastResultText();
                continue;
            }
            EXPECT_FALSE(sent);
            EXPECT_NE(session.LastResultText().find(c.finding), std::string::npos) << session.LastResultText();
            EXPECT_EQ(session.revocationError, CRYPT_E_REVOKED);
        }
        const std::string stats = Server().Order("stats");
        // Of three good transfers the first makes a full handshake and the other two resume it.
        // With a revoked certificate the handshake is given up each time, so no request is counted
        // and nothing is resumed.
        EXPECT_NE(stats.find(c.finding ? "https=0 resumed=0" : "https=3 resumed=2"), std::string::npos) << stats;
    }
    StartServer({});
}

// Reads one counter from the stats text, or gives -1 if it isn't there. The leading blank keeps a
// name from matching the end of a longer one. The 2 skips that blank and the "=": for " https=3"
// the number starts 7 characters after the hit.
long StatsCount(const std::string& stats, const std::string& name) {
    const std::size_t at = stats.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::atol(stats.c_str() + at + name.size() + 2);
}

// Once the process has found the certificate revoked on another session, by a staple or by the CRL, the
// session made before is not resumed: its next request is refused from what the process knows, with no
// request sent and no look-up made. The faults set for it would make any look-up end otherwise (no staple,
// no CRL), and the CRL count shows none was tried.
TEST_F(HttpsRevocationTest, ASessionIsNotResumedOnceItsCertificateWasFoundRevokedElsewhere) {
    for (const char* version : {"1.3", "1.2"}) {
        for (const bool byCrl : {false, true}) {
            SCOPED_TRACE(std::string(version) + (byCrl ? " found by the CRL" : " found by a staple"));
            StartServer({"--tls-version", version, "--https-close"});
            HttpSession first;
            first.url = Base("localhost") + "/test/echo";
            // Made while the certificate is still good, this leaves a TLS session that could be
            // resumed later.
            ASSERT_TRUE(first.Post("{}")) << first.LastResultText();

            ASSERT_EQ(Server().Order("revoke"), "ok");
            if (byCrl) {
                // Without a staple, the next handshake has to learn of the revocation from the
                // CRL; in the other rounds the staple itself says so.
                ASSERT_EQ(Server().Order("fault tls-no-staple"), "ok");
            }
            HttpSession other;
            other.url = first.url;
            EXPECT_FALSE(other.Post("{}"));
            EXPECT_EQ(other.revocationError, CRYPT_E_REVOKED) << other.LastResultText();

            ASSERT_EQ(Server().Order("fault tls-no-staple"), "ok");
            ASSERT_EQ(Server().Order("fault crl-close"), "ok");
            // Taken after the faults are set and right before the request, so any difference
            // afterwards comes from that request alone.
            const std::string before = Server().Order("stats");
            EXPECT_FALSE(first.Post("{}"));
            EXPECT_EQ(first.revocationError, CRYPT_E_REVOKED) << first.LastResultText();
            // The refusal names the source that first found the certificate revoked, although this
            // session consulted neither a staple nor the CRL itself.
            EXPECT_NE(first.LastResultText().find(byCrl ? "revoked (listed in the CRL)" : "revoked (stapled OCSP"),
                      std::string::npos)
                << first.LastResultText();
            const std::string after = Server().Order("stats");
            for (const char* count : {"https", "resumed", "crl"})
                EXPECT_EQ(StatsCount(after, count), StatsCount(before, count)) << count << ": " << after;
        }
    }
    StartServer({});
}

// The waits below are for the wall clock to pass a time, which is what the verdict's time is measured in.
void WaitForTheClockToPass(std::time_t time) {
    // The limit runs on the steady clock, so the loop ends after ten seconds even if the wall
    // clock is set back meanwhile.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::time(nullptr) <= time && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A failed ASSERT returns only from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_GT(std::time(nullptr), time);
}

// The server's staples hold one second here. Once that has passed, neither session resumes: a good
// certificate goes through on a full handshake, and one revoked meanwhile, which the process never heard of,
// is refused by that handshake's staple rather than resumed on the old verdict.
TEST_F(HttpsRevocationTest, ASessionIsResumedNoLongerThanItsVerdictHolds) {
    for (const char* version : {"1.3", "1.2"}) {
        SCOPED_TRACE(version);
        StartServer({"--tls-version", version, "--https-close", "--revocation-validity", "1"});
        // Two sessions are needed because the first one's new handshake must not refresh the
        // verdict that the second still holds.
        HttpSession good;
        HttpSession stale;
        good.url = stale.url = Base("localhost") + "/test/echo";
        ASSERT_TRUE(good.Post("{}")) << good.LastResultText();
        ASSERT_TRUE(stale.Post("{}")) << stale.LastResultText();
        // std::time counts whole seconds, hence the extra one: called at 100, the wait ends at 102
        // at the earliest, when a one-second staple issued at 100 has run out.
        ASSERT_NO_FATAL_FAILURE(WaitForTheClockToPass(std::time(nullptr) + 1));

        const long resumed = StatsCount(Server().Order("stats"), "resumed");
        EXPECT_TRUE(good.Post("{}")) << good.LastResultText();
        // The counter staying put tells a full handshake from a resumed one, which the success of
        // the request alone wouldn't show.
        EXPECT_EQ(StatsCount(Server().Order("stats"), "resumed"), resumed) << "a full handshake";

        ASSERT_EQ(Server().Order("revoke"), "ok");
        EXPECT_FALSE(stale.Post("{}"));
        EXPECT_EQ(stale.revocationError, CRYPT_E_REVOKED) << stale.LastResultText();
        EXPECT_NE(stale.LastResultText().find("revoked (stapled OCSP response"), std::string::npos)
            << stale.LastResultText();
        EXPECT_EQ(StatsCount(Server().Order("stats"), "resumed"), resumed);
    }
    StartServer({});
}

// A TLS 1.3 session offered while its verdict held is not refused because the server took it up after that
// time: the server holds its answer past the staple's next update (three seconds from the first handshake),
// and the request still goes through on the resumed session.
TEST_F(HttpsRevocationTest, ASessionOfferedWhileItsVerdictHeldGoesThroughWhenTheServerAnswersLate) {
    StartServer({"--tls-version", "1.3", "--https-close", "--revocation-validity", "3"});
    HttpSession session;
    session.url = Base("localhost") + "/test/echo";
    // Read before the first handshake, so the time counted from here is never shorter than the age
    // of the verdict.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(session.Post("{}")) << session.LastResultText();
    const long resumed = StatsCount(Server().Order("stats"), "resumed");
    // Four seconds are longer than the three the staple holds, so the verdict runs out while the
    // client waits for the answer.
    ASSERT_EQ(Server().Order("fault hello-stall 4000"), "ok");
    // Starting at 100, the test goes on at 101 and skips from 102, which leaves a margin before
    // the verdict can run out at 103.
    if (std::time(nullptr) > before + 1)
        GTEST_SKIP() << "the machine is too slow for the second request to be offered while the verdict holds";
    EXPECT_TRUE(session.Post("{}")) << session.LastResultText();
    // One more resumption rules out that the request succeeded through a new full handshake.
    EXPECT_EQ(StatsCount(Server().Order("stats"), "resumed"), resumed + 1);
    StartServer({});
}

// libcurl checks the host only after the revocation callback: a certificate of another host is refused
// there for what it is, whether or not it names a revocation source.
TEST_F(HttpsRevocationTest, ACertificateOfAnotherHostIsReportedAsSuch) {
    for (const char* crl : {"0", "none"}) {
        SCOPED_TRACE(crl);
        StartServer({"--cert-name", "other.test", "--crl", crl, "--fault", "tls-no-staple"});
        HttpSession session;
        session.url = Base() + "/test/echo";
        EXPECT_FALSE(session.Post("{}"));
        EXPECT_EQ(session.LastResultText(), "server 127.0.0.1: the certificate is not issued for the host 127.0.0.1");
        // The code is the one for a name mismatch, so a caller isn't told of a missing revocation
        // status when the certificate belongs to another host.
        EXPECT_EQ(session.revocationError, CERT_E_CN_NO_MATCH);
    }
    StartServer({});
}

} // namespace

} // namespace http_session_test
