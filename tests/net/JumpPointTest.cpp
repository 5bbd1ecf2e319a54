// Jump points: the ticks and ranges of the rules, the lists per market, the cache file that stands in
// when the server fails, the "80009" re-request, and both roads.

#include <gtest/gtest.h>

#include "net/JumpPoint.h"
#include "net/UpdateNote.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace jump_point_test {

namespace {

// Adjacent raw strings join into one JSON text. Market 01 has three rules, 03 has one, 04 has no
// rule member, 05 has a rule without v, and the last entry has an empty market. The tests below
// rely on what this leaves behind: one entry in each of the three lists they look at.
constexpr const char* kReply =
    R"({"code":"00000","ver":"J7","data":[)"
    R"({"market":"01","type":"ST","rule":[{"u":"0.01","v":"10"},{"u":"0.05","v":"50"},{"u":"1","v":"100"}]},)"
    R"({"market":"03","type":"ST","rule":[{"u":"0.001","v":"5"}]},)"
    R"({"market":"04","type":"OP"},{"market":"05","type":"X","rule":[{"u":"1"}]},{"market":"","type":"Y"}]})";

class JumpPointTest : public RequestTest {};

// A tick is u times 10000, so 0.01 gives 100 and 0.05 gives 500. Huge values are held at a limit,
// 200000000 upwards and -199999999 downwards, because converting such a double straight to int is
// undefined.
TEST_F(JumpPointTest, TicksOfTheRules) {
    const struct {
        double u;
        int tick;
    } cases[] = {{0.01, 100}, {0.05, 500}, {1, 10000},         {0.001, 10},
                 {0, 0},      {0.07, 700}, {1e300, 200000000}, {-1e300, -199999999}};
    for (const auto& c : cases)
        EXPECT_EQ(JumpPointTick(c.u), c.tick) << c.u;
}

TEST_F(JumpPointTest, ReplyFillsTheListsAndTheCache) {
    EXPECT_EQ(ParseJumpPointReply(L"S", kReply), L"");
    ASSERT_EQ(JumpPointRules.size(), 1u);
    const JumpPointEntry& stock = JumpPointRules[0];
    EXPECT_EQ(stock.key, L"ST");
    ASSERT_EQ(stock.rules.size(), 3u);
    // Each v is the upper end of its rule, and the lower end is the v before it: 10, 50 and 100
    // give -99999 to 10, 10 to 50 and 50 to 999999. The last rule is stretched to 999999, so its
    // own v of 100 does not show up as a limit.
    EXPECT_EQ(stock.rules[0].low, -99999.0);
    EXPECT_EQ(stock.rules[0].high, 10.0);
    EXPECT_EQ(stock.rules[0].tick, 100);
    EXPECT_EQ(stock.rules[1].low, 10.0);
    EXPECT_EQ(stock.rules[1].high, 50.0);
    EXPECT_EQ(stock.rules[2].low, 50.0);
    EXPECT_EQ(stock.rules[2].high, 999999.0);
    ASSERT_EQ(JumpPointRules03.size(), 1u);
    EXPECT_EQ(JumpPointRules03[0].key, L"03ST");
    ASSERT_EQ(JumpPointRules04.size(), 1u);
    // An entry without a rule member is still listed, with no rules.
    EXPECT_TRUE(JumpPointRules04[0].rules.empty());
    EXPECT_EQ(ReadJumpPointTimestamp(L"S"), L"J7");
    EXPECT_EQ(ReadJumpPointTimestamp(L"F"), L"00000000000000");
    EXPECT_TRUE(std::filesystem::exists(folder / "DAT/JumpPoint/S_JumpPoint.json"));
}

TEST_F(JumpPointTest, AnEmptyRuleListStopsButKeepsWhatCameBefore) {
    EXPECT_EQ(ParseJumpPointReply(L"F", R"({"code":"00000","data":[{"market":"02","type":"A","rule":[{"u":"1"}]},)"
                                        R"({"market":"02","type":"B","rule":[]},{"market":"02","type":"C"}]})"),
              L"");
    // B's empty rule list ends the walk, so C is not reached, yet the call still returns no error
    // text.
    ASSERT_EQ(JumpPointRules.size(), 1u);
    EXPECT_EQ(JumpPointRules[0].key, L"A");
}

TEST_F(JumpPointTest, TheCacheStandsInWhenTheServerFails) {
    ASSERT_EQ(ParseJumpPointReply(L"O", kReply), L"");
    // Overwriting the stamp makes the later J7 a proof that the cached reply was applied, version
    // included.
    WriteJumpPointTimestamp(L"O", L"stale");
    // An error code applies the cached rules again, silently.
    EXPECT_EQ(ParseJumpPointReply(L"O", R"({"code":"99999","message":"down"})"), L"");
    // Applying a reply appends: one entry from the first parse and one more from the cache.
    EXPECT_EQ(JumpPointRules.size(), 2u);
    EXPECT_EQ(ReadJumpPointTimestamp(L"O"), L"J7");
    // A reply without code is applied as it stands, and leaves the cache alone.
    EXPECT_EQ(ParseJumpPointReply(L"O", R"({"ver":"J9","data":[]})"), L"");
    EXPECT_EQ(JumpPointRules.size(), 2u);
    EXPECT_EQ(ReadJumpPointTimestamp(L"O"), L"J9");
    // Without a cache the error reaches the user.
    EXPECT_EQ(ParseJumpPointReply(L"F", R"({"code":"99999","message":"down"})"),
              L"更新期貨跳動點發生錯誤 錯誤類型(down) 錯誤代碼(99999)");
    EXPECT_EQ(ParseJumpPointReply(L"F", "not json"), L"");
}

TEST_F(JumpPointTest, NothingNewWithoutACacheAsksForEverythingOnceOverTcp) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    WriteJumpPointTimestamp(L"S", L"J6");
    server.Answer(208, 4, R"({"code":"80009"})");
    const std::string before = server.server->Order("stats");
    // This call plays the part of a first "80009" reply, so the one request counted below is the
    // re-request. A second "80009" must not start another, or the two sides would loop.
    EXPECT_EQ(ParseJumpPointReply(L"S", R"({"code":"80009"})"), L""); // one re-request, answered "80009" again
    EXPECT_EQ(ReadJumpPointTimestamp(L"S"), L"00000000000000");
    // The marker "requests=" is 9 characters long, and stol stops at the first character after the
    // digits.
    auto requests = [](const std::string& stats) { return std::stol(stats.substr(stats.find("requests=") + 9)); };
    EXPECT_EQ(requests(server.server->Order("stats")) - requests(before), 1);

    server.Answer(208, 4, kReply);
    EXPECT_EQ(TCPGetJumpPoint(L"S"), L"");
    EXPECT_EQ(JumpPointRules.size(), 1u);
}

TEST_F(JumpPointTest, HttpsAsksEachMarketWithItsStamp) {
    HttpRecorder http;
    http.Install();
    VXP::GetVXPInfo().baseUrls = {L"https://api.test"};
    http.replies["/v2/getJumpPoint"] = {kReply};
    WriteJumpPointTimestamp(L"F", L"F1");
    EXPECT_EQ(GetJumpPoint(L"F"), L"");
    ASSERT_EQ(http.posts.size(), 1u);
    EXPECT_EQ(http.posts[0].url, "https://api.test/v2/getJumpPoint");
    // The body is compared as text, so the order of its members counts too.
    EXPECT_EQ(http.posts[0].body, R"({"pid":"ZLM","type":"F","ver":"F1"})");
    http.failWith = 899;
    EXPECT_EQ(GetJumpPoint(L"O"), L""); // a failed post changes nothing
}

} // namespace

} // namespace jump_point_test
