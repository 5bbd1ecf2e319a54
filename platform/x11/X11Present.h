#pragma once
// Presents of top-level windows. Where the server allows MIT-SHM, a top-level window draws straight into a
// shared segment (its surface memory comes from SurfaceSegments), so what only the window itself shows goes
// to the server with no copy at all; what its child windows cover is composed into a second, kept image of
// the whole window in shared memory and sent from there. A present waits until the server has read what it
// sent, so the next drawing never changes pixels the server still reads. Without MIT-SHM (a remote display,
// a server without it, or QX_X11_NO_SHM set) every present is composed into the kept image and goes out with
// XPutImage. The backend calls the presenter with its own lock held.

#include "platform/win/WinUser.h"
#include "platform/win/WindowSurface.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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

// Surface memory in shared segments. The window system asks for it with its own lock held and frees it on
// any thread, so making and freeing touch no display: a segment is marked removed as soon as it is mapped
// (it goes away with its last user, whatever way the process ends), the presenter attaches it to the server
// the first time it shows it, and detaches it after it was freed.
class SurfaceSegments : public std::enable_shared_from_this<SurfaceSegments> {
public:
    // Null when no segment can be had; the window system then uses memory of its own.
    std::unique_ptr<SurfaceMemory> Allocate(int width, int height);
    // Called when a segment the server knows was freed, so that the backend has the presenter drop it soon;
    // it runs under this object's lock and must only signal. Set before the first allocation.
    void OnFreed(std::function<void()> wake) {
        std::lock_guard lock(m_mutex);
        m_wake = std::move(wake);
    }

private:
    friend class Presenter;
    friend struct SegmentMemory;
    struct Segment {
        XShmSegmentInfo info{};
        int width{0};
        int height{0};
        XImage* image{nullptr};
        Visual* visual{nullptr};
        int depth{0};
        bool attached{false}; // the server knows it
        bool unusable{false}; // the window's visual cannot take it as it is
        bool shown{false};    // went out to the window once since it was attached
    };
    void Free(const void* address);

    std::mutex m_mutex;
    std::unordered_map<const void*, Segment> m_live; // by address, guarded by m_mutex
    std::vector<Segment> m_freed;                    // freed, not yet detached from the server
    bool m_closed{false};                            // the presenter is gone
    std::function<void()> m_wake;                    // cleared once closed
};

class Presenter {
public:
    explicit Presenter(Display* dpy);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool UsesSharedMemory() const { return m_shared; }
    // Where top-level windows' surfaces come from; it hands out nothing without MIT-SHM.
    const std::shared_ptr<SurfaceSegments>& Segments() const { return m_segments; }

    // The kept picture of `hwnd`, for an X window of `visual` and `depth`, made again when the size changed.
    // No pixels when it cannot be made.
    Frame Prepare(HWND hwnd, Visual* visual, int depth, int width, int height);
    // The kept picture as it is, if any.
    Frame Kept(HWND hwnd) const;
    // Sends `area` (window coordinates) of the kept picture to the X window.
    void Send(HWND hwnd, Window xid, const RECT& area);

    // Whether the surface at `pixels` (`width` x `height`, rows without padding) is a segment that can go to
    // an X window of `visual` and `depth` as it is; `first` tells that the window has not been sent it yet.
    bool ShowsDirectly(const void* pixels, Visual* visual, int depth, int width, int height, bool& first);
    // Sends `area` of that surface to the X window.
    void SendDirect(HWND hwnd, Window xid, const void* pixels, const RECT& area);

    // Ends a present: waits until the server has read every shared pixel sent since the last one. The caller
    // flushes.
    void Finish();
    // Detaches the segments freed since; the backend calls it where windows are resized or destroyed.
    void DropFreed();
    void Forget(HWND hwnd);

private:
    struct Image;
    std::unique_ptr<Image> MakeImage(Visual* visual, int depth, int width, int height);
    void Release(Image& image);
    bool ProbeSharedMemory();
    GC GcFor(HWND hwnd, Window xid);
    void Put(Window xid, GC gc, XImage* image, bool shared, int x, int y, unsigned w, unsigned h);

    Display* m_dpy;
    bool m_shared{false};
    bool m_waiting{false}; // shared pixels went out since the last Finish
    std::shared_ptr<SurfaceSegments> m_segments;
    std::unordered_map<HWND, std::unique_ptr<Image>> m_images;
    std::unordered_map<HWND, std::pair<Window, GC>> m_gcs;
};

} // namespace platform::x11
