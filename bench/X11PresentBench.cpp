// Presents through the X11 backend on an Xvfb server of the benchmark's own: a whole 1920x1080 frame
// against a memcpy of the frame, one and two 16x16 corners, and the paint cycle of a window of 200 child
// windows. Each present is waited for (a round trip), so the server's copy is counted too.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSurface.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/X11TestServer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The server and the backend, made on first use and kept for the whole run.
struct Display {
    x11test::XvfbServer server{"1920x1080x24"};
    std::shared_ptr<platform::IWindowBackend> backend;
    Display() {
        if (!server.Running())
            return;
        backend = platform::CreateX11Backend(server.Name());
        if (backend)
            platform::SetWindowBackend(backend);
        platform::gdi::InstallWindowDCs();
    }
    ~Display() {
        // The backend goes before its server.
        platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
        backend.reset();
    }
    static Display& Get() {
        static Display display;
        return display;
    }
    void Sync() { platform::SyncX11Backend(*backend); }
};

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

LRESULT FrameProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(32, 48, 64));
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

// A control: a face, a frame and a label.
LRESULT ControlProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        HBRUSH face = CreateSolidBrush(RGB(60 + GetDlgCtrlID(h) % 100, 90, 120));
        FillRect(dc, &rc, face);
        DeleteObject(face);
        FrameRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, L"台積電 2330", -1, &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

HWND MakeFrame(bool withControls) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW frame{};
        frame.lpfnWndProc = FrameProc;
        frame.lpszClassName = L"QxBenchFrame";
        RegisterClassW(&frame);
        WNDCLASSW control{};
        control.lpfnWndProc = ControlProc;
        control.lpszClassName = L"QxBenchControl";
        RegisterClassW(&control);
        registered = true;
    }
    HWND top = CreateWindowExW(0, L"QxBenchFrame", L"bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                               nullptr);
    if (withControls)
        for (int i = 0; i < 200; ++i) // 10 columns, 20 rows of 192x54
            CreateWindowExW(0, L"QxBenchControl", L"", WS_CHILD | WS_VISIBLE, (i % 10) * 192, (i / 10) * 54, 192, 54,
                            top, reinterpret_cast<HMENU>(static_cast<intptr_t>(i + 1)), nullptr, nullptr);
    ShowWindow(top, SW_SHOWNOACTIVATE);
    UpdateWindow(top);
    Pump();
    Display::Get().Sync();
    return top;
}

bool Ready(benchmark::State& state) {
    if (Display::Get().backend)
        return true;
    state.SkipWithError("Xvfb could not be started");
    return false;
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint32_t> from(static_cast<size_t>(kWidth) * kHeight, 0xFF203040u), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

void PresentAreas(benchmark::State& state, const std::vector<RECT>& rects) {
    if (!Ready(state))
        return;
    HWND top = MakeFrame(false);
    platform::UpdateRegion area;
    for (const RECT& rc : rects)
        area.Add(rc);
    for (auto _ : state) {
        platform::PresentWindowSurface(top, area);
        Display::Get().Sync();
    }
    DestroyWindow(top);
    Pump();
}

void BM_PresentFullFrame(benchmark::State& state) {
    PresentAreas(state, {RECT{0, 0, kWidth, kHeight}});
}
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMicrosecond);

void BM_PresentOneCorner(benchmark::State& state) {
    PresentAreas(state, {RECT{0, 0, 16, 16}});
}
BENCHMARK(BM_PresentOneCorner)->Unit(benchmark::kMicrosecond);

void BM_PresentTwoCorners(benchmark::State& state) {
    PresentAreas(state, {RECT{0, 0, 16, 16}, RECT{kWidth - 16, kHeight - 16, kWidth, kHeight}});
}
BENCHMARK(BM_PresentTwoCorners)->Unit(benchmark::kMicrosecond);

// Invalidate everything, paint the frame and its 200 controls from their WM_PAINT, present, and wait for
// the server.
void BM_RepaintTwoHundredControls(benchmark::State& state) {
    if (!Ready(state))
        return;
    HWND top = MakeFrame(true);
    for (auto _ : state) {
        RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        Pump();
        Display::Get().Sync();
    }
    DestroyWindow(top);
    Pump();
}
BENCHMARK(BM_RepaintTwoHundredControls)->Unit(benchmark::kMicrosecond);

} // namespace
