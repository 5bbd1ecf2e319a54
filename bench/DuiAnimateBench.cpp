// One framework tick of a busy dialog on the headless backend: 100 buttons, 20 texts with colour runs and
// 10 animated GIF images that all advance on every tick; measured from the tick through the dialog's paint
// of the damaged area to its present.

#include "dui/controls/DuiAnimateImage.h"
#include "dui/controls/DuiText.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "tests/dui/DuiGif.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so callers can name a file in a folder that does not exist yet.
// Binary mode keeps the GIF's bytes unchanged, and the temporary stream closes the file before the
// call returns.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes the whole skin when constructed and deletes it when it goes out of scope. The benchmark
// declares it first, so the files outlive the system that reads them and are removed on the early
// returns too.
struct BusySkin {
    fs::path folder;
    BusySkin() {
        folder = fs::temp_directory_path() / ("qx-animate-bench-" + std::to_string(::getpid()));
        // Eight 48 x 48 frames, each one hundredth of a second: a new frame on every tick.
        std::vector<duitest::GifFrame> frames;
        // Frame i starts at 4 * i and reaches to the lower right corner: frame 3 is at 12,12 and
        // 36 x 36, and the last one at 28,28 and 20 x 20. Every frame therefore covers that
        // corner, where the benchmark later probes a pixel, and the fifth value cycles through 1,
        // 2, 3 so that neighbouring frames differ.
        for (int i = 0; i < 8; ++i)
            frames.push_back({i * 4, i * 4, 48 - i * 4, 48 - i * 4, 1 + i % 3, 1});
        WriteFile(folder / "spin.gif", duitest::MakeGif(48, 48, frames));
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<dlg name=\"busy\" width=\"1000\" height=\"700\">\n<body>\n";
        // Button 47 is in column 7 of row 4 and gets pos 700,120. The last row ends at 270 + 26 =
        // 296, above the first texts at 310.
        for (int i = 0; i < 100; ++i)
            xml += "<button name=\"b" + std::to_string(i) + "\" pos=\"" + std::to_string(i % 10 * 100) + "," +
                   std::to_string(i / 10 * 30) + "\" width=\"96\" height=\"26\" title=\"Button " + std::to_string(i) +
                   "\"/>\n";
        // The colour marks are escaped so that the XML parser hands them on as plain title text
        // such as <#202020>. Each title holds three of them, which is the number of colour runs
        // checked before the measurement.
        for (int i = 0; i < 20; ++i)
            xml += "<text name=\"t" + std::to_string(i) + "\" pos=\"" + std::to_string(i % 4 * 250) + "," +
                   std::to_string(310 + i / 4 * 30) +
                   "\" width=\"240\" height=\"26\" title=\"&lt;#202020&gt;Price &lt;#E02020&gt;123.45 " +
                   "&lt;#20A020&gt;up 1.2%\"/>\n";
        for (int i = 0; i < 10; ++i)
            xml += "<animateimg name=\"a" + std::to_string(i) + "\" pos=\"" + std::to_string(i * 60) +
                   ",480\" width=\"48\" height=\"48\" img-gif=\"spin.gif\" run=\"1\"/>\n";
        xml += "</body>\n</dlg>\n";
        WriteFile(folder / "xml/busy.xml", xml);
        WriteFile(folder / "xml/resource.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
                                               "<res type=\"xml\" name=\"dlg_busy\" file=\"busy.xml\"/>\n</root>\n");
    }
    ~BusySkin() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void TickWithTenAnimatedImages(benchmark::State& state) {
    BusySkin skin;
    platform::gdi::InstallWindowDCs();
    DuiSystem::SetPlatformPath(platform::FromUtf8(skin.folder.string()) + L"/");
    auto* system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
    CDlgBase* dialog = system->CreateDuiDialog(L"dlg_busy", nullptr, L"", FALSE);
    platform::headless::PumpMessages();
    // A control that is not found or is of another type is left out, so a faulty skin shows up as
    // fewer than ten images.
    std::vector<CDuiAnimateImage*> images;
    if (dialog)
        for (int i = 0; i < 10; ++i)
            if (auto* image = dynamic_cast<CDuiAnimateImage*>(
                    dialog->GetControl(CString(L"a") + CString(std::to_wstring(i).c_str()))))
                images.push_back(image);
    auto* text = dialog ? dynamic_cast<CDuiText*>(dialog->GetControl(L"t0")) : nullptr;
    // The order of the tests matters: the size is checked before images[0] is touched, and the
    // text for null before its runs are read. With no dialog the list is empty and the first test
    // already decides.
    if (images.size() != 10 || images[0]->maxIndex != 8 || !text || text->colorRuns.size() != 3) {
        state.SkipWithError("dialog incomplete");
        DuiSystem::Release();
        return;
    }
    // Brings the window up to date, so that the pixel taken next shows the picture before the tick
    // and not a paint still owed.
    dialog->UpdateWindow();
    // The window itself must change on a tick, or the figure measures nothing.
    CPoint probe(images[0]->rect.right - 2, images[0]->rect.bottom - 2);
    std::uint32_t before = platform::headless::CaptureWindow(dialog->m_hWnd).At(probe.x, probe.y);
    // The tick is called directly instead of waiting for the timer, so each call is exactly one
    // step and no waiting time is measured.
    dialog->OnTimer(dialog->tickTimerId);
    dialog->UpdateWindow();
    if (platform::headless::CaptureWindow(dialog->m_hWnd).At(probe.x, probe.y) == before) {
        state.SkipWithError("the tick did not reach the window");
        DuiSystem::Release();
        return;
    }
    int advanced = 0;
    for (auto _ : state) {
        int before = images[0]->index;
        dialog->OnTimer(dialog->tickTimerId);
        dialog->UpdateWindow();
        // Adds one when the first image has changed its frame. The test is for a different index
        // and not a larger one, so the step from frame 7 back to 0 counts as well.
        advanced += images[0]->index != before;
    }
    // One advance is expected for each iteration; fewer means that some ticks had no new frame to
    // paint, and the figure is rejected.
    if (advanced != static_cast<int>(state.iterations()))
        state.SkipWithError("an animation did not advance on a tick");
    // The dialog and its controls are destroyed while the system still exists, and the messages
    // this causes are handled before the release.
    system->DestroyDialogsAndHandlers();
    platform::headless::PumpMessages();
    DuiSystem::Release();
    DuiSystem::SetPlatformPath(L"");
}
BENCHMARK(TickWithTenAnimatedImages)->Unit(benchmark::kMicrosecond);

} // namespace
