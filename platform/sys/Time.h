#pragma once
// Clocks and sleeping with the Windows functions' units: tick counts in milliseconds since the system
// started (suspend included), wall time broken down into SYSTEMTIME.

#include "platform/base/WinTypes.h"

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;
using LPSYSTEMTIME = SYSTEMTIME*;

void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);

DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();
// Milliseconds since this process started (for the start-up timeline).
ULONGLONG GetProcessUptimeMs();

// Sleep(0) gives up the rest of the time slice; Sleep(INFINITE) never returns.
void Sleep(DWORD milliseconds);

BOOL QueryPerformanceCounter(PLARGE_INTEGER count);
BOOL QueryPerformanceFrequency(PLARGE_INTEGER frequency);
