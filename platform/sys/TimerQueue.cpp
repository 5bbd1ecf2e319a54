/*
 * Runs timer callbacks on one thread per queue. Creating a timer files it under a fresh key in the
 * shared QueueState and wakes the thread, which sleeps until the earliest due time, calls back
 * with the lock released, and files a periodic timer again. Deleting removes the timer's record
 * under the same lock, so it cannot fire again, and may then wait for the callback in progress.
 * The thread holds its own reference to the state, so it can finish after the queue object is
 * gone.
 */
#include "platform/sys/TimerQueue.h"

#include "platform/sys/Thread.h"
#include "platform/sys/TimerSchedule.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using QueueClock = std::chrono::steady_clock;

// Shared by the queue's handle, its timers' handles and its thread, which may outlive the handle.
struct QueueState {
    struct Timer {
        WAITORTIMERCALLBACK callback;
        PVOID parameter;
        QueueClock::duration period; // zero for a one-shot
        QueueClock::time_point due;
        HANDLE handle;
    };

    std::mutex lock;
    std::condition_variable wake;     // the thread: a timer was added, removed or the queue stops
    std::condition_variable finished; // deleters: the running callback returned
    // Timers that may still fire. A one-shot leaves before its callback runs; a periodic timer
    // stays during it, so that deleting it then prevents the next tick.
    std::map<UINT64, Timer> timers;
    // Earliest first, and by key, so in order of creation, among equal due times. A timer whose
    // callback is running has no entry here.
    std::set<std::pair<QueueClock::time_point, UINT64>> order;
    std::map<UINT64, HANDLE> handles; // every open timer handle, fired one-shots included
    UINT64 lastKey{0};
    // Key of the timer whose callback is running, 0 for none; keys start at 1.
    UINT64 running{0};
    bool stopping{false};
    std::thread::id threadId;

    void Run();
    void Reschedule(UINT64 key, QueueClock::time_point lastDue);
    void WaitWhileRunning(std::unique_lock<std::mutex>& held, UINT64 key);
    bool OnOwnThread() const { return std::this_thread::get_id() == threadId; }
};

void QueueState::Run() {
    std::unique_lock held(lock);
    while (!stopping) {
        if (order.empty()) {
            wake.wait(held);
            continue;
        }
        auto [due, key] = *order.begin();
        if (QueueClock::now() < due) {
            // The loop looks at the queue afresh after waking: an earlier timer may have come in,
            // or this one may be gone.
            wake.wait_until(held, due);
            continue;
        }
        order.erase(order.begin());
        // A copy, because the callback or another thread may erase the entry while the lock is
        // released.
        Timer timer = timers.at(key);
        if (timer.period == QueueClock::duration::zero())
            timers.erase(key);
        running = key;
        // Callbacks may create and delete timers themselves, which takes this lock.
        held.unlock();
        timer.callback(timer.parameter, TRUE);
        held.lock();
        running = 0;
        finished.notify_all();
        if (timer.period != QueueClock::duration::zero())
            Reschedule(key, due);
    }
}

// Finds nothing when the timer was deleted or the queue stopped during the callback. The next tick
// counts from the last due time: with a period of 100, due at 1000 and finished at 1250, it is
// 1300.
void QueueState::Reschedule(UINT64 key, QueueClock::time_point lastDue) {
    auto it = timers.find(key);
    if (it == timers.end())
        return;
    QueueClock::time_point next = platform::sys::NextTick<QueueClock>(lastDue, it->second.period, QueueClock::now());
    it->second.due = next;
    order.emplace(next, key);
}

// Key 0 waits until no callback runs at all. The wait releases the lock, so callers first remove
// what could start again.
void QueueState::WaitWhileRunning(std::unique_lock<std::mutex>& held, UINT64 key) {
    finished.wait(held, [&] { return key ? running != key : running == 0; });
}

class TimerQueueObject : public platform::KernelObject {
public:
    TimerQueueObject() {
        m_thread = platform::sys::StartThread([state = m_state] { state->Run(); });
        // The id is set after the thread starts, but no timer can be added before the constructor
        // returns, so no callback runs without it.
        std::lock_guard guard(m_state->lock);
        m_state->threadId = m_thread.get_id();
    }

    ~TimerQueueObject() override { Stop(false); }

    const std::shared_ptr<QueueState>& State() const { return m_state; }

    // Ends the thread; with `wait`, after a running callback has returned.
    void Stop(bool wait) {
        {
            std::unique_lock held(m_state->lock);
            m_state->stopping = true;
            m_state->order.clear();
            m_state->timers.clear();
            m_state->wake.notify_all();
            if (wait && !m_state->OnOwnThread())
                m_state->WaitWhileRunning(held, 0);
        }
        if (m_thread.joinable()) {
            // A callback that deletes its own queue cannot join the thread it runs on, so that
            // thread is detached and leaves its loop once the callback returns.
            if (wait && !m_state->OnOwnThread())
                m_thread.join();
            else
                m_thread.detach();
        }
    }

private:
    std::shared_ptr<QueueState> m_state{std::make_shared<QueueState>()};
    std::thread m_thread;
};

// What a timer handle stands for: a key and a weak link to its queue's state. Closing the handle
// alone does not cancel the timer.
class TimerObject : public platform::KernelObject {
public:
    TimerObject(std::weak_ptr<QueueState> queue, UINT64 key) : m_queue(std::move(queue)), m_key(key) {}

    std::shared_ptr<QueueState> Queue() const { return m_queue.lock(); }
    UINT64 Key() const { return m_key; }

private:
    std::weak_ptr<QueueState> m_queue;
    UINT64 m_key;
};

std::shared_ptr<TimerQueueObject> DefaultQueue() {
    // The pointer is never freed, so no destructor at exit stops the default queue's thread.
    static auto* queue = new std::shared_ptr<TimerQueueObject>(std::make_shared<TimerQueueObject>());
    return *queue;
}

std::shared_ptr<TimerQueueObject> QueueFor(HANDLE queue) {
    return queue ? platform::LookupHandleAs<TimerQueueObject>(queue) : DefaultQueue();
}

} // namespace

HANDLE CreateTimerQueue() {
    return platform::RegisterHandle(std::make_shared<TimerQueueObject>());
}

BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE queue, WAITORTIMERCALLBACK callback, PVOID parameter, DWORD dueTime,
                           DWORD period, ULONG flags) {
    if (!newTimer || !callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto queueObject = QueueFor(queue);
    if (!queueObject) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto state = queueObject->State();
    if ((flags & WT_EXECUTEONLYONCE) != 0)
        period = 0;
    // Held until the return, so that even a timer due at once cannot call back before its handle
    // is stored in newTimer.
    std::lock_guard guard(state->lock);
    // The queue may have been stopped since it was looked up; its thread would never fire the
    // timer.
    if (state->stopping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    UINT64 key = ++state->lastKey;
    HANDLE handle = platform::RegisterHandle(std::make_shared<TimerObject>(state, key));
    QueueClock::time_point due = QueueClock::now() + std::chrono::milliseconds(dueTime);
    state->timers.emplace(key, QueueState::Timer{callback, parameter, std::chrono::milliseconds(period), due, handle});
    state->order.emplace(due, key);
    state->handles.emplace(key, handle);
    state->wake.notify_all();
    *newTimer = handle;
    return TRUE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent) {
    auto queueObject = QueueFor(queue);
    auto timerObject = platform::LookupHandleAs<TimerObject>(timer);
    auto state = timerObject ? timerObject->Queue() : nullptr;
    if (!queueObject || !state || state != queueObject->State()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UINT64 key = timerObject->Key();
    bool stillRunning = false;
    {
        std::unique_lock held(state->lock);
        if (auto it = state->timers.find(key); it != state->timers.end()) {
            state->order.erase({it->second.due, key});
            state->timers.erase(it);
        }
        // Forgotten here, so that deleting the queue later does not close the handle a second
        // time.
        state->handles.erase(key);
        state->wake.notify_all();
        if (completionEvent == INVALID_HANDLE_VALUE && !state->OnOwnThread())
            state->WaitWhileRunning(held, key);
        stillRunning = state->running == key;
    }
    CloseHandle(timer);
    // The timer is already cancelled and its handle closed, so a FALSE here tells of the running
    // callback and is no reason to delete again.
    if (stillRunning && completionEvent == nullptr) {
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completionEvent) {
    // Not looked up through QueueFor, so a null handle does not stand for the default queue here.
    auto queueObject = platform::LookupHandleAs<TimerQueueObject>(queue);
    if (!queueObject) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::map<UINT64, HANDLE> timerHandles;
    {
        std::lock_guard guard(queueObject->State()->lock);
        timerHandles.swap(queueObject->State()->handles);
    }
    for (auto& [_, handle] : timerHandles)
        CloseHandle(handle);
    queueObject->Stop(completionEvent == INVALID_HANDLE_VALUE);
    CloseHandle(queue);
    return TRUE;
}

BOOL DeleteTimerQueue(HANDLE queue) {
    return DeleteTimerQueueEx(queue, nullptr);
}
