// Measuring and drawing a short text that was drawn before, as every repaint of a label does.

#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Times drawing and measuring one fixed string on a small memory canvas. The canvas, with its font
// already selected, is built before each loop, so only the text call is repeated.
const wchar_t kText[] = L"台灣加權 Quote"; // ten characters, CJK and Latin

struct Canvas {
    HDC dc{nullptr};
    HBITMAP bitmap{nullptr};
    HFONT font{nullptr};
    uint32_t* bits{nullptr};
    Canvas() {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 300, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
        font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
    }
    // Deleting the DC first releases its hold on the bitmap and font, which can then be deleted.
    ~Canvas() {
        DeleteDC(dc);
        DeleteObject(bitmap);
        DeleteObject(font);
    }
};

// The canvas is not cleared between iterations: the text lands on the same pixels each time, so no
// fill is counted.
void BM_DrawTextAgain(benchmark::State& state) {
    Canvas canvas;
    RECT rc{0, 0, 300, 40};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DrawTextW(canvas.dc, kText, -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX));
}
BENCHMARK(BM_DrawTextAgain);

// The length passed, 10, must match kText if that string changes.
void BM_GetTextExtentAgain(benchmark::State& state) {
    Canvas canvas;
    SIZE size;
    for (auto _ : state)
        benchmark::DoNotOptimize(GetTextExtentPoint32W(canvas.dc, kText, 10, &size));
}
BENCHMARK(BM_GetTextExtentAgain);

} // namespace
