// The data views at size: a grid of 100,000 rows of 10 columns loaded, sorted by a numeric and by a text
// column, paged and repainted, one cell updated as a quote feed would; a tree of 10,000 nodes loaded and
// expanded.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/DuiGridCtrl.h"
#include "dui/views/DuiTreeCtrl.h"
#include "platform/gdi/Gdi.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 100000;
constexpr int Columns = 10;

struct Framework {
    Framework() : system(new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"")) {}
    ~Framework() { DuiSystem::Release(); }
    DuiSystem* system;
};

struct Surface {
    Surface(int width, int height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection32(CRect(0, 0, width, height));
        old = SelectObject(dc, bitmap);
    }
    ~Surface() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HDC dc{nullptr};
    HBITMAP bitmap{nullptr};
    HGDIOBJ old{nullptr};
};

// Five runs of a figure reported as min, median and max, with the load average the runs saw: one run on a
// shared machine says little.
void FiveRuns(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

void NoteLoad(benchmark::State& state) {
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}

std::unique_ptr<CDuiGridCtrl> MakeGrid() {
    auto grid = std::make_unique<CDuiGridCtrl>(nullptr, nullptr);
    grid->SetAttribute(L"header-height", L"30", TRUE);
    grid->SetAttribute(L"row-height", L"24", TRUE);
    grid->SetControlRect(0, 0, 1000, 600);
    for (int c = 0; c < Columns; ++c)
        grid->InsertColumn(-1, CString(L"c") + std::to_wstring(c).c_str(), 100);
    return grid;
}

void Fill(CDuiGridCtrl& grid) {
    for (int r = 0; r < Rows; ++r) {
        int row = grid.InsertRow(-1, L"");
        // Column 0 numeric in scrambled order, column 1 text, the rest short numbers. The scrambling products
        // pass INT_MAX, so they are taken in 64 bits: a signed overflow let the compiler drop the loop's end.
        long long wide = r;
        grid.SetSubItem(row, 0, std::to_wstring(wide * 7919 % Rows).c_str());
        grid.SetSubItem(row, 1, (L"name" + std::to_wstring(wide * 104729 % Rows)).c_str());
        for (int c = 2; c < Columns; ++c)
            grid.SetSubItem(row, c, std::to_wstring(r % 1000 + c).c_str());
    }
}

// Each run loads a new grid; its destruction is not timed.
template <typename Load> void TimeGridLoads(benchmark::State& state, Load load) {
    Framework framework;
    for (auto _ : state) {
        auto grid = MakeGrid();
        load(*grid);
        if (grid->GetRowCount() != Rows)
            state.SkipWithError("the grid does not hold the rows inserted");
        benchmark::DoNotOptimize(grid->GetRowCount());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
    NoteLoad(state);
}

void BM_GridLoad100k(benchmark::State& state) {
    TimeGridLoads(state, Fill);
}
BENCHMARK(BM_GridLoad100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(FiveRuns);

// The grid's own share of the load: the same texts made once before the runs, so that a run times the grid's
// inserts alone and not the text making that is most of the load above.
void BM_GridLoadMadeTexts100k(benchmark::State& state) {
    std::vector<std::wstring> texts;
    texts.reserve(static_cast<std::size_t>(Rows) * Columns);
    for (int r = 0; r < Rows; ++r) {
        long long wide = r;
        texts.push_back(std::to_wstring(wide * 7919 % Rows));
        texts.push_back(L"name" + std::to_wstring(wide * 104729 % Rows));
        for (int c = 2; c < Columns; ++c)
            texts.push_back(std::to_wstring(r % 1000 + c));
    }
    TimeGridLoads(state, [&texts](CDuiGridCtrl& grid) {
        const std::wstring* text = texts.data();
        for (int r = 0; r < Rows; ++r) {
            int row = grid.InsertRow(-1, L"");
            for (int c = 0; c < Columns; ++c)
                grid.SetSubItem(row, c, (text++)->c_str());
        }
    });
}
BENCHMARK(BM_GridLoadMadeTexts100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(FiveRuns);

// The floor under the grid's load: the same 100,000 x 10 texts made the same way and kept in a plain table of
// strings. It runs after the grid's load in the same process and so writes into pages the grid's freed heap
// already holds; alone it pays the first touches too.
void BM_PlainTableLoad100k(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::vector<CString>> table;
        for (int r = 0; r < Rows; ++r) {
            auto& row = table.emplace_back();
            row.reserve(Columns);
            long long wide = r;
            row.emplace_back(std::to_wstring(wide * 7919 % Rows).c_str());
            row.emplace_back((L"name" + std::to_wstring(wide * 104729 % Rows)).c_str());
            for (int c = 2; c < Columns; ++c)
                row.emplace_back(std::to_wstring(r % 1000 + c).c_str());
        }
        benchmark::DoNotOptimize(table.data());
        state.PauseTiming();
        table = {};
        state.ResumeTiming();
    }
    NoteLoad(state);
}
BENCHMARK(BM_PlainTableLoad100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(FiveRuns);

// The floor under both loads: the same texts made the same way (std::to_wstring and its heap string) and
// dropped at once, kept nowhere.
void BM_TextsOnly100k(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t characters = 0;
        for (int r = 0; r < Rows; ++r) {
            long long wide = r;
            characters += std::wcslen(std::to_wstring(wide * 7919 % Rows).c_str());
            characters += std::wcslen((L"name" + std::to_wstring(wide * 104729 % Rows)).c_str());
            for (int c = 2; c < Columns; ++c)
                characters += std::wcslen(std::to_wstring(r % 1000 + c).c_str());
        }
        benchmark::DoNotOptimize(characters);
    }
    NoteLoad(state);
}
BENCHMARK(BM_TextsOnly100k)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(FiveRuns);

void BM_GridSort(benchmark::State& state, int column) {
    Framework framework;
    auto grid = MakeGrid();
    Fill(*grid);
    int mode = 1;
    for (auto _ : state) {
        grid->SortColumn(column, mode);
        mode = 1 - mode;
    }
    NoteLoad(state);
}
// What a numeric sort of a sorted grid spends reading its keys: the column's cells lie scattered over the
// heap once the rows were moved.
void BM_GridReadKeysAfterASort(benchmark::State& state) {
    Framework framework;
    auto grid = MakeGrid();
    Fill(*grid);
    grid->SortColumn(1, 1);
    std::vector<double> keys;
    for (auto _ : state)
        grid->ReadNumericKeys(0, keys, true);
    NoteLoad(state);
}
BENCHMARK(BM_GridReadKeysAfterASort)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(FiveRuns);

// The goal's measure: std::stable_sort of the same keys (the numbers, and the texts), copied afresh each run.
void BM_StableSortOfTheSameKeys(benchmark::State& state, int column) {
    Framework framework;
    auto grid = MakeGrid();
    Fill(*grid);
    std::vector<double> numbers;
    std::vector<CString> texts;
    for (int r = 0; r < Rows; ++r) {
        const CString title = grid->GetItemInfo(r, column)->Title();
        if (column == 0)
            numbers.push_back(std::wcstod(title.GetString(), nullptr));
        else
            texts.push_back(title);
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> n = numbers;
        std::vector<CString> t = texts;
        state.ResumeTiming();
        if (column == 0)
            std::stable_sort(n.begin(), n.end());
        else
            std::stable_sort(t.begin(), t.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
        benchmark::DoNotOptimize(n.data());
        benchmark::DoNotOptimize(t.data());
    }
    NoteLoad(state);
}
BENCHMARK_CAPTURE(BM_StableSortOfTheSameKeys, numeric, 0)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(FiveRuns);
BENCHMARK_CAPTURE(BM_StableSortOfTheSameKeys, text, 1)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(FiveRuns);

BENCHMARK_CAPTURE(BM_GridSort, numeric, 0)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(FiveRuns);
BENCHMARK_CAPTURE(BM_GridSort, text, 1)->Unit(benchmark::kMillisecond)->Iterations(10)->Apply(FiveRuns);

// A grid of Fill's rows paged through: each step shows a page 23 pages on, drawn whole.
struct PagedGrid {
    Framework framework;
    std::unique_ptr<CDuiGridCtrl> grid = MakeGrid();
    Surface surface{1000, 600};
    int page = 0;
    PagedGrid() { Fill(*grid); }
    void NextPage() {
        page = (page + 23) % 4000;
        grid->GetVerticalBar()->SetScrollCurrentPos(page * 24 * 24);
        grid->HandleMessage(1, 5, 0, 0);
        grid->Draw(surface.dc, CRect(0, 0, 1000, 600));
    }
};

void BM_GridPageAndRepaint(benchmark::State& state) {
    PagedGrid paged;
    for (auto _ : state)
        paged.NextPage();
    NoteLoad(state);
}
BENCHMARK(BM_GridPageAndRepaint)->Unit(benchmark::kMicrosecond)->Iterations(200)->Apply(FiveRuns);

// A quote ticking in a grid being paged through: after each step a cell of the new page is drawn again and the
// dialog paints the cell's rectangle.
void BM_GridScrollThenQuote(benchmark::State& state) {
    PagedGrid paged;
    CDuiGridCtrl& grid = *paged.grid;
    for (auto _ : state) {
        paged.NextPage();
        const int row = grid.firstViewRow + 5;
        grid.SetSubItem(row, 3, std::to_wstring(100 + paged.page % 50).c_str());
        grid.RedrawCell(row, 3);
        CRect cell = grid.GetCellRect(row, 3);
        cell.OffsetRect(0, 30 - grid.verticalOffset);
        grid.Draw(paged.surface.dc, cell);
    }
    NoteLoad(state);
}
BENCHMARK(BM_GridScrollThenQuote)->Unit(benchmark::kMicrosecond)->Iterations(200)->Apply(FiveRuns);

void BM_GridQuoteCellUpdate(benchmark::State& state) {
    Framework framework;
    auto grid = MakeGrid();
    Fill(*grid);
    Surface surface(1000, 600);
    grid->Draw(surface.dc, CRect(0, 0, 1000, 600));
    // A view shown for the first time goes straight to the dialog and keeps no bitmap: the first cell drawn
    // after it has the dialog paint the whole grid again.
    grid->RedrawCell(5, 3);
    grid->Draw(surface.dc, CRect(0, 0, 1000, 600));
    // The dialog paints only what the cell invalidated: its rectangle below the 30-pixel header.
    CRect cell = grid->GetCellRect(5, 3);
    cell.OffsetRect(0, 30);
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        grid->SetSubItem(5, 3, std::to_wstring(100 + tick % 50).c_str());
        grid->RedrawCell(5, 3);
        grid->Draw(surface.dc, cell);
    }
    // At 1,000 updates a second, the share of one core is the time per update times 1,000: the inverted rate
    // of 1/1,000 per iteration (1.0 is a whole core).
    state.counters["core_share_at_1000_per_s"] =
        benchmark::Counter(0.001, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    NoteLoad(state);
}
BENCHMARK(BM_GridQuoteCellUpdate)->Unit(benchmark::kMicrosecond)->Iterations(2000)->Apply(FiveRuns);

void BM_TreeLoadAndExpand10k(benchmark::State& state) {
    Framework framework;
    for (auto _ : state) {
        auto owned = std::make_unique<CDuiTreeCtrl>(nullptr, nullptr);
        CDuiTreeCtrl& tree = *owned;
        tree.SetAttribute(L"row-height", L"20", TRUE);
        tree.SetControlRect(0, 0, 400, 600);
        tree.InsertColumn(-1, L"name", 300);
        int parent = 0;
        for (int i = 0; i < 10000; ++i) {
            TreeNodeInfo node;
            node.collapsed = true;
            int id = tree.InsertNode(i % 100 == 0 ? 0 : parent, std::move(node));
            tree.SetSubItem(id, 0, L"node");
            if (i % 100 == 0)
                parent = id;
        }
        for (TreeNodeInfo& node : tree.nodes)
            node.collapsed = false;
        tree.CalcNodesLayout();
        benchmark::DoNotOptimize(tree.GetVisibleCount());
        state.PauseTiming();
        owned.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TreeLoadAndExpand10k)->Unit(benchmark::kMillisecond);

} // namespace
