// The main window: a switchboard relay from a module's post to the handler's effect (headless backend),
// and the whole window's repaint at 1920x1080 through the X11 backend on an Xvfb server of its own, built
// from the program's skin. Each repaint is waited for (a round trip), so the server's copy is counted.

#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "platform/x11/X11Backend.h"
#include "screens/OwnControls.h"
#include "screens/QXMainDlg.h"
#include "tests/platform/X11TestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

class CountingHandler : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT, CString name, UINT, WPARAM, LPARAM) override {
        if (name == L"tp.login.addacc.refresh")
            ++heard;
        return 0;
    }
    long heard{0};
};

void PumpOne() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

constexpr const wchar_t* kXml = LR"(<?xml version="1.0" encoding="utf-8"?>
<dlg name="dlg_main" width="400" height="300"><body><div name="layout_full" pos="3,75,-3,-33" /></body></dlg>)";

// A module posts 1328; the main window relays it as a broadcast that the handler hears.
void BM_SwitchboardRelay(benchmark::State& state) {
    platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
    auto* dialog = new CQXMainDlg;
    dialog->nextMode = 0;
    dialog->SetXmlText(kXml);
    DuiSystem* system = DuiSystem::Instance();
    system->AddDuiDialog(dialog);
    auto* handler = new CountingHandler;
    system->AddDuiHandler(handler);
    dialog->Create(102, nullptr);
    HWND window = dialog->GetSafeHwnd();
    PumpOne();
    for (auto _ : state) {
        PostMessageW(window, 1328, 0, 0);
        PumpOne();
    }
    if (handler->heard != static_cast<long>(state.iterations()))
        state.SkipWithError("a relay was lost");
    system->DestroyDialogsAndHandlers();
    DuiSystem::Release();
}
BENCHMARK(BM_SwitchboardRelay)->Unit(benchmark::kMicrosecond);

// The whole main window drawn and presented at 1920x1080.
void BM_MainWindowFullRepaint(benchmark::State& state) {
    x11test::XServer server{x11test::ServerOptions{.screen = "1920x1080x24", .windowManager = false}};
    if (!server.Running()) {
        state.SkipWithError("Xvfb could not be started");
        return;
    }
    auto backend = platform::CreateX11Backend(server.Name());
    platform::SetWindowBackend(backend);
    platform::gdi::InstallWindowDCs();
    DuiSystem::SetPlatformPath(CString((QX_BENCH_BUILD_DIR + "/qx/").c_str()));
    DuiSystem::Instance()->Init(L"ZLMBENCH", nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
    RegisterOwnControls(*DuiSystem::Instance());
    auto* dialog = new CQXMainDlg;
    dialog->nextMode = 0;
    dialog->CreateFromSkin();
    dialog->MoveWindow(0, 0, 1920, 1080, TRUE);
    if (CControlBase* page = dialog->GetControl(L"toolbar.split.01"))
        page->SendMessage(2, 0, 0);
    for (int i = 0; i < 5; ++i) {
        PumpOne();
        platform::SyncX11Backend(*backend);
    }
    for (auto _ : state) {
        dialog->Invalidate(FALSE);
        dialog->UpdateWindow();
        platform::SyncX11Backend(*backend);
    }
    DuiSystem::Instance()->DestroyDialogsAndHandlers();
    DuiSystem::Release();
    DuiSystem::SetPlatformPath(L"");
    platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
}
BENCHMARK(BM_MainWindowFullRepaint)->Unit(benchmark::kMillisecond);

} // namespace
