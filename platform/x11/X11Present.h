#pragma once
// Presents of top-level windows. Each window keeps one image of its whole picture between frames, in memory
// shared with the X server (MIT-SHM) where the server allows it, so a present composes and sends only the
// damaged rectangles and no pixels cross the socket. Without MIT-SHM the kept image goes out with XPutImage,
// still one rectangle at a time. The backend calls it with its own lock held.

#include "platform/win/WinUser.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace platform::x11 {

// A kept picture: 0xAARRGGBB pixels, rows `stride` bytes apart.
struct Frame {
    uint32_t* pixels{nullptr};
    int width{0};
    int height{0};
    int stride{0};
    bool fresh{false}; // just made: nothing of the window is in it yet

    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + y * stride); }
};

class Presenter {
public:
    explicit Presenter(Display* dpy);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool UsesSharedMemory() const { return m_shared; }

    // The kept picture of `hwnd`, for an X window of `visual` and `depth`, made again when the size changed.
    // No pixels when it cannot be made.
    Frame Prepare(HWND hwnd, Visual* visual, int depth, int width, int height);
    // The kept picture as it is, if any.
    Frame Kept(HWND hwnd) const;
    // Sends `area` (window coordinates) of the kept picture to the X window. The caller flushes.
    void Send(HWND hwnd, Window xid, const RECT& area);
    void Forget(HWND hwnd);

private:
    struct Image;
    std::unique_ptr<Image> MakeImage(Visual* visual, int depth, int width, int height);
    void Release(Image& image);
    bool ProbeSharedMemory();

    Display* m_dpy;
    bool m_shared{false};
    std::unordered_map<HWND, std::unique_ptr<Image>> m_images;
};

} // namespace platform::x11
