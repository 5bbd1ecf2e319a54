// A keystroke in an edit window that holds 10,000 characters: from the key's character event to the window's
// pixels updated (dispatch, the edit's change, its repaint) on the headless backend's surface.

#include "platform/controls/Edit.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void TypeInLongEdit(benchmark::State& state, DWORD style, bool words = false) {
    platform::gdi::InstallWindowDCs();
    CEdit edit;
    CWnd host;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QxEditBenchHost";
    RegisterClassW(&wc);
    host.CreateEx(0, L"QxEditBenchHost", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 240, nullptr, nullptr);
    edit.Create(WS_CHILD | WS_VISIBLE | style, RECT{10, 10, 630, style & ES_MULTILINE ? 230 : 36}, &host, 1);
    std::wstring text;
    for (int i = 0; i < 10000; ++i) {
        if (words) // one paragraph of words: every line is a wrapped one
            text.push_back(i % 7 == 6 ? L' ' : static_cast<wchar_t>(L'a' + i % 26));
        else
            text.push_back((style & ES_MULTILINE) && i % 80 == 79 ? L'\n' : static_cast<wchar_t>(L'0' + i % 10));
    }
    edit.SetWindowText(text.c_str());
    edit.SetFocus();
    edit.SetSel(5000, 5000);
    platform::headless::PumpMessages();
    bool add = true;
    for (auto _ : state) {
        platform::headless::TypeChar(add ? L'7' : L'\b');
        platform::headless::PumpMessages();
        add = !add;
    }
    edit.DestroyWindow();
    host.DestroyWindow();
}

void BM_KeystrokeSingleLine10k(benchmark::State& state) {
    TypeInLongEdit(state, ES_AUTOHSCROLL);
}
void BM_KeystrokeMultiLine10k(benchmark::State& state) {
    TypeInLongEdit(state, ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL);
}
void BM_KeystrokeWrapped10k(benchmark::State& state) {
    TypeInLongEdit(state, ES_MULTILINE | ES_AUTOVSCROLL, true);
}

} // namespace

BENCHMARK(BM_KeystrokeSingleLine10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeMultiLine10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeWrapped10k)->Unit(benchmark::kMicrosecond);
