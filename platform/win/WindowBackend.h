#pragma once
// What a display backend learns from the window system and what it provides to it. The headless backend keeps
// windows in memory only; a display backend shows top-level windows and turns its own events into input
// (platform/win/Input.h). Notifications come on the thread that changed the window, without the window system's
// lock held, and only for top-level windows unless said otherwise.

#include "platform/win/WinUser.h"
#include "platform/win/WindowSurface.h"

#include <memory>
#include <string>
#include <vector>

struct NOTIFYICONDATAW;

namespace platform {

class IWindowBackend {
public:
    virtual ~IWindowBackend() = default;

    virtual void WindowCreated(HWND hwnd) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    virtual void WindowShown(HWND hwnd, bool visible) = 0;
    // New window rectangle in screen coordinates (after a move, a resize, a minimize or a maximize).
    virtual void WindowMoved(HWND hwnd, const RECT& windowRect) = 0;
    // The window now lies directly below `above` (null: it is the topmost window).
    virtual void WindowRestacked(HWND hwnd, HWND above) = 0;
    // The active top-level window changed (null: none).
    virtual void WindowActivated(HWND hwnd) = 0;
    virtual void WindowTitleChanged(HWND hwnd, const std::wstring& title) = 0;
    virtual void WindowStyleChanged(HWND hwnd, DWORD style, DWORD exStyle) = 0;
    virtual void WindowLayeredChanged(HWND hwnd, BYTE alpha, COLORREF colorKey, DWORD flags) = 0;
    virtual void WindowRegionChanged(HWND hwnd) = 0;
    // Part of a top-level window's surface changed (`damage` in surface coordinates), what its child windows
    // drew included.
    virtual void SurfacePresented(HWND hwnd, const RECT& damage) = 0;
    // Several parts at once, which a backend may show in one go.
    virtual void SurfacesPresented(HWND hwnd, const std::vector<RECT>& damage) {
        for (const RECT& rc : damage)
            SurfacePresented(hwnd, rc);
    }
    // Memory for the surface of a top-level window, `width` x `height` pixels without row padding; null leaves
    // it to the window system. Called with the window system's lock held: it may neither call into the window
    // system nor take a lock that is held around calls into it.
    virtual std::unique_ptr<SurfaceMemory> AllocateSurface(int /*width*/, int /*height*/) { return nullptr; }
    // Mouse capture moved to `hwnd` (null: released).
    virtual void CaptureChanged(HWND hwnd) = 0;

    // The pointer shape changed (a system cursor, an image cursor, or null for none).
    virtual void CursorChanged(HCURSOR) {}
    // Where the input method shows its pre-edit for `hwnd` (client coordinates): below the caret, or where
    // ImmSetCompositionWindow placed it.
    virtual void InputSpotChanged(HWND, POINT) {}
    // The native window that shows the top-level `hwnd` (an X window id), 0 when it has none: what a dialog of
    // another toolkit names as its owner, to stay above it.
    virtual unsigned long NativeWindow(HWND) { return 0; }
    // A native window of the backend's own over the client area of the child window `hwnd`, for another library
    // to draw into (a video sink): its id and the display it is on, id 0 when the backend has none. It shows
    // while `hwnd` is visible and follows it through ChildWindowChanged. Its owner releases it before `hwnd` is
    // destroyed (ReleaseNativeChild); one left over goes with its top-level window.
    struct NativeChild {
        unsigned long id{0};
        std::string display;
    };
    virtual NativeChild CreateNativeChild(HWND) { return {}; }
    virtual void ReleaseNativeChild(HWND) {}
    // A child window moved, was resized, shown or hidden: unlike the notifications above, for child windows.
    virtual void ChildWindowChanged(HWND) {}
    // A tray icon was added or changed (`icon` its whole record), or removed (null).
    virtual void TrayIconChanged(HWND /*owner*/, UINT /*id*/, const NOTIFYICONDATAW* /*icon*/) {}

    // A system move of a top-level window (a press on its caption) starts at `screenPoint`. Answer true when the
    // backend moves the window itself; false lets the window system move it with the following mouse input.
    virtual bool BeginSystemMove(HWND, POINT) { return false; }
    // A size of a top-level window by its border `hitTest` (HTLEFT ... HTBOTTOMRIGHT) starts at `screenPoint`.
    // Answer true when the backend (its window manager) sizes the window; it then reports the sizes it is given
    // through SetWindowPos, after WM_SIZING.
    virtual bool BeginSystemSize(HWND, POINT, int /*hitTest*/) { return false; }

    // The window was minimized, maximized or restored (WS_MINIMIZE and WS_MAXIMIZE of `style` tell which).
    virtual void WindowStateChanged(HWND, DWORD /*style*/) {}
    // WM_SETICON changed the window's icon.
    virtual void WindowIconChanged(HWND) {}
    // The window's modal loop began (true) or ended: its owner takes no input meanwhile, which the desktop shows
    // by passing the owner by and bringing the window forward in its place.
    virtual void WindowModalChanged(HWND, bool /*modal*/) {}

    // Native events: a backend that serves a thread's event source answers true here for that thread. While such
    // a thread waits for messages, the window system calls PumpNativeEvents and then WaitNativeEvents, which must
    // return when native events arrive, when WakeNativeWait is called for that thread (also before the wait
    // began), or after the timeout (milliseconds; negative: no limit). PumpNativeEvents handles at most the events
    // there were when it was called, so that PeekMessage always returns. PumpNativeEvents and WaitNativeEvents run
    // on the waiting thread; WakeNativeWait on any thread.
    virtual bool ServesThread(DWORD /*threadId*/) { return false; }
    virtual void PumpNativeEvents() {}
    virtual void WaitNativeEvents(int /*timeoutMs*/) {}
    virtual void WakeNativeWait(DWORD /*threadId*/) {}
};

// The backend in use; the headless backend until another is set. Set it before the first window is created.
void SetWindowBackend(std::shared_ptr<IWindowBackend> backend);
std::shared_ptr<IWindowBackend> GetWindowBackend();

// The screen the backend offers, in physical pixels. A process that is not DPI-aware works in 96-dpi
// coordinates throughout (metrics, work area, window rectangles, input); the backend multiplies them by
// WindowScale() on the screen and divides what it reads from the screen by it.
struct ScreenInfo {
    int width{1920};
    int height{1080};
    RECT workArea{0, 0, 1920, 1040};
    int dpiX{96};
    int dpiY{96};
    int bitsPerPixel{32};
    int refreshRate{60};
};
void SetScreenInfo(const ScreenInfo& screen); // sends WM_DISPLAYCHANGE to the top-level windows when it changes
ScreenInfo GetScreenInfo();
// Screen pixels per window-system pixel: dpi/96 for a process that is not DPI-aware, else 1.
double WindowScale();

} // namespace platform
