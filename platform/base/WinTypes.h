/*
 * Supplies fixed-width scalar aliases, opaque handles, status codes and message-packing helpers,
 * and builds the geometry classes on top of them. CPoint, CSize and CRect derive from the plain
 * structs without adding fields, so they can be passed wherever the structs or pointers to them
 * are expected. Packed coordinates travel through MAKELPARAM and come back through GET_X_LPARAM
 * and GET_Y_LPARAM, which restore their signs. CRect does its simple arithmetic inline and hands
 * intersection and union to the free functions.
 */
#pragma once
// The integer, handle and geometry types the program is written against. Sizes follow the Windows
// data model where a binary layout depends on them (LONG and DWORD are 32-bit); message parameters and
// anything that may carry a pointer are pointer-sized.

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using UINT64 = std::uint64_t;
using INT64 = std::int64_t;
using __int64 = std::int64_t;
using BOOL = int;
using BOOLEAN = BYTE;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using FLOAT = float;
using VOID = void;

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using ATOM = WORD;

using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;
using PCWSTR = const wchar_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// The prefix is pasted onto the argument as written, without expanding it first, so the argument
// must be a literal: _T("a") gives L"a", but _T(NAME) gives the identifier LNAME.
#define _T(x) L##x
#define TEXT(x) L##x

// Handles are distinct opaque pointer types, so that one kind cannot be passed for another.
#define QX_DECLARE_HANDLE(name)                                                                                        \
    struct name##__ {                                                                                                  \
        int unused;                                                                                                    \
    };                                                                                                                 \
    using name = name##__*

using HANDLE = void*;
using HGDIOBJ = void*;
// HANDLE and HGDIOBJ are void*, so each handle type declared here converts to them implicitly,
// while the way back needs a cast. HCURSOR and HICON are one type, as are HMODULE and HINSTANCE,
// so the compiler does not tell those pairs apart.
QX_DECLARE_HANDLE(HWND);
QX_DECLARE_HANDLE(HINSTANCE);
QX_DECLARE_HANDLE(HDC);
QX_DECLARE_HANDLE(HBITMAP);
QX_DECLARE_HANDLE(HFONT);
QX_DECLARE_HANDLE(HBRUSH);
QX_DECLARE_HANDLE(HPEN);
QX_DECLARE_HANDLE(HRGN);
QX_DECLARE_HANDLE(HICON);
QX_DECLARE_HANDLE(HMENU);
QX_DECLARE_HANDLE(HMONITOR);
QX_DECLARE_HANDLE(HKEY);
QX_DECLARE_HANDLE(HIMC);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;

// All bits set at pointer width, so it is not null: a plain null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// The error codes are unsigned like DWORD, so comparing them with GetLastError() mixes no signs.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_FILE_EXISTS 80u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_BUFFER_OVERFLOW 111u
#define ERROR_TIMEOUT 1460u

// Both are non-negative, so SUCCEEDED(S_FALSE) is true; compare with S_OK where the two must be
// told apart.
#define S_OK 0
#define S_FALSE 1
// The cast turns the set top bit into the sign of a 32-bit HRESULT, which is what SUCCEEDED and
// FAILED test.
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#define E_NOTIMPL static_cast<HRESULT>(0x80004001u)
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// The calling thread's last error, as the Windows functions of the layer set it.
DWORD GetLastError();
void SetLastError(DWORD error);

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 only, so the upper half of a 64-bit value is ignored: 0x12345678 gives
// 0x1234.
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(std::uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
constexpr BYTE HIBYTE(std::uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// Each half is masked before it is joined: MAKEWORD(0x34, 0x12) gives 0x1234.
constexpr WORD MAKEWORD(std::uintptr_t lo, std::uintptr_t hi) {
    return static_cast<WORD>((lo & 0xFF) | ((hi & 0xFF) << 8));
}
// Without the masks a negative low half would overwrite the high one. MAKELONG(-1, 2) gives
// 0x0002FFFF.
constexpr DWORD MAKELONG(std::uintptr_t lo, std::uintptr_t hi) {
    return static_cast<DWORD>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// Zero-extended on 64-bit builds, in contrast to MAKELPARAM: a high half of 0x8000 leaves the
// upper 32 bits clear here and set there.
constexpr WPARAM MAKEWPARAM(std::uintptr_t lo, std::uintptr_t hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
// The packed value is a 32-bit LONG, sign-extended like the Windows macro does on 64-bit builds.
constexpr LPARAM MAKELPARAM(std::uintptr_t lo, std::uintptr_t hi) {
    return static_cast<LPARAM>(static_cast<LONG>(MAKELONG(lo, hi)));
}
constexpr LRESULT MAKELRESULT(std::uintptr_t lo, std::uintptr_t hi) { return MAKELPARAM(lo, hi); }
// The cast through SHORT restores the sign: a low word of 0xFFFF reads as -1, not 65535.
// Coordinates outside -32768 to 32767 do not survive packing.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lp))); }

using COLORREF = DWORD;
// Red is in the lowest byte: RGB(255, 128, 0) gives 0x000080FF. Components are masked, not
// clamped, so 256 becomes 0.
constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
// CLR_INVALID and CLR_NONE share one value, so only the context tells them apart. RGB leaves the
// top byte zero and therefore cannot produce it.
#define CLR_INVALID 0xFFFFFFFFu
#define CLR_NONE 0xFFFFFFFFu

// The area runs up to but not including right and bottom, so the width is right - left. Brace
// initialisers and the corner accessors of CRect depend on this field order.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;
using LPSIZE = SIZE*;

// The weekday sits between month and day, which matters to anyone filling the struct by position.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// One 64-bit count split in two, joined as (high << 32) | low. The struct is only aligned for a
// DWORD, so combine the halves by value instead of reading it through a 64-bit pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The Windows rectangle functions.
BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rc);
BOOL CopyRect(LPRECT dst, LPCRECT src);
BOOL IsRectEmpty(LPCRECT rc);
// A point on the left or top edge is inside, one on the right or bottom edge is not, so adjoining
// rectangles never both claim a point.
BOOL PtInRect(LPCRECT rc, POINT pt);
BOOL OffsetRect(LPRECT rc, int dx, int dy);
// Each side moves, so the width grows by 2 * dx and the height by 2 * dy; negative amounts shrink.
BOOL InflateRect(LPRECT rc, int dx, int dy);
BOOL IntersectRect(LPRECT dst, LPCRECT a, LPCRECT b);
// Gives the bounding box of both, which may cover area that is in neither.
BOOL UnionRect(LPRECT dst, LPCRECT a, LPCRECT b);
BOOL EqualRect(LPCRECT a, LPCRECT b);
// Removes b from a only where the remainder is still one rectangle; otherwise dst receives a
// unchanged.
BOOL SubtractRect(LPRECT dst, LPCRECT a, LPCRECT b);

// Must stay free of extra fields and virtual functions: CRect views pairs of its own edges as
// CPoint objects.
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    CPoint(POINT pt) : POINT(pt) {}
    CPoint(SIZE sz) : POINT{sz.cx, sz.cy} {}
    // A point packed in a message's lParam (signed 16-bit x and y).
    explicit CPoint(LPARAM packed) : POINT{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)} {}

    void SetPoint(int x_, int y_) { x = x_, y = y_; }
    void Offset(int dx, int dy) { x += dx, y += dy; }
    void Offset(POINT pt) { Offset(pt.x, pt.y); }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    bool operator!=(const POINT& o) const { return !(*this == o); }
    CPoint& operator+=(POINT o) { return Offset(o), *this; }
    // Negates through Offset, so both compound operators share one piece of arithmetic.
    CPoint& operator-=(POINT o) { return Offset(-o.x, -o.y), *this; }
    CPoint operator+(POINT o) const { return CPoint(x + o.x, y + o.y); }
    CPoint operator-(POINT o) const { return CPoint(x - o.x, y - o.y); }
    CPoint operator-() const { return CPoint(-x, -y); }
    // Lets a point be passed without & where an LPPOINT is expected; it is non-const because the
    // callee may write through the pointer.
    operator LPPOINT() { return this; }
};

// Converts implicitly from POINT as CPoint does from SIZE, so the difference of two points can be
// used directly as an extent.
class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    CSize(SIZE sz) : SIZE(sz) {}
    CSize(POINT pt) : SIZE{pt.x, pt.y} {}

    void SetSize(int cx_, int cy_) { cx = cx_, cy = cy_; }
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const SIZE& o) const { return !(*this == o); }
    CSize operator+(SIZE o) const { return CSize(cx + o.cx, cy + o.cy); }
    CSize operator-(SIZE o) const { return CSize(cx - o.cx, cy - o.cy); }
    CSize& operator+=(SIZE o) { return cx += o.cx, cy += o.cy, *this; }
    CSize& operator-=(SIZE o) { return cx -= o.cx, cy -= o.cy, *this; }
};

// Nothing forces left <= right or top <= bottom; crossed edges are kept as given until
// NormalizeRect is called. The members taking an LPCRECT dereference it or pass it on, and only
// IntersectRect and UnionRect end in functions that check for null.
class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rc) : RECT(rc) {}
    // Dereferences at once, so rc must not be null.
    CRect(LPCRECT rc) : RECT(*rc) {}
    CRect(POINT pt, SIZE sz) : RECT{pt.x, pt.y, pt.x + sz.cx, pt.y + sz.cy} {}
    CRect(POINT topLeft, POINT bottomRight) : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    // Negative when the edges are crossed: CRect(10, 0, 4, 5) has width -6.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    // Views left and top as one point, which relies on their being adjacent in RECT. The reference
    // is live: offsetting TopLeft() of (0,0,10,10) by 2,2 leaves (2,2,10,10), a resize and not a
    // move.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division rounds toward zero: edges 1 and 4 give 2, edges -3 and 0 give -1.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }

    bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    // Stricter than IsRectEmpty: (5,5,5,5) is empty but not null.
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT pt) const { return pt.x >= left && pt.x < right && pt.y >= top && pt.y < bottom; }

    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(LPCRECT rc) { *static_cast<RECT*>(this) = *rc; }
    bool EqualRect(LPCRECT rc) const {
        return left == rc->left && top == rc->top && right == rc->right && bottom == rc->bottom;
    }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(POINT pt) { OffsetRect(pt.x, pt.y); }
    void OffsetRect(SIZE sz) { OffsetRect(sz.cx, sz.cy); }
    void InflateRect(int dx, int dy) { left -= dx, top -= dy, right += dx, bottom += dy; }
    void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
    // The fields of rc serve here as four margins, not as a position.
    void InflateRect(LPCRECT rc) { InflateRect(rc->left, rc->top, rc->right, rc->bottom); }
    // Too large an amount crosses the edges instead of stopping at zero: (0,0,4,4) deflated by 3,3
    // becomes (3,3,1,1).
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
    void DeflateRect(LPCRECT rc) { DeflateRect(rc->left, rc->top, rc->right, rc->bottom); }
    // The right edge is set first because Width() still needs the old left; in the other order the
    // width would change with the move.
    void MoveToX(int x) { right = x + Width(), left = x; }
    void MoveToY(int y) { bottom = y + Height(), top = y; }
    void MoveToXY(int x, int y) { MoveToX(x), MoveToY(y); }
    void MoveToXY(POINT pt) { MoveToXY(pt.x, pt.y); }
    // Swaps crossed edges, for example after a drag up or to the left, so that Width() and
    // Height() are not negative.
    void NormalizeRect();
    // The :: is required, since the member of the same name hides the free function inside the
    // class.
    BOOL IntersectRect(LPCRECT a, LPCRECT b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(LPCRECT a, LPCRECT b) { return ::UnionRect(this, a, b); }

    bool operator==(const RECT& o) const { return EqualRect(&o); }
    bool operator!=(const RECT& o) const { return !EqualRect(&o); }
    CRect& operator=(const RECT& o) { return CopyRect(&o), *this; }
    CRect& operator+=(POINT pt) { return OffsetRect(pt), *this; }
    CRect& operator-=(POINT pt) { return OffsetRect(-pt.x, -pt.y), *this; }
    // Using this rectangle as both source and target works because the free function finishes the
    // result before writing it. A miss leaves all zeros.
    CRect& operator&=(const RECT& o) { return IntersectRect(this, &o), *this; }
    // An empty operand is ignored: an empty rectangle joined with (5,5,9,9) gives just (5,5,9,9).
    CRect& operator|=(const RECT& o) { return UnionRect(this, &o), *this; }
    CRect operator+(POINT pt) const { return CRect(left + pt.x, top + pt.y, right + pt.x, bottom + pt.y); }
    CRect operator-(POINT pt) const { return CRect(left - pt.x, top - pt.y, right - pt.x, bottom - pt.y); }
    // Works on a copy, so neither operand changes.
    CRect operator&(const RECT& o) const { return CRect(*this) &= o; }
    CRect operator|(const RECT& o) const { return CRect(*this) |= o; }
    // This conversion and the const one below let a CRect be passed to the rectangle functions
    // without &, as target or as source.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};
