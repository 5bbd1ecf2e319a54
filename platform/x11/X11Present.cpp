#include "platform/x11/X11Present.h"

#include <X11/Xutil.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

struct Presenter::Image {
    XImage* image{nullptr};
    XShmSegmentInfo segment{};
    bool shared{false};
    std::vector<uint32_t> plain; // the pixels when not shared
    int width{0};
    int height{0};
    int depth{0};
    Visual* visual{nullptr};
};

namespace {

// Set by the error handler while the first shared segment is attached: a server on another machine (or
// one that refuses the segment) answers the attach with an error.
bool g_attachFailed = false;

int NoteAttachError(Display*, XErrorEvent*) {
    g_attachFailed = true;
    return 0;
}

// A private segment mapped here and already marked removed, so that it goes away with its last user even
// when the process dies before it detaches; the server can still attach it by its id.
bool MapSegment(XShmSegmentInfo& segment, size_t bytes) {
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0)
        return false;
    void* at = shmat(segment.shmid, nullptr, 0);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (at == reinterpret_cast<void*>(-1))
        return false;
    segment.shmaddr = static_cast<char*>(at);
    segment.readOnly = True; // the server only reads what it is shown
    return true;
}

bool AttachSegment(Display* dpy, XShmSegmentInfo& segment, size_t bytes) {
    if (!MapSegment(segment, bytes))
        return false;
    if (!XShmAttach(dpy, &segment)) {
        shmdt(segment.shmaddr);
        return false;
    }
    return true;
}

bool SharedMemoryRefused() {
    const char* off = std::getenv("QX_X11_NO_SHM");
    return off && *off && std::strcmp(off, "0") != 0;
}

} // namespace

// The window system's view of a segment: freeing it unmaps it here at once; the server's side follows
// when the presenter next drops what was freed.
struct SegmentMemory final : SurfaceMemory {
    std::shared_ptr<SurfaceSegments> owner;
    ~SegmentMemory() override {
        owner->Free(pixels);
        shmdt(pixels);
    }
};

std::unique_ptr<SurfaceMemory> SurfaceSegments::Allocate(int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return nullptr;
    }
    Segment segment;
    if (!MapSegment(segment.info, static_cast<size_t>(width) * static_cast<size_t>(height) * 4))
        return nullptr;
    segment.width = width;
    segment.height = height;
    auto memory = std::make_unique<SegmentMemory>();
    memory->pixels = reinterpret_cast<uint32_t*>(segment.info.shmaddr);
    memory->owner = shared_from_this();
    std::lock_guard lock(m_mutex);
    m_live[segment.info.shmaddr] = segment;
    return memory;
}

void SurfaceSegments::Free(const void* address) {
    std::lock_guard lock(m_mutex);
    auto it = m_live.find(address);
    if (it == m_live.end())
        return;
    if (!m_closed && (it->second.attached || it->second.image)) {
        m_freed.push_back(it->second);
        // Under the lock, so that it is never called once the presenter went; it only writes an eventfd.
        if (m_wake)
            m_wake();
    }
    m_live.erase(it);
}

Presenter::Presenter(Display* dpy) : m_dpy(dpy), m_segments(std::make_shared<SurfaceSegments>()) {
    m_shared = !SharedMemoryRefused() && ProbeSharedMemory();
    if (!m_shared)
        m_segments->m_closed = true; // hands out nothing
}

Presenter::~Presenter() {
    for (auto& [hwnd, image] : m_images)
        Release(*image);
    for (auto& [hwnd, gc] : m_gcs)
        XFreeGC(m_dpy, gc.second);
    DropFreed();
    // Segments still drawn into stay the window system's; the server lets them go with the connection.
    std::lock_guard lock(m_segments->m_mutex);
    for (auto& [address, segment] : m_segments->m_live) {
        if (segment.attached)
            XShmDetach(m_dpy, &segment.info);
        if (segment.image) {
            segment.image->data = nullptr;
            XDestroyImage(segment.image);
        }
        segment.image = nullptr;
        segment.attached = false;
    }
    m_segments->m_closed = true;
    m_segments->m_wake = nullptr;
    XSync(m_dpy, False);
}

bool Presenter::ProbeSharedMemory() {
    if (!XShmQueryExtension(m_dpy))
        return false;
    XShmSegmentInfo segment{};
    XSync(m_dpy, False);
    g_attachFailed = false;
    auto previous = XSetErrorHandler(NoteAttachError);
    bool attached = AttachSegment(m_dpy, segment, 4096);
    XSync(m_dpy, False);
    XSetErrorHandler(previous);
    bool ok = attached && !g_attachFailed;
    if (attached) {
        if (!g_attachFailed)
            XShmDetach(m_dpy, &segment);
        XSync(m_dpy, False);
        shmdt(segment.shmaddr);
    }
    return ok;
}

std::unique_ptr<Presenter::Image> Presenter::MakeImage(Visual* visual, int depth, int width, int height) {
    auto img = std::make_unique<Image>();
    img->width = width;
    img->height = height;
    img->depth = depth;
    img->visual = visual;
    if (m_shared) {
        img->image = XShmCreateImage(m_dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &img->segment,
                                     static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (img->image && img->image->bits_per_pixel == 32 &&
            AttachSegment(m_dpy, img->segment, static_cast<size_t>(img->image->bytes_per_line) * height)) {
            img->image->data = img->segment.shmaddr;
            img->shared = true;
            return img;
        }
        if (img->image) {
            img->image->data = nullptr;
            XDestroyImage(img->image);
            img->image = nullptr;
        }
    }
    img->plain.assign(static_cast<size_t>(width) * height, 0);
    img->image = XCreateImage(m_dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                              reinterpret_cast<char*>(img->plain.data()), static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 32, width * 4);
    if (!img->image)
        return nullptr;
    img->image->byte_order = LSBFirst;
    return img;
}

void Presenter::Release(Image& img) {
    if (img.shared) {
        // Detached after what the server was sent; it reads the segment no more once it handled that.
        XShmDetach(m_dpy, &img.segment);
        shmdt(img.segment.shmaddr);
    }
    if (img.image) {
        img.image->data = nullptr; // not Xlib's to free
        XDestroyImage(img.image);
    }
    img.image = nullptr;
}

Frame Presenter::Prepare(HWND hwnd, Visual* visual, int depth, int width, int height) {
    if (width <= 0 || height <= 0)
        return {};
    auto& slot = m_images[hwnd];
    bool fresh = false;
    if (!slot || slot->width != width || slot->height != height || slot->depth != depth || slot->visual != visual) {
        if (slot)
            Release(*slot);
        slot = MakeImage(visual, depth, width, height);
        fresh = true;
        if (!slot) {
            m_images.erase(hwnd);
            return {};
        }
    }
    Frame f = Kept(hwnd);
    f.fresh = fresh;
    return f;
}

Frame Presenter::Kept(HWND hwnd) const {
    auto it = m_images.find(hwnd);
    if (it == m_images.end() || !it->second->image)
        return {};
    const Image& img = *it->second;
    return Frame{reinterpret_cast<uint32_t*>(img.image->data), img.width, img.height, img.image->bytes_per_line, false};
}

GC Presenter::GcFor(HWND hwnd, Window xid) {
    auto& slot = m_gcs[hwnd];
    if (!slot.second || slot.first != xid) {
        if (slot.second)
            XFreeGC(m_dpy, slot.second);
        slot = {xid, XCreateGC(m_dpy, xid, 0, nullptr)};
    }
    return slot.second;
}

void Presenter::Put(Window xid, GC gc, XImage* image, bool shared, int x, int y, unsigned w, unsigned h) {
    if (shared) {
        // No completion event: Finish's round trip comes back only after the server handled the put, and an
        // event a present does not take would wake the event reader for nothing.
        XShmPutImage(m_dpy, xid, gc, image, x, y, x, y, w, h, False);
        m_waiting = true;
    } else {
        XPutImage(m_dpy, xid, gc, image, x, y, x, y, w, h);
    }
}

void Presenter::Send(HWND hwnd, Window xid, const RECT& area) {
    auto it = m_images.find(hwnd);
    if (it == m_images.end())
        return;
    Image& img = *it->second;
    int x0 = std::max<int>(0, area.left), y0 = std::max<int>(0, area.top);
    int x1 = std::min<int>(img.width, area.right), y1 = std::min<int>(img.height, area.bottom);
    if (x1 <= x0 || y1 <= y0)
        return;
    Put(xid, GcFor(hwnd, xid), img.image, img.shared, x0, y0, static_cast<unsigned>(x1 - x0),
        static_cast<unsigned>(y1 - y0));
}

bool Presenter::ShowsDirectly(const void* pixels, Visual* visual, int depth, int width, int height, bool& first) {
    first = false;
    if (!m_shared || !pixels)
        return false;
    std::lock_guard lock(m_segments->m_mutex);
    auto it = m_segments->m_live.find(pixels);
    if (it == m_segments->m_live.end())
        return false;
    SurfaceSegments::Segment& seg = it->second;
    if (seg.unusable || seg.width != width || seg.height != height)
        return false;
    if (!seg.image || seg.visual != visual || seg.depth != depth) {
        if (seg.image) {
            seg.image->data = nullptr;
            XDestroyImage(seg.image);
        }
        seg.visual = visual;
        seg.depth = depth;
        seg.image = XShmCreateImage(m_dpy, visual, static_cast<unsigned>(depth), ZPixmap, seg.info.shmaddr,
                                    &seg.info, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // Only a visual of 32-bit pixels without row padding reads the surface as it lies.
        if (!seg.image || seg.image->bits_per_pixel != 32 || seg.image->bytes_per_line != width * 4) {
            if (seg.image) {
                seg.image->data = nullptr;
                XDestroyImage(seg.image);
            }
            seg.image = nullptr;
            seg.unusable = true;
            return false;
        }
    }
    if (!seg.attached) {
        if (!XShmAttach(m_dpy, &seg.info)) {
            seg.unusable = true;
            return false;
        }
        seg.attached = true;
        seg.shown = false;
    }
    first = !seg.shown;
    seg.shown = true;
    return true;
}

void Presenter::SendDirect(HWND hwnd, Window xid, const void* pixels, const RECT& area) {
    XImage* image = nullptr;
    int width = 0, height = 0;
    {
        std::lock_guard lock(m_segments->m_mutex);
        auto it = m_segments->m_live.find(pixels);
        if (it == m_segments->m_live.end() || !it->second.attached)
            return;
        image = it->second.image;
        width = it->second.width;
        height = it->second.height;
    }
    // A segment freed meanwhile keeps its image until DropFreed, which runs under the same backend lock.
    int x0 = std::max<int>(0, area.left), y0 = std::max<int>(0, area.top);
    int x1 = std::min<int>(width, area.right), y1 = std::min<int>(height, area.bottom);
    if (x1 <= x0 || y1 <= y0)
        return;
    Put(xid, GcFor(hwnd, xid), image, true, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
}

void Presenter::Finish() {
    if (!m_waiting)
        return;
    m_waiting = false;
    // The server copies a shared put's pixels while it handles the request, and answers the round trip only
    // after it handled every request before it.
    XSync(m_dpy, False);
}

void Presenter::DropFreed() {
    std::vector<SurfaceSegments::Segment> freed;
    {
        std::lock_guard lock(m_segments->m_mutex);
        freed.swap(m_segments->m_freed);
    }
    for (auto& segment : freed) {
        if (segment.attached)
            XShmDetach(m_dpy, &segment.info);
        if (segment.image) {
            segment.image->data = nullptr;
            XDestroyImage(segment.image);
        }
    }
    if (!freed.empty())
        XFlush(m_dpy);
}

void Presenter::Forget(HWND hwnd) {
    if (auto gc = m_gcs.find(hwnd); gc != m_gcs.end()) {
        XFreeGC(m_dpy, gc->second.second);
        m_gcs.erase(gc);
    }
    auto it = m_images.find(hwnd);
    if (it == m_images.end())
        return;
    Release(*it->second);
    m_images.erase(it);
}

} // namespace platform::x11
