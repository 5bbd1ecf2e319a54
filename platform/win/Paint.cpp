// Update regions, WM_PAINT generation, the paint protocol and window surfaces.

#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace platform::win {

using platform::UpdateRegion;

namespace {

// `client` is kept relative to the window's own surface, while update regions count from the
// client area's corner, so only its size is used here.
RECT ClientRectLocal(const Window& w) {
    return RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
}

// A pending paint is a flag on the window, not a queued message. A thread asleep in its queue
// would not notice the flag, so the queue is woken; without a queue the flag simply stays set.
void WakeOwnerLocked(const Window& w) {
    auto it = Sys().queues.find(w.threadId);
    if (it != Sys().queues.end())
        it->second->Wake();
}

// `area` in client coordinates; null: the whole client area.
void InvalidateLocked(Window& w, const UpdateRegion* area, bool erase) {
    UpdateRegion add = area ? *area : UpdateRegion(ClientRectLocal(w));
    // Clipping keeps the update region inside the client area. Whatever falls wholly outside, or a
    // client area of no size, leaves the window unmarked and its thread asleep.
    add.Intersect(ClientRectLocal(w));
    if (add.Empty())
        return;
    w.update.Add(add);
    w.hasUpdate = true;
    // An erase request sticks: invalidating with erase and then without it still erases both areas
    // at the next paint.
    w.eraseUpdate = w.eraseUpdate || erase;
    WakeOwnerLocked(w);
}

// `area` in client coordinates; null: all of it.
void ValidateLocked(Window& w, const UpdateRegion* area) {
    if (!w.hasUpdate)
        return;
    if (area)
        w.update.Subtract(*area);
    else
        w.update.Clear();
    // Keeps hasUpdate true exactly while the region has something in it. A partial validation
    // leaves the erase request alone; only the last piece takes it away.
    if (w.update.Empty()) {
        w.hasUpdate = false;
        w.eraseUpdate = false;
    }
}

// The pixels of a region handle, through the drawing layer; nothing when it cannot read them.
std::optional<UpdateRegion> ReadRegion(HRGN region) {
    UpdateRegion out;
    // GetWindowDCFactory takes the system lock, so callers read the region before they lock.
    auto* factory = platform::GetWindowDCFactory();
    if (!region || !factory || !factory->ReadRegion(region, out))
        return std::nullopt;
    return out;
}

HWND FindPaintInTreeLocked(const Window& w, DWORD threadId, HWND filter, bool underFilter) {
    // A hidden or minimized window hides its whole subtree from the search, though the descendants
    // keep their update regions for later.
    if (!w.Visible() || (w.style & WS_MINIMIZE))
        return nullptr;
    // Once the filter window is reached, everything below it matches too. The windows above it are
    // only walked through: their own updates do not count.
    bool inFilter = underFilter || !filter || w.hwnd == filter;
    // The parent is tested before its children, so it paints first. The thread is compared for
    // each window, and a mismatch does not stop the descent.
    if (inFilter && w.threadId == threadId && w.hasUpdate)
        return w.hwnd;
    for (HWND c : w.children)
        if (auto cw = FindLocked(c))
            if (HWND h = FindPaintInTreeLocked(*cw, threadId, filter, inFilter))
                return h;
    return nullptr;
}

} // namespace

void InvalidateWholeLocked(Window& w, bool erase) {
    // Set apart from the update region, so the frame is repainted by the next BeginPaint even when
    // the client area is empty and gets no update of its own.
    w.ncUpdate = true;
    InvalidateLocked(w, nullptr, erase);
}

void ResizeSurfaceLocked(Window& w) {
    // A window far larger than any screen (a size read from a skin, say) keeps a bounded pixel buffer;
    // what lies beyond it is clipped away.
    static constexpr std::int64_t kMaxSide = 16384;
    const auto side = [](LONG from, LONG to) {
        // The subtraction is done in 64 bits, where two extreme LONG values cannot overflow; an
        // inverted rectangle gives 0.
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{to} - from, 0, kMaxSide));
    };
    int width = side(w.rect.left, w.rect.right);
    int height = side(w.rect.top, w.rect.bottom);
    static constexpr std::int64_t kMaxPixels = std::int64_t{8192} * 8192;
    // Both sides can be within kMaxSide and still make too large a buffer. A window of 20000 x
    // 10000 is first cut to 16384 x 10000, then to a height of 67108864 / 16384 = 4096.
    if (width > 0 && std::int64_t{width} * height > kMaxPixels)
        height = static_cast<int>(kMaxPixels / width);
    auto& sf = w.surface;
    if (width != sf.width || height != sf.height) {
        // A top-level window draws into memory its backend may show as it is.
        std::unique_ptr<SurfaceMemory> given;
        if (!w.IsChild() && width > 0 && height > 0 && Sys().backend)
            given = Sys().backend->AllocateSurface(width, height);
        decltype(w.pixels) pixels;
        // Child windows, and top-level ones whose backend gives nothing, get zeroed memory of
        // their own. A failed allocation throws before the window is touched, so the old surface
        // stays whole.
        if (!given && width > 0 && height > 0) {
            pixels.reset(static_cast<uint32_t*>(
                std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), sizeof(uint32_t))));
            if (!pixels)
                throw std::bad_alloc();
        }
        uint32_t* to = given ? given->pixels : pixels.get();
        // A surface nobody drew on is all zero, as the new one is: nothing of it needs copying.
        const bool keep = sf.handedOut && to;
        // Only the top-left part common to both sizes is kept. It is copied row by row because the
        // two widths, and so the strides, may differ.
        int keepW = keep ? std::min(width, sf.width) : 0, keepH = keep ? std::min(height, sf.height) : 0;
        for (int y = 0; y < keepH; ++y)
            std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(width), sf.Row(y),
                        static_cast<size_t>(keepW) * sizeof(uint32_t));
        // The old memory is given up only now: sf.pixels pointed into it during the copy above.
        // `to` stays good, as the swap and the move change the owner of the new memory and not its
        // address.
        w.pixels.swap(pixels);
        w.given = std::move(given);
        // The frame has moved: what was kept of the old picture there would show through as stale pixels at the
        // new edges until the window paints its frame again, which it may never do.
        const RECT client{std::clamp<LONG>(w.client.left, 0, width), std::clamp<LONG>(w.client.top, 0, height),
                          std::clamp<LONG>(w.client.right, 0, width), std::clamp<LONG>(w.client.bottom, 0, height)};
        for (int y = 0; y < keepH; ++y) {
            uint32_t* row = to + static_cast<size_t>(y) * static_cast<size_t>(width);
            // Rows above and below the new client area are frame from end to end. In the rows
            // between, only the margins are cleared: with keepW 100 and a client area from 4 to
            // 96, columns 0-3 and 96-99.
            if (y < client.top || y >= client.bottom) {
                std::fill(row, row + keepW, 0u);
                continue;
            }
            std::fill(row, row + std::min<LONG>(client.left, keepW), 0u);
            if (client.right < keepW)
                std::fill(row + client.right, row + keepW, 0u);
        }
        sf.width = width;
        sf.height = height;
        sf.stride = width * static_cast<int>(sizeof(uint32_t));
        sf.damage.Clear();
    }
    // Done even when the size is unchanged, since the client area can move inside the window. The
    // WindowSurface object stays in place while its pixel pointer may change or become null, so a
    // caller must not hold on to the pixels across a resize.
    sf.pixels = w.given ? w.given->pixels : w.pixels.get();
    sf.clientOrigin = POINT{w.client.left, w.client.top};
}

void FlushPresents(DWORD threadId) {
    std::vector<std::pair<HWND, std::vector<RECT>>> due;
    {
        auto& s = Sys();
        // The areas are taken and cleared under the lock, so each is presented once; the backend
        // is called after it is released and is free to call functions such as ComposeWindowArea
        // that lock again.
        std::lock_guard lock(s.mutex);
        for (HWND h : s.topLevel)
            if (auto w = FindLocked(h); w && w->threadId == threadId && !w->pendingPresent.Empty()) {
                due.emplace_back(h, w->pendingPresent.Rects());
                w->pendingPresent.Clear();
            }
    }
    auto backend = Backend();
    for (auto& [hwnd, rects] : due)
        backend->SurfacesPresented(hwnd, rects);
}

bool ClickThroughAtLocked(const Window& w, POINT screenPt) {
    if (!(w.exStyle & WS_EX_LAYERED) || !w.perPixelAlpha || !w.surface.pixels)
        return false;
    RECT rc = WindowRectOnScreenLocked(w);
    int x = screenPt.x - rc.left, y = screenPt.y - rc.top;
    // A point outside the surface has no pixel to ask, so it counts as a hit on the window.
    if (x < 0 || y < 0 || x >= w.surface.width || y >= w.surface.height)
        return false;
    // The top byte is alpha: 0x00FFFFFF lets the click through, 0x01000000 does not.
    return (w.surface.Row(y)[x] >> 24) == 0;
}

HWND FindPaintWindow(DWORD threadId, HWND filter) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    for (HWND h : s.topLevel)
        if (auto w = FindLocked(h))
            if (HWND found = FindPaintInTreeLocked(*w, threadId, filter, false))
                return found;
    return nullptr;
}

} // namespace platform::win

using namespace platform::win;
using platform::UpdateRegion;

namespace platform {

void WindowSurface::AddDamage(const UpdateRegion& area) {
    UpdateRegion clipped = area;
    // Clipped here, so that reading the damage later never leads outside the pixel buffer.
    clipped.Intersect(RECT{0, 0, width, height});
    damage.Add(clipped);
}

WindowSurface* GetWindowSurface(HWND hwnd) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return nullptr;
    // From now on someone may draw on the surface, so ResizeSurfaceLocked has to carry its picture
    // over. The returned pointer leads into the window object and is of no use once that is gone.
    w->surface.handedOut = true;
    return &w->surface;
}

namespace {

// The top-level window of `w`, with where `w`'s surface pixel (0, 0) lies in that window's surface.
WindowPtr TopLevelWithOffsetLocked(WindowPtr w, POINT& offset) {
    offset = POINT{0, 0};
    while (w && w->IsChild()) {
        auto parent = FindLocked(w->parent);
        if (!parent)
            return nullptr;
        // A child's rect counts from its parent's client area, which itself starts inside the
        // parent's surface. A child at (10, 20) in a parent whose client area starts at (4, 23)
        // gives (14, 43); deeper levels add up. A missing parent ends the walk with null.
        offset.x += parent->client.left + w->rect.left;
        offset.y += parent->client.top + w->rect.top;
        w = parent;
    }
    return w;
}

bool PaintPendingLocked(DWORD threadId) {
    for (HWND h : Sys().topLevel)
        if (auto w = FindLocked(h))
            if (FindPaintInTreeLocked(*w, threadId, nullptr, false))
                return true;
    return false;
}

} // namespace

void PresentWindowSurface(HWND hwnd, const UpdateRegion& area) {
    DWORD thread;
    bool flush;
    {
        std::lock_guard lock(Sys().mutex);
        auto w = FindLocked(hwnd);
        if (!w)
            return;
        w->surface.AddDamage(area);
        UpdateRegion damage;
        // The swap takes the new area together with what was drawn before and leaves the surface's
        // damage empty. An empty `area` therefore still shows whatever has been recorded.
        std::swap(damage, w->surface.damage);
        POINT offset;
        if (auto top = TopLevelWithOffsetLocked(w, offset); top && !damage.Empty()) {
            damage.Offset(offset.x, offset.y);
            // A child may stick out of its top-level window; that part is never shown. What
            // remains is collected on the top-level window, as the backend is told about those
            // alone.
            damage.Intersect(RECT{0, 0, top->surface.width, top->surface.height});
            top->pendingPresent.Add(damage);
        }
        thread = w->threadId;
        // A burst of paints is shown at once: while windows of the thread still have to paint, what the
        // others drew waits for them.
        flush = !PaintPendingLocked(thread);
    }
    // FlushPresents takes the lock itself and calls the backend, so it runs after the block above
    // has let go.
    if (flush)
        win::FlushPresents(thread);
}

void PresentWindowSurface(HWND hwnd, const RECT* rect) {
    PresentWindowSurface(hwnd, rect ? UpdateRegion(*rect) : UpdateRegion());
}

namespace {

void CopyRow(uint32_t* __restrict to, const uint32_t* __restrict from, int count, bool opaque) {
    if (!opaque) {
        std::memcpy(to, from, static_cast<size_t>(count) * 4);
        return;
    }
    // Opaque output gets full alpha whatever the surface holds: 0x00123456 becomes 0xFF123456.
    for (int i = 0; i < count; ++i)
        to[i] = from[i] | 0xFF000000u;
}

void CopySurfaceRect(const WindowSurface& sf, POINT origin, const RECT& rc, uint32_t* out, int outStride, bool opaque) {
    // `rc` and `origin` are both in output coordinates. With an origin of x = -10 and rc.left = 0,
    // copying starts at output column 0 from surface column 10.
    int x0 = std::max<int>(rc.left, origin.x), x1 = std::min<int>(rc.right, origin.x + sf.width);
    int y0 = std::max<int>(rc.top, origin.y), y1 = std::min<int>(rc.bottom, origin.y + sf.height);
    // A negative width has to be caught here, as CopyRow would turn it into a huge size; an empty
    // range of rows just ends the loop. outStride counts bytes, x0 counts pixels.
    if (x1 > x0)
        for (int y = y0; y < y1; ++y)
            CopyRow(reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                                static_cast<std::ptrdiff_t>(y) * outStride) +
                        x0,
                    sf.Row(y - origin.y) + (x0 - origin.x), x1 - x0, opaque);
}

// Copies the part of `w`'s surface inside `area` (top-level coordinates, with `w` at `origin`), then its
// visible children bottom to top.
void ComposeLocked(const Window& w, POINT origin, const RECT& area, uint32_t* out, int outStride, bool opaque) {
    struct Child {
        const Window* window;
        POINT at;
        RECT inside;
    };
    std::vector<Child> shown;
    std::vector<RECT> covered;
    // The child list runs from top to bottom, so it is read backwards: the lower siblings are
    // copied first and the upper ones overwrite them.
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
        auto c = FindLocked(*it);
        if (!c || !c->Visible())
            continue;
        POINT at{origin.x + w.client.left + c->rect.left, origin.y + w.client.top + c->rect.top};
        RECT box{at.x, at.y, at.x + c->surface.width, at.y + c->surface.height};
        RECT inside;
        if (IntersectRect(&inside, &box, &area)) {
            // The clipped rectangle becomes the child's own area in the recursion, which keeps
            // grandchildren inside their parent.
            shown.push_back(Child{c.get(), at, inside});
            covered.push_back(inside);
        }
    }
    if (w.surface.pixels) {
        if (covered.empty()) {
            CopySurfaceRect(w.surface, origin, area, out, outStride, opaque);
        } else {
            // What the children cover is not copied twice.
            UpdateRegion own(area);
            own.Subtract(UpdateRegion::FromRects(covered));
            for (const RECT& rc : own.Rects())
                CopySurfaceRect(w.surface, origin, rc, out, outStride, opaque);
        }
    }
    for (const Child& c : shown)
        ComposeLocked(*c.window, c.at, c.inside, out, outStride, opaque);
}

} // namespace

bool ComposeWindowArea(HWND top, const RECT& area, uint32_t* out, int outStride, bool opaque) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(top);
    if (!w)
        return false;
    RECT all{0, 0, w->surface.width, w->surface.height};
    RECT inside;
    // The area must lie wholly inside the surface; an empty one or one sticking out is refused
    // before anything is written. For (100, 50)-(300, 150) the window is then placed at (-100,
    // -50) and an output of 200 x 100 is filled.
    if (!IntersectRect(&inside, &all, &area) || !EqualRect(&inside, &area))
        return false;
    // Moved so that the area's top-left lands on out[0]; only pixels inside the area are written.
    ComposeLocked(*w, POINT{-area.left, -area.top}, RECT{0, 0, area.right - area.left, area.bottom - area.top}, out,
                  outStride, opaque);
    return true;
}

UpdateRegion ChildWindowsOver(HWND top, const RECT& area) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(top);
    if (!w)
        return {};
    std::vector<RECT> covered;
    for (HWND h : w->children) {
        auto c = FindLocked(h);
        if (!c || !c->Visible())
            continue;
        // As ComposeLocked places it; its own children stay inside it.
        const POINT at{w->client.left + c->rect.left, w->client.top + c->rect.top};
        const RECT box{at.x, at.y, at.x + c->surface.width, at.y + c->surface.height};
        RECT inside;
        if (IntersectRect(&inside, &box, &area))
            covered.push_back(inside);
    }
    // Overlapping siblings merge into one region, in the surface coordinates of `top`.
    return UpdateRegion::FromRects(covered);
}

bool HasPerPixelAlpha(HWND hwnd) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    // The setting alone is not enough: SetPerPixelAlpha stores it for any window, but it takes
    // effect only with the layered style.
    return w && (w->exStyle & WS_EX_LAYERED) && w->perPixelAlpha;
}

void SetPerPixelAlpha(HWND hwnd, bool perPixel) {
    std::lock_guard lock(Sys().mutex);
    if (auto w = FindLocked(hwnd))
        w->perPixelAlpha = perPixel;
}

void SetWindowDCFactory(IWindowDCFactory* factory) {
    std::lock_guard lock(Sys().mutex);
    // Kept as a plain pointer and not deleted here, so the factory has to outlive its use. With
    // null, GetDC and BeginPaint give no device context.
    Sys().dcFactory = factory;
}

IWindowDCFactory* GetWindowDCFactory() {
    std::lock_guard lock(Sys().mutex);
    return Sys().dcFactory;
}

} // namespace platform

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    // Without a window all top-level windows are invalidated whole and `rect` is ignored; their
    // children are not marked.
    if (!hwnd) {
        for (HWND h : s.topLevel)
            if (auto w = FindLocked(h))
                InvalidateWholeLocked(*w, erase);
        return TRUE;
    }
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    // No rectangle means the frame as well, while a given rectangle, even one covering the whole
    // client area, leaves the frame alone.
    if (!rect) {
        InvalidateWholeLocked(*w, erase);
    } else {
        UpdateRegion area(*rect);
        InvalidateLocked(*w, &area, erase);
    }
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (!region || !hwnd)
        return InvalidateRect(hwnd, nullptr, erase);
    auto area = ReadRegion(region);
    if (!area)
        return FALSE;
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    InvalidateLocked(*w, &*area, erase);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    if (rect) {
        UpdateRegion area(*rect);
        ValidateLocked(*w, &area);
    } else {
        // Clears the client update only; a pending frame repaint stays for the next BeginPaint.
        ValidateLocked(*w, nullptr);
    }
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    if (!region)
        return ValidateRect(hwnd, nullptr);
    auto area = ReadRegion(region);
    if (!area)
        return FALSE;
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    ValidateLocked(*w, &*area);
    return TRUE;
}

namespace {

// The update region (client coordinates), after sending WM_ERASEBKGND when asked and pending.
std::optional<UpdateRegion> TakeUpdateForQuery(HWND hwnd, BOOL erase) {
    bool sendErase = false;
    UpdateRegion update;
    {
        std::lock_guard lock(Sys().mutex);
        auto w = FindLocked(hwnd);
        if (!w)
            return std::nullopt;
        // Taken before WM_ERASEBKGND is sent, so the caller gets what was pending when it asked.
        // The region is not validated: WM_PAINT still follows.
        update = w->update;
        sendErase = erase && w->hasUpdate && w->eraseUpdate;
        // Cleared before the message goes out, so that a query or BeginPaint inside the handler
        // does not erase a second time.
        if (sendErase)
            w->eraseUpdate = false;
    }
    if (sendErase) {
        HDC dc = GetDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
    }
    return update;
}

} // namespace

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    auto update = TakeUpdateForQuery(hwnd, erase);
    if (!update)
        return FALSE;
    if (rect)
        *rect = update->Bounds();
    return !update->Empty();
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase) {
    // The region kinds of the drawing layer: error, empty, one rectangle, more.
    enum : int { kError = 0, kNull = 1, kSimple = 2, kComplex = 3 };
    auto* factory = platform::GetWindowDCFactory();
    // Checked before the update is taken, so that a call bound to fail does not use up the pending
    // erase.
    if (!region || !factory)
        return kError;
    auto update = TakeUpdateForQuery(hwnd, erase);
    if (!update || !factory->WriteRegion(region, *update))
        return kError;
    int n = update->RectCount();
    return n == 0 ? kNull : n == 1 ? kSimple : kComplex;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = FindOwn(hwnd);
    if (!w)
        return FALSE;
    bool paint;
    {
        std::lock_guard lock(Sys().mutex);
        // A window hidden by itself or by a parent keeps its update for when it is shown. The
        // message is sent after the lock is released and goes straight to the window procedure, so
        // the painting is done on return.
        paint = w->hasUpdate && IsVisibleDeepLocked(*w);
    }
    if (paint)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    auto w = Find(hwnd);
    if (!w)
        return FALSE;
    // The area of the window itself; children get all of theirs.
    std::optional<UpdateRegion> area;
    // A region wins over a rectangle when both are given, and one that cannot be read stops the
    // call before any window is marked.
    if (region) {
        area = ReadRegion(region);
        if (!area)
            return FALSE;
    } else if (rect) {
        area = UpdateRegion(*rect);
    }
    std::vector<HWND> targets{hwnd};
    if (flags & RDW_ALLCHILDREN) {
        std::lock_guard lock(Sys().mutex);
        // The list grows while it is walked, which brings in all descendants, parents before
        // children. An index is used because inserting would invalidate iterators.
        for (size_t i = 0; i < targets.size(); ++i)
            if (auto tw = FindLocked(targets[i]))
                targets.insert(targets.end(), tw->children.begin(), tw->children.end());
    }
    for (HWND h : targets) {
        const UpdateRegion* a = h == hwnd && area ? &*area : nullptr;
        std::lock_guard lock(Sys().mutex);
        auto tw = FindLocked(h);
        if (!tw)
            continue;
        if (flags & RDW_INVALIDATE) {
            if (flags & RDW_FRAME)
                tw->ncUpdate = true;
            InvalidateLocked(*tw, a, (flags & RDW_ERASE) != 0);
        }
        if (flags & RDW_VALIDATE)
            ValidateLocked(*tw, a);
    }
    // Painting starts only after all targets are marked. A handler may destroy windows still on
    // the list; they are looked up again by handle.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
        for (HWND h : targets)
            UpdateWindow(h);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint)
        return nullptr;
    std::memset(paint, 0, sizeof(*paint));
    auto w = FindOwn(hwnd);
    if (!w)
        return nullptr;
    UpdateRegion update;
    bool erase, nc;
    POINT origin;
    {
        std::lock_guard lock(Sys().mutex);
        update = w->update;
        erase = w->hasUpdate && w->eraseUpdate;
        nc = w->ncUpdate;
        w->ncUpdate = false;
        // Validated before any message is sent or anything drawn: what is invalidated during the
        // painting then stays pending for another WM_PAINT instead of being lost at EndPaint.
        ValidateLocked(*w, nullptr);
        w->inPaint = true;
        origin = w->surface.clientOrigin;
        // Kept in surface coordinates for EndPaint, which presents it as damage.
        w->painting = update;
        w->painting.Offset(origin.x, origin.y);
    }
    if (nc)
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = nullptr;
    if (auto* factory = platform::GetWindowDCFactory()) {
        UpdateRegion clip = update;
        // The clip is in surface coordinates, while rcPaint stays in client ones: (0, 0)-(50, 50)
        // with the client area at (4, 23) clips to (4, 23)-(54, 73).
        clip.Offset(origin.x, origin.y);
        dc = factory->CreateWindowDC(hwnd, platform::GetWindowSurface(hwnd), origin, clip);
    }
    paint->hdc = dc;
    paint->rcPaint = update.Bounds();
    paint->fErase = FALSE;
    // fErase is TRUE only when an erase was due and the handler returned 0, which leaves the
    // background to the caller.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    auto w = FindOwn(hwnd);
    if (!w || !paint)
        return FALSE;
    if (paint->hdc)
        if (auto* factory = platform::GetWindowDCFactory())
            factory->ReleaseWindowDC(hwnd, paint->hdc);
    UpdateRegion damage;
    {
        std::lock_guard lock(Sys().mutex);
        w->inPaint = false;
        // The whole area taken by BeginPaint is presented, whether or not all of it was drawn on.
        // The swap empties it, so a repeated EndPaint does not present it again.
        std::swap(damage, w->painting);
    }
    platform::PresentWindowSurface(hwnd, damage);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    auto* factory = platform::GetWindowDCFactory();
    if (!factory)
        return nullptr;
    if (!hwnd || hwnd == GetDesktopWindow()) {
        return factory->CreateWindowDC(
            nullptr, nullptr, POINT{0, 0},
            UpdateRegion(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}));
    }
    auto w = FindOwn(hwnd);
    if (!w)
        return nullptr;
    auto* surface = &w->surface;
    RECT clip;
    {
        std::lock_guard lock(Sys().mutex);
        // `client` is already in surface coordinates, so it serves as the clip unchanged and keeps
        // drawing off the frame.
        clip = w->client;
        surface->handedOut = true;
    }
    return factory->CreateWindowDC(hwnd, surface, surface->clientOrigin, UpdateRegion(clip));
}

HDC GetWindowDC(HWND hwnd) {
    auto* factory = platform::GetWindowDCFactory();
    if (!factory)
        return nullptr;
    if (!hwnd)
        return GetDC(nullptr);
    auto w = FindOwn(hwnd);
    if (!w)
        return nullptr;
    auto* surface = &w->surface;
    {
        std::lock_guard lock(Sys().mutex);
        surface->handedOut = true;
    }
    // Origin (0, 0) and a clip of the full surface open the frame to drawing, which GetDC leaves
    // out.
    return factory->CreateWindowDC(hwnd, surface, POINT{0, 0},
                                   UpdateRegion(RECT{0, 0, surface->width, surface->height}));
}

int ReleaseDC(HWND hwnd, HDC dc) {
    if (!dc)
        return 0;
    if (auto* factory = platform::GetWindowDCFactory())
        factory->ReleaseWindowDC(hwnd, dc);
    // No area is passed, so this shows the damage recorded on the surface. A desktop context was
    // made without a surface and has nothing to present.
    if (hwnd && hwnd != GetDesktopWindow())
        platform::PresentWindowSurface(hwnd);
    return 1;
}
