#pragma once
// Shared-library loading with the module functions' semantics, over dlopen. A bare file name is looked
// for in the program folder, then in the folder given to SetDllDirectoryW, then where the system
// loader looks; names match ignoring ASCII case when the exact name does not exist.

#include "platform/base/WinTypes.h"

#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193u
#endif

#ifndef WINAPI
#define WINAPI
#endif

// Without arguments or result, so that binding it to the entry point's real type is a warning-free cast.
using FARPROC = void(WINAPI*)();

// Loads the library (again: each load is counted). Null with ERROR_MOD_NOT_FOUND when no file is found,
// ERROR_BAD_EXE_FORMAT when the file is not a loadable library.
HMODULE LoadLibraryW(LPCWSTR fileName);

// Looks up an exported symbol; null with ERROR_PROC_NOT_FOUND. Ordinals are not supported.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Undoes one LoadLibraryW; FALSE with ERROR_INVALID_HANDLE for a module that is not loaded.
BOOL FreeLibrary(HMODULE module);

// Sets (or with null clears) the extra folder searched for bare library names.
BOOL SetDllDirectoryW(LPCWSTR pathName);
