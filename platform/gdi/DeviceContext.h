#pragma once
// The state behind an HDC. Internal to platform/gdi.

#include "platform/gdi/GdiObjects.h"

#include <functional>

namespace platform::gdi {

class DeviceContext : public GdiObject {
public:
    DeviceContext();
    ~DeviceContext() override;

    struct State {
        BitmapObject* bitmap{nullptr};
        PenObject* pen{nullptr};
        BrushObject* brush{nullptr};
        FontObject* font{nullptr};
        COLORREF textColor{0};
        COLORREF bkColor{0xFFFFFF};
        COLORREF dcBrushColor{0xFFFFFF};
        COLORREF dcPenColor{0};
        int bkMode{OPAQUE};
        int stretchMode{BLACKONWHITE};
        int polyFillMode{ALTERNATE};
        UINT textAlign{0};
        POINT position{0, 0};
        POINT viewportOrg{0, 0};
        POINT windowOrg{0, 0};
        // Device coordinates; null when nothing is clipped.
        cairo_region_t* clip{nullptr};
    };

    State& S() { return m_state; }
    const State& S() const { return m_state; }
    BitmapObject* Target() const { return m_state.bitmap; }

    // Logical to device (bitmap) offset: the DC's own origin in the bitmap, then the mapping.
    int Dx() const { return origin.x + m_state.viewportOrg.x - m_state.windowOrg.x; }
    int Dy() const { return origin.y + m_state.viewportOrg.y - m_state.windowOrg.y; }

    // The area drawing may touch, in bitmap coordinates: the bitmap bounds cut by the system clip and the
    // clip region.
    cairo_region_t* DrawableRegion() const;
    bool Visible(int deviceX, int deviceY) const;
    // A cairo context on the target with the clip applied and logical coordinates set up.
    cairo_t* BeginCairo() const;

    void SetClip(cairo_region_t* region); // takes ownership; null removes the clip
    // Draws on this bitmap from now on (a window DC's surface); the DC keeps it alive.
    void SetTarget(BitmapObject* bitmap);
    int Save();
    bool Restore(int saved);

    // The colour a pen or brush paints with on this DC (DC_PEN/DC_BRUSH follow the DC's colours).
    COLORREF PenColor() const;
    COLORREF BrushColor() const;
    bool HasPen() const;
    bool HasBrush() const;

    // A window DC: the window it belongs to, where its origin lies in the window's bitmap and the part of
    // the bitmap it may draw on (bitmap coordinates; null for all of it). Clip regions the program
    // selects are relative to the origin.
    HWND window{nullptr};
    POINT origin{0, 0};
    cairo_region_t* systemClip{nullptr};
    bool isMemory{true};
    bool isInformation{false};
    std::function<void()> onRelease;

private:
    State m_state;
    std::vector<State> m_saved;
};

cairo_region_t* CopyRegion(const cairo_region_t* region);

} // namespace platform::gdi
