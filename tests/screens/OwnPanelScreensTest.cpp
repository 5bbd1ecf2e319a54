// The own panels on their screens of the program's skin: the main-force page filled by the quote module,
// and the login window's announcement list filled by the trade module.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSurface.h"
#include "screens/CompanionModules.h"
#include "screens/DuiLoginAnnouncement.h"
#include "screens/DuiSearchBox.h"
#include "screens/DuiTradeStrategyBuySellHistory.h"
#include "screens/MainForce5DaysPanel.h"
#include "screens/MainForceInvestPreferWinRate.h"
#include "screens/OwnControls.h"
#include "screens/QXDlg.h"

#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace own_panel_screens_test {

namespace {

namespace headless = platform::headless;

// Once SetUp installs this builder, the dialogs that DuiSystem creates are CQXDlg objects, so the
// tests run the application's own dialog class.
class QXDlgBuilder : public IDuiDialogBuilder {
public:
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        return new CQXDlg(templateId, parent, flag);
    }
};

class OwnPanelScreensTest : public ::testing::Test {
protected:
    // The working directory moves to the temporary folder, so relative paths used during a test
    // resolve there. The skin path, the builder and the own control tags must be in place before a
    // dialog is created. If a module does not load, the ASSERT ends SetUp; gtest then skips the
    // test body but still runs TearDown.
    void SetUp() override {
        platform::gdi::InstallWindowDCs();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        const std::string skin = std::string(QX_TEST_SOURCE_DIR) + "/../../skins/qx/";
        DuiSystem::SetPlatformPath(platform::FromUtf8(skin.c_str()));
        DuiSystem::SetDialogBuilder(&builder);
        system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
        RegisterOwnControls(*system);
        modules.quotePath = QX_QUOTE_MODULE.c_str();
        modules.tradePath = QX_TRADE_MODULE.c_str();
        ASSERT_TRUE(LoadQuoteModule(modules, &builder, [](const CString&) {}));
        ASSERT_TRUE(LoadTradeModule(modules, [](const CString&) {}));
    }
    // The order matters: the dialogs are destroyed and the queue is drained while the modules and
    // the DuiSystem still exist, and both are released after that.
    void TearDown() override {
        system->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        FreeCompanionModules(modules);
        // The fixture holds only a reference to this object, so it is put back to its default
        // state here and not by the fixture's destruction.
        modules = CompanionModules{};
        DuiSystem::Release();
        DuiSystem::SetDialogBuilder(nullptr);
        DuiSystem::SetPlatformPath(L"");
        // The working directory has to leave the temporary folder before the member `folder` is
        // destroyed, which happens after TearDown.
        std::filesystem::current_path(m_previous);
        platform::SetWindowDCFactory(nullptr);
    }

    // Pumps the queue before returning, so the callers can inspect the controls at once. The
    // result can be null, which the callers check first.
    CDlgBase* Show(const wchar_t* name) {
        CDlgBase* dialog = system->CreateDuiDialog(name, nullptr, L"", FALSE, 0, TRUE, 1);
        headless::PumpMessages();
        return dialog;
    }
    static void Save(CDlgBase* dialog, const char* file) {
        // UpdateWindow forces a pending paint through, so the picture shows the latest state of
        // the controls.
        dialog->UpdateWindow();
        headless::PumpMessages();
        headless::SaveWindowPng(dialog->GetSafeHwnd(), std::string(QX_TEST_BINARY_DIR) + "/" + file);
    }

    TempFolder folder;
    QXDlgBuilder builder;
    DuiSystem* system{nullptr};
    CompanionModules& modules = GetCompanionModules();

private:
    std::filesystem::path m_previous;
};

TEST_F(OwnPanelScreensTest, TheMainForcePageIsFilledByTheQuoteModule) {
    CDlgBase* dialog = Show(L"dlg_main_force");
    ASSERT_NE(dialog, nullptr);
    auto* days = dynamic_cast<CMainForce5DaysPanel*>(dialog->GetControl(L"MainForce.days"));
    auto* history = dynamic_cast<CDuiTradeStrategyBuySellHistory*>(dialog->GetControl(L"MainForce.history"));
    auto* rate = dynamic_cast<CMainForceInvestPreferWinRate*>(dialog->GetControl(L"MainForce.winrate"));
    auto* search = dynamic_cast<CDuiSearchBox*>(dialog->GetControl(L"MainForce.search"));
    ASSERT_NE(days, nullptr);
    ASSERT_NE(history, nullptr);
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(days->itemRecords.size(), 12u);
    EXPECT_NE(days->title, nullptr) << "the header is linked";
    // The tops of two neighbouring rows differ by the row pitch, 26 pixels.
    EXPECT_EQ(days->itemRecords[1]->control->rect.top - days->itemRecords[0]->control->rect.top, 26);
    EXPECT_FALSE(rate->items.empty());
    EXPECT_EQ(history->points.size(), history->records.size());
    EXPECT_FALSE(history->records.empty());
    EXPECT_GT(days->rect.Height(), 100) << "the list takes what the stack leaves";

    // A search for a code shows that stock's history.
    const double before = history->records[0].price;
    CString code = L"2454";
    // The handler receives the bare pointer to the text, so `code` must live until the call
    // returns. The records are read straight afterwards without pumping, so the search has to
    // complete within the call.
    search->CallDuiHandler(CDuiSearchBox::MSG_SEARCH, 0, reinterpret_cast<LPARAM>(code.GetString()));
    EXPECT_NE(history->records[0].price, before);
    Save(dialog, "screen_main_force.png");
}

TEST_F(OwnPanelScreensTest, TheLoginAnnouncementsComeFromTheServersList) {
    VXP::_VXP& info = VXP::GetVXPInfo();
    info.announcementList = {{L"1", L"系統維護公告", L"0", L"", L"", L"2026-12-20 08:00"},
                             {L"2", L"新功能上線", L"0", L"", L"", L"2026-12-21 09:00"}};
    // The list is handed to the trade module before the dialog is shown, and the rows are checked
    // right after Show.
    modules.trade.SetVXPInfo(info);
    CDlgBase* dialog = Show(L"dlg_login");
    ASSERT_NE(dialog, nullptr);
    auto* list = dynamic_cast<CDuiLoginAnnouncement*>(dialog->GetControl(L"Login.announcement"));
    ASSERT_NE(list, nullptr);
    // The list has five rows however few announcements there are: with two, rows 0 and 1 are
    // visible and row 2 exists but is hidden.
    ASSERT_EQ(list->itemRecords.size(), 5u);
    auto* first = dynamic_cast<CControlBaseFont*>(list->itemRecords[0]->control->GetControl(L"ann.title"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title, L"系統維護公告");
    EXPECT_TRUE(list->itemRecords[1]->control->GetVisible());
    EXPECT_FALSE(list->itemRecords[2]->control->GetVisible()) << "nothing to show there";
    Save(dialog, "screen_login_announcements.png");
    // `info` refers to shared data, so the two entries are taken out again for the tests that
    // follow.
    info.announcementList.clear();
}

} // namespace

} // namespace own_panel_screens_test
