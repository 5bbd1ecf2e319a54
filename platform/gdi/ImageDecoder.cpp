// Image decoding through gdk-pixbuf into premultiplied ARGB surfaces.

#include "platform/gdi/GdiplusInternal.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::gdi {

namespace {

constexpr size_t kMaxFileBytes = 256u << 20;
constexpr long long kMaxPixels = 1ll << 26;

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

// Frame delays and the loop count, read from the GIF's own blocks (the decoder rounds short delays up).
struct GifTiming {
    std::vector<LONG> delays;
    int loops{0};
};

GifTiming ReadGifTiming(const uint8_t* d, size_t n) {
    GifTiming t;
    if (n < 13)
        return t;
    size_t pos = 13;
    if (d[10] & 0x80)
        pos += 3u * (1u << ((d[10] & 7) + 1));
    LONG pendingDelay = 0;
    auto skipSubBlocks = [&](size_t p) -> size_t {
        while (p < n && d[p] != 0)
            p += d[p] + 1u;
        return p + 1;
    };
    while (pos < n) {
        uint8_t tag = d[pos];
        if (tag == 0x3B)
            break;
        if (tag == 0x21 && pos + 2 < n) {
            uint8_t label = d[pos + 1];
            if (label == 0xF9 && pos + 7 < n) {
                pendingDelay = d[pos + 4] | (d[pos + 5] << 8);
            } else if (label == 0xFF && pos + 18 < n && std::memcmp(d + pos + 3, "NETSCAPE2.0", 11) == 0 &&
                       d[pos + 14] == 3 && d[pos + 15] == 1) {
                t.loops = d[pos + 16] | (d[pos + 17] << 8);
            }
            pos = skipSubBlocks(pos + 2);
        } else if (tag == 0x2C && pos + 10 <= n) {
            uint8_t packed = d[pos + 9];
            pos += 10;
            if (packed & 0x80)
                pos += 3u * (1u << ((packed & 7) + 1));
            pos = skipSubBlocks(pos + 1);
            if (pos > n)
                break;
            t.delays.push_back(pendingDelay);
            pendingDelay = 0;
        } else {
            break;
        }
    }
    return t;
}

constexpr uint8_t kIend[] = {'I', 'E', 'N', 'D'};

// The decoders hand back a half-filled picture for a file cut short; refuse those instead.
bool LooksComplete(const char* type, const uint8_t* d, size_t n) {
    if (std::strcmp(type, "png") == 0)
        return n >= 12 && std::search(d, d + n, kIend, kIend + 4) != d + n;
    if (std::strcmp(type, "jpeg") == 0) {
        for (size_t i = n; i >= 2 && i + 64 >= n; --i)
            if (d[i - 2] == 0xFF && d[i - 1] == 0xD9)
                return true;
        return false;
    }
    return true;
}

struct LoaderGuard {
    bool tooLarge{false};
};

void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768 ||
        static_cast<long long>(width) * height > kMaxPixels) {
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
    if (!LooksComplete(type, bytes, size)) {
        *status = Gdiplus::InvalidParameter;
        return nullptr;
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
    if (std::strcmp(type, "gif") == 0) {
        GifTiming timing = ReadGifTiming(bytes, size);
        data->loopCount = timing.loops;
        data->animated = timing.delays.size() > 1;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal now{0, 0};
        GdkPixbufAnimationIter* it = gdk_pixbuf_animation_get_iter(anim, &now);
        for (size_t i = 0; i < std::max<size_t>(timing.delays.size(), 1); ++i) {
            data->frames.push_back(
                SurfaceFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(it), data->width, data->height));
            data->delays.push_back(i < timing.delays.size() ? timing.delays[i] : 0);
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
