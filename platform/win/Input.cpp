// Input state and routing: cursor, key state, focus, activation, capture, mouse tracking, the system move, and
// the turning of raw input into window messages.

#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <tuple>

namespace platform::win {

namespace {

constexpr DWORD kDoubleClickMs = 500;
// IsDoubleClick allows half of this plus one on either side: 4 / 2 + 1 = 3 pixels in x and in y.
constexpr int kDoubleClickDistance = 4;
constexpr DWORD kDefaultHoverMs = 400;
constexpr int kHoverDistance = 4;
// The bit lies above the MK_ flags, so both fit in one word: InjectInput sets it and
// FillKeyMessage reads it.
constexpr WORD kAltDown = 0x8000; // in InputEvent::keys of key events

// Key messages carry the side-neutral code in wParam; the side survives in the scan code and the
// extended bit.
UINT GenericKey(UINT vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

// Keys whose lParam gets bit 24. The bit tells apart keys that share a scan code, such as the two
// Control keys, both 0x1D in ScanCode.
bool ExtendedKey(UINT vk) {
    switch (vk) {
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
        return true;
    default:
        return false;
    }
}

// Scan codes count along the keyboard's rows, not the alphabet. 'D' is at index 2 of the second
// row, so it gives 0x1E + 2 = 0x20; '5' gives 0x02 + 4 = 0x06. Keys not listed give 0.
UINT ScanCode(UINT vk) {
    static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const UINT starts[] = {0x10, 0x1E, 0x2C};
    if (vk >= 'A' && vk <= 'Z')
        for (int r = 0; r < 3; ++r)
            for (const char* p = rows[r]; *p; ++p)
                if (static_cast<UINT>(*p) == vk)
                    return starts[r] + static_cast<UINT>(p - rows[r]);
    if (vk >= '1' && vk <= '9')
        return 0x02 + (vk - '1');
    if (vk >= VK_F1 && vk <= VK_F10)
        return 0x3B + (vk - VK_F1);
    switch (vk) {
    case '0':
        return 0x0B;
    case VK_ESCAPE:
        return 0x01;
    case VK_BACK:
        return 0x0E;
    case VK_TAB:
        return 0x0F;
    case VK_RETURN:
        return 0x1C;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return 0x1D;
    case VK_SHIFT:
    case VK_LSHIFT:
        return 0x2A;
    case VK_RSHIFT:
        return 0x36;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        return 0x38;
    case VK_SPACE:
        return 0x39;
    case VK_F11:
        return 0x57;
    case VK_F12:
        return 0x58;
    case VK_HOME:
        return 0x47;
    case VK_UP:
        return 0x48;
    case VK_PRIOR:
        return 0x49;
    case VK_LEFT:
        return 0x4B;
    case VK_RIGHT:
        return 0x4D;
    case VK_END:
        return 0x4F;
    case VK_DOWN:
        return 0x50;
    case VK_NEXT:
        return 0x51;
    case VK_INSERT:
        return 0x52;
    case VK_DELETE:
        return 0x53;
    default:
        return 0;
    }
}

// Bit 0x80 means down and bit 0x01 is the toggle, which flips just on the change from up to down,
// so auto-repeat leaves it alone. From 0x00: press 0x81, release 0x01, press 0x80, release 0x00.
void SetKey(BYTE* state, UINT vk, bool down) {
    vk &= 0xFF;
    if (down) {
        if (!(state[vk] & 0x80))
            state[vk] ^= 0x01;
        state[vk] |= 0x80;
    } else {
        state[vk] &= static_cast<BYTE>(~0x80);
    }
}

UINT ButtonKey(MouseButton b) {
    switch (b) {
    case MouseButton::Left:
        return VK_LBUTTON;
    case MouseButton::Right:
        return VK_RBUTTON;
    case MouseButton::Middle:
        return VK_MBUTTON;
    case MouseButton::X1:
        return VK_XBUTTON1;
    case MouseButton::X2:
        return VK_XBUTTON2;
    }
    return VK_LBUTTON;
}

bool IsMouseButtonKey(UINT vk) {
    return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == VK_XBUTTON1 || vk == VK_XBUTTON2;
}

bool IsXButton(MouseButton b) {
    return b == MouseButton::X1 || b == MouseButton::X2;
}

// Builds the MK_ flags from the state at injection time, not from a thread's queue. It reads the
// side-neutral Shift and Control entries, which is why InjectInput keeps those up to date. The
// caller holds the system lock.
WORD MouseKeysLocked(const System& s) {
    WORD k = 0;
    if (s.asyncKeys[VK_LBUTTON] & 0x80)
        k |= MK_LBUTTON;
    if (s.asyncKeys[VK_RBUTTON] & 0x80)
        k |= MK_RBUTTON;
    if (s.asyncKeys[VK_MBUTTON] & 0x80)
        k |= MK_MBUTTON;
    if (s.asyncKeys[VK_XBUTTON1] & 0x80)
        k |= MK_XBUTTON1;
    if (s.asyncKeys[VK_XBUTTON2] & 0x80)
        k |= MK_XBUTTON2;
    if (s.asyncKeys[VK_SHIFT] & 0x80)
        k |= MK_SHIFT;
    if (s.asyncKeys[VK_CONTROL] & 0x80)
        k |= MK_CONTROL;
    return k;
}

bool OwnThread(HWND h) {
    auto w = FindLocked(h);
    return w && w->threadId == CurrentThreadId();
}

// Without a focus window, keys and the wheel go to the active window; FillKeyMessage then turns
// the keys into their WM_SYS forms.
HWND KeyTargetLocked(const System& s) {
    return s.focus ? s.focus : s.active;
}

LPARAM ClientPoint(HWND hwnd, POINT screen) {
    ScreenToClient(hwnd, &screen);
    // The cast to WORD keeps the low 16 bits: x = -5 is stored as 0xFFFB, and a receiver must read
    // it as a signed short to get -5 back. Negative values are normal while the mouse is captured.
    return MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
}

bool InClientOnScreenLocked(const Window& w, POINT pt) {
    POINT o = ClientOriginOnScreenLocked(w);
    RECT c{o.x, o.y, o.x + w.client.right - w.client.left, o.y + w.client.bottom - w.client.top};
    return PtInRect(&c, pt) != FALSE;
}

// The move is cleared under the lock and the message sent after it, so the window's handler finds
// no move in progress and may begin another.
void EndSystemMove() {
    HWND h;
    {
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        h = s.move.hwnd;
        s.move.hwnd = nullptr;
    }
    if (h)
        Send(h, WM_EXITSIZEMOVE, 0, 0);
}

} // namespace

// Runs on each injected move or button event and checks the tracking requests against the new
// point: it posts leaves that are due and restarts hovers that moved too far. The caller holds the
// system lock.
void CheckMouseLeaveLocked(POINT pt) {
    auto& s = Sys();
    HWND hit = HitWindowLocked(pt);
    DWORD now = TimerClockNow();
    for (auto it = s.tracks.begin(); it != s.tracks.end();) {
        auto w = FindLocked(it->hwnd);
        if (!w) {
            it = s.tracks.erase(it);
            continue;
        }
        if (it->flags & TME_LEAVE) {
            bool nonClient = (it->flags & TME_NONCLIENT) != 0;
            // Client tracking wants the point in the client area, non-client tracking wants it on
            // the window but outside that area. In both cases a window lying on top counts as
            // having left.
            bool inside =
                hit == it->hwnd && (nonClient ? !InClientOnScreenLocked(*w, pt) : InClientOnScreenLocked(*w, pt));
            if (!inside) {
                PostTo(it->hwnd, nonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
                // A leave is reported once; the window must ask again through TrackMouseEvent for
                // the next one.
                it->flags &= ~static_cast<DWORD>(TME_LEAVE | TME_NONCLIENT);
            }
        }
        // The hover time starts over after a move of more than 4 pixels on one axis from the
        // remembered point; smaller jitter lets it run on.
        if ((it->flags & TME_HOVER) && (std::abs(pt.x - it->hoverPoint.x) > kHoverDistance ||
                                        std::abs(pt.y - it->hoverPoint.y) > kHoverDistance)) {
            it->hoverStart = now;
            it->hoverPoint = pt;
        }
        if (!(it->flags & (TME_LEAVE | TME_HOVER)))
            it = s.tracks.erase(it);
        else
            ++it;
    }
}

// Posts at most one due hover for the thread of `q` and answers true. Otherwise `nextDue` receives
// the earliest time at which one falls due, or 0 when none is waiting.
bool HoverDue(const QueuePtr& q, DWORD now, DWORD* nextDue) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    *nextDue = 0;
    for (auto it = s.tracks.begin(); it != s.tracks.end(); ++it) {
        if (!(it->flags & TME_HOVER))
            continue;
        auto w = FindLocked(it->hwnd);
        if (!w || w->threadId != q->threadId)
            continue;
        DWORD due = it->hoverStart + it->hoverTime;
        // The signed difference survives the clock's wrap: for due = 0x10 and now = 0xFFFFFFF0 it
        // is +32, so the hover is not yet due, though a plain comparison would call it past.
        if (static_cast<LONG>(due - now) <= 0) {
            HWND h = it->hwnd;
            POINT pt = s.cursor;
            // The request is used up by this hover. `h` was copied beforehand because the next
            // step may erase the entry `it` points to.
            it->flags &= ~static_cast<DWORD>(TME_HOVER);
            if (!(it->flags & TME_LEAVE))
                s.tracks.erase(it);
            POINT o = ClientOriginOnScreenLocked(*w);
            PostTo(h, WM_MOUSEHOVER, MouseKeysLocked(s),
                   MAKELPARAM(static_cast<WORD>(pt.x - o.x), static_cast<WORD>(pt.y - o.y)));
            return true;
        }
        if (!*nextDue || static_cast<LONG>(due - *nextDue) < 0)
            *nextDue = due;
    }
    return false;
}

// Drops the tracking, double-click and move records that name the window, so later input is not
// matched against its handle. Focus, capture and activation are not handled here.
void ForgetWindowInput(HWND hwnd) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    s.tracks.erase(
        std::remove_if(s.tracks.begin(), s.tracks.end(), [&](const MouseTrack& t) { return t.hwnd == hwnd; }),
        s.tracks.end());
    if (s.lastClick.hwnd == hwnd)
        s.lastClick.valid = false;
    if (s.move.hwnd == hwnd)
        s.move.hwnd = nullptr;
}

// Brings the thread's own key state up to date with a message it retrieves. GetKeyState therefore
// answers as of the retrieved message, while the asynchronous state already counts input still
// waiting in the queue.
void NoteRetrievedInput(const QueuePtr& q, const MSG& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        SetKey(q->keyState, static_cast<UINT>(msg.wParam), true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        SetKey(q->keyState, static_cast<UINT>(msg.wParam), false);
        break;
    // A double click stands in place of the second press's DOWN message, so it must count as a
    // press too.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        SetKey(q->keyState, VK_LBUTTON, true);
        break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        SetKey(q->keyState, VK_LBUTTON, false);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
        SetKey(q->keyState, VK_RBUTTON, true);
        break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        SetKey(q->keyState, VK_RBUTTON, false);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        SetKey(q->keyState, VK_MBUTTON, true);
        break;
    case WM_MBUTTONUP:
        SetKey(q->keyState, VK_MBUTTON, false);
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONDBLCLK:
    case WM_XBUTTONUP:
    case WM_NCXBUTTONUP: {
        // One case serves presses, double clicks and releases; which of the two X buttons it was
        // comes from the high word of wParam.
        bool down = msg.message != WM_XBUTTONUP && msg.message != WM_NCXBUTTONUP;
        SetKey(q->keyState, GET_XBUTTON_WPARAM(msg.wParam) == XBUTTON1 ? VK_XBUTTON1 : VK_XBUTTON2, down);
        break;
    }
    default:
        break;
    }
}

// Changes the active window in a fixed order: record it, tell the old window, raise and tell the
// new one, clear a focus left outside it, then tell the backend. Messages go out without the lock,
// so handlers can destroy windows, which explains the repeated IsWindow checks. A null `hwnd`
// deactivates.
void ActivateWindow(HWND hwnd, WORD how) {
    auto& s = Sys();
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        if (hwnd) {
            hwnd = TopLevelOfLocked(hwnd);
            if (!hwnd)
                return;
        }
        old = s.active;
        // Ends the call when nothing changes, which also stops the recursion if a handler
        // activates the same window again.
        if (old == hwnd)
            return;
        // Recorded before the messages, so a handler that asks for the active window gets the new
        // one. `foreground` keeps its value when `hwnd` is null.
        s.active = hwnd;
        if (hwnd) {
            s.foreground = hwnd;
            NoteActivatedLocked(s, hwnd);
        }
    }
    if (old && IsWindow(old)) {
        Send(old, WM_NCACTIVATE, FALSE, 0);
        Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
    }
    if (hwnd && IsWindow(hwnd)) {
        // Raises the window without moving or sizing it. SWP_NOACTIVATE is needed because this
        // call is itself part of an activation.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        Send(hwnd, WM_NCACTIVATE, TRUE, 0);
        Send(hwnd, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    }
    // The focus stays only inside the active window.
    HWND lostFocus = nullptr;
    {
        std::lock_guard lock(s.mutex);
        // Read again here, since a WM_ACTIVATE handler may have put the focus on a child of the
        // new window; such a focus is kept.
        HWND f = s.focus;
        if (f && (!hwnd || (f != hwnd && !IsChild(hwnd, f)))) {
            s.focus = nullptr;
            lostFocus = f;
        }
    }
    if (lostFocus && IsWindow(lostFocus))
        Send(lostFocus, WM_KILLFOCUS, 0, 0);
    Backend()->WindowActivated(hwnd);
}

// For a press on a disabled window: brings forward the popup that was last active for it,
// typically the modal dialog that disabled it. Nothing happens if that popup is the window itself
// or is disabled too.
void ActivateLastActivePopup(HWND disabled) {
    const HWND popup = GetLastActivePopup(disabled);
    if (popup && popup != disabled && IsWindowEnabled(popup))
        ActivateWindow(popup, WA_CLICKACTIVE);
}

void BeginSystemMove(HWND hwnd) {
    auto& s = Sys();
    HWND top;
    POINT cursor;
    RECT rc;
    {
        std::lock_guard lock(s.mutex);
        top = TopLevelOfLocked(hwnd);
        auto w = FindLocked(top);
        // A move needs the left button to be down, as its release is what ends the move. A
        // maximized window stays where it is.
        if (!w || (w->style & WS_MAXIMIZE) || !(s.asyncKeys[VK_LBUTTON] & 0x80))
            return;
        cursor = s.cursor;
        rc = w->rect;
    }
    // A backend that takes over the move answers true, and then no state is kept here. Otherwise
    // FeedSystemMove moves the window, using the press point and origin stored below.
    if (Backend()->BeginSystemMove(top, cursor))
        return;
    Send(top, WM_ENTERSIZEMOVE, 0, 0);
    std::lock_guard lock(s.mutex);
    s.move.hwnd = top;
    s.move.press = cursor;
    s.move.origin = POINT{rc.left, rc.top};
}

bool BeginSystemSize(HWND hwnd, int hitTest) {
    auto& s = Sys();
    HWND top;
    POINT cursor;
    {
        std::lock_guard lock(s.mutex);
        top = TopLevelOfLocked(hwnd);
        auto w = FindLocked(top);
        if (!w || (w->style & WS_MAXIMIZE) || !(s.asyncKeys[VK_LBUTTON] & 0x80))
            return false;
        cursor = s.cursor;
    }
    // Unlike the move, sizing has no fallback here: if the backend declines, the answer is false.
    return Backend()->BeginSystemSize(top, cursor, hitTest);
}

namespace {

bool IsMouseEvent(const InputEvent& ev) {
    switch (ev.kind) {
    case InputEvent::Kind::MouseMove:
    case InputEvent::Kind::ButtonDown:
    case InputEvent::Kind::ButtonUp:
    case InputEvent::Kind::Wheel:
    case InputEvent::Kind::HorizontalWheel:
        return true;
    default:
        return false;
    }
}

// While a window of this thread is moved by its caption, the mouse moves it and gives no message; the left
// button's release ends the move. Answers whether the event went to the move.
bool FeedSystemMove(const InputEvent& ev) {
    auto& s = Sys();
    HWND moving;
    POINT press, origin;
    {
        std::lock_guard lock(s.mutex);
        moving = s.move.hwnd;
        press = s.move.press;
        origin = s.move.origin;
        if (!moving || !OwnThread(moving))
            return false;
    }
    // The position is worked out from the start of the move, so no error builds up: origin x 100,
    // press at 130 and the mouse now at 150 give 120. The release counts as well, to land on its
    // final point.
    if (ev.kind == InputEvent::Kind::MouseMove || ev.kind == InputEvent::Kind::ButtonUp)
        SetWindowPos(moving, nullptr, origin.x + ev.pt.x - press.x, origin.y + ev.pt.y - press.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (ev.kind == InputEvent::Kind::ButtonUp && ev.button == MouseButton::Left)
        EndSystemMove();
    // Other buttons and the wheel are swallowed too while the window is being moved.
    return true;
}

// The window the event goes to now: the wheel and keys to the focus, the mouse to the capture or the window
// under the point. `captured` tells that the capture took it.
HWND TargetOf(const InputEvent& ev, bool& captured) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    captured = false;
    // Looked up when the thread retrieves the event, not when it was injected: a focus changed by
    // an earlier message already applies to the keys queued behind it.
    if (!IsMouseEvent(ev) || ev.kind == InputEvent::Kind::Wheel || ev.kind == InputEvent::Kind::HorizontalWheel)
        return KeyTargetLocked(s);
    if (s.capture) {
        captured = true;
        return s.capture;
    }
    return HitWindowLocked(ev.pt);
}

void FillWheelMessage(const InputEvent& ev, MSG& out) {
    out.message = ev.kind == InputEvent::Kind::Wheel ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
    // The signed delta sits in the high word: -120 is stored as 0xFF88. The point in lParam stays
    // in screen coordinates, unlike that of client mouse messages.
    out.wParam = MAKEWPARAM(ev.keys, static_cast<WORD>(static_cast<short>(ev.wheelDelta)));
    out.lParam = MAKELPARAM(static_cast<WORD>(ev.pt.x), static_cast<WORD>(ev.pt.y));
}

// WM_KEYDOWN/UP, or the WM_SYS variants for Alt combinations, F10 and keys without a focus window.
void FillKeyMessage(const QueuePtr& q, const InputEvent& ev, MSG& out) {
    bool down = ev.kind == InputEvent::Kind::KeyDown;
    // The Alt key's own release arrives with the Alt flag already cleared, so the key itself is
    // tested as well.
    bool alt = (ev.keys & kAltDown) != 0 || GenericKey(ev.vk) == VK_MENU;
    bool ctrl = (ev.keys & MK_CONTROL) != 0;
    bool noFocus;
    {
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        noFocus = s.focus == nullptr;
    }
    // Ctrl+Alt does not count as an Alt combination, so it gives a plain WM_KEYDOWN unless the key
    // is F10 or no window has the focus.
    bool sys = (alt && !ctrl) || ev.vk == VK_F10 || noFocus;
    UINT vk = GenericKey(ev.vk);
    bool wasDown = (q->keyState[vk & 0xFF] & 0x80) != 0;
    // Bits 16 and up hold the scan code, bit 30 the earlier down state and bit 31 the release. For
    // 'A' (scan code 0x1E) the first press gives 0x001E0001, a repeat 0x401E0001 and the release
    // 0xC01E0001.
    LPARAM lp = 1 | (static_cast<LPARAM>(ScanCode(ev.vk)) << 16) | (ExtendedKey(ev.vk) ? (1L << 24) : 0) |
                (alt ? (1L << 29) : 0);
    if (down)
        lp |= wasDown ? (1L << 30) : 0;
    else
        lp |= (1L << 30) | (1L << 31);
    out.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    out.wParam = vk;
    out.lParam = static_cast<LPARAM>(static_cast<LONG>(static_cast<DWORD>(lp)));
}

void FillCharMessage(const InputEvent& ev, MSG& out) {
    out.message = WM_CHAR;
    out.wParam = static_cast<WPARAM>(ev.ch);
    out.lParam = 1;
}

UINT ButtonDownMessage(MouseButton button) {
    return button == MouseButton::Left    ? WM_LBUTTONDOWN
           : button == MouseButton::Right ? WM_RBUTTONDOWN
           : IsXButton(button)            ? WM_XBUTTONDOWN
                                          : WM_MBUTTONDOWN;
}

UINT NonClientDown(UINT down) {
    // The non-client messages are spaced like the client ones: for the right button 0x0204 -
    // 0x0201 + 0x00A1 = 0x00A4, which is WM_NCRBUTTONDOWN.
    return down == WM_XBUTTONDOWN ? WM_NCXBUTTONDOWN : down - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
}

// A press on an inactive top-level window asks the target whether to activate it and whether the press
// still counts. Answers false when the press is eaten or the target is gone.
bool ActivateOnPress(HWND target, LRESULT hit, UINT downMessage) {
    auto& s = Sys();
    HWND top = GetAncestor(target, GA_ROOT);
    HWND active;
    DWORD topEx = 0;
    {
        std::lock_guard lock(s.mutex);
        active = s.active;
        if (auto tw = FindLocked(top))
            topEx = tw->exStyle;
    }
    // The window is not asked when it is already active or when its style refuses activation; the
    // press then counts as usual.
    if (top == active || (topEx & WS_EX_NOACTIVATE))
        return true;
    LRESULT ma = Send(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                      MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(downMessage)));
    // An answer of 0, as from a handler that knows nothing of the message, activates like
    // MA_ACTIVATE.
    if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT || ma == 0)
        ActivateWindow(top, WA_CLICKACTIVE);
    if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT)
        return false;
    // The handlers of WM_MOUSEACTIVATE and of the activation may have destroyed the target.
    return IsWindow(target) != FALSE;
}

// Whether this press completes a double click: the same window and button, soon enough and near enough, and
// in the client area only for a class that asks for double clicks. Otherwise the press is remembered.
bool IsDoubleClick(const Window& w, const InputEvent& ev, bool client) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto& lc = s.lastClick;
    bool classAllows = !client || (w.cls->style & CS_DBLCLKS);
    // The time difference is unsigned and so stays right when the clock wraps between the two
    // presses.
    if (lc.valid && lc.hwnd == w.hwnd && lc.button == ev.button && ev.time - lc.time <= kDoubleClickMs &&
        std::abs(lc.pt.x - ev.pt.x) <= kDoubleClickDistance / 2 + 1 &&
        std::abs(lc.pt.y - ev.pt.y) <= kDoubleClickDistance / 2 + 1 && classAllows) {
        // Forgets the pair, so the third of three quick presses is a new first click and not a
        // second double click.
        lc.valid = false;
        return true;
    }
    lc = System::Click{w.hwnd, ev.button, ev.time, ev.pt, true};
    return false;
}

// Moves and button presses and releases: hit test, cursor, activation and double clicks, then the client or
// non-client message. False when the event gives no message.
bool FillMouseMessage(const Window& w, const InputEvent& ev, bool captured, MSG& out) {
    const HWND target = w.hwnd;
    const LPARAM screenPoint = MAKELPARAM(static_cast<WORD>(ev.pt.x), static_cast<WORD>(ev.pt.y));
    // With the capture held there is no hit test: the event counts as client input even when the
    // point lies outside the window, and ClientPoint may then give negative coordinates.
    LRESULT hit = captured ? HTCLIENT : Send(target, WM_NCHITTEST, 0, screenPoint);
    if (hit == HTERROR || hit == HTTRANSPARENT || !IsWindow(target))
        return false;
    const bool client = hit == HTCLIENT;
    // A window holding the capture keeps the cursor it set (a drag's cursor) instead of being asked again.
    if (ev.kind == InputEvent::Kind::MouseMove) {
        if (!captured)
            Send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
        out.message = client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
    } else {
        const UINT down = ButtonDownMessage(ev.button);
        UINT offset = 1; // UP follows DOWN, and DBLCLK follows UP
        if (ev.kind == InputEvent::Kind::ButtonDown) {
            // Activation comes before the cursor and double-click steps: an eaten press gives no
            // message and is not remembered as a first click.
            if (!captured && !ActivateOnPress(target, hit, down))
                return false;
            if (!captured)
                Send(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(down)));
            offset = IsDoubleClick(w, ev, client) ? 2 : 0;
        }
        // A right-button release on a caption starts from WM_RBUTTONDOWN, maps to 0x00A4 and adds
        // 1, giving 0x00A5, WM_NCRBUTTONUP.
        out.message = (client ? down : NonClientDown(down)) + offset;
    }
    // A client message carries the key flags and a client point; a non-client one carries the hit
    // code and the screen point.
    if (client) {
        out.wParam = ev.keys;
        out.lParam = ClientPoint(target, ev.pt);
    } else {
        out.wParam = static_cast<WPARAM>(hit);
        out.lParam = screenPoint;
    }
    // X button messages name their button in the high word of wParam; the low word keeps what was
    // put there above.
    if (ev.kind != InputEvent::Kind::MouseMove && IsXButton(ev.button))
        out.wParam = MAKEWPARAM(client ? ev.keys : static_cast<WORD>(hit), ev.button == MouseButton::X1 ? XBUTTON1 : XBUTTON2);
    // The messages sent on the way, such as WM_SETCURSOR, may have destroyed the window.
    return IsWindow(target) != FALSE;
}

// A disabled window takes no input, nor does any window inside it: the window under a modal dialog is disabled, and
// a key must not reach an edit of it that kept the keyboard.
bool InsideDisabledWindow(const Window& target) {
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    if (target.style & WS_DISABLED)
        return true;
    // Climbs through the parents as long as the window is a child, up to and including the
    // top-level window. Owners are not looked at, so a dialog over its disabled owner still takes
    // input.
    WindowPtr w = target.IsChild() ? FindLocked(target.parent) : nullptr;
    while (w) {
        if (w->style & WS_DISABLED)
            return true;
        w = w->IsChild() ? FindLocked(w->parent) : nullptr;
    }
    return false;
}

} // namespace

// Turns a queued event into the message for its target at retrieval time. False means there is no
// message for this thread: a system move consumed the event, it was passed to another thread's
// queue, or it was dropped.
bool ConvertInput(const QueuePtr& q, const InputEvent& ev, MSG& out) {
    if (IsMouseEvent(ev) && FeedSystemMove(ev))
        return false;
    bool captured = false;
    auto w = Find(TargetOf(ev, captured));
    if (!w)
        return false;
    if (w->threadId != q->threadId) {
        // The target belongs to another thread: its queue converts the event there.
        if (auto other = QueueOf(w->threadId))
            PushInput(other, ev);
        return false;
    }
    // A window holding the capture gets its mouse events even when disabled. Otherwise a press on
    // disabled ground brings the blocking popup forward, while moves, releases, the wheel and keys
    // are just dropped.
    if (!captured && InsideDisabledWindow(*w)) {
        if (ev.kind == InputEvent::Kind::ButtonDown)
            ActivateLastActivePopup(GetAncestor(w->hwnd, GA_ROOT));
        return false;
    }
    out = MSG{w->hwnd, WM_NULL, 0, 0, ev.time, ev.pt};
    switch (ev.kind) {
    case InputEvent::Kind::Wheel:
    case InputEvent::Kind::HorizontalWheel:
        FillWheelMessage(ev, out);
        return true;
    case InputEvent::Kind::KeyDown:
    case InputEvent::Kind::KeyUp:
        FillKeyMessage(q, ev, out);
        return true;
    case InputEvent::Kind::Char:
        FillCharMessage(ev, out);
        return true;
    default:
        return FillMouseMessage(*w, ev, captured, out);
    }
}

} // namespace platform::win

using namespace platform::win;

namespace platform {

// Stamps the event, updates the cursor and the asynchronous key state at once, and queues it for
// the thread that owns the likely target. The window found here serves to choose the thread;
// ConvertInput looks up the receiver again.
void InjectInput(const InputEvent& input) {
    auto& s = Sys();
    InputEvent ev = input;
    ev.time = TimerClockNow();
    DWORD thread = 0;
    {
        std::lock_guard lock(s.mutex);
        HWND target = nullptr;
        switch (ev.kind) {
        case InputEvent::Kind::MouseMove:
        case InputEvent::Kind::ButtonDown:
        case InputEvent::Kind::ButtonUp:
            s.cursor = ev.pt;
            if (ev.kind != InputEvent::Kind::MouseMove)
                SetKey(s.asyncKeys, ButtonKey(ev.button), ev.kind == InputEvent::Kind::ButtonDown);
            // Taken after the button change above, so a press includes its own button in the flags
            // and a release does not.
            ev.keys = MouseKeysLocked(s);
            CheckMouseLeaveLocked(ev.pt);
            // A running system move comes before the capture, and the capture before the window
            // under the point, in line with the order in ConvertInput.
            target = s.move.hwnd ? s.move.hwnd : s.capture ? s.capture : HitWindowLocked(ev.pt);
            break;
        case InputEvent::Kind::Wheel:
        case InputEvent::Kind::HorizontalWheel:
            s.cursor = ev.pt;
            ev.keys = MouseKeysLocked(s);
            target = KeyTargetLocked(s);
            break;
        case InputEvent::Kind::KeyDown:
        case InputEvent::Kind::KeyUp: {
            bool down = ev.kind == InputEvent::Kind::KeyDown;
            SetKey(s.asyncKeys, ev.vk, down);
            UINT generic = GenericKey(ev.vk);
            // A sided key is recorded twice: pressing VK_LSHIFT sets both VK_LSHIFT and VK_SHIFT,
            // and MouseKeysLocked reads the latter.
            if (generic != ev.vk)
                SetKey(s.asyncKeys, generic, down);
            ev.keys = MouseKeysLocked(s) | ((s.asyncKeys[VK_MENU] & 0x80) ? kAltDown : 0);
            target = KeyTargetLocked(s);
            break;
        }
        case InputEvent::Kind::Char:
            target = KeyTargetLocked(s);
            break;
        }
        auto w = FindLocked(target);
        // Without a target the event is lost, but the cursor and key state changed above remain.
        if (!w)
            return;
        thread = w->threadId;
    }
    if (auto q = QueueOf(thread))
        PushInput(q, ev);
}

// Sets the down bits to match a reported set of keys, without producing messages. A reported left
// or right key also marks its side-neutral code as down.
void SyncKeyState(const std::bitset<256>& reported) {
    std::bitset<256> down = reported;
    for (auto [left, right, generic] :
         {std::tuple{VK_LSHIFT, VK_RSHIFT, VK_SHIFT}, std::tuple{VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
          std::tuple{VK_LMENU, VK_RMENU, VK_MENU}})
        if (down[left] || down[right])
            down.set(generic);
    // Not a press: the toggle bit stays as it was.
    const auto follow = [&](BYTE* state) {
        for (UINT vk = 0; vk < 256; ++vk) {
            // Mouse buttons keep their state whatever the set says; the injected button events
            // maintain it.
            if (IsMouseButtonKey(vk))
                continue;
            if (down[vk])
                state[vk] |= 0x80;
            else
                state[vk] &= static_cast<BYTE>(~0x80);
        }
    };
    {
        auto& s = Sys();
        std::lock_guard lock(s.mutex);
        follow(s.asyncKeys);
    }
    // Besides the shared state, just the calling thread's queue is adjusted.
    follow(CurrentQueue()->keyState);
}

} // namespace platform

// Moves the focus to a window of the calling thread, or clears it for null, and activates the
// window's top-level window first. Answers the earlier focus window, or null if that one belongs
// to another thread.
HWND SetFocus(HWND hwnd) {
    auto& s = Sys();
    if (hwnd) {
        auto w = FindOwn(hwnd);
        if (!w)
            return nullptr;
        HWND top, active;
        {
            std::lock_guard lock(s.mutex);
            top = TopLevelOfLocked(hwnd);
            active = s.active;
        }
        if (top != active)
            ActivateWindow(top, WA_ACTIVE);
    }
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        // Read after the activation, since its handlers may have moved the focus already.
        old = s.focus;
        if (old == hwnd)
            return OwnThread(old) ? old : nullptr;
        s.focus = hwnd;
    }
    if (old && IsWindow(old))
        Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    bool stillOurs;
    {
        std::lock_guard lock(s.mutex);
        // The WM_KILLFOCUS handler may have set the focus elsewhere. Sending WM_SETFOCUS
        // regardless would tell a window that it has a focus it no longer holds.
        stillOurs = s.focus == hwnd;
    }
    if (hwnd && stillOurs && IsWindow(hwnd))
        Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    std::lock_guard lock(s.mutex);
    return OwnThread(old) ? old : nullptr;
}

HWND GetFocus() {
    std::lock_guard lock(Sys().mutex);
    return OwnThread(Sys().focus) ? Sys().focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
    // Read before the activation, which would replace it.
    HWND old = GetActiveWindow();
    if (hwnd && !FindOwn(hwnd))
        return nullptr;
    ActivateWindow(hwnd, WA_ACTIVE);
    return old;
}

HWND GetActiveWindow() {
    std::lock_guard lock(Sys().mutex);
    return OwnThread(Sys().active) ? Sys().active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd))
        return FALSE;
    ActivateWindow(hwnd, WA_ACTIVE);
    return TRUE;
}

// Unlike GetActiveWindow it answers for windows of other threads as well, and still names the last
// activated window after a deactivation with null.
HWND GetForegroundWindow() {
    std::lock_guard lock(Sys().mutex);
    return Sys().foreground;
}

HWND SetCapture(HWND hwnd) {
    auto& s = Sys();
    if (!FindOwn(hwnd))
        return nullptr;
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        old = s.capture;
        if (old == hwnd)
            return old;
        // The new holder is recorded before the old one is told, so a handler of WM_CAPTURECHANGED
        // that calls GetCapture no longer finds itself.
        s.capture = hwnd;
    }
    if (old && IsWindow(old))
        Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    Backend()->CaptureChanged(hwnd);
    std::lock_guard lock(s.mutex);
    return OwnThread(old) ? old : nullptr;
}

BOOL ReleaseCapture() {
    auto& s = Sys();
    HWND old;
    {
        std::lock_guard lock(s.mutex);
        old = s.capture;
        // Having nothing to release counts as success, and a capture held by another thread's
        // window is left in place.
        if (!old || !OwnThread(old))
            return TRUE;
        s.capture = nullptr;
    }
    Send(old, WM_CAPTURECHANGED, 0, 0);
    Backend()->CaptureChanged(nullptr);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard lock(Sys().mutex);
    return OwnThread(Sys().capture) ? Sys().capture : nullptr;
}

// Keeps one record per window and merges new requests into it. The work is done later:
// CheckMouseLeaveLocked reports leaves and HoverDue reports hovers.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT))
        return FALSE;
    auto& s = Sys();
    std::lock_guard lock(s.mutex);
    auto it =
        std::find_if(s.tracks.begin(), s.tracks.end(), [&](const MouseTrack& t) { return t.hwnd == track->hwndTrack; });
    if (track->dwFlags & TME_QUERY) {
        if (it == s.tracks.end()) {
            track->dwFlags = 0;
            track->hwndTrack = nullptr;
        } else {
            track->dwFlags = it->flags;
            track->dwHoverTime = it->hoverTime;
        }
        return TRUE;
    }
    auto w = FindLocked(track->hwndTrack);
    if (!w || w->threadId != CurrentThreadId())
        return FALSE;
    DWORD flags = track->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
    if (track->dwFlags & TME_CANCEL) {
        if (it != s.tracks.end()) {
            it->flags &= ~flags;
            // TME_NONCLIENT alone asks for nothing, so a record without hover or leave is removed.
            if (!(it->flags & (TME_HOVER | TME_LEAVE)))
                s.tracks.erase(it);
        }
        return TRUE;
    }
    bool nonClient = (flags & TME_NONCLIENT) != 0;
    if (flags & TME_LEAVE) {
        bool over = HitWindowLocked(s.cursor) == w->hwnd;
        bool inClient = InClientOnScreenLocked(*w, s.cursor);
        // The two flags are equal when the cursor is in the wrong area: tracking the client area
        // (nonClient false) with the cursor outside it (inClient false) gives the leave at once.
        if (!over || inClient == nonClient) {
            // Not over the tracked area now: the leave comes at once.
            PostTo(w->hwnd, nonClient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
            flags &= ~static_cast<DWORD>(TME_LEAVE | TME_NONCLIENT);
        }
    }
    if (!flags)
        return TRUE;
    if (it == s.tracks.end()) {
        s.tracks.push_back(MouseTrack{w->hwnd, 0, 0, 0, s.cursor});
        it = s.tracks.end() - 1;
    }
    it->flags |= flags;
    if (flags & TME_HOVER) {
        it->hoverTime = track->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverMs : track->dwHoverTime;
        // A repeated request restarts the hover time from the present cursor position.
        it->hoverStart = TimerClockNow();
        it->hoverPoint = s.cursor;
        if (auto q = QueueOf(w->threadId)) {
            std::lock_guard qlock(q->mutex);
            ++q->wakeCount;
        }
    }
    return TRUE;
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt)
        return FALSE;
    std::lock_guard lock(Sys().mutex);
    *pt = Sys().cursor;
    return TRUE;
}

// Goes through the input path, so the move also updates leave and hover tracking and reaches the
// window under the point as a mouse message.
BOOL SetCursorPos(int x, int y) {
    platform::InputEvent ev;
    ev.kind = platform::InputEvent::Kind::MouseMove;
    ev.pt = POINT{x, y};
    platform::InjectInput(ev);
    return TRUE;
}

// Reads the calling thread's state as of the input it has retrieved. Down sets 0x8000, which makes
// the SHORT negative, and the toggle is bit 0: a held key with its toggle on gives 0x8001.
SHORT GetKeyState(int vk) {
    BYTE st = CurrentQueue()->keyState[vk & 0xFF];
    return static_cast<SHORT>(((st & 0x80) ? 0x8000 : 0) | (st & 0x01));
}

// Reads the state as of the latest injected input, even if no thread has retrieved it yet; the
// toggle bit is left out.
SHORT GetAsyncKeyState(int vk) {
    std::lock_guard lock(Sys().mutex);
    BYTE st = Sys().asyncKeys[vk & 0xFF];
    return static_cast<SHORT>((st & 0x80) ? 0x8000 : 0);
}

UINT GetDoubleClickTime() {
    return kDoubleClickMs;
}
