// Message queues: posted, sent and generated messages (WM_PAINT, WM_TIMER), retrieval, dispatch and the
// deadlock-free cross-thread SendMessage.

#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace platform::win {

// Defined in Broadcast.cpp: hands a registered message to the program's other processes.
void BroadcastToOtherProcesses(UINT msg, WPARAM wParam, LPARAM lParam, UINT timeoutMs);

namespace {

using SteadyClock = std::chrono::steady_clock;
std::atomic<int64_t> g_clockOffsetMs{0};
const SteadyClock::time_point g_clockEpoch = SteadyClock::now();
// While a test holds the clock, real time stops counting and only advances move it.
constexpr int64_t kClockRunning = -1;
std::atomic<int64_t> g_clockHeldAtMs{kClockRunning};

int64_t RealClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - g_clockEpoch).count();
}

bool Due(DWORD due, DWORD now) {
    return static_cast<LONG>(due - now) <= 0;
}

bool InRange(UINT msg, UINT min, UINT max) {
    return (min == 0 && max == 0) || (msg >= min && msg <= max);
}

// Windows a retrieval with an hwnd filter accepts: the window and its descendants.
struct Filter {
    HWND hwnd{nullptr};
    bool threadOnly{false};
    std::vector<HWND> accept;

    bool Matches(HWND h) const {
        if (threadOnly)
            return h == nullptr;
        if (!hwnd)
            return true;
        return std::find(accept.begin(), accept.end(), h) != accept.end();
    }
};

void CollectLocked(const Window& w, std::vector<HWND>& out) {
    out.push_back(w.hwnd);
    for (HWND c : w.children)
        if (auto cw = FindLocked(c))
            CollectLocked(*cw, out);
}

Filter MakeFilter(HWND hwnd) {
    Filter f;
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        f.threadOnly = true;
        return f;
    }
    f.hwnd = hwnd;
    if (hwnd) {
        std::lock_guard lock(Sys().mutex);
        if (auto w = FindLocked(hwnd))
            CollectLocked(*w, f.accept);
    }
    return f;
}

void Complete(const SentPtr& m, LRESULT result) {
    if (m->notify || !m->sender)
        return;
    {
        std::lock_guard lock(m->sender->mutex);
        if (m->done)
            return;
        m->result = result;
        m->done = true;
    }
    m->sender->cv.notify_all();
}

// A send to another thread's window. Answers false when the receiver is gone or the time ran out.
bool SendCross(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
               LRESULT& result) {
    auto target = QueueOf(w->threadId);
    auto me = CurrentQueue();
    if (!target)
        return false;
    auto rec = std::make_shared<SentMessage>();
    rec->hwnd = w->hwnd;
    rec->msg = msg;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->sender = me;
    {
        std::lock_guard lock(target->mutex);
        if (!target->alive)
            return false;
        target->sent.push_back(rec);
        ++target->wakeCount;
    }
    target->Wake();
    bool block = (flags & SMTO_BLOCK) != 0;
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        bool timedOut = false;
        {
            std::unique_lock lock(me->mutex);
            auto ready = [&] { return rec->done || (!block && !me->sent.empty()); };
            if (timeoutMs == INFINITE)
                me->cv.wait(lock, ready);
            else
                timedOut = !me->cv.wait_until(lock, deadline, ready);
            if (rec->done) {
                result = rec->result;
                return true;
            }
        }
        if (timedOut) {
            std::lock_guard lock(target->mutex);
            target->sent.erase(std::remove(target->sent.begin(), target->sent.end(), rec), target->sent.end());
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        ProcessSentMessages(me);
    }
}

bool SendWithTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs, LRESULT& result) {
    auto w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return false;
    }
    if (w->threadId == CurrentThreadId()) {
        result = CallProc(w, msg, wParam, lParam);
        return true;
    }
    if (flags & SMTO_ABORTIFHUNG) {
        auto q = QueueOf(w->threadId);
        if (q && static_cast<LONG>(TimerClockMs() - q->lastActivity.load()) > 5000 && q->lastActivity.load() != 0) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    return SendCross(w, msg, wParam, lParam, flags, timeoutMs, result);
}

std::vector<HWND> BroadcastTargets() {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    return s.topLevel;
}

// What one retrieval asks for, on the calling thread's queue.
struct Retrieval {
    QueuePtr q;
    Filter filter;
    UINT min{0};
    UINT max{0};
    UINT remove{PM_NOREMOVE};

    bool Wants(const MSG& m) const { return filter.Matches(m.hwnd) && InRange(m.message, min, max); }
    bool Removes() const { return (remove & PM_REMOVE) != 0; }
};

bool Earlier(DWORD a, DWORD b) {
    return static_cast<LONG>(a - b) < 0;
}

// Turns the raw input at `index` into its message, in place, or drops it when it gives none. The queue lock
// is let go meanwhile, because procedures run (hit test, cursor, activation) that may destroy windows, and
// so remove queued messages, post new ones or retrieve themselves: the entry is found again by its serial,
// and marked so that a retrieval nested in those procedures leaves it alone.
void ConvertQueuedInput(const QueuePtr& q, std::unique_lock<std::mutex>& lock, size_t index) {
    QueuedMessage& entry = q->posted[index];
    const uint64_t serial = entry.inputSerial;
    const InputEvent event = *entry.input;
    entry.converting = true;
    lock.unlock();
    MSG converted{};
    const bool produced = ConvertInput(q, event, converted);
    lock.lock();
    auto it = std::find_if(q->posted.begin(), q->posted.end(),
                           [&](const QueuedMessage& m) { return m.input && m.inputSerial == serial; });
    if (it == q->posted.end())
        return;
    if (!produced) {
        q->posted.erase(it);
        return;
    }
    it->input.reset();
    it->converting = false;
    it->msg = converted;
}

// The first posted message or input the retrieval wants, in arrival order. Raw input met on the way is
// turned into its message here, on the owning thread.
bool TakePosted(const Retrieval& r, MSG* out) {
    auto& q = *r.q;
    std::unique_lock lock(q.mutex);
    size_t i = 0;
    while (i < q.posted.size()) {
        QueuedMessage& entry = q.posted[i];
        if (entry.converting) {
            ++i;
            continue;
        }
        if (entry.input) {
            ConvertQueuedInput(r.q, lock, i);
            i = 0; // the procedures that ran may have changed anything before or after the entry
            continue;
        }
        if (!r.Wants(entry.msg)) {
            ++i;
            continue;
        }
        *out = entry.msg;
        if (r.Removes()) {
            entry.payload.release(); // the receiver's from here on
            q.posted.erase(q.posted.begin() + static_cast<long>(i));
        }
        lock.unlock();
        q.lastTime = out->time;
        q.lastPos = out->pt;
        if (r.Removes())
            NoteRetrievedInput(r.q, *out);
        return true;
    }
    return false;
}

bool TakeQuit(const Retrieval& r, MSG* out) {
    std::lock_guard lock(r.q->mutex);
    if (!r.q->quitPosted)
        return false;
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(r.q->quitCode), 0, TimerClockMs(), Sys().cursor};
    if (r.Removes())
        r.q->quitPosted = false;
    return true;
}

bool TakePaint(const Retrieval& r, DWORD now, MSG* out) {
    if (!InRange(WM_PAINT, r.min, r.max) || r.filter.threadOnly)
        return false;
    HWND paint = FindPaintWindow(r.q->threadId, r.filter.hwnd);
    if (!paint || !r.filter.Matches(paint))
        return false;
    *out = MSG{paint, WM_PAINT, 0, 0, now, Sys().cursor};
    r.q->lastTime = now;
    return true;
}

// The most overdue timer the retrieval wants, so that a short timer cannot starve the others; else sets
// `nextDue` to the time the next timer of the thread is due.
bool TakeTimer(const Retrieval& r, DWORD now, MSG* out, std::optional<DWORD>& nextDue) {
    std::lock_guard lock(r.q->mutex);
    Timer* pick = nullptr;
    for (auto& t : r.q->timers) {
        if (Due(t.due, now) && InRange(WM_TIMER, r.min, r.max) && r.filter.Matches(t.hwnd) &&
            (!pick || Earlier(t.due, pick->due)))
            pick = &t;
        if (!nextDue || Earlier(t.due, *nextDue))
            nextDue = t.due;
    }
    if (!pick)
        return false;
    *out = MSG{pick->hwnd, WM_TIMER, pick->id, reinterpret_cast<LPARAM>(pick->proc), now, Sys().cursor};
    if (r.Removes())
        pick->due = now + pick->interval; // one tick per due interval, no backlog
    r.q->lastTime = now;
    return true;
}

// Whether a posted entry could be taken now: raw input an outer retrieval is converting cannot.
bool HasPostedLocked(const ThreadQueue& q) {
    return std::any_of(q.posted.begin(), q.posted.end(), [](const QueuedMessage& m) { return !m.converting; });
}

uint64_t WakeCount(ThreadQueue& q) {
    std::lock_guard lock(q.mutex);
    return q.wakeCount;
}

// Sleeps until the queue is woken after `seen`, something is queued, or the time-out (-1: none) passes.
void WaitForQueue(ThreadQueue& q, uint64_t seen, int timeoutMs) {
    std::unique_lock lock(q.mutex);
    auto ready = [&] { return q.wakeCount != seen || HasPostedLocked(q) || !q.sent.empty() || q.quitPosted; };
    if (timeoutMs < 0)
        q.cv.wait(lock, ready);
    else
        q.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

// The same for a thread whose windows the backend serves: its native events wake the thread too.
void WaitForNativeEvents(ThreadQueue& q, IWindowBackend& backend, uint64_t seen, int timeoutMs) {
    {
        std::lock_guard lock(q.mutex);
        if (q.wakeCount != seen || HasPostedLocked(q) || !q.sent.empty())
            return;
        q.nativeWaiting = true;
    }
    backend.WaitNativeEvents(timeoutMs);
    std::lock_guard lock(q.mutex);
    q.nativeWaiting = false;
}

// The first retrievable message of the calling thread, or nothing: sent messages are handled first, then
// posted messages and input, the quit, painting and timers, in that order.
bool Retrieve(MSG* out, HWND hwnd, UINT min, UINT max, UINT remove, bool wait) {
    const Retrieval r{CurrentQueue(), MakeFilter(hwnd), min, max, remove};
    auto backend = Backend();
    const bool native = backend->ServesThread(r.q->threadId);
    while (true) {
        if (native)
            backend->PumpNativeEvents();
        ProcessSentMessages(r.q);
        r.q->lastActivity = TimerClockMs();
        const uint64_t seen = WakeCount(*r.q);
        if (TakePosted(r, out) || TakeQuit(r, out))
            return true;
        const DWORD now = TimerClockMs();
        std::optional<DWORD> nextDue;
        if (TakePaint(r, now, out) || TakeTimer(r, now, out, nextDue))
            return true;
        DWORD hoverDue = 0;
        if (HoverDue(r.q, now, &hoverDue))
            continue; // a WM_MOUSEHOVER was posted
        if (hoverDue && (!nextDue || Earlier(hoverDue, *nextDue)))
            nextDue = hoverDue;
        // Nothing left to handle: what was drawn is shown before the thread waits or looks elsewhere.
        FlushPresents(r.q->threadId);
        if (!wait)
            return false;
        const int timeoutMs = nextDue ? static_cast<int>(std::max<LONG>(0, static_cast<LONG>(*nextDue - now))) : -1;
        if (native)
            WaitForNativeEvents(*r.q, *backend, seen, timeoutMs);
        else
            WaitForQueue(*r.q, seen, timeoutMs);
    }
}

} // namespace

DWORD TimerClockNow() {
    const int64_t held = g_clockHeldAtMs.load();
    const int64_t ms = held == kClockRunning ? RealClockMs() : held;
    return static_cast<DWORD>(ms + g_clockOffsetMs.load() + 1);
}

void ThreadQueue::Wake() {
    bool native;
    {
        std::lock_guard lock(mutex);
        ++wakeCount;
        native = nativeWaiting;
    }
    cv.notify_all();
    if (native)
        Backend()->WakeNativeWait(threadId);
}

void WakeAllQueues() {
    std::vector<QueuePtr> all;
    {
        std::lock_guard lock(Sys().mutex);
        for (auto& [id, q] : Sys().queues)
            all.push_back(q);
    }
    for (auto& q : all)
        q->Wake();
}

LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lock(Sys().mutex);
        proc = w->proc;
    }
    AssertNoSystemLockHeld();
    if (!proc)
        return DefWindowProcW(w->hwnd, msg, wParam, lParam);
    return proc(w->hwnd, msg, wParam, lParam);
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    SendWithTimeout(hwnd, msg, wParam, lParam, 0, INFINITE, result);
    return result;
}

bool PostTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, MessagePayload payload) {
    auto& s = Sys();
    QueuePtr q;
    {
        // The window is found and the message queued under one hold of the system lock, so that a window that
        // finishes its destruction meanwhile has either not had the message queued or sweeps it away after.
        std::lock_guard lock(s.mutex);
        auto w = FindLocked(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
            return false;
        }
        auto it = s.queues.find(w->threadId);
        if (it == s.queues.end())
            return false;
        q = it->second;
        std::lock_guard queueLock(q->mutex);
        if (!q->alive)
            return false;
        QueuedMessage m;
        m.msg = MSG{hwnd, msg, wParam, lParam, TimerClockMs(), s.cursor};
        m.payload = std::move(payload);
        q->posted.push_back(std::move(m));
    }
    q->Wake();
    return true;
}

void PushInput(const QueuePtr& q, const InputEvent& event) {
    {
        std::lock_guard lock(q->mutex);
        if (!q->alive)
            return;
        QueuedMessage m;
        m.input = event;
        m.inputSerial = q->nextInputSerial++;
        m.msg.time = TimerClockMs();
        q->posted.push_back(std::move(m));
    }
    q->Wake();
}

void ProcessSentMessages(const QueuePtr& q) {
    while (true) {
        SentPtr m;
        {
            std::lock_guard lock(q->mutex);
            if (q->sent.empty())
                return;
            m = q->sent.front();
            q->sent.pop_front();
        }
        LRESULT result = 0;
        auto w = Find(m->hwnd);
        if (w && w->threadId == q->threadId) {
            q->receiving.push_back(m);
            result = CallProc(w, m->msg, m->wParam, m->lParam);
            q->receiving.pop_back();
        }
        Complete(m, result);
    }
}

void RemoveMessagesFor(HWND hwnd, DWORD threadId, bool onlyPayloads) {
    auto q = QueueOf(threadId);
    if (!q)
        return;
    // Freed after the lock is let go: a payload's destructor may post again.
    std::deque<QueuedMessage> dropped;
    std::lock_guard lock(q->mutex);
    std::deque<QueuedMessage> kept;
    for (QueuedMessage& m : q->posted) {
        const bool drop = !m.input && m.msg.hwnd == hwnd && (!onlyPayloads || m.payload);
        (drop ? dropped : kept).push_back(std::move(m));
    }
    q->posted.swap(kept);
}

void KillTimersOf(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        return;
    auto q = QueueOf(w->threadId);
    if (!q)
        return;
    std::lock_guard lock(q->mutex);
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                    q->timers.end());
}

} // namespace platform::win

namespace platform {
DWORD TimerClockMs() {
    return win::TimerClockNow();
}
void AdvanceTimerClock(DWORD ms) {
    win::g_clockOffsetMs += ms;
    win::WakeAllQueues();
}
void HoldTimerClock(bool held) {
    const int64_t now = win::RealClockMs();
    if (held) {
        int64_t running = win::kClockRunning;
        win::g_clockHeldAtMs.compare_exchange_strong(running, now);
        return;
    }
    const int64_t heldAt = win::g_clockHeldAtMs.exchange(win::kClockRunning);
    // The clock goes on from where it was held, never back.
    if (heldAt != win::kClockRunning)
        win::g_clockOffsetMs -= now - heldAt;
    win::WakeAllQueues();
}
} // namespace platform

using namespace platform::win;

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hwnd)
        return PostThreadMessageW(CurrentThreadId(), msg, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : BroadcastTargets())
            PostTo(h, msg, wParam, lParam);
        return TRUE;
    }
    return PostTo(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto q = threadId == CurrentThreadId() ? CurrentQueue() : QueueOf(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID_QX);
        return FALSE;
    }
    POINT pt;
    {
        std::lock_guard lock(Sys().mutex);
        pt = Sys().cursor;
    }
    {
        std::lock_guard lock(q->mutex);
        if (!q->alive) {
            SetLastError(ERROR_INVALID_THREAD_ID_QX);
            return FALSE;
        }
        QueuedMessage m;
        m.msg = MSG{nullptr, msg, wParam, lParam, TimerClockNow(), pt};
        q->posted.push_back(std::move(m));
    }
    q->Wake();
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : BroadcastTargets())
            Send(h, msg, wParam, lParam);
        return 0;
    }
    return Send(hwnd, msg, wParam, lParam);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
    if (hwnd == HWND_BROADCAST) {
        for (HWND h : BroadcastTargets()) {
            LRESULT r = 0;
            SendWithTimeout(h, msg, wParam, lParam, flags, timeoutMs, r);
        }
        if (msg >= 0xC000 && msg <= 0xFFFF)
            BroadcastToOtherProcesses(msg, wParam, lParam, timeoutMs);
        if (result)
            *result = 0;
        return TRUE;
    }
    LRESULT r = 0;
    if (!SendWithTimeout(hwnd, msg, wParam, lParam, flags, timeoutMs, r))
        return 0;
    if (result)
        *result = static_cast<DWORD_PTR>(r);
    return TRUE;
}

BOOL SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = Find(hwnd);
    if (!w)
        return FALSE;
    if (w->threadId == CurrentThreadId()) {
        CallProc(w, msg, wParam, lParam);
        return TRUE;
    }
    auto q = QueueOf(w->threadId);
    if (!q)
        return FALSE;
    auto rec = std::make_shared<SentMessage>();
    rec->hwnd = hwnd, rec->msg = msg, rec->wParam = wParam, rec->lParam = lParam, rec->notify = true;
    {
        std::lock_guard lock(q->mutex);
        if (!q->alive)
            return FALSE;
        q->sent.push_back(rec);
    }
    q->Wake();
    return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg)
        return -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return -1;
    }
    Retrieve(msg, hwnd, filterMin, filterMax, PM_REMOVE, true);
    return msg->message != WM_QUIT;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    MSG local{};
    bool got = Retrieve(msg ? msg : &local, hwnd, filterMin, filterMax, removeFlags, false);
    return got ? TRUE : FALSE;
}

BOOL WaitMessage() {
    auto q = CurrentQueue();
    MSG m;
    // Returns as soon as anything is retrievable; sent messages are handled meanwhile.
    Retrieve(&m, nullptr, 0, 0, PM_NOREMOVE, true);
    return TRUE;
}

BOOL InSendMessage() {
    return !CurrentQueue()->receiving.empty();
}

BOOL ReplyMessage(LRESULT result) {
    auto q = CurrentQueue();
    if (q->receiving.empty())
        return FALSE;
    auto m = q->receiving.back();
    // The sender resumes now; the handler's own return value is then ignored.
    if (m->notify || !m->sender)
        return FALSE;
    {
        std::lock_guard lock(m->sender->mutex);
        if (m->done)
            return FALSE;
        m->result = result;
        m->done = true;
    }
    m->sender->cv.notify_all();
    return TRUE;
}

DWORD GetMessageTime() {
    return CurrentQueue()->lastTime;
}

DWORD GetMessagePos() {
    auto pt = CurrentQueue()->lastPos;
    return MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
}

DWORD GetQueueStatus(UINT flags) {
    auto q = CurrentQueue();
    DWORD status = 0;
    DWORD now = TimerClockNow();
    {
        std::lock_guard lock(q->mutex);
        for (auto& m : q->posted)
            status |= m.input ? 0x0007u : 0x0008u; // QS_INPUT kinds / QS_POSTMESSAGE
        if (!q->sent.empty())
            status |= 0x0040u; // QS_SENDMESSAGE
        for (auto& t : q->timers)
            if (Due(t.due, now))
                status |= 0x0010u; // QS_TIMER
    }
    if (FindPaintWindow(q->threadId, nullptr))
        status |= 0x0020u; // QS_PAINT
    status &= flags;
    return MAKELONG(status, status);
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer procedure this thread registered is called; a forged WM_TIMER goes nowhere.
        auto q = CurrentQueue();
        TIMERPROC proc = nullptr;
        {
            std::lock_guard lock(q->mutex);
            for (auto& t : q->timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc) {
            AssertNoSystemLockHeld();
            proc(msg->hwnd, WM_TIMER, msg->wParam, TimerClockNow());
            return 0;
        }
        if (!msg->hwnd)
            return 0;
    }
    if (!msg->hwnd)
        return 0;
    auto w = Find(msg->hwnd);
    if (!w || w->threadId != CurrentThreadId())
        return 0;
    return CallProc(w, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    {
        std::lock_guard lock(q->mutex);
        q->quitPosted = true;
        q->quitCode = exitCode;
    }
    q->Wake();
}

// ---- Timers --------------------------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
    if (hwnd && !FindOwn(hwnd))
        return 0;
    auto q = CurrentQueue();
    elapseMs = std::clamp<UINT>(elapseMs, 10u, 0x7FFFFFFFu);
    DWORD now = TimerClockNow();
    std::lock_guard lock(q->mutex);
    auto existing = std::find_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && (hwnd || id); });
    if (existing != q->timers.end()) {
        existing->interval = elapseMs;
        existing->proc = proc;
        existing->due = now + elapseMs;
        return hwnd ? (id ? id : 1) : id;
    }
    Timer t;
    t.hwnd = hwnd;
    t.interval = elapseMs;
    t.proc = proc;
    t.due = now + elapseMs;
    if (hwnd) {
        t.id = id;
    } else {
        // Thread timers get an id of their own, unique on the thread.
        do {
            t.id = q->nextTimerId++;
            if (q->nextTimerId > 0x7FFF)
                q->nextTimerId = 1;
        } while (
            std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& o) { return !o.hwnd && o.id == t.id; }));
    }
    q->timers.push_back(t);
    return hwnd ? (id ? id : 1) : t.id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto q = CurrentQueue();
    std::lock_guard lock(q->mutex);
    auto before = q->timers.size();
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                    q->timers.end());
    return before != q->timers.size();
}

BOOL platform::win::PostMessageOwning(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, MessagePayload payload) {
    if (!hwnd || hwnd == HWND_BROADCAST) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE_QX);
        return FALSE;
    }
    return PostTo(hwnd, msg, wParam, lParam, std::move(payload)) ? TRUE : FALSE;
}
