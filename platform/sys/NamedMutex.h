#pragma once
// Mutexes with CreateMutexW semantics. A named one is shared by every process of the user through a
// locked file in the runtime folder: it exists while any process holds a handle to it, and the kernel
// lets go of it when a holder dies, so a crashed instance never blocks the next start.

#include "platform/sys/KernelObject.h"

#ifndef ERROR_NOT_OWNER
#define ERROR_NOT_OWNER 288u
#endif

// Creates the mutex, or opens it when the name exists (GetLastError then answers ERROR_ALREADY_EXISTS
// and `initialOwner` is ignored). ERROR_ACCESS_DENIED when the runtime folder cannot be used.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);

// Gives up one level of ownership; FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);
