#pragma once
// The headless backend: windows live in memory only, each with its pixel buffer. The functions of
// platform::headless drive it from tests: they inject input at screen points, move the timer clock, pump the
// calling thread's messages and read or save what a window shows.

#include "platform/win/Input.h"
#include "platform/win/WindowBackend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class HeadlessBackend : public IWindowBackend {
public:
    void WindowCreated(HWND) override {}
    void WindowDestroyed(HWND) override {}
    void WindowShown(HWND, bool) override {}
    void WindowMoved(HWND, const RECT&) override {}
    void WindowRestacked(HWND, HWND) override {}
    void WindowActivated(HWND) override {}
    void WindowTitleChanged(HWND, const std::wstring&) override {}
    void WindowStyleChanged(HWND, DWORD, DWORD) override {}
    void WindowLayeredChanged(HWND, BYTE, COLORREF, DWORD) override {}
    void WindowRegionChanged(HWND) override {}
    void SurfacePresented(HWND, const RECT&) override {}
    void CaptureChanged(HWND) override {}
};

namespace headless {

void MouseMove(POINT screen);
void MouseDown(POINT screen, MouseButton button = MouseButton::Left);
void MouseUp(POINT screen, MouseButton button = MouseButton::Left);
void Click(POINT screen, MouseButton button = MouseButton::Left); // down and up
void Wheel(POINT screen, int delta);
void KeyDown(UINT vk);
void KeyUp(UINT vk);
void KeyPress(UINT vk); // down and up
void TypeChar(wchar_t ch);
void AdvanceClock(DWORD ms);
// Stops the clock's real-time part, so that only AdvanceClock moves it (a test's "not yet" then holds on a loaded
// machine); a loop that waits for a timer needs the clock running or advanced.
void HoldClock(bool held);

// Translates and dispatches every message the calling thread can retrieve now; answers how many it handled.
// Stops after `limit` messages, so a window that never validates its paint cannot hang a test.
int PumpMessages(int limit = 10000);

struct Image {
    int width{0};
    int height{0};
    std::vector<uint32_t> pixels; // premultiplied ARGB, top-down
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// What the window shows: its surface with its visible child windows drawn over it, in z-order.
Image CaptureWindow(HWND hwnd);
bool SaveWindowPng(HWND hwnd, const std::string& path);

// Puts the process-wide settings back as a new process has them: the headless backend, the default screen, no
// DPI awareness and no drawing layer behind window DCs. Tests that share one process call it between tests.
void ResetProcessSettings();

} // namespace headless
} // namespace platform
