// Full repaints of a 1920x1080 window surface: from 200 cached control bitmaps, and a page of text.

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Times three ways of filling one memory-backed window: bitmap copies with alpha blending,
// DrawText, and GDI+ DrawString. Each benchmark builds its surfaces and fonts before the timed
// loop, so an iteration pays for drawing alone. An iteration first paints over the whole window,
// then draws the controls or text cells and hands one pixel to the benchmark library. Both text
// pages use the same strings and cell geometry, so their times can be compared.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Owns a memory DC and the 32-bit bitmap selected into it; bits points straight at the bitmap's
// pixels and is valid only while the bitmap lives.
struct Surface {
    HDC dc{nullptr};
    HBITMAP bitmap{nullptr};
    uint32_t* bits{nullptr};
    Surface(int w, int h) {
        BITMAPINFO info{};
        // The negative height makes rows run top-down, so pixel (x, y) is bits[y * w + x].
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, bitmap);
    }
    // The DC goes first, because a bitmap should not be deleted while a DC still has it selected.
    ~Surface() {
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// 200 controls of 192x54 tile the window in 10 columns and 20 rows; each has a cache of two cells
// (normal and hover) side by side, and every other control has a translucent overlay.
void BM_RepaintFromControlBitmaps(benchmark::State& state) {
    Surface window(kWidth, kHeight);
    Surface background(kWidth, kHeight);
    // Adding 0 to 96 changes only the blue byte, at most 0x40 + 0x60 = 0xA0, so nothing carries
    // into green.
    for (int i = 0; i < kWidth * kHeight; ++i)
        background.bits[i] = 0xFF203040u + static_cast<uint32_t>(i % 97);
    constexpr int cw = 192, ch = 54;
    std::vector<std::unique_ptr<Surface>> caches, overlays;
    for (int i = 0; i < 200; ++i) {
        caches.push_back(std::make_unique<Surface>(cw * 2, ch));
        // The largest sum, 199 * 1000 + 20735 = 219735, fits in 24 bits and leaves the alpha byte
        // at 0xFF.
        for (int p = 0; p < cw * 2 * ch; ++p)
            caches.back()->bits[p] = 0xFF000000u | static_cast<uint32_t>(i * 1000 + p);
        overlays.push_back(std::make_unique<Surface>(cw, ch));
        for (int p = 0; p < cw * ch; ++p)
            overlays.back()->bits[p] = 0x40202020u; // premultiplied, quarter opaque
    }
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Without AC_SRC_ALPHA the source's alpha bytes are ignored and 160/255, about 63%, applies to
    // every pixel.
    BLENDFUNCTION constant{AC_SRC_OVER, 0, 160, 0};
    for (auto _ : state) {
        BitBlt(window.dc, 0, 0, kWidth, kHeight, background.dc, 0, 0, SRCCOPY);
        for (int i = 0; i < 200; ++i) {
            // Control 37 sits in column 7, row 3, so at x = 1344, y = 162.
            int x = (i % 10) * cw, y = (i / 10) * ch;
            int cell = (i % 3 == 0) ? cw : 0;
            BitBlt(window.dc, x, y, cw, ch, caches[i]->dc, cell, 0, SRCCOPY);
            // Odd controls blend their own normal cell, inset by 8 pixels, over the cell just
            // copied; source and target sizes match in both branches, so nothing is stretched.
            if (i % 2 == 0)
                AlphaBlend(window.dc, x, y, cw, ch, overlays[i]->dc, 0, 0, cw, ch, perPixel);
            else
                AlphaBlend(window.dc, x + 8, y + 8, cw - 16, ch - 16, caches[i]->dc, 0, 0, cw - 16, ch - 16, constant);
        }
        benchmark::DoNotOptimize(window.bits[12345]);
    }
}
BENCHMARK(BM_RepaintFromControlBitmaps)->Unit(benchmark::kMillisecond);

const wchar_t* kCells[] = {L"2330 台積電", L"1,234.50", L"▲ 12.00",    L"+0.98%",
                           L"35,214",      L"成交",     L"Open 1,220", L"High 1,240"};

// A grid page of text: 45 rows of 8 cells, drawn with DrawText as the native text paths do.
void BM_TextPageGdi(benchmark::State& state) {
    Surface window(kWidth, kHeight);
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微軟正黑體");
    SelectObject(window.dc, font);
    SetBkMode(window.dc, TRANSPARENT);
    SetTextColor(window.dc, RGB(230, 230, 230));
    for (auto _ : state) {
        RECT all{0, 0, kWidth, kHeight};
        FillRect(window.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        for (int row = 0; row < 45; ++row)
            for (int col = 0; col < 8; ++col) {
                // The text box is 4 pixels narrower than its 240-pixel column, which keeps
                // right-aligned text off the next cell.
                RECT rc{col * 240, row * 24, col * 240 + 236, row * 24 + 24};
                DrawTextW(window.dc, kCells[(row + col) % 8], -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
            }
        benchmark::DoNotOptimize(window.bits[12345]);
    }
    DeleteObject(font);
}
BENCHMARK(BM_TextPageGdi)->Unit(benchmark::kMillisecond);

// The same page through GDI+, as the skin controls draw their titles.
void BM_TextPageGdiplus(benchmark::State& state) {
    Surface window(kWidth, kHeight);
    Gdiplus::Graphics g(window.dc);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
    // 16 pixels of em height, matching the -16 passed to CreateFontW for the GDI page.
    Gdiplus::Font font(L"微軟正黑體", 16, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, 230, 230, 230));
    Gdiplus::StringFormat fmt(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    fmt.SetAlignment(Gdiplus::StringAlignmentFar);
    fmt.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    for (auto _ : state) {
        g.Clear(Gdiplus::Color(255, 0, 0, 0));
        for (int row = 0; row < 45; ++row)
            for (int col = 0; col < 8; ++col)
                g.DrawString(kCells[(row + col) % 8], -1, &font,
                             Gdiplus::RectF(float(col * 240), float(row * 24), 236.f, 24.f), &fmt, &brush);
        benchmark::DoNotOptimize(window.bits[12345]);
    }
}
BENCHMARK(BM_TextPageGdiplus)->Unit(benchmark::kMillisecond);

} // namespace
