/*
 * Keeps a process-wide table of creatable classes and converts class identifiers to and from text.
 * A class enters the table through CoRegisterProgramClass, can be looked up by name with
 * CLSIDFromProgID, and is built by CoCreateInstance, which calls its stored create function. One
 * mutex guards the table, while the initialisation count is per thread and needs no lock.
 * CoInitialize calls two class registration functions before it counts.
 */
#include "platform/com/Com.h"
#include "platform/com/MediaPlayer.h"
#include "platform/com/Ole.h"

#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// An empty progId means the class can be found by its CLSID only.
struct ClassRecord {
    CLSID clsid;
    std::wstring progId;
    ComCreateFunction create;
};

std::mutex g_lock;
// Built on first use, so it is ready even for a caller that runs during static initialisation. It
// does not lock: callers hold g_lock while they use the reference.
std::vector<ClassRecord>& Classes() {
    static std::vector<ClassRecord> classes;
    return classes;
}

// Reads exactly `digits` characters, most significant first: "1F" gives 1 * 16 + 15 = 31. On
// failure value holds the digits read so far.
bool ParseHex(const wchar_t* text, int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const wchar_t c = text[i];
        int v;
        if (c >= L'0' && c <= L'9')
            v = c - L'0';
        else if (c >= L'a' && c <= L'f')
            v = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            v = c - L'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint64_t>(v);
    }
    return true;
}

std::wstring Lower(LPCWSTR text) {
    std::wstring out(text ? text : L"");
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towlower(c));
    return out;
}

} // namespace

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid) {
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_NULL;
    // The length is tested before any fixed position is read, so the indexing stays inside the
    // string.
    if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' ||
        text[14] != L'-' || text[19] != L'-' || text[24] != L'-')
        return CO_E_CLASSSTRING;
    std::uint64_t v;
    // Filled in aside and copied out only at the end, so a bad digit leaves the caller with
    // GUID_NULL.
    GUID g;
    if (!ParseHex(text + 1, 8, v))
        return CO_E_CLASSSTRING;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!ParseHex(text + 10, 4, v))
        return CO_E_CLASSSTRING;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ParseHex(text + 15, 4, v))
        return CO_E_CLASSSTRING;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Start of each byte's two digits; the step from 22 to 25 skips the dash at 24.
    const int offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ParseHex(text + offsets[i], 2, v))
            return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    *clsid = g;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* clsid) {
    if (!clsid || !progId)
        return E_POINTER;
    const std::wstring wanted = Lower(progId);
    std::lock_guard guard(g_lock);
    for (const ClassRecord& r : Classes()) {
        // Case is ignored. The added dot keeps the match to whole parts: "a.b" finds "A.B.1" but
        // not "A.BC". The first match in registration order is taken.
        const std::wstring have = Lower(r.progId.c_str());
        // "Name.Class" names also the newest "Name.Class.N".
        if (!have.empty() && (have == wanted || (have.rfind(wanted + L".", 0) == 0))) {
            *clsid = r.clsid;
            return S_OK;
        }
    }
    *clsid = GUID_NULL;
    return REGDB_E_CLASSNOTREG;
}

int StringFromGUID2(REFGUID g, LPWSTR out, int size) {
    // 38 characters plus the terminator.
    if (!out || size < 39)
        return 0;
    std::swprintf(out, static_cast<size_t>(size), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return 39;
}

bool CoRegisterProgramClass(REFCLSID clsid, LPCWSTR progId, ComCreateFunction create) {
    std::lock_guard guard(g_lock);
    // A second registration of a CLSID leaves the first record untouched.
    for (const ClassRecord& r : Classes())
        if (r.clsid == clsid)
            return false;
    Classes().push_back(ClassRecord{clsid, progId ? progId : L"", create});
    return true;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    ComCreateFunction create = nullptr;
    {
        // The lock ends with this block, before create runs, so a create function may itself use
        // the registry without deadlocking on the non-recursive mutex.
        std::lock_guard guard(g_lock);
        for (const ClassRecord& r : Classes())
            if (r.clsid == clsid)
                create = r.create;
    }
    if (!create)
        return REGDB_E_CLASSNOTREG;
    return create(iid, object);
}

namespace {
thread_local int t_initCount = 0;
}

HRESULT CoInitialize(void*) {
    RegisterWebBrowserClass();
    RegisterMediaPlayerClass();
    // The old count decides the answer: the first call sees 0 and gives S_OK, the second sees 1
    // and gives S_FALSE.
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initCount > 0)
        --t_initCount;
}

int CoInitializeCount() {
    return t_initCount;
}

// Only checks for a null object; both flags are ignored and no state changes.
HRESULT OleLockRunning(IUnknown* object, BOOL, BOOL) {
    return object ? S_OK : E_INVALIDARG;
}
