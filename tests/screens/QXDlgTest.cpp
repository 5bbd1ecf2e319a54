// The application's dialog class itself: what it adds to the framework's dialog when the window system
// shows, activates or asks it.

#include "net/TcpConnectionInfo.h"
#include "dui/core/DuiHandler.h"
#include "screens/QXDlg.h"

#include "tests/dui/DlgBaseFixture.h"

#include <gtest/gtest.h>

#include <optional>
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

// Records the "visibleRect" broadcasts and their lParam.
class VisibleRectRecorder : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT, CString name, UINT, WPARAM, LPARAM lParam) override {
        if (name == L"visibleRect")
            lParams.push_back(lParam);
        return 0;
    }
    std::vector<LPARAM> lParams;
};

// A function on a page button: dragged onto a panel that takes it, it loads there; dragged where nothing takes
// it, nothing opens; pressed and let go without a drag, it opens in a floating window with no owner, named after
// the function where the function asks for one, and a query window that is open already comes forward instead.
TEST_F(QXDlgTest, AFunctionLoadsWhereItIsDroppedAndFloatsInAWindowOfItsOwnWhenOnlyPressed) {
    CDlgBase* dialog = Open();
    ASSERT_NE(dynamic_cast<CQXDlg*>(dialog), nullptr);
    auto* recorder = new VisibleRectRecorder;
    (*system)->AddDuiHandler(recorder);
    auto* a = Probe(dialog, L"a");
    auto* b = Probe(dialog, L"b");
    a->acceptsDrop = TRUE;
    const CString pageDialog = DialogXml(L"", L"");
    // What the page button does when it is pressed, then the pointer goes to `to` (no move: stays) and lets go.
    auto press = [&](const wchar_t* item, std::optional<CPoint> to) {
        for (int i = 0; i < (*system)->GetDuiDialogCount(); ++i)
            if (CDlgBase* other = (*system)->GetDuiDialog(i); other != dialog)
                other->ShowWindow(SW_HIDE); // floating windows out of the pointer's way
        Pump();
        const CPoint at = Screen(dialog, CPoint(130, 50));
        platform::headless::MouseMove(at);
        platform::headless::MouseDown(at);
        Pump();
        dialog->dragState.pressPoint = CPoint(130, 50);
        dialog->StartDragControl(b, pageDialog, item, L"tab");
        if (to)
            platform::headless::MouseMove(Screen(dialog, *to));
        platform::headless::MouseUp(to ? Screen(dialog, *to) : at);
        Pump();
    };
    auto windowNamed = [&](const wchar_t* name) { return (*system)->GetDuiDialogByName(name); };

    press(L"view_main_order", CPoint(30, 50));
    ASSERT_EQ(a->loaded.size(), 1u);
    EXPECT_EQ(a->loaded[0].first, L"view_main_order");
    EXPECT_EQ(recorder->lParams.back(), 1) << "the end of a drag tells the views with lParam 1";
    EXPECT_FALSE(dialog->dragState.dragging);
    EXPECT_EQ(dialog->dragState.source, nullptr);
    press(L"view_main_order", CPoint(250, 150));
    EXPECT_EQ((*system)->GetDuiDialogCount(), 1) << "dragged where nothing takes it: nothing opens";

    press(L"view_main_order", std::nullopt);
    CDlgBase* order = windowNamed(L"Win_Stock_order");
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(::GetWindow(order->GetSafeHwnd(), GW_OWNER), nullptr) << "a floating window has no owner";
    EXPECT_FALSE(dialog->dragState.pending);

    press(L"view_stock_trade_query", std::nullopt);
    CDlgBase* query = windowNamed(L"Win_stock_trade_query");
    ASSERT_NE(query, nullptr);
    const int count = (*system)->GetDuiDialogCount();
    press(L"view_stock_trade_query", std::nullopt);
    EXPECT_EQ((*system)->GetDuiDialogCount(), count) << "the open query window is reused";
    EXPECT_TRUE(query->IsWindowVisible());

    press(L"view_fo_trade_query", std::nullopt);
    EXPECT_NE(windowNamed(L"Win_fo_trade_query"), nullptr);
    press(L"view_other", std::nullopt);
    EXPECT_EQ((*system)->GetDuiDialogCount(), count + 2) << "any other function floats unnamed";
}

TEST(QXDlgDragCursorTest, TheDraggedTitleChoosesItsCursor) {
    const struct {
        const wchar_t* title;
        UINT cursor;
    } cases[] = {{L"帳務", 158}, {L"證券帳務", 158}, {L"分價統計", 142}, {L"大單流向", 163}, {L"AI智選", 161},
                 {L"下單", 149}, {L"帳務 ", 0},      {L"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CQXDlg::DragCursorId(c.title), c.cursor) << static_cast<int>(c.cursor);
}

} // namespace
