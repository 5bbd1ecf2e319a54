// The usage-time tasks (start, hourly tick, retry, shutdown, crash) on a recorded clock and timers.

#include <gtest/gtest.h>

#include "app/TextCipher.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "net/UsageTimeRequests.h"
#include "platform/base/CodePage.h"
#include "tests/program/TaskTestSupport.h"

using namespace reqtest;

namespace usage_time_tasks_test {

namespace {

// Runs the usage-time tasks against a recorded HTTP road and a clock set by hand, so the tests
// call each timer callback themselves instead of waiting for it. The state under test is the open
// period, stored as LoginTime and EndTime, and the list of pending report bodies. A start, a tick
// at 15:00 or a shutdown turns the open period into a report, and a report that fails stays
// pending until a retry or a later start delivers it. Tests using HTTP install the recorder and
// switch the road first, while the others use a server connection or none.
class UsageTimeTaskTest : public TaskTest {
protected:
    void SetUp() override {
        TaskTest::SetUp();
        VXP::GetVXPInfo().memberId = L"M1";
        VXP::GetVXPInfo().memberServiceToken = L"svc-secret-token";
        VXP::GetVXPInfo().baseUrls = {L"https://api.test"};
        clock.Install();
    }
    std::vector<std::string> PostedPeriods() const {
        std::vector<std::string> periods;
        for (const auto& post : http.posts) {
            const std::size_t at = post.body.find("\"sdt\":\"");
            // The marker "sdt":" is 7 characters long and a time such as 2025-01-01 09:00:00 is
            // 19, hence the offset and the length. A body without a start time yields "?", so the
            // list still has one entry for each post.
            periods.push_back(at == std::string::npos ? "?"
                                                      : post.body.substr(at + 7, 19) + "|" +
                                                            post.body.substr(post.body.find("\"edt\":\"") + 7, 19));
        }
        return periods;
    }

    HttpRecorder http;
    TaskClock clock;
};

TEST_F(UsageTimeTaskTest, StartReportsAPendingBodyAndTheOpenPeriodEachOnItsOwn) {
    http.Install();
    http.replies["/v1/useTimeLog"] = {R"({"code":"00000"})"};
    // This pending body covers 09:00 to 10:00 and the stored period 11:00 to 12:00. They must
    // arrive as two posts, the older one first, and not merged into 09:00 to 12:00.
    KeepPendingUseTimeReport(BuildUseTimeLogBody(L"2025-01-01 09:00:00", L"2025-01-01 10:00:00"));
    WriteUseTime(L"2025-01-01 11:00:00", L"LoginTime");
    WriteUseTime(L"2025-01-01 12:00:00", L"EndTime");
    SetHttpRoad(true);
    clock.At(9, 5);
    StartUsageTime();
    EXPECT_EQ(PostedPeriods(), (std::vector<std::string>{"2025-01-01 09:00:00|2025-01-01 10:00:00",
                                                         "2025-01-01 11:00:00|2025-01-01 12:00:00"}));
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"");
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"2025-01-02 09:05:00");
    EXPECT_EQ(clock.Live(&UsageTimeRetry), 0);
}

TEST_F(UsageTimeTaskTest, NoPeriodOpensBetween1331And1459) {
    // Each edge is tested on both sides: 13:30 still opens a period and 13:31 does not, 14:59 does
    // not and 15:00 does again.
    const struct {
        WORD hour, minute;
        bool opens;
    } cases[] = {{13, 30, true}, {13, 31, false}, {14, 10, false}, {14, 59, false}, {15, 0, true}};
    for (const auto& c : cases) {
        // Without this reset, the LoginTime written at 13:30 would still be there at 13:31 and
        // look like a newly opened period.
        WriteUseTime(L"", L"LoginTime");
        clock.At(c.hour, c.minute);
        StartUsageTime();
        EXPECT_EQ(!ReadUseTime(L"LoginTime").IsEmpty(), c.opens) << c.hour << ":" << c.minute;
    }
    EXPECT_TRUE(clock.timers.empty()); // nothing to report, no retry
}

TEST_F(UsageTimeTaskTest, FailedStartReportIsRetriedThreeTimes) {
    http.Install();
    http.failWith = 899;
    SetHttpRoad(true);
    WriteUseTime(L"2025-01-01 11:00:00", L"LoginTime");
    WriteUseTime(L"2025-01-01 12:00:00", L"EndTime");
    StartUsageTime();
    ASSERT_EQ(clock.Live(&UsageTimeRetry), 1);
    // The callback takes the timer's id as its first argument, so the id is kept for the calls
    // made by hand below.
    const UINT retry = clock.Last()->id;
    EXPECT_EQ(clock.Last()->delay, 10000u);
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 1u); // the period waits, it is not lost
    // The timer is still live after the third failed retry. Only the fourth call finds the retries
    // used up and ends it without posting, which is why 4 posts are counted and not 5.
    for (int tick = 1; tick <= 3; ++tick) {
        UsageTimeRetry(retry, 0, 0, 0, 0);
        EXPECT_EQ(clock.Live(&UsageTimeRetry), 1) << tick;
    }
    UsageTimeRetry(retry, 0, 0, 0, 0);
    EXPECT_EQ(clock.Live(&UsageTimeRetry), 0);
    EXPECT_EQ(http.posts.size(), 4u); // the start and three retries
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 1u);

    // The next start delivers it.
    http.failWith = 0;
    http.replies["/v1/useTimeLog"] = {R"({"code":"00000"})"};
    StartUsageTime();
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
}

TEST_F(UsageTimeTaskTest, ARetryThatSucceedsStopsAtOnce) {
    http.Install();
    SetHttpRoad(true);
    // A pending body is sent as it was kept, so this one needs no complete period.
    KeepPendingUseTimeReport(L"{\"sdt\":\"a\"}");
    http.failWith = 899;
    StartUsageTime();
    const UINT retry = clock.Last()->id;
    http.failWith = 0;
    http.replies["/v1/useTimeLog"] = {R"({"code":"00000"})"};
    UsageTimeRetry(retry, 0, 0, 0, 0);
    EXPECT_EQ(clock.Live(&UsageTimeRetry), 0);
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
}

TEST_F(UsageTimeTaskTest, HourlyTickClosesThePeriodAt1500) {
    http.Install();
    SetHttpRoad(true);
    WriteUseTime(L"2025-01-02 09:05:00", L"LoginTime");
    // 14:30 is tried before 14:00 while EndTime is still empty, which shows that a tick off the
    // full hour writes nothing.
    clock.At(14, 30);
    UsageTimeTick(0, 0, 0, 0, 0);
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"");
    clock.At(14, 0);
    UsageTimeTick(0, 0, 0, 0, 0);
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"2025-01-02 14:00:00");
    EXPECT_TRUE(http.posts.empty());

    http.replies["/v1/useTimeLog"] = {R"({"code":"00000"})"};
    // At 15:00 the tick reports up to the current time, not up to the EndTime of 14:00 noted
    // before, and opens the next period at the same moment.
    clock.At(15, 0);
    UsageTimeTick(0, 0, 0, 0, 0);
    EXPECT_EQ(PostedPeriods(), std::vector<std::string>{"2025-01-02 09:05:00|2025-01-02 15:00:00"});
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"2025-01-02 15:00:00");

    // A failed report waits; the next period still starts at 15:00 and a running retry timer is replaced.
    http.failWith = 899;
    WriteUseTime(L"2025-01-02 12:00:00", L"LoginTime");
    UsageTimeTick(0, 0, 0, 0, 0);
    // The second failing tick adds a second pending body, yet one live timer serves both.
    UsageTimeTick(0, 0, 0, 0, 0);
    EXPECT_EQ(clock.Live(&UsageTimeRetry), 1);
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"2025-01-02 15:00:00");
    EXPECT_EQ(ReadPendingUseTimeReports().size(), 2u);
}

TEST_F(UsageTimeTaskTest, ShutdownReportKeepsThePeriodAcrossARestart) {
    WriteUseTime(L"2025-01-02 09:05:00", L"LoginTime");
    clock.At(17, 45);
    PostUsageTime(); // no Fenwa connection: the period waits
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"");
    ASSERT_EQ(ReadPendingUseTimeReports().size(), 1u);
    EXPECT_NE(ReadPendingUseTimeReports()[0].Find(L"\"edt\":\"2025-01-02 17:45:00\""), -1);

    // The server is connected only now, so the shutdown report above had nowhere to go and the
    // start below can deliver it.
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    clock.At(9, 0);
    StartUsageTime();
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
    EXPECT_EQ(clock.Live(&UsageTimeRetry), 0);
}

TEST_F(UsageTimeTaskTest, CrashWithoutConnectionNotesTheEndWithAHyphen) {
    WriteUseTime(L"2025-01-02 09:05:00", L"LoginTime");
    clock.At(10, 20);
    SaveUsageTimeOnCrash(0, 0, 0, 0, 0);
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"2025-01-02-10:20:00");
}

TEST_F(UsageTimeTaskTest, TheStartAfterACrashEndsThePeriodAtTheCrashsTime) {
    WriteUseTime(L"2025-01-02 09:05:00", L"LoginTime");
    clock.At(12, 0);
    SYSTEMTIME crash{};
    crash.wYear = 2025;
    crash.wMonth = 1;
    crash.wDay = 2;
    crash.wHour = 10;
    crash.wMinute = 21;
    crash.wSecond = 30;
    // The crash time travels as the address of a heap SYSTEMTIME in the third argument. The test
    // keeps no pointer to it, so ownership goes with the call. The period must end at 10:21:30,
    // not at the clock's 12:00.
    SaveUsageTimeOfCrash(0, 0, reinterpret_cast<DWORD_PTR>(new SYSTEMTIME(crash)), 0, 0);
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"2025-01-02-10:21:30");
}

TEST_F(UsageTimeTaskTest, ACrashReportTheServerRefusedIsReportedOnceAtTheNextStart) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    WriteUseTime(L"2025-01-02 09:05:00", L"LoginTime");
    clock.At(10, 20);
    // The server must accept this order first, or the crash report would succeed and leave nothing
    // pending.
    ASSERT_EQ(server.server->Order("fault error 91000 api=127"), "ok");
    SaveUsageTimeOnCrash(0, 0, 0, 0, 0);
    ASSERT_EQ(ReadPendingUseTimeReports().size(), 1u);
    // The period now lives in the pending report alone.
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"");
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"");

    std::vector<std::string> reported;
    RequestRoads& roads = GetRequestRoads();
    // The capture copies the current exchange before the assignment replaces it, so requests still
    // reach the server. The wrapper is installed after the crash report and therefore sees only
    // what the next start sends.
    roads.fenwaExchange = [&, real = roads.fenwaExchange](const TCPOperation& operation, const std::string& body,
                                                          std::string& reply) {
        if (operation.api == TCPOp::PostUseTime.api)
            reported.push_back(body);
        return real(operation, body, reply);
    };
    clock.At(9, 0);
    StartUsageTime();
    ASSERT_EQ(reported.size(), 1u);
    // The end time keeps the crash's 10:20 and its hyphen, although the start that delivers it
    // runs at 9:00.
    EXPECT_NE(reported[0].find("\"edt\":\"2025-01-02-10:20:00\""), std::string::npos);
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
}

TEST_F(UsageTimeTaskTest, ACrashReportTheServerTookIsNotReportedAgainAtTheNextStart) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    WriteUseTime(L"2025-01-02 09:05:00", L"LoginTime");
    WriteUseTime(L"2025-01-02 10:00:00", L"EndTime"); // the hourly tick ran before the crash
    clock.At(10, 20);
    SaveUsageTimeOnCrash(0, 0, 0, 0, 0);
    EXPECT_TRUE(ReadPendingUseTimeReports().empty());
    EXPECT_EQ(ReadUseTime(L"LoginTime"), L"");
    EXPECT_EQ(ReadUseTime(L"EndTime"), L"");

    int reported = 0;
    RequestRoads& roads = GetRequestRoads();
    roads.fenwaExchange = [&, real = roads.fenwaExchange](const TCPOperation& operation, const std::string& body,
                                                          std::string& reply) {
        if (operation.api == TCPOp::PostUseTime.api)
            ++reported;
        return real(operation, body, reply);
    };
    clock.At(9, 0);
    StartUsageTime();
    // The accepted crash report left neither a stored period nor a pending body, so the start has
    // nothing to send.
    EXPECT_EQ(reported, 0);
}

} // namespace

} // namespace usage_time_tasks_test
