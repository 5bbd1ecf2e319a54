/*
 * Keeps a process-wide list of pointers to resource entries and answers lookups by type and name,
 * for FindResourceData and for the Win32-style calls alike. RegisterResources fills the list;
 * Lookup turns both ids into upper-case text keys and scans it under the same mutex. An HRSRC is
 * the entry's own address and an HGLOBAL the address of its bytes, so loading and locking copy
 * nothing.
 */
#include "platform/gdi/Resource.h"

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

std::mutex g_mutex;

// Built on first use and never deleted, so registration during static initialisation and lookups
// during exit both find a live vector. Callers hold g_mutex.
std::vector<const ResourceEntry*>& Entries() {
    static auto* v = new std::vector<const ResourceEntry*>;
    return *v;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Group types share the key of their single type: 14 and 3 both give "ICON". A number without a
// case becomes its decimal text, and a non-ASCII character becomes '?'.
std::string TypeKey(LPCWSTR type) {
    if (IS_INTRESOURCE(type)) {
        switch (reinterpret_cast<ULONG_PTR>(type)) {
        case 1:
        case 12:
            return "CURSOR";
        case 2:
            return "BITMAP";
        case 3:
        case 14:
            return "ICON";
        case 10:
            return "RCDATA";
        case 16:
            return "VERSION";
        default:
            return std::to_string(reinterpret_cast<ULONG_PTR>(type));
        }
    }
    std::string s;
    for (const wchar_t* p = type; *p; ++p)
        s += *p < 0x80 ? static_cast<char>(*p) : '?';
    return Upper(s);
}

// MAKEINTRESOURCE(7), "7", "#7" and "#007" all give the key "7".
std::string NameKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name))
        return std::to_string(reinterpret_cast<ULONG_PTR>(name));
    std::string s;
    for (const wchar_t* p = name; *p; ++p)
        s += *p < 0x80 ? static_cast<char>(*p) : '?';
    // "#123" names resource 123.
    if (s.size() > 1 && s[0] == '#' && s.find_first_not_of("0123456789", 1) == std::string::npos)
        s = std::to_string(std::stoul(s.substr(1)));
    return Upper(s);
}

} // namespace

const ResourceEntry* Lookup(LPCWSTR type, LPCWSTR name) {
    if (!type || !name)
        return nullptr;
    std::string t = TypeKey(type), n = NameKey(name);
    std::lock_guard lock(g_mutex);
    // Later tables win, so a test can stand in for a program resource.
    for (auto it = Entries().rbegin(); it != Entries().rend(); ++it)
        if (Upper((*it)->type) == t && Upper((*it)->name) == n)
            return *it;
    return nullptr;
}

void RegisterResources(const ResourceEntry* entries, size_t count) {
    std::lock_guard lock(g_mutex);
    // Only addresses are stored, so the table has to outlive every later lookup.
    for (size_t i = 0; i < count; ++i)
        Entries().push_back(&entries[i]);
}

bool FindResourceData(LPCWSTR type, LPCWSTR name, const BYTE** data, DWORD* size) {
    const ResourceEntry* e = Lookup(type, name);
    if (!e)
        return false;
    // Either output pointer may be null; when the lookup fails, neither is written.
    if (data)
        *data = e->data;
    if (size)
        *size = static_cast<DWORD>(e->size);
    return true;
}

} // namespace platform

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
    const platform::ResourceEntry* e = platform::Lookup(type, name);
    if (!e)
        SetLastError(1814); // the resource name cannot be found
    return reinterpret_cast<HRSRC>(const_cast<platform::ResourceEntry*>(e));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource)
        return nullptr;
    return const_cast<unsigned char*>(reinterpret_cast<const platform::ResourceEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource ? static_cast<DWORD>(reinterpret_cast<const platform::ResourceEntry*>(resource)->size) : 0;
}

// Nothing was allocated by LoadResource, so nothing is released; zero is this call's success value
// in Win32.
BOOL FreeResource(HGLOBAL) {
    return FALSE;
}
