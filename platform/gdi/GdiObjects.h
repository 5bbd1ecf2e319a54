#pragma once
// The objects behind the drawing handles. Internal to platform/gdi: the rest of the program sees only
// handles. Every function looks its handle up in the table of live objects first, so a stale or foreign
// handle fails instead of crashing.

#include "platform/gdi/Gdi.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _PangoFontDescription PangoFontDescription;
typedef union pixman_image pixman_image_t;

namespace platform::gdi {

enum class ObjectKind { Bitmap, Pen, Brush, Font, Region, DC, Palette, Icon };

class DeviceContext;

class GdiObject {
public:
    explicit GdiObject(ObjectKind kind) : m_kind(kind) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    ObjectKind Kind() const { return m_kind; }
    // The handle the program holds: a number that is never reused, so a stale handle cannot reach a
    // newer object.
    HGDIOBJ Handle() const { return reinterpret_cast<HGDIOBJ>(m_id); }
    bool IsStock() const { return m_stock; }
    void MarkStock() { m_stock = true; }

    // Objects selected into a device context (or kept by a saved DC state) are counted; a DeleteObject
    // meanwhile deletes them when the last use ends.
    void Retain() { ++m_uses; }
    void Release();
    bool InUse() const { return m_uses > 0; }
    void MarkDeletePending() { m_deletePending = true; }

private:
    friend void Register(GdiObject* object);
    uintptr_t m_id{0};
    std::atomic<int> m_uses{0};
    bool m_deletePending{false};
    ObjectKind m_kind;
    bool m_stock{false};
};

// A 32-bit premultiplied ARGB pixel buffer. Rows may run bottom-up in memory (a DIB with a positive
// height); Row(y) always counts from the top.
class BitmapObject : public GdiObject {
public:
    // Owned, zero-filled pixels.
    BitmapObject(int width, int height, bool bottomUp);
    // Pixels owned by someone else (a window surface); firstRow is the top row.
    BitmapObject(uint32_t* topRow, int width, int height, int strideBytes);
    ~BitmapObject() override;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsBottomUp() const { return m_bottomUp; }
    int StrideBytes() const { return m_stride; }
    // The first byte in memory, as a DIB section hands it out.
    uint8_t* Bits() const { return m_memory; }
    uint32_t* Row(int y) const {
        return reinterpret_cast<uint32_t*>(m_top + static_cast<std::ptrdiff_t>(y) * m_rowStep);
    }
    cairo_surface_t* Surface() const { return m_surface; }
    // An RGB view of the same pixels: cairo reads it as opaque, whatever the alpha bytes hold.
    cairo_surface_t* OpaqueSurface();
    // A pixman view of the pixels, for drawing that goes past cairo; made on first use.
    pixman_image_t* PixmanImage();
    void BeginDirectAccess() const { cairo_surface_flush(m_surface); }
    void EndDirectAccess() const;

    DeviceContext* selectedInto{nullptr};
    SIZE dimension{0, 0};
    bool isDib{false};

private:
    void MakeSurfaces();

    int m_width;
    int m_height;
    int m_stride;
    bool m_bottomUp{false};
    uint8_t* m_memory{nullptr};
    uint8_t* m_top{nullptr};
    std::ptrdiff_t m_rowStep{0};
    std::unique_ptr<uint8_t[]> m_owned;
    cairo_surface_t* m_surface{nullptr};
    cairo_surface_t* m_opaque{nullptr};
    pixman_image_t* m_pixman{nullptr};
};

class PenObject : public GdiObject {
public:
    PenObject(int style, int width, COLORREF color)
        : GdiObject(ObjectKind::Pen), style(style), width(width), color(color) {}
    int style;
    int width;
    COLORREF color;
    bool usesDcColor{false};
};

class BrushObject : public GdiObject {
public:
    BrushObject(UINT style, COLORREF color) : GdiObject(ObjectKind::Brush), style(style), color(color) {}
    UINT style;
    COLORREF color;
    bool usesDcColor{false};
};

class FontObject : public GdiObject {
public:
    explicit FontObject(const LOGFONTW& lf);
    ~FontObject() override;
    const LOGFONTW& Log() const { return m_log; }
    // The pango description of the face, em size in pixels, weight and slant. Immutable.
    const PangoFontDescription* Description() const { return m_desc; }
    double EmPixels() const { return m_emPixels; }
    // Shared by every font that lays text out alike (text::FontCacheId).
    int CacheId() const { return m_cacheId; }

private:
    LOGFONTW m_log;
    PangoFontDescription* m_desc{nullptr};
    double m_emPixels{0};
    int m_cacheId{0};
};

class RegionObject : public GdiObject {
public:
    RegionObject();
    explicit RegionObject(cairo_region_t* region);
    ~RegionObject() override;
    cairo_region_t* Get() const { return m_region; }
    void Replace(cairo_region_t* region);

private:
    cairo_region_t* m_region;
};

class PaletteObject : public GdiObject {
public:
    PaletteObject() : GdiObject(ObjectKind::Palette) {}
};

// An icon or cursor: premultiplied ARGB pixels and a hot spot.
class IconObject : public GdiObject {
public:
    IconObject(int width, int height) : GdiObject(ObjectKind::Icon), image(width, height, false) {}
    BitmapObject image;
    POINT hotspot{0, 0};
    bool isCursor{false};
};

// Registration of live objects, which gives each its handle.
void Register(GdiObject* object);
// Removes and deletes; false for an unknown or stock object.
bool Destroy(GdiObject* object);
GdiObject* Find(const void* handle);
// What DeleteObject, DeleteDC and DestroyIcon do: looks up and removes in one hold of the table, so two threads
// deleting one handle cannot both reach the object. FALSE for an unknown handle or a kind `accepts` refuses;
// `stockResult` for a stock object, which stays.
BOOL DestroyHandle(const void* handle, bool (*accepts)(ObjectKind), BOOL stockResult);
// Whether the handle names a live object of that kind, judged under the table's lock (an object another
// thread destroys may be gone as soon as Find returns).
bool IsLive(const void* handle, ObjectKind kind);

template <class T> T* FindAs(const void* handle, ObjectKind kind) {
    GdiObject* o = Find(handle);
    return o && o->Kind() == kind ? static_cast<T*>(o) : nullptr;
}
inline BitmapObject* FindBitmap(const void* h) {
    return FindAs<BitmapObject>(h, ObjectKind::Bitmap);
}
inline PenObject* FindPen(const void* h) {
    return FindAs<PenObject>(h, ObjectKind::Pen);
}
inline BrushObject* FindBrush(const void* h) {
    return FindAs<BrushObject>(h, ObjectKind::Brush);
}
inline FontObject* FindFont(const void* h) {
    return FindAs<FontObject>(h, ObjectKind::Font);
}
inline RegionObject* FindRegion(const void* h) {
    return FindAs<RegionObject>(h, ObjectKind::Region);
}
inline IconObject* FindIcon(const void* h) {
    return FindAs<IconObject>(h, ObjectKind::Icon);
}
DeviceContext* FindDC(const void* h);

template <class H> H ToHandle(const GdiObject* o) {
    return o ? reinterpret_cast<H>(o->Handle()) : nullptr;
}

// The stock objects, made once.
GdiObject* Stock(int which);
BitmapObject* StockBitmap();

// Colour helpers.
inline uint32_t OpaquePixel(COLORREF c) {
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF PixelToColorRef(uint32_t p) {
    uint32_t a = p >> 24;
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (a != 0 && a != 255) {
        r = std::min<uint32_t>(255, r * 255 / a);
        g = std::min<uint32_t>(255, g * 255 / a);
        b = std::min<uint32_t>(255, b * 255 / a);
    }
    return RGB(r, g, b);
}
inline void SetSourceColorRef(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

} // namespace platform::gdi
