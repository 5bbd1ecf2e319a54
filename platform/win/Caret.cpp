// The caret of each thread. It is drawn straight into its window's pixels; the pixels it covered are kept, so
// that hiding it restores them, unless the window painted over it meanwhile.

#include "platform/win/Caret.h"

#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

constexpr UINT kDefaultBlinkMs = 530;

struct CaretState {
    HWND hwnd{nullptr};
    int width{1};
    int height{1};
    POINT pos{0, 0};
    int hideLevel{1}; // a new caret is hidden until ShowCaret
    bool drawn{false};
    UINT_PTR timer{0};
    RECT drawnRect{0, 0, 0, 0};      // surface coordinates of the pixels inverted
    std::vector<uint32_t> underneath; // those pixels before inverting
};

std::mutex g_lock;
std::unordered_map<DWORD, CaretState> g_carets; // by thread; each entry touched only by its own thread
UINT g_blinkMs = kDefaultBlinkMs;

// Premultiplied inverse: each colour channel goes to alpha minus itself, so the result stays valid.
uint32_t Invert(uint32_t p) {
    uint32_t a = p >> 24;
    auto ch = [&](int shift) { return (a - ((p >> shift) & 0xFF)) << shift; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

void Draw(CaretState& c) {
    platform::WindowSurface* sf = platform::GetWindowSurface(c.hwnd);
    if (!sf || !sf->pixels)
        return;
    RECT client;
    GetClientRect(c.hwnd, &client);
    RECT rc{c.pos.x, c.pos.y, c.pos.x + c.width, c.pos.y + c.height};
    IntersectRect(&rc, &rc, &client);
    OffsetRect(&rc, sf->clientOrigin.x, sf->clientOrigin.y);
    RECT bounds{0, 0, sf->width, sf->height};
    IntersectRect(&rc, &rc, &bounds);
    c.drawn = true;
    c.drawnRect = rc;
    c.underneath.clear();
    if (IsRectEmpty(&rc))
        return;
    for (LONG y = rc.top; y < rc.bottom; ++y) {
        uint32_t* row = sf->Row(y);
        for (LONG x = rc.left; x < rc.right; ++x) {
            c.underneath.push_back(row[x]);
            row[x] = Invert(row[x]);
        }
    }
    platform::PresentWindowSurface(c.hwnd, &rc);
}

void Erase(CaretState& c) {
    if (!c.drawn)
        return;
    c.drawn = false;
    platform::WindowSurface* sf = platform::GetWindowSurface(c.hwnd);
    RECT rc = c.drawnRect;
    if (!sf || !sf->pixels || IsRectEmpty(&rc) || rc.right > sf->width || rc.bottom > sf->height)
        return;
    size_t i = 0;
    for (LONG y = rc.top; y < rc.bottom; ++y) {
        uint32_t* row = sf->Row(y);
        for (LONG x = rc.left; x < rc.right; ++x, ++i)
            if (i < c.underneath.size() && row[x] == Invert(c.underneath[i]))
                row[x] = c.underneath[i];
    }
    platform::PresentWindowSurface(c.hwnd, &rc);
}

// The calling thread's caret, or null. Only the owning thread reaches its entry, so it is used unlocked.
CaretState* OwnCaret() {
    std::lock_guard lock(g_lock);
    auto it = g_carets.find(platform::win::CurrentThreadId());
    return it == g_carets.end() || !it->second.hwnd ? nullptr : &it->second;
}

void BlinkProc(HWND, UINT, UINT_PTR, DWORD) {
    CaretState* c = OwnCaret();
    if (!c || c->hideLevel > 0)
        return;
    if (!IsWindow(c->hwnd)) {
        DestroyCaret();
        return;
    }
    if (c->drawn)
        Erase(*c);
    else
        Draw(*c);
}

void RestartBlink(CaretState& c) {
    if (c.timer)
        KillTimer(nullptr, c.timer);
    c.timer = SetTimer(nullptr, 0, g_blinkMs, BlinkProc);
}

} // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP, int width, int height) {
    if (!platform::win::FindOwn(hwnd))
        return FALSE;
    DestroyCaret();
    CaretState* c;
    {
        std::lock_guard lock(g_lock);
        c = &g_carets[platform::win::CurrentThreadId()];
    }
    *c = CaretState{};
    c->hwnd = hwnd;
    c->width = width > 0 ? width : 1;
    c->height = height > 0 ? height : 1;
    RestartBlink(*c);
    return TRUE;
}

BOOL DestroyCaret() {
    CaretState* c = OwnCaret();
    if (!c)
        return FALSE;
    if (IsWindow(c->hwnd))
        Erase(*c);
    if (c->timer)
        KillTimer(nullptr, c->timer);
    std::lock_guard lock(g_lock);
    g_carets.erase(platform::win::CurrentThreadId());
    return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
    CaretState* c = OwnCaret();
    if (!c || (hwnd && hwnd != c->hwnd))
        return FALSE;
    if (c->hideLevel > 0 && --c->hideLevel == 0) {
        Draw(*c);
        RestartBlink(*c);
    }
    return TRUE;
}

BOOL HideCaret(HWND hwnd) {
    CaretState* c = OwnCaret();
    if (!c || (hwnd && hwnd != c->hwnd))
        return FALSE;
    Erase(*c);
    ++c->hideLevel;
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    CaretState* c = OwnCaret();
    if (!c)
        return FALSE;
    if (c->pos.x == x && c->pos.y == y)
        return TRUE;
    Erase(*c);
    c->pos = POINT{x, y};
    if (c->hideLevel == 0) {
        Draw(*c);
        RestartBlink(*c);
    }
    // The input method's pre-edit follows the caret.
    platform::win::Backend()->InputSpotChanged(c->hwnd, POINT{x, y + c->height});
    return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
    CaretState* c = OwnCaret();
    if (!c || !point)
        return FALSE;
    *point = c->pos;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    std::lock_guard lock(g_lock);
    return g_blinkMs;
}

BOOL SetCaretBlinkTime(UINT ms) {
    if (ms == 0)
        return FALSE;
    std::lock_guard lock(g_lock);
    g_blinkMs = ms;
    return TRUE;
}
