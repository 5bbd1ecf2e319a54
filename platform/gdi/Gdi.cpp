/*
 * Implements GDI calls on top of handles that stand for reference-counted objects. A create call
 * builds an object, registers it and returns its handle; later calls look the handle up again and
 * answer zero, null or FALSE when that fails. Selecting a bitmap, pen, brush or font swaps a
 * reference in the DC's State, whose fields the attribute setters and getters read and write
 * directly. Bitmaps are held at 32 bits per pixel, and the DIB calls convert rows between that and
 * the caller's layout.
 */
#include "platform/gdi/Gdi.h"

#include "platform/gdi/BitmapCount.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiSettings.h"

#include <atomic>
#include <cstring>
#include <new>

using namespace platform::gdi;

namespace {

constexpr int kMaxBitmapSide = 32768;

// Counts the bitmaps ever made and does not go down when one is deleted. Relaxed order is enough,
// since the count publishes no other data.
std::atomic<unsigned long long> g_bitmapsMade{0};

// Takes long long so that CreateDIBSection can pass the negated minimum LONG height, which does
// not fit in an int. Both limits are inclusive: 32768 passes and 32769 does not.
bool ValidBitmapSize(long long w, long long h) {
    return w > 0 && h > 0 && w <= kMaxBitmapSide && h <= kMaxBitmapSide;
}

// On success the bitmap is already registered and counted. Running out of memory gives null with
// the last error set, so callers that touch the result must check it first.
BitmapObject* NewBitmap(int w, int h, bool bottomUp) {
    try {
        auto* b = new BitmapObject(w, h, bottomUp);
        Register(b);
        g_bitmapsMade.fetch_add(1, std::memory_order_relaxed);
        return b;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// A null buffer asks for the size needed; a buffer that is too small gets nothing at all, not a
// cut-off copy, and the call returns 0.
template <class T> int CopyOut(const T& value, int size, LPVOID out) {
    if (!out)
        return sizeof(T);
    if (size < static_cast<int>(sizeof(T)))
        return 0;
    std::memcpy(out, &value, sizeof(T));
    return sizeof(T);
}

BITMAP DescribeBitmap(const BitmapObject* b) {
    BITMAP bm{};
    bm.bmWidth = b->Width();
    bm.bmHeight = b->Height();
    bm.bmWidthBytes = b->StrideBytes();
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 32;
    bm.bmBits = b->isDib ? b->Bits() : nullptr;
    return bm;
}

// Retains before releasing, so selecting the object already in the slot cannot drop its last
// reference. The slot must not be null, which is why DeviceContext's constructor fills it with
// stock objects.
template <class T> void Reselect(T*& slot, T* object) {
    object->Retain();
    slot->Release();
    slot = object;
}

} // namespace

unsigned long long platform::gdi::BitmapsMade() {
    return g_bitmapsMade.load(std::memory_order_relaxed);
}

HDC CreateCompatibleDC(HDC) {
    auto* dc = new DeviceContext();
    Register(dc);
    return ToHandle<HDC>(dc);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
    auto* dc = new DeviceContext();
    dc->isMemory = false;
    dc->isInformation = driver != nullptr;
    Register(dc);
    return ToHandle<HDC>(dc);
}

BOOL DeleteDC(HDC h) {
    return DestroyHandle(
        h, [](ObjectKind kind) { return kind == ObjectKind::DC; }, FALSE);
}

int SaveDC(HDC h) {
    DeviceContext* dc = FindDC(h);
    return dc ? dc->Save() : 0;
}

BOOL RestoreDC(HDC h, int saved) {
    DeviceContext* dc = FindDC(h);
    return dc && dc->Restore(saved);
}

HGDIOBJ SelectObject(HDC h, HGDIOBJ object) {
    DeviceContext* dc = FindDC(h);
    GdiObject* o = Find(object);
    if (!dc || !o)
        return nullptr;
    auto& s = dc->S();
    switch (o->Kind()) {
    case ObjectKind::Bitmap: {
        auto* b = static_cast<BitmapObject*>(o);
        if (!dc->isMemory)
            return nullptr;
        // A bitmap can be selected into one DC at a time; selecting it again into the same DC is
        // allowed.
        if (b->selectedInto && b->selectedInto != dc)
            return nullptr;
        BitmapObject* old = s.bitmap;
        // The old mark is cleared before the new one is set, so reselecting the current bitmap
        // ends with it still marked.
        if (old->selectedInto == dc)
            old->selectedInto = nullptr;
        // The stock bitmap is the default of each new DC, so it is shared and carries no owner
        // mark.
        if (b != StockBitmap())
            b->selectedInto = dc;
        // Read before Reselect, whose Release may destroy the old bitmap.
        HGDIOBJ oldHandle = old->Handle();
        Reselect(s.bitmap, b);
        // Selecting a bitmap resets the clip to the whole new surface.
        dc->SetClip(nullptr);
        return oldHandle;
    }
    case ObjectKind::Pen: {
        HGDIOBJ old = s.pen->Handle();
        Reselect(s.pen, static_cast<PenObject*>(o));
        return old;
    }
    case ObjectKind::Brush: {
        HGDIOBJ old = s.brush->Handle();
        Reselect(s.brush, static_cast<BrushObject*>(o));
        return old;
    }
    case ObjectKind::Font: {
        HGDIOBJ old = s.font->Handle();
        Reselect(s.font, static_cast<FontObject*>(o));
        return old;
    }
    // For a region the result is no previous object but the integer result of SelectClipRgn cast
    // to a handle, so the caller must not select or delete it.
    case ObjectKind::Region:
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(h, static_cast<HRGN>(object))));
    default:
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC h, UINT type) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN:
        return dc->S().pen->Handle();
    case OBJ_BRUSH:
        return dc->S().brush->Handle();
    case OBJ_FONT:
        return dc->S().font->Handle();
    case OBJ_BITMAP:
        return dc->S().bitmap->Handle();
    case OBJ_PAL:
        // State has no palette field, so the stock palette is the answer for any DC.
        return Stock(DEFAULT_PALETTE)->Handle();
    default:
        return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    return DestroyHandle(
        object, [](ObjectKind kind) { return kind != ObjectKind::DC && kind != ObjectKind::Icon; }, TRUE);
}

HGDIOBJ GetStockObject(int which) {
    return ToHandle<HGDIOBJ>(Stock(which));
}

int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
    GdiObject* o = Find(object);
    if (!o)
        return 0;
    switch (o->Kind()) {
    case ObjectKind::Bitmap: {
        auto* b = static_cast<BitmapObject*>(o);
        // Only a buffer that can hold a whole DIBSECTION gets one. A smaller buffer, or a null one
        // asking for the size, falls through to the plain BITMAP answer, even for a DIB section.
        if (b->isDib && out && size >= static_cast<int>(sizeof(DIBSECTION))) {
            DIBSECTION ds{};
            ds.dsBm = DescribeBitmap(b);
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b->Width();
            // A positive height marks rows stored from the bottom up, a negative one from the top
            // down, the same rule CreateDIBSection applies to its input.
            ds.dsBmih.biHeight = b->IsBottomUp() ? b->Height() : -b->Height();
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = 32;
            ds.dsBmih.biCompression = BI_RGB;
            ds.dsBmih.biSizeImage = static_cast<DWORD>(b->StrideBytes() * b->Height());
            return CopyOut(ds, size, out);
        }
        return CopyOut(DescribeBitmap(b), size, out);
    }
    case ObjectKind::Pen: {
        auto* p = static_cast<PenObject*>(o);
        LOGPEN lp{static_cast<UINT>(p->style), {p->width, 0}, p->color};
        return CopyOut(lp, size, out);
    }
    case ObjectKind::Brush: {
        auto* b = static_cast<BrushObject*>(o);
        LOGBRUSH lb{b->style, b->color, 0};
        return CopyOut(lb, size, out);
    }
    case ObjectKind::Font:
        return CopyOut(static_cast<FontObject*>(o)->Log(), size, out);
    default:
        return 0;
    }
}

DWORD GetObjectType(HGDIOBJ object) {
    GdiObject* o = Find(object);
    if (!o)
        return 0;
    switch (o->Kind()) {
    case ObjectKind::Bitmap:
        return OBJ_BITMAP;
    case ObjectKind::Pen:
        return OBJ_PEN;
    case ObjectKind::Brush:
        return OBJ_BRUSH;
    case ObjectKind::Font:
        return OBJ_FONT;
    case ObjectKind::Region:
        return OBJ_REGION;
    case ObjectKind::Palette:
        return OBJ_PAL;
    case ObjectKind::DC:
        return static_cast<DeviceContext*>(o)->isMemory ? OBJ_MEMDC : OBJ_DC;
    case ObjectKind::Icon:
        return 0;
    }
    return 0;
}

int GetDeviceCaps(HDC h, int index) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return 0;
    const DisplayMetrics m = GetDisplayMetrics();
    switch (index) {
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    case LOGPIXELSX:
    case LOGPIXELSY:
        return m.dpi;
    case HORZRES:
        return m.width;
    case VERTRES:
        return m.height;
    case DESKTOPHORZRES:
        return m.physicalWidth;
    case DESKTOPVERTRES:
        return m.physicalHeight;
    case HORZSIZE:
        // Millimetres from pixels at 25.4 to the inch, kept in integers by scaling both sides by
        // 10: 1920 pixels at 96 dpi give 487680 / 960 = 508. The dpi must not be zero.
        return m.width * 254 / (m.dpi * 10);
    case VERTSIZE:
        return m.height * 254 / (m.dpi * 10);
    case BITSPIXEL:
        return 32;
    case PLANES:
        return 1;
    case NUMCOLORS:
        return -1;
    case RASTERCAPS:
        return RC_BITBLT | RC_STRETCHBLT;
    case SHADEBLENDCAPS:
        return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
    default:
        return 0;
    }
}

BOOL GdiFlush() {
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    // Tested before the size check, which would refuse zero: a zero side yields a 1 by 1 bitmap
    // instead of an error, as GDI does.
    if (width == 0 || height == 0)
        return ToHandle<HBITMAP>(NewBitmap(1, 1, false));
    if (!ValidBitmapSize(width, height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ToHandle<HBITMAP>(NewBitmap(width, height, false));
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bitCount, const void* bits) {
    if (!ValidBitmapSize(width, height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BitmapObject* b = NewBitmap(width, height, false);
    if (!b || !bits)
        return ToHandle<HBITMAP>(b);
    const auto* src = static_cast<const uint8_t*>(bits);
    if (bitCount == 32) {
        for (int y = 0; y < height; ++y)
            std::memcpy(b->Row(y), src + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    } else if (bitCount == 1) {
        // Monochrome rows are padded to 16 bits; a set bit is white.
        int rowBytes = ((width + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 with mask
                // 0x80 >> 2 = 0x20. A row of 17 pixels takes 4 bytes.
                bool set = src[y * rowBytes + x / 8] & (0x80 >> (x % 8));
                b->Row(y)[x] = set ? 0xFFFFFFFFu : 0xFF000000u;
            }
    }
    b->EndDirectAccess();
    return ToHandle<HBITMAP>(b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    // Cleared first so that each failing return leaves the caller a null pointer rather than an
    // old value.
    if (bits)
        *bits = nullptr;
    if (!info)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Widened before negation because the smallest LONG has no positive counterpart; the size
    // check then refuses it. A zero height is refused as well.
    long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    if (h.biBitCount != 32 || (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) ||
        !ValidBitmapSize(h.biWidth, height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    BitmapObject* b = NewBitmap(h.biWidth, static_cast<int>(height), h.biHeight > 0);
    if (!b)
        return nullptr;
    b->isDib = true;
    if (bits)
        *bits = b->Bits();
    return ToHandle<HBITMAP>(b);
}

namespace {

// Row k of a DIB as the caller lays it out, mapped to the bitmap row from the top.
int DibRowToBitmapRow(const BitmapObject* b, const BITMAPINFOHEADER& h, int k) {
    // A positive header height means row 0 is the bottom line. Counting from the bitmap's own
    // height, a bitmap of 100 rows maps k = 0 to 99 and k = 99 to 0; k = 100 gives -1, which the
    // callers skip.
    return h.biHeight > 0 ? b->Height() - 1 - k : k;
}

int DibStride(const BITMAPINFOHEADER& h) {
    // Rows are padded to 32 bits: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    return ((h.biWidth * h.biBitCount + 31) / 32) * 4;
}

} // namespace

int GetDIBits(HDC, HBITMAP hb, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) {
    BitmapObject* b = FindBitmap(hb);
    if (!b || !info)
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // Without a buffer this is a query: a zero biBitCount asks for the header to be filled in, any
    // other value leaves it untouched, and both return the bitmap's height.
    if (!bits) {
        if (h.biBitCount == 0) {
            h.biWidth = b->Width();
            h.biHeight = b->Height();
            h.biPlanes = 1;
            h.biBitCount = 32;
            h.biCompression = BI_RGB;
            h.biSizeImage = static_cast<DWORD>(b->Width() * 4 * b->Height());
        }
        return b->Height();
    }
    if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biWidth <= 0)
        return 0;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    int stride = DibStride(h);
    int copied = 0;
    b->BeginDirectAccess();
    for (UINT k = start; k < start + lines && static_cast<int>(k) < height; ++k) {
        int row = DibRowToBitmapRow(b, h, static_cast<int>(k));
        if (row < 0 || row >= b->Height())
            continue;
        auto* out = static_cast<uint8_t*>(bits) + static_cast<size_t>(k - start) * stride;
        const uint32_t* in = b->Row(row);
        int w = std::min<int>(h.biWidth, b->Width());
        if (h.biBitCount == 32) {
            std::memcpy(out, in, static_cast<size_t>(w) * 4);
        } else {
            for (int x = 0; x < w; ++x) {
                // 24-bit pixels go out as blue, green, red without the alpha: 0xFF112233 becomes
                // the bytes 0x33, 0x22, 0x11.
                out[x * 3] = in[x] & 0xFF;
                out[x * 3 + 1] = (in[x] >> 8) & 0xFF;
                out[x * 3 + 2] = (in[x] >> 16) & 0xFF;
            }
        }
        // Lines outside the bitmap are skipped and not counted, so the result can be below lines.
        ++copied;
    }
    return copied;
}

int SetDIBits(HDC, HBITMAP hb, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
    BitmapObject* b = FindBitmap(hb);
    if (!b || !info || !bits)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if ((h.biBitCount != 32 && h.biBitCount != 24) || h.biWidth <= 0)
        return 0;
    int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    int stride = DibStride(h);
    int copied = 0;
    b->BeginDirectAccess();
    for (UINT k = start; k < start + lines && static_cast<int>(k) < height; ++k) {
        int row = DibRowToBitmapRow(b, h, static_cast<int>(k));
        if (row < 0 || row >= b->Height())
            continue;
        const auto* in = static_cast<const uint8_t*>(bits) + static_cast<size_t>(k - start) * stride;
        uint32_t* out = b->Row(row);
        int w = std::min<int>(h.biWidth, b->Width());
        if (h.biBitCount == 32) {
            // 32-bit input keeps its top byte as given, while 24-bit input has none and gets 0xFF,
            // opaque, in the branch below.
            std::memcpy(out, in, static_cast<size_t>(w) * 4);
        } else {
            for (int x = 0; x < w; ++x)
                out[x] = 0xFF000000u | in[x * 3] | (in[x * 3 + 1] << 8) | (in[x * 3 + 2] << 16);
        }
        ++copied;
    }
    b->EndDirectAccess();
    return copied;
}

BOOL GetBitmapDimensionEx(HBITMAP hb, LPSIZE size) {
    BitmapObject* b = FindBitmap(hb);
    if (!b || !size)
        return FALSE;
    *size = b->dimension;
    return TRUE;
}

HPEN CreatePen(int style, int width, COLORREF color) {
    auto* p = new PenObject(style, width < 0 ? 0 : width, color);
    Register(p);
    return ToHandle<HPEN>(p);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    return pen ? CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new BrushObject(BS_SOLID, color & 0xFFFFFF);
    Register(b);
    return ToHandle<HBRUSH>(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush)
        return nullptr;
    // Styles other than BS_NULL become solid in lbColor; lbHatch is not read, so hatches and
    // patterns paint as a plain colour.
    auto* b = new BrushObject(brush->lbStyle == BS_NULL ? BS_NULL : BS_SOLID, brush->lbColor & 0xFFFFFF);
    Register(b);
    return ToHandle<HBRUSH>(b);
}

// Defines a setter that stores the value unchecked and returns the previous one. With a bad handle
// it returns Type{}, that is 0, which for a colour cannot be told from black.
#define QX_DC_SETTER(Name, Type, field)                                                                                \
    Type Name(HDC h, Type value) {                                                                                     \
        DeviceContext* dc = FindDC(h);                                                                                 \
        if (!dc)                                                                                                       \
            return Type{};                                                                                             \
        Type old = dc->S().field;                                                                                      \
        dc->S().field = value;                                                                                         \
        return old;                                                                                                    \
    }
#define QX_DC_GETTER(Name, Type, field)                                                                                \
    Type Name(HDC h) {                                                                                                 \
        DeviceContext* dc = FindDC(h);                                                                                 \
        return dc ? dc->S().field : Type{};                                                                            \
    }

// Only fields stored without a range check use the setter macro; the background, stretch and fill
// modes get a getter here and a checked setter written out below.
QX_DC_SETTER(SetDCBrushColor, COLORREF, dcBrushColor)
QX_DC_SETTER(SetDCPenColor, COLORREF, dcPenColor)
QX_DC_GETTER(GetDCBrushColor, COLORREF, dcBrushColor)
QX_DC_GETTER(GetDCPenColor, COLORREF, dcPenColor)
QX_DC_SETTER(SetTextColor, COLORREF, textColor)
QX_DC_GETTER(GetTextColor, COLORREF, textColor)
QX_DC_SETTER(SetBkColor, COLORREF, bkColor)
QX_DC_GETTER(GetBkColor, COLORREF, bkColor)
QX_DC_GETTER(GetBkMode, int, bkMode)
QX_DC_GETTER(GetStretchBltMode, int, stretchMode)
QX_DC_GETTER(GetPolyFillMode, int, polyFillMode)
QX_DC_SETTER(SetTextAlign, UINT, textAlign)
QX_DC_GETTER(GetTextAlign, UINT, textAlign)

int SetBkMode(HDC h, int mode) {
    DeviceContext* dc = FindDC(h);
    // An unknown mode leaves the current one in place; 0 is none of the valid modes, so it can
    // only mean failure.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    int old = dc->S().bkMode;
    dc->S().bkMode = mode;
    return old;
}

int SetStretchBltMode(HDC h, int mode) {
    DeviceContext* dc = FindDC(h);
    // Relies on the stretch modes being consecutive, from BLACKONWHITE to HALFTONE.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    int old = dc->S().stretchMode;
    dc->S().stretchMode = mode;
    return old;
}

int SetPolyFillMode(HDC h, int mode) {
    DeviceContext* dc = FindDC(h);
    if (!dc || (mode != ALTERNATE && mode != WINDING))
        return 0;
    int old = dc->S().polyFillMode;
    dc->S().polyFillMode = mode;
    return old;
}

BOOL SetBrushOrgEx(HDC h, int, int, LPPOINT old) {
    // Solid brushes look the same at every origin.
    if (old)
        *old = POINT{0, 0};
    // Nothing is stored, yet the handle still decides the result; old is written even when the
    // handle is bad.
    return FindDC(h) != nullptr;
}

namespace {

// The pointer to member lets one body serve both origins. The old point is written out before the
// field is overwritten.
BOOL SetPointField(HDC h, POINT DeviceContext::State::*field, int x, int y, LPPOINT old) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->S().*field;
    dc->S().*field = POINT{x, y};
    return TRUE;
}

BOOL GetPointField(HDC h, POINT DeviceContext::State::*field, LPPOINT out) {
    DeviceContext* dc = FindDC(h);
    if (!dc || !out)
        return FALSE;
    *out = dc->S().*field;
    return TRUE;
}

} // namespace

BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT old) {
    return SetPointField(h, &DeviceContext::State::viewportOrg, x, y, old);
}
BOOL GetViewportOrgEx(HDC h, LPPOINT origin) {
    return GetPointField(h, &DeviceContext::State::viewportOrg, origin);
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT old) {
    DeviceContext* dc = FindDC(h);
    if (!dc)
        return FALSE;
    // Moves relative to the current origin: an x of 10 offset by -4 gives 6, and old receives the
    // 10.
    POINT o = dc->S().viewportOrg;
    return SetPointField(h, &DeviceContext::State::viewportOrg, o.x + dx, o.y + dy, old);
}
BOOL SetWindowOrgEx(HDC h, int x, int y, LPPOINT old) {
    // Dx and Dy subtract this origin and add the viewport's: window 3 and viewport 10 put logical
    // 0 at device 7, before the DC's own origin is added.
    return SetPointField(h, &DeviceContext::State::windowOrg, x, y, old);
}
BOOL GetWindowOrgEx(HDC h, LPPOINT origin) {
    return GetPointField(h, &DeviceContext::State::windowOrg, origin);
}
BOOL GetCurrentPositionEx(HDC h, LPPOINT pos) {
    return GetPointField(h, &DeviceContext::State::position, pos);
}
