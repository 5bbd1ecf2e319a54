/*
 * Joins window surfaces to the drawing layer. The factory gives a window's surface a DC to paint
 * through and converts regions between cairo and UpdateRegion; CaptureScreen stacks window
 * pictures into one image; UpdateLayeredWindow copies a DC's bitmap into a window's surface and
 * then presents it. InstallWindowDCs has to run before the window code can get DCs from this
 * factory. Pixels are 32-bit with alpha in the top byte, then red, green and blue, and the blend
 * in CaptureScreen takes colours as premultiplied.
 */
#include "platform/gdi/WindowDC.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/win/WindowSurface.h"

#include <algorithm>
#include <vector>

namespace platform::gdi {

namespace {

using platform::UpdateRegion;

class WindowDCFactory final : public IWindowDCFactory {
public:
    // A DC is returned even when the surface is missing or has no pixels; it then gets no target,
    // origin or system clip here.
    HDC CreateWindowDC(HWND hwnd, WindowSurface* surface, POINT origin, const UpdateRegion& clip) override {
        auto* dc = new DeviceContext();
        dc->isMemory = false;
        dc->window = hwnd;
        if (surface && surface->pixels && surface->width > 0 && surface->height > 0) {
            auto* target = new BitmapObject(surface->pixels, surface->width, surface->height, surface->stride);
            Register(target);
            dc->SetTarget(target);
            Destroy(target); // goes with the DC
            dc->origin = origin;
            dc->systemClip = ToCairo(clip);
        }
        Register(dc);
        return ToHandle<HDC>(dc);
    }

    void ReleaseWindowDC(HWND, HDC h) override {
        if (DeviceContext* dc = FindDC(h))
            Destroy(dc);
    }

    void DeleteRegion(HRGN region) override { ::DeleteObject(region); }
    bool RegionContains(HRGN region, POINT pt) override { return ::PtInRegion(region, pt.x, pt.y); }
    // RGN_COPY uses only the first source, hence the null. An empty result is not ERROR, so
    // copying an empty region succeeds.
    bool CopyRegion(HRGN dst, HRGN src) override { return ::CombineRgn(dst, src, nullptr, RGN_COPY) != ERROR; }

    bool ReadRegion(HRGN region, UpdateRegion& out) override {
        RegionObject* r = FindRegion(region);
        if (!r)
            return false;
        // Cleared only once the handle is known to be a region, so a failed read leaves the
        // caller's rectangles as they were.
        out.Clear();
        int n = cairo_region_num_rectangles(r->Get());
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t c;
            cairo_region_get_rectangle(r->Get(), i, &c);
            // Cairo gives a size, RECT an exclusive edge: x 10, width 30 becomes left 10, right
            // 40.
            out.Add(RECT{c.x, c.y, c.x + c.width, c.y + c.height});
        }
        return true;
    }

    bool WriteRegion(HRGN region, const UpdateRegion& in) override {
        RegionObject* r = FindRegion(region);
        if (!r)
            return false;
        r->Replace(ToCairo(in));
        return true;
    }

private:
    // Returns a new region, empty rather than null when there are no rectangles. The union makes
    // overlapping rectangles count once.
    static cairo_region_t* ToCairo(const UpdateRegion& in) {
        cairo_region_t* out = cairo_region_create();
        for (const RECT& rc : in.Rects()) {
            cairo_rectangle_int_t c{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
            cairo_region_union_rectangle(out, &c);
        }
        return out;
    }
};

} // namespace

void InstallWindowDCs() {
    // Static because its address is handed out and must stay valid after this returns. A second
    // call installs the same object again.
    static WindowDCFactory factory;
    SetWindowDCFactory(&factory);
}

// Paints the windows over each other from the bottom of the z-order up, as a screen would show
// them. An empty or inverted area gives an image with no pixels.
headless::Image CaptureScreen(const RECT& area) {
    headless::Image screen;
    screen.width = std::max<int>(0, area.right - area.left);
    screen.height = std::max<int>(0, area.bottom - area.top);
    screen.pixels.assign(static_cast<size_t>(screen.width) * screen.height, 0xFF000000u);
    std::vector<HWND> windows;
    // EnumWindows lists the topmost window first. The callback captures nothing, as a plain
    // function pointer requires, so the vector travels through the LPARAM.
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // Bottom-most first.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        HWND h = *it;
        if (!IsWindowVisible(h) || IsIconic(h))
            continue;
        RECT wr;
        GetWindowRect(h, &wr);
        headless::Image picture = headless::CaptureWindow(h);
        DWORD ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
        bool layered = ex & WS_EX_LAYERED;
        BYTE alpha = 255;
        DWORD lwa = 0;
        COLORREF key = 0;
        if (layered)
            GetLayeredWindowAttributes(h, &key, &alpha, &lwa);
        // The window's constant alpha counts only while LWA_ALPHA is set; otherwise 255 leaves its
        // pixels at full strength.
        uint32_t constant = (layered && (lwa & LWA_ALPHA)) ? alpha : 255;
        const bool perPixel = layered && platform::HasPerPixelAlpha(h);
        // A COLORREF keeps red in its lowest byte and the pixels keep blue there, so the channels
        // are reordered: RGB(255, 0, 128) becomes 0xFF0080.
        uint32_t keyPixel = (uint32_t(GetRValue(key)) << 16) | (uint32_t(GetGValue(key)) << 8) | GetBValue(key);
        for (int y = 0; y < picture.height; ++y) {
            int sy = wr.top + y - area.top;
            if (sy < 0 || sy >= screen.height)
                continue;
            for (int x = 0; x < picture.width; ++x) {
                int sx = wr.left + x - area.left;
                if (sx < 0 || sx >= screen.width)
                    continue;
                uint32_t p = picture.At(x, y);
                if (!perPixel)
                    p |= 0xFF000000u; // a painted window is opaque whatever its alpha bytes say
                else if ((lwa & LWA_COLORKEY) && (p & 0xFFFFFF) == keyPixel)
                    continue;
                uint32_t& d = screen.pixels[static_cast<size_t>(sy) * screen.width + sx];
                // Source-over with the constant alpha folded in. An opaque white pixel at constant
                // 128 gives a = 128 and s = 128; over opaque black each colour ends at 128 and
                // alpha at 128 + 127 = 255.
                uint32_t a = ((p >> 24) * constant + 127) / 255;
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t s = ((p >> shift) & 0xFF) * constant / 255;
                    uint32_t dv = (d >> shift) & 0xFF;
                    // The cap keeps a channel whose colour exceeds its alpha from carrying into
                    // the next channel's bits.
                    out |= std::min<uint32_t>(255, s + dv * (255 - a) / 255) << shift;
                }
                d = out;
            }
        }
    }
    return screen;
}

} // namespace platform::gdi

// Moves or sizes the window first, then copies the pixels, sets the layered attributes and
// presents. Without a source DC the copy is skipped, so only the placement and the attributes
// change.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, POINT* dstPos, SIZE* size, HDC srcDc, POINT* srcPos, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) {
    using namespace platform::gdi;
    // A null size is accepted and means the present size; a given one must be positive both ways.
    if (!IsWindow(hwnd) || !(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)) & WS_EX_LAYERED) ||
        (size && (size->cx <= 0 || size->cy <= 0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT wr;
    GetWindowRect(hwnd, &wr);
    POINT pos = dstPos ? *dstPos : POINT{wr.left, wr.top};
    SIZE sz = size ? *size : SIZE{wr.right - wr.left, wr.bottom - wr.top};
    // Comes before the surface is fetched, so the copy below works with the surface as it is after
    // the resize.
    if (pos.x != wr.left || pos.y != wr.top || sz.cx != wr.right - wr.left || sz.cy != wr.bottom - wr.top)
        SetWindowPos(hwnd, nullptr, pos.x, pos.y, sz.cx, sz.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    DeviceContext* src = FindDC(srcDc);
    platform::WindowSurface* surface = platform::GetWindowSurface(hwnd);
    if (src && surface && surface->pixels) {
        BitmapObject* sb = src->Target();
        sb->BeginDirectAccess();
        POINT from = srcPos ? *srcPos : POINT{0, 0};
        // Turns the source point from DC coordinates into bitmap pixels.
        int ox = from.x + src->Dx(), oy = from.y + src->Dy();
        bool perPixel = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
        uint32_t keyPixel = (uint32_t(GetRValue(key)) << 16) | (uint32_t(GetGValue(key)) << 8) | GetBValue(key);
        for (int y = 0; y < surface->height; ++y) {
            uint32_t* out = surface->Row(y);
            for (int x = 0; x < surface->width; ++x) {
                int sx = ox + x, sy = oy + y;
                // Pixels outside the source bitmap read as 0: transparent with per-pixel alpha,
                // otherwise made opaque black below unless the colour key removes them.
                uint32_t p = (sx >= 0 && sy >= 0 && sx < sb->Width() && sy < sb->Height()) ? sb->Row(sy)[sx] : 0;
                // The key is tested before alpha is forced on, so a matching pixel ends as 0,
                // fully transparent, in either alpha mode.
                if ((flags & ULW_COLORKEY) && (p & 0xFFFFFF) == keyPixel)
                    p = 0;
                else if (!perPixel)
                    p |= 0xFF000000u;
                out[x] = p;
            }
        }
        // The loops rewrote the whole surface, so all of it is marked as changed.
        surface->AddDamage(RECT{0, 0, surface->width, surface->height});
        // Every pixel now says its own alpha: opaque, cut by the colour key, or the source's.
        platform::SetPerPixelAlpha(hwnd, true);
    }
    DWORD lwa = 0;
    if (flags & ULW_COLORKEY)
        lwa |= LWA_COLORKEY;
    // ULW_ALPHA takes effect only together with a blend structure; without one the constant alpha
    // passed below is 255.
    if ((flags & ULW_ALPHA) && blend)
        lwa |= LWA_ALPHA;
    SetLayeredWindowAttributes(hwnd, key, blend ? blend->SourceConstantAlpha : 255, lwa);
    // Presented last, after the pixels and the attributes are both in place.
    platform::PresentWindowSurface(hwnd);
    return TRUE;
}
