#include "screens/CompanionModules.h"
#include "modules/common/ModuleSupport.h"
#include "screens/SystemInfo.h"

#include "platform/win/HeadlessBackend.h"
#include "tests/platform/TempFolder.h"
#include "tests/platform/WinTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace companion_modules_test {

namespace {

class CompanionModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
    }
    void TearDown() override {
        FreeCompanionModules(modules);
        std::filesystem::current_path(m_previous);
    }

    std::string Trace(const char* module) const {
        std::ifstream in(std::filesystem::path(folder.Path()) / "Log" / (std::string(module) + ".log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder folder;
    CompanionModules modules;
    std::vector<CString> shown;
    ModuleMessageSink show = [this](const CString& text) { shown.push_back(text); };

private:
    std::filesystem::path m_previous;
};

TEST_F(CompanionModulesTest, BothModulesBindEveryEntryPointAndHearTheirRegistration) {
    modules.quotePath = QX_QUOTE_MODULE.c_str();
    modules.tradePath = QX_TRADE_MODULE.c_str();
    ASSERT_TRUE(LoadQuoteModule(modules, nullptr, show));
    ASSERT_TRUE(LoadTradeModule(modules, show));
    EXPECT_TRUE(shown.empty());
    EXPECT_NE(modules.quote.FromHandlePermanent, nullptr);
    EXPECT_NE(modules.trade.SendCloudDown, nullptr);
    EXPECT_EQ(GetProductVersion(modules.tradeModule), CString(QX_TEST_VERSION));

    EXPECT_EQ(Trace("QXQuote"), "QXDlg_SetDuiSystem set 0\nQXDlg_SetDlgBuilder null\n"
                                "QXDlg_SetSingletonManagerInstance set\n");
    EXPECT_EQ(Trace("Ombrix"), "Ombrix_SetSingletonManagerInstance set\n");

    // Answers the program relies on: no view for a kind it does not serve, the market type of a code.
    EXPECT_EQ(modules.quote.GetView(nullptr, L"none", L""), nullptr);
    EXPECT_EQ(modules.quote.GetStockMarketType(L"2330"), CString(L"0101"));
    EXPECT_EQ(modules.quote.GetStockMarketType(L"TXFA5"), CString(L"0201"));
}

TEST_F(CompanionModulesTest, AMissingEntryPointNamesTheModuleAndReleasesIt) {
    modules.quotePath = QX_PARTIAL_MODULE.c_str();
    EXPECT_FALSE(LoadQuoteModule(modules, nullptr, show));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], CString(L"ERROR: unable to find ") + CString(QX_PARTIAL_MODULE.c_str()) + L" function (127)");
    EXPECT_EQ(modules.quoteModule, nullptr);
    // Entry points found before the missing one would point into the freed library: none is kept.
    EXPECT_EQ(modules.quote.SetDuiSystem, nullptr);
    EXPECT_EQ(modules.quote.Init, nullptr);
}

TEST_F(CompanionModulesTest, AMissingModuleFileNamesItsPath) {
    modules.tradePath = L"SYS/DLL/NoSuch.so";
    EXPECT_FALSE(LoadTradeModule(modules, show));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], CString(L"ERROR: unable to load SYS/DLL/NoSuch.so (126)"));
    EXPECT_FALSE(modules.TradeBound());
}

} // namespace

namespace {

// A module started and then freed before its start-up timer ran out: pumping afterwards must not call
// into the freed library. The clock is held, so the timer is due exactly when the test moves it on, however
// loaded the machine.
TEST_F(CompanionModulesTest, FreeingAStartedModuleLeavesNoTimerIntoIt) {
    wintest::HeldClock clock;
    modules.quotePath = QX_QUOTE_MODULE.c_str();
    ASSERT_TRUE(LoadQuoteModule(modules, nullptr, show));
    modules.quote.Init(nullptr);
    platform::headless::AdvanceClock(150);
    MSG started{};
    ASSERT_TRUE(PeekMessageW(&started, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE)) << "the module's timer is due";
    ASSERT_NE(started.lParam, 0);
    FreeCompanionModules(modules);

    platform::headless::AdvanceClock(1000);
    MSG due{};
    while (PeekMessageW(&due, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        EXPECT_NE(due.lParam, started.lParam) << "a timer into the freed library is still due";
    platform::headless::AdvanceClock(1000);
    platform::headless::PumpMessages();
}

// A module's view (the trade login's) is pressed once per key, whether the view holds the keyboard (its key and
// the character the key spells both reach it) or its dialog hands it the key as a character.
TEST_F(CompanionModulesTest, AModulesViewIsPressedOncePerKey) {
    wintest::TestWindow dialog(RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
    CWnd host;
    ASSERT_TRUE(host.Attach(dialog.hwnd));
    qxmodule::ModuleView view(L"view", {L"line"}, RGB(0, 0, 0));
    int pressed = 0;
    view.onClick = [&] { ++pressed; };
    ASSERT_TRUE(view.CreateIn(&host));
    view.ShowWindow(SW_SHOW);
    ::SetFocus(view.GetSafeHwnd());
    ASSERT_EQ(::GetFocus(), view.GetSafeHwnd());
    for (UINT key : {static_cast<UINT>(VK_RETURN), static_cast<UINT>(VK_SPACE)}) {
        platform::headless::KeyPress(key);
        platform::headless::PumpMessages();
    }
    EXPECT_EQ(pressed, 2) << "held the keyboard";
    ::SendMessageW(view.GetSafeHwnd(), WM_CHAR, VK_RETURN, 0);
    EXPECT_EQ(pressed, 3) << "handed the key";
    view.DestroyWindow();
    host.Detach();
}

} // namespace

} // namespace companion_modules_test
