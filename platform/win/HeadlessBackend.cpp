/*
 * Turns screen points, key codes and milliseconds into input events and clock steps, and reads
 * windows back as pixels. An injected event waits in the queue of its target's thread and becomes
 * a message when that thread retrieves it, so a caller pumps between an input and the check of its
 * effect. Captures copy surfaces under the system lock; saving hands such a copy to cairo.
 */
#include "platform/win/HeadlessBackend.h"

#include "platform/win/WindowSystem.h"

#include <cairo.h>

using namespace platform::win;

namespace platform::headless {

namespace {

void Inject(InputEvent::Kind kind, POINT pt, MouseButton button = MouseButton::Left) {
    InputEvent ev;
    ev.kind = kind;
    ev.pt = pt;
    ev.button = button;
    InjectInput(ev);
}

void InjectKey(InputEvent::Kind kind, UINT vk) {
    InputEvent ev;
    ev.kind = kind;
    ev.vk = vk;
    InjectInput(ev);
}

// Copies the window's surface to `out` at `offset`, then recurses into the children. The child
// list is copied under the lock and walked without it, so a child destroyed in between fails its
// lookup and is skipped.
void Compose(HWND hwnd, Image& out, POINT offset) {
    std::vector<HWND> children;
    {
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        auto w = FindLocked(hwnd);
        if (!w)
            return;
        const auto& sf = w->surface;
        for (int y = 0; y < sf.height; ++y) {
            int ty = offset.y + y;
            if (ty < 0 || ty >= out.height)
                continue;
            for (int x = 0; x < sf.width; ++x) {
                int tx = offset.x + x;
                if (tx < 0 || tx >= out.width)
                    continue;
                // A plain copy without blending: a child's transparent pixels replace the
                // parent's.
                out.pixels[static_cast<size_t>(ty) * static_cast<size_t>(out.width) + tx] = sf.Row(y)[x];
            }
        }
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) // bottom to top
            children.push_back(*it);
        // Child rectangles count from the parent's client corner: a client.left of 3 and a child's
        // rect.left of 10 put the child 13 pixels right of the parent's edge.
        offset.x += w->client.left;
        offset.y += w->client.top;
    }
    for (HWND c : children) {
        RECT rc;
        {
            std::lock_guard lock(Sys().mutex);
            auto cw = FindLocked(c);
            if (!cw || !cw->Visible())
                continue;
            rc = cw->rect;
        }
        Compose(c, out, POINT{offset.x + rc.left, offset.y + rc.top});
    }
}

} // namespace

void MouseMove(POINT screen) {
    Inject(InputEvent::Kind::MouseMove, screen);
}
void MouseDown(POINT screen, MouseButton button) {
    Inject(InputEvent::Kind::ButtonDown, screen, button);
}
void MouseUp(POINT screen, MouseButton button) {
    Inject(InputEvent::Kind::ButtonUp, screen, button);
}
void Click(POINT screen, MouseButton button) {
    MouseDown(screen, button);
    MouseUp(screen, button);
}

void Wheel(POINT screen, int delta) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::Wheel;
    ev.pt = screen;
    ev.wheelDelta = delta;
    InjectInput(ev);
}

void KeyDown(UINT vk) {
    InjectKey(InputEvent::Kind::KeyDown, vk);
}
void KeyUp(UINT vk) {
    InjectKey(InputEvent::Kind::KeyUp, vk);
}
void KeyPress(UINT vk) {
    KeyDown(vk);
    KeyUp(vk);
}

void TypeChar(wchar_t ch) {
    InputEvent ev;
    ev.kind = InputEvent::Kind::Char;
    ev.ch = ch;
    InjectInput(ev);
}

void AdvanceClock(DWORD ms) {
    AdvanceTimerClock(ms);
}

void HoldClock(bool held) {
    HoldTimerClock(held);
}

int PumpMessages(int limit) {
    MSG msg;
    int n = 0;
    while (n < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The quit goes back to the queue so that an outer message loop still ends; it is not
            // counted.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        ++n;
    }
    return n;
}

Image CaptureWindow(HWND hwnd) {
    Image img;
    {
        std::lock_guard lock(Sys().mutex);
        auto w = FindLocked(hwnd);
        if (!w)
            return img;
        img.width = w->surface.width;
        img.height = w->surface.height;
    }
    // Compose clips to these dimensions, so a surface resized after the lock was released cannot
    // write past the buffer.
    img.pixels.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
    Compose(hwnd, img, POINT{0, 0});
    return img;
}

bool SaveWindowPng(HWND hwnd, const std::string& path) {
    Image img = CaptureWindow(hwnd);
    if (img.width <= 0 || img.height <= 0)
        return false;
    // cairo borrows the pixels without copying them, so `img` must outlive the surface; a row
    // takes width * 4 bytes.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(img.pixels.data()), CAIRO_FORMAT_ARGB32,
                                            img.width, img.height, img.width * static_cast<int>(sizeof(uint32_t)));
    bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
              cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace platform::headless
