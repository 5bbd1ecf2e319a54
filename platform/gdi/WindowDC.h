#pragma once
// Device contexts on window surfaces, layered windows and the composed screen.

#include "platform/gdi/Gdi.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

BOOL UpdateLayeredWindow(HWND hwnd, HDC dstDc, POINT* dstPos, SIZE* size, HDC srcDc, POINT* srcPos, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags);

namespace platform::gdi {

// Makes BeginPaint, GetDC and window regions work on window surfaces. The program calls it once at start-up,
// before its first window; calling it again does no harm.
void InstallWindowDCs();

// What the screen shows within `area` (screen coordinates): every visible top-level window's picture in
// z-order, layered windows blended with their per-pixel and constant alpha, over black.
headless::Image CaptureScreen(const RECT& area);

} // namespace platform::gdi
