// Image decoding through gdk-pixbuf into premultiplied ARGB surfaces.

#include "platform/gdi/GdiplusInternal.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::gdi {

namespace {

constexpr size_t kMaxFileBytes = 256u << 20;
// Pictures made in code (off-screen bitmaps) may be this large.
constexpr long long kMaxPixels = 1ll << 26;
// A decoded picture is a skin image, a background or a user's own picture: 16 M pixels hold a 4K screen
// twice over and a 12 M-pixel photograph, and cost 64 MB. Files that declare more are refused from their
// headers, before any decoder allocates: a 235-byte PNG may declare 40000 x 40000.
constexpr long long kMaxDecodedPixels = 1ll << 24;
constexpr long long kMaxSide = 32768;

bool DecodedSizeFits(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxDecodedPixels;
}

const char* SniffFormat(const uint8_t* d, size_t n) {
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return "png";
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return "jpeg";
    if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return "gif";
    if (n >= 2 && d[0] == 'B' && d[1] == 'M')
        return "bmp";
    if (n >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0)
        return "ico";
    return nullptr;
}

cairo_surface_t* SurfaceFromPixbuf(const GdkPixbuf* pb, int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return s;
    cairo_surface_flush(s);
    int channels = gdk_pixbuf_get_n_channels(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    int srcStride = gdk_pixbuf_get_rowstride(pb);
    const guint8* src = gdk_pixbuf_read_pixels(pb);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int dstStride = cairo_image_surface_get_stride(s);
    int w = std::min(width, gdk_pixbuf_get_width(pb));
    int h = std::min(height, gdk_pixbuf_get_height(pb));
    for (int y = 0; y < h; ++y) {
        const guint8* in = src + static_cast<size_t>(y) * srcStride;
        auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < w; ++x, in += channels) {
            uint32_t a = alpha ? in[3] : 255;
            uint32_t r = in[0] * a / 255, g = in[1] * a / 255, b = in[2] * a / 255;
            out[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

// Bounds of a GIF, checked on its own blocks before a decoder allocates anything: the decoder composes
// every frame on a canvas of its own, so a tiny file that declares a huge screen, or many frames, would
// otherwise cost gigabytes. All frames together may hold as many pixels as one still image.
constexpr size_t kMaxGifFrames = 1024;
constexpr long long kMaxGifPixels = kMaxDecodedPixels;

// What a GIF's blocks declare: the canvas (the logical screen, grown to hold every frame), each frame's
// delay, and the loop count.
struct GifLayout {
    enum class Verdict { Fits, Malformed, TooLarge };
    Verdict verdict{Verdict::Malformed};
    int width{0};
    int height{0};
    std::vector<LONG> delays; // one per frame
    int loops{0};
};

// Reads a GIF's block structure without decoding a pixel. A file cut inside a block is malformed.
class GifBlockReader {
public:
    GifBlockReader(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}

    GifLayout Read() {
        GifLayout layout;
        if (!ReadScreen(layout))
            return layout;
        long long width = layout.width, height = layout.height;
        LONG pendingDelay = 0;
        while (m_pos < m_n && m_d[m_pos] != kTrailer) {
            const uint8_t tag = m_d[m_pos];
            if (tag == kExtension) {
                if (!ReadExtension(layout, pendingDelay))
                    return Malformed(layout);
            } else if (tag == kImage) {
                Frame frame;
                if (!ReadImage(frame))
                    return Malformed(layout);
                if (layout.delays.size() == kMaxGifFrames)
                    return TooLarge(layout);
                layout.delays.push_back(pendingDelay);
                pendingDelay = 0;
                width = std::max<long long>(width, frame.left + frame.width);
                height = std::max<long long>(height, frame.top + frame.height);
                if (!CanvasFits(width, height, layout.delays.size()))
                    return TooLarge(layout);
            } else {
                return Malformed(layout);
            }
        }
        // Without its trailer the file was cut between two blocks, and frames may be missing.
        if (m_pos >= m_n || layout.delays.empty() || width <= 0 || height <= 0)
            return Malformed(layout);
        layout.width = static_cast<int>(width);
        layout.height = static_cast<int>(height);
        layout.verdict = GifLayout::Verdict::Fits;
        return layout;
    }

private:
    static constexpr uint8_t kExtension = 0x21;
    static constexpr uint8_t kImage = 0x2C;
    static constexpr uint8_t kTrailer = 0x3B;
    static constexpr uint8_t kGraphicControl = 0xF9;
    static constexpr uint8_t kApplication = 0xFF;
    static constexpr size_t kScreenBytes = 13;     // signature, version and logical screen descriptor
    static constexpr size_t kDescriptorBytes = 10; // image separator and image descriptor

    struct Frame {
        long long left{0};
        long long top{0};
        long long width{0};
        long long height{0};
    };

    static bool CanvasFits(long long width, long long height, size_t frames) {
        const long long area = width * height;
        return width <= kMaxSide && height <= kMaxSide && area <= kMaxDecodedPixels &&
               area * static_cast<long long>(frames) <= kMaxGifPixels;
    }
    static GifLayout& Malformed(GifLayout& layout) {
        layout.verdict = GifLayout::Verdict::Malformed;
        return layout;
    }
    static GifLayout& TooLarge(GifLayout& layout) {
        layout.verdict = GifLayout::Verdict::TooLarge;
        return layout;
    }

    unsigned Word(size_t at) const { return m_d[at] | (m_d[at + 1] << 8); }
    bool Has(size_t bytes) const { return bytes <= m_n - m_pos; }

    // A colour table of 2^(size+1) entries follows when the packed byte's top bit says so.
    bool SkipColorTable(uint8_t packed) {
        if (!(packed & 0x80))
            return true;
        const size_t bytes = 3u << ((packed & 7) + 1);
        if (!Has(bytes))
            return false;
        m_pos += bytes;
        return true;
    }

    // Data sub-blocks up to and including their zero-length terminator.
    bool SkipSubBlocks() {
        while (m_pos < m_n) {
            const size_t length = m_d[m_pos];
            if (length == 0) {
                ++m_pos;
                return true;
            }
            if (!Has(length + 1))
                return false;
            m_pos += length + 1;
        }
        return false;
    }

    bool ReadScreen(GifLayout& layout) {
        if (m_n < kScreenBytes)
            return false;
        layout.width = static_cast<int>(Word(6));
        layout.height = static_cast<int>(Word(8));
        m_pos = kScreenBytes;
        if (!CanvasFits(layout.width, layout.height, 1)) {
            layout.verdict = GifLayout::Verdict::TooLarge;
            return false;
        }
        return SkipColorTable(m_d[10]);
    }

    // The graphic control extension gives the next frame's delay; the "NETSCAPE2.0" application extension
    // the loop count.
    bool ReadExtension(GifLayout& layout, LONG& pendingDelay) {
        if (!Has(3))
            return false;
        const uint8_t label = m_d[m_pos + 1];
        const size_t body = m_pos + 2;
        if (label == kGraphicControl && Has(2 + 5) && m_d[body] == 4)
            pendingDelay = static_cast<LONG>(Word(body + 2));
        if (label == kApplication && Has(2 + 12 + 5) && m_d[body] == 11 &&
            std::memcmp(m_d + body + 1, "NETSCAPE2.0", 11) == 0 && m_d[body + 12] == 3 && m_d[body + 13] == 1)
            layout.loops = static_cast<int>(Word(body + 14));
        m_pos = body;
        return SkipSubBlocks();
    }

    bool ReadImage(Frame& frame) {
        if (!Has(kDescriptorBytes + 1))
            return false;
        frame.left = Word(m_pos + 1);
        frame.top = Word(m_pos + 3);
        frame.width = Word(m_pos + 5);
        frame.height = Word(m_pos + 7);
        const uint8_t packed = m_d[m_pos + 9];
        m_pos += kDescriptorBytes;
        if (!SkipColorTable(packed) || !Has(1))
            return false;
        ++m_pos; // the LZW minimum code size
        return SkipSubBlocks();
    }

    const uint8_t* m_d;
    size_t m_n;
    size_t m_pos{0};
};

uint32_t Le16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
uint32_t Le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The BMP and ICO decoders size their buffers from the header's counts before the size check below can
// run, so a header that reaches past the bytes given is refused here: a few bytes must not cost gigabytes.
bool HeaderFits(const char* type, const uint8_t* d, size_t n) {
    if (std::strcmp(type, "bmp") == 0) {
        if (n < 18)
            return false;
        const uint32_t infoSize = Le32(d + 14);
        return infoSize >= 12 && infoSize <= n - 14 && Le32(d + 10) <= n;
    }
    if (std::strcmp(type, "ico") == 0) {
        if (n < 6)
            return false;
        const size_t count = Le16(d + 4);
        if (count == 0 || 6 + 16 * count > n)
            return false;
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* entry = d + 6 + 16 * i;
            const uint32_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
            if (offset > n || bytes > n - offset)
                return false;
        }
    }
    return true;
}

uint32_t Be16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Bytes of a PNG's filtered scanlines (a filter byte and the row's bytes), over the seven passes when the
// picture is interlaced; 0 for a header no decoder takes.
unsigned long long PngScanlineBytes(const uint8_t* ihdr) {
    const unsigned long long width = Be32(ihdr), height = Be32(ihdr + 4);
    const unsigned depth = ihdr[8], colourType = ihdr[9], interlace = ihdr[12];
    unsigned channels = 0;
    switch (colourType) {
    case 0:
    case 3:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return 0;
    }
    const unsigned long long bits = static_cast<unsigned long long>(channels) * depth;
    const auto rows = [&](unsigned long long w, unsigned long long h) {
        return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8);
    };
    if (interlace == 0)
        return rows(width, height);
    // Adam7: each pass's first column and row, and its steps.
    constexpr unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    unsigned long long total = 0;
    for (const auto& pass : kPass) {
        const unsigned long long w = width > pass[0] ? (width - pass[0] + pass[2] - 1) / pass[2] : 0;
        const unsigned long long h = height > pass[1] ? (height - pass[1] + pass[3] - 1) / pass[3] : 0;
        total += rows(w, h);
    }
    return total;
}

// The decoder takes a PNG whose image data ends early, or that has no end chunk, and fills the rows it
// lacks: the chunks must run whole to IEND, and the image data must inflate to every scanline the header
// declares and end there.
bool PngPixelDataWhole(const uint8_t* d, size_t n) {
    constexpr size_t kChunkOverhead = 12; // length, type and CRC
    if (n < 8 + kChunkOverhead + 13 || std::memcmp(d + 12, "IHDR", 4) != 0 || Be32(d + 8) != 13)
        return false;
    const unsigned long long expected = PngScanlineBytes(d + 16);
    if (expected == 0)
        return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    unsigned char scratch[16384];
    unsigned long long inflated = 0;
    bool streamEnded = false, failed = false, sawEnd = false;
    for (size_t at = 8; !failed && !sawEnd;) {
        if (n - at < kChunkOverhead || Be32(d + at) > n - at - kChunkOverhead) {
            failed = true;
            break;
        }
        const size_t length = Be32(d + at);
        const uint8_t* type = d + at + 4;
        const uint8_t* data = d + at + 8;
        if (std::memcmp(type, "IEND", 4) == 0) {
            sawEnd = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0 && !streamEnded) {
            zs.next_in = const_cast<Bytef*>(data);
            zs.avail_in = static_cast<uInt>(length);
            while (zs.avail_in > 0 && !streamEnded && !failed) {
                zs.next_out = scratch;
                zs.avail_out = sizeof scratch;
                const int result = inflate(&zs, Z_NO_FLUSH);
                inflated += sizeof scratch - zs.avail_out;
                streamEnded = result == Z_STREAM_END;
                failed = (result != Z_OK && !streamEnded) || inflated > expected;
            }
        }
        at += kChunkOverhead + length;
    }
    inflateEnd(&zs);
    return !failed && sawEnd && streamEnded && inflated == expected;
}

// An uncompressed BMP's rows, each padded to four bytes, must all be in the file; compressed ones end
// where their codes say and are left to the decoder.
bool BmpPixelDataWhole(const uint8_t* d, size_t n) {
    if (n < 14 + 16)
        return true; // refused by the header checks
    const uint8_t* info = d + 14;
    const uint32_t infoSize = Le32(info);
    long long width = 0, height = 0;
    unsigned bits = 0, compression = 0;
    if (infoSize == 12) {
        width = Le16(info + 4);
        height = Le16(info + 6);
        bits = Le16(info + 10);
    } else {
        width = static_cast<int32_t>(Le32(info + 4));
        height = static_cast<int32_t>(Le32(info + 8));
        bits = Le16(info + 14);
        compression = n >= 14 + 20 ? Le32(info + 16) : 0;
    }
    constexpr unsigned kRgb = 0, kBitfields = 3, kAlphaBitfields = 6;
    if (compression != kRgb && compression != kBitfields && compression != kAlphaBitfields)
        return true;
    if (width <= 0 || bits == 0)
        return true; // the size checks refuse these
    const unsigned long long stride = (static_cast<unsigned long long>(width) * bits + 31) / 32 * 4;
    const unsigned long long rows = static_cast<unsigned long long>(height < 0 ? -height : height);
    const unsigned long long offset = Le32(d + 10);
    return offset <= n && stride * rows <= n - offset;
}

enum class Declared { Fits, TooLarge, Malformed };

Declared Check(long long width, long long height) {
    return DecodedSizeFits(width, height) ? Declared::Fits : Declared::TooLarge;
}

// The size a PNG declares in its IHDR chunk, which must come first.
Declared PngDeclared(const uint8_t* d, size_t n) {
    if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return Declared::Malformed;
    return Check(Be32(d + 16), Be32(d + 20));
}

// The largest frame a JPEG's start-of-frame segments declare, found by walking its segments up to the scan.
Declared JpegDeclared(const uint8_t* d, size_t n) {
    size_t at = 2;
    bool found = false;
    while (at + 4 <= n) {
        if (d[at] != 0xFF)
            return Declared::Malformed;
        const uint8_t marker = d[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            break;
        const size_t length = Be16(d + at + 2);
        if (length < 2 || length > n - at - 2)
            return Declared::Malformed;
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC;
        if (startOfFrame) {
            if (length < 7)
                return Declared::Malformed;
            // A height of 0 is given later by a DNL segment; the width still bounds the picture.
            const long long height = Be16(d + at + 5), width = Be16(d + at + 7);
            if (Check(width, std::max<long long>(height, 1)) != Declared::Fits)
                return Declared::TooLarge;
            found = true;
        }
        at += 2 + length;
    }
    return found ? Declared::Fits : Declared::Malformed;
}

// A DIB header's size: 16-bit fields in the old 12-byte header, else signed 32-bit ones (a negative height
// is a top-down picture). `heightDivisor` is 2 inside an icon, whose height counts the mask too.
Declared DibDeclared(const uint8_t* info, size_t available, int heightDivisor) {
    if (available < 12)
        return Declared::Malformed;
    const uint32_t size = Le32(info);
    if (size == 12)
        return Check(Le16(info + 4), Le16(info + 6) / heightDivisor);
    if (size < 16 || available < 16)
        return Declared::Malformed;
    // The decoder sizes the colour table from the header's count: a table that cannot be in the bytes given
    // would cost gigabytes for a file of a few bytes.
    if (size >= 36 && available >= 36) {
        if (size > available || Le32(info + 32) > (available - size) / 4)
            return Declared::Malformed;
    }
    const long long width = static_cast<int32_t>(Le32(info + 4));
    const long long height = static_cast<int32_t>(Le32(info + 8));
    return Check(width, (height < 0 ? -height : height) / heightDivisor);
}

// Each icon image is a PNG or a DIB of its own; the directory's one-byte sizes say nothing about them.
Declared IcoDeclared(const uint8_t* d) {
    const size_t count = Le16(d + 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = d + 6 + 16 * i;
        const uint32_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
        const uint8_t* image = d + offset;
        Declared verdict = bytes >= 8 && std::memcmp(image, kPngSignature, 8) == 0 ? PngDeclared(image, bytes)
                                                                                      : DibDeclared(image, bytes, 2);
        if (verdict != Declared::Fits)
            return verdict;
    }
    return Declared::Fits;
}

// The pixels an icon entry declares (after IcoDeclared): a PNG's IHDR size, a DIB's size without its mask.
long long IcoEntryArea(const uint8_t* image, size_t bytes) {
    if (bytes >= 24 && std::memcmp(image, kPngSignature, 8) == 0)
        return static_cast<long long>(Be32(image + 16)) * Be32(image + 20);
    if (bytes >= 12 && Le32(image) == 12)
        return static_cast<long long>(Le16(image + 4)) * (Le16(image + 6) / 2);
    if (bytes < 16)
        return 0;
    const long long height = static_cast<int32_t>(Le32(image + 8));
    return static_cast<long long>(static_cast<int32_t>(Le32(image + 4))) * ((height < 0 ? -height : height) / 2);
}

// The largest image of an icon or cursor file when that one is stored as a PNG, as files with large sizes
// are; the icon decoder reads DIB entries only. Null when the largest is a DIB.
const uint8_t* IcoLargestPng(const uint8_t* d, size_t* pngSize) {
    const size_t count = Le16(d + 4);
    long long best = -1;
    const uint8_t* png = nullptr;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = d + 6 + 16 * i;
        const uint32_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
        const long long area = IcoEntryArea(d + offset, bytes);
        if (area <= best)
            continue;
        best = area;
        const bool isPng = bytes >= 8 && std::memcmp(d + offset, kPngSignature, 8) == 0;
        png = isPng ? d + offset : nullptr;
        *pngSize = bytes;
    }
    return png;
}

// The decoders hand back a half-filled picture for a file cut short; refuse those instead.
bool LooksComplete(const char* type, const uint8_t* d, size_t n) {
    if (std::strcmp(type, "png") == 0)
        return PngPixelDataWhole(d, n);
    if (std::strcmp(type, "jpeg") == 0) {
        for (size_t i = n; i >= 2 && i + 64 >= n; --i)
            if (d[i - 2] == 0xFF && d[i - 1] == 0xD9)
                return true;
        return false;
    }
    if (std::strcmp(type, "bmp") == 0)
        return BmpPixelDataWhole(d, n);
    return true;
}

// The size every format declares, read from its headers (after HeaderFits); GIFs are read by their blocks.
Declared DeclaredSize(const char* type, const uint8_t* d, size_t n) {
    if (std::strcmp(type, "png") == 0)
        return PngDeclared(d, n);
    if (std::strcmp(type, "jpeg") == 0)
        return JpegDeclared(d, n);
    if (std::strcmp(type, "bmp") == 0)
        return DibDeclared(d + 14, n - 14, 1);
    if (std::strcmp(type, "ico") == 0)
        return IcoDeclared(d);
    return Declared::Fits;
}

struct LoaderGuard {
    bool tooLarge{false};
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    if (!DecodedSizeFits(width, height)) {
        static_cast<LoaderGuard*>(data)->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

} // namespace

ImageData::~ImageData() {
    for (cairo_surface_t* f : frames)
        cairo_surface_destroy(f);
}

std::shared_ptr<ImageData> ImageData::Copy() const {
    auto copy = std::make_shared<ImageData>();
    copy->width = width;
    copy->height = height;
    copy->delays = delays;
    copy->loopCount = loopCount;
    copy->animated = animated;
    copy->active = active;
    copy->format = format;
    for (cairo_surface_t* f : frames) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_surface(cr, f, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        copy->frames.push_back(s);
    }
    return copy;
}

std::shared_ptr<ImageData> MakeImage(int width, int height, Gdiplus::PixelFormat format) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768 ||
        static_cast<long long>(width) * height > kMaxPixels)
        return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    auto data = std::make_shared<ImageData>();
    data->width = width;
    data->height = height;
    data->format = format;
    data->frames.push_back(s);
    return data;
}

std::shared_ptr<ImageData> DecodeImage(const uint8_t* bytes, size_t size, Gdiplus::Status* status) {
    *status = Gdiplus::UnknownImageFormat;
    const char* type = bytes ? SniffFormat(bytes, size) : nullptr;
    if (!type)
        return nullptr;
    if (!HeaderFits(type, bytes, size)) {
        *status = Gdiplus::InvalidParameter;
        return nullptr;
    }
    switch (DeclaredSize(type, bytes, size)) {
    case Declared::Fits:
        break;
    case Declared::TooLarge:
        *status = Gdiplus::OutOfMemory;
        return nullptr;
    case Declared::Malformed:
        *status = Gdiplus::InvalidParameter;
        return nullptr;
    }
    if (!LooksComplete(type, bytes, size)) {
        *status = Gdiplus::InvalidParameter;
        return nullptr;
    }
    if (std::strcmp(type, "ico") == 0) {
        size_t pngSize = 0;
        if (const uint8_t* png = IcoLargestPng(bytes, &pngSize))
            return DecodeImage(png, pngSize, status);
    }
    const bool gif = std::strcmp(type, "gif") == 0;
    GifLayout layout;
    std::vector<uint8_t> grown;
    if (gif) {
        layout = GifBlockReader(bytes, size).Read();
        if (layout.verdict != GifLayout::Verdict::Fits) {
            *status = layout.verdict == GifLayout::Verdict::TooLarge ? Gdiplus::OutOfMemory : Gdiplus::InvalidParameter;
            return nullptr;
        }
        // The decoder composes each frame on the declared screen and writes past its buffer for a frame that
        // reaches beyond it: it is given the screen grown to hold every frame.
        if (Le16(bytes + 6) != static_cast<uint32_t>(layout.width) ||
            Le16(bytes + 8) != static_cast<uint32_t>(layout.height)) {
            grown.assign(bytes, bytes + size);
            grown[6] = static_cast<uint8_t>(layout.width);
            grown[7] = static_cast<uint8_t>(layout.width >> 8);
            grown[8] = static_cast<uint8_t>(layout.height);
            grown[9] = static_cast<uint8_t>(layout.height >> 8);
            bytes = grown.data();
        }
    }
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
    if (!loader) {
        g_clear_error(&error);
        return nullptr;
    }
    LoaderGuard guard;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &guard);
    bool ok = gdk_pixbuf_loader_write(loader, bytes, size, &error);
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
    g_clear_error(&error);
    GdkPixbufAnimation* anim = ok && !guard.tooLarge ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    if (!anim) {
        g_object_unref(loader);
        *status = guard.tooLarge ? Gdiplus::OutOfMemory : Gdiplus::InvalidParameter;
        return nullptr;
    }
    auto data = std::make_shared<ImageData>();
    data->width = gdk_pixbuf_animation_get_width(anim);
    data->height = gdk_pixbuf_animation_get_height(anim);
    if (std::strcmp(type, "jpeg") == 0)
        data->format = Gdiplus::PixelFormat24bppRGB;
    if (gif && (data->width > layout.width || data->height > layout.height)) {
        // The decoder made a canvas other than the one the bounds were checked for.
        g_object_unref(loader);
        *status = Gdiplus::OutOfMemory;
        return nullptr;
    }
    if (gif) {
        data->loopCount = layout.loops;
        data->animated = layout.delays.size() > 1;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal now{0, 0};
        GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, &now);
        for (size_t i = 0; i < layout.delays.size(); ++i) {
            data->frames.push_back(
                SurfaceFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(it), data->width, data->height));
            data->delays.push_back(layout.delays[i]);
            int ms = gdk_pixbuf_animation_iter_get_delay_time(it);
            if (ms < 0)
                break;
            g_time_val_add(&now, static_cast<glong>(ms) * 1000);
            gdk_pixbuf_animation_iter_advance(it, &now);
        }
        g_object_unref(it);
        G_GNUC_END_IGNORE_DEPRECATIONS
    } else {
        GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pb)
            data->frames.push_back(SurfaceFromPixbuf(pb, data->width, data->height));
    }
    g_object_unref(loader);
    if (data->frames.empty() || data->width <= 0 || data->height <= 0) {
        *status = Gdiplus::InvalidParameter;
        return nullptr;
    }
    *status = Gdiplus::Ok;
    return data;
}

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>& out) {
    if (!path)
        return false;
    std::wstring p(path);
    for (wchar_t& c : p)
        if (c == L'\\')
            c = L'/';
    std::string utf8 = text::ToUtf8(p.data(), static_cast<int>(p.size())).bytes;
    FILE* f = std::fopen(utf8.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (out.size() + n > kMaxFileBytes) {
            std::fclose(f);
            return false;
        }
        out.insert(out.end(), buf, buf + n);
    }
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace platform::gdi
