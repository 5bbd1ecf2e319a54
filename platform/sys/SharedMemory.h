#pragma once
// Named shared memory with the file-mapping functions' semantics, over POSIX shared memory. A named
// block lives while a process holds a handle or a view of it; the first creator gets it zero-filled. Names are
// the user's; a test program's test has names of its own, shared with the programs it starts.

#include "platform/sys/KernelObject.h"

#include <string_view>

namespace platform {
// Test programs only: the names of blocks made or opened from now on lie in `space` (its letters and digits), so
// that a test shares them only with the programs it starts. Empty (the default, and the program's): the user's.
void SetSharedMemorySpace(std::string_view space);
} // namespace platform

#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define SEC_COMMIT 0x08000000u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

#ifndef ERROR_INVALID_ADDRESS
#define ERROR_INVALID_ADDRESS 487u
#endif

// Only memory-backed mappings (`file` = INVALID_HANDLE_VALUE). Opening an existing name answers
// ERROR_ALREADY_EXISTS and keeps the block's own size.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);

// Opens an existing block; ERROR_FILE_NOT_FOUND when no process holds one of that name.
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);

// Offsets are multiples of the page size; zero bytes maps from the offset to the end.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID baseAddress);
