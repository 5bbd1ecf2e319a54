#pragma once
// Layered windows on X. With a compositor the window's ARGB pixels are blended by it. Without one, pixels
// of at least half alpha are shown blended over the window's background colour and the rest are cut away by
// the window's shape, so a soft shadow shows as a shadow instead of a black frame. Fully transparent pixels
// and click-through windows are left out of the input shape, so clicks reach what lies below.

#include "platform/win/UpdateRegion.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Present.h"

#include <X11/Xlib.h>

#include <optional>
#include <unordered_map>
#include <vector>

namespace platform::x11 {

// Alpha from which a pixel is shown when no compositor blends.
constexpr uint32_t kShownAlpha = 128;

// Blends `area` of a premultiplied picture over `background`: shown pixels become that colour; alpha bytes
// stay as they were, so the outline can still be read from the picture.
void BlendOverBackground(const Frame& frame, const RECT& area, COLORREF background);

// The pixels whose alpha is at least `minAlpha`.
UpdateRegion AlphaOutline(const Frame& frame, uint32_t minAlpha);

// The colour a window names as its background: its class brush.
COLORREF WindowBackgroundColour(HWND hwnd);

// Sets bounding and input shapes of X windows, sending only what changed. No value: not shaped.
class Shapes {
public:
    explicit Shapes(Display* dpy);
    bool InputShapes() const { return m_fixes; }
    void Apply(HWND hwnd, Window xid, const std::optional<UpdateRegion>& bounding,
               const std::optional<UpdateRegion>& input);
    void Forget(HWND hwnd) { m_last.erase(hwnd); }

private:
    void Set(Window xid, int kind, const std::optional<UpdateRegion>& shape);

    struct Last {
        std::optional<UpdateRegion> bounding;
        std::optional<UpdateRegion> input;
    };
    Display* m_dpy;
    bool m_fixes{false};
    std::unordered_map<HWND, Last> m_last;
};

} // namespace platform::x11
