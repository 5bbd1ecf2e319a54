// A skinned dialog of 200 controls on the headless backend: a full repaint on a plain colour and on a picture
// (beside a copy of its surface, the floor they are measured against), an injected click up to the handler's call, and
// a hover move across 50 controls (how many controls each move repaints).

#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace headless = platform::headless;

// The three tallies are raised by Cell and Counter and read by the benchmarks. They live for the
// whole process, so a count carries over from one benchmark to the next: the repaint and hover
// benchmarks set theirs to zero before their loops, and the click benchmark compares with the
// value it took just before the click.
int g_draws = 0;
int g_handled = 0;
int g_invalidations = 0;

// A cell that fills itself, lights up under the mouse and clicks like a button.
class Cell : public CControlBase {
public:
    using CControlBase::CControlBase;
    LPCWSTR GetClassName() const override { return L"cell"; }
    // Fills the control's own rect and ignores the rectangle passed in. The brush is made and
    // deleted on each call, so that cost is part of every repaint figure.
    void DrawControl(HDC dc, CRect) override {
        ++g_draws;
        HBRUSH brush = ::CreateSolidBrush(hover ? RGB(255, 200, 0) : RGB(40, 90, 160));
        ::FillRect(dc, &rect, brush);
        ::DeleteObject(brush);
    }
    // Only crossing the cell's edge asks for a repaint, so moves inside one cell add nothing to
    // g_invalidations. Going from one cell to its neighbour changes two cells, the one left and
    // the one entered, provided both are given the move.
    BOOL OnControlMouseMove(UINT, CPoint point) override {
        bool inside = rect.PtInRect(point) != FALSE;
        if (inside != hover) {
            hover = inside;
            ++g_invalidations;
            UpdateControl(TRUE);
        }
        return FALSE;
    }
    // The message goes out only for a release inside the cell, but TRUE is returned either way. No
    // earlier press is checked here.
    BOOL OnControlLButtonUp(UINT, CPoint point) override {
        if (rect.PtInRect(point))
            SendMessage(MSG_BUTTON_UP, 0, 0);
        return TRUE;
    }
    bool hover{false};
};

// The comparison is exact and case-sensitive; for another tag the factory answers with nullptr.
CControlBase* CreateCell(const wchar_t* tag, HWND hWnd, CDuiObject* parent) {
    return std::wcscmp(tag, L"cell") == 0 ? new Cell(hWnd, parent) : nullptr;
}

// Counts button releases and answers 0 to every message. The click benchmark waits on this count
// to know that the handler was called.
class Counter : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT, CString, UINT msg, WPARAM, LPARAM) override {
        if (msg == CControlBase::MSG_BUTTON_UP)
            ++g_handled;
        return 0;
    }
};

// An 800 x 600 picture for the dialog's background, as a 24-bit bottom-up BMP: a grey ramp.
void WriteBackgroundBmp(const std::filesystem::path& file) {
    // BMP rows must be a multiple of four bytes long. Here a row is 800 * 3 = 2400 bytes, so no
    // padding is written; a width of 801 would give 2403 and need one more byte in each row.
    constexpr int w = 800, h = 600, row = w * 3;
    std::vector<unsigned char> bytes(54 + static_cast<std::size_t>(row) * h);
    // Writes the lowest byte first, as BMP fields require, whatever the machine's own byte order:
    // 54 becomes 54, 0, 0, 0.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. Fields not
    // set here stay zero because the vector starts out zeroed, which also means no compression.
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    // Planes and bit depth are 16-bit fields; their high bytes are already zero, so one byte each
    // is enough.
    bytes[26] = 1;
    bytes[28] = 24;
    // The grey runs from 32 at the left to 32 + 799 / 8 = 131 at the right. All rows are alike, so
    // the bottom-up order does not show.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[54 + static_cast<std::size_t>(y) * row + x * 3 + c] = static_cast<unsigned char>(32 + x / 8);
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the dialog is made from it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// 200 cells of 76 x 24 in rows of 10, on a plain colour or on a picture.
CString DialogXml(const std::wstring& background = L"crbk=\"202020\"") {
    std::wstring xml = L"<?xml version=\"1.0\"?><dlg width=\"800\" height=\"600\" " + background + L"><body>";
    // Cell 57 is in column 7 of row 5 and gets pos 560,140. The last row starts at 19 * 28 = 532
    // and ends at 556, which leaves a strip below the cells that the hover benchmark uses to park
    // the mouse.
    for (int i = 0; i < 200; ++i) {
        xml += L"<cell name=\"c" + std::to_wstring(i) + L"\" pos=\"" + std::to_wstring((i % 10) * 80) + L"," +
               std::to_wstring((i / 10) * 28) + L"\" width=\"76\" height=\"24\"/>";
    }
    xml += L"</body></dlg>";
    return CString(xml.c_str());
}

struct BenchDialog {
    std::filesystem::path folder;
    DuiSystem* system{nullptr};
    CDlgBase* dialog{nullptr};

    explicit BenchDialog(bool onPicture = false) {
        platform::gdi::InstallWindowDCs();
        // The process id keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("qx-dlg-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "xml");
        std::ofstream(folder / "xml/resource.xml") << "<?xml version=\"1.0\"?><root></root>";
        WriteBackgroundBmp(folder / "bk.bmp");
        DuiSystem::SetPlatformPath(CString(folder.wstring().c_str()) + L"/");
        system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
        // The factory must be registered before the dialog is created, since the dialog's XML is
        // made of cell tags that only CreateCell here can turn into controls.
        system->AddControlFactory(new DuiControlFactoryRecord{nullptr, &CreateCell, nullptr});
        const std::wstring picture = L"bkimg=\"" + (folder / "bk.bmp").wstring() + L"\"";
        dialog = system->CreateDuiDialog(onPicture ? DialogXml(picture) : DialogXml(), nullptr, L"", FALSE);
        system->RegisterHandler(dialog, new Counter, L"");
        // Handles the messages left by the creation now, so that they do not fall into the first
        // timed iteration.
        headless::PumpMessages();
    }
    // Dialogs and handlers go while the system still exists, and the pump deals with what their
    // end leaves in the queue before the system is released. The folder goes last, and the
    // error_code overload keeps a failed removal from throwing out of the destructor.
    ~BenchDialog() {
        system->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The injected mouse takes screen positions, while the benchmarks reckon in the dialog's
    // client coordinates.
    CPoint Screen(int x, int y) const {
        CPoint point(x, y);
        dialog->ClientToScreen(&point);
        return point;
    }
};

void BM_FullRepaint(benchmark::State& state) {
    BenchDialog bench;
    // Creating the dialog may already have drawn cells, so the count starts afresh here.
    g_draws = 0;
    for (auto _ : state) {
        bench.dialog->ResetControls();
        // UpdateWindow paints at once instead of leaving the paint to the message loop, so the
        // whole repaint falls inside the iteration.
        bench.dialog->UpdateWindow();
    }
    // Divided by the number of iterations, this is 200 when each cell is drawn once in a repaint.
    state.counters["controls_drawn"] = benchmark::Counter(g_draws, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMicrosecond);

// The same on a skin's picture background, as the program's own windows have.
void BM_FullRepaintOnPicture(benchmark::State& state) {
    BenchDialog bench(true);
    g_draws = 0;
    for (auto _ : state) {
        bench.dialog->ResetControls();
        bench.dialog->UpdateWindow();
    }
    state.counters["controls_drawn"] = benchmark::Counter(g_draws, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FullRepaintOnPicture)->Unit(benchmark::kMicrosecond);

// The floor under a full repaint: one copy of the dialog's 800 x 600 surface.
void BM_CopyOfTheSurface(benchmark::State& state) {
    std::vector<std::uint32_t> from(800 * 600, 0xFF202020u), to(800 * 600);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(std::uint32_t));
        // These two calls make the compiler treat the copy as used; without them it could drop the
        // memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyOfTheSurface)->Unit(benchmark::kMicrosecond);

void BM_ClickToHandler(benchmark::State& state) {
    BenchDialog bench;
    // The point is (410, 290). Column 5 starts at 400 and row 10 at 280, so it lies 10 pixels
    // inside cell 105. Moving there before the loop keeps the hover repaint out of the first
    // click.
    CPoint cell = bench.Screen(10 + 80 * 5, 10 + 28 * 10);
    headless::MouseMove(cell);
    headless::PumpMessages();
    for (auto _ : state) {
        int before = g_handled;
        headless::MouseDown(cell);
        headless::MouseUp(cell);
        // Only the handler's count ends this loop, so the point must lie on a cell. Pumping in
        // small steps stops the clock close to the handler's call.
        while (g_handled == before)
            headless::PumpMessages(1);
        state.PauseTiming();
        headless::PumpMessages(); // the repaint that follows the click is not part of it
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ClickToHandler)->Unit(benchmark::kMicrosecond);

void BM_HoverAcross50Controls(benchmark::State& state) {
    BenchDialog bench;
    int moves = 0;
    g_draws = 0;
    g_invalidations = 0;
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
            // Along five rows of ten cells, one cell a move.
            headless::MouseMove(bench.Screen(10 + (i % 10) * 80, 10 + (i / 10) * 28));
            headless::PumpMessages();
            ++moves;
        }
        // Parks the mouse below the last row so that the next round enters the first cell anew.
        // The tallies are saved and put back because leaving the last cell repaints it, and that
        // is not one of the 50 moves.
        state.PauseTiming();
        const int draws = g_draws;
        const int invalidations = g_invalidations;
        headless::MouseMove(bench.Screen(790, 590));
        headless::PumpMessages();
        g_draws = draws;
        g_invalidations = invalidations;
        state.ResumeTiming();
    }
    state.counters["controls_drawn_per_move"] = benchmark::Counter(static_cast<double>(g_draws) / moves);
    state.counters["controls_invalidated_per_move"] = benchmark::Counter(static_cast<double>(g_invalidations) / moves);
    // A rate is moves per second, and inverting it gives the time per move: 50 moves in 1 ms come
    // out as 20 microseconds. Paused time is not counted.
    state.counters["us_per_move"] =
        benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HoverAcross50Controls)->Unit(benchmark::kMillisecond);

} // namespace
