// Resolving colour handles in a paint loop while the theme stays the same.
#include "app/Color.h"
#include "app/ColorCenter.h"
#include "app/ColorRef.h"
#include "app/SingletonManager.h"
#include "app/dbquery/ColorQuery.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void InstallCentre() {
    // A static initialiser runs once, so all benchmarks here share one centre, whichever runs
    // first.
    static const bool installed = [] {
        dbquery::CColorQuery table;
        std::string text;
        // Fields follow the order in which CColorQuery parses them: id, two colours, key. Row 7 is
        // "7|1E2A3C|F0F0F0|key7".
        for (int id = 1; id <= 500; ++id)
            text += std::to_string(id) + "|1E2A3C|F0F0F0|key" + std::to_string(id) + "\n";
        table.LoadText(text);
        CSingletonManager::GetInstance()->colorCenter = std::make_shared<CColorCenter>(table);
        return true;
    }();
    (void)installed;
}

void BM_ResolveColor(benchmark::State& state) {
    InstallCentre();
    std::vector<CColor> handles;
    // The names run from key7 to key112 in steps of 7, all within the 500 rows.
    for (int i = 1; i <= 16; ++i)
        handles.emplace_back(CString(L"key") + std::to_wstring(i * 7).c_str());
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask cycles through the 16 handles without a division; it works only while their
        // number is a power of two and the mask is one less.
        benchmark::DoNotOptimize(*handles[i & 15].GetValueRef());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveColor);

void BM_ResolveColorRef(benchmark::State& state) {
    InstallCentre();
    CColorRef handle(42);
    for (auto _ : state)
        benchmark::DoNotOptimize(*handle.GetValueRef());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveColorRef);

// The cost after a theme change: every handle resolves once from the maps.
void BM_ResolveAfterThemeChange(benchmark::State& state) {
    InstallCentre();
    CColor handle(L"key300");
    CColorCenter* centre = CSingletonManager::GetInstance()->colorCenter.get();
    for (auto _ : state) {
        // Flipping between 1 and 2 makes each iteration resolve under a theme other than the
        // previous one's.
        centre->theme = centre->theme == 1 ? 2 : 1;
        benchmark::DoNotOptimize(*handle.GetValueRef());
    }
    // The centre outlives this benchmark, so the theme is put back to 1 for others that use it.
    centre->theme = 1;
}
BENCHMARK(BM_ResolveAfterThemeChange);

} // namespace
