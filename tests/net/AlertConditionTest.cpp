// Alert conditions: the record built from a reply, the stored file and version, the file standing in when
// the server fails, and both roads.

#include <gtest/gtest.h>

#include "app/JsonFile.h"
#include "net/AlertCondition.h"
#include "net/UpdateNote.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace alert_condition_test {

namespace {

// Entries are chosen to reach separate branches: an unknown id and a bare number among the items,
// a group without items, the same market twice, an oversized range, a reversed range and a notify
// value that is no number.
constexpr const char* kReply =
    R"({"code":"00000","ver":"A3","condition":[{"id":"c1","code":"P","unit":"HH:MM"},{"id":"c2","code":"Q","unit":""},)"
    R"({"id":"c3","code":"R","unit":"%"}],"markets":[{"mid":"TW","mt":"1-3","group":[{"code":"g","name":"G",)"
    R"("items":["c1","zz",5,"c3"]},{"code":"e","name":"E"}]},{"mid":"TW","mt":""},{"mid":"US","mt":"NY"},)"
    R"({"mid":"X","mt":"0-2000000000"},{"mid":"Y","mt":"5-2"}],)"
    R"("notify":[{"display":"d","value":"2"},{"display":"n","value":"abc"}]})";

class AlertTest : public RequestTest {
protected:
    // A rapidjson document cannot be copied, so the local one is moved out to the caller.
    rapidjson::Document Doc(const char* text) {
        rapidjson::Document document;
        document.Parse(text);
        return document;
    }
};

TEST_F(AlertTest, ReplyBuildsTheRecord) {
    VXP::AlertCondition record;
    CString code;
    ASSERT_TRUE(ParseAlertCondition(record, Doc(kReply), code));
    EXPECT_EQ(record.version, L"A3");
    // The kind follows from the unit: "HH:MM" gives 2, an empty unit 0 and "%" 1.
    EXPECT_EQ(record.conditions.at(L"c1").kind, 2);
    EXPECT_EQ(record.conditions.at(L"c2").kind, 0);
    EXPECT_EQ(record.conditions.at(L"c3").kind, 1);
    // The range "1-3" is spread over two-digit keys that hold the market's position in the reply,
    // here 0. The second TW entry has an empty "mt", so its position 1 goes under "default" in the
    // same map.
    const auto& tw = record.marketIndex.at(L"TW");
    EXPECT_EQ(tw.at(L"01"), 0);
    EXPECT_EQ(tw.at(L"03"), 0);
    EXPECT_EQ(tw.at(L"default"), 1);
    EXPECT_EQ(record.marketIndex.at(L"US").at(L"NY"), 2);
    EXPECT_EQ(record.marketIndex.at(L"X").size(), 100u); // a server range is held to two-digit keys
    // "5-2" yields no keys, yet the market itself is entered; otherwise at() would throw.
    EXPECT_TRUE(record.marketIndex.at(L"Y").empty());
    // The group without items is kept, so there are two.
    ASSERT_EQ(record.groups.at(0).size(), 2u);
    const auto& items = record.groups.at(0)[0].items;
    ASSERT_EQ(items.size(), 2u); // the unknown id and the number are left out
    EXPECT_EQ(items[1], std::make_pair(CString(L"c3"), CString(L"R")));
    // The notify value becomes the key: "2" gives 2, while "abc" falls to 0.
    EXPECT_EQ(record.notifications.at(2).display, L"d");
    EXPECT_EQ(record.notifications.at(0).display, L"n");

    EXPECT_FALSE(ParseAlertCondition(record, Doc(R"({"ver":"x"})"), code));
    // "80009" succeeds without touching the record, so the version stays A3 and does not become B.
    EXPECT_TRUE(ParseAlertCondition(record, Doc(R"({"code":"80009","ver":"B"})"), code));
    EXPECT_EQ(record.version, L"A3");
}

TEST_F(AlertTest, StoredAndReloadedWhenTheServerHasNothingNewOrFails) {
    HttpRecorder http;
    http.Install();
    VXP::GetVXPInfo().baseUrls = {L"https://api.test"};
    http.replies["/v1/getAlert"] = {kReply};
    CString code, error;
    ASSERT_TRUE(GetAlert(code, error));
    // With nothing stored yet, the request carries fourteen zeros as its version.
    EXPECT_EQ(http.posts[0].body, R"({"pid":"ZLM","ver":"00000000000000"})");
    EXPECT_EQ(ReadAlertVersion(), L"A3");
    EXPECT_TRUE(std::filesystem::exists(folder / "DAT/AlertCondition/AlertCondition.json"));

    // A new run: "80009" reads the stored file.
    VXP::GetAlertCondition() = VXP::AlertCondition{};
    http.replies["/v1/getAlert"] = {R"({"code":"80009"})"};
    EXPECT_TRUE(GetAlert(code, error));
    // The record in memory was just cleared, so the A3 sent here comes from what the first run
    // stored.
    EXPECT_EQ(http.posts[1].body, R"({"pid":"ZLM","ver":"A3"})");
    EXPECT_EQ(VXP::GetAlertCondition().conditions.size(), 3u);

    // The server fails: false, and the update flow applies the stored file itself.
    VXP::GetAlertCondition() = VXP::AlertCondition{};
    http.failWith = 899;
    EXPECT_FALSE(GetAlert(code, error));
    EXPECT_EQ(code, L"899");
    rapidjson::Document stored;
    ASSERT_TRUE(LoadJsonFile(stored, AlertConditionFilePath()));
    EXPECT_TRUE(ParseAlertCondition(VXP::GetAlertCondition(), stored, code));
    EXPECT_EQ(VXP::GetAlertCondition().version, L"A3");

    // "80009" without a stored file: false.
    std::filesystem::remove(folder / "DAT/AlertCondition/AlertCondition.json");
    VXP::GetAlertCondition() = VXP::AlertCondition{};
    // With the failure switched off, the recorder's "80009" reply applies again; only the missing
    // file can make this call fail.
    http.failWith = 0;
    EXPECT_FALSE(GetAlert(code, error));
}

TEST_F(AlertTest, TcpRoadAgainstTheServer) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    CString code, error;
    EXPECT_FALSE(TCPGetAlert(code, error));
    // The error is "1" while there is no connection; a reply that arrives with a refusing code
    // gives "0", as at the end of this test.
    EXPECT_EQ(error, L"1");
    ASSERT_TRUE(server.Connect());
    server.Answer(206, 2, kReply);
    EXPECT_TRUE(TCPGetAlert(code, error));
    EXPECT_EQ(ReadAlertVersion(), L"A3");
    server.Answer(206, 2, R"({"code":"98000"})");
    EXPECT_FALSE(TCPGetAlert(code, error));
    EXPECT_EQ(error, L"0");
}

} // namespace

} // namespace alert_condition_test
