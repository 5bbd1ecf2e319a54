// The server clock and the clearing time with an injected time source: set-up rules, the 17-digit sync,
// ticks across the hour and midnight, and the server time's scale before and after a sync.

#include "screens/ServerClock.h"
#include "screens/MainWindowServices.h"
#include "platform/sys/TimerQueue.h"

#include "platform/base/CodePage.h"

#include <gtest/gtest.h>

#include <vector>

namespace server_clock_test {

namespace {

// Narrows a wide text to UTF-8 for the failure messages. The std::string keeps its own copy of the
// characters.
std::string N(const wchar_t* text) {
    return platform::ToNarrow(text, CP_UTF8).GetString();
}

// Builds a clock with nothing left to chance: the time stands still at now, the seed is ignored,
// and each draw returns randomValue, so an expected delay can be worked out by hand.
ServerClock MakeClock(int randomValue, std::time_t now = 1'700'000'000) {
    ServerClock::Sources sources;
    sources.now = [now] { return now; };
    sources.seed = [](unsigned) {};
    sources.random = [randomValue] { return randomValue; };
    return ServerClock(sources);
}

TEST(ServerClockTest, ClearingTimeFollowsTheSettingsRules) {
    // clearTime is hour * 100 + minute, and the delay is the draw modulo randomSeconds. For {1030,
    // 6, 179}, 179 % 6 = 5 gives 10:30:05; for {1030, 5, 179} the 5 becomes 180, and 179 seconds
    // give 10:32:59. An invalid time such as 2575 falls back to 8:20.
    struct Case {
        int clearTime;
        int randomSeconds;
        int random;
        ClockTime expected;
    } cases[] = {
        {820, 180, 0, {8, 20, 0}},
        {2575, 180, 0, {8, 20, 0}},   // hour 25 and minute 75 are both invalid
        {0, 180, 61, {0, 1, 1}},
        {1030, 5, 179, {10, 32, 59}}, // 5 or less counts as 180
        {1030, 6, 179, {10, 30, 5}},  // a delay of 0-5 seconds
        {859, 180, 125, {9, 1, 5}},   // the delay carries the minute into the next hour
        {2359, 180, 90, {0, 0, 30}},  // and past midnight
    };
    for (const Case& c : cases) {
        ServerClock clock = MakeClock(c.random);
        std::vector<CString> lines;
        clock.SetUpClearingTime(c.clearTime, c.randomSeconds, [&](const CString& line) { lines.push_back(line); });
        EXPECT_EQ(clock.ClearingTime(), c.expected) << c.clearTime << " " << c.randomSeconds;
        ASSERT_EQ(lines.size(), 2u);
        CString first;
        // The logged clear time is the value as given, even an invalid one, while the random span
        // is the one in use after the change to 180.
        first.Format(L"參數ClearTime:%d Random_CT:%d", c.clearTime, c.randomSeconds <= 5 ? 180 : c.randomSeconds);
        EXPECT_EQ(lines[0], first);
    }
}

TEST(ServerClockTest, OnlyASeventeenDigitTextSetsTheClock) {
    ServerClock clock = MakeClock(0);
    // The digits are year, month, day, hour, minute, second and milliseconds. Sync returns the
    // milliseconds, here 250, so 0 is a success too and only -1 means refused.
    EXPECT_EQ(clock.Sync(L"20261215235958250"), 250);
    const ClockTime set = clock.Now();
    EXPECT_EQ(set, (ClockTime{23, 59, 58}));
    // One digit short, one digit too many, a letter within the right length, and an empty text.
    for (const wchar_t* bad : {L"2026121523595825", L"202612152359582500", L"2026121523595a250", L""})
        EXPECT_EQ(clock.Sync(bad), -1) << N(bad);
    EXPECT_EQ(clock.Now(), set);
}

TEST(ServerClockTest, TicksCarryAcrossTheHourAndMidnightAndAdvanceTheServerTime) {
    ServerClock clock = MakeClock(0);
    clock.SetUpClearingTime(0, 180, {}); // 00:00:00
    ASSERT_EQ(clock.Sync(L"20261215105959000"), 0);
    const std::int64_t start = clock.ServerTime();
    ClockTime now;
    EXPECT_FALSE(clock.Tick(now));
    EXPECT_EQ(now, (ClockTime{11, 0, 0}));
    EXPECT_EQ(clock.ServerTime(), start + 1);

    ASSERT_EQ(clock.Sync(L"20261215235959000"), 0);
    // Tick moves the clock on by one second, writes the new time to its argument, and returns true
    // only on the tick that lands on the clearing time. The next tick, at 00:00:01, is false
    // again.
    EXPECT_TRUE(clock.Tick(now)) << "midnight is the clearing time here";
    EXPECT_EQ(now, (ClockTime{0, 0, 0}));
    EXPECT_FALSE(clock.Tick(now));
    EXPECT_EQ(now, (ClockTime{0, 0, 1}));
}

TEST(ServerClockTest, TheServerTimeHasOneScaleBeforeAndAfterASync) {
    std::tm fields{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December. These are the same local
    // fields as in the text synced below, so both ways must reach the same number of seconds.
    fields.tm_year = 2026 - 1900;
    fields.tm_mon = 11;
    fields.tm_mday = 15;
    fields.tm_hour = 8;
    fields.tm_min = 30;
    fields.tm_isdst = 0;
    const std::time_t localNow = std::mktime(&fields);
    ServerClock clock = MakeClock(0, localNow);
    // Before a sync: the time now, on the scale that the sync produces from local calendar fields.
    EXPECT_EQ(clock.ServerTime(), static_cast<std::int64_t>(localNow));
    ASSERT_EQ(clock.Sync(L"20261215083000000"), 0);
    EXPECT_EQ(clock.ServerTime(), static_cast<std::int64_t>(localNow));
}

TEST(ServerClockTest, AWallClockJumpMovesNeitherTheClockNorTheServerTime) {
    std::time_t wall = 1'700'000'000;
    ServerClock::Sources sources;
    // Captured by reference, so that the test can move the wall clock under a running ServerClock.
    sources.now = [&wall] { return wall; };
    sources.seed = [](unsigned) {};
    sources.random = [] { return 0; };
    ServerClock clock(sources);
    // Before any sync the server time is the time now, jumps included; the first sync puts it right.
    wall += 3600;
    EXPECT_EQ(clock.ServerTime(), 1'700'003'600);

    ASSERT_EQ(clock.Sync(L"20261215103000000"), 0);
    const std::int64_t synced = clock.ServerTime();
    // The jumps add up: the wall clock stands 3600, 0, -3600 and then 3600 seconds from where it
    // was at the sync. The shown time still rises by one second a tick, because after a sync only
    // ticks move it.
    const struct {
        std::time_t jump;
        ClockTime shown;
    } cases[] = {{+3600, {10, 30, 1}}, {-3600, {10, 30, 2}}, {-3600, {10, 30, 3}}, {+7200, {10, 30, 4}}};
    int ticks = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jump);
        wall += c.jump;
        ClockTime now;
        clock.Tick(now);
        ++ticks;
        EXPECT_EQ(now, c.shown);
        EXPECT_EQ(clock.Now(), c.shown);
        EXPECT_EQ(clock.ServerTime(), synced + ticks);
    }
}

TEST(ServerClockTest, ARefusedTextLeavesTheRunningClockTimerAlone) {
    HANDLE queue = CreateTimerQueue();
    ASSERT_NE(queue, nullptr);
    HANDLE slot = nullptr;
    MainWindowServices services;
    services.timerQueue = [queue] { return queue; };
    services.clockTimerSlot = [&slot] { return &slot; };
    // The services are process-wide and their lambdas use this test's queue and slot, so they are
    // replaced with empty ones before those locals go.
    SetMainWindowServices(std::move(services));
    const CString good(L"20261215093000000");
    EXPECT_TRUE(SyncServerClock(&good));
    // The handle is kept to compare after each refused text: an unchanged slot means the timer was
    // neither stopped nor replaced.
    const HANDLE running = slot;
    EXPECT_NE(running, nullptr);
    for (const wchar_t* bad : {L"2026121509300a000", L"2026121509300"}) {
        const CString text(bad);
        EXPECT_FALSE(SyncServerClock(&text)) << N(bad);
        EXPECT_EQ(slot, running) << N(bad) << ": the clock stopped";
    }
    SetMainWindowServices(MainWindowServices{});
    // INVALID_HANDLE_VALUE makes the call wait for running callbacks, so no clock tick is still
    // under way when the test returns.
    DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE);
}

} // namespace

} // namespace server_clock_test
