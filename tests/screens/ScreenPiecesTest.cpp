// The program's own skin pieces: the creators of its control tags, the module view host and its lists,
// and the closing dialog's run.

#include "dui/controls/FocusHighLightEdit.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "screens/CloseDlg.h"
#include "screens/CompanionModules.h"
#include "screens/DuiMyView.h"
#include "screens/OwnControls.h"
#include "tests/platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace screen_pieces_test {

namespace {

// The count is compared as a difference because the system may already hold creators of its own.
// It grows by exactly OwnControlCount only if none of these tags was registered before.
TEST(OwnControlsTest, EachTagMakesItsOwnClassAndNoOtherSpelling) {
    DuiSystem* system = DuiSystem::Instance();
    const std::size_t before = system->GetControlFactoryCount();
    RegisterOwnControls(*system);
    EXPECT_EQ(system->GetControlFactoryCount(), before + OwnControlCount);
    for (std::size_t i = 0; i < OwnControlCount; ++i) {
        const wchar_t* tag = OwnControlTag(i);
        // Created with no parent, so nothing else frees the control: the unique_ptr has to own it.
        std::unique_ptr<CControlBase> control(system->CreateControlByName(tag, nullptr, nullptr));
        ASSERT_NE(control, nullptr) << i;
        EXPECT_STREQ(control->GetClassName(), tag);
        EXPECT_TRUE(control->IsClass(tag));
        EXPECT_TRUE(control->IsClass(L"control"));
    }
    // The lookup goes by exact spelling: a tag in another letter case finds no creator and gives
    // null.
    EXPECT_EQ(system->CreateControlByName(L"WkeView", nullptr, nullptr), nullptr);
    std::unique_ptr<CControlBase> announcement(system->CreateControlByName(L"announcement", nullptr, nullptr));
    EXPECT_TRUE(announcement->IsClass(L"slider_pane"));
    EXPECT_TRUE(announcement->IsClass(L"div"));
    EXPECT_FALSE(announcement->IsClass(L"main_force_5_days_panel"));
    DuiSystem::Release();
}

TEST(OwnControlsTest, FhlEditIsTheFocusHighlightEdit) {
    DuiSystem* system = DuiSystem::Instance();
    RegisterOwnControls(*system);
    std::unique_ptr<CControlBase> control(system->CreateControlByName(L"fhl_edit", nullptr, nullptr));
    EXPECT_NE(dynamic_cast<CFocusHighLightEdit*>(control.get()), nullptr);
    EXPECT_TRUE(control->IsClass(L"edit"));
    DuiSystem::Release();
}

// Runs each test in a temporary working folder with the quote module loaded into the process-wide
// modules record. Because that record is shared, TearDown has to empty it again, or the next test
// would start with this one's paths and handles.
class DuiMyViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.Path());
        modules.quotePath = QX_QUOTE_MODULE.c_str();
        ASSERT_TRUE(LoadQuoteModule(modules, nullptr, [](const CString&) {}));
    }
    void TearDown() override {
        // The dialogs go before the module is freed: a hosted window belongs to the module's code,
        // which must still be loaded while the window is destroyed.
        DuiSystem::Instance()->DestroyDialogsAndHandlers();
        FreeCompanionModules(modules);
        modules = CompanionModules{};
        std::filesystem::current_path(m_previous);
        DuiSystem::Release();
    }

    // The host dialog is made on the first call and shared by later views. The type is set before
    // OnAttributeLoaded, as a skin load would do it. The caller owns the view, so it is gone
    // before TearDown destroys the host.
    std::unique_ptr<CDuiMyView> View(const wchar_t* type) {
        if (!host)
            host = DuiSystem::Instance()->CreateDuiDialog(
                L"<?xml version=\"1.0\"?><dlg width=\"200\" height=\"100\"><body/></dlg>", nullptr, L"", FALSE);
        auto view = std::make_unique<CDuiMyView>(host->GetSafeHwnd(), host);
        view->SetAttribute(L"type", type, TRUE);
        view->OnAttributeLoaded();
        return view;
    }

    TempFolder folder;
    CompanionModules& modules = GetCompanionModules();
    CDlgBase* host{nullptr};

private:
    std::filesystem::path m_previous;
};

// The two static lists are paired by index. Dropping the first view must take its empty entry out
// of both, so the quote view and its window move together from index 1 to index 0.
TEST_F(DuiMyViewTest, ViewsStayPairedWithTheirWindowsWhenOneGoes) {
    auto unserved = View(L"none");
    auto quote = View(L"quote");
    ASSERT_EQ(CDuiMyView::HostingControls().size(), 2u);
    EXPECT_EQ(CDuiMyView::HostedWindows()[0], nullptr) << "a view no module serves keeps an empty entry";
    ASSERT_NE(quote->GetNativeWnd(), nullptr);
    EXPECT_EQ(CDuiMyView::HostedWindows()[1], quote->GetNativeWnd());

    unserved.reset();
    ASSERT_EQ(CDuiMyView::HostingControls().size(), 1u);
    EXPECT_EQ(CDuiMyView::HostingControls()[0], quote.get());
    EXPECT_EQ(CDuiMyView::HostedWindows()[0], quote->GetNativeWnd());
    quote.reset();
    EXPECT_TRUE(CDuiMyView::HostedWindows().empty());
}

TEST(CloseDlgTest, TheReleaseRunsWhenTheShutdownReportsAndEndsTheDialog) {
    int releases = 0;
    // The callback only counts, so a count of 1 shows that the release ran once during RunModal,
    // neither skipped nor repeated.
    CloseDlg dialog(nullptr, [&] { ++releases; });
    EXPECT_EQ(dialog.RunModal(), IDCANCEL);
    EXPECT_EQ(releases, 1);
    // The start waits 2 s and the dots grow every 500 ms meanwhile.
    EXPECT_GE(dialog.DotCount(), 1);
}

} // namespace

} // namespace screen_pieces_test
