// The date-time picker window: the formats, field editing by the arrow keys and by typed digits, the range,
// the drop-down calendar opened by the button and the keys, and DTN_DATETIMECHANGE after each user change.

#include "WinTestSupport.h"

#include "platform/controls/CalendarDate.h"
#include "platform/controls/DateTimePicker.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/WindowSurface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wintest;
namespace headless = platform::headless;
namespace cal = platform::calendar;

namespace date_time_picker_test {

namespace {

SYSTEMTIME At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME t = cal::MakeDate(y, mo, d);
    t.wHour = static_cast<WORD>(h);
    t.wMinute = static_cast<WORD>(mi);
    t.wSecond = static_cast<WORD>(s);
    return t;
}

// Sets up a picker in a parent window that records what the picker notifies. The tests act on it
// with simulated keys and clicks, then compare its value, its shown text and the recorded
// notifications.
class DateTimePicker : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is shared state outside the fixture, so the one in place is kept before the
        // next line replaces it, and TearDown puts it back.
        previousDCs = platform::GetWindowDCFactory();
        platform::gdi::InstallWindowDCs();
        // An empty answer leaves every message other than WM_NOTIFY unanswered by the handler.
        parent.handler = [this](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg != WM_NOTIFY)
                return std::nullopt;
            const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
            codes.push_back(nm->code);
            // Only this code comes with an NMDATETIMECHANGE, so the cast is valid only after the
            // check. The time is copied because the structure belongs to the sender.
            if (nm->code == DTN_DATETIMECHANGE)
                changes.push_back(reinterpret_cast<const NMDATETIMECHANGE*>(lParam)->st);
            return 0;
        };
        font = CreateFontW(18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                           CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, 0, L"微軟正黑體");
        // The pixel checks in the last test count on this rectangle, 10,10 to 190,38 in the
        // parent.
        ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 190, 38}, CWnd::FromHandle(parent.hwnd), 41));
        picker.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        SYSTEMTIME start = At(2026, 3, 5, 14, 7, 9);
        ASSERT_TRUE(picker.SetTime(&start));
        headless::PumpMessages();
    }
    void TearDown() override {
        // A failed Create ends SetUp early, and TearDown still runs, then without a window.
        if (picker.GetSafeHwnd())
            picker.DestroyWindow();
        // Deleted after the window, which draws with the font but does not own it.
        DeleteObject(font);
        platform::SetWindowDCFactory(previousDCs);
    }
    std::wstring Shown() const { return platform::DateTimePickerText(picker.GetSafeHwnd()); }
    SYSTEMTIME Value() const {
        SYSTEMTIME t{};
        EXPECT_EQ(picker.GetTime(&t), static_cast<DWORD>(GDT_VALID));
        return t;
    }
    void Key(UINT vk) {
        headless::KeyPress(vk);
        // The messages are worked off before returning, so a test can read the result straight
        // away.
        headless::PumpMessages();
    }
    void Type(const std::wstring& chars) {
        for (wchar_t c : chars)
            headless::TypeChar(c);
        headless::PumpMessages();
    }
    // The rectangle comes in the picker's client coordinates and the click needs screen
    // coordinates, hence the conversion.
    POINT ButtonPoint() const {
        RECT rc{};
        EXPECT_TRUE(platform::DateTimePickerButtonRect(picker.GetSafeHwnd(), &rc));
        POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(picker.GetSafeHwnd(), &p);
        return p;
    }
    // The day must be in the month the calendar shows, or there is no rectangle to click. The
    // point is converted through the calendar, which is a window of its own.
    POINT DayPoint(HWND calendar, int y, int m, int d) const {
        RECT rc{};
        EXPECT_TRUE(platform::MonthCalDayRect(calendar, cal::MakeDate(y, m, d), &rc));
        POINT p{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
        ::ClientToScreen(calendar, &p);
        return p;
    }
    int Count(UINT code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    // Declared before the picker, so it is destroyed after it.
    TestWindow parent{RECT{100, 100, 400, 200}, WS_POPUP | WS_VISIBLE};
    CDateTimeCtrl picker;
    HFONT font{nullptr};
    // Holds the code of every notification in order of arrival, while changes holds only the
    // values sent with DTN_DATETIMECHANGE.
    std::vector<UINT> codes;
    std::vector<SYSTEMTIME> changes;
    platform::IWindowDCFactory* previousDCs{nullptr};
};

// Leaves out the weekday and the milliseconds, which the expected values do not set out to match.
bool SameMoment(const SYSTEMTIME& t, const SYSTEMTIME& u) {
    return t.wYear == u.wYear && t.wMonth == u.wMonth && t.wDay == u.wDay && t.wHour == u.wHour &&
           t.wMinute == u.wMinute && t.wSecond == u.wSecond;
}

std::string Print(const SYSTEMTIME& t) {
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return out;
}

} // namespace

TEST_F(DateTimePicker, FormatsShowTheValueFieldByField) {
    EXPECT_EQ(Shown(), L"2026/3/5") << "the short date by default";
    // All rows show Thursday, 5 March 2026, 14:07:09. The number of letters picks the form, so hh
    // gives 02 and h gives 2. Quoted text is copied as it is, and a doubled quote stands for one
    // quote mark.
    struct Case {
        const wchar_t* format;
        const wchar_t* shown;
    } cases[] = {
        {L"yyyy-MM-dd", L"2026-03-05"},
        {L"yy/M/d", L"26/3/5"},
        {L"dddd ddd", L"星期四 週四"},
        {L"MMMM MMM", L"三月 3月"},
        {L"HH:mm:ss", L"14:07:09"},
        {L"tt hh:mm", L"下午 02:07"},
        {L"t h", L"下 2"},
        {L"'at' H'h' ''", L"at 14h '"},
        {L" ", L" "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(picker.SetFormat(c.format));
        EXPECT_EQ(Shown(), c.shown) << c.format;
    }
    EXPECT_EQ(platform::DateTimePickerCurrentField(picker.GetSafeHwnd()), -1) << "a blank format has no field";
    // A null format goes back to the one the window style selects, which is why the style change
    // below shows at once.
    picker.SetFormat(nullptr);
    EXPECT_EQ(Shown(), L"2026/3/5");
    picker.ModifyStyle(0, DTS_LONGDATEFORMAT);
    EXPECT_EQ(Shown(), L"2026年3月5日 星期四");
    EXPECT_TRUE(codes.empty()) << "nothing the program sets is reported as a change";

    // There is no 30 February: the call fails and the earlier value stays.
    SYSTEMTIME invalid = At(2026, 2, 30);
    EXPECT_FALSE(picker.SetTime(&invalid));
    EXPECT_TRUE(SameMoment(Value(), At(2026, 3, 5, 14, 7, 9)));
}

TEST_F(DateTimePicker, ArrowKeysAndDigitsEditTheCurrentFieldAndEachChangeIsReported) {
    picker.SetFormat(L"yyyy/MM/dd HH:mm");
    // The last day of a month and the last minute of an hour bring out the cut to a shorter month
    // and the wrap within a field.
    SYSTEMTIME start = At(2026, 1, 31, 23, 59);
    picker.SetTime(&start);
    picker.SetFocus();
    // Each step starts from the result of the one before. A month change cuts the day to fit, so
    // 31 January goes to 28 February, and going back does not restore the 31. A field wraps
    // without touching its neighbours: January goes down to December of the same year, and minute
    // 59 goes up to 0 in the same hour. Typed digits join while they make a valid value, so 1 and
    // then 2 give January and then December.
    struct Step {
        UINT vk; // a key, or 0 to type `chars`
        const wchar_t* chars;
        SYSTEMTIME after;
    } steps[] = {
        {VK_UP, nullptr, At(2027, 1, 31, 23, 59)},
        {VK_RIGHT, nullptr, At(2027, 1, 31, 23, 59)},
        {VK_UP, nullptr, At(2027, 2, 28, 23, 59)},
        {VK_DOWN, nullptr, At(2027, 1, 28, 23, 59)},
        {VK_DOWN, nullptr, At(2027, 12, 28, 23, 59)},
        {0, L"3", At(2027, 3, 28, 23, 59)},
        {0, L"1", At(2027, 1, 28, 23, 59)},
        {0, L"2", At(2027, 12, 28, 23, 59)},
        {VK_RIGHT, nullptr, At(2027, 12, 28, 23, 59)},
        {0, L"31", At(2027, 12, 31, 23, 59)},
        {VK_UP, nullptr, At(2027, 12, 1, 23, 59)},
        {VK_END, nullptr, At(2027, 12, 1, 23, 59)},
        {VK_UP, nullptr, At(2027, 12, 1, 23, 0)},
        {0, L"07", At(2027, 12, 1, 23, 7)},
        {VK_HOME, nullptr, At(2027, 12, 1, 23, 7)},
        {0, L"2030", At(2030, 12, 1, 23, 7)},
    };
    for (const Step& s : steps) {
        if (s.vk)
            Key(s.vk);
        else
            Type(s.chars);
        EXPECT_TRUE(SameMoment(Value(), s.after)) << Print(Value()) << " expected " << Print(s.after);
    }
    // Every change was reported with the new value; moving between fields was not.
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(SameMoment(changes.back(), At(2030, 12, 1, 23, 7)));
    // Six arrow steps change the value, as do the three month digits. Typing 31 counts twice, as
    // day 3 and then 31; 07 counts once, as the minute is already 0; 2030 counts once, when the
    // year is complete.
    EXPECT_EQ(changes.size(), 13u);

    // Out of the range nothing changes.
    SYSTEMTIME range[2]{At(2030, 1, 1), At(2030, 12, 31)};
    ASSERT_TRUE(DateTime_SetRange(picker.GetSafeHwnd(), GDTR_MIN | GDTR_MAX, range));
    // A reversed range is refused and the one before it stays.
    SYSTEMTIME reversed[2]{At(2031, 1, 1), At(2030, 6, 1)};
    EXPECT_FALSE(DateTime_SetRange(picker.GetSafeHwnd(), GDTR_MIN | GDTR_MAX, reversed));
    SYSTEMTIME kept[2]{};
    // The result tells which ends of the range are set, here both.
    EXPECT_EQ(DateTime_GetRange(picker.GetSafeHwnd(), kept), static_cast<DWORD>(GDTR_MIN | GDTR_MAX));
    EXPECT_TRUE(SameMoment(kept[0], range[0]) && SameMoment(kept[1], range[1]));
    // The year is still the current field since VK_HOME, so Up asks for 2031, just as the typed
    // digits do.
    Key(VK_UP);
    Type(L"2031");
    EXPECT_TRUE(SameMoment(Value(), At(2030, 12, 1, 23, 7)));
    EXPECT_EQ(changes.size(), 13u);
}

TEST_F(DateTimePicker, TheDropDownCalendarPicksADayAndClosesOnEscapeOrAClickOutside) {
    picker.SetFocus();
    headless::Click(ButtonPoint());
    headless::PumpMessages();
    HWND calendar = picker.GetMonthCal();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(::IsWindowVisible(calendar));
    RECT under{}, mine{};
    ::GetWindowRect(calendar, &under);
    picker.GetWindowRect(&mine);
    // The calendar opens directly below the picker, with their left edges in line.
    EXPECT_EQ(under.top, mine.bottom);
    EXPECT_EQ(under.left, mine.left);
    SYSTEMTIME shown{};
    MonthCal_GetCurSel(calendar, &shown);
    EXPECT_EQ(shown.wDay, 5) << "the calendar opens on the picker's date";
    EXPECT_EQ(Count(DTN_DROPDOWN), 1);
    ASSERT_TRUE(headless::SaveWindowPng(calendar, (QX_TEST_BINARY_DIR + "/date_time_picker_dropdown.png").c_str()));

    // One click on a day both picks it and closes the calendar.
    headless::Click(DayPoint(calendar, 2026, 3, 19));
    headless::PumpMessages();
    EXPECT_TRUE(SameMoment(Value(), At(2026, 3, 19, 14, 7, 9))) << "the time of day stays";
    EXPECT_EQ(picker.GetMonthCal(), nullptr);
    EXPECT_FALSE(::IsWindowVisible(calendar));
    EXPECT_EQ(Count(DTN_CLOSEUP), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(Shown(), L"2026/3/19");

    // The keys: Alt+Down opens, the arrows move in the calendar, Enter picks.
    headless::KeyDown(VK_MENU);
    // Alt must be held here, since Down alone would lower the current field.
    headless::KeyPress(VK_DOWN);
    headless::KeyUp(VK_MENU);
    headless::PumpMessages();
    ASSERT_NE(picker.GetMonthCal(), nullptr);
    // Right goes from the 19th to the 20th, and Down a week on to the 27th.
    Key(VK_RIGHT);
    Key(VK_DOWN);
    EXPECT_EQ(changes.size(), 1u) << "moving in the calendar is not yet a change";
    Key(VK_RETURN);
    EXPECT_TRUE(SameMoment(Value(), At(2026, 3, 27, 14, 7, 9)));
    EXPECT_EQ(picker.GetMonthCal(), nullptr);

    // Escape and a click outside close without a change.
    Key(VK_F4);
    ASSERT_NE(picker.GetMonthCal(), nullptr);
    // Moves the calendar to the 26th, so that Escape has something to discard.
    Key(VK_LEFT);
    Key(VK_ESCAPE);
    EXPECT_EQ(picker.GetMonthCal(), nullptr);
    Key(VK_F4);
    // In screen coordinates this is inside the parent, which ends at 400,200, but right of the
    // picker, which ends at 290.
    headless::Click(POINT{390, 190});
    headless::PumpMessages();
    EXPECT_EQ(picker.GetMonthCal(), nullptr);
    // A capture left behind would keep sending the mouse to a calendar that is closed.
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_TRUE(SameMoment(Value(), At(2026, 3, 27, 14, 7, 9)));
    EXPECT_EQ(changes.size(), 2u);
    // Every way of closing counts: the clicked day, Enter, Escape and the click outside. Only the
    // first two changed the value.
    EXPECT_EQ(Count(DTN_CLOSEUP), 4);
}

TEST_F(DateTimePicker, TheFocusedFieldIsHighlightedAndTheButtonDrawn) {
    picker.SetFocus();
    // The focus starts on the year, so one step right makes the month current.
    Key(VK_RIGHT);
    headless::PumpMessages();
    ASSERT_TRUE(headless::SaveWindowPng(parent.hwnd, (QX_TEST_BINARY_DIR + "/date_time_picker.png").c_str()));
    headless::Image image = headless::CaptureWindow(parent.hwnd);
    int highlight = 0;
    // The loops cover just the picker's rectangle within the image of its parent.
    for (int x = 10; x < 190; ++x)
        for (int y = 10; y < 38; ++y)
            highlight += image.At(x, y) == 0xFF0078D7u;
    EXPECT_GT(highlight, 40) << "the month field is highlighted";
    RECT button{};
    platform::DateTimePickerButtonRect(picker.GetSafeHwnd(), &button);
    // The button's rectangle is relative to the picker, so 10 is added for the picker's place in
    // the parent. The extra 1 steps inside the corner.
    EXPECT_EQ(image.At(10 + button.left + 1, 10 + button.top + 1), 0xFFE1E1E1u);
    EXPECT_EQ(image.At(10, 20), 0xFF7A7A7Au) << "the frame";
}

} // namespace date_time_picker_test
