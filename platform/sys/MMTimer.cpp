/*
 * Runs timed callbacks on one thread, started with the first timer, that sleeps until the earliest
 * due time. Adding a timer puts it in a map by id and in a queue ordered by due time. The thread
 * takes the front of the queue, calls back with the lock released, and queues a periodic timer
 * again if it is still in the map. One mutex guards this state, and the id of the running callback
 * lets a kill from another thread wait for its end.
 */
#include "platform/sys/MMTimer.h"

#include "platform/sys/Thread.h"
#include "platform/sys/TimerSchedule.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kMaxDelay = 1'000'000;

class TimerService {
public:
    static TimerService& Instance() {
        // Never destroyed: callbacks may still run while the process exits.
        static auto* service = new TimerService;
        return *service;
    }

    UINT Add(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, bool periodic) {
        std::lock_guard guard(m_lock);
        // The new thread blocks on the lock held here, so it first sees the queue with this timer
        // already in it.
        if (!m_thread.joinable())
            m_thread = platform::sys::StartThread([this] { Run(); });
        UINT id = NextId();
        Clock::duration period = std::chrono::milliseconds(delay);
        Timer timer{callback, user, period, periodic, Clock::now() + period};
        m_timers.emplace(id, timer);
        m_queue.emplace(timer.due, id);
        m_wake.notify_one();
        return id;
    }

    // Once this returns, no callback of the timer runs: one that is running is waited for, unless the
    // caller is that callback (or any callback: they all run on the timer thread, one at a time).
    bool Kill(UINT id) {
        std::unique_lock lock(m_lock);
        auto it = m_timers.find(id);
        const bool running = id != 0 && m_runningId == id;
        if (it == m_timers.end() && !running)
            return false;
        // A one-shot leaves the map before its callback runs, so by then only the running id shows
        // it.
        if (it != m_timers.end()) {
            m_queue.erase({it->second.due, id});
            m_timers.erase(it);
        }
        // A callback waiting for its own end would block the timer thread forever.
        if (running && std::this_thread::get_id() != m_thread.get_id())
            m_callbackDone.wait(lock, [&] { return m_runningId != id; });
        return true;
    }

private:
    struct Timer {
        LPTIMECALLBACK callback;
        DWORD_PTR user;
        Clock::duration period;
        bool periodic;
        Clock::time_point due;
    };

    UINT NextId() {
        // The running id is skipped because its timer may be out of the map already; reusing a
        // killed periodic timer's id would make Reschedule queue the new timer a second time.
        do {
            ++m_lastId;
        } while (m_lastId == 0 || m_lastId == m_runningId || m_timers.count(m_lastId));
        return m_lastId;
    }

    void Run() {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_queue.empty()) {
                m_wake.wait(lock);
                continue;
            }
            auto [due, id] = *m_queue.begin();
            if (Clock::now() < due) {
                m_wake.wait_until(lock, due);
                // Looks again after waking, since an earlier timer may have been added or this one
                // killed.
                continue;
            }
            m_queue.erase(m_queue.begin());
            // A copy, since the callback may kill its own timer and so erase the map entry.
            Timer timer = m_timers.at(id);
            if (!timer.periodic)
                m_timers.erase(id);
            m_runningId = id;
            lock.unlock();
            timer.callback(id, 0, timer.user, 0, 0);
            lock.lock();
            m_runningId = 0;
            m_callbackDone.notify_all();
            if (timer.periodic)
                Reschedule(id, due);
        }
    }

    // The next tick after `lastDue` that is still ahead; ticks the callback overran are dropped.
    void Reschedule(UINT id, Clock::time_point lastDue) {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return; // killed meanwhile
        Clock::time_point next = platform::sys::NextTick<Clock>(lastDue, it->second.period, Clock::now());
        it->second.due = next;
        m_queue.emplace(next, id);
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_callbackDone;
    UINT m_runningId{0}; // the timer whose callback runs now, 0 between callbacks
    std::map<UINT, Timer> m_timers;
    // Sorted by due time, then id, so timers due together stay apart; a timer has no entry while
    // its callback runs.
    std::set<std::pair<Clock::time_point, UINT>> m_queue;
    UINT m_lastId{0};
    std::thread m_thread;
};

} // namespace

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (delay == 0 || delay > kMaxDelay || !callback || (flags & (TIME_CALLBACK_EVENT_SET | TIME_CALLBACK_EVENT_PULSE)))
        return 0;
    return TimerService::Instance().Add(delay, callback, user, (flags & TIME_PERIODIC) != 0);
}

MMRESULT timeKillEvent(UINT id) {
    return TimerService::Instance().Kill(id) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT timeBeginPeriod(UINT period) {
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
MMRESULT timeEndPeriod(UINT period) {
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
