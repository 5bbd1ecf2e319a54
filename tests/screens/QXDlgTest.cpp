// The application's dialog class itself: what it adds to the framework's dialog when the window system
// shows, activates or asks it.

#include "screens/QXDlg.h"
#include "dui/controls/DuiEdit.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiHandler.h"
#include "net/TcpConnectionInfo.h"
#include "platform/gdi/Icon.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/screens/KeyScript.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx_dlg_test {

namespace {

class QXDlgBuilder : public IDuiDialogBuilder {
public:
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        return new CQXDlg(templateId, parent, flag);
    }
};

class QXDlgTest : public dlgtest::DialogFixture {
protected:
    // The base fixture runs first, since the builder is set on top of what it prepares; dialogs
    // opened in the tests are therefore CQXDlg objects.
    void SetUp() override {
        DialogFixture::SetUp();
        DuiSystem::SetDialogBuilder(&builder);
    }
    // The base fixture tears down while the builder is still installed. The pointer to `builder`
    // is cleared before that member is destroyed, and the connection source is emptied so that an
    // answer set by one test does not reach the next.
    void TearDown() override {
        DialogFixture::TearDown();
        DuiSystem::SetDialogBuilder(nullptr);
        SetTcpConnectionInfoSource({});
    }
    QXDlgBuilder builder;
};

// The func attribute marks the dialogs this test is about. The system keeps two counts for them,
// one for the limit and one for the cascade, and both must follow the dialogs as they are shown
// and hidden.
TEST_F(QXDlgTest, ApplicationDialogsCascadeAreCountedAndStopAtEight) {
    std::vector<CDlgBase*> dialogs;
    std::vector<int> offsets;
    for (int i = 0; i < 8; ++i) {
        CDlgBase* dialog = Open(L"crbk=\"203040\" func=\"function_dlg\"", L"");
        ASSERT_NE(dynamic_cast<CQXDlg*>(dialog), nullptr);
        CRect window, first;
        dialog->GetWindowRect(&window);
        (dialogs.empty() ? dialog : dialogs[0])->GetWindowRect(&first);
        // Offsets are measured from the first dialog's left edge, so the test does not depend on
        // where the cascade starts. In the first pass the dialog is compared with itself, which
        // gives 0.
        offsets.push_back(window.left - first.left);
        dialogs.push_back(dialog);
    }
    // The ninth dialog is created like the others, and the pump gives it the chance to end itself
    // before the counts are read.
    Open(L"crbk=\"203040\" func=\"function_dlg\"", L"");
    Pump();
    // The offset is the dialog's index modulo 6, times 25: index 5 gives 125, index 6 wraps to 0
    // and index 7 gives 25.
    EXPECT_EQ(offsets, (std::vector<int>{0, 25, 50, 75, 100, 125, 0, 25})) << "each opens 25 pixels on, six to a round";
    EXPECT_EQ((*system)->GetAmountLimitCount(), 8);
    EXPECT_EQ((*system)->GetAutoOffsetCount(), 8);
    EXPECT_EQ((*system)->GetDuiDialogCount(), 8) << "the ninth ended itself";

    // Hiding is enough to give a place back; the dialog does not have to be destroyed. Both counts
    // go from 8 to 7.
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
    // The change of activation reaches the first dialog through messages, so its focus is checked
    // after the pump. Both sides must agree: the dialog has no focused control, and the control
    // itself no longer believes it is focused.
    Pump();
    EXPECT_EQ(first->GetFocusControl(), nullptr);
    EXPECT_FALSE(Probe(first, L"a")->focused);
}

// Characters go in through the headless keyboard and not to a named control, so they land wherever
// the focus really is. That is what the tests using this rely on.
void Type(const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c)
        dlgtest::headless::TypeChar(*c);
    dlgtest::headless::PumpMessages();
}

// Whatever came over a dialog and went (a modal box, a dialog stacked on it) or wherever the user went and came back
// from, the next key lands in the edit the user was typing in: not in the first edit, nor in a drop shadow.
TEST_F(QXDlgTest, TheKeyboardComesBackToTheEditThatHadItWhenTheDialogIsOnTopAgain) {
    const wchar_t* const shadowed = L"crbk=\"203040\" shadow-size=\"4\"";
    const wchar_t* const edits = L"<edit name=\"account\" pos=\"20,40,200,70\" tabstop=\"1\"/>"
                                 L"<edit name=\"password\" pos=\"20,90,200,120\" tabstop=\"1\"/>";
    // A box owned by the window under the dialog (the main window's member sign-in over its member centre).
    enum class Over { ModalBox, BoxOwnedByTheWindowUnder, StackedDialog, AnotherWindow };
    // Each case opens its own dialogs and removes them at the end of the round, so no focus or
    // stacking carries over to the next one.
    for (Over over : {Over::ModalBox, Over::BoxOwnedByTheWindowUnder, Over::StackedDialog, Over::AnotherWindow}) {
        SCOPED_TRACE(static_cast<int>(over));
        CDlgBase* dialog = Open(shadowed, edits);
        ASSERT_NE(dialog, nullptr);
        auto* account = dynamic_cast<CDuiEdit*>(dialog->GetControl(L"account"));
        auto* password = dynamic_cast<CDuiEdit*>(dialog->GetControl(L"password"));
        ASSERT_TRUE(account && password);
        // The second edit is chosen on purpose: a dialog that merely focused its first tab stop on
        // return would put the text into `account` and be caught.
        dialog->SetFocusControl(password);
        Type(L"ab");
        ASSERT_EQ(password->title, L"ab");
        CDlgBase* under = nullptr;
        if (over == Over::BoxOwnedByTheWindowUnder) {
            // `under` is opened later and so may come up on top; activating `dialog` again puts it
            // back above before the box appears. The box is then owned by `under`, so closing it
            // must still return the keyboard to `dialog`, which is not its owner.
            under = Open(shadowed, L"");
            ::SetActiveWindow(dialog->GetSafeHwnd());
            Pump();
        }
        switch (over) {
        case Over::ModalBox:
        case Over::BoxOwnedByTheWindowUnder: {
            CDlgBase* box = (*system)->CreateDuiDialog(
                DialogXml(shadowed, L"", L"<button name=\"button.close\" shortcut=\"ESC\" pos=\"-30,4,-4,26\"/>"),
                under ? under : dialog, L"", TRUE);
            ASSERT_NE(box, nullptr);
            // DoModal does not return until the box closes, so the script has to be started
            // beforehand and runs inside the modal loop. It waits until the box has the focus,
            // then presses Escape, which is the shortcut of the close button and makes DoModal
            // return IDCANCEL.
            keyscript::KeyScript script([box] { return box; });
            script.Then([box] { return ::GetFocus() == box->GetSafeHwnd(); },
                        [] { keyscript::KeyScript::Press(VK_ESCAPE); });
            script.Start();
            EXPECT_EQ(box->DoModal(), IDCANCEL);
            // Shows that the step was really carried out and that the box did not close for some
            // other reason.
            EXPECT_TRUE(script.Done());
            (*system)->RemoveDuiDialog(box);
            break;
        }
        case Over::StackedDialog: {
            // Removing the active upper dialog must bring `dialog` back by itself: this case makes
            // no call to activate it.
            CDlgBase* upper = Open(shadowed, L"");
            ::SetActiveWindow(upper->GetSafeHwnd());
            Pump();
            ASSERT_EQ(::GetActiveWindow(), upper->GetSafeHwnd());
            (*system)->RemoveDuiDialog(upper);
            break;
        }
        case Over::AnotherWindow: {
            // The other window has edits with the same names, and here the test itself switches
            // back, as a user would by clicking the first window.
            CDlgBase* other = Open(shadowed, edits);
            ::SetActiveWindow(other->GetSafeHwnd());
            Pump();
            ::SetActiveWindow(dialog->GetSafeHwnd());
            Pump();
            (*system)->RemoveDuiDialog(other);
            break;
        }
        }
        Pump();
        EXPECT_EQ(::GetActiveWindow(), dialog->GetSafeHwnd());
        // The edit holds "ab" from before, so "abc" proves both that the right edit has the
        // keyboard and that typing continues at the end of the text. The empty `account` shows
        // that the key did not go there.
        Type(L"c");
        EXPECT_EQ(password->title, L"abc");
        EXPECT_EQ(account->title, L"");
        (*system)->RemoveDuiDialog(dialog);
        // `under` outlives the box it owns and is removed after the dialog above it.
        if (under)
            (*system)->RemoveDuiDialog(under);
        Pump();
    }
}

// The edit given the keyboard back when the dialog is active again reports its focus; a handler that ends the
// dialog there leaves nothing of it to touch (seen under AddressSanitizer).
TEST_F(QXDlgTest, ADialogEndedByTheFocusReportOfTheEditItGivesTheKeyboardBackIsNotTouchedAgain) {
    class EndsOnFocus : public CDuiHandler {
    public:
        explicit EndsOnFocus(std::function<void()> end) : m_end(std::move(end)) {}
        LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) override {
            if (name == L"password" && msg == CControlBase::MSG_FOCUS_CHANGE && m_end)
                std::exchange(m_end, nullptr)();
            return 0;
        }

    private:
        std::function<void()> m_end;
    };
    CDlgBase* dialog = Open(L"crbk=\"203040\"", L"<edit name=\"account\" pos=\"20,40,200,70\" tabstop=\"1\"/>"
                                                L"<edit name=\"password\" pos=\"20,90,200,120\" tabstop=\"1\"/>");
    ASSERT_NE(dialog, nullptr);
    CControlBase* password = dialog->GetControl(L"password");
    dialog->SetFocusControl(password);
    // Activating another dialog takes the keyboard away from the password edit, so that coming
    // back has a focus to restore.
    CDlgBase* other = Open(L"crbk=\"203040\"", L"");
    ::SetActiveWindow(other->GetSafeHwnd());
    Pump();
    // The report is switched on and the handler registered only now, so the focus changes made
    // while setting up cannot end the dialog too early.
    password->evtFocusChange = TRUE;
    (*system)->RegisterHandler(dialog, new EndsOnFocus([&] { (*system)->RemoveDuiDialog(dialog); }), L"");
    // A weak pointer watches the dialog without keeping it alive. After the activation below
    // `dialog` may dangle, so the test asks only this handle and does not touch the pointer again.
    const std::weak_ptr<const void> alive = dialog->GetLifeHandle();
    ::SetActiveWindow(dialog->GetSafeHwnd());
    Pump();
    EXPECT_TRUE(alive.expired());
    (*system)->RemoveDuiDialog(other);
    Pump();
}

TEST_F(QXDlgTest, TheConnectionQuestionIsAnsweredFromTheQueuedConnection) {
    CDlgBase* dialog = Open();
    // The 7 is neither of the two answers, so reading 0 afterwards proves that the message wrote
    // the flag. The server entry starts with recognisable values for the opposite reason: without
    // a connection it must stay as it was.
    BYTE connected = 7;
    VXPServerEntry server{L"kept", 1, 2};
    EXPECT_EQ(dialog->SendMessage(WM_QXDLG_TCP_CONNECTION_INFO, reinterpret_cast<WPARAM>(&connected),
                                  reinterpret_cast<LPARAM>(&server)),
              1);
    EXPECT_EQ(connected, 0) << "no connection";
    EXPECT_EQ(server.host, L"kept");

    // With a source set, the same message passes on what the source fills in, and the host, port
    // and location replace the earlier values.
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
    // Both pointers may be null; the message still returns 1.
    EXPECT_EQ(dialog->SendMessage(WM_QXDLG_TCP_CONNECTION_INFO, 0, 0), 1) << "no records: nothing to fill";
}

// Records the "visibleRect" broadcasts and their lParam.
class VisibleRectRecorder : public CDuiHandler {
public:
    // Matches on the name alone and ignores the message number, so whatever is broadcast under
    // this name is recorded with its lParam.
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
    // Only `a` is told to accept a drop here, so a drop on it loads the function, while one at
    // (250, 150) finds no taker.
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
        // StartDragControl is called directly, so the press point is filled in by hand with the
        // same client point at which the mouse went down.
        dialog->dragState.pressPoint = CPoint(130, 50);
        dialog->StartDragControl(b, pageDialog, item, L"tab");
        // Without a target the button is released at the point where it was pressed, which makes
        // the gesture a plain press and not a drag.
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
    // After a drop the drag state must be back at rest, or the next press would start from a stale
    // source.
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
    // The count is taken after the first query window exists and compared after the second press.
    // Hidden windows stay in the count, so hiding the others in `press` does not disturb it.
    const int count = (*system)->GetDuiDialogCount();
    press(L"view_stock_trade_query", std::nullopt);
    EXPECT_EQ((*system)->GetDuiDialogCount(), count) << "the open query window is reused";
    // `press` hid this window first, so being visible now means that the second press brought it
    // forward again.
    EXPECT_TRUE(query->IsWindowVisible());

    press(L"view_fo_trade_query", std::nullopt);
    EXPECT_NE(windowNamed(L"Win_fo_trade_query"), nullptr);
    press(L"view_other", std::nullopt);
    // Two windows have been added since the count was taken: the one for view_fo_trade_query and
    // this unnamed one.
    EXPECT_EQ((*system)->GetDuiDialogCount(), count + 2) << "any other function floats unnamed";
}

struct CursorImage {
    std::vector<uint32_t> pixels; // premultiplied ARGB, top-down
    int width{0};
    int height{0};
    POINT hotspot{0, 0};
};

// A null cursor gives an image with no pixels and zero size, which SaveCursorSheet skips and which
// differs from a real picture.
CursorImage ImageOf(HCURSOR cursor) {
    CursorImage image;
    if (cursor)
        platform::gdi::GetIconPixels(cursor, image.pixels, image.width, image.height, image.hotspot);
    return image;
}

// The cursors side by side on a grey ground, each cut to its top-left 180 x 100 where the picture is.
void SaveCursorSheet(const std::vector<CursorImage>& images, const std::string& path) {
    constexpr int kCellW = 180, kCellH = 100;
    cairo_surface_t* sheet =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kCellW * static_cast<int>(images.size()), kCellH);
    cairo_t* cr = cairo_create(sheet);
    cairo_set_source_rgb(cr, 0.55, 0.6, 0.66);
    cairo_paint(cr);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const CursorImage& image = images[i];
        if (image.pixels.empty())
            continue;
        // The surface borrows the pixels and does not copy them, so `image` must stay alive until
        // the surface is destroyed. The const_cast is there because cairo takes a non-const
        // pointer; the surface is used only as a source. Rows are packed, four bytes to a pixel.
        cairo_surface_t* picture = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels.data())), CAIRO_FORMAT_ARGB32,
            image.width, image.height, image.width * 4);
        cairo_save(cr);
        // The clip keeps a 256-pixel picture from running into the next cell, and the save and
        // restore around it lift the clip for the next one. For i = 2 the cell spans x 360 to 540
        // and the picture starts at (366, 6), so 174 x 94 pixels of it show.
        cairo_rectangle(cr, static_cast<double>(i) * kCellW, 0, kCellW, kCellH);
        cairo_clip(cr);
        cairo_set_source_surface(cr, picture, static_cast<double>(i) * kCellW + 6, 6);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(picture);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(sheet, path.c_str());
    cairo_surface_destroy(sheet);
}

// A function dragged over the dialog shows the program's cursor for its title, each function its own picture
// with the hot spot at the arrow's tip; a title with no cursor leaves the window's own cursor.
TEST_F(QXDlgTest, ADraggedFunctionShowsTheCursorOfItsTitle) {
    CDlgBase* dialog = Open(dlgtest::kDefaultAttributes, L"<text name=\"function\" pos=\"120,40,200,70\"/>"
                                                         L"<probe name=\"a\" pos=\"20,40,100,70\"/>");
    auto* function = dynamic_cast<CControlBaseFont*>(dialog->GetControl(L"function"));
    ASSERT_NE(function, nullptr);
    const CString pageDialog = DialogXml(L"", L"");
    // The press point lies inside the text control (120 to 200 by 40 to 70). The other point is
    // below both controls, on bare dialog.
    const CPoint press(150, 55);
    const CPoint over(60, 110);
    platform::headless::MouseMove(Screen(dialog, over));
    Pump();
    // The window's own cursor is read with the pointer at `over`, the same place where it is read
    // during a drag, so a difference can come only from the drag.
    const HCURSOR own = ::GetCursor();

    // Pressed on the function, dragged over the dialog (the drag starts past the threshold, and the pointer
    // goes on moving), then let go where nothing takes it: the cursor shown during the drag.
    auto dragged = [&](const wchar_t* title) {
        function->SetTitle(title);
        platform::headless::MouseMove(Screen(dialog, press));
        platform::headless::MouseDown(Screen(dialog, press));
        Pump();
        dialog->dragState.pressPoint = press;
        dialog->StartDragControl(function, pageDialog, L"view_other", L"tab");
        platform::headless::MouseMove(Screen(dialog, over + CPoint(10, 0)));
        platform::headless::MouseMove(Screen(dialog, over));
        Pump();
        // The cursor must be read before the button is released, because the drag ends there. The
        // handle is returned and compared, or its pixels are copied.
        const HCURSOR shown = ::GetCursor();
        platform::headless::MouseUp(Screen(dialog, over));
        Pump();
        return shown;
    };

    const struct {
        const wchar_t* title;
        UINT resource;
    } functions[] = {{L"即時走勢", 147}, {L"報價列表", 150}, {L"個股新聞", 143}, {L"AI智選", 161}, {L"證券帳務", 158}};
    std::vector<CursorImage> shownImages;
    for (const auto& f : functions) {
        const HCURSOR shown = dragged(f.title);
        EXPECT_NE(shown, own) << static_cast<int>(f.resource);
        // The handles themselves are not compared with the resource's: the test loads its own
        // copy, so only pixels, size and hot spot can match.
        const CursorImage image = ImageOf(shown);
        HCURSOR resource = static_cast<HCURSOR>(
            ::LoadImageW(nullptr, MAKEINTRESOURCEW(f.resource), IMAGE_CURSOR, 256, 256, LR_DEFAULTCOLOR));
        ASSERT_NE(resource, nullptr) << "the program has cursor " << f.resource;
        // ImageOf copies the pixels out, so the loaded cursor can be destroyed at once.
        const CursorImage expected = ImageOf(resource);
        ::DestroyCursor(resource);
        EXPECT_EQ(image.width, 256);
        EXPECT_EQ(image.height, 256);
        EXPECT_TRUE(image.pixels == expected.pixels) << "the picture of cursor " << f.resource;
        EXPECT_EQ(image.hotspot.x, expected.hotspot.x);
        EXPECT_EQ(image.hotspot.y, expected.hotspot.y);
        EXPECT_LT(image.hotspot.x + image.hotspot.y, 8) << "the tip of the arrow, at the top left";
        shownImages.push_back(image);
    }
    SaveCursorSheet(shownImages, QX_TEST_BINARY_DIR + "/drag_cursors.png");
    // Compares each pair once, ten pairs for the five functions, so two titles sharing a picture
    // by mistake are noticed.
    for (std::size_t i = 0; i < shownImages.size(); ++i)
        for (std::size_t j = i + 1; j < shownImages.size(); ++j)
            EXPECT_FALSE(shownImages[i].pixels == shownImages[j].pixels)
                << "each function has its own picture: " << functions[i].resource << ", " << functions[j].resource;
    // The last row of the table is the one for 158, so back() holds the picture this second title
    // must also show.
    EXPECT_TRUE(ImageOf(dragged(L"帳務")).pixels == shownImages.back().pixels) << "both account titles show 158";

    // The pointer has to move once more after the drop, so that the window gets the chance to set
    // its own cursor again.
    platform::headless::MouseMove(Screen(dialog, over + CPoint(0, 10)));
    Pump();
    EXPECT_EQ(::GetCursor(), own) << "after the drop the pointer is the window's own again";

    // The trailing space makes this a different title: the match is exact, and nothing is trimmed.
    EXPECT_EQ(dragged(L"帳務 "), own) << "a title with no cursor keeps the window's own";
    EXPECT_EQ(dragged(L""), own);
}

// Checks the choice alone, through the static function and without a dialog. An unknown title
// gives 0, which stands for no cursor, and so do the empty title and a known one with a space
// added.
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

} // namespace qx_dlg_test
