#pragma once
// A GDI colour handle (COLORREF, 0x00BBGGRR). A fixed value is passed as COLORREF (unsigned); a plain int
// names a row id.

#include "app/ColorObject.h"

class CColorRef : public CColorObject {
public:
    // White.
    CColorRef() : CColorObject({}, 0, 0xFFFFFF) {}
    explicit CColorRef(const CString& key) : CColorObject(key, 0, 0) { Refresh(true); }
    explicit CColorRef(const wchar_t* key) : CColorRef(CString(key)) {}
    explicit CColorRef(int id) : CColorObject({}, id, 0) { Refresh(true); }
    explicit CColorRef(COLORREF fixed) : CColorObject({}, 0, fixed) {}

    void Refresh(bool force) override;
};
