/*
 * Exercises multimedia timers, timer queues and the tick calculation behind periodic timers, using
 * real threads and short real delays. A test hands a state struct to a timer as its user pointer,
 * the callback updates atomics in it from another thread, and the test polls them through WaitFor.
 * Since those structs live on the test's stack, callbacks have to be finished with them before the
 * test returns. Checks that something has stopped take a count, sleep for several periods and
 * compare again.
 */
#include "platform/sys/MMTimer.h"
#include "platform/sys/TimerQueue.h"
#include "platform/sys/TimerSchedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace timer_test {

namespace {

using namespace std::chrono_literals;

// Polls until the condition holds or the time is up; whether it held.
template <class Condition> bool WaitFor(Condition condition, std::chrono::milliseconds limit = 5s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The deadline is looked at only after the condition has failed, so the condition is
        // tested at least once, and once more after the last sleep.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Shared by all timers of one test. `active` rises and falls around each callback and `mostActive`
// keeps its peak; the set is not atomic, so it needs `lock`.
struct OverlapProbe {
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::atomic<int> calls{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
};

void CALLBACK ProbeCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* probe = reinterpret_cast<OverlapProbe*>(user);
    int now = ++probe->active;
    int seen = probe->mostActive;
    // Raises the peak without a lock. A failed exchange reloads `seen`: with now 2 and seen 1,
    // another thread storing 3 first makes seen 3, and the loop ends without lowering the peak.
    while (now > seen && !probe->mostActive.compare_exchange_weak(seen, now)) {
    }
    {
        std::lock_guard guard(probe->lock);
        probe->threads.insert(std::this_thread::get_id());
    }
    // Stretches the callback so that a second one running in parallel would be caught while
    // `active` is still raised.
    std::this_thread::sleep_for(2ms);
    --probe->active;
    // Counted last, so a test that sees the full count knows every callback has finished with the
    // probe.
    ++probe->calls;
}

// `stopAfter` is a plain int and must be set before the timer starts. Left at 0 it never matches,
// because the first count compared is 1.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<UINT> ownId{0};
    int stopAfter{0};
};

void CALLBACK CountCallback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* counter = reinterpret_cast<Counter*>(user);
    // Stored before the count goes up, so a test that has seen the count can rely on the id.
    counter->ownId = id;
    if (++counter->calls == counter->stopAfter)
        timeKillEvent(id);
}

} // namespace

TEST(MMTimer, OneShotCallbacksNeverOverlapAndShareOneThread) {
    OverlapProbe probe;
    constexpr int kTimers = 24;
    // Delays cycle through 1, 2 and 3 ms, eight timers each, so many fall due together and would
    // overlap if callbacks ran in parallel.
    for (int i = 0; i < kTimers; ++i)
        ASSERT_NE(timeSetEvent(1 + i % 3, 1, ProbeCallback, reinterpret_cast<DWORD_PTR>(&probe), TIME_ONESHOT), 0u);
    ASSERT_TRUE(WaitFor([&] { return probe.calls == kTimers; }));
    EXPECT_EQ(probe.mostActive, 1);
    std::lock_guard guard(probe.lock);
    EXPECT_EQ(probe.threads.size(), 1u);
    // The single callback thread must not be the test's own.
    EXPECT_EQ(probe.threads.count(std::this_thread::get_id()), 0u);
}

TEST(MMTimer, KillingAFinishedOrUnknownIdIsHarmless) {
    Counter once;
    UINT finished = timeSetEvent(1, 1, CountCallback, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT);
    ASSERT_TRUE(WaitFor([&] { return once.calls == 1; }));
    EXPECT_EQ(once.ownId, finished);

    Counter later;
    UINT pending = timeSetEvent(30, 1, CountCallback, reinterpret_cast<DWORD_PTR>(&later), TIME_ONESHOT);
    // A new timer must not take over the finished id at once, or the stale kill below would stop
    // the pending timer, which is expected to fire still.
    EXPECT_NE(pending, finished);
    EXPECT_EQ(timeKillEvent(finished), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0xFFFFFFF0u), MMSYSERR_INVALPARAM);
    EXPECT_TRUE(WaitFor([&] { return later.calls == 1; }));
    EXPECT_EQ(timeKillEvent(pending), MMSYSERR_INVALPARAM);
}

TEST(MMTimer, KilledTimerNeverFires) {
    Counter counter;
    // Due well after the kill, even when the test thread is descheduled for a while under load.
    UINT id = timeSetEvent(200, 1, CountCallback, reinterpret_cast<DWORD_PTR>(&counter), TIME_ONESHOT);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(counter.calls, 0);
}

TEST(MMTimer, PeriodicTimerKillsItselfFromItsCallback) {
    Counter counter;
    counter.stopAfter = 3;
    UINT id = timeSetEvent(5, 1, CountCallback, reinterpret_cast<DWORD_PTR>(&counter), TIME_PERIODIC);
    ASSERT_TRUE(WaitFor([&] { return counter.calls == 3; }));
    // Eight periods of 5 ms, enough for a timer that survived its own kill to push the count past
    // 3.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(counter.calls, 3);
    EXPECT_EQ(counter.ownId, id);
    EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
}

namespace {

// The ids are filled in before the one-shot that reads them is set, and `done` is raised only
// after both kills have returned.
struct Shutdown {
    UINT periodic[2]{};
    std::atomic<bool> done{false};
};

void CALLBACK ShutdownCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* shutdown = reinterpret_cast<Shutdown*>(user);
    for (UINT id : shutdown->periodic)
        timeKillEvent(id);
    shutdown->done = true;
}

} // namespace

TEST(MMTimer, AnotherCallbackKillsPeriodicTimers) {
    Counter first, second;
    Shutdown shutdown;
    shutdown.periodic[0] = timeSetEvent(3, 1, CountCallback, reinterpret_cast<DWORD_PTR>(&first), TIME_PERIODIC);
    shutdown.periodic[1] = timeSetEvent(4, 1, CountCallback, reinterpret_cast<DWORD_PTR>(&second), TIME_PERIODIC);
    // Both timers must be seen ticking first, otherwise unchanged counts after the kill would
    // prove nothing.
    ASSERT_TRUE(WaitFor([&] { return first.calls > 2 && second.calls > 2; }));
    timeSetEvent(1, 1, ShutdownCallback, reinterpret_cast<DWORD_PTR>(&shutdown), TIME_ONESHOT);
    ASSERT_TRUE(WaitFor([&] { return shutdown.done.load(); }));
    int firstCalls = first.calls, secondCalls = second.calls;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(first.calls, firstCalls);
    EXPECT_EQ(second.calls, secondCalls);
}

namespace {

struct Overrun {
    std::atomic<int> calls{0};
};

void CALLBACK OverrunCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* overrun = reinterpret_cast<Overrun*>(user);
    // Only the first call overruns; later ones return at once, so the total shows whether missed
    // ticks were dropped or replayed.
    if (++overrun->calls == 1)
        std::this_thread::sleep_for(100ms);
}

} // namespace

TEST(MMTimer, PeriodicTimerSkipsTicksItsCallbackOverran) {
    Overrun overrun;
    UINT id = timeSetEvent(10, 1, OverrunCallback, reinterpret_cast<DWORD_PTR>(&overrun), TIME_PERIODIC);
    std::this_thread::sleep_for(150ms);
    timeKillEvent(id);
    // 10 ms ticks over 150 ms with the first 100 ms spent in one call: about 1 + 4; catching up would be 14.
    EXPECT_GE(overrun.calls, 1);
    EXPECT_LE(overrun.calls, 9);
}

// The timers run on the steady clock, so a change of the wall clock never reaches them; what they do see is
// the steady clock moving on by a lot at once (a suspended machine, a starved process). That costs one tick,
// never a burst of the missed ones, and the timer keeps its phase.
TEST(TimerSchedule, AClockThatLeapsAheadGivesOneTickAndKeepsThePhase) {
    using Clock = std::chrono::steady_clock;
    // An arbitrary start; both columns of the table are offsets from it.
    const Clock::time_point due{1000h};
    const struct {
        Clock::duration now;
        Clock::duration next;
    } cases[] = {
        {0ms, 100ms},               // on time
        {99ms, 100ms},              // late, before the next tick
        {100ms, 200ms},             // exactly at the next tick: that one is taken now, so the one after
        {1h + 30ms, 1h + 100ms},    // an hour gone by: the next tick of the same phase
        {24h, 24h + 100ms},
    };
    for (const auto& c : cases) {
        // The expected tick is the first multiple of 100 ms after `due` that is strictly later
        // than now. At 1 h + 30 ms, 36,000 periods have passed, so tick 36,001 follows, at 1 h +
        // 100 ms.
        const Clock::time_point next = platform::sys::NextTick<Clock>(due, 100ms, due + c.now);
        EXPECT_EQ(next - due, c.next) << std::chrono::duration_cast<std::chrono::milliseconds>(c.now).count();
    }
}

TEST(MMTimer, RejectsWhatItCannotDo) {
    Counter counter;
    auto user = reinterpret_cast<DWORD_PTR>(&counter);
    // An id of 0 means failure. The refused cases are a zero delay, one that is too long, a
    // missing callback, and a request to set an event instead of calling a function.
    EXPECT_EQ(timeSetEvent(0, 1, CountCallback, user, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1'000'001, 1, CountCallback, user, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1, 1, nullptr, user, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(1, 1, CountCallback, user, TIME_CALLBACK_EVENT_SET), 0u);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
}

namespace {

// With `held`, a callback keeps running until the test lets it go, so "still running" never depends on
// how fast the test thread gets scheduled.
struct SlowTick {
    // `started` ahead of `finished` means a callback is running right now; the tests use the gap
    // to tell whether a delete or kill waited.
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    bool held{false};
    std::atomic<bool> released{false};
};

void CALLBACK SlowTickCallback(PVOID parameter, BOOLEAN fired) {
    auto* tick = static_cast<SlowTick*>(parameter);
    EXPECT_TRUE(fired);
    ++tick->started;
    if (tick->held) {
        // The limit turns a forgotten release into a test failure instead of a timer thread
        // blocked for good.
        EXPECT_TRUE(WaitFor([&] { return tick->released.load(); }, 10s));
    }
    ++tick->finished;
}

// Lets the held callback go a moment after the caller has started waiting for it.
std::thread ReleaseLater(SlowTick& tick) {
    // The thread holds a reference to `tick`, so the caller must join it before `tick` goes out of
    // scope.
    return std::thread([&tick] {
        std::this_thread::sleep_for(20ms);
        tick.released = true;
    });
}

} // namespace

TEST(TimerQueue, PeriodicTimerRunsUntilDeleted) {
    HANDLE queue = CreateTimerQueue();
    ASSERT_NE(queue, nullptr);
    SlowTick tick;
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, queue, SlowTickCallback, &tick, 1, 5, WT_EXECUTEDEFAULT));
    ASSERT_TRUE(WaitFor([&] { return tick.finished >= 3; }));
    // INVALID_HANDLE_VALUE makes the delete wait for a running callback, so the count read next is
    // final and `tick` is no longer in use.
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, timer, INVALID_HANDLE_VALUE));
    int calls = tick.started;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(tick.started, calls);
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, timer, nullptr)); // the handle is gone
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

namespace {

void CALLBACK SlowMMTickCallback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    // Adapts the multimedia signature to the queue callback, passing TRUE because that callback
    // expects its `fired` flag to be set.
    SlowTickCallback(reinterpret_cast<SlowTick*>(user), TRUE);
}

} // namespace

TEST(MMTimer, KillWaitsForARunningCallbackOfThatTimer) {
    for (UINT kind : {TIME_PERIODIC, TIME_ONESHOT}) {
        SlowTick tick;
        tick.held = true;
        UINT id = timeSetEvent(1, 1, SlowMMTickCallback, reinterpret_cast<DWORD_PTR>(&tick), kind);
        ASSERT_NE(id, 0u);
        // The kill has to land inside the callback, so the test waits for it to start. A one-shot
        // whose callback is still running counts as live too, hence TIMERR_NOERROR for both kinds.
        ASSERT_TRUE(WaitFor([&] { return tick.started == 1; }));
        std::thread releaser = ReleaseLater(tick);
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR) << kind;
        // Had the kill returned without waiting, the callback would still be held and this would
        // read 0.
        EXPECT_EQ(tick.finished, 1) << kind;
        releaser.join();
        EXPECT_EQ(tick.started, 1) << kind;
        EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << kind;
    }
}

TEST(TimerQueue, DeleteWaitsForARunningCallbackOnlyWhenAsked) {
    HANDLE queue = CreateTimerQueue();
    SlowTick waited, notWaited;
    waited.held = notWaited.held = true;
    HANDLE first = nullptr, second = nullptr;
    // Due time 0 and period 0: the timer fires at once and only once.
    ASSERT_TRUE(CreateTimerQueueTimer(&first, queue, SlowTickCallback, &waited, 0, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return waited.started == 1; }));
    std::thread releaser = ReleaseLater(waited);
    EXPECT_TRUE(DeleteTimerQueueTimer(queue, first, INVALID_HANDLE_VALUE));
    EXPECT_EQ(waited.finished, 1);
    releaser.join();

    ASSERT_TRUE(CreateTimerQueueTimer(&second, queue, SlowTickCallback, &notWaited, 0, 1000, 0));
    ASSERT_TRUE(WaitFor([&] { return notWaited.started == 1; }));
    // With a null completion handle the call does not wait. It returns FALSE with ERROR_IO_PENDING
    // while the callback runs on, which here means the delete is under way, not refused.
    EXPECT_FALSE(DeleteTimerQueueTimer(queue, second, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_EQ(notWaited.finished, 0);
    notWaited.released = true;
    EXPECT_TRUE(WaitFor([&] { return notWaited.finished == 1; }));
    EXPECT_TRUE(DeleteTimerQueueEx(queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueue, DeletingTheQueueStopsItsTimers) {
    SlowTick running, pending;
    running.held = true;

    HANDLE waitingQueue = CreateTimerQueue();
    HANDLE timer = nullptr;
    // `timer` is overwritten by the next creation; no handle is needed later, because deleting the
    // queue takes its timers along.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, waitingQueue, SlowTickCallback, &running, 0, 5, 0));
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, waitingQueue, SlowTickCallback, &pending, 500, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return running.started == 1; }));
    std::thread releaser = ReleaseLater(running);
    EXPECT_TRUE(DeleteTimerQueueEx(waitingQueue, INVALID_HANDLE_VALUE));
    // The waiting delete must outlast the held callback, which the releaser frees about 20 ms
    // later.
    EXPECT_EQ(running.finished, 1);
    releaser.join();

    SlowTick detached;
    detached.held = true;
    HANDLE quickQueue = CreateTimerQueue();
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, quickQueue, SlowTickCallback, &detached, 0, 5, 0));
    ASSERT_TRUE(WaitFor([&] { return detached.started == 1; }));
    EXPECT_TRUE(DeleteTimerQueue(quickQueue));
    // DeleteTimerQueue returned while the callback was still held, so it did not wait; the test
    // then releases it and waits itself before `detached` goes away.
    EXPECT_EQ(detached.finished, 0);
    detached.released = true;
    EXPECT_TRUE(WaitFor([&] { return detached.finished == 1; }));

    std::this_thread::sleep_for(600ms - 200ms);
    EXPECT_EQ(running.started, 1);
    EXPECT_EQ(pending.started, 0);
    EXPECT_EQ(detached.started, 1);
    EXPECT_FALSE(DeleteTimerQueueEx(waitingQueue, nullptr));
}

namespace {

// `timer` is atomic because the callback may run before the test has stored the handle. `result`
// is plain and is read only after `done` is seen.
struct SelfDelete {
    HANDLE queue{};
    std::atomic<HANDLE> timer{};
    std::atomic<bool> done{false};
    BOOL result{FALSE};
};

void CALLBACK SelfDeleteCallback(PVOID parameter, BOOLEAN) {
    auto* self = static_cast<SelfDelete*>(parameter);
    // Spins until the creating thread has published the handle.
    while (!self->timer)
        std::this_thread::yield();
    // Asks to wait for running callbacks from inside the very callback it would wait for; the call
    // must notice this and return success instead of blocking forever.
    self->result = DeleteTimerQueueTimer(self->queue, self->timer, INVALID_HANDLE_VALUE);
    self->done = true;
}

} // namespace

TEST(TimerQueue, CallbackDeletingItsOwnTimerDoesNotDeadlock) {
    SelfDelete self;
    self.queue = CreateTimerQueue();
    HANDLE timer = nullptr;
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, self.queue, SelfDeleteCallback, &self, 5, 5, 0));
    self.timer = timer;
    ASSERT_TRUE(WaitFor([&] { return self.done.load(); }));
    EXPECT_TRUE(self.result);
    // Waits for the callback to leave before `self` is destroyed.
    EXPECT_TRUE(DeleteTimerQueueEx(self.queue, INVALID_HANDLE_VALUE));
}

TEST(TimerQueue, DefaultQueueAndBadArguments) {
    SlowTick tick;
    HANDLE timer = nullptr;
    // A null queue selects the default one, and the delete below must name it the same way. The
    // fired one-shot keeps a valid handle until it is deleted.
    ASSERT_TRUE(CreateTimerQueueTimer(&timer, nullptr, SlowTickCallback, &tick, 1, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return tick.finished == 1; }));
    EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE));

    EXPECT_FALSE(CreateTimerQueueTimer(nullptr, nullptr, SlowTickCallback, &tick, 1, 0, 0));
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, nullptr, nullptr, &tick, 1, 0, 0));
    // A real address where no queue was created, so an unknown handle has to be refused even
    // though it is not null.
    int notAQueue = 0;
    EXPECT_FALSE(CreateTimerQueueTimer(&timer, &notAQueue, SlowTickCallback, &tick, 1, 0, 0));
    EXPECT_FALSE(DeleteTimerQueueEx(&notAQueue, nullptr));
}

} // namespace timer_test
