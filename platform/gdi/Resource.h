#pragma once
// The program's resource store: files under resources/<TYPE>/<id>.<ext> built into the program (see
// cmake/QxResources.cmake) and found by type and id, through the usual resource functions.

#include "platform/base/WinTypes.h"

QX_DECLARE_HANDLE(HRSRC);

// The window system's header spells these the same way; either may come first.
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#endif
#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)
#endif

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);
inline HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return FindResourceW(module, name, type);
}

namespace platform {

// One built-in resource. Type and name are ASCII as the file tree spells them ("PNG", "101").
struct ResourceEntry {
    const char* type;
    const char* name;
    const unsigned char* data;
    size_t size;
};

// Adds a table of resources; the generated code of qx_add_resources calls it at start-up.
void RegisterResources(const ResourceEntry* entries, size_t count);

// The bytes of the resource; type and name are resource ids (MAKEINTRESOURCE) or texts, compared
// ignoring ASCII case. Numbered types use the folder names ICON, BITMAP, CURSOR, RCDATA, VERSION.
bool FindResourceData(LPCWSTR type, LPCWSTR name, const BYTE** data, DWORD* size);

} // namespace platform
