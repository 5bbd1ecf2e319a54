// The application's dialog class itself: what it adds to the framework's dialog when the window system
// shows, activates or asks it.

#include "net/TcpConnectionInfo.h"
#include "screens/QXDlg.h"

#include "tests/dui/DlgBaseFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class QXDlgBuilder : public IDuiDialogBuilder {
public:
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        return new CQXDlg(templateId, parent, flag);
    }
};

class QXDlgTest : public dlgtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        DuiSystem::SetDialogBuilder(&builder);
    }
    void TearDown() override {
        DialogFixture::TearDown();
        DuiSystem::SetDialogBuilder(nullptr);
        SetTcpConnectionInfoSource({});
    }
    QXDlgBuilder builder;
};

TEST_F(QXDlgTest, ApplicationDialogsCascadeAreCountedAndStopAtEight) {
    std::vector<CDlgBase*> dialogs;
    std::vector<int> offsets;
    for (int i = 0; i < 8; ++i) {
        CDlgBase* dialog = Open(L"crbk=\"203040\" func=\"function_dlg\"", L"");
        ASSERT_NE(dynamic_cast<CQXDlg*>(dialog), nullptr);
        CRect window, first;
        dialog->GetWindowRect(&window);
        (dialogs.empty() ? dialog : dialogs[0])->GetWindowRect(&first);
        offsets.push_back(window.left - first.left);
        dialogs.push_back(dialog);
    }
    Open(L"crbk=\"203040\" func=\"function_dlg\"", L"");
    Pump();
    EXPECT_EQ(offsets, (std::vector<int>{0, 25, 50, 75, 100, 125, 0, 25})) << "each opens 25 pixels on, six to a round";
    EXPECT_EQ((*system)->GetAmountLimitCount(), 8);
    EXPECT_EQ((*system)->GetAutoOffsetCount(), 8);
    EXPECT_EQ((*system)->GetDuiDialogCount(), 8) << "the ninth ended itself";

    dialogs[0]->ShowWindow(SW_HIDE);
    EXPECT_EQ((*system)->GetAmountLimitCount(), 7) << "a hidden dialog no longer counts";
    EXPECT_EQ((*system)->GetAutoOffsetCount(), 7);
}

TEST_F(QXDlgTest, ADialogThatLosesActivationKeepsNoFocusedControl) {
    CDlgBase* first = Open();
    first->SetFocusControl(Probe(first, L"a"));
    ASSERT_EQ(first->GetFocusControl(), Probe(first, L"a"));
    CDlgBase* second = Open();
    ::SetActiveWindow(second->GetSafeHwnd());
    Pump();
    EXPECT_EQ(first->GetFocusControl(), nullptr);
    EXPECT_FALSE(Probe(first, L"a")->focused);
}

TEST_F(QXDlgTest, TheConnectionQuestionIsAnsweredFromTheQueuedConnection) {
    CDlgBase* dialog = Open();
    BYTE connected = 7;
    VXPServerEntry server{L"kept", 1, 2};
    EXPECT_EQ(dialog->SendMessage(WM_QXDLG_TCP_CONNECTION_INFO, reinterpret_cast<WPARAM>(&connected),
                                  reinterpret_cast<LPARAM>(&server)),
              1);
    EXPECT_EQ(connected, 0) << "no connection";
    EXPECT_EQ(server.host, L"kept");

    SetTcpConnectionInfoSource([](BYTE& on, VXPServerEntry& entry) {
        on = 1;
        entry = VXPServerEntry{L"10.0.0.5", 8001, 3};
    });
    EXPECT_EQ(dialog->SendMessage(WM_QXDLG_TCP_CONNECTION_INFO, reinterpret_cast<WPARAM>(&connected),
                                  reinterpret_cast<LPARAM>(&server)),
              1);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(server.host, L"10.0.0.5");
    EXPECT_EQ(server.port, 8001);
    EXPECT_EQ(server.location, 3);
    EXPECT_EQ(dialog->SendMessage(WM_QXDLG_TCP_CONNECTION_INFO, 0, 0), 1) << "no records: nothing to fill";
}

} // namespace
