/*
 * Ties Win32 thread timers to the objects that asked for them. Each CTimer stands in g_timerOwners
 * from construction to destruction, and its own list holds the ids it started. The system calls
 * DuiTimerProc from the message loop of the thread that set the timer; the procedure searches the
 * owners for the id and calls back. One lock guards the registry and the lists, and it is never
 * held during a callback.
 */
#include "dui/core/Timer.h"

#include "app/Log_File.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <shared_mutex>

namespace {

std::shared_mutex g_timerLock;
std::vector<CTimer*> g_timerOwners;

// The caller holds g_timerLock. The pointer is only compared, so it may belong to an object that
// is already gone.
bool Registered(CTimer* owner) {
    return std::find(g_timerOwners.begin(), g_timerOwners.end(), owner) != g_timerOwners.end();
}

// The caller holds g_timerLock for as long as it uses the result, which points into the vector.
const CTimer::TimerEntry* FindEntry(const CTimer* owner, UINT_PTR timerId) {
    auto found = std::find_if(owner->timers.begin(), owner->timers.end(),
                              [timerId](const CTimer::TimerEntry& entry) { return entry.id == timerId; });
    return found == owner->timers.end() ? nullptr : &*found;
}

} // namespace

CTimer::CTimer() {
    std::unique_lock<std::shared_mutex> guard(g_timerLock);
    g_timerOwners.push_back(this);
}

CTimer::~CTimer() {
    std::unique_lock<std::shared_mutex> guard(g_timerLock);
    for (const TimerEntry& entry : timers)
        KillTimer(nullptr, entry.id);
    timers.clear();
    g_timerOwners.erase(std::remove(g_timerOwners.begin(), g_timerOwners.end(), this), g_timerOwners.end());
}

void CTimer::OnTimer(UINT_PTR, const CString&) {}

UINT_PTR CTimer::AddDuiTimer(UINT intervalMs, const CString& name, BOOL namedCallback) {
    // Without a window the system ignores the id passed in and chooses a new one.
    UINT_PTR timerId = SetTimer(nullptr, 0, intervalMs, DuiTimerProc);
    if (timerId == 0) {
        // Read first, before other calls can overwrite it.
        DWORD error = GetLastError();
        CString text;
        if (error != 0)
            text.Format(L"AddDuiTimer SetTimer Failed!! Last Error : %lu", error);
        else
            text = L"AddDuiTimer SetTimer Failed!! No error code available.";
        WriteLog(text, L'E');
    }
    std::unique_lock<std::shared_mutex> guard(g_timerLock);
    timers.push_back({timerId, name, namedCallback ? 1 : 0});
    if (!Registered(this))
        g_timerOwners.push_back(this);
    return timerId;
}

int CTimer::KillDuiTimer(UINT_PTR timerId) {
    std::unique_lock<std::shared_mutex> guard(g_timerLock);
    auto found = std::find_if(timers.begin(), timers.end(), [timerId](const TimerEntry& e) { return e.id == timerId; });
    if (found != timers.end()) {
        KillTimer(nullptr, found->id);
        timers.erase(found);
    }
    return static_cast<int>(timers.size());
}

// Removes the first timer of that name only; several with the same name need a call each.
int CTimer::KillDuiTimer(const CString& name) {
    std::unique_lock<std::shared_mutex> guard(g_timerLock);
    auto found = std::find_if(timers.begin(), timers.end(), [&name](const TimerEntry& e) { return e.name == name; });
    if (found != timers.end()) {
        KillTimer(nullptr, found->id);
        timers.erase(found);
    }
    return static_cast<int>(timers.size());
}

void CTimer::KillAllDuiTimers() {
    std::unique_lock<std::shared_mutex> guard(g_timerLock);
    for (const TimerEntry& entry : timers)
        KillTimer(nullptr, entry.id);
    timers.clear();
}

int CTimer::GetDuiTimerCount() const {
    std::shared_lock<std::shared_mutex> guard(g_timerLock);
    return static_cast<int>(timers.size());
}

void DuiTimerProc(HWND, UINT, UINT_PTR timerId, DWORD) {
    CTimer* owner = nullptr;
    {
        std::shared_lock<std::shared_mutex> guard(g_timerLock);
        // Searches from the newest owner backwards.
        for (auto it = g_timerOwners.rbegin(); it != g_timerOwners.rend() && !owner; ++it)
            if (FindEntry(*it, timerId))
                owner = *it;
    }
    if (!owner) {
        WriteLog(L"DuiTimer GetCTimer got NULL!!", L'E');
        return;
    }
    // Called without the lock, because the handler may add or kill timers, which takes the lock
    // exclusively and would deadlock.
    owner->OnTimer(timerId);

    std::int32_t named = 0;
    {
        // The handler may have killed the timer or destroyed its owner, so both are looked up
        // again before `owner` is dereferenced.
        std::shared_lock<std::shared_mutex> guard(g_timerLock);
        if (!Registered(owner))
            return;
        const CTimer::TimerEntry* entry = FindEntry(owner, timerId);
        if (!entry)
            return;
        named = entry->namedCallback;
    }
    if (!named)
        return;
    CString name;
    {
        std::shared_lock<std::shared_mutex> guard(g_timerLock);
        if (!Registered(owner))
            return;
        // The name is copied under the lock, so the callback keeps a valid one even if it removes
        // the timer.
        if (const CTimer::TimerEntry* entry = FindEntry(owner, timerId))
            name = entry->name;
    }
    owner->OnTimer(timerId, name);
}
