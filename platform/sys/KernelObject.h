#pragma once
// Handles of the layer's kernel objects (mutexes, processes, file mappings, timer queues, ...). A HANDLE
// is a number looked up in one table, so a stale or foreign handle is an error rather than a wild pointer,
// and CloseHandle works for every kind that plugs in here.

#include "platform/base/WinTypes.h"

#include <memory>

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // What WaitForSingleObject does for this kind; kinds that cannot be waited on keep the default.
    virtual DWORD Wait(DWORD milliseconds);
};

// Enters an object into the handle table; the table keeps it alive until CloseHandle.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a handle that is not open.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

} // namespace platform

// Removes the handle; the object ends when nothing else (a mapped view, a running callback) holds it.
BOOL CloseHandle(HANDLE handle);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
