#pragma once
// The screen as the drawing layer reports it through GetDeviceCaps: the window system's screen, seen the
// way the process sees it (a process that is not DPI-aware sees 96 dots per inch and a scaled screen).

namespace platform::gdi {

struct DisplayMetrics {
    int width{1920}; // as the process sees it
    int height{1080};
    int physicalWidth{1920}; // the real mode
    int physicalHeight{1080};
    int dpi{96};
};

DisplayMetrics GetDisplayMetrics();

} // namespace platform::gdi
