#pragma once
// The pixels of a window and the seam through which the drawing layer makes device contexts on them.
// Every window owns one 32-bit premultiplied ARGB buffer (top-down, one uint32_t per pixel, 0xAARRGGBB in
// native byte order) sized to its window rectangle. The client area starts at `clientOrigin` inside it.

#include "platform/win/UpdateRegion.h"
#include "platform/win/WinUser.h"

#include <cstdint>

namespace platform {

struct WindowSurface {
    uint32_t* pixels{nullptr};
    int width{0};
    int height{0};
    int stride{0}; // bytes per row
    POINT clientOrigin{0, 0};
    UpdateRegion damage; // drawn since the last present, in surface coordinates
    // Whether anything may have drawn on it since it was made: a surface never handed out is still all zero,
    // so a resize has nothing of it to keep.
    bool handedOut{false};

    uint32_t* Row(int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * stride); }
    const uint32_t* Row(int y) const {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + y * stride);
    }
    // Adds an area (surface coordinates) to the damage that the next present shows.
    void AddDamage(const UpdateRegion& area);
};

// Memory behind a top-level window's surface that a display backend gave, for example memory its display
// server reads directly so that a present copies nothing. Zeroed; freed when the surface is resized or the
// window destroyed, on whatever thread does that.
struct SurfaceMemory {
    virtual ~SurfaceMemory() = default;
    uint32_t* pixels{nullptr};
};

// The surface of a window of the calling thread; null for an unknown window. The pointer stays valid until the
// window is resized or destroyed.
WindowSurface* GetWindowSurface(HWND hwnd);

// Shows the damaged part of a window's surface (or `rect`, surface coordinates, when given) through the backend and
// clears the damage. EndPaint and ReleaseDC do this themselves.
void PresentWindowSurface(HWND hwnd, const RECT* rect = nullptr);
void PresentWindowSurface(HWND hwnd, const UpdateRegion& area);

// Copies `area` (top-level window coordinates, inside the window) of what a top-level window shows, its
// surface with its visible child windows over it, into `out`, which points at the area's top-left pixel and
// whose rows are `outStride` bytes apart. With `opaque` every pixel copied gets alpha 255. Answers false for an unknown window.
// Takes the window system's lock once.
bool ComposeWindowArea(HWND top, const RECT& area, uint32_t* out, int outStride, bool opaque);

// The part of `area` (top-level window coordinates) that the visible child windows of `top` cover: what
// ComposeWindowArea takes from surfaces other than the window's own.
UpdateRegion ChildWindowsOver(HWND top, const RECT& area);

// Whether a layered window's pixels carry their own alpha (its picture came from UpdateLayeredWindow with
// per-pixel alpha), as opposed to the opaque pixels of an ordinary painted window.
bool HasPerPixelAlpha(HWND hwnd);
void SetPerPixelAlpha(HWND hwnd, bool perPixel);

// What the drawing layer provides to the window system. Without a factory, BeginPaint and GetDC answer a null
// HDC (BeginPaint still validates), and window regions are kept as opaque handles only.
class IWindowDCFactory {
public:
    virtual ~IWindowDCFactory() = default;

    // A DC that draws into `surface` (null for GetDC(NULL), the screen) with its origin at `origin` (surface
    // coordinates of the client or window origin) and clipped to `clip` (surface coordinates).
    virtual HDC CreateWindowDC(HWND hwnd, WindowSurface* surface, POINT origin, const UpdateRegion& clip) = 0;
    virtual void ReleaseWindowDC(HWND hwnd, HDC dc) = 0;

    // Window regions: the window system owns a region once SetWindowRgn took it.
    virtual void DeleteRegion(HRGN) {}
    virtual bool RegionContains(HRGN, POINT) { return true; }
    virtual bool CopyRegion(HRGN /*destination*/, HRGN /*source*/) { return false; }
    // A region handle's pixels and back; false for an unknown handle.
    virtual bool ReadRegion(HRGN, UpdateRegion&) { return false; }
    virtual bool WriteRegion(HRGN, const UpdateRegion&) { return false; }
};

void SetWindowDCFactory(IWindowDCFactory* factory);
IWindowDCFactory* GetWindowDCFactory();

} // namespace platform
