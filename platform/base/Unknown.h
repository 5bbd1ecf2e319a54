/*
 * Compares 128-bit identifiers field by field and declares the three calls through which an object
 * hands out its other interfaces and counts its holders. IID and CLSID are plain aliases of GUID,
 * so the compiler accepts one in place of the other.
 */
#pragma once
// Interface identities and the reference-counted interface root that object interfaces derive from: the one
// definition the text services and the ActiveX hosts share.

#include "platform/base/WinTypes.h"

#include <cstdint>

struct GUID {
    std::uint32_t Data1{0};
    std::uint16_t Data2{0};
    std::uint16_t Data3{0};
    std::uint8_t Data4[8]{};
};
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i])
            return false;
    }
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline constexpr GUID GUID_NULL{};
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}

#ifndef E_NOINTERFACE
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#endif

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Protected and non-virtual, so deleting through an IUnknown pointer does not compile; a
    // holder gives its reference back with Release, and destruction is left to the implementing
    // class.
    ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
