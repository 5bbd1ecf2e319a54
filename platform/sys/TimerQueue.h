#pragma once
// Timer queues. Each queue runs its timers' callbacks on a thread of its own, one at a time; a null
// queue handle means the process's default queue. Periodic timers skip the ticks an overrunning
// callback missed.

#include "platform/sys/KernelObject.h"

#ifndef CALLBACK
#define CALLBACK
#endif

using WAITORTIMERCALLBACK = void(CALLBACK*)(PVOID parameter, BOOLEAN timerOrWaitFired);
using PHANDLE = HANDLE*;

#define WT_EXECUTEDEFAULT 0x00000000u
#define WT_EXECUTEINIOTHREAD 0x00000001u
#define WT_EXECUTEONLYONCE 0x00000008u
#define WT_EXECUTELONGFUNCTION 0x00000010u
#define WT_EXECUTEINTIMERTHREAD 0x00000020u
#define WT_EXECUTEINPERSISTENTTHREAD 0x00000080u

#ifndef ERROR_IO_PENDING
#define ERROR_IO_PENDING 997u
#endif

HANDLE CreateTimerQueue();

// Calls `callback` (parameter, TRUE) after `dueTime` ms, then every `period` ms unless it is 0 or the
// flags hold WT_EXECUTEONLYONCE. The other WT_ flags choose Windows thread kinds and change nothing here.
BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE queue, WAITORTIMERCALLBACK callback, PVOID parameter, DWORD dueTime,
                           DWORD period, ULONG flags);

// Cancels the timer and frees its handle. `completionEvent` INVALID_HANDLE_VALUE waits for a callback
// that is running (except from that callback itself, which would wait for ever); null does not wait and
// then answers FALSE with ERROR_IO_PENDING while a callback is still running.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent);

// Cancels every timer of the queue and ends its thread, waiting for a running callback as above.
BOOL DeleteTimerQueueEx(HANDLE queue, HANDLE completionEvent);
BOOL DeleteTimerQueue(HANDLE queue);
