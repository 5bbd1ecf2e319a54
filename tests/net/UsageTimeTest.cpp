// Usage time: the reports on both roads, the pending reports in "PostJson", and the portfolio requests.

#include <gtest/gtest.h>

#include "app/TextCipher.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "net/UsageTimeRequests.h"
#include "platform/base/CodePage.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace usage_time_test {

namespace {

// VXP::GetVXPInfo() is state shared by the whole process, so SetUp writes member, token and base
// URL anew for each test, after the base fixture has run. A test that wants HTTP posts recorded
// calls http.Install() itself.
class UsageTimeTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        VXP::GetVXPInfo().memberId = L"M1";
        VXP::GetVXPInfo().memberServiceToken = L"svc-secret-token";
        VXP::GetVXPInfo().baseUrls = {L"https://api.test"};
    }
    std::vector<std::string> PostedPeriods() const {
        std::vector<std::string> periods;
        for (const auto& post : http.posts) {
            const std::size_t at = post.body.find("\"sdt\":\"");
            periods.push_back(at == std::string::npos ? "?"
                                                      : post.body.substr(at + 7, 19) + "|" +
                                                            post.body.substr(post.body.find("\"edt\":\"") + 7, 19));
        }
        return periods;
    }

    HttpRecorder http;
};

// The two parsers differ on a missing code. A usage report counts as accepted unless the reply
// carries a text code other than "00000", so {} and a numeric 7 pass, while empty text and a
// non-object fail. A heartbeat reply must carry the code.
TEST_F(UsageTimeTest, AReplyWithoutARefusalIsSuccess) {
    EXPECT_TRUE(ParseUseTimeReply(R"({"code":"00000"})"));
    EXPECT_FALSE(ParseUseTimeReply(R"({"code":"91000"})"));
    EXPECT_TRUE(ParseUseTimeReply(R"({})"));
    EXPECT_TRUE(ParseUseTimeReply(R"({"code":7})"));
    EXPECT_FALSE(ParseUseTimeReply(""));
    EXPECT_FALSE(ParseUseTimeReply("[]"));
    CString code;
    EXPECT_TRUE(ParseHeartbeatReply(R"({"code":"00000","dt":"x"})", code));
    EXPECT_FALSE(ParseHeartbeatReply(R"({"dt":"x"})", code));
    EXPECT_FALSE(ParseHeartbeatReply(R"({"code":"1"})", code));
    // The code is handed out on a refusal too, so the caller can tell why the heartbeat failed.
    EXPECT_EQ(code, L"1");
}

TEST_F(UsageTimeTest, RefusedReportWaitsEncryptedAndTheNextSuccessDeliversIt) {
    http.Install();
    http.replies["/v1/useTimeLog"] = {R"({"code":"91000"})"};
    // An empty third argument means a new report, whose body is built from the two times. When the
    // server refuses it, that body goes into the pending list.
    EXPECT_EQ(PostUseTimeLog(L"2025-01-02 09:00:00", L"2025-01-02 10:00:00", CString()), 0);
    const std::vector<CString> pending = ReadPendingUseTimeReports();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_NE(pending[0].Find(L"\"sdt\":\"2025-01-02 09:00:00\""), -1);
    EXPECT_EQ(Ini().find("svc-secret-token"), std::string::npos); // the token is not kept in the clear

    http.replies["/v1/useTimeLog"] = {R"({"code":"00000"})"};
    // With a stored body as third argument the times are ignored, so "x" and "y" must not show up
    // in the post. Success takes the report off the list.
    EXPECT_EQ(PostUseTimeLog(L"x", L"y", pending[0]), 1);
    EXPECT_EQ(http.posts.back().body, Utf8(pending[0])); // the stored body goes unchanged
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
    EXPECT_EQ(ReadUseTime(L"PostJson"), L"");
}

// Reports come back in the order they were kept, so index 29 holds "29". After 130 additions the
// list is exactly at its limit and still ends with the newest, "129"; the limit therefore lies
// between 30 and 130.
TEST_F(UsageTimeTest, ManyPendingReportsAreAllKept) {
    for (int i = 0; i < 30; ++i)
        KeepPendingUseTimeReport(BuildUseTimeLogBody(L"2025-01-02 09:00:00", CString(std::to_wstring(i).c_str())));
    const std::vector<CString> pending = ReadPendingUseTimeReports();
    ASSERT_EQ(pending.size(), 30u);
    EXPECT_NE(pending[29].Find(L"\"edt\":\"29\""), -1);
    for (int i = 30; i < 130; ++i)
        KeepPendingUseTimeReport(CString(std::to_wstring(i).c_str()));
    EXPECT_EQ(ReadPendingUseTimeReports().size(), kMaxPendingUseTimeReports);
    EXPECT_EQ(ReadPendingUseTimeReports().back(), L"129");
}

TEST_F(UsageTimeTest, AnOlderPlainPendingBodyIsStillSent) {
    // The value is written without encryption, so the reader has to accept plain JSON as well as
    // encrypted text. The report names member M0, not the current M1, and must come back
    // untouched.
    WriteUseTime(LR"({"mem":"M0","sdt":"a","edt":"b"})", L"PostJson");
    ASSERT_EQ(ReadPendingUseTimeReports().size(), 1u);
    EXPECT_EQ(ReadPendingUseTimeReports()[0], LR"({"mem":"M0","sdt":"a","edt":"b"})");
}

TEST_F(UsageTimeTest, PendingReportsKeepEveryCharacterAndTheOlderFormStaysReadable) {
    const CString body = L"{\"device_mode\":\"桌機-Ω-😀\",\"app_ver_name\":\"v2 ✓\"}";
    KeepPendingUseTimeReport(body);
    ASSERT_EQ(ReadPendingUseTimeReports().size(), 1u);
    EXPECT_EQ(ReadPendingUseTimeReports()[0], body);
    EXPECT_EQ(Ini().find("app_ver_name"), std::string::npos); // still not kept in the clear

    // In the older form the reports are joined by a line feed and encrypted as one text. Two lines
    // must come back as two entries in their order.
    WriteUseTime(EncryptText(L"{\"sdt\":\"台\"}\n{\"sdt\":\"b\"}"), L"PostJson");
    EXPECT_EQ(ReadPendingUseTimeReports(), (std::vector<CString>{L"{\"sdt\":\"台\"}", L"{\"sdt\":\"b\"}"}));
}

// On this road a report is stored when the server refuses it with a code, but not when there is no
// connection at all. A stored report that fails again stays in the list once: it is neither lost
// nor doubled.
TEST_F(UsageTimeTest, FenwaRoadAgainstTheServer) {
    EXPECT_EQ(TCPPostUseTime(L"a", L"b", CString()), 0); // not connected: nothing sent, nothing stored
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());

    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    EXPECT_EQ(TCPPostUseTime(L"2025-01-02 09:00:00", L"2025-01-02 10:00:00", CString()), 1);
    ASSERT_EQ(server.server->Order("fault error 91000 api=127"), "ok");
    EXPECT_EQ(TCPPostUseTime(L"2025-01-02 10:00:00", L"2025-01-02 11:00:00", CString()), 0);
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 1u);
    ASSERT_EQ(server.server->Order("fault bad-magic api=127"), "ok");
    EXPECT_EQ(TCPPostUseTime(L"x", L"y", ReadPendingUseTimeReports()[0]), 0); // failed exchange: still pending
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 1u);
}

TEST_F(UsageTimeTest, PortfolioRepliesArePassedOnAsReceived) {
    // The old text makes it visible that a call without a connection empties the reply instead of
    // leaving a stale one.
    CStringA reply = "old";
    EXPECT_EQ(TCPGetPortfolio(L"G1", reply), 0);
    EXPECT_TRUE(reply.IsEmpty());
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    server.Answer(105, 5, R"({"code":"00000","list":["2330","自選"]})");
    EXPECT_EQ(TCPGetPortfolio(L"G1", reply), 1);
    EXPECT_EQ(std::string(reply.View()), R"({"code":"00000","list":["2330","自選"]})");
    // The argument is only the tail of the body: it starts with a comma and brings the closing
    // brace. The prefix that opens the object is put in front, as the BuildSetPortfolioPrefix
    // check below shows.
    EXPECT_EQ(TCPSetPortfolio(LR"(,"list":["2330"]})", reply), 1);
    EXPECT_EQ(std::string(reply.View()), R"({"code":"00000"})");
    EXPECT_EQ(Utf8(BuildSetPortfolioPrefix(false) + LR"(,"list":[]})").find("{\"pid\":\"ZLM\",\"platform\""), 0u);
}

TEST_F(UsageTimeTest, PortfolioTextGoesAsUtf8EvenBeyondBig5) {
    std::string sent;
    RequestRoads& roads = GetRequestRoads();
    // Both functions of the road are replaced, so the request runs without a server and the exact
    // bytes handed to the exchange can be examined.
    roads.fenwaConnected = [] { return true; };
    roads.fenwaExchange = [&](const TCPOperation&, const std::string& body, std::string& reply) {
        sent = body;
        reply = R"({"code":"00000"})";
        return true;
    };
    CStringA reply;
    // "한" has no BIG5 form; going through the ANSI code page would send "?".
    EXPECT_EQ(TCPSetPortfolio(LR"(,"list":["한","自選"]})", reply), 1);
    EXPECT_NE(sent.find(platform::ToUtf8(LR"("list":["한","自選"]})").Str()), std::string::npos) << sent;
    // The exchange function holds references to this test's locals, so it must not stay installed
    // after they are gone.
    ResetRequestRoads();
}

} // namespace

} // namespace usage_time_test
