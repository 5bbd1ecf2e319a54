// The main-window stage's runs and rebuilds in this process on the headless backend, against the test
// server: the first window in full mode, a switch to single line that builds the window again (rebuilt,
// without the board) and writes the mode, and a close that leaves the mode file as it is; the price steps of the
// first window follow the jump points the login fetched from the server.

#include "dui/controls/DuiEdit.h"
#include "dui/core/DlgBase.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/WinUser.h"
#include "program/QXApp.h"
#include "screens/MainWindowMessages.h"
#include "screens/QXMainDlg.h"
#include "tests/net/TestServerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace main_window_run_test {

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunState {
    int windowsSeen{0};
    int boards{0};
    HWND lastDriven{nullptr};
    std::vector<std::pair<CString, BYTE>> windows; // dialog name and rebuilt flag of each window
    CString steppedUp;                             // "55" of a listed stock one tick up and down
    CString steppedDown;
    bool firstZoomed{false};
    CRect firstRestorePlace; // where □ takes the first window back to
};
RunState g_run;

// Switches the first window to single line and closes the second, as the menu and the close button do.
void DriveMainWindow(HWND, UINT, UINT_PTR, DWORD) {
    auto* main = dynamic_cast<CQXMainDlg*>(GetQXApp().mainDialog);
    if (!main || !main->GetSafeHwnd() || !::IsWindowVisible(main->GetSafeHwnd()))
        return;
    if (main->GetSafeHwnd() == g_run.lastDriven)
        return; // this window has had its order
    g_run.lastDriven = main->GetSafeHwnd();
    g_run.windows.emplace_back(main->dialogName, main->rebuilt);
    ++g_run.windowsSeen;
    if (g_run.windowsSeen == 1) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        ::GetWindowPlacement(main->GetSafeHwnd(), &placement);
        g_run.firstZoomed = ::IsZoomed(main->GetSafeHwnd());
        g_run.firstRestorePlace = placement.rcNormalPosition;
        // A price edit of a module's order view steps by the ticks the login's refresh took from the server.
        CDuiEdit price(main->GetSafeHwnd(), main);
        for (const UINT step : {WM_MAIN_TICK_UP, WM_MAIN_TICK_DOWN}) {
            price.SetTitle(L"55");
            ::SendMessageW(main->GetSafeHwnd(), step, reinterpret_cast<WPARAM>(&price),
                           reinterpret_cast<LPARAM>(L"2330"));
            (step == WM_MAIN_TICK_UP ? g_run.steppedUp : g_run.steppedDown) = price.GetTitle();
        }
        main->SetFocusControl(nullptr);
        main->nextMode = 1;
        ::PostMessageW(main->GetSafeHwnd(), WM_DUI_MODAL_RESULT, 1, 0);
    } else {
        ::PostMessageW(main->GetSafeHwnd(), WM_DUI_MODAL_RESULT, 7, 0);
    }
}

TEST(MainWindowRunTest, ASwitchToSingleLineRebuildsTheWindowAndOnlyTheSwitchWritesTheMode) {
    TestServerProcess server({"--https", "0", "--tcp", "queued:0", "--tcp", "fenwa:0"});
    ASSERT_TRUE(server.Ready());
    ::setenv("SSL_CERT_FILE", server.CaFile().c_str(), 1);
    ::setenv("QX_TRADE_AUTOLOGIN", "1", 1);
    const fs::path folder = platform::GetProgramFolder();
    std::ofstream(folder / "SYS/SET/VXP.ini") << "[SYS]\nVXP=https://127.0.0.1:" << server.Port("https")
                                              << "\nKWQ=127.0.0.1:" << server.Port("queued plain") << "\n";
    // Consent was given in an earlier run; the update goes through the server's lists as in any start.
    fs::create_directories(folder / "USER/UPDATE");
    WritePrivateProfileStringW(L"VerInfo", L"licenseCheck", L"1",
                               (platform::GetProgramFolder() + L"/USER/UPDATE/UpdateNote.ini").c_str());
    VXP::GetVXPInfo() = VXP::_VXP{};
    fs::remove_all(folder / "USER" / "SCR");
    const fs::path previous = fs::current_path();

    g_run = RunState{};
    CQXApp app;
    CString edition;
    edition.Format(L"QXRUN%d", static_cast<int>(getpid()));
    app.options.editionCode = edition;
    bool mainShownUnderBoard = false;
    app.runBillboard = [&] {
        ++g_run.boards;
        mainShownUnderBoard = app.mainDialog && ::IsWindowVisible(app.mainDialog->GetSafeHwnd());
        return 1;
    };
    UINT_PTR timer = 0;
    app.options.onStage = [&](const CString& stage) {
        if (stage == L"main")
            timer = ::SetTimer(nullptr, 0, 20, &DriveMainWindow);
    };
    EXPECT_FALSE(app.InitInstance());
    ::KillTimer(nullptr, timer);
    const CString modeFile = app.dialogModeFile;
    app.ExitInstance();
    fs::current_path(previous);
    ::unsetenv("QX_TRADE_AUTOLOGIN");

    ASSERT_EQ(g_run.windows.size(), 2u);
    EXPECT_EQ(g_run.windows[0].first, CString(L"dlg_main"));
    EXPECT_EQ(g_run.windows[0].second, 0);
    EXPECT_EQ(g_run.windows[1].first, CString(L"dlg_main_single_line"));
    EXPECT_EQ(g_run.windows[1].second, 1);
    EXPECT_TRUE(g_run.firstZoomed);
    EXPECT_EQ(g_run.firstRestorePlace.Size(), CSize(960, 600))
        << "laid out hidden at the maximised size, the window still restores to its own";
    EXPECT_EQ(g_run.boards, 1) << "the board shows before the first window only";
    EXPECT_FALSE(mainShownUnderBoard) << "the board stood over an empty main window";
    const std::string mode = ReadText(platform::ToNarrow(modeFile, CP_UTF8).GetString());
    EXPECT_NE(mode.find("mode=1"), std::string::npos) << mode;
    const std::string quote = ReadText(folder / "Log/QXQuote.log");
    EXPECT_NE(quote.find("QXDlg_SetAppMainWnd"), std::string::npos) << "the rebuilt window tells the module";
    // Named after the product and the signed-in member, whom the login's jump-point refresh signs in.
    std::string split;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder / "USER/SCR", ignored))
        if (entry.path().filename().string().starts_with("WZLM") &&
            entry.path().filename().string().ends_with("_toolbar_split.json"))
            split = ReadText(entry.path());
    EXPECT_NE(split.find("toolbar.split.01"), std::string::npos);
    // The server's table puts 55 in the band of 0.1 ticks; without it every step is 0.01.
    EXPECT_EQ(g_run.steppedUp, CString(L"55.1"));
    EXPECT_EQ(g_run.steppedDown, CString(L"54.9"));
}

} // namespace

} // namespace main_window_run_test
