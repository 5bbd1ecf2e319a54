// The screen, its one monitor, system metrics and the process's DPI awareness.

#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSystem.h"
#include "platform/win/WindowSurface.h"

#include <cwchar>

using namespace platform::win;

namespace {

// A fixed non-null value serves as the handle of the one monitor; it is only compared, never
// dereferenced.
const HMONITOR kPrimary = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x10001));

// A process that is not DPI-aware sees a screen scaled down to 96 DPI.
int Logical(const System& s, int v) {
    // At 144 DPI a width of 1920 becomes 1920 * 96 / 144 = 1280. The product is taken in 64 bits
    // so that it cannot overflow, the division drops the fraction, and dpiX serves both axes. A
    // DPI of zero or less means no scaling, which also keeps the divisor valid.
    if (s.dpiAware || s.screen.dpiX == 96 || s.screen.dpiX <= 0)
        return v;
    return static_cast<int>((static_cast<long long>(v) * 96) / s.screen.dpiX);
}

RECT LogicalRect(const System& s, RECT rc) {
    return RECT{Logical(s, rc.left), Logical(s, rc.top), Logical(s, rc.right), Logical(s, rc.bottom)};
}

} // namespace

platform::ScreenInfo platform::win::ProcessScreenLocked(const System& s) {
    // Scales a copy, so the stored screen stays physical; the DPI fields are passed on as they
    // are. The caller holds the system mutex.
    ScreenInfo screen = s.screen;
    screen.width = Logical(s, screen.width);
    screen.height = Logical(s, screen.height);
    screen.workArea = LogicalRect(s, screen.workArea);
    return screen;
}

namespace platform {

double WindowScale() {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    // The factor from the process's pixels back to the screen's, the inverse of Logical: 144 /
    // 96.0 = 1.5 for a process that is not DPI-aware, 1.0 for one that is.
    if (s.dpiAware || s.screen.dpiX <= 0)
        return 1.0;
    return s.screen.dpiX / 96.0;
}

void SetWindowBackend(std::shared_ptr<IWindowBackend> backend) {
    std::lock_guard lock(Sys().mutex);
    Sys().backend = std::move(backend);
}

std::shared_ptr<IWindowBackend> GetWindowBackend() {
    return Backend();
}

void SetScreenInfo(const ScreenInfo& screen) {
    bool changed;
    {
        std::lock_guard lock(Sys().mutex);
        auto& cur = Sys().screen;
        changed = cur.width != screen.width || cur.height != screen.height || cur.bitsPerPixel != screen.bitsPerPixel;
        cur = screen;
    }
    // Sent after the lock is released: the call waits for window procedures, and those on other
    // threads may need the same lock before they can answer. A change of work area, DPI or refresh
    // rate alone is stored without a broadcast.
    if (changed)
        SendMessageTimeoutW(HWND_BROADCAST, WM_DISPLAYCHANGE, static_cast<WPARAM>(screen.bitsPerPixel),
                            MAKELPARAM(screen.width, screen.height), SMTO_ABORTIFHUNG, 1000, nullptr);
}

void headless::ResetProcessSettings() {
    SetWindowBackend(std::make_shared<HeadlessBackend>());
    SetWindowDCFactory(nullptr);
    {
        // The flag is cleared directly because SetProcessDPIAware can only set it, and before
        // SetScreenInfo, so that a window told of the display change already sees the reset value.
        std::lock_guard lock(Sys().mutex);
        Sys().dpiAware = false;
    }
    SetScreenInfo(ScreenInfo{});
}

ScreenInfo GetScreenInfo() {
    std::lock_guard lock(Sys().mutex);
    return Sys().screen;
}

} // namespace platform

// Values taken from the screen follow the process's DPI awareness; frame, caption, icon and scroll
// bar sizes are constants and do not. An index not listed gives 0.
int GetSystemMetrics(int index) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    const auto& sc = s.screen;
    int workW = sc.workArea.right - sc.workArea.left;
    int workH = sc.workArea.bottom - sc.workArea.top;
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return Logical(s, sc.width);
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return Logical(s, sc.height);
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
        return 0;
    case SM_CXFULLSCREEN:
        return Logical(s, workW);
    case SM_CYFULLSCREEN:
        // The caption height, the 23 of SM_CYCAPTION, comes off after scaling: a work area 1040
        // high at 96 DPI leaves 1017.
        return Logical(s, workH) - 23;
    case SM_CXMAXIMIZED:
        // A maximized window reaches past the work area by its 4-pixel frame (SM_CXFRAME) on both
        // sides: 1920 gives 1928.
        return Logical(s, workW) + 2 * 4;
    case SM_CYMAXIMIZED:
        return Logical(s, workH) + 2 * 4;
    case SM_CXMAXTRACK:
        return Logical(s, sc.width) + 2 * 4 + 4;
    case SM_CYMAXTRACK:
        return Logical(s, sc.height) + 2 * 4 + 4;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CYMENU:
        return 20;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 23;
    case SM_CXMIN:
        return 136;
    case SM_CYMIN:
        return 39;
    case SM_CXMINTRACK:
        return 136;
    case SM_CYMINTRACK:
        return 39;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS:
        return 1;
    case SM_SWAPBUTTON:
    case SM_REMOTESESSION:
    case SM_SERVERR2:
        return 0;
    default:
        return 0;
    }
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    RECT screen{0, 0, Logical(s, s.screen.width), Logical(s, s.screen.height)};
    // PtInRect leaves out the right and bottom edges: on a screen 1920 wide as the process sees
    // it, x = 1919 is inside and 1920 is not. Without MONITOR_DEFAULTTONULL it makes no
    // difference, as the one monitor is both the nearest and the primary.
    if (!PtInRect(&screen, pt) && flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    return kPrimary;
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    RECT screen{0, 0, Logical(s, s.screen.width), Logical(s, s.screen.height)};
    RECT inter;
    // A null pointer skips the test and gets the monitor, while an empty rectangle intersects
    // nothing and can give null.
    if (rect && !IntersectRect(&inter, rect, &screen) && flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    return kPrimary;
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT rc;
    if (!GetWindowRect(hwnd, &rc))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : kPrimary;
    return MonitorFromRect(&rc, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    if (monitor != kPrimary || !info || info->cbSize < sizeof(MONITORINFO))
        return FALSE;
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    info->rcMonitor = LogicalRect(s, RECT{0, 0, s.screen.width, s.screen.height});
    info->rcWork = LogicalRect(s, s.screen.workArea);
    info->dwFlags = MONITORINFOF_PRIMARY;
    // The device name lies past the end of a plain MONITORINFO, so it is written only when the
    // caller's size covers the longer structure.
    if (info->cbSize >= sizeof(MONITORINFOEXW))
        std::wcsncpy(static_cast<MONITORINFOEXW*>(info)->szDevice, L"\\\\.\\DISPLAY1", 32);
    return TRUE;
}

BOOL EnumDisplaySettingsW(LPCWSTR, DWORD modeNum, DEVMODEW* mode) {
    // Index 0 is the only mode listed, so a caller counting up from 0 stops at 1.
    if (!mode || (modeNum != ENUM_CURRENT_SETTINGS && modeNum != ENUM_REGISTRY_SETTINGS && modeNum != 0))
        return FALSE;
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    // The caller's size has to be read before the reset below wipes it; zero is replaced by the
    // full size.
    WORD size = mode->dmSize ? mode->dmSize : static_cast<WORD>(sizeof(DEVMODEW));
    *mode = DEVMODEW{};
    mode->dmSize = size;
    std::wcsncpy(mode->dmDeviceName, L"\\\\.\\DISPLAY1", 32);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY | DM_POSITION;
    mode->dmBitsPerPel = static_cast<DWORD>(s.screen.bitsPerPixel);
    // The display mode is physical: it does not shrink for processes that are not DPI-aware.
    mode->dmPelsWidth = static_cast<DWORD>(s.screen.width);
    mode->dmPelsHeight = static_cast<DWORD>(s.screen.height);
    mode->dmDisplayFrequency = static_cast<DWORD>(s.screen.refreshRate);
    mode->dmLogPixels = static_cast<WORD>(s.screen.dpiY);
    return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    switch (action) {
    case SPI_GETWORKAREA:
        if (!value)
            return FALSE;
        *static_cast<RECT*>(value) = LogicalRect(s, s.screen.workArea);
        return TRUE;
    case SPI_GETWHEELSCROLLLINES:
        if (!value)
            return FALSE;
        *static_cast<UINT*>(value) = 3;
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL SetProcessDPIAware() {
    std::lock_guard lock(Sys().mutex);
    // Nothing here turns this off again except ResetProcessSettings. Logical passes values through
    // from now on, so sizes asked for earlier may no longer match.
    Sys().dpiAware = true;
    return TRUE;
}

BOOL IsProcessDPIAware() {
    std::lock_guard lock(Sys().mutex);
    return Sys().dpiAware;
}

// Dialog units follow the system font: 8 x 16 pixels per 4 x 8 units.
LONG GetDialogBaseUnits() {
    return static_cast<LONG>(MAKELONG(8, 16));
}

BOOL MapDialogRect(HWND, LPRECT rect) {
    if (!rect)
        return FALSE;
    // Multiplied before dividing so that no fraction is lost: 7 units across give 7 * 8 / 4 = 14,
    // where dividing first would give 8.
    rect->left = rect->left * 8 / 4;
    rect->right = rect->right * 8 / 4;
    rect->top = rect->top * 16 / 8;
    rect->bottom = rect->bottom * 16 / 8;
    return TRUE;
}
