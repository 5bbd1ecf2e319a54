#pragma once
// Thread timers with a callback for the classes that mix this in (dialogs, popups, menus): one timer
// procedure serves all of them and finds the owner through a process-wide registry. A timer may carry a
// name; when asked at creation, the owner is also called with the name.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <vector>

class CTimer {
public:
    struct TimerEntry {
        UINT_PTR id{0};
        CString name;
        std::int32_t namedCallback{0};
    };

    CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Called after OnTimer(id) for timers added with the named-callback flag.
    virtual void OnTimer(UINT_PTR timerId, const CString& timerName);
    // Called for every tick.
    virtual void OnTimer(UINT_PTR timerId) = 0;

    // The new timer's id; 0 when the timer could not be made.
    UINT_PTR AddDuiTimer(UINT intervalMs, const CString& name = L"", BOOL namedCallback = FALSE);
    // Both answer the number of timers the object still has.
    int KillDuiTimer(UINT_PTR timerId);
    int KillDuiTimer(const CString& name);
    void KillAllDuiTimers();
    int GetDuiTimerCount() const;

    std::vector<TimerEntry> timers;

protected:
    // Not virtual: the class that mixes this in destroys it with itself.
    ~CTimer();
};

void DuiTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
