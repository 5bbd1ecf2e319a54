#pragma once
// The display the drawing layer reports through GetDeviceCaps. The window backend sets it from the real
// screen; tests set it to check scaling.

namespace platform::gdi {

struct DisplayMetrics {
    int width { 1920 };
    int height { 1080 };
    int dpi { 96 };
};

DisplayMetrics GetDisplayMetrics();
void SetDisplayMetrics(const DisplayMetrics& metrics);

} // namespace platform::gdi
