// Input: mouse and key messages with their packing, focus, capture, activation, mouse tracking and the
// system move by the caption.

#include "WinTestSupport.h"

#include <gtest/gtest.h>

using namespace wintest;
namespace headless = platform::headless;

// Feeds mouse and key events through the headless calls and checks the messages that windows log
// for them. Events are given in screen coordinates and wait in the queue, so the tests pump before
// they look at the log; focus and capture calls take effect at once and are checked without a
// pump. Keys, capture, focus and cursor position are state the windows share, which is why pressed
// keys are released and capture is let go.
TEST(WinInput, MouseMessagesCarryClientPointsAndKeyFlags) {
    TestWindow w(RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE);
    // Shift stays down through the whole mouse sequence, so its flag has to appear in the messages
    // beside the button flags.
    headless::KeyDown(VK_SHIFT);
    headless::MouseMove(POINT{150, 170});
    headless::MouseDown(POINT{151, 171});
    headless::MouseUp(POINT{151, 171});
    headless::Click(POINT{160, 171}, platform::MouseButton::Right);
    headless::KeyUp(VK_SHIFT);
    headless::PumpMessages();
    auto move = w.Last(WM_MOUSEMOVE);
    ASSERT_TRUE(move);
    // The window's corner is at (100, 100), so screen (150, 170) is client (50, 70).
    EXPECT_EQ(GET_X_LPARAM(move->lParam), 50);
    EXPECT_EQ(GET_Y_LPARAM(move->lParam), 70);
    EXPECT_EQ(move->wParam, static_cast<WPARAM>(MK_SHIFT));
    auto down = w.Last(WM_LBUTTONDOWN);
    ASSERT_TRUE(down);
    // A press counts its own button as down; the release below does not, because the button is up
    // by then.
    EXPECT_EQ(down->wParam, static_cast<WPARAM>(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(w.Last(WM_LBUTTONUP)->wParam, static_cast<WPARAM>(MK_SHIFT));
    EXPECT_EQ(w.Count(WM_RBUTTONDOWN), 1);
    EXPECT_EQ(w.Count(WM_RBUTTONUP), 1);
    EXPECT_EQ(GET_X_LPARAM(w.Last(WM_RBUTTONUP)->lParam), 60);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(CPoint(cursor), CPoint(160, 171));
    // Points left of or above the client area stay negative.
    SetCapture(w.hwnd);
    headless::MouseMove(POINT{90, 95});
    headless::PumpMessages();
    // The point (90, 95) lies outside the window and reaches it only through the capture. 90 - 100
    // gives -10, which needs the signed macro: the plain low word would read 65526.
    EXPECT_EQ(GET_X_LPARAM(w.Last(WM_MOUSEMOVE)->lParam), -10);
    EXPECT_EQ(GET_Y_LPARAM(w.Last(WM_MOUSEMOVE)->lParam), -5);
    ReleaseCapture();
}

TEST(WinInput, DoubleClicksNeedTheClassStyleTheTimeAndThePlace) {
    wintest::HeldClock clock;
    TestWindow w(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    headless::Click(POINT{10, 10});
    // One pixel away is still the same place, and the second press arrives as a double click in
    // place of a WM_LBUTTONDOWN, so both counts are 1.
    headless::Click(POINT{11, 10});
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_LBUTTONDBLCLK), 1);
    EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 1);
    // The double click used up the pair before it, so this press starts anew and does not make a
    // second double click.
    headless::Click(POINT{10, 10});
    // One past the limit. Nothing is pumped between the clicks, so the time that counts is when
    // they were made, not when they are retrieved.
    headless::AdvanceClock(GetDoubleClickTime() + 1);
    headless::Click(POINT{10, 10});
    headless::Click(POINT{40, 40}); // too far from the last click
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_LBUTTONDBLCLK), 1);
    // One press from the first pair and three since then, none of which found a partner.
    EXPECT_EQ(w.Count(WM_LBUTTONDOWN), 4);
}

TEST(WinInput, FocusChangesSendKillAndSetFocusWithTheOtherWindow) {
    TestWindow parent(RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    TestWindow a(RECT{0, 0, 50, 50}, WS_CHILD | WS_VISIBLE, parent.hwnd);
    TestWindow b(RECT{60, 0, 110, 50}, WS_CHILD | WS_VISIBLE, parent.hwnd);
    SetFocus(a.hwnd);
    EXPECT_EQ(GetFocus(), a.hwnd);
    // SetFocus answers the window that had the focus, and both windows have their messages when it
    // returns.
    EXPECT_EQ(SetFocus(b.hwnd), a.hwnd);
    ASSERT_TRUE(a.Last(WM_KILLFOCUS));
    // Each side is told of the other in wParam: the loser gets the new focus window, the winner
    // the old one.
    EXPECT_EQ(reinterpret_cast<HWND>(a.Last(WM_KILLFOCUS)->wParam), b.hwnd);
    EXPECT_EQ(reinterpret_cast<HWND>(b.Last(WM_SETFOCUS)->wParam), a.hwnd);
    // Keys go to the focus window.
    headless::KeyPress('Q');
    headless::PumpMessages();
    EXPECT_EQ(b.Count(WM_KEYDOWN), 1);
    EXPECT_EQ(a.Count(WM_KEYDOWN), 0);
    auto key = b.Last(WM_KEYDOWN);
    EXPECT_EQ(key->wParam, static_cast<WPARAM>('Q'));
    EXPECT_EQ(key->lParam & 0xFFFF, 1);                         // repeat count
    EXPECT_EQ((key->lParam >> 16) & 0xFF, 0x10);                // scan code
    EXPECT_EQ(b.Last(WM_KEYUP)->lParam & (1L << 31), 1L << 31); // transition bit
    // Destroying the focus window takes the focus to its parent.
    DestroyWindow(b.hwnd);
    EXPECT_EQ(GetFocus(), parent.hwnd);
}

TEST(WinInput, CaptureRoutesTheMouseAndReportsItsLoss) {
    TestWindow a(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    TestWindow b(RECT{200, 0, 300, 100}, WS_POPUP | WS_VISIBLE);
    // Null means that no window held the mouse before; a capture left over from elsewhere would
    // show here.
    EXPECT_EQ(SetCapture(a.hwnd), nullptr);
    EXPECT_EQ(GetCapture(), a.hwnd);
    headless::MouseMove(POINT{250, 50}); // over b, captured by a
    headless::PumpMessages();
    EXPECT_EQ(a.Count(WM_MOUSEMOVE), 1);
    EXPECT_EQ(b.Count(WM_MOUSEMOVE), 0);
    EXPECT_EQ(SetCapture(b.hwnd), a.hwnd);
    ASSERT_TRUE(a.Last(WM_CAPTURECHANGED));
    // The loser finds the new owner in lParam, unlike the focus messages, which use wParam. After
    // a plain release there is no new owner and lParam is 0.
    EXPECT_EQ(reinterpret_cast<HWND>(a.Last(WM_CAPTURECHANGED)->lParam), b.hwnd);
    ReleaseCapture();
    ASSERT_TRUE(b.Last(WM_CAPTURECHANGED));
    EXPECT_EQ(b.Last(WM_CAPTURECHANGED)->lParam, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(WinInput, ClickActivatesUnlessTheWindowRefuses) {
    TestWindow a(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    TestWindow b(RECT{200, 0, 300, 100}, WS_POPUP | WS_VISIBLE);
    // The window created last is the active one, so the click on the other has something to
    // change.
    ASSERT_EQ(GetActiveWindow(), b.hwnd);
    headless::Click(POINT{50, 50});
    headless::PumpMessages();
    EXPECT_EQ(GetActiveWindow(), a.hwnd);
    // The low word of wParam says how the window was activated, here by the mouse.
    EXPECT_EQ(LOWORD(a.Last(WM_ACTIVATE)->wParam), WA_CLICKACTIVE);
    EXPECT_EQ(LOWORD(b.Last(WM_ACTIVATE)->wParam), WA_INACTIVE);
    EXPECT_EQ(b.Last(WM_NCACTIVATE)->wParam, static_cast<WPARAM>(FALSE));
    // MA_NOACTIVATE refuses the activation but still lets the press through, which the last check
    // relies on.
    b.handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_MOUSEACTIVATE)
            return MA_NOACTIVATE;
        return std::nullopt;
    };
    headless::Click(POINT{250, 50});
    headless::PumpMessages();
    EXPECT_EQ(GetActiveWindow(), a.hwnd);
    EXPECT_EQ(b.Count(WM_LBUTTONDOWN), 1); // not eaten
}

// A window under a modal dialog takes no input, on its frame or in any window inside it; a press on it brings the
// dialog the user was in forward instead.
TEST(WinInput, APressOnAWindowUnderAModalDialogBringsTheDialogForward) {
    TestWindow main(RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
    TestWindow inside(RECT{10, 10, 110, 60}, WS_CHILD | WS_VISIBLE, main.hwnd);
    // A popup created with another window as parent is owned by it; that tie leads from a press on
    // the main window to this dialog.
    TestWindow dialog(RECT{200, 100, 390, 290}, WS_POPUP | WS_VISIBLE, main.hwnd);
    TestWindow other(RECT{500, 0, 600, 100}, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(dialog.hwnd);
    // Only the main window is disabled. The child keeps its own enabled state, so input to it has
    // to be stopped because of its parent.
    EnableWindow(main.hwnd, FALSE);
    // (300, 20) misses both the child, which ends at x 110, and the dialog, which starts at y 100.
    // (50, 30) falls inside the child.
    const POINT presses[] = {{300, 20}, {50, 30}}; // the frame, the window inside
    for (const POINT at : presses) {
        SCOPED_TRACE(at.x);
        // Each round starts with an unrelated window active, so the dialog can come forward only
        // through the press.
        SetActiveWindow(other.hwnd);
        headless::Click(at);
        headless::PumpMessages();
        EXPECT_EQ(GetActiveWindow(), dialog.hwnd);
        EXPECT_EQ(GetTopWindow(nullptr), dialog.hwnd);
    }
    // The disabled window is not even asked whether it wants to be activated.
    EXPECT_EQ(main.Count(WM_LBUTTONDOWN) + main.Count(WM_NCLBUTTONDOWN) + main.Count(WM_MOUSEACTIVATE), 0);
    EXPECT_EQ(inside.Count(WM_LBUTTONDOWN) + inside.Count(WM_MOUSEACTIVATE), 0);
    // Nor does a key reach a window inside it that the program gave the keyboard.
    SetFocus(inside.hwnd);
    // The child does hold the focus, so the missing key messages below come from its disabled
    // parent and not from a lost focus.
    ASSERT_EQ(GetFocus(), inside.hwnd);
    headless::KeyPress(VK_RETURN);
    headless::PumpMessages();
    EXPECT_EQ(inside.Count(WM_KEYDOWN) + inside.Count(WM_KEYUP), 0);

    // The same press and key now arrive, which shows that the zero counts above were not a fault
    // of the set-up.
    EnableWindow(main.hwnd, TRUE);
    headless::Click(POINT{50, 30});
    headless::PumpMessages();
    EXPECT_EQ(inside.Count(WM_LBUTTONDOWN), 1) << "enabled again, it takes the press";
    EXPECT_EQ(GetActiveWindow(), main.hwnd);
    // Set again, because the click activated the main window and may have moved the focus.
    SetFocus(inside.hwnd);
    headless::KeyPress(VK_RETURN);
    headless::PumpMessages();
    EXPECT_EQ(inside.Count(WM_KEYDOWN), 1) << "and the key";
}

TEST(WinInput, TrackMouseEventGivesExactlyOneLeavePerTracking) {
    TestWindow w(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    // The cursor has to be inside before tracking is armed; armed outside, it would report a leave
    // at once, as the end of this test shows.
    headless::MouseMove(POINT{50, 50});
    headless::PumpMessages();
    TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, w.hwnd, 0};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    headless::MouseMove(POINT{60, 50});
    // The first point outside gives the leave and ends the tracking, so the second one gives
    // nothing.
    headless::MouseMove(POINT{150, 50});
    headless::MouseMove(POINT{160, 50});
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_MOUSELEAVE), 1);
    // Tracking armed while the cursor is outside leaves at once.
    ASSERT_TRUE(TrackMouseEvent(&tme));
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_MOUSELEAVE), 2);
}

TEST(WinInput, HoverComesAfterTheHoverTimeWithoutMoving) {
    wintest::HeldClock clock;
    TestWindow w(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    headless::MouseMove(POINT{20, 20});
    headless::PumpMessages();
    TRACKMOUSEEVENT tme{sizeof(tme), TME_HOVER, w.hwnd, 100};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    // The cursor rests but the held clock has not moved, so no hover is due yet.
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_MOUSEHOVER), 0);
    // 150 is past the 100 asked for in the tracking request.
    headless::AdvanceClock(150);
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_MOUSEHOVER), 1);
}

TEST(WinInput, PressOnTheCaptionMovesTheWindowWithTheMouse) {
    TestWindow w(RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE);
    w.handler = [](HWND h, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_NCHITTEST) {
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            ScreenToClient(h, &pt);
            // The top 20 rows of the client area pose as a caption. The test never moves the
            // pointer over them after the drag.
            return pt.y < 20 ? HTCAPTION : HTCLIENT;
        }
        return std::nullopt;
    };
    headless::MouseDown(POINT{150, 110});
    // The pump returns while the button is still down, so the move goes on across separate pumps
    // and does not hold the test inside the press.
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_NCLBUTTONDOWN), 1);
    EXPECT_EQ(w.Last(WM_NCLBUTTONDOWN)->wParam, static_cast<WPARAM>(HTCAPTION));
    headless::MouseMove(POINT{170, 140});
    headless::MouseUp(POINT{180, 150});
    headless::PumpMessages();
    RECT rc;
    GetWindowRect(w.hwnd, &rc);
    // From the press at (150, 110) to the release at (180, 150) is 30 right and 40 down. The
    // release point decides, not the last move, and the size stays 200 by 200.
    EXPECT_EQ(CRect(rc), CRect(130, 140, 330, 340));
    EXPECT_EQ(w.Count(WM_EXITSIZEMOVE), 1);
    // Afterwards the mouse is the window's again.
    headless::MouseMove(POINT{200, 250});
    headless::PumpMessages();
    // The top edge is now at 140, so screen y 250 is client y 110.
    EXPECT_EQ(GET_Y_LPARAM(w.Last(WM_MOUSEMOVE)->lParam), 110);
}

TEST(WinInput, WheelGoesToTheFocusWindowWithScreenPointAndDelta) {
    TestWindow w(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    // The point lies outside the window on purpose: the focus decides who gets the wheel. -240 is
    // two notches of 120.
    headless::Wheel(POINT{500, 400}, -240);
    headless::PumpMessages();
    auto wheel = w.Last(WM_MOUSEWHEEL);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->wParam), -240);
    // The wheel message keeps the screen point, so 500 arrives unchanged.
    EXPECT_EQ(GET_X_LPARAM(wheel->lParam), 500);
}

TEST(WinInput, KeyStateFollowsTheRetrievedKeys) {
    TestWindow w(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    SetFocus(w.hwnd);
    SHORT before = GetKeyState(VK_CONTROL);
    headless::KeyDown(VK_CONTROL);
    // The high bit means pressed and makes the SHORT negative. The asynchronous state changes with
    // the event itself, while GetKeyState waits until the message is retrieved.
    EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL), before); // not yet retrieved
    headless::PumpMessages();
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    headless::KeyUp(VK_CONTROL);
    headless::PumpMessages();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    // Alt makes system keys.
    headless::KeyDown(VK_MENU);
    headless::KeyPress(VK_F4);
    headless::KeyUp(VK_MENU);
    // Set after the keys were fed in and still in time, since nothing is delivered before the
    // pump.
    w.handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CLOSE)
            return 0; // keep the window; the test only counts
        return std::nullopt;
    };
    headless::PumpMessages();
    // Alt itself and F4 each count as a system key press.
    EXPECT_EQ(w.Count(WM_SYSKEYDOWN), 2);
    EXPECT_EQ(w.Count(WM_CLOSE), 1); // Alt+F4 asks the window to close
}
