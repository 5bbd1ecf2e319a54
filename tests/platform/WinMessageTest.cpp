// Message queues: posting, sending across threads, retrieval order, timers and key translation.

#include "WinTestSupport.h"

#include "tests/platform/JoiningThread.h"

#include "platform/win/Input.h"
#include "platform/win/WindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace wintest;
namespace headless = platform::headless;
using namespace std::chrono_literals;

namespace win_message_test {

namespace {

// Runs the calling thread's message loop until `done` or the time is up; false when the time ran out.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30000ms) {
    // Measured on the real clock and not on the one that tests hold or advance, so the limit works
    // in both cases.
    auto end = std::chrono::steady_clock::now() + limit;
    MSG msg;
    while (!done()) {
        // Looked at only after done() has said no, so a condition met at the last moment still
        // counts as success.
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Empties the queue before asking done() again. Peeking also serves messages sent from
        // other threads, so a waiting sender gets on even when nothing is posted.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Gives the other threads time to run instead of spinning; it delays the next look by
        // about a millisecond.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(WinMessage, PostToDestroyedWindowAnswersFalseSoTheSenderKeepsThePayload) {
    HWND hwnd;
    {
        // The window lives only in this block. The handle is copied out to be used after the
        // destruction.
        TestWindow w;
        hwnd = w.hwnd;
        ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 0, 0));
    }
    EXPECT_FALSE(IsWindow(hwnd));
    // Cleared first, so that a non-zero error can come only from the post that follows.
    SetLastError(0);
    // A sender that passes a pointer in its parameters learns from this answer that no one will
    // take it, so it still has to free it.
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 1, 0, 0));
    EXPECT_NE(GetLastError(), 0u);
    // The message queued before the destruction is gone with the window.
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 1, WM_USER + 1, PM_REMOVE));
}

TEST(WinMessage, PostedMessagesArriveInOrderAndThreadMessagesHaveNoWindow) {
    TestWindow w;
    PostMessageW(w.hwnd, WM_USER + 1, 1, 0);
    // Goes to the same thread and so into the same queue, but without a window. The order across
    // both kinds of post is what is tested.
    PostThreadMessageW(GetWindowThreadProcessId(w.hwnd, nullptr), WM_USER + 2, 2, 0);
    PostMessageW(w.hwnd, WM_USER + 3, 3, 0);
    std::vector<std::pair<HWND, UINT>> seen;
    MSG msg;
    // The range keeps unrelated messages out, and nothing is dispatched, so the window of each
    // message can be recorded as it was retrieved.
    while (PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE))
        seen.emplace_back(msg.hwnd, msg.message);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(w.hwnd, static_cast<UINT>(WM_USER + 1)));
    EXPECT_EQ(seen[1], std::make_pair(static_cast<HWND>(nullptr), static_cast<UINT>(WM_USER + 2)));
    EXPECT_EQ(seen[2], std::make_pair(w.hwnd, static_cast<UINT>(WM_USER + 3)));
}

TEST(WinMessage, WindowDestroyedWhileInputIsConvertedCostsNoMessageAndRepeatsNone) {
    TestWindow other(RECT{500, 500, 520, 520});
    TestWindow target(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    headless::PumpMessages();
    HWND doomed = nullptr;
    // The cursor query runs while the move is turned into its message, with the queue open to changes.
    target.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The IsWindow test makes the destruction happen once per round and does nothing before
        // the first round, when the handle is still null.
        if (msg == WM_SETCURSOR && IsWindow(doomed))
            DestroyWindow(doomed);
        return std::nullopt;
    };
    // One or two messages stand in front of the move and vanish with their window, so the move
    // shifts by one or two places while it is being converted. A position remembered from before
    // would then point at a wrong message.
    for (int before : {1, 2}) {
        SCOPED_TRACE(before);
        TestWindow doomedWindow(RECT{400, 400, 420, 420});
        doomed = doomedWindow.hwnd;
        for (int i = 0; i < before; ++i)
            PostMessageW(doomed, WM_USER + 1, 0, 0);
        // The y differs between rounds (51, then 52), so each round is a real move of the cursor.
        headless::MouseMove(POINT{50, 50 + before});
        // These two stand right behind the move and would be the ones lost if a wrong place in the
        // queue were removed.
        PostMessageW(other.hwnd, WM_USER + 2, 0, 0);
        PostMessageW(other.hwnd, WM_USER + 3, 0, 0);
        std::vector<std::pair<HWND, UINT>> seen;
        MSG msg;
        // A mouse-only retrieval passes the doomed window's messages and converts the move behind them.
        while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
            seen.emplace_back(msg.hwnd, msg.message);
        // Collects everything left in the range. A message of the destroyed window that had
        // survived, or a repeated one, would show up here.
        while (PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE))
            seen.emplace_back(msg.hwnd, msg.message);
        const std::vector<std::pair<HWND, UINT>> want{
            {target.hwnd, WM_MOUSEMOVE}, {other.hwnd, WM_USER + 2}, {other.hwnd, WM_USER + 3}};
        EXPECT_EQ(seen, want);
        EXPECT_FALSE(IsWindow(doomed));
    }
}

TEST(WinMessage, RetrievalNestedInAnInputConversionLeavesThatInputToTheOuterOne) {
    TestWindow target(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    headless::PumpMessages();
    std::vector<UINT> nested;
    bool inside = false;
    target.handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Both conditions keep the nesting to a single level and a single time, even if the cursor
        // is queried again.
        if (msg == WM_SETCURSOR && !inside && nested.empty()) {
            inside = true;
            PostMessageW(hwnd, WM_USER + 5, 0, 0);
            MSG inner;
            // Takes any message, and the move was queued before the posted one. It must still
            // answer WM_USER + 5, because the outer retrieval is already at work on the move.
            GetMessageW(&inner, nullptr, 0, 0);
            nested.push_back(inner.message);
            inside = false;
        }
        return std::nullopt;
    };
    headless::MouseMove(POINT{40, 40});
    std::vector<UINT> outer;
    MSG msg;
    // The range covers the mouse messages as well as WM_USER + 5, so a move delivered twice or a
    // nested message left behind would be seen.
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_USER + 10, PM_REMOVE))
        outer.push_back(msg.message);
    EXPECT_EQ(nested, std::vector<UINT>{WM_USER + 5});
    EXPECT_EQ(outer, std::vector<UINT>{WM_MOUSEMOVE});
}

#ifndef NDEBUG
TEST(WinMessageDeathTest, WindowProcedureCalledUnderTheSystemLockStopsADebugBuild) {
    // This style runs the test again in a fresh process instead of going on from a bare fork,
    // which is unreliable once threads have been used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestWindow w;
    // The statement runs in the child process, so the lock taken there never blocks this one. The
    // text is matched against what the child writes to the error stream.
    EXPECT_DEATH(
        {
            std::lock_guard lock(platform::win::Sys().mutex);
            SendMessageW(w.hwnd, WM_USER + 1, 0, 0);
        },
        "system lock");
}
#endif

TEST(WinMessage, PeekWithoutRemoveKeepsTheMessageAndQuitEndsGetMessage) {
    TestWindow w;
    PostMessageW(w.hwnd, WM_USER + 5, 7, 0);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    // Must give the very message the peek has shown, with its 7 in wParam. A peek that removed it
    // would leave this call waiting.
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 7u);
    PostQuitMessage(3);
    // FALSE for WM_QUIT is what ends an ordinary message loop; the exit code 3 travels in wParam.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST(WinMessage, SendFromAnotherThreadWaitsForTheOwnerAndKeepsOrder) {
    TestWindow w;
    std::vector<WPARAM> order;
    // Runs on the thread that owns the window, inside its pumping, so the order list needs no
    // lock. Ten times the number sent lets every answer be matched to its own call.
    w.handler = [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_USER + 7) {
            order.push_back(wp);
            return static_cast<LRESULT>(wp * 10);
        }
        return std::nullopt;
    };
    std::atomic<int> finished{0};
    std::vector<LRESULT> results(20);
    // The second callable keeps this thread pumping until the sender has finished. Joining while a
    // send still waits for this thread would never end.
    testsupport::JoiningThread sender(
        [&] {
            for (int i = 0; i < 20; ++i)
                results[static_cast<size_t>(i)] = SendMessageW(w.hwnd, WM_USER + 7, static_cast<WPARAM>(i), 0);
            finished = 1;
        },
        [&] {
            while (finished.load() != 1)
                headless::PumpMessages();
        });
    ASSERT_TRUE(PumpUntil([&] { return finished.load() == 1; }));
    // The results are written by the other thread and may be read only after the join.
    sender.Join();
    ASSERT_EQ(order.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(results[i], static_cast<LRESULT>(i * 10));
    }
}

TEST(WinMessage, SendsBetweenTwoThreadsThatSendToEachOtherDoNotDeadlock) {
    TestWindow mine;
    // The window must be created on the thread that is to own it, so its handle comes back through
    // a promise.
    std::promise<HWND> otherWindow;
    std::atomic<bool> stop{false};
    std::atomic<LRESULT> nested{0};
    std::thread other([&] {
        TestWindow theirs;
        theirs.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // This send goes to a thread that is itself waiting in a send. It can finish only if
            // that wait serves incoming sends; 41 comes back and 1 is added, so the outer result
            // is 42.
            if (msg == WM_USER + 20)
                return SendMessageW(mine.hwnd, WM_USER + 21, 0, 0) + 1; // calls back while we wait
            return std::nullopt;
        };
        otherWindow.set_value(theirs.hwnd);
        // The limit lets the thread end even if the stop flag is never set.
        PumpUntil([&] { return stop.load(); }, 10000ms);
    });
    mine.handler = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_USER + 21)
            return 41;
        return std::nullopt;
    };
    HWND theirs = otherWindow.get_future().get();
    DWORD_PTR result = 0;
    // The time limit turns a deadlock into a failed check instead of a hanging test.
    EXPECT_TRUE(SendMessageTimeoutW(theirs, WM_USER + 20, 0, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 42u);
    stop = true;
    other.join();
}

TEST(WinMessage, SendMessageTimeoutGivesUpOnABusyThread) {
    std::promise<HWND> created;
    std::atomic<bool> release{false};
    std::thread busy([&] {
        TestWindow theirs;
        created.set_value(theirs.hwnd);
        while (!release) // never pumps until released
            std::this_thread::sleep_for(1ms);
    });
    HWND target = created.get_future().get();
    // A send that did not give up would wait for the busy thread for ever: a guard releases it then, so the
    // test fails with a word instead of hanging.
    std::mutex lock;
    std::condition_variable returned;
    bool gaveUp = false;
    std::atomic<bool> releasedByGuard{false};
    std::thread guard([&] {
        std::unique_lock held(lock);
        // The predicate is checked before waiting as well, so a notification that came before the
        // guard got here is not missed.
        if (!returned.wait_for(held, 60s, [&] { return gaveUp; })) {
            // Set before the release: the stuck send can return only after the release, and by
            // then the flag has to be readable.
            releasedByGuard = true;
            release = true;
        }
    });
    DWORD_PTR result = 0;
    EXPECT_FALSE(SendMessageTimeoutW(target, WM_USER + 1, 0, 0, SMTO_NORMAL, 100, &result));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_FALSE(releasedByGuard) << "the send waited until the busy thread was let go instead of giving up";
    {
        // The flag changes under the mutex, so the guard cannot check it, miss the change and then
        // sleep through the notification.
        std::lock_guard held(lock);
        gaveUp = true;
    }
    returned.notify_one();
    // Both threads must be let go before they are joined; the busy one leaves its loop only on
    // this flag.
    release = true;
    guard.join();
    busy.join();
}

TEST(WinMessage, WindowTimersTickOncePerIntervalWithoutBacklog) {
    wintest::HeldClock clock;
    TestWindow w;
    ASSERT_TRUE(SetTimer(w.hwnd, 5, 100, nullptr));
    // The timer is set but the held clock stands still, so nothing is due.
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_TIMER), 0);
    headless::AdvanceClock(1000); // ten intervals pass while nobody pumps
    headless::PumpMessages();
    // 1000 over an interval of 100 would make ten ticks; missed ones are merged into one.
    EXPECT_EQ(w.Count(WM_TIMER), 1);
    EXPECT_EQ(w.Last(WM_TIMER)->wParam, 5u);
    // A single interval after the late tick brings the next one, so the ticks missed before do not
    // shift the rhythm.
    headless::AdvanceClock(100);
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_TIMER), 2);
    EXPECT_TRUE(KillTimer(w.hwnd, 5));
    headless::AdvanceClock(1000);
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_TIMER), 2);
    // The timer is already gone, and killing it again reports that.
    EXPECT_FALSE(KillTimer(w.hwnd, 5));
}

namespace {
// Global because a timer callback is a plain function pointer and cannot capture. The tests that
// use it clear it first.
std::vector<UINT_PTR> g_ticks;
void TimerCallback(HWND, UINT, UINT_PTR id, DWORD) {
    g_ticks.push_back(id);
    KillTimer(nullptr, id); // a callback may stop its own timer
}
} // namespace

TEST(WinMessage, ThreadTimersGetTheirOwnIdsAndMayKillThemselves) {
    g_ticks.clear();
    // Without a window the id passed in does not count; the system chooses one and returns it. Two
    // calls with the same 0 must therefore give two timers.
    UINT_PTR a = SetTimer(nullptr, 0, 50, TimerCallback);
    UINT_PTR b = SetTimer(nullptr, 0, 50, TimerCallback);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    headless::AdvanceClock(60);
    headless::PumpMessages();
    // A second round past the interval: a timer that had survived its own kill would add a third
    // entry.
    headless::AdvanceClock(60);
    headless::PumpMessages();
    ASSERT_EQ(g_ticks.size(), 2u);
    EXPECT_NE(g_ticks[0], g_ticks[1]);
}

TEST(WinMessage, ForgedTimerMessageDoesNotCallItsPointer) {
    g_ticks.clear();
    // The temporary window serves only to find this thread's id and is gone at the end of the
    // statement. No timer 9 was ever set, so the function address in the message must not be
    // called.
    PostThreadMessageW(GetWindowThreadProcessId(TestWindow().hwnd, nullptr), WM_TIMER, 9,
                       reinterpret_cast<LPARAM>(&TimerCallback));
    headless::PumpMessages();
    EXPECT_TRUE(g_ticks.empty());
}

TEST(WinMessage, GetMessageWakesForAPostFromAnotherThread) {
    TestWindow w;
    testsupport::JoiningThread poster([&] {
        // The pause makes it likely that the main thread is already blocked in GetMessageW when
        // the post arrives. If it is not, the test still passes.
        std::this_thread::sleep_for(20ms);
        PostMessageW(w.hwnd, WM_USER + 9, 0, 0);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 9));
}

TEST(WinMessage, TranslateMessageTurnsKeysIntoCharacters) {
    TestWindow w(RECT{10, 10, 110, 110}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    // The held keys go down before the key and come up after it. The expected message differs too,
    // since Alt makes WM_SYSCHAR; Control with C gives 3, its place in the alphabet.
    struct Case {
        std::vector<UINT> held;
        UINT vk;
        UINT charMsg;
        wchar_t ch;
    };
    std::vector<Case> cases = {
        {{}, 'A', WM_CHAR, L'a'},          {{VK_SHIFT}, 'A', WM_CHAR, L'A'},   {{}, '1', WM_CHAR, L'1'},
        {{VK_SHIFT}, '1', WM_CHAR, L'!'},  {{VK_CONTROL}, 'C', WM_CHAR, 3},    {{}, VK_RETURN, WM_CHAR, L'\r'},
        {{}, VK_OEM_MINUS, WM_CHAR, L'-'}, {{VK_MENU}, 'X', WM_SYSCHAR, L'x'},
    };
    for (const auto& c : cases) {
        // Without this, Last could find the character of an earlier case.
        w.log.clear();
        for (UINT k : c.held)
            headless::KeyDown(k);
        headless::KeyPress(c.vk);
        for (UINT k : c.held)
            headless::KeyUp(k);
        // The held keys are already up again when the pump starts, so translation has to use the
        // key state as of each retrieved message and not the current one.
        headless::PumpMessages();
        auto got = w.Last(c.charMsg);
        ASSERT_TRUE(got.has_value()) << "vk " << c.vk;
        EXPECT_EQ(static_cast<wchar_t>(got->wParam), c.ch) << "vk " << c.vk;
    }
    // Keys without a character give none.
    w.log.clear();
    headless::KeyPress(VK_LEFT);
    headless::PumpMessages();
    // The key press itself must have arrived; otherwise the missing character would prove nothing.
    EXPECT_EQ(w.Count(WM_KEYDOWN), 1);
    EXPECT_EQ(w.Count(WM_CHAR), 0);
}

} // namespace win_message_test
