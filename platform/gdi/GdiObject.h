/*
 * Gives each Win32 drawing handle a single C++ owner. The creation methods of the derived classes
 * call the matching Win32 function and pass its result to Attach, which takes the new handle and
 * deletes the one held before. The conversion operators and query methods only lend the handle
 * out, so it stays valid until the wrapper is destroyed, reused or told to delete it. Detach is
 * the way to take the handle out alive. Copying is disabled because two owners would delete the
 * same handle.
 */
#pragma once
// CGdiObject and its kinds: owners of one drawing handle each, deleting it with them.

#include "platform/gdi/Gdi.h"

#include <utility>

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // A null handle leaves the old object in place, so a failed creation call returns FALSE
    // without losing what the wrapper held. On success the old handle is deleted first, so
    // anything still using it must let go beforehand, and the caller must not delete the new one
    // itself.
    BOOL Attach(HGDIOBJ object) {
        if (!object)
            return FALSE;
        DeleteObject();
        m_hObject = object;
        return TRUE;
    }
    HGDIOBJ Detach() { return std::exchange(m_hObject, nullptr); }
    BOOL DeleteObject() {
        if (!m_hObject)
            return FALSE;
        // The member is cleared before the global function runs, so the wrapper ends up empty even
        // if that call fails, and a second DeleteObject returns FALSE.
        return ::DeleteObject(std::exchange(m_hObject, nullptr));
    }
    int GetObject(int size, LPVOID out) const { return ::GetObjectW(m_hObject, size, out); }

    // Public, but assigning it directly skips the deletion that Attach does and leaks the old
    // handle.
    HGDIOBJ m_hObject{nullptr};
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // The result is dropped here; a failed creation shows only as a null GetSafeHandle.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCWSTR face) {
        return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                    charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face));
    }
    // A font of `pointSize` tenths of a point at the screen's resolution.
    BOOL CreatePointFont(int pointSize, LPCWSTR face, HDC dc = nullptr);
    int GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(LOGFONTW), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(HDC dc, int width, int height) {
        return Attach(::CreateCompatibleBitmap(dc, width, height));
    }
    BOOL CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
        return Attach(::CreateBitmap(width, height, planes, bitCount, bits));
    }
    int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(const RECT* rc) { return Attach(::CreateRectRgnIndirect(rc)); }
    BOOL CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
        return Attach(::CreateRoundRectRgn(l, t, r, b, w, h));
    }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    // Writes into the region this object already holds, so one of the Create methods must have
    // succeeded first. Null sources are passed on as null handles, which is how CopyRgn leaves out
    // its second operand.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(*this, a ? static_cast<HRGN>(*a) : nullptr, b ? static_cast<HRGN>(*b) : nullptr, mode);
    }
    int CopyRgn(const CRgn* source) { return CombineRgn(source, nullptr, RGN_COPY); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    BOOL PtInRegion(POINT pt) const { return ::PtInRegion(*this, pt.x, pt.y); }
    int GetRgnBox(LPRECT rc) const { return ::GetRgnBox(*this, rc); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};
