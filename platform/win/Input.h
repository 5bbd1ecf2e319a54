#pragma once
// Raw input as a backend (or a test) delivers it. The window system turns each event into the window messages
// of the window under the point, the capture window or the focus window, on that window's thread, at the time
// the thread retrieves it (so a capture or focus set by an earlier message is honoured).

#include "platform/win/WinUser.h"

#include <bitset>
#include <cstdint>

namespace platform {

enum class MouseButton { Left, Right, Middle, X1, X2 };

struct InputEvent {
    enum class Kind { MouseMove, ButtonDown, ButtonUp, Wheel, HorizontalWheel, KeyDown, KeyUp, Char };
    Kind kind{Kind::MouseMove};
    POINT pt{0, 0}; // screen point of mouse events
    MouseButton button{MouseButton::Left};
    int wheelDelta{0}; // multiples of WHEEL_DELTA
    UINT vk{0};        // virtual key of key events
    wchar_t ch{0};     // character of Char events
    WORD keys{0};      // MK_* state after the event; filled by InjectInput
    DWORD time{0};     // timer clock at injection; filled by InjectInput
};

// Queues one input event. Mouse events move the cursor at once (GetCursorPos answers the new point).
void InjectInput(const InputEvent& event);

// The keys held down now as the display reports them (by virtual key), for when keys went down or up while
// another program had the keyboard: the window system's key state and the calling thread's follow, so that a
// chord finished elsewhere (Alt released after Alt+Tab) leaves nothing pressed here. Mouse buttons and the
// toggles (Caps Lock) keep their state; the generic Shift, Ctrl and Alt follow either side's key.
void SyncKeyState(const std::bitset<256>& down);

// The clock of window timers, message times and double-click detection, in milliseconds. Tests move it forward.
DWORD TimerClockMs();
void AdvanceTimerClock(DWORD ms);
void HoldTimerClock(bool held);

} // namespace platform
