#pragma once
// The drop shadow of a skinned dialog: a layered window behind its parent, drawn from an image or computed,
// that follows the parent by subclassing its window procedure.

#include "platform/base/WinTypes.h"
#include "platform/win/WinUser.h"

#include <cstdint>
#include <map>

namespace Gdiplus {
class Image;
}

class CWndShadow {
public:
    CWndShadow() = default;
    virtual ~CWndShadow() = default;

    // Class-wide set-up; false when it was done before or layered windows are missing.
    static bool Initialize(HINSTANCE instance);
    void Create(HWND parent);
    bool SetImage(Gdiplus::Image* shadowImage, int left, int top, int right, int bottom);
    bool SetSize(int newSize);
    bool SetPosition(int x, int y);
    void Update(HWND parent);
    void MakeShadow(std::uint32_t* pixels, HWND parent, const RECT& parentRect);
    static LRESULT ParentProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // Whether Initialize has run; a later dialog's Create needs only this.
    static bool IsReady();
    static CWndShadow* ShadowOf(HWND parent);
    // Where the shadow window goes for a parent window rectangle.
    POINT ShadowPosition(const RECT& parentRect) const;

    enum Status : std::uint8_t { SS_ENABLED = 1, SS_VISIBLE = 2, SS_PARENTVISIBLE = 4 };

    HWND shadowWnd{reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1))};
    WNDPROC previousProc{nullptr};
    std::uint8_t status{0};
    std::uint8_t darkness{150};
    std::uint8_t sharpness{5};
    std::int8_t size{0};
    std::int8_t xOffset{5};
    std::int8_t yOffset{5};
    std::uint32_t parentSize{0};
    bool updatePending{false};
    COLORREF color{0};
    Gdiplus::Image* image{nullptr};
    std::int32_t leftWidth{0};
    std::int32_t topHeight{0};
    std::int32_t rightWidth{0};
    std::int32_t bottomHeight{0};
};
