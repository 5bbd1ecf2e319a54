#pragma once
// Internal state of the window system, shared by its source files. Not for use outside platform/win.
//
// Locking: `System::mutex` (recursive) guards windows, classes and the input state; each thread queue has its own
// mutex for its messages and timers. A queue mutex may be taken while `System::mutex` is held, never the other
// way round. No lock is held while a window procedure or a backend runs; debug builds check that no window
// procedure is called with `System::mutex` held.

#include "platform/win/Input.h"
#include "platform/win/OwnedMessage.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowBackend.h"
#include "platform/win/WindowSurface.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#define ERROR_INVALID_WINDOW_HANDLE_QX 1400u
#define ERROR_CANNOT_FIND_WND_CLASS_QX 1407u
#define ERROR_CLASS_ALREADY_EXISTS_QX 1410u
#define ERROR_WINDOW_OF_OTHER_THREAD_QX 1408u
#define ERROR_INVALID_THREAD_ID_QX 1444u

namespace platform::win {

DWORD CurrentThreadId();

struct WindowClass {
    std::wstring name;
    ATOM atom{0};
    UINT style{0};
    WNDPROC proc{nullptr};
    int clsExtra{0};
    int wndExtra{0};
    HINSTANCE instance{nullptr};
    HICON icon{nullptr};
    HICON iconSmall{nullptr};
    HCURSOR cursor{nullptr};
    HBRUSH background{nullptr};
    std::vector<BYTE> extra;
};

struct Window {
    HWND hwnd{nullptr};
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc{nullptr};
    DWORD style{0};
    DWORD exStyle{0};
    HWND parent{nullptr};       // child windows only
    HWND owner{nullptr};        // top-level windows only
    HWND lastActive{nullptr};   // top-level windows: the window it owns (or itself) that was last active
    std::vector<HWND> children; // z-order, topmost first
    LONG_PTR id{0};
    LONG_PTR userData{0};
    HINSTANCE instance{nullptr};
    std::wstring text;
    RECT rect{0, 0, 0, 0};   // in the parent's client coordinates; screen coordinates for top-level windows
    RECT client{0, 0, 0, 0}; // relative to the window's top-left corner
    RECT normalRect{0, 0, 0, 0};
    bool restoreMaximized{false}; // minimized from maximized: a restore maximizes again
    bool hiddenWithOwner{false};  // hidden by ShowOwnedPopups: only its show brings the window back
    std::vector<std::pair<std::wstring, HANDLE>> props;
    std::vector<BYTE> extra;
    DWORD threadId{0};
    bool destroying{false};
    bool dead{false};
    bool created{false};

    bool hasUpdate{false};
    bool eraseUpdate{false};
    bool inPaint{false};
    bool ncUpdate{false};
    bool dialogEnded{false};
    INT_PTR dialogResult{0};
    platform::UpdateRegion update;   // client coordinates
    platform::UpdateRegion painting; // surface coordinates: what the running BeginPaint may draw
    platform::UpdateRegion pendingPresent; // top-level windows: drawn, not yet shown (surface coordinates)

    BYTE alpha{255};
    COLORREF colorKey{0};
    DWORD layeredFlags{0};
    bool perPixelAlpha{false};
    HRGN region{nullptr};
    HICON iconBig{nullptr};
    HICON iconSmall{nullptr};

    // The surface's memory, unless a backend gave it: zeroed by calloc, so that a large one takes its pages from
    // the kernel already cleared, as they are first drawn on.
    struct FreePixels {
        void operator()(uint32_t* pixels) const { std::free(pixels); }
    };
    std::unique_ptr<uint32_t[], FreePixels> pixels;
    std::unique_ptr<SurfaceMemory> given; // the surface's memory when the backend gave it
    WindowSurface surface;

    bool IsChild() const { return (style & WS_CHILD) != 0; }
    bool Visible() const { return (style & WS_VISIBLE) != 0; }
};
using WindowPtr = std::shared_ptr<Window>;

struct SentMessage {
    HWND hwnd{nullptr};
    UINT msg{0};
    WPARAM wParam{0};
    LPARAM lParam{0};
    LRESULT result{0};
    bool done{false};   // guarded by the sender's queue mutex
    bool notify{false}; // SendNotifyMessage: nobody waits
    std::shared_ptr<struct ThreadQueue> sender;
};
using SentPtr = std::shared_ptr<SentMessage>;

struct QueuedMessage {
    MSG msg{};
    MessagePayload payload;          // freed with the entry unless a retrieval hands it to the receiver
    std::optional<InputEvent> input; // raw input not yet turned into a message
    uint64_t inputSerial{0};         // finds raw input again after the queue lock was let go
    bool converting{false};          // raw input a retrieval is turning into its message right now
};

struct Timer {
    HWND hwnd{nullptr};
    UINT_PTR id{0};
    UINT interval{0};
    TIMERPROC proc{nullptr};
    DWORD due{0};
};

struct ThreadQueue {
    DWORD threadId{0};
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<QueuedMessage> posted;
    std::deque<SentPtr> sent;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId{1};
    bool quitPosted{false};
    int quitCode{0};
    bool alive{true};
    bool nativeWaiting{false};
    uint64_t wakeCount{0};
    uint64_t nextInputSerial{1};
    std::atomic<DWORD> lastActivity{0};
    std::vector<SentPtr> receiving; // sent messages being handled, innermost last (owner thread only)
    // Owner thread only:
    BYTE keyState[256]{};
    DWORD lastTime{0};
    POINT lastPos{0, 0};

    void Wake();
};
using QueuePtr = std::shared_ptr<ThreadQueue>;

struct MouseTrack {
    HWND hwnd{nullptr};
    DWORD flags{0};
    DWORD hoverTime{0};
    DWORD hoverStart{0};
    POINT hoverPoint{0, 0};
};

// The system lock: recursive, and it knows whether the calling thread holds it, so that the lock rule can be
// checked where window procedures are called.
class SystemMutex {
public:
    void lock() {
        m_mutex.lock();
        ++t_depth;
    }
    bool try_lock() {
        if (!m_mutex.try_lock())
            return false;
        ++t_depth;
        return true;
    }
    void unlock() {
        --t_depth;
        m_mutex.unlock();
    }
    // Only one system lock exists, so a count per thread is enough.
    static bool HeldByCallingThread() { return t_depth > 0; }

private:
    std::recursive_mutex m_mutex;
    static inline thread_local int t_depth{0};
};

struct System {
    SystemMutex mutex;
    std::unordered_map<HWND, WindowPtr> windows;
    std::vector<HWND> topLevel;                                   // z-order, topmost first
    std::map<std::wstring, std::shared_ptr<WindowClass>> classes; // key: lower-cased name
    ATOM nextAtom{0xC000};
    uintptr_t nextHandle{0x20000};
    std::unordered_map<DWORD, QueuePtr> queues;

    HWND focus{nullptr};
    HWND active{nullptr};
    HWND foreground{nullptr};
    HWND capture{nullptr};
    POINT cursor{0, 0};
    BYTE asyncKeys[256]{};
    std::vector<MouseTrack> tracks;

    struct Click {
        HWND hwnd{nullptr};
        MouseButton button{MouseButton::Left};
        DWORD time{0};
        POINT pt{0, 0};
        bool valid{false};
    } lastClick;

    struct SystemMove {
        HWND hwnd{nullptr};
        POINT press{0, 0};
        POINT origin{0, 0};
    } move;

    ScreenInfo screen;
    bool dpiAware{false};
    std::shared_ptr<IWindowBackend> backend;
    IWindowDCFactory* dcFactory{nullptr};
};

System& Sys();
DWORD TimerClockNow();
void WakeAllQueues();
HWND HitWindowLocked(POINT pt);
bool PointInWindowLocked(const Window& w, POINT screenPt);
HWND DesktopHandle();
// The screen in the process's own coordinates: scaled down to 96 dpi unless the process is DPI-aware.
ScreenInfo ProcessScreenLocked(const System& s);
std::shared_ptr<IWindowBackend> Backend();

// Window table (callers hold Sys().mutex).
WindowPtr FindLocked(HWND hwnd);
// Takes the lock itself.
WindowPtr Find(HWND hwnd);
// A window of the calling thread or null (with the last error set).
WindowPtr FindOwn(HWND hwnd);

QueuePtr CurrentQueue();
QueuePtr QueueOf(DWORD threadId);

// Geometry helpers (callers hold the lock).
POINT ClientOriginOnScreenLocked(const Window& w);
RECT WindowRectOnScreenLocked(const Window& w);
HWND TopLevelOfLocked(HWND hwnd);
bool IsVisibleDeepLocked(const Window& w);

// Message plumbing.
// Debug builds stop here when a window procedure is about to run with the system lock held: the procedure may
// wait for another thread that needs the lock, or re-enter the window system in a state it has not finished.
inline void AssertNoSystemLockHeld() {
    assert(!SystemMutex::HeldByCallingThread() && "a window procedure is called with the system lock held");
}
LRESULT CallProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool PostTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, MessagePayload payload = {});
void ProcessSentMessages(const QueuePtr& q);
void PushInput(const QueuePtr& q, const InputEvent& event);
// Drops the messages queued for a window of thread `threadId` (`onlyPayloads`: only those carrying a payload);
// the payloads are freed after the queue lock is let go.
void RemoveMessagesFor(HWND hwnd, DWORD threadId, bool onlyPayloads = false);
void KillTimersOf(HWND hwnd);

// Input (Input.cpp): turns a raw event into a message on the calling thread; false when nothing is to deliver.
bool ConvertInput(const QueuePtr& q, const InputEvent& event, MSG& out);
void CheckMouseLeaveLocked(POINT pt);
void ForgetWindowInput(HWND hwnd);
bool HoverDue(const QueuePtr& q, DWORD now, DWORD* nextDue);
void ActivateWindow(HWND hwnd, WORD how);
// Tells the owners of a top-level window that has just become active that the user is in it now.
void NoteActivatedLocked(System& s, HWND top);
// A press on a window under a modal dialog: the dialog the user was in comes forward instead.
void ActivateLastActivePopup(HWND disabled);
void BeginSystemMove(HWND hwnd);
// A size by the border `hitTest` (HTLEFT ... HTBOTTOMRIGHT) that the backend runs; false when it cannot.
bool BeginSystemSize(HWND hwnd, int hitTest);
void NoteRetrievedInput(const QueuePtr& q, const MSG& msg);

// Default processing shared with DefWindowProc (Window.cpp).
void DefWindowPosChanged(HWND hwnd, const WINDOWPOS& wp);
void DefWindowPosChanging(HWND hwnd, WINDOWPOS& wp);
void DefNcCalcSize(HWND hwnd, RECT& rc);
void DefSetText(HWND hwnd, LPCWSTR text);
int DefGetText(HWND hwnd, LPWSTR buffer, int maxCount);
int DefGetTextLength(HWND hwnd);
void SetIcon(HWND hwnd, WPARAM kind, HICON icon, HICON* old);
HICON GetIcon(HWND hwnd, WPARAM kind);
bool DialogEnded(HWND dialog, INT_PTR* result);

// Painting (Paint.cpp).
void InvalidateWholeLocked(Window& w, bool erase);
void ResizeSurfaceLocked(Window& w);
HWND FindPaintWindow(DWORD threadId, HWND filter);
// Shows what the calling thread's top-level windows drew since their last present.
void FlushPresents(DWORD threadId);
// A layered window of its own alpha lets clicks through where its pixel is fully transparent.
bool ClickThroughAtLocked(const Window& w, POINT screenPt);

// Starts, once, the listener through which other processes of the program reach this one's windows.
void EnsureBroadcastListener();

// The creation hook of the next CreateWindowEx on this thread (used by the MFC layer to bind its objects before
// the first message arrives).
void SetCreateHook(std::function<void(HWND)> hook);

} // namespace platform::win
