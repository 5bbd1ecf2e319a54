/*
 * Loads, creates, copies, inspects and draws icons and cursors, both held as IconObject and told
 * apart by isCursor. Loading runs from LoadImageW through LoadPicture, which fetches and decodes
 * the bytes, to NewIconFromSurface, which paints a scaled copy into a newly registered object.
 * Decoded resource pictures are cached and shared between threads, so they are decoded and read
 * under one mutex, while pictures loaded from files bypass that cache. The remaining functions
 * resolve a handle with FindIcon or FindBitmap first and fail when it is unknown.
 */
#include "platform/gdi/Icon.h"

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiplusInternal.h"
#include "platform/win/Cursor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using namespace platform::gdi;

namespace {

// Paints a scaled copy, so src stays the caller's to release. A zero or negative cx or cy means
// the source's own size on that axis.
HICON NewIconFromSurface(cairo_surface_t* src, int srcW, int srcH, int cx, int cy, bool cursor, POINT hotspot) {
    if (cx <= 0)
        cx = srcW;
    if (cy <= 0)
        cy = srcH;
    auto* icon = new IconObject(cx, cy);
    icon->isCursor = cursor;
    // The hot spot scales with the picture: x = 16 in a 32 wide source drawn 48 wide becomes 16 *
    // 48 / 32 = 24. The max keeps an empty source from dividing by zero.
    icon->hotspot = POINT{hotspot.x * cx / std::max(srcW, 1), hotspot.y * cy / std::max(srcH, 1)};
    cairo_t* cr = cairo_create(icon->image.Surface());
    cairo_scale(cr, double(cx) / srcW, double(cy) / srcH);
    cairo_set_source_surface(cr, src, 0, 0);
    // The filter belongs to the current source pattern, so it has to be set after the source
    // surface.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // SOURCE replaces the destination pixels, alpha included, instead of blending over what is
    // there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    Register(icon);
    return ToHandle<HICON>(icon);
}

// The hot spot of the first entry of a cursor file.
POINT CursorHotspot(const uint8_t* d, size_t n) {
    // The 22 bytes are the 6 byte file header and the first 16 byte directory entry, and type 2
    // marks a cursor. Coordinates are little-endian: bytes 5 and 1 give 5 | (1 << 8) = 261.
    if (n >= 22 && d[2] == 2)
        return POINT{d[10] | (d[11] << 8), d[12] | (d[13] << 8)};
    return POINT{0, 0};
}

// A resource is the program's own bytes for its whole life, so its picture is decoded once: every application
// dialog loads the same two dozen large cursors.
// Held while a decoded resource is decoded or read: loads on several threads share one picture.
std::mutex& ResourcePictureMutex() {
    static std::mutex mutex;
    return mutex;
}

// The cache is keyed by the data address alone, so those bytes must stay in place and unchanged. A
// failed decode leaves a null entry, and the next load tries again. The lock ends on return, so a
// caller must take the mutex again before reading the picture.
std::shared_ptr<ImageData> DecodeResource(const BYTE* data, DWORD size) {
    static std::map<const BYTE*, std::shared_ptr<ImageData>> decoded;
    std::lock_guard lock(ResourcePictureMutex());
    std::shared_ptr<ImageData>& image = decoded[data];
    if (!image) {
        Gdiplus::Status status;
        image = DecodeImage(data, size, &status);
    }
    return image;
}

// The picture a file or resource holds, and the bytes it came from (for a cursor's hot spot).
std::shared_ptr<ImageData> LoadPicture(LPCWSTR name, UINT type, UINT flags, std::vector<uint8_t>& bytes) {
    if (flags & LR_LOADFROMFILE) {
        // An integer resource id is not a path, so it is refused before any file access.
        if (IS_INTRESOURCE(name) || !ReadWholeFile(name, bytes))
            return nullptr;
        Gdiplus::Status status;
        return DecodeImage(bytes.data(), bytes.size(), &status);
    }
    LPCWSTR resType = type == IMAGE_BITMAP ? RT_BITMAP : type == IMAGE_CURSOR ? RT_CURSOR : RT_ICON;
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!platform::FindResourceData(resType, name, &data, &size))
        return nullptr;
    // The start of the data is enough for CursorHotspot, which needs 22 bytes. It also leaves
    // bytes non-empty, which tells LoadImageW that the resource was found even if decoding then
    // fails.
    bytes.assign(data, data + std::min<DWORD>(size, 64));
    return DecodeResource(data, size);
}

// The system's stock icons: a plain square in the icon's colour.
HICON StockIcon(ULONG_PTR id) {
    COLORREF c = id == 32513 ? RGB(200, 40, 40) : id == 32515 ? RGB(230, 180, 20) : RGB(40, 110, 200);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(s);
    cairo_arc(cr, 16, 16, 15, 0, 6.2832);
    SetSourceColorRef(cr, c);
    cairo_fill(cr);
    cairo_destroy(cr);
    HICON icon = NewIconFromSurface(s, 32, 32, 32, 32, false, POINT{0, 0});
    // The icon already has its own copy of the pixels, so the drawing surface can go.
    cairo_surface_destroy(s);
    return icon;
}

} // namespace

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
    if (!name || type > IMAGE_CURSOR)
        return nullptr;
    // Predefined cursors are tried first; an id that SystemCursor doesn't know falls through to
    // the resource lookup.
    if (type == IMAGE_CURSOR && !instance && IS_INTRESOURCE(name) && !(flags & LR_LOADFROMFILE))
        if (HCURSOR system = platform::SystemCursor(reinterpret_cast<ULONG_PTR>(name)))
            return system;
    std::vector<uint8_t> bytes;
    auto image = LoadPicture(name, type, flags, bytes);
    if (!image) {
        // Empty bytes mean nothing was found. When data was found but couldn't be decoded, the
        // last error is left alone.
        if (bytes.empty())
            SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Locked only after LoadPicture has returned, because DecodeResource takes the same
    // non-recursive mutex and would deadlock. Declared at this level so that it stays held through
    // both the bitmap and the icon path.
    std::unique_lock<std::mutex> sharedPicture;
    if (!(flags & LR_LOADFROMFILE))
        sharedPicture = std::unique_lock(ResourcePictureMutex());
    if (type == IMAGE_BITMAP) {
        int w = cx > 0 ? cx : image->width, h = cy > 0 ? cy : image->height;
        BITMAPINFO info{};
        // The negative height asks for a top-down bitmap, with row 0 at the top.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HBITMAP hb = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
        BitmapObject* b = FindBitmap(hb);
        if (!b)
            return nullptr;
        cairo_t* cr = cairo_create(b->Surface());
        cairo_scale(cr, double(w) / image->width, double(h) / image->height);
        cairo_set_source_surface(cr, image->Current(), 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        return hb;
    }
    // Without this flag a zero size passes through and NewIconFromSurface uses the picture's own
    // size.
    if (flags & LR_DEFAULTSIZE) {
        cx = cx ? cx : 32;
        cy = cy ? cy : 32;
    }
    POINT hotspot = type == IMAGE_CURSOR ? CursorHotspot(bytes.data(), bytes.size()) : POINT{0, 0};
    return NewIconFromSurface(image->Current(), image->width, image->height, cx, cy, type == IMAGE_CURSOR, hotspot);
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    if (!name)
        return nullptr;
    return static_cast<HCURSOR>(LoadImageW(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
}

HCURSOR LoadCursorFromFileW(LPCWSTR fileName) {
    if (!fileName)
        return nullptr;
    return static_cast<HCURSOR>(LoadImageW(nullptr, fileName, IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
    if (!name)
        return nullptr;
    auto id = reinterpret_cast<ULONG_PTR>(name);
    // LoadImageW has a shortcut for system cursors only, so the predefined icon ids are answered
    // here.
    if (!instance && IS_INTRESOURCE(name) && id >= 32512 && id <= 32518)
        return StockIcon(id);
    return static_cast<HICON>(LoadImageW(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
}

BOOL DestroyIcon(HICON icon) {
    return DestroyHandle(
        icon, [](ObjectKind kind) { return kind == ObjectKind::Icon; }, FALSE);
}

BOOL DestroyCursor(HCURSOR cursor) {
    return DestroyIcon(cursor);
}

HICON CopyIcon(HICON icon) {
    IconObject* i = FindIcon(icon);
    if (!i)
        return nullptr;
    // Zero sizes keep the original dimensions, so the scale is 1 and the hot spot carries over
    // unchanged.
    HICON copy =
        NewIconFromSurface(i->image.Surface(), i->image.Width(), i->image.Height(), 0, 0, i->isCursor, i->hotspot);
    return copy;
}

// On success the caller owns both new bitmaps and must delete them.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    IconObject* i = FindIcon(icon);
    if (!i || !info)
        return FALSE;
    int w = i->image.Width(), h = i->image.Height();
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    // One bitmap may exist although the other failed, so both are released.
    if (!color || !mask) {
        DeleteObject(color);
        DeleteObject(mask);
        return FALSE;
    }
    i->image.BeginDirectAccess();
    for (int y = 0; y < h; ++y)
        std::memcpy(bits + static_cast<size_t>(y) * w, i->image.Row(y), static_cast<size_t>(w) * 4);
    // The rows were written through the raw bits pointer, so direct access is closed on the bitmap
    // before its handle is given out.
    FindBitmap(color)->EndDirectAccess();
    *info = ICONINFO{!i->isCursor, static_cast<DWORD>(i->hotspot.x), static_cast<DWORD>(i->hotspot.y), mask, color};
    return TRUE;
}

// Copies the pixels, so the caller keeps its own bitmaps. An hbmColor that FindBitmap can't
// resolve gives null.
HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info)
        return nullptr;
    BitmapObject* color = FindBitmap(info->hbmColor);
    if (!color)
        return nullptr;
    auto* icon = new IconObject(color->Width(), color->Height());
    icon->isCursor = !info->fIcon;
    icon->hotspot = POINT{static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)};
    color->BeginDirectAccess();
    // One pixel with a non-zero top byte makes the whole bitmap count as having alpha, and the
    // mask is then ignored.
    bool anyAlpha = false;
    for (int y = 0; y < color->Height() && !anyAlpha; ++y)
        for (int x = 0; x < color->Width(); ++x)
            anyAlpha |= (color->Row(y)[x] >> 24) != 0;
    BitmapObject* mask = FindBitmap(info->hbmMask);
    for (int y = 0; y < color->Height(); ++y)
        for (int x = 0; x < color->Width(); ++x) {
            uint32_t p = color->Row(y)[x];
            // A colour bitmap without alpha takes its transparency from the mask (set = transparent).
            if (!anyAlpha) {
                // Pixels beyond the mask's edges, or with no mask at all, are opaque. For example,
                // 0x00FF0000 becomes 0xFFFF0000 where the mask is clear and 0 where it is set.
                bool transparent = mask && y < mask->Height() && x < mask->Width() && (mask->Row(y)[x] & 0xFFFFFF);
                p = transparent ? 0 : (p | 0xFF000000u);
            }
            icon->image.Row(y)[x] = p;
        }
    icon->image.EndDirectAccess();
    Register(icon);
    return ToHandle<HICON>(icon);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT flags) {
    IconObject* i = FindIcon(icon);
    if (!i || !FindDC(dc))
        return FALSE;
    int w = cx > 0 ? cx : i->image.Width(), h = cy > 0 ? cy : i->image.Height();
    // The 32 by 32 default applies only when both sizes are zero; otherwise a missing one comes
    // from the icon.
    if ((flags & DI_DEFAULTSIZE) && cx == 0 && cy == 0)
        w = h = 32;
    // Filled before the blend, so the brush shows through the transparent parts.
    if (background) {
        RECT rc{x, y, x + w, y + h};
        FillRect(dc, &rc, background);
    }
    HDC src = CreateCompatibleDC(nullptr);
    // Wrap the icon pixels without copying: a bitmap object over the same memory.
    auto* view = new BitmapObject(i->image.Row(0), i->image.Width(), i->image.Height(), i->image.StrideBytes());
    Register(view);
    HGDIOBJ old = SelectObject(src, ToHandle<HBITMAP>(view));
    // A constant alpha of 255 leaves the blending entirely to each pixel's own alpha.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    BOOL ok = AlphaBlend(dc, x, y, w, h, src, 0, 0, i->image.Width(), i->image.Height(), bf);
    // The view is deselected before the DC is deleted, and deleted last, when no DC holds it any
    // more.
    SelectObject(src, old);
    DeleteDC(src);
    DeleteObject(ToHandle<HBITMAP>(view));
    return ok;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

namespace platform::gdi {

// On failure the output arguments are left untouched.
bool GetIconPixels(HICON icon, std::vector<uint32_t>& pixels, int& width, int& height, POINT& hotspot) {
    IconObject* i = FindIcon(icon);
    if (!i)
        return false;
    width = i->image.Width();
    height = i->image.Height();
    hotspot = i->hotspot;
    // Rows are packed without padding: at width 32, row 2 starts at index 64. Copying row by row
    // keeps this independent of the image's stride.
    pixels.resize(static_cast<size_t>(width) * height);
    i->image.BeginDirectAccess();
    for (int y = 0; y < height; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y) * width], i->image.Row(y), static_cast<size_t>(width) * 4);
    return true;
}

bool IsIconAlive(HICON icon) {
    return IsLive(icon, ObjectKind::Icon);
}

} // namespace platform::gdi
