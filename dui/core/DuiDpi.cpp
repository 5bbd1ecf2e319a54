/*
 * Holds the process-wide DPI pair and scales lengths with it. Both values are 96 until InitDpi
 * runs, so lengths scaled before that keep their size.
 */
#include "dui/core/DuiDpi.h"

#include "platform/gdi/Gdi.h"
#include "platform/win/WinUser.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int> g_dpiX{96};
std::atomic<int> g_dpiY{96};

// Leaves both arguments as they are when there is no display context, which is why InitDpi passes
// in 96 as the fallback.
void ReadDisplayDpi(int& horizontal, int& vertical) {
    HDC display = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
    if (!display)
        return;
    horizontal = GetDeviceCaps(display, LOGPIXELSX);
    vertical = GetDeviceCaps(display, LOGPIXELSY);
    DeleteDC(display);
}

} // namespace

int DuiMulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    bool negative = (product < 0) != (denominator < 0);
    std::int64_t a = product < 0 ? -product : product;
    // Widened before the sign changes, since the lowest int has no positive counterpart in 32
    // bits.
    std::int64_t b = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    // Half the divisor is added to round: 5 × 144 / 96 gives (720 + 48) / 96 = 8, and -5 gives -8.
    std::int64_t q = (a + b / 2) / b;
    return static_cast<int>(negative ? -q : q);
}

int DpiScale(int& value) {
    value = DuiMulDiv(value, g_dpiX, 96);
    return value;
}

void DpiScaleXY(int& width, int& height) {
    width = DuiMulDiv(width, g_dpiX, 96);
    height = DuiMulDiv(height, g_dpiY, 96);
}

void GetDpi(int& horizontal, int& vertical) {
    horizontal = g_dpiX;
    vertical = g_dpiY;
}

void InitDpi(int configuredHorizontal, int configuredVertical) {
    int x = 96;
    int y = 96;
    ReadDisplayDpi(x, y);
    g_dpiX = configuredHorizontal != 0 ? configuredHorizontal : x;
    g_dpiY = configuredVertical != 0 ? configuredVertical : y;
}

void SetDpiAware() {
    SetProcessDPIAware();
}
