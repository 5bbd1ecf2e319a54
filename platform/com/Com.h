#pragma once
// COM as the ActiveX hosts use it: GUIDs and their text forms, reference-counted interfaces, a dispatch
// interface with the variant types its events carry, and a class registry of the program's own behind
// CoCreateInstance. Objects live on the thread that made them; only reference counts are atomic.

#include "platform/base/Unknown.h"
#include "platform/base/WinTypes.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#ifndef E_NOINTERFACE
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED static_cast<HRESULT>(0x8000FFFFu)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#endif
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)
#define CO_E_CLASSSTRING static_cast<HRESULT>(0x800401F3u)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
#define CONNECT_E_CANNOTCONNECT static_cast<HRESULT>(0x80040202u)
#define OLE_E_NOTRUNNING static_cast<HRESULT>(0x80040005u)
#define INPLACE_E_NOTOOLSPACE static_cast<HRESULT>(0x800401A1u)

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_ALL 0x17

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" to a GUID; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid);
// The class registered under this ProgID; REGDB_E_CLASSNOTREG when none.
HRESULT CLSIDFromProgID(LPCWSTR progId, CLSID* clsid);
// The text form with braces; answers the characters written with the terminator (0 when `size` is short).
int StringFromGUID2(REFGUID guid, LPWSTR out, int size);


struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---- Dispatch ----
using DISPID = LONG;
using LCID = DWORD;
using BSTR = wchar_t*;
using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
enum VARENUM : unsigned short {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_BYREF = 0x4000,
};
struct IDispatch;
struct VARIANT {
    unsigned short vt{VT_EMPTY};
    union {
        LONG lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
        IUnknown* punkVal;
        VARIANT_BOOL* pboolVal;
        VARIANT* pvarVal;
    };
    VARIANT() : lVal(0) {}
};
using VARIANTARG = VARIANT;
struct DISPPARAMS {
    VARIANTARG* rgvarg{nullptr}; // in reverse order: the last argument first
    DISPID* rgdispidNamedArgs{nullptr};
    UINT cArgs{0};
    UINT cNamedArgs{0};
};
struct EXCEPINFO;
struct ITypeInfo;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID iid, LPWSTR* names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;
};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_NULL{};
#define DISPATCH_METHOD 0x1

// ---- The class registry ----
using ComCreateFunction = HRESULT (*)(REFIID iid, void** object);
// Registers a class of the program (`progId` may be null); answers false when the class is there already.
bool CoRegisterProgramClass(REFCLSID clsid, LPCWSTR progId, ComCreateFunction create);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// Counted per thread: S_OK for the thread's first, S_FALSE while it is initialised already. Each success,
// S_FALSE included, is balanced by one CoUninitialize; one more than that is ignored.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// How many CoInitialize calls of this thread are not yet balanced.
int CoInitializeCount();

// Reference counting shared by the program's own objects.
class ComRefCount {
public:
    ULONG AddRef() { return ++count; }
    ULONG Release() { return --count; }
    ULONG Count() const { return count; }

private:
    std::atomic<ULONG> count{1};
};

// A held interface pointer, released with the holder.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }
    T* Get() const { return p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
    T** Put() {
        Reset();
        return &p;
    }
    void Reset(T* value = nullptr) {
        if (p)
            p->Release();
        p = value;
    }
    T* Detach() {
        T* out = p;
        p = nullptr;
        return out;
    }

private:
    T* p{nullptr};
};
