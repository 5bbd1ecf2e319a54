// The Fenwa watchdog and reconnection on a recorded clock, and the trade-login window's tasks, which
// report to a real window.

#include <gtest/gtest.h>

#include "net/UpdateNote.h"
#include "net/VXPHelper.h"
#include "program/BackgroundTasks.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/program/TaskTestSupport.h"

#include <chrono>
#include <thread>

using namespace reqtest;

namespace background_tasks_test {

namespace {

// Stands in for the login window: the tasks call it through ILoginConnectState, and the tests read
// back what it was told.
struct LoginWindowRecorder : ILoginConnectState {
    struct Shown {
        bool show;
        std::wstring text;
        bool disabled;
    };
    std::vector<Shown> shown;
    bool locked{false};
    std::wstring hint;

    void ShowConnectState(bool show, const CString& text, bool disabled) override {
        // Calls that come while the window is locked leave no entry, so an entry in shown proves
        // the window was unlocked at that moment.
        if (!locked)
            shown.push_back({show, text.GetString(), disabled});
    }
    void SetConnectionErrorLock(bool lock) override { locked = lock; }
    CString CountHintText() override { return hint.c_str(); }
    void ClearCountHint() override { hint.clear(); }
};

// Replaces the Fenwa roads with lambdas over the flags below, so each test decides whether
// connecting, the key exchange and the heartbeat succeed, with no server involved.
class ReconnectTest : public TaskTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        clock.Install();
        RequestRoads& roads = GetRequestRoads();
        // The comma operator counts the call first and then returns the flag.
        roads.connectFenwa = [this] { return ++connects, connectSucceeds; };
        roads.fenwaExchangeKey = [this](CString&, CString&) { return keySucceeds; };
        roads.dropFenwaClient = [this] { ++drops; };
        roads.fenwaHeartbeat = [this] { return heartbeatSucceeds; };
        // With two servers one cycle is two attempts, which is why the expected pauses below come
        // in pairs.
        VXP::GetVXPInfo().fenwaServers.resize(2);
    }
    // Runs the reconnect task by hand the given number of times and returns the pause each run
    // planned. A run that adds no timer yields 0, so 0 means the task stopped, either by success
    // or by giving up. The size is compared before and after so that an older timer is not taken
    // for a new one.
    std::vector<UINT> Delays(int attempts) {
        std::vector<UINT> delays;
        for (int i = 0; i < attempts; ++i) {
            const std::size_t before = clock.timers.size();
            FenwaReconnectTask(0, 0, 0, 0, 0);
            delays.push_back(clock.timers.size() > before ? clock.Last()->delay : 0);
        }
        return delays;
    }

    TaskClock clock;
    int connects{0};
    int drops{0};
    // All three start false, so a test that sets nothing sees every attempt fail.
    bool connectSucceeds{false};
    bool keySucceeds{false};
    bool heartbeatSucceeds{false};
};

TEST_F(ReconnectTest, WithoutALoginWindowThePausesGrowAndNeverEnd) {
    // The pause inside a cycle stays at 1000 while the one after a cycle grows by 3000: 3000,
    // 6000, 9000.
    EXPECT_EQ(Delays(6), (std::vector<UINT>{1000, 3000, 1000, 6000, 1000, 9000}));
    Delays(2 * 60);
    // Three cycles and then sixty more have run, so this is the 64th. 64 * 3000 would be 192000,
    // but the pause is held at 180000, the value reached in cycle 60.
    EXPECT_EQ(Delays(2), (std::vector<UINT>{1000, 180000}));
    EXPECT_EQ(drops, 0); // no connection was made, so none is closed
}

TEST_F(ReconnectTest, WithALoginWindowItCountsAndGivesUpAfterThreeCycles) {
    LoginWindowRecorder window;
    // Starts filled, so that the empty check at the end proves the task cleared it.
    window.hint = L"驗證碼已發送，若未收到\r\n請點選[取得驗證碼]重新接收";
    GetBackgroundTaskState().loginWindow = &window;
    // This time supplies the [10:11:12] in front of the final message.
    clock.now.wHour = 10;
    clock.now.wMinute = 11;
    clock.now.wSecond = 12;
    GetBackgroundTaskState().reconnectUnderWay = 1; // as the watchdog leaves it
    // With a window the pause between cycles stays at 5000, and the sixth attempt, the end of the
    // third cycle, plans nothing.
    EXPECT_EQ(Delays(6), (std::vector<UINT>{1000, 5000, 1000, 5000, 1000, 0}));
    // One entry for each of the six attempts and one for the final message.
    ASSERT_EQ(window.shown.size(), 7u);
    EXPECT_EQ(window.shown[0].text, L"連線中(1)......");
    EXPECT_TRUE(window.shown[0].disabled);
    // The number counts within the cycle: the sixth attempt is the second of its cycle, so it
    // shows 2 and not 6.
    EXPECT_EQ(window.shown[5].text, L"連線中(2)......");
    EXPECT_EQ(window.shown[6].text, L"[10:11:12]無法連上服務，請稍後再試。");
    EXPECT_FALSE(window.shown[6].disabled);
    // The lock has to follow the final message, because the recorder would have dropped that
    // message from a locked window.
    EXPECT_TRUE(window.locked);
    EXPECT_TRUE(window.hint.empty());
    // Given up: the mark stays, so the watchdog starts no further reconnection.
    const std::size_t timers = clock.timers.size();
    // The heartbeat still fails here, so only the mark holds the watchdog back.
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    EXPECT_EQ(clock.timers.size(), timers);
}

TEST_F(ReconnectTest, ASuccessfulReconnectClearsTheWindow) {
    LoginWindowRecorder window;
    window.locked = true;
    GetBackgroundTaskState().loginWindow = &window;
    connectSucceeds = true;
    Delays(1); // connected but the key exchange failed: the client is dropped and tried again
    EXPECT_EQ(drops, 1);
    // Unlocked by hand so that the next attempt's calls are recorded; shown.back() below needs at
    // least one entry.
    window.locked = false;
    keySucceeds = true;
    EXPECT_EQ(Delays(1), std::vector<UINT>{0});
    EXPECT_FALSE(window.locked);
    EXPECT_FALSE(window.shown.back().show);
    EXPECT_EQ(GetBackgroundTaskState().reconnectUnderWay, 0);
}

TEST_F(ReconnectTest, WatchdogStartsOneReconnectAfterAShortRandomPause) {
    heartbeatSucceeds = true;
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    EXPECT_TRUE(clock.timers.empty());
    heartbeatSucceeds = false;
    clock.ticks = 1000; // 1000 mod 123 = 16
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    // The second tick finds the reconnection already marked as under way and adds no timer.
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    ASSERT_EQ(clock.timers.size(), 1u);
    // 123 plus the remainder 16 gives 139.
    EXPECT_EQ(clock.Last()->delay, 139u);
    EXPECT_EQ(clock.Last()->callback, &FenwaReconnectTask);
    EXPECT_EQ(GetBackgroundTaskState().reconnectTimer, clock.Last()->id);
}

// The trade-login window's tasks post their outcome to a real window.
class TradeLoginTasksTest : public TaskTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        clock.Install();
        http.Install();
        SetHttpRoad(true);
        VXP::GetVXPInfo().baseUrls = {L"https://api.test"};
        VXP::GetVXPInfo().account = L"A1";
        window.handler = [this](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_JUMPPOINT_FAILED || msg == WM_TRADE_LOGIN_FAILED) {
                // The message carries a heap CString that now belongs to the receiver; the
                // unique_ptr frees it once the text is copied.
                std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
                texts.push_back(text->GetString());
            }
            return std::nullopt;
        };
    }
    // Posted messages reach the handler only when this runs, so call it before checking texts or
    // window counts. PeekMessageW does not wait, so the loop ends once the queue is empty.
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // The tasks receive the window handle through the timer's user value.
    DWORD_PTR User() const { return reinterpret_cast<DWORD_PTR>(window.hwnd); }

    TaskClock clock;
    HttpRecorder http;
    wintest::TestWindow window;
    std::vector<std::wstring> texts;
};

TEST_F(TradeLoginTasksTest, JumpPointsThenLogin) {
    // This single reply serves all three market requests.
    http.replies["/v2/getJumpPoint"] = {R"({"code":"00000","ver":"1"})"};
    http.replies["/v2/login"] = {R"({"code":"00000","mem":"M","token":"T","uid":"U"})"};
    RefreshJumpPointsTask(0, 0, User(), 0, 0);
    ASSERT_EQ(clock.timers.size(), 1u);
    EXPECT_EQ(clock.Last()->callback, &HttpLoginTask);
    // Passing on the recorded user value checks that the first task handed the window to the
    // second.
    HttpLoginTask(0, 0, clock.Last()->user, 0, 0);
    Pump();
    EXPECT_EQ(window.Count(WM_TRADE_LOGIN_DONE), 1);
    EXPECT_EQ(http.posts.size(), 4u); // S, F, O, login
}

TEST_F(TradeLoginTasksTest, AJumpPointErrorStopsBeforeTheNextMarketAndTheLogin) {
    // Replies are used in order: the first market succeeds and the second gets 97000, so posting
    // stops at two and no login timer is planned.
    http.replies["/v2/getJumpPoint"] = {R"({"code":"00000","ver":"1"})", R"({"code":"97000","message":"m"})"};
    RefreshJumpPointsTask(0, 0, User(), 0, 0);
    Pump();
    EXPECT_TRUE(clock.timers.empty());
    EXPECT_EQ(http.posts.size(), 2u);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"更新期貨跳動點發生錯誤 錯誤類型(m) 錯誤代碼(97000)");
}

TEST_F(TradeLoginTasksTest, LoginFailureReachesTheWindow) {
    http.replies["/v2/login"] = {R"({"code":"91000","message":"bad"})"};
    HttpLoginTask(0, 0, User(), 0, 0);
    Pump();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], L"登入失敗\n錯誤代碼為：91000\n錯誤訊息為：bad");
    // A window that is gone: the text is freed by the sender (no leak under the address sanitizer).
    HttpLoginTask(0, 0, reinterpret_cast<DWORD_PTR>(HWND(nullptr)), 0, 0);
}

TEST_F(TradeLoginTasksTest, MemberInformationArrivesAtTheWindow) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    // The test keeps no pointer to the request, so freeing it is left to the task.
    LoginChannelRequestTask(0, 0, reinterpret_cast<DWORD_PTR>(new LoginChannelRequest{window.hwnd, L"M1"}), 0, 0);
    Pump();
    EXPECT_EQ(window.Count(WM_MEMBER_INFO_ARRIVED), 1);
}

} // namespace

namespace {

// The watchdog and the reconnection over the program's own Fenwa connection.
TEST_F(TaskTest, WatchdogReconnectsALostFenwaConnection) {
    // Built on TaskTest and not ReconnectTest, so the stubbed roads are not in place and a real
    // connection is used.
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    TaskClock clock;
    clock.Install();
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    EXPECT_TRUE(clock.timers.empty()); // the heartbeat answered

    ASSERT_EQ(server.server->Order("fault close-after 0 api=2"), "ok");
    // This one tick both notices the loss, after which FenwaReady() is false, and plans the
    // reconnection.
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    EXPECT_FALSE(FenwaReady());
    ASSERT_EQ(clock.timers.size(), 1u);
    FenwaReconnectTask(clock.Last()->id, 0, 0, 0, 0);
    EXPECT_TRUE(FenwaReady());
    EXPECT_EQ(GetBackgroundTaskState().reconnectUnderWay, 0);
    CString error;
    // A login shows that the new connection carries requests and is not merely reported as ready.
    EXPECT_TRUE(VXPHelper::TCPLogin(L"0912", L"pw", error));
}

// A server that dies: the reconnection keeps trying while it is away and keys a new connection, with a
// member login working on it, once it is back on its port.
TEST_F(TaskTest, WatchdogStartsTheFenwaConnectionOverAfterTheServerComesBack) {
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    TaskClock clock;
    clock.Install();

    server.server->Kill();
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    EXPECT_FALSE(FenwaReady());
    ASSERT_EQ(clock.timers.size(), 1u);
    FenwaReconnectTask(clock.Last()->id, 0, 0, 0, 0);
    EXPECT_FALSE(FenwaReady()) << "nobody listens";
    // The mark stays set after a failed attempt, since the reconnection is still going on.
    EXPECT_EQ(GetBackgroundTaskState().reconnectUnderWay, 1);
    ASSERT_EQ(clock.Last()->callback, &FenwaReconnectTask) << "the next attempt is planned";

    // The server must be listening again before the next attempt runs, because that attempt is
    // expected to succeed at once.
    ASSERT_TRUE(server.server->Restart());
    FenwaReconnectTask(clock.Last()->id, 0, 0, 0, 0);
    EXPECT_TRUE(FenwaReady());
    EXPECT_EQ(GetBackgroundTaskState().reconnectUnderWay, 0);
    // The new server knows only the new connection's key: the login shows the connection was keyed anew.
    CString error;
    EXPECT_TRUE(VXPHelper::TCPLogin(L"0912", L"pw", error)) << platform::ToUtf8(error).GetString();
    FenwaWatchdogTick(0, 0, 0, 0, 0);
    EXPECT_TRUE(FenwaReady()) << "the heartbeat answers";
}

} // namespace

} // namespace background_tasks_test
