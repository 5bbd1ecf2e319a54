// Update regions, WM_PAINT generation, the paint protocol and window surfaces.

#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform::win {

namespace {

RECT ClientRectLocal(const Window& w) {
    return RECT{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top};
}

void WakeOwnerLocked(const Window& w) {
    auto it = Sys().queues.find(w.threadId);
    if (it != Sys().queues.end())
        it->second->Wake();
}

void InvalidateLocked(Window& w, const RECT* rect, bool erase) {
    RECT client = ClientRectLocal(w);
    RECT rc = rect ? *rect : client;
    RECT clipped;
    if (!IntersectRect(&clipped, &rc, &client))
        return;
    if (w.hasUpdate)
        UnionRect(&w.update, &w.update, &clipped);
    else
        w.update = clipped;
    w.hasUpdate = true;
    w.eraseUpdate = w.eraseUpdate || erase;
    WakeOwnerLocked(w);
}

void ValidateLocked(Window& w, const RECT* rect) {
    if (!w.hasUpdate)
        return;
    if (!rect) {
        w.hasUpdate = false;
        w.eraseUpdate = false;
        SetRectEmpty(&w.update);
        return;
    }
    RECT inter;
    if (!IntersectRect(&inter, &w.update, rect))
        return;
    if (EqualRect(&inter, &w.update)) {
        w.hasUpdate = false;
        w.eraseUpdate = false;
        SetRectEmpty(&w.update);
        return;
    }
    RECT rest; // the update stays a bounding rectangle: only a cut-off side shrinks it
    if (SubtractRect(&rest, &w.update, rect))
        w.update = rest;
}

HWND FindPaintInTreeLocked(const Window& w, DWORD threadId, HWND filter, bool underFilter) {
    if (!w.Visible() || (w.style & WS_MINIMIZE))
        return nullptr;
    bool inFilter = underFilter || !filter || w.hwnd == filter;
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
    w.ncUpdate = true;
    InvalidateLocked(w, nullptr, erase);
}

void ResizeSurfaceLocked(Window& w) {
    // A window far larger than any screen (a size read from a skin, say) keeps a bounded pixel buffer;
    // what lies beyond it is clipped away.
    static constexpr std::int64_t kMaxSide = 16384;
    const auto side = [](LONG from, LONG to) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{to} - from, 0, kMaxSide));
    };
    int width = side(w.rect.left, w.rect.right);
    int height = side(w.rect.top, w.rect.bottom);
    static constexpr std::int64_t kMaxPixels = std::int64_t{8192} * 8192;
    if (width > 0 && std::int64_t{width} * height > kMaxPixels)
        height = static_cast<int>(kMaxPixels / width);
    auto& sf = w.surface;
    if (width != sf.width || height != sf.height) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        int keepW = std::min(width, sf.width), keepH = std::min(height, sf.height);
        for (int y = 0; y < keepH; ++y)
            std::memcpy(&pixels[static_cast<size_t>(y) * static_cast<size_t>(width)],
                        &w.pixels[static_cast<size_t>(y) * static_cast<size_t>(sf.width)],
                        static_cast<size_t>(keepW) * sizeof(uint32_t));
        w.pixels.swap(pixels);
        sf.width = width;
        sf.height = height;
        sf.stride = width * static_cast<int>(sizeof(uint32_t));
        SetRectEmpty(&sf.damage);
    }
    sf.pixels = w.pixels.empty() ? nullptr : w.pixels.data();
    sf.clientOrigin = POINT{w.client.left, w.client.top};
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

namespace platform {

void WindowSurface::AddDamage(const RECT& rc) {
    RECT bounds{0, 0, width, height};
    RECT clipped;
    if (!IntersectRect(&clipped, &rc, &bounds))
        return;
    if (IsRectEmpty(&damage))
        damage = clipped;
    else
        UnionRect(&damage, &damage, &clipped);
}

WindowSurface* GetWindowSurface(HWND hwnd) {
    auto w = Find(hwnd);
    if (!w)
        return nullptr;
    return &w->surface;
}

void PresentWindowSurface(HWND hwnd, const RECT* rect) {
    auto w = Find(hwnd);
    if (!w)
        return;
    RECT damage;
    {
        std::lock_guard lock(Sys().mutex);
        if (rect)
            w->surface.AddDamage(*rect);
        damage = w->surface.damage;
        SetRectEmpty(&w->surface.damage);
    }
    if (!IsRectEmpty(&damage))
        Backend()->SurfacePresented(hwnd, damage);
}

void SetWindowDCFactory(IWindowDCFactory* factory) {
    std::lock_guard lock(Sys().mutex);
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
    if (!hwnd) {
        for (HWND h : s.topLevel)
            if (auto w = FindLocked(h))
                InvalidateWholeLocked(*w, erase);
        return TRUE;
    }
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    if (!rect)
        InvalidateWholeLocked(*w, erase);
    else
        InvalidateLocked(*w, rect, erase);
    return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN, BOOL erase) {
    return InvalidateRect(hwnd, nullptr, erase);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard lock(Sys().mutex);
    auto w = FindLocked(hwnd);
    if (!w)
        return FALSE;
    ValidateLocked(*w, rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    bool sendErase = false;
    BOOL has;
    {
        std::lock_guard lock(Sys().mutex);
        auto w = FindLocked(hwnd);
        if (!w)
            return FALSE;
        has = w->hasUpdate;
        if (rect)
            *rect = has ? w->update : RECT{0, 0, 0, 0};
        sendErase = erase && has && w->eraseUpdate;
        if (sendErase)
            w->eraseUpdate = false;
    }
    if (sendErase) {
        HDC dc = GetDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDC(hwnd, dc);
    }
    return has;
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = FindOwn(hwnd);
    if (!w)
        return FALSE;
    bool paint;
    {
        std::lock_guard lock(Sys().mutex);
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
    std::vector<HWND> targets{hwnd};
    if (flags & RDW_ALLCHILDREN) {
        std::lock_guard lock(Sys().mutex);
        for (size_t i = 0; i < targets.size(); ++i)
            if (auto tw = FindLocked(targets[i]))
                targets.insert(targets.end(), tw->children.begin(), tw->children.end());
    }
    for (HWND h : targets) {
        const RECT* r = h == hwnd && !region ? rect : nullptr;
        if (flags & RDW_INVALIDATE) {
            std::lock_guard lock(Sys().mutex);
            if (auto tw = FindLocked(h)) {
                if (flags & RDW_FRAME)
                    tw->ncUpdate = true;
                if (r)
                    InvalidateLocked(*tw, r, (flags & RDW_ERASE) != 0);
                else
                    InvalidateLocked(*tw, nullptr, (flags & RDW_ERASE) != 0);
            }
        }
        if (flags & RDW_VALIDATE)
            ValidateRect(h, r);
    }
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
    RECT update;
    bool erase, nc;
    {
        std::lock_guard lock(Sys().mutex);
        update = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
        erase = w->hasUpdate && w->eraseUpdate;
        nc = w->ncUpdate;
        w->ncUpdate = false;
        ValidateLocked(*w, nullptr);
        w->inPaint = true;
    }
    if (nc)
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = nullptr;
    if (auto* factory = platform::GetWindowDCFactory()) {
        auto* surface = platform::GetWindowSurface(hwnd);
        POINT origin = surface ? surface->clientOrigin : POINT{0, 0};
        RECT clip = update;
        OffsetRect(&clip, origin.x, origin.y);
        dc = factory->CreateWindowDC(hwnd, surface, origin, clip);
    }
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = FALSE;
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
    RECT damage = paint->rcPaint;
    {
        std::lock_guard lock(Sys().mutex);
        w->inPaint = false;
        OffsetRect(&damage, w->surface.clientOrigin.x, w->surface.clientOrigin.y);
    }
    platform::PresentWindowSurface(hwnd, IsRectEmpty(&damage) ? nullptr : &damage);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    auto* factory = platform::GetWindowDCFactory();
    if (!factory)
        return nullptr;
    if (!hwnd || hwnd == GetDesktopWindow()) {
        return factory->CreateWindowDC(nullptr, nullptr, POINT{0, 0},
                                       RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    }
    auto w = FindOwn(hwnd);
    if (!w)
        return nullptr;
    auto* surface = &w->surface;
    RECT clip;
    {
        std::lock_guard lock(Sys().mutex);
        clip = w->client;
    }
    return factory->CreateWindowDC(hwnd, surface, surface->clientOrigin, clip);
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
    return factory->CreateWindowDC(hwnd, surface, POINT{0, 0}, RECT{0, 0, surface->width, surface->height});
}

int ReleaseDC(HWND hwnd, HDC dc) {
    if (!dc)
        return 0;
    if (auto* factory = platform::GetWindowDCFactory())
        factory->ReleaseWindowDC(hwnd, dc);
    if (hwnd && hwnd != GetDesktopWindow())
        platform::PresentWindowSurface(hwnd);
    return 1;
}
