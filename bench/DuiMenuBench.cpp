// Opening a menu of 30 entries with one sub-menu entry, from the opener's call to the first picture
// presented; and one wheel notch on a scrolling panel of 500 controls, up to the repainted frame.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace headless = platform::headless;

// Writes a skin with one menu and one dialog and opens the dialog, which serves as the menu's
// opener in one benchmark and as the panel's window in the other. Each benchmark builds its own
// and takes it down at its end.
struct BenchSkin {
    std::filesystem::path folder;
    DuiSystem* system{nullptr};
    CDlgBase* dialog{nullptr};
    CDuiPanel* panel{nullptr};

    BenchSkin() {
        platform::gdi::InstallWindowDCs();
        folder = std::filesystem::temp_directory_path() / ("qx-menu-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "xml");
        std::ofstream(folder / "xml/resource.xml")
            << "<?xml version=\"1.0\"?><root><res type=\"xml\" name=\"menu_bench\" file=\"menu.xml\"/>"
               "<res type=\"xml\" name=\"dlg_bench\" file=\"dlg.xml\"/></root>";
        std::string menu = "<?xml version=\"1.0\"?><menu width=\"160\" item-height=\"24\">";
        // These 29 entries and the one with the sub-menu make 30. The entry Deep belongs to the
        // sub-menu and is not one of them.
        for (int i = 0; i < 29; ++i)
            menu += "<menuitem name=\"m" + std::to_string(i) + "\" title=\"Entry " + std::to_string(i) + "\"/>";
        menu += "<menuitem name=\"sub\" title=\"More\"><menuitem name=\"s1\" title=\"Deep\"/></menuitem></menu>";
        std::ofstream(folder / "xml/menu.xml") << menu;
        std::string dlg = "<?xml version=\"1.0\"?><dlg width=\"400\" height=\"400\"><body>"
                          "<div name=\"list\" pos=\"0,0,-0,-0\" scroll=\"1\" virtual-height=\"12000\">";
        // Each bar is 22 high with a gap of 2: bar 10 runs from 240 to 262. The 500 bars need 500
        // * 24 = 12000, the virtual-height given above, so a change to the count or the step must
        // change that as well.
        for (int i = 0; i < 500; ++i)
            dlg += "<rect pos=\"0," + std::to_string(i * 24) + ",-0," + std::to_string(i * 24 + 22) +
                   "\" color=\"40,90,160\"/>";
        dlg += "</div></body></dlg>";
        std::ofstream(folder / "xml/dlg.xml") << dlg;
        DuiSystem::SetPlatformPath(CString(folder.wstring().c_str()) + L"/");
        system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
        dialog = system->CreateDuiDialog(L"dlg_bench", nullptr, L"", FALSE);
        headless::PumpMessages();
        // Null when the control is missing or is not a panel; the wheel benchmark tests for this
        // before its loop.
        panel = dynamic_cast<CDuiPanel*>(dialog->GetControl(L"list"));
    }
    // The dialog is destroyed and its last messages handled while the system still exists; after
    // that the system is released and the files are deleted.
    ~BenchSkin() {
        system->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

void BM_OpenMenuToFirstPresent(benchmark::State& state) {
    BenchSkin bench;
    for (auto _ : state) {
        auto* menu = new CDuiMenu(L"Arial", 14, 0);
        // A menu that fails to load is deleted here, while a loaded one is ended through
        // CloseWindow below. The loop must be left after SkipWithError, which does not stop the
        // iteration by itself.
        if (!menu->LoadXmlFile(L"menu_bench", bench.dialog, 100, 100, 0x0400 + 20)) {
            delete menu;
            state.SkipWithError("menu did not load");
            break;
        }
        menu->ShowWindow(SW_SHOW);
        // Forces the first paint now; without it the paint would wait for the message loop, which
        // runs only after the clock is paused.
        menu->UpdateWindow();
        state.PauseTiming();
        // Closing is not timed. The queue is emptied too, so that the next opening does not pay
        // for this menu's messages.
        menu->CloseWindow();
        headless::PumpMessages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMenuToFirstPresent)->Unit(benchmark::kMillisecond);

void BM_PanelWheelNotchFrame(benchmark::State& state) {
    BenchSkin bench;
    if (!bench.panel) {
        state.SkipWithError("no panel");
        return;
    }
    CPoint inside(100, 100);
    int notch = 0;
    for (auto _ : state) {
        // Forth and back over the content so that no notch is lost at an end.
        UINT down = (notch++ / 100) % 2 == 0 ? 1 : 0;
        // The panel is called directly, so finding the control under the mouse is not part of the
        // figure; the repaint is, through UpdateWindow.
        bench.panel->OnScroll(TRUE, down, inside, 1);
        bench.dialog->UpdateWindow();
    }
}
BENCHMARK(BM_PanelWheelNotchFrame)->Unit(benchmark::kMillisecond);

} // namespace
