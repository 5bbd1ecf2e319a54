// The skinned dialog driven as a user drives it, through the headless backend: painting and background,
// hover, clicks, double clicks, the wheel, Tab and keys, window drags, placement, window states, and the
// control-state document.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiDpi.h"
#include "dui/core/DuiHandler.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/ShellApi.h"
#include "platform/win/WindowBackend.h"

#include "tests/dui/DlgBaseFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace headless = platform::headless;

namespace dlg_base_test {

namespace {

using dlgtest::ProbeControl;

// Starts with an empty skin index. Tests that need entries stop the framework and start it again
// with their own.
class DlgBaseTest : public dlgtest::DialogFixture {};

// Names are joined with | and their bits combined. The value 13 is 1 + 4 + 8, so function_dlg
// stands for auto_offset, custom_save and amount_limit but not only_one. Unknown names add
// nothing, and case matters.
TEST_F(DlgBaseTest, FunctionFlagsHaveTheirOwnValuesAndFunctionDlgCombinesThree) {
    struct Case {
        const wchar_t* func;
        UINT flags;
    } cases[] = {
        {L"auto_offset", 1},
        {L"only_one", 2},
        {L"custom_save", 4},
        {L"amount_limit", 8},
        {L"function_dlg", 13},
        {L"only_one|custom_save|bogus", 6},
        {L"", 0},
        {L"AUTO_OFFSET", 0},
    };
    for (const Case& c : cases) {
        // No window is created; the attribute is read on the bare object.
        CDlgBase dialog(102, nullptr, 1);
        EXPECT_EQ(dialog.SetAttribute(L"func", c.func, TRUE), 1);
        EXPECT_EQ(dialog.GetFunctionFlags(), c.flags) << platform::ToUtf8(c.func).GetString();
    }
}

TEST_F(DlgBaseTest, PaintsTheBackgroundColourAndDrawsBaseControlsOverTheBody) {
    CDlgBase* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
    // The picture is there for a person to look at. No expectation reads it.
    headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/dlgbase-paint.png").c_str());
    CPoint origin = ClientOrigin(dialog);
    // Drops the top byte, so pixels compare as 0xRRGGBB. A COLORREF holds the same colour with red
    // and blue the other way round.
    auto at = [&](int x, int y) { return shot.At(origin.x + x, origin.y + y) & 0xFFFFFF; };
    EXPECT_EQ(at(250, 150), 0x203040u) << "crbk fills the background";
    EXPECT_EQ(at(30, 50), 0x00FF00u) << "a body control";
    EXPECT_EQ(at(50, 160), 0x0000FFu) << "the base control covers the body control under it";
    EXPECT_EQ(at(25, 135), 0xFFFF00u) << "the body control shows where nothing covers it";
}

TEST_F(DlgBaseTest, ARepaintRequestReRendersLaterOverlappingControlsOnly) {
    CDlgBase* dialog = Open();
    Pump();
    auto* under = Probe(dialog, L"under");
    auto* cover = static_cast<ProbeControl*>(dialog->GetBaseControl(L"cover"));
    auto* a = Probe(dialog, L"a");
    // All three flags are set by hand, so the ones the request clears show which controls it wants
    // drawn again.
    for (ProbeControl* p : std::initializer_list<ProbeControl*>{under, cover, a})
        p->updated = TRUE;
    // The "cover" control overlaps this rectangle and is drawn later, so it has to be drawn again
    // too, or "under" would paint over it. Control a ends at y 70, clear of the rectangle that
    // starts at 130, and keeps its flag.
    EXPECT_EQ(
        dialog->InvalidateRect(under->rect.left, under->rect.top, under->rect.right, under->rect.bottom, TRUE, under),
        0);
    EXPECT_FALSE(under->updated);
    EXPECT_FALSE(cover->updated) << "drawn after it and overlapping";
    EXPECT_TRUE(a->updated);

    Pump();
    under->updated = TRUE;
    int drawsBefore = under->draws;
    // The rectangle is the whole dialog, yet with no control named nothing is marked or drawn, so
    // the draw count stays where it was.
    dialog->InvalidateRect(0, 0, 300, 200, TRUE, nullptr);
    Pump();
    EXPECT_TRUE(under->updated) << "a request without a control repaints nothing";
    EXPECT_EQ(under->draws, drawsBefore);
}

TEST_F(DlgBaseTest, BackgroundImageSitsOneInAndFadesIntoItsAverageColour) {
    WriteHalfAndHalfBmp("skin/bk.bmp", 200, 150);
    CDlgBase* dialog = Open(L"bkimg=\"skin/bk.bmp\"", L"");
    headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/dlgbase-bkimg.png").c_str());
    headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
    CPoint origin = ClientOrigin(dialog);
    auto at = [&](int x, int y) { return shot.At(origin.x + x, origin.y + y) & 0xFFFFFF; };
    // The stored average is a COLORREF. Red and blue are swapped here so that it can be compared
    // with captured pixels.
    const DWORD average = dialog->backgroundColor;
    const DWORD averageRgb = ((average & 0xFF) << 16) | (average & 0xFF00) | ((average >> 16) & 0xFF);
    // Half the pixels have 255 and half have 0, in red and in blue alike, so each averages about
    // 127, or 0x7F. The margin of 2 allows for rounding.
    EXPECT_NEAR(static_cast<int>(averageRgb >> 16), 0x7F, 2);
    EXPECT_NEAR(static_cast<int>(averageRgb & 0xFF), 0x7F, 2);
    EXPECT_EQ(at(0, 0), averageRgb) << "the first row and column keep the fill";
    EXPECT_EQ(at(3, 3), 0xFF0000u) << "the image's left half";
    EXPECT_EQ(at(250, 190), averageRgb) << "beyond the image, its average colour";
    EXPECT_EQ(dialog->transitionSize, CSize(100, 100));
}

TEST_F(DlgBaseTest, WithoutAColourTheUsersSkinChoiceIsTheBackground) {
    struct SkinChoice : CDuiHandler {
        LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
            if (name != L"skin.wnd")
                return 0;
            // The dialog asks in two steps: message 1 for the kind of choice, where 1 means a
            // colour, then message 2 with that kind for the colour itself.
            if (msg == 1) {
                *reinterpret_cast<int*>(wParam) = 1;
                return 1;
            }
            if (msg == 2 && wParam == 1) {
                *reinterpret_cast<COLORREF*>(lParam) = 0x00336699; // BGR
                return 1;
            }
            return 0;
        }
    };
    (*system)->AddDuiHandler(new SkinChoice);
    CDlgBase* dialog = Open(L"", L"");
    headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
    CPoint origin = ClientOrigin(dialog);
    // As a COLORREF, 0x00336699 has red 0x99, green 0x66 and blue 0x33, which a capture shows as
    // 0x996633.
    EXPECT_EQ(shot.At(origin.x + 250, origin.y + 150) & 0xFFFFFF, 0x996633u);
}

TEST_F(DlgBaseTest, HoverPressAndClickReachTheControlAndItsHandler) {
    CDlgBase* dialog = Open();
    auto* journal = AttachJournal(dialog);
    auto* a = Probe(dialog, L"a");
    // Control a covers 20,40 to 100,70 in client coordinates, so this point is well inside it.
    CPoint inside = Screen(dialog, CPoint(30, 50));
    headless::MouseMove(inside);
    Pump();
    // The move alone makes the control hot. The press that follows gives it the focus and the
    // mouse capture.
    EXPECT_EQ(dialog->hotControl, a);
    EXPECT_TRUE(a->hover);

    headless::MouseDown(inside);
    Pump();
    EXPECT_EQ(a->downs, 1);
    EXPECT_EQ(dialog->focusControl, a);
    EXPECT_EQ(::GetCapture(), dialog->GetSafeHwnd()) << "the dialog holds the mouse for the pressed control";
    headless::MouseUp(inside);
    Pump();
    EXPECT_EQ(a->ups, 1);
    EXPECT_EQ(::GetCapture(), nullptr);
    // A press and a release together make one message for the handler, with code 2.
    ASSERT_EQ(journal->messages.size(), 1u);
    EXPECT_EQ(journal->messages[0].name, L"a");
    EXPECT_EQ(journal->messages[0].msg, 2u);

    // Pressed inside, released outside: no click, and the control is no longer hot.
    journal->messages.clear();
    headless::MouseDown(inside);
    Pump();
    // The release point is bare background. The probe got the press but sends its click only for a
    // release inside its own rectangle, so the journal must stay empty.
    headless::MouseMove(Screen(dialog, CPoint(250, 150)));
    headless::MouseUp(Screen(dialog, CPoint(250, 150)));
    Pump();
    EXPECT_TRUE(journal->messages.empty());
    EXPECT_EQ(dialog->hotControl, nullptr);
    EXPECT_FALSE(a->hover);
}

TEST_F(DlgBaseTest, DoubleClickReachesTheControlAndOnTheCaptionToggles) {
    CDlgBase* dialog = Open();
    auto* a = Probe(dialog, L"a");
    // With this set, two clicks at one place reach the control as one double click.
    a->dblClick = TRUE;
    CPoint inside = Screen(dialog, CPoint(30, 50));
    headless::MouseMove(inside);
    headless::Click(inside);
    headless::Click(inside);
    Pump();
    EXPECT_EQ(a->doubleClicks, 1);
    EXPECT_FALSE(dialog->IsZoomed()) << "not on the caption";

    // This point lies in the win.caption control, which spans 0,0 to 260,30. A double click there
    // maximizes the dialog, while the one on control a must not.
    CPoint caption = Screen(dialog, CPoint(150, 10));
    headless::MouseMove(caption);
    headless::Click(caption);
    headless::Click(caption);
    Pump();
    EXPECT_TRUE(dialog->IsZoomed());
}

TEST_F(DlgBaseTest, RightButtonReachesTheHotControl) {
    CDlgBase* dialog = Open();
    auto* b = Probe(dialog, L"b");
    CPoint inside = Screen(dialog, CPoint(130, 50));
    headless::MouseMove(inside);
    headless::Click(inside, platform::MouseButton::Right);
    Pump();
    EXPECT_EQ(b->rightUps, 1);
    // The right button moves the dialog's focus as the left one does.
    EXPECT_EQ(dialog->focusControl, b);
}

TEST_F(DlgBaseTest, WheelDirectionFollowsTheDeltaAndCountsWholeNotches) {
    CDlgBase* dialog = Open();
    auto* a = Probe(dialog, L"a");
    a->takesWheel = TRUE;
    CPoint inside = Screen(dialog, CPoint(30, 50));
    headless::MouseMove(inside);
    Pump();
    struct Case {
        int delta;
        UINT down;
        int count;
    } cases[] = {{120, 0, 1}, {-240, 1, 2}, {60, 0, 0}, {-60, 1, 0}};
    // A whole notch is a delta of 120, so -240 means down by 2. A delta of 60 is half a notch: the
    // count is 0, but the control is still called and told the direction.
    for (const Case& c : cases) {
        // Emptied each round, so the size check below counts this turn of the wheel alone.
        a->scrolls.clear();
        headless::Wheel(inside, c.delta);
        Pump();
        ASSERT_EQ(a->scrolls.size(), 1u) << c.delta;
        EXPECT_EQ(a->scrolls[0].first, c.down) << c.delta;
        EXPECT_EQ(a->scrolls[0].second, c.count) << c.delta;
    }
}

TEST_F(DlgBaseTest, TabWalksTheVisibleTabStopsAndWraps) {
    CDlgBase* dialog = Open();
    auto* a = Probe(dialog, L"a");
    auto* b = Probe(dialog, L"b");
    auto* c = Probe(dialog, L"c");
    ::SetFocus(dialog->GetSafeHwnd());
    std::vector<CControlBase*> seen;
    // There are three visible Tab stops, so the fourth press shows the walk wrapping from c back
    // to a.
    for (int i = 0; i < 4; ++i) {
        headless::KeyPress(VK_TAB);
        Pump();
        seen.push_back(dialog->focusControl);
    }
    EXPECT_EQ(seen, (std::vector<CControlBase*>{a, b, c, a})) << "the hidden tab stop is skipped";
    EXPECT_TRUE(a->focused);
    EXPECT_FALSE(c->focused);

    // The focus is on a, the first stop, so one step backwards has to wrap to c, the last.
    headless::KeyDown(VK_SHIFT);
    headless::KeyPress(VK_TAB);
    headless::KeyUp(VK_SHIFT);
    Pump();
    EXPECT_EQ(dialog->focusControl, c) << "Shift+Tab walks backwards";

    // Emptied so that the last key found here can only come from the Ctrl+Tab below.
    a->keys.clear();
    headless::KeyDown(VK_CONTROL);
    headless::KeyPress(VK_TAB);
    headless::KeyUp(VK_CONTROL);
    Pump();
    EXPECT_EQ(dialog->focusControl, c) << "Ctrl+Tab does not move the focus";
    ASSERT_FALSE(a->keys.empty());
    // The key arrives with 0x11, the code of the Control key, as its modifier. It reaches a
    // although c has the focus, so keys are not limited to the focus control.
    EXPECT_EQ(a->keys.back(), std::make_pair(static_cast<UINT>(VK_TAB), 0x11u));
}

TEST_F(DlgBaseTest, TabWithoutTabStopsLeavesTheFocusAndPassesTheKeyOn) {
    CDlgBase* dialog = Open(L"crbk=\"203040\"", L"<probe name=\"plain\" pos=\"0,40,50,60\"/>");
    auto* plain = Probe(dialog, L"plain");
    ::SetFocus(dialog->GetSafeHwnd());
    headless::KeyPress(VK_TAB);
    Pump();
    EXPECT_EQ(dialog->focusControl, nullptr);
    // Since the walk found no stop, the key is not used up and goes to the control with no
    // modifier.
    ASSERT_EQ(plain->keys.size(), 1u);
    EXPECT_EQ(plain->keys[0], std::make_pair(static_cast<UINT>(VK_TAB), 0u));
}

// A control disabled while it has the keyboard hands it to the next Tab stop, as Tab would, whichever way it was
// disabled: the keys typed next must not go to a control that takes none.
TEST_F(DlgBaseTest, AControlDisabledWhileItHasTheKeyboardHandsItToTheNextTabStop) {
    struct Case {
        const char* name;
        const wchar_t* focused;
        const wchar_t* disabled;
        bool byAttribute;
        const wchar_t* then; // null: no control keeps the keyboard
    };
    // The stops run a, b, c, so disabling the holder passes the focus from a to b, from b to c and
    // from c round to a. In the last row b is disabled while a has the keyboard, and a must keep
    // it.
    const Case cases[] = {
        {"the focus control", L"a", L"a", false, L"b"},
        {"by its attribute", L"b", L"b", true, L"c"},
        {"the last Tab stop wraps", L"c", L"c", false, L"a"},
        {"another control", L"a", L"b", false, L"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDlgBase* dialog = Open();
        ::SetFocus(dialog->GetSafeHwnd());
        // Puts the focus on the control directly, so no case depends on how many Tab presses would
        // reach it.
        dialog->SetFocusControl(Probe(dialog, c.focused));
        ProbeControl* disabled = Probe(dialog, c.disabled);
        if (c.byAttribute)
            disabled->SetAttribute(L"disable", L"1", FALSE);
        else
            dialog->SetControlDisable(disabled, TRUE);
        Pump();
        EXPECT_EQ(dialog->focusControl, Probe(dialog, c.then));
        EXPECT_TRUE(Probe(dialog, c.then)->focused);
        // No row expects the disabled control to keep the focus, so this asks for its own flag to
        // be off, besides the dialog's pointer having moved on.
        EXPECT_EQ(disabled->focused, disabled == Probe(dialog, c.then));
        (*system)->RemoveDuiDialog(dialog);
        // Lets messages left by the removed dialog run out before the next case opens its own.
        Pump();
    }
    // With no other Tab stop, no control keeps it.
    CDlgBase* dialog = Open(L"crbk=\"203040\"", L"<probe name=\"only\" pos=\"0,40,50,60\" tabstop=\"1\"/>");
    auto* only = Probe(dialog, L"only");
    dialog->SetFocusControl(only);
    dialog->SetControlDisable(only, TRUE);
    EXPECT_EQ(dialog->focusControl, nullptr);
    EXPECT_FALSE(only->focused);
}

TEST_F(DlgBaseTest, ANonActivatingDialogIsDraggedByItsBackground) {
    CDlgBase* dialog = Open(L"crbk=\"203040\"", L"", /*activate=*/0);
    CRect before;
    dialog->GetWindowRect(&before);
    // This point is free of controls: the caption ends at y 30 and "cover" at x 80, so the press
    // falls on the background.
    CPoint press = Screen(dialog, CPoint(250, 150));
    headless::MouseMove(press);
    headless::MouseDown(press);
    Pump();
    // The dialog follows the mouse itself here and keeps the state in windowDrag. An activating
    // dialog leaves the move to the window system.
    EXPECT_TRUE(dialog->windowDrag.active);
    headless::MouseMove(CPoint(press.x + 2, press.y + 2));
    Pump();
    CRect still;
    dialog->GetWindowRect(&still);
    EXPECT_EQ(still, before) << "within the threshold nothing moves";
    // The way is counted from the press, not from where the threshold was passed, so the dialog
    // ends up moved by the full 40 and 25 pixels.
    headless::MouseMove(CPoint(press.x + 40, press.y + 25));
    headless::MouseUp(CPoint(press.x + 40, press.y + 25));
    Pump();
    CRect after;
    dialog->GetWindowRect(&after);
    EXPECT_EQ(after.TopLeft(), CPoint(before.left + 40, before.top + 25));
    EXPECT_EQ(after.Size(), before.Size());
    EXPECT_FALSE(dialog->windowDrag.active);
}

TEST_F(DlgBaseTest, CloseMessageFollowsTheCloseButtonsAction) {
    // Id 902 marks the close button. Without an action a close ends the run with IDCANCEL; with
    // hide-window it only hides the dialog; with no such button it does nothing. In the last two
    // cases the run goes on until the posted 42 ends it.
    struct Case {
        const wchar_t* base;
        bool endsWithCancel;
        bool hides;
    } cases[] = {
        {L"<probe name=\"button.close\" id=\"902\" pos=\"280,0,300,20\"/>", true, false},
        {L"<probe name=\"button.close\" id=\"902\" action=\"hide-window\" pos=\"280,0,300,20\"/>", false, true},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        CString xml = DialogXml(L"crbk=\"203040\"", L"", c.base);
        int result = -1;
        bool visibleAfterClose = true;
        // The dialog is modal, so this returns only when a result ends the run. The handler has to
        // be attached in the callback, which still comes before OnInit.
        result = (*system)->ShowDuiDialog(xml, nullptr, L"", TRUE, 999, [&](CDlgBase* dialog) {
            // Closes the dialog from its own OnInit and notes the visibility at once, through a
            // pointer to the test's variable, because the dialog cannot be asked after the run has
            // ended.
            struct CloseOnInit : CDuiHandler {
                bool* visible;
                void OnInit() override {
                    auto* dlg = static_cast<CDlgBase*>(object);
                    dlg->SendMessage(WM_CLOSE);
                    *visible = dlg->IsWindowVisible();
                    // End the run whatever the close did.
                    dlg->PostMessage(WM_DUI_MODAL_RESULT, 42, 0);
                }
            };
            auto* handler = new CloseOnInit;
            handler->visible = &visibleAfterClose;
            DuiSystem::Instance()->RegisterHandler(dialog, handler, L"");
        });
        // The 42 is posted in each case, so IDCANCEL comes back only if the close had already
        // ended the run.
        EXPECT_EQ(result, c.endsWithCancel ? IDCANCEL : 42) << platform::ToUtf8(c.base).GetString();
        EXPECT_EQ(!visibleAfterClose, c.hides) << platform::ToUtf8(c.base).GetString();
    }
}

TEST_F(DlgBaseTest, TooLargeADialogIsShrunkToTheWorkAreaAndPlacedByGravity) {
    // This height takes the place of the 200 that DialogXml writes, and no screen here has room
    // for it.
    CDlgBase* tall = Open(L"crbk=\"203040\" height=\"2000\" gravity=\"1\"", L"");
    CRect window;
    tall->GetWindowRect(&window);
    const RECT work = platform::GetScreenInfo().workArea;
    EXPECT_EQ(window.Height(), work.bottom - work.top);
    EXPECT_EQ(window.top, work.top);
    // The dialog is 300 wide, so its left edge lies 150 left of the middle.
    EXPECT_EQ(window.left, (work.left + work.right) / 2 - 150) << "gravity 1 centres under the work area";

    CDlgBase* wide = Open(L"crbk=\"203040\" width=\"1800\" height=\"100\" gravity=\"1\"", L"");
    wide->GetWindowRect(&window);
    // Here (1920 - 1800) / 2 leaves 60 on each side. Gravity 1 also sets the window on the bottom
    // edge of the work area, which the next check shows, as 100 is low enough to fit.
    EXPECT_EQ(window.left, work.left + 60) << "centred: 1920 wide, 1800 wide dialog";
    EXPECT_EQ(window.bottom, work.bottom);
}

TEST_F(DlgBaseTest, AutoOffsetDialogsCascadeAndAmountLimitCounts) {
    dlgtest::RoutingBuilder builder;
    // These dialogs pass WM_SHOWWINDOW to OnShowWindow, as a plain CDlgBase does not.
    DuiSystem::SetDialogBuilder(&builder);
    std::vector<int> lefts;
    for (int i = 0; i < 7; ++i) {
        // The function_dlg value includes both auto_offset and amount_limit, so each of these
        // dialogs adds to both counts checked at the end.
        CDlgBase* dialog = Open(L"crbk=\"203040\" func=\"function_dlg\"", L"");
        CRect window;
        dialog->GetWindowRect(&window);
        lefts.push_back(window.left);
    }
    // The builder is a local object, so the framework must stop using it before the test ends.
    DuiSystem::SetDialogBuilder(nullptr);
    const int first = lefts[0];
    std::vector<int> offsets;
    for (int left : lefts)
        offsets.push_back(left - first);
    // Each dialog is 25 pixels further on than the one before. After the offset of 125 the seventh
    // starts again at 0.
    EXPECT_EQ(offsets, (std::vector<int>{0, 25, 50, 75, 100, 125, 0}));
    EXPECT_EQ((*system)->GetAmountLimitCount(), 7);
    EXPECT_EQ((*system)->GetAutoOffsetCount(), 7);
}

// A dialog made hidden for its owner to show later is never shown meanwhile: no WM_SHOWWINDOW until the owner
// shows it, so no frame of it reaches the screen before it is ready.
TEST_F(DlgBaseTest, ADialogMadeHiddenIsNeverShownUntilItsOwnerShowsIt) {
    class ShowCounter : public CDlgBase {
    public:
        using CDlgBase::CDlgBase;
        BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
            // The wParam is FALSE when a window is being hidden, so only showings are counted.
            if (msg == WM_SHOWWINDOW && wParam)
                ++shows;
            return CDlgBase::OnWndMsg(msg, wParam, lParam, result);
        }
        int shows{0};
    };
    for (bool showOnCreate : {true, false}) {
        // Made by hand instead of through CreateDuiDialog, because SetShowOnCreate has to be
        // called before Create. AddDuiDialog then hands the object to the framework, so it is not
        // deleted here.
        auto* dialog = new ShowCounter(0, nullptr, 1);
        dialog->SetXmlText(DialogXml(dlgtest::kDefaultAttributes, dlgtest::kDefaultBody));
        dialog->SetShowOnCreate(showOnCreate);
        (*system)->AddDuiDialog(dialog);
        ASSERT_TRUE(dialog->Create(0, nullptr));
        Pump();
        EXPECT_EQ(dialog->shows, showOnCreate ? 1 : 0) << showOnCreate;
        EXPECT_EQ(::IsWindowVisible(dialog->GetSafeHwnd()) != FALSE, showOnCreate);
        dialog->ShowWindow(SW_SHOW);
        Pump();
        EXPECT_TRUE(::IsWindowVisible(dialog->GetSafeHwnd()));
        // In the first round the window is already visible, so ShowWindow brings no second
        // message. In the second round it brings the first one. Either way the count is 1.
        EXPECT_EQ(dialog->shows, 1) << "shown once, by whoever shows it first";
    }
}

TEST_F(DlgBaseTest, MaximizeAnswersWhatItDidAndKeepsAnAutoHidingTaskbarReachable) {
    CDlgBase* dialog = Open();
    // The same call switches both ways: 1 says it maximized the dialog and 0 that it restored it.
    EXPECT_EQ(dialog->OnMaximize(), 1);
    EXPECT_TRUE(dialog->IsZoomed());
    EXPECT_EQ(dialog->OnMaximize(), 0);
    EXPECT_FALSE(dialog->IsZoomed());

    // The query is static and shared by all dialogs, so it is set for one call and cleared
    // straight after.
    CDlgBase::SetTaskbarAutoHideQuery([] { return true; });
    EXPECT_EQ(dialog->OnMaximize(), 1);
    CDlgBase::SetTaskbarAutoHideQuery(nullptr);
    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_EQ(window.top, platform::GetScreenInfo().workArea.top - 2);
    dialog->OnMaximize();
}

TEST_F(DlgBaseTest, AResizableDialogAnswersBorderHitsAndKeepsItsMinimumSize) {
    CDlgBase* dialog = Open();
    CRect window;
    dialog->GetWindowRect(&window);
    const int w = window.Width();
    const int h = window.Height();
    // Positions count from the window's corner. With borders three pixels wide, x from 0 to 2 is
    // the left one and from w - 3 to w - 1 the right one; where two borders meet, the corner wins,
    // as at (w - 3, h - 3).
    struct Case {
        int x, y;
        LRESULT hit;
    } cases[] = {
        {0, 0, HTTOPLEFT},    {1, h - 1, HTBOTTOMLEFT}, {w - 1, 0, HTTOPRIGHT}, {w - 1, h - 1, HTBOTTOMRIGHT},
        {0, 100, HTLEFT},     {w - 1, 100, HTRIGHT},    {100, 0, HTTOP},        {100, h - 1, HTBOTTOM},
        {100, 100, HTCLIENT},
        // Each border is three pixels wide on every side, counted from the window's edge.
        {2, 100, HTLEFT},     {3, 100, HTCLIENT},       {w - 3, 100, HTRIGHT},  {w - 4, 100, HTCLIENT},
        {100, 2, HTTOP},      {100, 3, HTCLIENT},       {100, h - 3, HTBOTTOM}, {100, h - 4, HTCLIENT},
        {w - 3, h - 3, HTBOTTOMRIGHT}, {2, h - 3, HTBOTTOMLEFT}, {w - 3, 2, HTTOPRIGHT},
    };
    for (const Case& c : cases) {
        // WM_NCHITTEST takes screen coordinates packed into lParam, so the window's corner is
        // added to each position.
        LRESULT hit = dialog->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(window.left + c.x, window.top + c.y));
        EXPECT_EQ(hit, c.hit) << c.x << "," << c.y;
    }
    dialog->OnMaximize();
    Pump();
    dialog->GetWindowRect(&window);
    // The client area starts one pixel in (the resize inset).
    EXPECT_EQ(dialog->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(window.left + 1, window.top + 1)), HTCLIENT)
        << "no borders while maximized";
    dialog->OnMaximize();

    // Asks for 100 by 50. The dialog corrects the request itself, so the window is measured
    // afterwards instead of trusting what was passed.
    dialog->SetWindowPos(nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
    dialog->GetWindowRect(&window);
    EXPECT_EQ(window.Size(), CSize(300, 200)) << "never smaller than its own size";
}

TEST_F(DlgBaseTest, ControlStateIsSavedToJsonAndRestored) {
    CDlgBase* dialog = Open();
    Probe(dialog, L"a")->counter = 7;
    Probe(dialog, L"b")->counter = 9;
    rapidjson::Document document;
    // Each probe adds its counter under its own name, and the dialog adds an "xml" member beside
    // them.
    dialog->SaveState(document, document.GetAllocator());
    ASSERT_TRUE(document.IsObject());
    EXPECT_STREQ(document["xml"].GetString(), "") << "a dialog from XML text has no XML name";
    EXPECT_EQ(document["a"].GetInt(), 7);

    // Cleared first, so that the 7 and 9 seen afterwards can only have come from the document.
    Probe(dialog, L"a")->counter = 0;
    Probe(dialog, L"b")->counter = 0;
    dialog->LoadState(document);
    EXPECT_EQ(Probe(dialog, L"a")->counter, 7);
    EXPECT_EQ(Probe(dialog, L"b")->counter, 9);

    // A value that is not an object must be turned away before it reaches the controls, since the
    // probes look up members in it. The counters stay as they were.
    rapidjson::Value notAnObject(5);
    dialog->LoadState(notAnObject);
    EXPECT_EQ(Probe(dialog, L"a")->counter, 7);
}

TEST_F(DlgBaseTest, ChangingAControlRefreshesWhatIsUnderTheMouse) {
    CDlgBase* dialog = Open();
    auto* a = Probe(dialog, L"a");
    CPoint inside = Screen(dialog, CPoint(30, 50));
    headless::MouseMove(inside);
    Pump();
    ASSERT_EQ(dialog->hotControl, a);
    // The pointer does not move and nothing is pumped in between: the dialog works out again what
    // is under the mouse as part of the change.
    EXPECT_EQ(dialog->SetControlVisible(a, FALSE), a);
    EXPECT_EQ(dialog->hotControl, nullptr) << "the hidden control is no longer under the mouse";
    // An unknown id gives null. The cast picks the overload that takes an id instead of a control.
    EXPECT_EQ(dialog->SetControlVisible(static_cast<UINT>(999999), TRUE), nullptr);
}

TEST_F(DlgBaseTest, ASkinColourFromThePickerBecomesEveryDialogsBackground) {
    auto* keeper = new dlgtest::SkinChoiceKeeper;
    (*system)->AddDuiHandler(keeper);
    CDlgBase* first = Open(L"", L"");
    CDlgBase* second = Open(L"", L"");
    // Three 32-bit fields in the order the dialog reads them through lParam. Kind 1 is a colour,
    // given as 0xRRGGBB. The struct lives on this stack, so the message has to be sent and not
    // posted.
    struct {
        std::int32_t kind;
        std::uint32_t colour;
        std::int32_t picture;
    } choice{1, 0x00336699, 0};
    first->SendMessage(WM_DUI_SKIN_CHOICE, 1001, reinterpret_cast<LPARAM>(&choice));
    Pump();
    EXPECT_EQ(keeper->kind, 1);
    EXPECT_EQ(keeper->colour, static_cast<COLORREF>(0x00996633)) << "red and blue swapped into a COLORREF";
    // Only the first dialog got the message, but neither has a colour of its own, so both must
    // show the choice.
    for (CDlgBase* dialog : {first, second}) {
        headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
        CPoint origin = ClientOrigin(dialog);
        // The keeper holds 0x00996633, whose low byte 0x33 is red, so on screen the colour is
        // again the 0x336699 that was picked.
        EXPECT_EQ(shot.At(origin.x + 250, origin.y + 150) & 0xFFFFFF, 0x336699u);
    }
}

TEST_F(DlgBaseTest, APictureFileChosenForTheSkinMustBeAnImage) {
    auto* keeper = new dlgtest::SkinChoiceKeeper;
    (*system)->AddDuiHandler(keeper);
    WriteHalfAndHalfBmp("pictures/mine.bmp", 200, 150);
    CDlgBase* dialog = Open(L"", L"");
    CString chosen;
    // The chooser is static and refers to a local string, so it has to be cleared before this test
    // returns. Returning true means that a file was picked.
    CDlgBase::SetSkinFileChooser([&chosen](CDlgBase*, CString& path) {
        path = chosen;
        return true;
    });
    chosen = CString(folder.W("pictures/mine.txt").c_str());
    dialog->SendMessage(WM_DUI_SKIN_CHOICE, 1002, 0);
    // The keeper still has its starting value, so it was never told of a choice.
    EXPECT_EQ(keeper->kind, -1) << "another type changes nothing";
    chosen = CString(folder.W("pictures/mine.bmp").c_str());
    dialog->SendMessage(WM_DUI_SKIN_CHOICE, 1002, 0);
    CDlgBase::SetSkinFileChooser(nullptr);
    EXPECT_EQ(keeper->kind, 2);
    EXPECT_EQ(keeper->file, chosen);
    // The choice takes effect at once on the open dialog, whose background now has the bitmap's
    // own size.
    EXPECT_TRUE(dialog->backgroundReady);
    EXPECT_EQ(dialog->backgroundSize, CSize(200, 150));
}

TEST_F(DlgBaseTest, DroppedFilesGoToTheControlOrTheBackgroundAsTheSettingAllows) {
    // Without a setting the control is offered the file first, and the background takes it only if
    // the control refuses. With "1" the file goes to the control and never to the background; with
    // "2" it goes straight to the background.
    struct Case {
        const char* setting;
        BOOL controlTakes;
        bool reachesControl;
        bool becomesBackground;
    } cases[] = {
        {nullptr, TRUE, true, false},
        {nullptr, FALSE, true, true},
        {"1", FALSE, true, false},
        {"2", TRUE, false, true},
    };
    for (const Case& c : cases) {
        // The setting is an entry of the skin index, so each case restarts the framework over a
        // new one. That also destroys the earlier handlers, which is why the keeper is made anew
        // each time.
        StopSystem();
        StartSystem(c.setting ? std::string("<res type=\"cfg\" name=\"enableDragFile\" value=\"") + c.setting + "\"/>\n"
                              : std::string());
        auto* keeper = new dlgtest::SkinChoiceKeeper;
        (*system)->AddDuiHandler(keeper);
        WriteHalfAndHalfBmp("drop/picture.bmp", 50, 50);
        CDlgBase* dialog = Open();
        auto* a = Probe(dialog, L"a");
        a->takesDrop = c.controlTakes;
        headless::MouseMove(Screen(dialog, CPoint(30, 50)));
        Pump();
        // Dropped by the window system at the control: a folder first, which is skipped.
        ASSERT_TRUE(
            platform::DeliverDrop(Screen(dialog, CPoint(30, 50)), {folder.W("drop"), folder.W("drop/picture.bmp")}));
        Pump();
        const char* label = c.setting ? c.setting : "none";
        EXPECT_EQ(a->drops.size(), c.reachesControl ? 1u : 0u) << label << ": folders are skipped";
        // Kind 2 means a picture file, so the keeper shows whether the drop was taken as a skin
        // choice.
        EXPECT_EQ(keeper->kind == 2, c.becomesBackground) << label;
    }
}

TEST_F(DlgBaseTest, TrayClicksQueueTheTrayMessageOrBringTheDialogBack) {
    CDlgBase* dialog = Open();
    auto* journal = AttachJournal(dialog);
    // The mouse message comes in lParam, as in the callback of a notification icon.
    dialog->SendMessage(WM_DUI_TRAY_NOTIFY, 0, WM_LBUTTONDOWN);
    EXPECT_TRUE(journal->messages.empty()) << "queued, not run inside the message";
    // The tray message comes through the queue after an unknown delay, so the loop pumps until it
    // arrives. The limit of five seconds keeps a failure from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (journal->messages.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Pump();
    }
    ASSERT_EQ(journal->messages.size(), 1u);
    EXPECT_EQ(journal->messages[0].id, 800u);
    EXPECT_EQ(journal->messages[0].name, L"tray.icon");
    EXPECT_EQ(journal->messages[0].msg, 2u);

    dialog->ShowWindow(SW_HIDE);
    // A double click needs no pumping: the hidden dialog is visible again when the call returns.
    dialog->SendMessage(WM_DUI_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(dialog->IsWindowVisible());
}

TEST_F(DlgBaseTest, AnAutoCloseDialogEndsWithCancelWhenDeactivated) {
    int result =
        (*system)->ShowDuiDialog(DialogXml(L"autoclose=\"1\"", L""), nullptr, L"", TRUE, 999, [](CDlgBase* dialog) {
            // A window gets WM_NCACTIVATE with FALSE when it stops being the active one. Sending
            // it from OnInit does this while the modal run is on, so the result can be read from
            // ShowDuiDialog.
            struct Deactivate : CDuiHandler {
                void OnInit() override { static_cast<CDlgBase*>(object)->SendMessage(WM_NCACTIVATE, FALSE); }
            };
            DuiSystem::Instance()->RegisterHandler(dialog, new Deactivate, L"");
        });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(DlgBaseTest, SizesAreScaledByTheDpi) {
    // 144 is one and a half times 96, so 500 by 300 becomes 750 by 450. The value is shared by the
    // whole program and is set back at once; the open dialog keeps the size it was made with.
    InitDpi(144, 144);
    CDlgBase* dialog = Open(L"width=\"500\" height=\"300\"", L"");
    InitDpi(96, 96);
    CRect client;
    dialog->GetClientRect(&client);
    EXPECT_EQ(client.Size(), CSize(750, 450));
}

TEST_F(DlgBaseTest, ATaskbarButtonOnlyWithAppwin) {
    // A window with WS_EX_TOOLWINDOW gets no taskbar button, so the style stands for the button's
    // absence.
    EXPECT_TRUE(Open(L"", L"")->GetExStyle() & WS_EX_TOOLWINDOW);
    CDlgBase* app = Open(L"appwin=\"1\"", L"");
    EXPECT_FALSE(app->GetExStyle() & WS_EX_TOOLWINDOW);
}

TEST_F(DlgBaseTest, TranslucencyAndTheTransparentKeyMakeTheWindowLayered) {
    // Each attribute brings its own flag: translucent sets an alpha for the whole window, and
    // crtransparent names a colour, written RRGGBB, that is not drawn.
    struct Case {
        const wchar_t* attributes;
        bool layered;
        DWORD flags;
        BYTE alpha;
        COLORREF key;
    } cases[] = {
        {L"translucent=\"200\"", true, LWA_ALPHA, 200, 0},
        {L"crtransparent=\"FF00FF\"", true, LWA_COLORKEY, 255, RGB(255, 0, 255)},
        {L"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CDlgBase* dialog = Open(c.attributes, L"");
        const std::string label = platform::ToUtf8(c.attributes).GetString();
        EXPECT_EQ((dialog->GetExStyle() & WS_EX_LAYERED) != 0, c.layered) << label;
        // A window without the style has no layered attributes to ask for, so the rest of its row
        // is not used.
        if (!c.layered)
            continue;
        COLORREF key = 0;
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(::GetLayeredWindowAttributes(dialog->GetSafeHwnd(), &key, &alpha, &flags)) << label;
        EXPECT_EQ(flags, c.flags) << label;
        // A value is compared only when its flag is set. The alpha of 255 in the colour-key row is
        // therefore never checked, nor is the key in the alpha row.
        if (flags & LWA_ALPHA) {
            EXPECT_EQ(alpha, c.alpha) << label;
        }
        if (flags & LWA_COLORKEY) {
            EXPECT_EQ(key, c.key) << label;
        }
    }
}

TEST_F(DlgBaseTest, TheNinthAmountLimitDialogIsRefused) {
    dlgtest::RoutingBuilder builder;
    DuiSystem::SetDialogBuilder(&builder);
    // Eight are allowed and nine are opened. The last one ends itself, so the pointers returned by
    // Open are not used.
    for (int i = 0; i < 9; ++i)
        Open(L"func=\"amount_limit\"", L"");
    Pump();
    DuiSystem::SetDialogBuilder(nullptr);
    EXPECT_EQ((*system)->GetAmountLimitCount(), 8);
    EXPECT_EQ((*system)->GetDuiDialogCount(), 8) << "the ninth ended itself";
}

TEST_F(DlgBaseTest, ASingleInstanceDialogAskedForAgainIsShownAgain) {
    StopSystem();
    // The dialog is asked for by name this time, so the index needs an entry that leads from the
    // name to its file.
    StartSystem("<res type=\"xml\" name=\"dlg_single\" file=\"single.xml\"/>\n");
    folder.WriteFile("xml/single.xml", platform::ToUtf8(DialogXml(L"func=\"only_one\"", L"")).GetString());
    // A modeless dialog does not wait for a result, so the call returns 0 at once and the dialog
    // stays in the framework's list.
    EXPECT_EQ((*system)->ShowDuiDialog(L"dlg_single", nullptr, L"", FALSE, 999), 0);
    ASSERT_EQ((*system)->GetDuiDialogCount(), 1);
    CDlgBase* first = (*system)->GetDuiDialog(0);
    // Hidden first, because otherwise the visibility checked below would not show that the second
    // request had found this dialog.
    first->ShowWindow(SW_HIDE);
    (*system)->ShowDuiDialog(L"dlg_single", nullptr, L"", FALSE, 999);
    EXPECT_EQ((*system)->GetDuiDialogCount(), 1) << "nothing new is created";
    EXPECT_TRUE(first->IsWindowVisible());
}

TEST_F(DlgBaseTest, ADraggedPageLoadsIntoThePanelUnderItOrOpensInADialogOfItsOwn) {
    CDlgBase* dialog = Open();
    auto* a = Probe(dialog, L"a");
    auto* b = Probe(dialog, L"b");
    // Control a is the only probe that accepts drops, so a page let go anywhere else has no panel
    // to load into.
    a->acceptsDrop = TRUE;
    const CString pageDialog = DialogXml(L"", L"");
    // Drags a page from b to a client point. The press is real input at a point inside b, but a
    // probe does not start a drag by itself, so the lambda does that step between the press and
    // the move.
    auto drag = [&](CPoint to) {
        CPoint press = Screen(dialog, CPoint(130, 50));
        headless::MouseMove(press);
        headless::MouseDown(press);
        Pump();
        // What the page button does when it is pressed.
        dialog->dragState.pressPoint = CPoint(130, 50);
        dialog->StartDragControl(b, pageDialog, L"<div/>", L"tab");
        headless::MouseMove(Screen(dialog, to));
        headless::MouseUp(Screen(dialog, to));
        Pump();
    };
    drag(CPoint(30, 50));
    ASSERT_EQ(a->loaded.size(), 1u);
    // The panel gets the page's own XML and mode, not the dialog XML, which is used only when the
    // page opens by itself.
    EXPECT_EQ(a->loaded[0].first, L"<div/>");
    EXPECT_EQ(a->loaded[0].second, L"tab");
    EXPECT_EQ((*system)->GetDuiDialogCount(), 1);
    EXPECT_FALSE(dialog->dragState.dragging);

    drag(CPoint(250, 150));
    // Still one load, from the first drag, so the panel had no part in this drop.
    EXPECT_EQ(a->loaded.size(), 1u);
    EXPECT_EQ((*system)->GetDuiDialogCount(), 2) << "dropped on the background: the page opens by itself";

    // The panel the page drops on held its source and deletes it while loading the page.
    (*system)->GetDuiDialog(1)->ShowWindow(SW_HIDE);
    // Finishes hiding the page's new dialog, which could otherwise lie over the first one and take
    // the mouse in the next drag.
    Pump();
    a->onLoad = [&] {
        // The list must lose b before it is deleted, or the dialog would keep a dead pointer. This
        // happens in the middle of the drop, so the dialog must not touch the drag's source once
        // the panel has loaded.
        std::erase(dialog->controls, b);
        delete b;
    };
    drag(CPoint(30, 50));
    EXPECT_EQ(a->loaded.size(), 2u);
    EXPECT_EQ(dialog->dragState.source, nullptr);
    EXPECT_FALSE(dialog->dragState.dragging);
}

TEST_F(DlgBaseTest, AnActivatingDialogIsMovedByTheWindowSystemFromItsBackground) {
    CDlgBase* dialog = Open(L"crbk=\"203040\"", L"");
    CRect before;
    dialog->GetWindowRect(&before);
    CPoint press = Screen(dialog, CPoint(250, 150));
    headless::MouseMove(press);
    headless::MouseDown(press);
    Pump();
    // Pumped before the release, so the move is handled while the button is still down.
    headless::MouseMove(CPoint(press.x + 30, press.y + 20));
    Pump();
    headless::MouseUp(CPoint(press.x + 30, press.y + 20));
    Pump();
    CRect after;
    dialog->GetWindowRect(&after);
    // The window follows the mouse for the whole way, here 30 and 20 pixels.
    EXPECT_EQ(after.TopLeft(), CPoint(before.left + 30, before.top + 20));
    EXPECT_FALSE(dialog->windowDrag.active) << "the dialog's own drag is for non-activating dialogs";

    CDlgBase* fixed = Open(L"crbk=\"203040\" wnd-drag=\"0\"", L"");
    fixed->GetWindowRect(&before);
    press = Screen(fixed, CPoint(250, 150));
    headless::MouseMove(press);
    headless::MouseDown(press);
    headless::MouseMove(CPoint(press.x + 30, press.y + 20));
    headless::MouseUp(CPoint(press.x + 30, press.y + 20));
    Pump();
    fixed->GetWindowRect(&after);
    EXPECT_EQ(after, before) << "wnd-drag 0";
}

TEST_F(DlgBaseTest, TheMaximizeButtonSwitchesItsLookWithTheWindowState) {
    // A real button and not a probe, because the tip and the choice of pictures belong to that
    // class.
    CDlgBase* dialog = OpenWithBase(L"crbk=\"203040\"", L"",
                                    L"<button name=\"button.max\" id=\"901\" pos=\"250,0,270,20\" skin1=\"max.png\" "
                                    L"skin2=\"restore.png\" img-change=\"1\"/>");
    CControlBase* button = dialog->GetBaseControl(L"button.max");
    ASSERT_NE(button, nullptr);
    // Sends what a finished click sends, without moving the mouse.
    button->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
    Pump();
    EXPECT_TRUE(dialog->IsZoomed()) << "the button maximizes";
    EXPECT_EQ(button->tip, L"還原");
    // The XML set img-change to 1. It is 0 while the button shows the restore look.
    EXPECT_EQ(button->imgChange, 0);
    // Windows can be resized without a change of state. The look must follow the state and not
    // simply switch at each WM_SIZE.
    dialog->SendMessage(WM_SIZE, SIZE_MAXIMIZED, 0);
    EXPECT_EQ(button->tip, L"還原") << "another size change while maximized keeps the look";
    button->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
    Pump();
    EXPECT_FALSE(dialog->IsZoomed());
    EXPECT_EQ(button->tip, L"最大化");
}

// A restore place that covers the work area (a window manager's maximised size taken for the normal one) would
// change nothing visible: the button restores to the dialog's own size instead, and a sound place is kept.
TEST_F(DlgBaseTest, TheMaximizeButtonNeverRestoresToAPlaceAsLargeAsTheWorkArea) {
    CDlgBase* dialog =
        OpenWithBase(L"crbk=\"203040\"", L"", L"<button name=\"button.max\" id=\"901\" pos=\"250,0,270,20\"/>");
    CControlBase* button = dialog->GetBaseControl(L"button.max");
    ASSERT_NE(button, nullptr);
    // Measured before the first maximizing, as the size that a restore has to come back to.
    CRect own;
    dialog->GetWindowRect(&own);
    CRect work;
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    for (const bool covering : {true, false}) {
        SCOPED_TRACE(covering ? "covering" : "sound");
        button->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
        Pump();
        ASSERT_TRUE(dialog->IsZoomed());
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        ::GetWindowPlacement(dialog->GetSafeHwnd(), &placement);
        // The restore place is overwritten while the dialog is maximized, so the next click finds
        // it: the whole work area in the first round, an ordinary place at (40, 30) in the second.
        const CRect sound(CPoint(40, 30), own.Size());
        placement.rcNormalPosition = covering ? work : sound;
        ::SetWindowPlacement(dialog->GetSafeHwnd(), &placement);
        button->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
        Pump();
        ASSERT_FALSE(dialog->IsZoomed());
        CRect restored;
        dialog->GetWindowRect(&restored);
        EXPECT_EQ(restored.Size(), own.Size());
        // The covering place is dropped for the dialog's own size centred in the work area, while
        // the sound one is used just as it was set.
        EXPECT_EQ(restored.TopLeft(), covering ? CPoint(work.left + (work.Width() - own.Width()) / 2,
                                                        work.top + (work.Height() - own.Height()) / 2)
                                               : sound.TopLeft());
    }
}

TEST_F(DlgBaseTest, TheFramePictureCoversTheDialogAndHidesWhileMaximized) {
    WriteHalfAndHalfBmp("skin/frame.bmp", 40, 40);
    CDlgBase* dialog = Open(L"crbk=\"203040\" frame=\"skin/frame.bmp\" framesize=\"3\"", L"");
    // The frame attribute adds a base control of its own, with id 903 and class img, that spans
    // the dialog.
    CControlBase* frame = dialog->GetBaseControlById(903);
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame->GetClassName(), L"img");
    EXPECT_EQ(frame->GetRect(), CRect(0, 0, 300, 200));
    headless::SaveWindowPng(dialog->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/dlgbase-frame.png").c_str());
    headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
    CPoint origin = ClientOrigin(dialog);
    // One pixel in from each side still lies within the frame's three. The bitmap is red on its
    // left half and blue on its right, so the two corners show that it was stretched from both
    // ends.
    EXPECT_EQ(shot.At(origin.x + 1, origin.y + 1) & 0xFFFFFF, 0xFF0000u) << "the image's left corner";
    EXPECT_EQ(shot.At(origin.x + 298, origin.y + 1) & 0xFFFFFF, 0x0000FFu) << "the image's right corner";
    dialog->OnMaximize();
    Pump();
    EXPECT_FALSE(frame->IsVisible()) << "a plain frame is not drawn while maximized";
    dialog->OnMaximize();
    Pump();
    EXPECT_TRUE(frame->IsVisible());
}

// Builds dialogs; the confirmation dialog ("dlg_CloseWindow", file confirm.xml) answers as soon as it runs.
class ConfirmingBuilder : public IDuiDialogBuilder {
public:
    explicit ConfirmingBuilder(int answer) : m_answer(answer) {}
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        // Every dialog this builder makes is of this class, the one being closed included. The
        // check on the XML name keeps that one from answering itself.
        struct Confirm : CDlgBase {
            using CDlgBase::CDlgBase;
            int answer{0};
            BOOL OnInitDialog() override {
                BOOL result = CDlgBase::OnInitDialog();
                // The answer is posted, not sent, so it is handled once the confirmation is
                // running and not in the middle of its own setup.
                if (GetXmlName().Find(L"confirm") >= 0)
                    PostMessage(WM_DUI_MODAL_RESULT, static_cast<WPARAM>(answer), 0);
                return result;
            }
        };
        auto* dialog = new Confirm(templateId, parent, flag);
        dialog->answer = m_answer;
        return dialog;
    }

private:
    int m_answer;
};

TEST_F(DlgBaseTest, EveryWayOutOfACloseCheckWindowAsksAndEndsWithSevenOnlyWhenConfirmed) {
    StopSystem();
    StartSystem("<res type=\"xml\" name=\"dlg_CloseWindow\" file=\"confirm.xml\"/>\n");
    // The index only names this file. It is written after the start, and must be there before the
    // first close asks for it.
    folder.WriteFile("xml/confirm.xml", platform::ToUtf8(DialogXml(L"", L"", L"")).GetString());
    // The close button, the window manager's close or Alt+F4 (both arrive as SC_CLOSE) and a "close-window:"
    // action naming the dialog (the tray's exit) all ask the same question.
    enum class Way { Button, SystemClose, CloseAction };
    // Confirmed with IDOK, the run ends with 7. Answered with IDCANCEL, the dialog stays, and the
    // 42 posted afterwards ends the run.
    struct Case {
        Way way;
        int answer;
        int result;
    } cases[] = {{Way::Button, IDOK, 7},      {Way::Button, IDCANCEL, 42},      {Way::SystemClose, IDOK, 7},
                 {Way::SystemClose, IDCANCEL, 42}, {Way::CloseAction, IDOK, 7}, {Way::CloseAction, IDCANCEL, 42}};
    for (const Case& c : cases) {
        ConfirmingBuilder builder(c.answer);
        DuiSystem::SetDialogBuilder(&builder);
        int checks = 0;
        CString xml = DialogXml(L"name=\"leaving\"", L"",
                                L"<probe name=\"button.close\" id=\"902\" action=\"close-check-window\" "
                                L"pos=\"280,0,300,20\"/>");
        int result = (*system)->ShowDuiDialog(xml, nullptr, L"leaving", TRUE, 999, [&checks, &c](CDlgBase* dialog) {
            struct LeaveAtOnce : CDuiHandler {
                // Points to the test's own variable, so the count can be read after the run, when
                // the handler may be gone with its dialog.
                int* checks;
                Way way;
                void OnCloseCheck() override { ++*checks; }
                void OnInit() override {
                    auto* dlg = static_cast<CDlgBase*>(object);
                    if (way == Way::Button)
                        dlg->GetBaseControl(L"button.close")->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
                    else if (way == Way::SystemClose)
                        dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
                    else {
                        DuiSystem::Instance()->CloseDuiDialogByName(L"leaving");
                        // Closing by name posts WM_CLOSE. It is taken from the queue and
                        // dispatched here, so that the question is asked and answered before the
                        // 42 is posted, as in the other two ways.
                        MSG posted{};
                        EXPECT_TRUE(PeekMessageW(&posted, dlg->GetSafeHwnd(), WM_CLOSE, WM_CLOSE, PM_REMOVE));
                        DispatchMessageW(&posted);
                    }
                    dlg->PostMessage(WM_DUI_MODAL_RESULT, 42, 0);
                }
            };
            auto* handler = new LeaveAtOnce;
            handler->checks = &checks;
            handler->way = c.way;
            DuiSystem::Instance()->RegisterHandler(dialog, handler, L"");
        });
        DuiSystem::SetDialogBuilder(nullptr);
        EXPECT_EQ(result, c.result) << static_cast<int>(c.way) << " answered " << c.answer;
        // One check for each way out, whether or not the close was then confirmed.
        EXPECT_EQ(checks, 1) << "the handler's close check runs first";
    }
}

TEST_F(DlgBaseTest, AControlsTipIsShownByTheDialogsTooltip) {
    CDlgBase* dialog =
        Open(dlgtest::kDefaultAttributes, L"<probe name=\"tipped\" pos=\"20,40,100,70\" tip=\"Quote\"/>");
    headless::MouseMove(Screen(dialog, CPoint(30, 50)));
    Pump();
    EXPECT_TRUE(dialog->GetTooltip().active);
    EXPECT_EQ(dialog->GetTooltip().text, L"Quote");
    EXPECT_EQ(dialog->GetTooltipControlId(), Probe(dialog, L"tipped")->id);
    EXPECT_EQ(dialog->tooltipCtrl.GetToolCount(), 1);
    // Clearing also takes the control's tool out of the tooltip window, so the count falls from 1
    // to 0.
    dialog->ClearTooltip();
    EXPECT_EQ(dialog->tooltipCtrl.GetToolCount(), 0);
}

TEST_F(DlgBaseTest, LiteMaximizeFillsTheWorkAreaHeightAndAgainReturnsToTheDialogsHeight) {
    CDlgBase* dialog = Open(L"crbk=\"203040\" Max_width=\"400\"", L"");
    const RECT work = platform::GetScreenInfo().workArea;
    // Only the height switches between the work area's and the dialog's own. Max_width gives the
    // width, which stays 400 after the second call instead of going back to 300.
    EXPECT_EQ(dialog->OnMaximizeLite(), 1);
    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_EQ(window.top, 0);
    EXPECT_EQ(window.Size(), CSize(400, work.bottom - work.top));
    EXPECT_TRUE(dialog->IsFullHeight());
    EXPECT_EQ(dialog->OnMaximizeLite(), 0);
    dialog->GetWindowRect(&window);
    EXPECT_EQ(window.Size(), CSize(400, 200));
}

TEST_F(DlgBaseTest, APlacementValueBelow170OffsetsTheShownDialog) {
    const CString xml = DialogXml(L"crbk=\"203040\"", L"");
    auto shownAt = [&](int placement) {
        (*system)->ShowDuiDialog(xml, nullptr, L"", FALSE, placement);
        // The dialog is modeless and stays open. The newest one is last in the list, so it is
        // found there after each call.
        CDlgBase* dialog = (*system)->GetDuiDialog((*system)->GetDuiDialogCount() - 1);
        CRect window;
        dialog->GetWindowRect(&window);
        return window.TopLeft();
    };
    const CPoint own = shownAt(999);
    // 169 is the largest placement taken as an offset, and it is added to both x and y. From 170
    // on the dialog keeps its own place, as it does with 999.
    EXPECT_EQ(shownAt(169), CPoint(own.x + 169, own.y + 169));
    EXPECT_EQ(shownAt(170), own);
}

TEST_F(DlgBaseTest, AltF4ClosesThroughTheCloseButtonOnly) {
    CDlgBase* plain = Open(L"crbk=\"203040\"", L"");
    ::SetFocus(plain->GetSafeHwnd());
    // Alt stays down while F4 is pressed, so the key reaches the dialog as Alt+F4.
    headless::KeyDown(VK_MENU);
    headless::KeyPress(VK_F4);
    headless::KeyUp(VK_MENU);
    Pump();
    EXPECT_EQ((*system)->GetDuiDialogCount(), 1) << "without a close button nothing happens";
    EXPECT_TRUE(::IsWindow(plain->GetSafeHwnd()));

    CDlgBase* closable =
        OpenWithBase(L"crbk=\"203040\"", L"", L"<probe name=\"button.close\" id=\"902\" pos=\"280,0,300,20\"/>");
    ::SetFocus(closable->GetSafeHwnd());
    headless::KeyDown(VK_MENU);
    headless::KeyPress(VK_F4);
    headless::KeyUp(VK_MENU);
    Pump();
    EXPECT_EQ((*system)->GetDuiDialogCount(), 1) << "the modeless dialog ended with IDCANCEL and went";
    // The dialog left over is the plain one, so the key closed only the dialog that had the focus.
    EXPECT_EQ((*system)->GetDuiDialog(0), plain);
}

TEST_F(DlgBaseTest, MinimizeAndADisplayChangeWhileMaximized) {
    CDlgBase* dialog = Open();
    dialog->OnMinimize();
    EXPECT_TRUE(dialog->IsIconic());
    dialog->ShowWindow(SW_RESTORE);
    EXPECT_FALSE(dialog->IsIconic());

    dialog->OnMaximize();
    const platform::ScreenInfo saved = platform::GetScreenInfo();
    // The new work area is 40 pixels lower than the new screen, so the size checked below shows
    // which of the two the dialog follows.
    platform::ScreenInfo smaller = saved;
    smaller.width = 1280;
    smaller.height = 1024;
    smaller.workArea = RECT{0, 0, 1280, 984};
    platform::SetScreenInfo(smaller);
    Pump();
    CRect window;
    dialog->GetWindowRect(&window);
    // The window has already been measured, since putting the screen back changes its size again.
    // Other tests share this screen information and need the old values.
    platform::SetScreenInfo(saved);
    Pump();
    EXPECT_EQ(window.Size(), CSize(1280, 984)) << "a maximized dialog follows the new work area";
}

TEST_F(DlgBaseTest, ABackgroundImageThatCannotBeReadLeavesTheColourFill) {
    // The file begins with the BM mark of a bitmap but holds no readable header, so it exists and
    // still cannot be decoded.
    folder.WriteFile("skin/bad.bmp", "BM not really a bitmap");
    CDlgBase* dialog = Open(L"bkimg=\"skin/bad.bmp\"", L"");
    EXPECT_FALSE(dialog->backgroundReady);
    headless::Image shot = headless::CaptureWindow(dialog->GetSafeHwnd());
    CPoint origin = ClientOrigin(dialog);
    // There is no crbk and no skin choice either, so the fill is the dialog's default grey.
    EXPECT_EQ(shot.At(origin.x + 150, origin.y + 100) & 0xFFFFFF, 0x202020u);
}

TEST_F(DlgBaseTest, AShortcutKeyClicksItsControl) {
    CDlgBase* dialog =
        Open(dlgtest::kDefaultAttributes, L"<button name=\"save\" pos=\"20,40,100,70\" shortcut=\"ctrl+s\"/>");
    auto* journal = AttachJournal(dialog);
    ::SetFocus(dialog->GetSafeHwnd());
    headless::KeyPress('S');
    Pump();
    EXPECT_TRUE(journal->messages.empty()) << "S alone is not the shortcut";
    headless::KeyDown(VK_CONTROL);
    headless::KeyPress('S');
    headless::KeyUp(VK_CONTROL);
    Pump();
    std::vector<UINT> codes;
    for (const auto& m : journal->messages)
        if (m.name == L"save")
            codes.push_back(m.msg);
    // The shortcut gives the handler code 1 and then code 2, the code that a mouse click on a
    // probe gives.
    EXPECT_EQ(codes, (std::vector<UINT>{1, 2}));
}

TEST_F(DlgBaseTest, DeactivationLetsGoOfTheHotControlAndTellsWhetherTheMouseLeft) {
    CDlgBase* dialog = Open();
    // Added to the framework as a whole and not to one dialog, so it hears messages that belong to
    // no control.
    auto* everyone = new dlgtest::Journal;
    (*system)->AddDuiHandler(everyone);
    auto* a = Probe(dialog, L"a");
    headless::MouseMove(Screen(dialog, CPoint(30, 50)));
    Pump();
    ASSERT_TRUE(a->hover);
    // The pointer has not moved: deactivation alone makes the dialog let go of the hot control and
    // tell it so.
    EXPECT_TRUE(dialog->SendMessage(WM_NCACTIVATE, FALSE));
    EXPECT_EQ(dialog->hotControl, nullptr);
    EXPECT_FALSE(a->hover);
    EXPECT_TRUE(everyone->messages.empty()) << "the mouse is still over the dialog";

    CRect window;
    dialog->GetWindowRect(&window);
    ::SetCursorPos(window.right + 50, window.bottom + 50);
    dialog->SendMessage(WM_NCACTIVATE, FALSE);
    std::vector<UINT> codes;
    for (const auto& m : everyone->messages)
        codes.push_back(m.msg);
    // With the pointer 50 pixels outside the window, the same message is followed by codes 22 and
    // 24, in that order.
    EXPECT_EQ(codes, (std::vector<UINT>{22, 24}));
}

TEST_F(DlgBaseTest, WithHideLiteSetTheDialogCollapsesIntoTheStripWhenTheMouseLeaves) {
    // The collapse finds its controls by name: it hides the layout and the close button and shows
    // the expand control, which starts hidden.
    CDlgBase* dialog = OpenWithBase(
        L"crbk=\"203040\"",
        L"<probe name=\"layout_lite\" pos=\"0,40,300,200\"/>"
        L"<probe name=\"expand.lite.popup\" pos=\"0,0,15,20\" show=\"0\"/>",
        L"<probe name=\"button.max.lite\" pos=\"250,0,270,20\"/><probe name=\"button.close\" pos=\"280,0,300,20\"/>");
    folder.WriteFile("USER/SET/USER_SET.Ini", "[SYS]\nHIDE_LITE=1\n");
    // The dialog reads the setting through this path, so the test can point it at a file of its
    // own.
    dialog->userSettingsPath = CString(folder.W("USER/SET/USER_SET.Ini").c_str());
    CRect window;
    dialog->GetWindowRect(&window);
    ::SetCursorPos(window.right + 50, window.bottom + 50);
    dialog->SendMessage(WM_NCACTIVATE, FALSE);
    Pump();
    CRect strip;
    dialog->GetWindowRect(&strip);
    // The strip keeps the dialog's width of 300 and stands 4 pixels in from the right edge of the
    // work area.
    EXPECT_EQ(strip.left, platform::GetScreenInfo().workArea.right - 300 - 4);
    EXPECT_EQ(strip.top, 0);
    EXPECT_TRUE(dialog->GetExStyle() & WS_EX_TOPMOST);
    EXPECT_FALSE(dialog->GetBaseControl(L"button.close")->IsVisible());
    EXPECT_FALSE(dialog->GetControl(L"layout_lite")->IsVisible());
    CControlBase* expand = dialog->GetControl(L"expand.lite.popup");
    EXPECT_TRUE(expand->IsVisible());
    // The expand control is moved from the top to the middle of the strip, from 45 to 55 per cent
    // of its height.
    EXPECT_EQ(expand->GetPosText(), L"0,%45,15,%55");
}

} // namespace

} // namespace dlg_base_test
