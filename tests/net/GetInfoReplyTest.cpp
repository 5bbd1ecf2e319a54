/*
 * Feeds JSON replies, from a fixture file or written inline, to ParseGetInfoReply and
 * ParseTCPGetInfoReply and checks what they store in the shared record behind VXP::GetVXPInfo().
 * Both parsers add to several of its lists without emptying them, so the record is reset before
 * each test and, within a test, between parses that must not mix. Values are stored while the
 * reply is being read, so a parse that returns false can still have changed the record. The HTTPS
 * form requires quote, kw and cdn, the TCP form just quote and cdn, and the two read trade
 * differently. The percent decoding of disclaimer text is checked separately.
 */
#include "net/GetInfoReply.h"
#include "net/VXP.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace get_info_reply_test {

namespace {

// A missing file gives an empty string, which the parser refuses, so the tests fail at their first
// ASSERT_TRUE.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(QX_TEST_SOURCE_DIR) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Compares all four members in one go. In the replies, location comes from "sl" and count from
// "ct"; a server given as plain "host:port" text over HTTPS has 0 for both.
bool SameServer(const VXP::_ip_port& server, const wchar_t* host, int port, int location, int count) {
    return server.host == host && server.port == port && server.location == location && server.count == count;
}

class GetInfoReplyTest : public ::testing::Test {
protected:
    // Both objects outlive a test. The current manager server matters as much as the record,
    // because its host can decide which base URL is selected.
    void SetUp() override {
        VXP::GetVXPInfo() = VXP::_VXP{};
        VXP::CurrentManagerServer() = VXP::_ip_port{};
    }
    VXP::_VXP& Vxp() { return VXP::GetVXPInfo(); }
};

TEST_F(GetInfoReplyTest, HttpsReplyFillsTheRecordMemberByMember) {
    // Values other than 0, so that the zeros checked at the end prove a reset by the parser.
    Vxp().tradeProbeIndex = 4;
    Vxp().pexoProbeIndex = 5;
    CString code;
    ASSERT_TRUE(ParseGetInfoReply(ReadFixture("GetInfoReply.json"), code));
    EXPECT_EQ(code, CString(L"00000"));
    const VXP::_VXP& v = Vxp();
    EXPECT_EQ(v.programVersion, CString(L"2.1.0.5"));
    EXPECT_EQ(v.versionName, CString(L"版本 2.1"));
    EXPECT_EQ(v.programUrl, CString(L"https://cdn.example.test/setup/QXSetup.exe"));
    EXPECT_TRUE(v.updateEnforced);
    EXPECT_EQ(v.updateDescription, CString(L"修正錯誤"));
    EXPECT_EQ(v.disclaimerId, CString(L"D7"));
    EXPECT_EQ(v.disclaimerTitle, CString(L"免責聲明"));
    EXPECT_EQ(v.disclaimerContent, CString(L"請詳閱 ab+cd"));

    ASSERT_EQ(v.announcements.size(), 2u);
    EXPECT_EQ(v.announcements[0].type, L'P');
    EXPECT_EQ(v.announcements[0].occasion, L'L');
    EXPECT_EQ(v.announcements[0].title, CString(L"公告"));
    EXPECT_EQ(v.announcements[0].url, CString(L"https://a.test/1"));
    EXPECT_EQ(v.announcements[0].startDate, CString(L"20250101"));
    EXPECT_EQ(v.announcements[0].endDate, CString(L"20250131"));
    // An announcement without a usable letter gets 0 here, not a default letter.
    EXPECT_EQ(v.announcements[1].type, 0);
    EXPECT_EQ(v.announcements[1].occasion, 0);

    ASSERT_EQ(v.tradeServers.size(), 2u);
    EXPECT_EQ(v.tradeServers[0].name, CString(L"T1"));
    ASSERT_EQ(v.tradeServers[0].servers.size(), 4u);
    EXPECT_TRUE(SameServer(v.tradeServers[0].servers[0], L"trade1.test", 7001, 0, 0));
    EXPECT_TRUE(SameServer(v.tradeServers[0].servers[1], L"10.1.1.1", 7002, 0, 0));
    EXPECT_TRUE(SameServer(v.tradeServers[0].servers[2], L"", 0, 0, 0)); // loose: kept, empty
    EXPECT_TRUE(SameServer(v.tradeServers[0].servers[3], L"", 0, 0, 0));
    EXPECT_TRUE(v.tradeServers[1].servers.empty());

    ASSERT_EQ(v.pexoServers.size(), 2u);
    EXPECT_EQ(v.pexoServers[0].host, CString(L"pexo.test"));
    EXPECT_EQ(v.pexoServers[0].port, 9000);
    EXPECT_EQ(v.pexoServers[1].port, 9001);

    EXPECT_EQ(v.serverLocation, CString(L"2"));
    EXPECT_EQ(v.baseUrls, (std::vector<CString>{L"https://api1.test:443;1", L"https://api2.test:443;2"}));
    // The server location is "2" and the second base URL ends in ";2", so index 1 is selected.
    EXPECT_EQ(v.selectedBaseUrl, 1);

    ASSERT_EQ(v.managerServers.size(), 2u);
    EXPECT_TRUE(SameServer(v.managerServers[0], L"mgr1.test", 443, 1, 0));
    EXPECT_TRUE(SameServer(v.managerServers[1], L"mgr5.test", 8443, 5, 0));

    EXPECT_EQ(v.cdnUrls, (std::vector<CString>{L"https://cdn1.test", L"https://cdn2.test"}));
    ASSERT_EQ(v.aiServers.size(), 1u);
    EXPECT_TRUE(SameServer(v.aiServers[0], L"ai.test", 5000, 0, 0));
    ASSERT_EQ(v.drvServers.size(), 1u);
    EXPECT_TRUE(SameServer(v.drvServers[0], L"drv.test", 6000, 0, 0));
    ASSERT_EQ(v.fenwaServers.size(), 1u);
    EXPECT_TRUE(SameServer(v.fenwaServers[0], L"fenwa.test", 7000, 0, 0));
    EXPECT_EQ(v.ulmaUrls, std::vector<CString>{L"https://ulma.test"});
    EXPECT_EQ(v.crashReportUrls, std::vector<CString>{L"https://crash.test"});
    EXPECT_EQ(v.tradeProbeIndex, 0);
    EXPECT_EQ(v.pexoProbeIndex, 0);
    EXPECT_TRUE(v.newsUrls.empty());
}

TEST_F(GetInfoReplyTest, ManagerHostOverridesTheLocationMatch) {
    // The reply is the one that selects index 1 by location in the test above. With this host as
    // the current manager server the result is 0.
    VXP::CurrentManagerServer().host = L"mgr1.test";
    CString code;
    ASSERT_TRUE(ParseGetInfoReply(ReadFixture("GetInfoReply.json"), code));
    EXPECT_EQ(Vxp().selectedBaseUrl, 0);
}

TEST_F(GetInfoReplyTest, SecondParseEmptiesOnlyTheBaseAndManagerLists) {
    CString code;
    ASSERT_TRUE(ParseGetInfoReply(ReadFixture("GetInfoReply.json"), code));
    ASSERT_TRUE(ParseGetInfoReply(ReadFixture("GetInfoReply.json"), code));
    EXPECT_EQ(Vxp().baseUrls.size(), 2u);
    EXPECT_EQ(Vxp().managerServers.size(), 2u);
    // Two entries from each parse add up to four, for the trade servers as well, while the base
    // and manager lists stay at two. A caller that parses again must reset the record if it wants
    // no duplicates.
    EXPECT_EQ(Vxp().cdnUrls.size(), 4u);
    EXPECT_EQ(Vxp().tradeServers.size(), 4u);
}

TEST_F(GetInfoReplyTest, ErrorCodeStoresNothingButTheProbeIndexes) {
    Vxp().tradeProbeIndex = 3;
    CString code;
    // The required members are all present, so the code alone makes this reply fail. The probe
    // index goes from 3 to 0 even so.
    EXPECT_FALSE(ParseGetInfoReply(R"({"code":"90001","app":{"ver":"9"},"quote":[],"kw":[],"cdn":[]})", code));
    EXPECT_EQ(code, CString(L"90001"));
    EXPECT_TRUE(Vxp().programVersion.IsEmpty());
    EXPECT_EQ(Vxp().tradeProbeIndex, 0);
    // The variable still holds "90001" from the call before; a reply without a code must empty it.
    EXPECT_FALSE(ParseTCPGetInfoReply(R"({"app":{"ver":"9"}})", code)); // no code at all
    EXPECT_TRUE(code.IsEmpty());
}

TEST_F(GetInfoReplyTest, MalformedRepliesFailWithoutHarm) {
    // Broken JSON, valid JSON that is not an object, a code that is not text, and finally a good
    // code without the required members. Both parsers must refuse all of them.
    const char* replies[] = {"", "{", "[1,2]", "\"text\"", "{\"code\":5}", "null", "{\"code\":\"00000\"}"};
    for (const char* reply : replies) {
        CString code = L"stale";
        EXPECT_FALSE(ParseGetInfoReply(reply, code)) << reply;
        EXPECT_FALSE(ParseTCPGetInfoReply(reply, code)) << reply;
    }
    // Members of the wrong type are skipped, not trusted.
    CString code;
    // Here quote is a number and kw an object, yet the parse succeeds: the required members have
    // to be present, but their type is not enforced. Wrong entries inside a list, such as the 1 in
    // kwq, are passed over in the same way.
    EXPECT_TRUE(ParseGetInfoReply(R"({"code":"00000","app":5,"disclaimer":[],"ann":{},"trade":"x",)"
                                  R"("quote":7,"kw":{},"kwq":[1,{"ip":5}],"cdn":"x","ai":[{"a":1}],"ex":{}})",
                                  code));
    EXPECT_TRUE(Vxp().baseUrls.empty());
}

TEST_F(GetInfoReplyTest, HttpsReplyWithoutKwFailsAfterStoringTheEarlierMembersButTcpSucceeds) {
    // Complete except for kw. Over HTTPS the members up to server_location are stored before the
    // missing kw ends the parse, and cdn, which is read later, stays empty.
    const std::string reply = R"({"code":"00000","app":{"ver":"3"},"disclaimer":{"id":"d"},)"
                              R"("ann":[{"type":"A"}],"trade":[{"name":"T","ip":["h:1"]}],)"
                              R"("quote":[{"name":"PEXO","ip":["p:2"]}],"server_location":"9","cdn":["c"]})";
    CString code;
    EXPECT_FALSE(ParseGetInfoReply(reply, code));
    EXPECT_EQ(Vxp().programVersion, CString(L"3"));
    EXPECT_EQ(Vxp().disclaimerId, CString(L"d"));
    EXPECT_EQ(Vxp().announcements.size(), 1u);
    EXPECT_EQ(Vxp().tradeServers.size(), 1u);
    EXPECT_EQ(Vxp().pexoServers.size(), 1u);
    EXPECT_EQ(Vxp().serverLocation, CString(L"9"));
    EXPECT_TRUE(Vxp().cdnUrls.empty());

    // Without this reset the disclaimer and the announcement from the HTTPS parse would still be
    // there and hide that TCP does not read them.
    VXP::GetVXPInfo() = VXP::_VXP{};
    EXPECT_TRUE(ParseTCPGetInfoReply(reply, code));
    EXPECT_TRUE(Vxp().disclaimerId.IsEmpty()); // not read over TCP
    EXPECT_TRUE(Vxp().announcements.empty());
    EXPECT_EQ(Vxp().cdnUrls, std::vector<CString>{L"c"});
}

TEST_F(GetInfoReplyTest, RequiredMembers) {
    CString code;
    EXPECT_FALSE(ParseGetInfoReply(R"({"code":"00000","kw":[],"cdn":[]})", code));   // no quote
    EXPECT_FALSE(ParseGetInfoReply(R"({"code":"00000","quote":[],"kw":[]})", code)); // no cdn
    EXPECT_FALSE(ParseTCPGetInfoReply(R"({"code":"00000","cdn":[]})", code));
    EXPECT_FALSE(ParseTCPGetInfoReply(R"({"code":"00000","quote":[]})", code));
    // Empty arrays are enough, and kw is not needed over TCP.
    EXPECT_TRUE(ParseTCPGetInfoReply(R"({"code":"00000","quote":[],"cdn":[]})", code));
}

TEST_F(GetInfoReplyTest, TcpManagerColonIsSearchedFromTheSeventhCharacter) {
    CString code;
    // The search starts at index 6. In "ab:1234" the colon is at index 2 and in "abcde:99" at
    // index 5, so neither is found and both entries are dropped; in "mgr.host.test:443" it is at
    // index 13.
    ASSERT_TRUE(ParseTCPGetInfoReply(
        R"({"code":"00000","quote":[],"cdn":[],"kwq":[{"ip":"ab:1234","sl":"1"},{"ip":"abcde:99","sl":"1"},)"
        R"({"ip":"mgr.host.test:443","sl":"1"}]})",
        code));
    ASSERT_EQ(Vxp().managerServers.size(), 1u);
    EXPECT_TRUE(SameServer(Vxp().managerServers[0], L"mgr.host.test", 443, 1, 0));
}

TEST_F(GetInfoReplyTest, TcpFenwaLocationFollowsTheFirstManagerServer) {
    // The "sl" of the manager server and the location the fenwa server must get: "1" gives 1 and
    // "2" gives 3. The last part of the test shows that having no manager server gives 3 as well.
    const std::pair<const char*, int> cases[] = {{"1", 1}, {"2", 3}};
    for (const auto& [location, expected] : cases) {
        VXP::GetVXPInfo() = VXP::_VXP{};
        CString code;
        // The host "manager1" is long enough for its colon to be found. Of the three fenwa entries
        // one survives, since "bad" has no port and "x:0" has port 0.
        const std::string reply =
            std::string(R"({"code":"00000","quote":[],"cdn":[],"kwq":[{"ip":"manager1:443","sl":")") + location +
            R"("}],"fenwa":["f.test:1","bad","x:0"]})";
        ASSERT_TRUE(ParseTCPGetInfoReply(reply, code));
        ASSERT_EQ(Vxp().fenwaServers.size(), 1u) << location;
        EXPECT_TRUE(SameServer(Vxp().fenwaServers[0], L"f.test", 1, expected, 0)) << location;
    }
    VXP::GetVXPInfo() = VXP::_VXP{};
    CString code;
    ASSERT_TRUE(ParseTCPGetInfoReply(R"({"code":"00000","quote":[],"cdn":[],"fenwa":["f.test:1"]})", code));
    EXPECT_EQ(Vxp().fenwaServers.at(0).location, 3);
}

TEST_F(GetInfoReplyTest, TcpTradeArrayMakesOneTradeServer) {
    CString code;
    // Over TCP each trade entry is a single address, and all of them are gathered into one trade
    // server. The name is overwritten by each entry, so "B" remains; the 7 is skipped, and a
    // missing "ct" gives a count of 0.
    ASSERT_TRUE(ParseTCPGetInfoReply(R"({"code":"00000","quote":[],"cdn":[],"trade":[)"
                                     R"({"name":"A","ip":"h1:1","ct":"5"},7,{"name":"B","ip":"h2:2"}]})",
                                     code));
    ASSERT_EQ(Vxp().tradeServers.size(), 1u);
    const VXP::_trade_server& trade = Vxp().tradeServers[0];
    EXPECT_EQ(trade.name, CString(L"B"));
    ASSERT_EQ(trade.servers.size(), 2u);
    EXPECT_TRUE(SameServer(trade.servers[0], L"h1", 1, 0, 5));
    EXPECT_TRUE(SameServer(trade.servers[1], L"h2", 2, 0, 0));

    VXP::GetVXPInfo() = VXP::_VXP{};
    // Even an empty array adds one trade server, without name or addresses, so a list that is not
    // empty does not mean there is an address to connect to.
    ASSERT_TRUE(ParseTCPGetInfoReply(R"({"code":"00000","quote":[],"cdn":[],"trade":[]})", code));
    ASSERT_EQ(Vxp().tradeServers.size(), 1u);
    EXPECT_TRUE(Vxp().tradeServers[0].name.IsEmpty());
}

TEST_F(GetInfoReplyTest, EnforceAndKwLocationEdges) {
    CString code;
    // The reply has no server_location, so the "1" of its kw entry matches nothing.
    ASSERT_TRUE(ParseGetInfoReply(
        R"({"code":"00000","app":{"enforce":"N"},"quote":[],"kw":[{"ip":"A","sl":"1"}],"cdn":[]})", code));
    EXPECT_FALSE(Vxp().updateEnforced);
    EXPECT_EQ(Vxp().selectedBaseUrl, 0); // no location match keeps the index
    // Set by hand, so that the next reply, whose app lacks enforce, shows whether the old value is
    // kept.
    Vxp().updateEnforced = true;
    ASSERT_TRUE(ParseGetInfoReply(R"({"code":"00000","app":{},"quote":[],"kw":[],"cdn":[]})", code));
    EXPECT_TRUE(Vxp().updateEnforced); // a missing member leaves the value
}

// A plus becomes a space, and %2B becomes a plus that is not decoded again. Hex digits may be in
// either case: %4a and %4A are both J. A percent sign without two digits after it is dropped and
// what follows is kept, so "x%4" gives "x4".
TEST(UrlDecodeTest, Disclaimer) {
    const std::pair<std::string, std::string> cases[] = {
        {"ab%2Bcd+e%", "ab+cd e"}, {"%41%4a%4A", "AJJ"}, {"x%4", "x4"}, {"%", ""}, {"plain", "plain"}};
    for (const auto& [encoded, decoded] : cases)
        EXPECT_EQ(UrlDecodeDisclaimer(encoded), decoded) << encoded;
}

} // namespace

} // namespace get_info_reply_test
