#pragma once
// The animated image ("animateimg"): plays an image strip, one cell per frame and a fixed number of framework
// ticks per frame, or an animated GIF that it splits into one image per frame and plays with each frame's
// own delay. Every frame is rendered once side by side; a paint copies the current frame's column.

#include "dui/core/ControlBaseFont.h"

#include <cstdint>
#include <vector>

class CDuiAnimateImage : public CControlBaseFont {
public:
    struct Frame {
        Gdiplus::Image* image{nullptr};
        int width{0};
        int height{0};
        int x{0};
        int y{0};
        // Hundredths of a second; -1 without a graphic control extension.
        int delay{-1};
        int disposal{0};
    };

    CDuiAnimateImage(HWND hWnd, CDuiObject* parentObject);
    ~CDuiAnimateImage() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    BOOL OnControlTimer() override;
    BOOL NeedsTimer() const override;

    bool LoadGif(const CString& fileName);

    // The framework ticks (30 ms) that cover a GIF delay in hundredths of a second; at least one.
    static int TicksForDelay(int delay);

    static LPCWSTR GetClassNameStatic() { return L"animateimg"; }

    std::int32_t index{0};
    std::int32_t maxIndex{10};
    std::int32_t tickCount{0};
    std::int32_t timerCount{5};
    bool gifMode{false};
    std::vector<BYTE> gifData;
    std::int32_t globalColorTableSize{0};
    bool gifExtrude{false};
    std::vector<Frame> frames;

private:
    void ClearFrames();
};
