// The month calendar window: a day picked by the mouse, navigation by the month buttons and the keys, the
// range limits, the colours, the today mark, and the notifications in order.

#include "WinTestSupport.h"

#include "platform/controls/CalendarDate.h"
#include "platform/controls/MonthCal.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/WindowSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wintest;
namespace headless = platform::headless;
namespace cal = platform::calendar;

namespace month_cal_test {

namespace {

// The code and date of one notification, copied out while the message is being handled.
struct Heard {
    UINT code;
    int year, month, day;
};

// Hosts a calendar in a popup parent whose handler records each WM_NOTIFY in `heard`. Tests call
// Make first, then drive the calendar with simulated mouse and key input and compare the
// selection, the recorded notifications or captured pixels.
class MonthCal : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the install replaces it, so TearDown can put the earlier factory back for
        // later tests.
        previousDCs = platform::GetWindowDCFactory();
        platform::gdi::InstallWindowDCs();
        parent.handler = [this](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == WM_NOTIFY) {
                const auto* nm = reinterpret_cast<const NMSELCHANGE*>(lParam);
                heard.push_back({nm->nmhdr.code, nm->stSelStart.wYear, nm->stSelStart.wMonth, nm->stSelStart.wDay});
                return 0;
            }
            return std::nullopt;
        };
    }
    void TearDown() override {
        if (calendar.GetSafeHwnd())
            calendar.DestroyWindow();
        platform::SetWindowDCFactory(previousDCs);
    }
    // Creates the calendar 210 by 168 at (10, 10) in the parent. Today is fixed at 15 December
    // 2026, which keeps the expected dates and the today mark independent of the clock. Setting
    // the selection from code must not notify: tests count `heard` from empty after this.
    void Make(DWORD extraStyle = 0) {
        ASSERT_TRUE(calendar.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | extraStyle, RECT{10, 10, 220, 178},
                                    CWnd::FromHandle(parent.hwnd), 31));
        SYSTEMTIME today = cal::MakeDate(2026, 12, 15);
        calendar.SetToday(&today);
        ASSERT_TRUE(calendar.SetCurSel(&today));
        headless::PumpMessages();
    }
    SYSTEMTIME Sel() const {
        SYSTEMTIME t{};
        calendar.GetCurSel(&t);
        return t;
    }
    // The screen point in the middle of a shown day.
    POINT DayPoint(int y, int m, int d) const {
        // The day has to be on the page now shown; days of the neighbouring months that fill its
        // first and last rows count too.
        RECT rc{};
        EXPECT_TRUE(platform::MonthCalDayRect(calendar.GetSafeHwnd(), cal::MakeDate(y, m, d), &rc));
        POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(calendar.GetSafeHwnd(), &p);
        return p;
    }
    // The direction is 1 for the next month and -1 for the previous one.
    POINT ButtonPoint(int direction) const {
        RECT rc{};
        EXPECT_TRUE(platform::MonthCalButtonRect(calendar.GetSafeHwnd(), direction, &rc));
        POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(calendar.GetSafeHwnd(), &p);
        return p;
    }
    void Click(POINT p) {
        headless::Click(p);
        headless::PumpMessages();
    }
    void Key(UINT vk, bool ctrl = false) {
        if (ctrl)
            headless::KeyDown(VK_CONTROL);
        headless::KeyPress(vk);
        if (ctrl)
            headless::KeyUp(VK_CONTROL);
        headless::PumpMessages();
    }
    // A pixel of the calendar's client area as the parent shows it.
    uint32_t Pixel(int x, int y) const {
        // The capture is of the parent, so the point goes through screen coordinates into the
        // parent's client area.
        POINT p{x, y};
        ::ClientToScreen(calendar.GetSafeHwnd(), &p);
        ::ScreenToClient(parent.hwnd, &p);
        return headless::CaptureWindow(parent.hwnd).At(p.x, p.y);
    }
    // Stays in the calendar's client coordinates, as Pixel expects, whereas DayPoint gives screen
    // coordinates for the mouse.
    RECT DayRect(int y, int m, int d) const {
        RECT rc{};
        platform::MonthCalDayRect(calendar.GetSafeHwnd(), cal::MakeDate(y, m, d), &rc);
        return rc;
    }

    // Declared before the calendar, so it is destroyed after it.
    TestWindow parent{RECT{100, 100, 400, 320}, WS_POPUP | WS_VISIBLE};
    CMonthCalCtrl calendar;
    std::vector<Heard> heard;
    platform::IWindowDCFactory* previousDCs{nullptr};
};

// Compares the date alone; weekday and time fields are ignored.
bool Same(const SYSTEMTIME& t, int y, int m, int d) {
    return t.wYear == y && t.wMonth == m && t.wDay == d;
}

} // namespace

// Weekdays count from Sunday as 0, so Tuesday 15 December 2026 gives 2. A month step keeps the day
// or falls back to the month's last one: 31 January plus one month is 28 February. Minus 13 months
// from January 2026 crosses two year ends to December 2024.
TEST(CalendarDate, DaysWeekdaysAndMonthSteps) {
    EXPECT_EQ(cal::DayOfWeek(2026, 12, 15), 2);
    EXPECT_EQ(cal::DayOfWeek(1970, 1, 1), 4);
    EXPECT_EQ(cal::DayOfWeek(1601, 1, 1), 1);
    EXPECT_EQ(cal::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(cal::DaysInMonth(2100, 2), 28);
    EXPECT_FALSE(cal::IsValidDate(2026, 2, 29));
    EXPECT_TRUE(Same(cal::AddDays(cal::MakeDate(2026, 12, 31), 1), 2027, 1, 1));
    EXPECT_TRUE(Same(cal::AddDays(cal::MakeDate(2024, 3, 1), -1), 2024, 2, 29));
    EXPECT_TRUE(Same(cal::AddMonths(cal::MakeDate(2026, 1, 31), 1), 2026, 2, 28));
    EXPECT_TRUE(Same(cal::AddMonths(cal::MakeDate(2026, 1, 15), -13), 2024, 12, 15));
}

TEST_F(MonthCal, AClickedDayIsSelectedThenPickedAndATrailingDayTurnsTheMonth) {
    Make();
    Click(DayPoint(2026, 12, 24));
    EXPECT_TRUE(Same(Sel(), 2026, 12, 24));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].code, MCN_SELCHANGE);
    EXPECT_EQ(heard[1].code, MCN_SELECT);
    EXPECT_EQ(heard[1].day, 24);
    EXPECT_EQ(::GetFocus(), calendar.GetSafeHwnd());
    EXPECT_EQ(::GetCapture(), nullptr) << "the capture of the press is given back";

    // 2 January shows on the last row of December.
    heard.clear();
    Click(DayPoint(2027, 1, 2));
    EXPECT_TRUE(Same(Sel(), 2027, 1, 2));
    RECT rc{};
    // The January page starts on Sunday 27 December, so the 24th has no cell any more and the
    // lookup must fail.
    EXPECT_FALSE(platform::MonthCalDayRect(calendar.GetSafeHwnd(), cal::MakeDate(2026, 12, 24), &rc))
        << "January is shown now, from 27 December";
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].code, MCN_SELECT);

    // A press that is released on another day selects but does not pick.
    heard.clear();
    headless::MouseDown(DayPoint(2027, 1, 5));
    headless::MouseUp(DayPoint(2027, 1, 20));
    headless::PumpMessages();
    EXPECT_TRUE(Same(Sel(), 2027, 1, 5));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].code, MCN_SELCHANGE);
}

TEST_F(MonthCal, MonthButtonsAndKeysMoveTheSelection) {
    Make();
    calendar.SetFocus();
    // The cases run in sequence, each starting from the date the previous one left. From the 15th,
    // Right gives the 16th, Down adds a week to the 23rd, and Page Up and Page Down step a month.
    // End and Home go to the month's last and first day, and Ctrl turns the month step into a
    // year.
    struct Case {
        UINT vk;
        bool ctrl;
        int y, m, d;
    } cases[] = {
        {VK_RIGHT, false, 2026, 12, 16}, {VK_DOWN, false, 2026, 12, 23}, {VK_PRIOR, false, 2026, 11, 23},
        {VK_NEXT, false, 2026, 12, 23},  {VK_END, false, 2026, 12, 31},  {VK_RIGHT, false, 2027, 1, 1},
        {VK_UP, false, 2026, 12, 25},    {VK_HOME, false, 2026, 12, 1},  {VK_LEFT, false, 2026, 11, 30},
        {VK_NEXT, true, 2027, 11, 30},   {VK_PRIOR, true, 2026, 11, 30},
    };
    for (const Case& c : cases) {
        Key(c.vk, c.ctrl);
        EXPECT_TRUE(Same(Sel(), c.y, c.m, c.d))
            << "vk " << c.vk << " gives " << Sel().wYear << "-" << Sel().wMonth << "-" << Sel().wDay;
    }
    // One notification for each key: no step is silent and none reports twice.
    EXPECT_EQ(static_cast<int>(heard.size()), static_cast<int>(std::size(cases)));
    for (const Heard& h : heard)
        EXPECT_EQ(h.code, MCN_SELCHANGE) << "keys move the selection; only Enter picks";
    Key(VK_RETURN);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().code, MCN_SELECT);

    // The title buttons turn the month and keep the day where the month has it.
    SYSTEMTIME jan31 = cal::MakeDate(2027, 1, 31);
    calendar.SetCurSel(&jan31);
    Click(ButtonPoint(1));
    EXPECT_TRUE(Same(Sel(), 2027, 2, 28));
    // The shortened day is not restored: 28 February goes back to 28 January and then 28 December,
    // not to the 31st.
    Click(ButtonPoint(-1));
    Click(ButtonPoint(-1));
    EXPECT_TRUE(Same(Sel(), 2026, 12, 28));
}

TEST_F(MonthCal, TheRangeLimitsHoldForClicksKeysButtonsAndSettings) {
    Make();
    SYSTEMTIME low = cal::MakeDate(2026, 12, 10), high = cal::MakeDate(2027, 1, 5);
    ASSERT_TRUE(calendar.SetRange(&low, &high));
    SYSTEMTIME back[2]{};
    // The returned flags tell which of the two limits are set.
    EXPECT_EQ(calendar.GetRange(&back[0], &back[1]), static_cast<DWORD>(GDTR_MIN | GDTR_MAX));
    EXPECT_TRUE(Same(back[0], 2026, 12, 10));
    EXPECT_TRUE(Same(back[1], 2027, 1, 5));

    SYSTEMTIME outside = cal::MakeDate(2026, 12, 9);
    EXPECT_FALSE(calendar.SetCurSel(&outside));
    Click(DayPoint(2026, 12, 5));
    EXPECT_TRUE(Same(Sel(), 2026, 12, 15)) << "a day before the minimum is not taken";
    EXPECT_TRUE(heard.empty());

    calendar.SetFocus();
    // A month step to a month with no allowed day is refused, not clamped to the minimum.
    Key(VK_PRIOR);
    EXPECT_TRUE(Same(Sel(), 2026, 12, 15)) << "November lies wholly before the range";
    // From the 15th a week back is the 8th, which is clamped to the 10th; the second press would
    // reach the 3rd and stays on the 10th.
    Key(VK_UP);
    Key(VK_UP);
    EXPECT_TRUE(Same(Sel(), 2026, 12, 10)) << "a step past the minimum stops on it";
    // January is partly allowed, so 10 January is clamped to the 5th. The button press after it
    // aims at February, wholly past the maximum, and changes nothing.
    Key(VK_NEXT);
    EXPECT_TRUE(Same(Sel(), 2027, 1, 5)) << "the same day in January lies past the maximum";
    Click(ButtonPoint(1));
    EXPECT_TRUE(Same(Sel(), 2027, 1, 5));

    // A new range moves the selection inside it; a reversed range is refused.
    SYSTEMTIME narrow[2]{cal::MakeDate(2026, 12, 20), cal::MakeDate(2026, 12, 22)};
    // The selection of 5 January lies past the new maximum and moves to the nearer end, the 22nd.
    ASSERT_TRUE(MonthCal_SetRange(calendar.GetSafeHwnd(), GDTR_MIN | GDTR_MAX, narrow));
    EXPECT_TRUE(Same(Sel(), 2026, 12, 22));
    SYSTEMTIME reversed[2]{cal::MakeDate(2026, 12, 30), cal::MakeDate(2026, 12, 1)};
    EXPECT_FALSE(MonthCal_SetRange(calendar.GetSafeHwnd(), GDTR_MIN | GDTR_MAX, reversed));
    // The second entry is 30 February, which does not exist. Only the maximum is flagged, so that
    // entry alone must cause the refusal.
    SYSTEMTIME bad[2]{cal::MakeDate(2026, 12, 1), SYSTEMTIME{2026, 2, 0, 30, 0, 0, 0, 0}};
    EXPECT_FALSE(MonthCal_SetRange(calendar.GetSafeHwnd(), GDTR_MAX, bad));
}

TEST_F(MonthCal, ColoursSelectionAndTodayMarkAreDrawn) {
    Make();
    // SetColor returns the colour it replaces, so this first call also checks the default title
    // background.
    EXPECT_EQ(calendar.SetColor(MCSC_TITLEBK, 0x606060), RGB(0, 84, 153));
    calendar.SetColor(MCSC_MONTHBK, 0x606060);
    calendar.SetColor(MCSC_TITLETEXT, 0xFFFFFF);
    calendar.SetColor(MCSC_TEXT, 0xFFFFFF);
    EXPECT_EQ(calendar.GetColor(MCSC_MONTHBK), 0x606060u);
    // No calendar colour has index 9, and the refusal is reported as -1.
    EXPECT_EQ(calendar.SetColor(9, 0), static_cast<COLORREF>(-1));
    // Another day than today is selected, so the selection fill and the today mark can be checked
    // in separate cells.
    SYSTEMTIME pick = cal::MakeDate(2026, 12, 9);
    calendar.SetCurSel(&pick);
    headless::PumpMessages();
    ASSERT_TRUE(headless::SaveWindowPng(parent.hwnd, (QX_TEST_BINARY_DIR + "/month_calendar.png").c_str()));

    EXPECT_EQ(Pixel(100, 2), 0xFF606060u) << "title background";
    EXPECT_EQ(Pixel(2, 160), 0xFF606060u) << "month background";
    RECT sel = DayRect(2026, 12, 9);
    EXPECT_EQ(Pixel(sel.left + 2, sel.top + 2), 0xFF0078D7u) << "the selected day";
    RECT today = DayRect(2026, 12, 15);
    EXPECT_EQ(Pixel(today.left, (today.top + today.bottom) / 2), 0xFFE62828u) << "the today mark";
    // Light text is drawn inside today's cell.
    headless::Image image = headless::CaptureWindow(parent.hwnd);
    // Counts bright pixels in one capture instead of calling Pixel, which captures the window
    // every time. The offset of 11 is the calendar's position of 10 plus its border of 1. The low
    // byte is 0x60 for the background and 0x28 for the mark, both under the 0xC0 threshold, while
    // white text reaches 0xFF.
    int light = 0;
    for (int x = today.left + 2; x < today.right - 2; ++x)
        for (int y = today.top + 2; y < today.bottom - 2; ++y)
            light += (image.At(x + 11, y + 11) & 0xFF) > 0xC0;
    EXPECT_GT(light, 5);
}

TEST_F(MonthCal, WithoutTheTodayCircleTheMarkIsNotDrawnAndTheTodayLineIsOptional) {
    Make(MCS_NOTODAYCIRCLE | MCS_NOTODAY);
    RECT today = DayRect(2026, 12, 15);
    // The 15th is also the selected day here, but the selection fill does not reach this edge
    // pixel, so white means that no mark was drawn.
    EXPECT_EQ(Pixel(today.left, (today.top + today.bottom) / 2), 0xFFFFFFFFu);
    RECT withLine{}, without{};
    calendar.GetMinReqRect(&without);
    // The first window has to go before Make can create another with the same control object.
    calendar.DestroyWindow();
    Make();
    calendar.GetMinReqRect(&withLine);
    // The today line adds height only; the required width stays the same.
    EXPECT_GT(withLine.bottom, without.bottom);
    EXPECT_EQ(withLine.right, without.right);
    // The today line picks today.
    SYSTEMTIME other = cal::MakeDate(2026, 12, 2);
    // Moves the selection off today, so the click on the line makes a real change and sends both
    // notifications.
    calendar.SetCurSel(&other);
    RECT client;
    calendar.GetClientRect(&client);
    // Eight pixels above the bottom of the client area falls on the today line.
    POINT line{client.right / 2, client.bottom - 8};
    ::ClientToScreen(calendar.GetSafeHwnd(), &line);
    Click(line);
    EXPECT_TRUE(Same(Sel(), 2026, 12, 15));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].code, MCN_SELECT);
}

} // namespace month_cal_test
