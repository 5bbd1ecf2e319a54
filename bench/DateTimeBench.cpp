// Opening a calendar on the headless backend, from the request to its pixels on the surface: the date
// edit's calendar made under its text (a new native calendar window, coloured, shown and painted), and the
// date-time picker's drop-down opened by F4 and closed again.

#include "platform/controls/DateTimePicker.h"
#include "platform/controls/MonthCal.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include <benchmark/benchmark.h>

namespace {

struct Host {
    Host() {
        platform::gdi::InstallWindowDCs();
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"QxDateTimeBenchHost";
        RegisterClassW(&wc);
        wnd.CreateEx(0, L"QxDateTimeBenchHost", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 320, nullptr, nullptr);
    }
    ~Host() { wnd.DestroyWindow(); }
    CWnd wnd;
};

void BM_OpenDateEditCalendar(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        CMonthCalCtrl calendar;
        calendar.Create(WS_CHILD | WS_CLIPSIBLINGS | WS_BORDER | MCS_NOTODAYCIRCLE | MCS_NOTODAY,
                        RECT{16, 40, 226, 208}, &host.wnd, 7);
        calendar.SetColor(MCSC_TITLEBK, 0x606060);
        calendar.SetColor(MCSC_MONTHBK, 0x606060);
        calendar.SetColor(MCSC_TITLETEXT, 0xFFFFFF);
        calendar.SetColor(MCSC_TEXT, 0xFFFFFF);
        calendar.ShowWindow(SW_SHOW);
        platform::headless::PumpMessages();
        state.PauseTiming();
        calendar.DestroyWindow();
        platform::headless::PumpMessages();
        state.ResumeTiming();
    }
}

void BM_OpenPickerDropDown(benchmark::State& state) {
    Host host;
    CDateTimeCtrl picker;
    picker.Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 190, 38}, &host.wnd, 8);
    picker.SetFocus();
    platform::headless::PumpMessages();
    for (auto _ : state) {
        platform::headless::KeyPress(VK_F4);
        platform::headless::PumpMessages();
        state.PauseTiming();
        platform::headless::KeyPress(VK_ESCAPE);
        platform::headless::PumpMessages();
        state.ResumeTiming();
    }
    picker.DestroyWindow();
}

} // namespace

BENCHMARK(BM_OpenDateEditCalendar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenPickerDropDown)->Unit(benchmark::kMicrosecond);
