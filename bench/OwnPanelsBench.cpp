// The own panels' redraws: the buy/sell history chart with 10,000 points, the win-rate bubble chart with
// 10,000 bubbles (rebuilt after a data change, and repainted from its cache), and one frame of a slider pane
// of 1,000 items scrolled by a row.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/BitmapCount.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/HeadlessBackend.h"
#include "screens/DuiTradeStrategyBuySellHistory.h"
#include "screens/MainForceInvestPreferWinRate.h"
#include "screens/OwnControls.h"
#include "screens/SliderPane.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 400;

// A window-sized bitmap to draw into.
class Canvas {
public:
    explicit Canvas(int width = kWidth, int height = kHeight)
        : m_screen(GetDC(nullptr)), m_dc(CreateCompatibleDC(m_screen)) {
        m_bitmap = CreateCompatibleBitmap(m_screen, width, height);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas() {
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
        ReleaseDC(nullptr, m_screen);
    }
    HDC dc() const { return m_dc; }

private:
    HDC m_screen;
    HDC m_dc;
    HBITMAP m_bitmap{nullptr};
    HGDIOBJ m_old{nullptr};
};

void BuySellHistoryRedraw(benchmark::State& state) {
    {
        CDuiTradeStrategyBuySellHistory chart(nullptr, nullptr);
        chart.records.resize(10000);
        for (std::size_t i = 0; i < chart.records.size(); ++i)
            chart.records[i].price = 100 + 10 * std::sin(static_cast<double>(i) / 50);
        chart.minimum = 90;
        chart.maximum = 110;
        for (int i = 0; i < 10000; i += 97)
            chart.markers[CStringA(std::to_string(i).c_str())] = {i, i % 2};
        for (int i = 0; i < 10000; i += 60)
            chart.timeLabels.push_back({L"", L"10:00", i});
        chart.valueLabels = {L"110", L"105", L"100", L"95", L"90"};
        chart.SetControlRect(0, 0, kWidth, kHeight);
        Canvas canvas;
        for (auto _ : state) {
            chart.Draw(canvas.dc(), CRect(0, 0, kWidth, kHeight));
            benchmark::DoNotOptimize(canvas.dc());
        }
    }
    DuiSystem::Release();
}

// `stale`: the data changed, so the cached image is rebuilt; else the cache is copied, as at every repaint
// that follows no change.
void WinRateRedraw(benchmark::State& state) {
    const bool stale = state.range(0) != 0;
    {
        CMainForceInvestPreferWinRate chart(nullptr, nullptr);
        chart.SetRect(0, 0, kWidth, kHeight);
        chart.rateMinimum = 0;
        chart.rateMaximum = 100;
        chart.countMinimum = 0;
        chart.countSpan = 10000;
        chart.sizeMinimum = 0;
        chart.sizeMaximum = 100;
        chart.ticks = {0, 25, 50, 75, 100};
        for (int i = 0; i < 10000; ++i)
            chart.items.push_back(std::make_unique<CMainForceInvestPreferWinRate::Item>(
                CMainForceInvestPreferWinRate::Item{L"名", (i * 37) % 101, i, (i * 13) % 101}));
        Canvas canvas;
        chart.Draw(canvas.dc(), CRect(0, 0, kWidth, kHeight));
        const auto bitmaps = platform::gdi::BitmapsMade();
        for (auto _ : state) {
            if (stale)
                chart.SetUpdate(FALSE);
            chart.Draw(canvas.dc(), CRect(0, 0, kWidth, kHeight));
            benchmark::DoNotOptimize(canvas.dc());
        }
        state.counters["bitmaps"] = benchmark::Counter(static_cast<double>(platform::gdi::BitmapsMade() - bitmaps),
                                                       benchmark::Counter::kAvgIterations);
    }
    DuiSystem::Release();
}

// 2,000 bubbles of the chart first laid out 600 wide, then widened to 1,920: each frame rebuilt, as when the
// data changes. Reports the bytes its kept discs take.
void WinRateWidenedRedraw(benchmark::State& state) {
    {
        CMainForceInvestPreferWinRate chart(nullptr, nullptr);
        chart.SetRect(0, 0, 600, kHeight);
        chart.SetRect(0, 0, 1920, kHeight);
        chart.rateMinimum = 0;
        chart.rateMaximum = 100;
        chart.countMinimum = 0;
        chart.countSpan = 2000;
        chart.sizeMinimum = 0;
        chart.sizeMaximum = 1000;
        chart.ticks = {0, 25, 50, 75, 100};
        // A third at 50 %, so that all three colours come in every size.
        for (int i = 0; i < 2000; ++i)
            chart.items.push_back(std::make_unique<CMainForceInvestPreferWinRate::Item>(
                CMainForceInvestPreferWinRate::Item{L"名", i % 3 == 0 ? 50 : (i * 37) % 101, i, (i * 7) % 1001}));
        Canvas canvas(1920, kHeight);
        chart.Draw(canvas.dc(), CRect(0, 0, 1920, kHeight));
        for (auto _ : state) {
            chart.SetUpdate(FALSE);
            chart.Draw(canvas.dc(), CRect(0, 0, 1920, kHeight));
            benchmark::DoNotOptimize(canvas.dc());
        }
        state.counters["disc_MB"] = static_cast<double>(chart.DiscBytesKept()) / (1 << 20);
    }
    DuiSystem::Release();
}

// The floor under a rebuild of the chart above: only copying the same 10,000 already drawn translucent discs
// into place, with no axes, names or layout. Every covered pixel is blended once per disc over it.
void WinRateDiscsOnly(benchmark::State& state) {
    const Gdiplus::ARGB colours[] = {0x66AF0000, 0x66005900, 0x66FFB600};
    std::map<std::pair<int, int>, std::unique_ptr<Gdiplus::Bitmap>> discs;
    auto disc = [&](int colour, int radius) {
        auto& bitmap = discs[{colour, radius}];
        if (!bitmap) {
            bitmap = std::make_unique<Gdiplus::Bitmap>(2 * radius + 2, 2 * radius + 2, Gdiplus::PixelFormat32bppARGB);
            Gdiplus::Graphics graphics(bitmap.get());
            graphics.Clear(Gdiplus::Color(0));
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
            Gdiplus::SolidBrush fill{Gdiplus::Color(colours[colour])};
            graphics.FillEllipse(&fill, 1.0f, 1.0f, 2.0f * radius, 2.0f * radius);
        }
        return bitmap.get();
    };
    {
        Canvas canvas;
        for (auto _ : state) {
            Gdiplus::Graphics graphics(canvas.dc());
            for (int i = 0; i < 10000; ++i) {
                const int rate = (i * 37) % 101;
                const int radius = static_cast<int>(std::lround(((i * 13) % 101) / 100.0 * 36 + 24));
                const int x = static_cast<int>(std::lround(i / 10000.0 * (kWidth - 69) + 53));
                const int y = static_cast<int>(std::lround((1.0 - rate / 100.0) * (kHeight - 42) + 6));
                graphics.DrawImage(disc(rate > 50 ? 0 : rate < 50 ? 1 : 2, radius), x - radius - 1, y - radius - 1);
            }
            benchmark::DoNotOptimize(canvas.dc());
        }
    }
    DuiSystem::Release();
}

// range(0) 1: each row also has a text, whose cached drawing is rebuilt under every new offset.
void SliderPaneScrolledFrame(benchmark::State& state) {
    const wchar_t* label =
        state.range(0) ? L"<text name=\"label\" pos=\"8,0,-8,-0\" title=\"2330 台積電\" crtext=\"E0E0E0\"/>" : L"";
    DuiSystem* system = DuiSystem::Instance();
    RegisterOwnControls(*system);
    CString xml;
    xml.Format(L"<?xml version=\"1.0\"?><dlg width=\"%d\" height=\"%d\"><body>"
               L"<slider_pane name=\"list\" pos=\"0,0,-0,-0\" scroll=\"1\" virtual-height=\"%d\" item-count=\"1000\" "
               L"item-hover=\"hover\" item-bk-name=\"bk\">"
               L"<div name=\"template\" pos=\"0,0,-0,30\">"
               L"<rect name=\"bk\" pos=\"0,0,-0,-0\" color=\"203040\" show=\"0\"/>"
               L"<rect name=\"face\" pos=\"4,4,-4,-4\" color=\"405060\"/>"
               L"%s"
               L"</div></slider_pane></body></dlg>",
               kWidth, kHeight, 1000 * 30, label);
    CDlgBase* dialog = system->CreateDuiDialog(xml, nullptr, L"", FALSE);
    platform::headless::PumpMessages();
    auto* pane = dynamic_cast<CSliderPane*>(dialog->GetControl(L"list"));
    for (std::size_t i = 0; i < pane->itemRecords.size(); ++i) {
        CControlBase* item = pane->itemRecords[i]->control;
        item->posText.Format(L"0,%d,-0,%d", static_cast<int>(i) * 30, static_cast<int>(i) * 30 + 30);
        item->UpdatePosition();
    }
    auto* bar = dynamic_cast<CDuiScroll*>(pane->verticalBar);
    Canvas canvas;
    int direction = 1;
    for (auto _ : state) {
        // One row a frame, down to the end and back.
        if (!bar->ScrollRow(direction)) {
            direction = -direction;
            bar->ScrollRow(direction);
        }
        pane->Draw(canvas.dc(), CRect(0, 0, kWidth, kHeight));
        benchmark::DoNotOptimize(canvas.dc());
    }
    system->DestroyDialogsAndHandlers();
    DuiSystem::Release();
}

} // namespace

BENCHMARK(BuySellHistoryRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(WinRateRedraw)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(WinRateWidenedRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(WinRateDiscsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(SliderPaneScrolledFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
