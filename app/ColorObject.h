#pragma once
// A colour handle: remembers the key name or row id it was made from and resolves its value from the colour
// centre's current theme, again only after the theme has changed. A handle with neither key nor id holds a
// fixed value. Used on the UI thread.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <cstdint>

class CColorObject {
public:
    virtual ~CColorObject() = default;
    // Resolves the value unless it is current for the centre's theme (always when forced).
    virtual void Refresh(bool force) = 0;

    // Refreshes (not forced) and returns the value; the pointer lives as long as the handle.
    const DWORD* GetValueRef() {
        Refresh(false);
        return &value;
    }
    DWORD GetValue() { return *GetValueRef(); }

    bool IsFixed() const { return key.IsEmpty() && id == 0; }
    // The text to look up: the key, else the decimal id; empty for a fixed value.
    CString LookupText() const;

    CString key;
    std::int32_t id{0};
    std::int32_t resolvedTheme{0};
    DWORD value{0};

protected:
    CColorObject() = default;
    CColorObject(const CString& key, std::int32_t id, DWORD value) : key(key), id(id), value(value) {}
    CColorObject(const CColorObject&) = default;
    CColorObject& operator=(const CColorObject&) = default;
};
