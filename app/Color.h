#pragma once
// A GDI+ colour handle (ARGB, 0xAARRGGBB).

#include "app/ColorObject.h"
#include "app/ColorRef.h"

class CColor : public CColorObject {
public:
    // Opaque white.
    CColor() : CColorObject({}, 0, 0xFFFFFFFF) {}
    explicit CColor(const CString& key) : CColorObject(key, 0, 0xFF000000) { Refresh(true); }
    explicit CColor(const wchar_t* key) : CColor(CString(key)) {}
    explicit CColor(int id) : CColorObject({}, id, 0xFF000000) { Refresh(true); }
    explicit CColor(DWORD fixedArgb) : CColorObject({}, 0, fixedArgb) {}

    void Refresh(bool force) override;

    // A GDI handle of the same key or id, or of the fixed value without its alpha.
    CColorRef ToColorRef() const;
};
