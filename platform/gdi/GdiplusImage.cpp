// GDI+ images and bitmaps.

#include "platform/gdi/Gdiplus.h"

#include "platform/gdi/GdiplusInternal.h"

#include <cstring>

using namespace platform::gdi;

namespace Gdiplus {

namespace {

// Loads, copies and converts pixels between files, memory, GDI bitmaps or icons, caller buffers
// and the cairo surfaces held in m_data. The surfaces store premultiplied ARGB, so colours pass
// through Premultiply on the way in and Unpremultiply on the way out wherever the caller's format
// is straight ARGB. Failed constructors and factories leave m_data null and a code in m_status,
// which is why the methods test m_data first. Direct pixel access flushes the surface before
// touching its memory and marks it dirty after writing. LockBits lends out a converted copy, and
// UnlockBits writes it back if the lock asked for writing.
uint32_t* SurfaceRow(cairo_surface_t* s, int y) {
    // The stride counts bytes and may include padding, so the row offset is added to the byte
    // pointer before the cast to 32-bit pixels.
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                       static_cast<size_t>(y) * cairo_image_surface_get_stride(s));
}

// Scales each colour channel by alpha, rounding down. For 0x80FF8040 alpha is 128, so red 255
// becomes 128, green 128 becomes 64 and blue 64 becomes 32, giving 0x80804020.
uint32_t Premultiply(ARGB c) {
    uint32_t a = c >> 24;
    if (a == 255)
        return c;
    uint32_t r = ((c >> 16) & 0xFF) * a / 255, g = ((c >> 8) & 0xFF) * a / 255, b = (c & 0xFF) * a / 255;
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Undoes Premultiply as far as the rounding allows: 0x80804020 comes back as 0x80FF7F3F, with
// green and blue one lower than they started. Code that reads and rewrites translucent pixels must
// expect such small drifts.
ARGB Unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255)
        return p;
    // Alpha 0 has no colour left to recover, and the divisions below would divide by zero.
    if (a == 0)
        return 0;
    // The clamp matters when a channel is larger than alpha, which no valid premultiplied pixel
    // has; the quotient would otherwise spill into the neighbouring channel.
    uint32_t r = std::min<uint32_t>(255, ((p >> 16) & 0xFF) * 255 / a);
    uint32_t g = std::min<uint32_t>(255, ((p >> 8) & 0xFF) * 255 / a);
    uint32_t b = std::min<uint32_t>(255, (p & 0xFF) * 255 / a);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

std::shared_ptr<ImageData> LoadFile(const WCHAR* filename, Status& status) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(filename, bytes)) {
        // A null name is the caller's mistake; any other failed read is reported as a missing
        // file.
        status = filename ? FileNotFound : InvalidParameter;
        return nullptr;
    }
    return DecodeImage(bytes.data(), bytes.size(), &status);
}

// Copies 32-bit pixels of a GDI bitmap; opaque makes every pixel opaque, as the system does for
// bitmaps handed over from GDI.
std::shared_ptr<ImageData> FromGdiPixels(const BitmapObject* b, bool opaque, PixelFormat format) {
    // The new surface has the same size as the GDI bitmap, so the loops below can use one pair of
    // bounds for both. Pixels are copied without premultiplying; with alpha forced to 255
    // premultiplied and straight colour are the same, so the opaque case is valid in either
    // reading.
    auto data = MakeImage(b->Width(), b->Height(), format);
    if (!data)
        return nullptr;
    cairo_surface_t* s = data->frames[0];
    b->BeginDirectAccess();
    cairo_surface_flush(s);
    for (int y = 0; y < b->Height(); ++y) {
        uint32_t* out = SurfaceRow(s, y);
        const uint32_t* in = b->Row(y);
        for (int x = 0; x < b->Width(); ++x)
            out[x] = opaque ? (in[x] | 0xFF000000u) : in[x];
    }
    cairo_surface_mark_dirty(s);
    return data;
}

} // namespace

Image::Image(const WCHAR* filename, BOOL) {
    m_data = LoadFile(filename, m_status);
}

Image::Image(std::shared_ptr<ImageData> data) : m_data(std::move(data)) {
    if (!m_data)
        m_status = InvalidParameter;
}

Image::~Image() = default;

Image* Image::FromFile(const WCHAR* filename, BOOL cm) {
    return new Image(filename, cm);
}

Image* Image::FromMemory(const void* data, size_t size, BOOL) {
    // This value survives only when data is null, since the decoder is then never called.
    Status status = InvalidParameter;
    auto decoded = data ? DecodeImage(static_cast<const uint8_t*>(data), size, &status) : nullptr;
    auto* image = new Image(decoded);
    // The constructor can only say InvalidParameter for a null image; the decoder's own status
    // replaces it here. The caller gets an object even on failure and has to check GetLastStatus.
    image->m_status = status;
    return image;
}

// Makes an independent copy, owned by the caller, through ImageData::Copy. The status and a lock
// held on the source are not carried over.
Image* Image::Clone() const {
    if (!m_data) {
        m_status = InvalidParameter;
        return nullptr;
    }
    Image* copy;
    // The copy must have the same dynamic type as the source, or a later cast of the clone to
    // Bitmap would fail.
    if (dynamic_cast<const Bitmap*>(this)) {
        auto* b = new Bitmap();
        b->m_data = m_data->Copy();
        copy = b;
    } else {
        copy = new Image(m_data->Copy());
    }
    return copy;
}

UINT Image::GetWidth() const {
    return m_data ? static_cast<UINT>(m_data->width) : 0;
}
UINT Image::GetHeight() const {
    return m_data ? static_cast<UINT>(m_data->height) : 0;
}

Status Image::GetBounds(RectF* rect, Unit* unit) const {
    if (!rect || !unit || !m_data)
        return SetStatus(InvalidParameter);
    *rect = RectF(0, 0, static_cast<REAL>(m_data->width), static_cast<REAL>(m_data->height));
    *unit = UnitPixel;
    return Ok;
}

PixelFormat Image::GetPixelFormat() const {
    return m_data ? m_data->format : 0;
}
ImageType Image::GetType() const {
    return m_data ? ImageTypeBitmap : ImageTypeUnknown;
}
Status Image::GetLastStatus() const {
    return m_status;
}

UINT Image::GetFrameDimensionsCount() const {
    return m_data ? 1 : 0;
}

// Writes one entry however large count is, matching the 1 that GetFrameDimensionsCount reports.
Status Image::GetFrameDimensionsList(FrameDimensionId* ids, UINT count) const {
    if (!m_data || !ids || count < 1)
        return SetStatus(InvalidParameter);
    ids[0] = m_data->animated ? FrameDimensionTime : FrameDimensionPage;
    return Ok;
}

// The dimension only has to be non-null; which one it names makes no difference to the count.
UINT Image::GetFrameCount(const FrameDimensionId* dimension) const {
    if (!m_data || !dimension)
        return 0;
    return static_cast<UINT>(m_data->frames.size());
}

Status Image::SelectActiveFrame(const FrameDimensionId* dimension, UINT index) {
    // Keeps active below frames.size(), which ImageData::Current relies on because it indexes
    // without a check. An image with 3 frames accepts 0 to 2.
    if (!m_data || !dimension || index >= m_data->frames.size())
        return SetStatus(InvalidParameter);
    m_data->active = index;
    return Ok;
}

// Gives the size of the whole block GetPropertyItem fills: the PropertyItem header plus the value
// behind it. Ten frames need sizeof(PropertyItem) + 10 * sizeof(LONG) for the delays. Zero means
// the property does not exist, as for every image that is not animated.
UINT Image::GetPropertyItemSize(PROPID id) const {
    if (!m_data || !m_data->animated)
        return 0;
    if (id == PropertyTagFrameDelay)
        return static_cast<UINT>(sizeof(PropertyItem) + m_data->delays.size() * sizeof(LONG));
    if (id == PropertyTagLoopCount)
        return static_cast<UINT>(sizeof(PropertyItem) + sizeof(WORD));
    return 0;
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const {
    UINT need = GetPropertyItemSize(id);
    if (need == 0)
        return SetStatus(PropertyNotFound);
    if (!buffer || size < need)
        return SetStatus(InvalidParameter);
    buffer->id = id;
    // The value lies directly behind the header in the caller's block. The pointer refers to that
    // very block, so a bytewise copy of it elsewhere would still point into the old one.
    buffer->value = buffer + 1;
    if (id == PropertyTagFrameDelay) {
        buffer->type = PropertyTagTypeLong;
        buffer->length = static_cast<ULONG>(m_data->delays.size() * sizeof(LONG));
        std::memcpy(buffer->value, m_data->delays.data(), buffer->length);
    } else {
        buffer->type = PropertyTagTypeShort;
        buffer->length = sizeof(WORD);
        WORD loops = static_cast<WORD>(m_data->loopCount);
        std::memcpy(buffer->value, &loops, sizeof loops);
    }
    return Ok;
}

// What UnlockBits needs to remember from LockBits. The buffer holds the lent pixels and stays
// empty when the caller supplied its own memory. A non-null m_lock is also the mark that the
// bitmap is locked.
struct Bitmap::Lock {
    Rect rect;
    UINT flags;
    PixelFormat format;
    std::vector<uint8_t> buffer;
};

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    m_data = LoadFile(filename, m_status);
}
// Defined below Lock so that the type is complete where m_lock is destroyed.
Bitmap::~Bitmap() = default;

Bitmap::Bitmap(INT width, INT height, PixelFormat format) {
    m_data = MakeImage(width, height, format);
    if (!m_data)
        m_status = InvalidParameter;
}

// Copies the caller's pixels into a surface of its own, so scan0 is not needed after construction.
// The delegated constructor has already allocated the surface and set the status; a null scan0
// simply leaves the bitmap blank.
Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0) : Bitmap(width, height, format) {
    if (!m_data || !scan0)
        return;
    cairo_surface_t* s = m_data->frames[0];
    cairo_surface_flush(s);
    for (INT y = 0; y < height; ++y) {
        // The signed offset lets a negative stride walk upwards through a bottom-up buffer whose
        // scan0 is the top row.
        const BYTE* in = scan0 + static_cast<ptrdiff_t>(y) * stride;
        uint32_t* out = SurfaceRow(s, y);
        for (INT x = 0; x < width; ++x) {
            if (format == PixelFormat24bppRGB) {
                // Bytes lie in the order blue, green, red: 10 20 30 (hex) becomes 0xFF302010.
                out[x] = 0xFF000000u | in[x * 3] | (in[x * 3 + 1] << 8) | (in[x * 3 + 2] << 16);
            } else {
                uint32_t p;
                // Copying the four bytes avoids any demand on the alignment of the caller's
                // buffer.
                std::memcpy(&p, in + x * 4, 4);
                out[x] = format == PixelFormat32bppARGB  ? Premultiply(p)
                         : format == PixelFormat32bppRGB ? (p | 0xFF000000u)
                                                         : p;
            }
        }
    }
    cairo_surface_mark_dirty(s);
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
    BitmapObject* b = FindBitmap(bitmap);
    m_data = b ? FromGdiPixels(b, true, PixelFormat32bppRGB) : nullptr;
    if (!m_data)
        m_status = InvalidParameter;
}

Bitmap::Bitmap(HICON icon) {
    IconObject* i = FindIcon(icon);
    m_data = i ? FromGdiPixels(&i->image, false, PixelFormat32bppARGB) : nullptr;
    if (!m_data)
        m_status = InvalidParameter;
}

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL cm) {
    return new Bitmap(filename, cm);
}

Bitmap* Bitmap::FromMemory(const void* data, size_t size, BOOL) {
    auto* b = new Bitmap();
    // As in Image::FromMemory, null data keeps this status and a failed decode replaces it, with
    // an object returned in both cases.
    Status status = InvalidParameter;
    b->m_data = data ? DecodeImage(static_cast<const uint8_t*>(data), size, &status) : nullptr;
    b->m_status = status;
    return b;
}

// Copies a rectangle of the active frame into a new single bitmap owned by the caller. A rectangle
// that leaves the image gives null, but a failed allocation gives a Bitmap without data, so
// callers need to check both.
Bitmap* Bitmap::Clone(const Rect& r, PixelFormat format) const {
    if (!m_data || r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > m_data->width ||
        r.Y + r.Height > m_data->height) {
        m_status = InvalidParameter;
        return nullptr;
    }
    auto* b = new Bitmap(r.Width, r.Height, format);
    if (!b->m_data)
        return b;
    cairo_t* cr = cairo_create(b->m_data->frames[0]);
    // Shifting the source by the negative corner puts pixel (r.X, r.Y) at (0, 0); for r.X = 10,
    // source column 12 lands in column 2.
    cairo_set_source_surface(cr, m_data->Current(), -r.X, -r.Y);
    // SOURCE replaces the target pixels, alpha included, instead of blending with them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return b;
}

Bitmap* Bitmap::Clone(INT x, INT y, INT w, INT h, PixelFormat format) const {
    return Clone(Rect(x, y, w, h), format);
}

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    if (!m_data || !color || x < 0 || y < 0 || x >= m_data->width || y >= m_data->height)
        return SetStatus(InvalidParameter);
    cairo_surface_flush(m_data->Current());
    *color = Color(Unpremultiply(SurfaceRow(m_data->Current(), y)[x]));
    return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& color) {
    if (!m_data || x < 0 || y < 0 || x >= m_data->width || y >= m_data->height)
        return SetStatus(InvalidParameter);
    cairo_surface_t* s = m_data->Current();
    cairo_surface_flush(s);
    SurfaceRow(s, y)[x] = Premultiply(color.GetValue());
    cairo_surface_mark_dirty(s);
    return Ok;
}

// Flattens the active frame onto a background colour in a new 32-bit DIB section. The caller owns
// the handle; *out stays null on every failure.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out) const {
    if (!out)
        return SetStatus(InvalidParameter);
    *out = nullptr;
    if (!m_data)
        return SetStatus(InvalidParameter);
    BITMAPINFO info{};
    // The negative height asks for a top-down bitmap.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), m_data->width, -m_data->height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP h = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    BitmapObject* b = FindBitmap(h);
    if (!b)
        return SetStatus(OutOfMemory);
    cairo_t* cr = cairo_create(b->Surface());
    // The background has to replace the fresh pixels first; the image then goes over it. Black
    // with alpha 128 on opaque white ends up near 127 in each channel.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background.GetR() / 255.0, background.GetG() / 255.0, background.GetB() / 255.0,
                          background.GetA() / 255.0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, m_data->Current(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    *out = h;
    return Ok;
}

Status Bitmap::GetHICON(HICON* out) const {
    if (!out)
        return SetStatus(InvalidParameter);
    *out = nullptr;
    if (!m_data)
        return SetStatus(InvalidParameter);
    auto* icon = new IconObject(m_data->width, m_data->height);
    cairo_t* cr = cairo_create(icon->image.Surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, m_data->Current(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    Register(icon);
    *out = ToHandle<HICON>(icon);
    return Ok;
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data) {
    // One lock at a time: a second call before UnlockBits is answered with WrongState, whatever
    // the other arguments are.
    if (!m_data || !data || m_lock)
        return SetStatus(m_lock ? WrongState : InvalidParameter);
    Rect r = rect ? *rect : Rect(0, 0, m_data->width, m_data->height);
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.X + r.Width > m_data->width ||
        r.Y + r.Height > m_data->height)
        return SetStatus(InvalidParameter);
    if (format != PixelFormat32bppARGB && format != PixelFormat32bppPARGB && format != PixelFormat32bppRGB &&
        format != PixelFormat24bppRGB)
        return SetStatus(NotImplemented);
    // Held locally until everything has succeeded, so the early return below leaves the bitmap
    // unlocked.
    auto lock = std::make_unique<Lock>();
    lock->rect = r;
    lock->flags = flags;
    lock->format = format;
    int bpp = format == PixelFormat24bppRGB ? 3 : 4;
    // Rounds rows up to a multiple of four bytes. Five pixels of 24 bits take 15 bytes and get a
    // stride of 16; the 32-bit formats are multiples of four already.
    int stride = ((r.Width * bpp) + 3) & ~3;
    BYTE* scan0;
    if (flags & ImageLockModeUserInputBuf) {
        if (!data->Scan0)
            return SetStatus(InvalidParameter);
        scan0 = static_cast<BYTE*>(data->Scan0);
        stride = data->Stride;
    } else {
        // The buffer starts as zeros. With a write lock that did not ask for reading, pixels the
        // caller never sets are written back from those zeros.
        lock->buffer.resize(static_cast<size_t>(stride) * r.Height);
        scan0 = lock->buffer.data();
    }
    if (flags & ImageLockModeRead) {
        cairo_surface_flush(m_data->Current());
        for (INT y = 0; y < r.Height; ++y) {
            const uint32_t* in = SurfaceRow(m_data->Current(), r.Y + y) + r.X;
            BYTE* out = scan0 + static_cast<ptrdiff_t>(y) * stride;
            for (INT x = 0; x < r.Width; ++x) {
                // PARGB is what the surface itself stores, so it passes through unchanged.
                uint32_t p = format == PixelFormat32bppARGB  ? Unpremultiply(in[x])
                             : format == PixelFormat32bppRGB ? (Unpremultiply(in[x]) | 0xFF000000u)
                                                             : in[x];
                if (bpp == 3) {
                    out[x * 3] = p & 0xFF;
                    out[x * 3 + 1] = (p >> 8) & 0xFF;
                    out[x * 3 + 2] = (p >> 16) & 0xFF;
                } else {
                    std::memcpy(out + x * 4, &p, 4);
                }
            }
        }
    }
    data->Width = static_cast<UINT>(r.Width);
    data->Height = static_cast<UINT>(r.Height);
    data->Stride = stride;
    data->PixelFormat = format;
    data->Scan0 = scan0;
    // Moving the owner does not move the Lock or its buffer, so the Scan0 handed out above stays
    // valid until UnlockBits.
    m_lock = std::move(lock);
    return Ok;
}

Status Bitmap::UnlockBits(BitmapData* data) {
    if (!m_lock || !data)
        return SetStatus(WrongState);
    // Without the write flag, changes the caller made in the buffer are dropped.
    if (m_lock->flags & ImageLockModeWrite) {
        const Rect& r = m_lock->rect;
        cairo_surface_t* s = m_data->Current();
        cairo_surface_flush(s);
        for (INT y = 0; y < r.Height; ++y) {
            // Address and stride come from the caller's BitmapData, while rectangle and format
            // come from the lock. The caller must therefore pass the structure LockBits filled,
            // with those two fields still describing the same pixels.
            const BYTE* in = static_cast<const BYTE*>(data->Scan0) + static_cast<ptrdiff_t>(y) * data->Stride;
            uint32_t* out = SurfaceRow(s, r.Y + y) + r.X;
            for (INT x = 0; x < r.Width; ++x) {
                if (m_lock->format == PixelFormat24bppRGB) {
                    out[x] = 0xFF000000u | in[x * 3] | (in[x * 3 + 1] << 8) | (in[x * 3 + 2] << 16);
                    continue;
                }
                uint32_t p;
                std::memcpy(&p, in + x * 4, 4);
                out[x] = m_lock->format == PixelFormat32bppARGB  ? Premultiply(p)
                         : m_lock->format == PixelFormat32bppRGB ? (p | 0xFF000000u)
                                                                 : p;
            }
        }
        cairo_surface_mark_dirty(s);
    }
    // Frees the lent buffer, after which a Scan0 that pointed into it must not be used, and allows
    // the next LockBits.
    m_lock.reset();
    return Ok;
}

} // namespace Gdiplus
