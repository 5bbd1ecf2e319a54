// The HTTPS road end to end: every request posted on the shared session to the test
// server, and the tree files and patch files downloaded from it.

#include <gtest/gtest.h>

#include "net/AATreeList.h"
#include "net/AlertCondition.h"
#include "net/JumpPoint.h"
#include "net/PatchFileList.h"
#include "net/UpdateNote.h"
#include "net/UsageTimeRequests.h"
#include "net/VXPHelper.h"
#include "tests/net/RequestTestSupport.h"

using namespace reqtest;

namespace https_road_test {

namespace {

// Each test gets its own server object, so answers and faults set in one don't reach the next.
class HttpsRoadTest : public RequestTest {
protected:
    // The base set-up runs first, and the HTTPS road is switched on only once the server is
    // connected. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        RequestTest::SetUp();
        ASSERT_TRUE(server.Ready());
        ASSERT_TRUE(server.Connect());
        SetHttpRoad(true);
    }
    ServerConnections server;
};

TEST_F(HttpsRoadTest, LoginSucceedsAndFailsWithTheServersCode) {
    CString error;
    EXPECT_TRUE(HttpLogin(L"U1", L"A1", error));
    EXPECT_EQ(VXP::GetVXPInfo().memberId, L"M000001");
    // Replaces the login answer for the second attempt; its code and message must both turn up in
    // the error text.
    server.HttpsAnswer("login", R"({"code":"91500","message":"帳號停用"})");
    EXPECT_FALSE(HttpLogin(L"U1", L"A1", error));
    EXPECT_EQ(error, L"登入失敗\n錯誤代碼為：91500\n錯誤訊息為：帳號停用");
}

TEST_F(HttpsRoadTest, FileListJumpPointsAlertsAndUsageTime) {
    CString code, error;
    EXPECT_TRUE(GetFileList(code));
    EXPECT_EQ(code, L"80009");
    EXPECT_EQ(GetJumpPoint(L"S"), L"");
    // The jump point is empty, yet its timestamp has been stored.
    EXPECT_EQ(ReadJumpPointTimestamp(L"S"), L"20250101000000");
    EXPECT_FALSE(GetAlert(code, error)); // "80009" with nothing stored yet
    server.HttpsAnswer("getAlert", R"({"code":"00000","ver":"A1","condition":[{"id":"c","code":"P","unit":""}]})");
    EXPECT_TRUE(GetAlert(code, error));
    // The version comes from the "ver" field of the answer set above.
    EXPECT_EQ(ReadAlertVersion(), L"A1");
    EXPECT_EQ(PostUseTimeLog(L"2025-01-02 09:00:00", L"2025-01-02 10:00:00", CString()), 1);
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());

    ASSERT_EQ(server.server->Order("fault http-status 500"), "ok");
    EXPECT_EQ(PostUseTimeLog(L"2025-01-02 10:00:00", L"2025-01-02 11:00:00", CString()), 0);
    // The first report was delivered and left nothing behind, so the single pending entry is the
    // one that just failed.
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 1u);
}

} // namespace

} // namespace https_road_test
