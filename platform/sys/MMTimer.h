#pragma once
// Multimedia timers. Every callback of every timer runs on one timer thread, one at a time, so callbacks
// never overlap one another; a slow callback delays the others. A periodic timer whose callback overran
// skips the ticks it missed and keeps its phase. A callback may set or kill timers, itself included.

#include "platform/base/WinTypes.h"

#ifndef CALLBACK
#define CALLBACK
#endif

using MMRESULT = UINT;
using LPTIMECALLBACK = void(CALLBACK*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

#define TIME_ONESHOT 0x0000u
#define TIME_PERIODIC 0x0001u
#define TIME_CALLBACK_FUNCTION 0x0000u
#define TIME_CALLBACK_EVENT_SET 0x0010u
#define TIME_CALLBACK_EVENT_PULSE 0x0020u
#define TIME_KILL_SYNCHRONOUS 0x0100u

#define TIMERR_NOERROR 0u
#define TIMERR_NOCANDO 97u
#define MMSYSERR_INVALPARAM 11u

// Starts a timer that calls `callback` (id, 0, user, 0, 0) after `delay` ms, once or every `delay` ms.
// Answers the timer's id, never 0 and not reused while the timer lives, or 0 for a delay outside
// 1..1000000 ms, a null callback or an event callback kind. `resolution` is accepted and not needed.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);

// Stops the timer: no callback of it runs after this returns. A callback of it that is running is waited
// for, unless the caller is a timer callback itself. An id that is unknown, zero or already finished
// answers MMSYSERR_INVALPARAM and does nothing.
MMRESULT timeKillEvent(UINT id);

MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
