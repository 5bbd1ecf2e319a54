/*
 * Wraps a device context handle so that drawing code can call members instead of passing the
 * handle each time. Most members forward straight to the global function of the same name, and the
 * overloads unpack rectangles, points and strings first. Ownership is one flag beside the handle:
 * a DC created here is deleted with the object, while an attached one is left to whoever supplied
 * it.
 */
#pragma once
// CDC: a device context with the drawing calls as members. A CDC made with CreateCompatibleDC owns its
// DC; one attached to a handle only borrows it unless told otherwise.

#include "platform/base/String.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObject.h"

#include <utility>

class CDC {
public:
    CDC() = default;
    virtual ~CDC() {
        if (m_owned)
            DeleteDC();
    }
    // Copying is forbidden because two objects owning one DC would both delete it.
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // Replaces the handle without deleting the one held before, so release an owned DC first. A
    // null handle is refused and changes nothing.
    BOOL Attach(HDC dc) {
        if (!dc)
            return FALSE;
        m_hDC = dc;
        m_owned = false;
        return TRUE;
    }
    // Hands the DC to the caller, who must then delete it if this object owned it. The object is
    // left empty, and its destructor does nothing.
    HDC Detach() {
        m_owned = false;
        return std::exchange(m_hDC, nullptr);
    }
    // A null source gives a memory DC compatible with the screen. A new memory DC holds a 1 by 1
    // monochrome bitmap, so select a real one before drawing.
    BOOL CreateCompatibleDC(const CDC* dc) {
        m_hDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
        m_owned = m_hDC != nullptr;
        return m_owned;
    }
    BOOL DeleteDC() {
        if (!m_hDC)
            return FALSE;
        m_owned = false;
        // The member is emptied as the DC is deleted, so a second call returns FALSE instead of
        // deleting twice.
        return ::DeleteDC(std::exchange(m_hDC, nullptr));
    }

    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC returned, or a negative one counted back from the latest save: -1
    // undoes the last.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    // Returns the previous object, which should be selected back before the new one is deleted.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    CGdiObject* SelectObject(CGdiObject* object);
    HGDIOBJ SelectStockObject(int which) { return ::SelectObject(m_hDC, ::GetStockObject(which)); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    // Returns the previous origin so that the caller can put it back afterwards.
    CPoint SetViewportOrg(int x, int y) {
        POINT old{};
        ::SetViewportOrgEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint GetViewportOrg() const {
        POINT p{};
        ::GetViewportOrgEx(m_hDC, &p);
        return p;
    }

    // A null source is passed on as a null handle, which suits raster operations that use no
    // source, such as PATCOPY.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh, BLENDFUNCTION blend) {
        return ::AlphaBlend(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, blend);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    void FillRect(LPCRECT rc, CBrush* brush) { ::FillRect(m_hDC, rc, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void FillSolidRect(LPCRECT rc, COLORREF color);
    void FillSolidRect(int x, int y, int w, int h, COLORREF color);
    void FrameRect(LPCRECT rc, CBrush* brush) { ::FrameRect(m_hDC, rc, brush ? static_cast<HBRUSH>(*brush) : nullptr); }
    void Draw3dRect(LPCRECT rc, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int x, int y, int w, int h, COLORREF topLeft, COLORREF bottomRight);
    BOOL DrawEdge(LPRECT rc, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rc, edge, flags); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rc) { return Rectangle(rc->left, rc->top, rc->right, rc->bottom); }
    BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
    BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
    BOOL Ellipse(LPCRECT rc) { return Ellipse(rc->left, rc->top, rc->right, rc->bottom); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    BOOL Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
    CPoint MoveTo(int x, int y) {
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

    // Clipping calls of this kind can only shrink the area; to widen it again, restore a saved DC
    // or select another region.
    int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
    int IntersectClipRect(LPCRECT rc) { return IntersectClipRect(rc->left, rc->top, rc->right, rc->bottom); }
    int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
    // A null region removes the clipping region altogether.
    int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(*rgn) : nullptr); }
    int GetClipBox(LPRECT rc) const { return ::GetClipBox(m_hDC, rc); }

    // A length of -1 means the text ends at its null character. With DT_CALCRECT the call draws
    // nothing and writes the measured size into rc.
    int DrawText(LPCWSTR text, int length, LPRECT rc, UINT format) {
        return ::DrawTextW(m_hDC, text, length, rc, format);
    }
    int DrawText(const CString& text, LPRECT rc, UINT format) {
        return ::DrawTextW(m_hDC, text.GetString(), text.GetLength(), rc, format);
    }
    BOOL TextOut(int x, int y, LPCWSTR text, int length) { return ::TextOutW(m_hDC, x, y, text, length); }
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.GetString(), text.GetLength()); }
    CSize GetTextExtent(LPCWSTR text, int length) const {
        // Starts at zero, so a failed measurement gives an empty size instead of leftover values.
        SIZE s{};
        ::GetTextExtentPoint32W(m_hDC, text, length, &s);
        return s;
    }
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
    BOOL GetTextMetrics(LPTEXTMETRICW tm) const { return ::GetTextMetricsW(m_hDC, tm); }

    // The wrapper belongs to a table of the calling thread: do not delete it, keep it for long or
    // pass it to another thread.
    static CDC* FromHandle(HDC dc);

    HDC m_hDC{nullptr};

private:
    // Becomes true only when CreateCompatibleDC succeeds; attaching, detaching and deleting clear
    // it.
    bool m_owned{false};
};
