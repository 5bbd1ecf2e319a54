/*
 * Fills DisplayMetrics afresh on each call, taking the physical size from the screen info and the
 * process's view from the system metrics.
 */
#include "platform/gdi/GdiSettings.h"

#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"

namespace platform::gdi {

DisplayMetrics GetDisplayMetrics() {
    ScreenInfo screen = GetScreenInfo();
    DisplayMetrics m;
    m.physicalWidth = screen.width;
    m.physicalHeight = screen.height;
    m.width = GetSystemMetrics(SM_CXSCREEN);
    m.height = GetSystemMetrics(SM_CYSCREEN);
    // A screen that reports no dpi also counts as 96.
    m.dpi = IsProcessDPIAware() && screen.dpiY > 0 ? screen.dpiY : 96;
    return m;
}

} // namespace platform::gdi
