// A tree of 4,000 nodes with a button in each row, in a headless dialog, scrolled by one wheel notch and
// drawn again; the same tree without the buttons for comparison.

#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/DuiTreeCtrl.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace headless = platform::headless;

constexpr int Nodes = 4000;

// A memory DC with a 32-bit bitmap selected into it, for the tree to draw on without a window. It
// owns both handles.
struct Surface {
    Surface(int width, int height) {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection32(CRect(0, 0, width, height));
        old = SelectObject(dc, bitmap);
    }
    ~Surface() {
        // The former bitmap goes back in first, because a bitmap should not be deleted while it is
        // selected into a DC.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HDC dc{nullptr};
    HBITMAP bitmap{nullptr};
    HGDIOBJ old{nullptr};
};

struct TreeDialog {
    explicit TreeDialog(bool buttons) {
        platform::gdi::InstallWindowDCs();
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("qx-tree-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "xml");
        std::ofstream(folder / "xml/resource.xml") << "<?xml version=\"1.0\"?><root></root>";
        // The path is set before the system is created, and the resource file is already in the
        // folder by then.
        DuiSystem::SetPlatformPath(CString(folder.wstring().c_str()) + L"/");
        // Held as a plain pointer: the destructor gives it up through DuiSystem::Release(), not
        // with delete.
        system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
        // By these sizes, 600 pixels less a header of 24 leave room for 24 rows of 24, so a draw
        // shows only a small part of the 4,000 nodes.
        std::wstring xml = L"<?xml version=\"1.0\"?><dlg width=\"400\" height=\"600\"><body>"
                           L"<treectrl name=\"t\" pos=\"0,0,400,600\" row-height=\"24\" header-height=\"24\">"
                           L"<column title=\"Name\" width=\"300\"/>";
        for (int i = 0; i < Nodes; ++i) {
            xml += L"<node><item title=\"row\">";
            if (buttons)
                xml += L"<button name=\"b" + std::to_wstring(i) + L"\" pos=\"0,0,40,-0\"/>";
            xml += L"</item></node>";
        }
        xml += L"</treectrl></body></dlg>";
        dialog = system->CreateDuiDialog(CString(xml.c_str()), nullptr, L"", FALSE);
        headless::PumpMessages();
        // Null when the dialog did not load or has no tree named t; the benchmark tests this
        // before it uses the tree.
        tree = dialog ? dynamic_cast<CDuiTreeCtrl*>(dialog->GetControl(L"t")) : nullptr;
    }
    ~TreeDialog() {
        // Dialogs go first and their pending messages are pumped while the system still exists;
        // only then is the system released and the folder removed.
        system->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        // With an error code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    DuiSystem* system{nullptr};
    CDlgBase* dialog{nullptr};
    CDuiTreeCtrl* tree{nullptr};
};

// Five runs reported as min, median and max, with the load average the runs saw.
void FiveRuns(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

void BM_TreeWheelNotch(benchmark::State& state) {
    // The argument chooses the variant: 1 puts a button in each row, 0 leaves them out.
    TreeDialog bench(state.range(0) != 0);
    if (!bench.tree) {
        state.SkipWithError("the tree's dialog does not load");
        return;
    }
    CDuiTreeCtrl& tree = *bench.tree;
    Surface surface(400, 600);
    // One draw ahead of the loop keeps the work of the first drawing out of the timed passes.
    tree.Draw(surface.dc, CRect(0, 0, 400, 600));
    for (auto _ : state) {
        // When the tree did not scroll or its first drawn row is past 3900, it goes back to the
        // top with the clock stopped, so each timed pass still has rows to move through.
        if (!tree.OnControlScroll(TRUE, 1, CPoint(10, 10), 1) || tree.firstDrawnRow > Nodes - 100) {
            state.PauseTiming();
            tree.GetVerticalBar()->SetScrollCurrentPos(0);
            tree.OnControlScroll(TRUE, 0, CPoint(10, 10), 1);
            state.ResumeTiming();
        }
        tree.Draw(surface.dc, CRect(0, 0, 400, 600));
        benchmark::DoNotOptimize(tree.firstDrawnRow);
    }
    state.counters["controls"] = static_cast<double>(tree.GetControls().size());
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}
// A fixed count of 50 passes makes both variants scroll equally often, so their times cover
// comparable stretches of the tree.
BENCHMARK(BM_TreeWheelNotch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(50)->Apply(FiveRuns);

} // namespace
