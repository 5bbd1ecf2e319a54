// The date-time picker on a real X server with a window manager: F4 from the X keyboard drops the calendar
// under the picker, a day clicked with the X pointer becomes the date, and a click elsewhere closes it.

#include "platform/controls/CalendarDate.h"
#include "platform/controls/DateTimePicker.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/WindowSurface.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using wintest::TestWindow;

namespace {

// Plays a user working a date picker with X keyboard and pointer events, and checks the control
// through its own calls. The fixture swaps in the GDI window DC factory for the length of a test
// and puts the former one back. The test follows one sequence: focus, F4, a click on a day, F4
// again, a click outside. Each step waits for the state the next one needs, since input sent too
// early would reach another window.
class X11DateTimePicker : public x11test::X11Fixture {
protected:
    void SetUp() override {
        x11test::X11Fixture::SetUp();
        // Read before InstallWindowDCs replaces it, so that TearDown can restore it.
        previousDCs = platform::GetWindowDCFactory();
        platform::gdi::InstallWindowDCs();
    }
    void TearDown() override {
        platform::SetWindowDCFactory(previousDCs);
        x11test::X11Fixture::TearDown();
    }
    void Tap(KeySym sym) {
        // XTest takes keycodes, which depend on the server's keyboard map, so the keysym is
        // translated for this connection.
        XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), True, CurrentTime);
        XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), False, CurrentTime);
        XFlush(peer);
    }
    void ClickAt(POINT screen) {
        XTestFakeMotionEvent(peer, -1, screen.x, screen.y, CurrentTime);
        XTestFakeButtonEvent(peer, 1, True, CurrentTime);
        XTestFakeButtonEvent(peer, 1, False, CurrentTime);
        XFlush(peer);
    }

    platform::IWindowDCFactory* previousDCs{nullptr};
};

} // namespace

TEST_F(X11DateTimePicker, F4DropsTheCalendarAClickedDayIsTakenAndAClickElsewhereCloses) {
    TestWindow top(RECT{80, 80, 420, 200}, WS_POPUP);
    SetWindowTextW(top.hwnd, L"picker host");
    CDateTimeCtrl picker;
    // With the host at (80, 80), the picker covers x 100 to 280 and y 110 to 136 on the screen.
    ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE, RECT{20, 30, 200, 56}, CWnd::FromHandle(top.hwnd), 5));
    SYSTEMTIME start = platform::calendar::MakeDate(2026, 3, 5);
    picker.SetTime(&start);
    ShowWindow(top.hwnd, SW_SHOW);
    SetForegroundWindow(top.hwnd);
    Window xid = XidOf(top.hwnd);
    // X must have given the host the keyboard before F4 is sent. SetFocus then picks the control
    // inside the host that gets the key.
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == xid; }));
    picker.SetFocus();

    Tap(XK_F4);
    ASSERT_TRUE(PumpUntil([&] { return picker.GetMonthCal() != nullptr; }));
    HWND calendar = picker.GetMonthCal();
    RECT under{}, mine{};
    // A click goes to the calendar once the X server shows it; before, it goes to the window under it.
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(calendar) && Viewable(backend->NativeWindow(calendar)); }))
        << "the calendar shows";
    ::GetWindowRect(calendar, &under);
    picker.GetWindowRect(&mine);
    EXPECT_EQ(under.top, mine.bottom);

    RECT day{};
    // The 19th is in the same month as the start date, so its cell can be clicked without paging
    // the calendar.
    ASSERT_TRUE(platform::MonthCalDayRect(calendar, platform::calendar::MakeDate(2026, 3, 19), &day));
    POINT at{(day.left + day.right) / 2, (day.top + day.bottom) / 2};
    ::ClientToScreen(calendar, &at);
    ClickAt(at);
    SYSTEMTIME value{};
    // Waits for both effects of the click, the new date and the closed calendar, as the second F4
    // must start from a closed one.
    ASSERT_TRUE(PumpUntil([&] {
        picker.GetTime(&value);
        return value.wDay == 19 && picker.GetMonthCal() == nullptr;
    })) << "day "
        << value.wDay;

    Tap(XK_F4);
    ASSERT_TRUE(PumpUntil([&] {
        HWND shown = picker.GetMonthCal();
        return shown && ::IsWindowVisible(shown) && Viewable(backend->NativeWindow(shown));
    })) << "the calendar shows again";
    // This is (430, 90): right of the host, which ends at x 420, and above the calendar, which
    // hangs from y 136.
    ClickAt(POINT{mine.right + 150, mine.top - 20});
    ASSERT_TRUE(PumpUntil([&] { return picker.GetMonthCal() == nullptr; }));
    picker.GetTime(&value);
    // Closing by a click elsewhere must leave the date picked earlier unchanged.
    EXPECT_EQ(value.wDay, 19);
    picker.DestroyWindow();
}
