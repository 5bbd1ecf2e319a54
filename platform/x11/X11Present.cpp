#include "platform/x11/X11Present.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <vector>

namespace platform::x11 {

struct Presenter::Image {
    XImage* image{nullptr};
    XShmSegmentInfo segment{};
    bool shared{false};
    std::vector<uint32_t> plain; // the pixels when not shared
    GC gc{nullptr};
    Window gcWindow{0};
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

bool AttachSegment(Display* dpy, XShmSegmentInfo& segment, size_t bytes) {
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0)
        return false;
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    segment.readOnly = False;
    if (!XShmAttach(dpy, &segment)) {
        shmdt(segment.shmaddr);
        shmctl(segment.shmid, IPC_RMID, nullptr);
        return false;
    }
    // The segment goes away once both sides detached.
    XSync(dpy, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return true;
}

} // namespace

Presenter::Presenter(Display* dpy) : m_dpy(dpy) {
    m_shared = ProbeSharedMemory();
}

Presenter::~Presenter() {
    for (auto& [hwnd, image] : m_images)
        Release(*image);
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
    if (img.gc)
        XFreeGC(m_dpy, img.gc);
    if (img.shared) {
        XShmDetach(m_dpy, &img.segment);
        XSync(m_dpy, False); // the server reads the segment no more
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

void Presenter::Send(HWND hwnd, Window xid, const RECT& area) {
    auto it = m_images.find(hwnd);
    if (it == m_images.end())
        return;
    Image& img = *it->second;
    int x0 = std::max<int>(0, area.left), y0 = std::max<int>(0, area.top);
    int x1 = std::min<int>(img.width, area.right), y1 = std::min<int>(img.height, area.bottom);
    if (x1 <= x0 || y1 <= y0)
        return;
    if (!img.gc || img.gcWindow != xid) {
        if (img.gc)
            XFreeGC(m_dpy, img.gc);
        img.gc = XCreateGC(m_dpy, xid, 0, nullptr);
        img.gcWindow = xid;
    }
    const auto w = static_cast<unsigned>(x1 - x0), h = static_cast<unsigned>(y1 - y0);
    // Later presents may write the segment while the server still reads an earlier rectangle; the server
    // then shows pixels newer than asked, and the present that wrote them sends them again.
    if (img.shared)
        XShmPutImage(m_dpy, xid, img.gc, img.image, x0, y0, x0, y0, w, h, False);
    else
        XPutImage(m_dpy, xid, img.gc, img.image, x0, y0, x0, y0, w, h);
}

void Presenter::Forget(HWND hwnd) {
    auto it = m_images.find(hwnd);
    if (it == m_images.end())
        return;
    Release(*it->second);
    m_images.erase(it);
}

} // namespace platform::x11
