// Controls in a skinned dialog driven through the control-side dispatch: hover, press, click, keys and
// focus; DUI messages reaching the control's handler or its nearest ancestor's; queued messages by id;
// tooltips through the host; the native window host; the wheel arguments.

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/DuiSlider.h"
#include "dui/controls/SelectBox.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DuiActionTask.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiNativeWnd.h"
#include "platform/gdi/Icon.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace {

struct Delivered {
    CString handler;
    CString control;
    UINT msg;
};

class RecordingHandler : public CDuiHandler {
public:
    using Hook = std::function<void(const CString& control, UINT msg)>;
    RecordingHandler(CString label, std::vector<Delivered>& journal, Hook* hook = nullptr)
        : m_label(std::move(label)), m_journal(journal), m_hook(hook) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) override {
        m_journal.push_back({m_label, name, msg});
        if (m_hook && *m_hook)
            (*m_hook)(name, msg);
        return 0;
    }

private:
    CString m_label;
    std::vector<Delivered>& m_journal;
    Hook* m_hook;
};

constexpr UINT MK_LBUTTON_ = 1;

class DuiControlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_input\" file=\"input.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_gone\" file=\"gone.xml\"/>\n"));
        folder.WriteFile("xml/input.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"input\" width=\"300\" height=\"200\">\n"
                         " <body>\n"
                         "  <button name=\"ok.btn\" pos=\"10,10\" width=\"60\" height=\"24\" duimsg=\"mousemove\"\n"
                         "          tip=\"Press me\"/>\n"
                         "  <button name=\"save\" pos=\"10,50\" width=\"60\" height=\"24\" shortcut=\"CTRL+S\"\n"
                         "          cursor=\"hand\"/>\n"
                         "  <div name=\"box\" pos=\"100,10,290,190\">\n"
                         "   <button name=\"inner\" pos=\"10,10\" width=\"50\" height=\"20\"/>\n"
                         "   <textbtn name=\"textb\" pos=\"10,40\" width=\"50\" height=\"20\" title=\"Go\"/>\n"
                         "  </div>\n"
                         "  <nativewnd name=\"host\" pos=\"20,100,120,140\" delaycreate=\"True\" title=\"Host\"/>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_input", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        (*system)->RegisterHandler(dialog, new RecordingHandler(L"dialog", journal), L"");
        (*system)->RegisterHandler(dialog, new RecordingHandler(L"box", journal, &boxHook), L"box");
        (*system)->RegisterHandler(dialog, new RecordingHandler(L"elsewhere", journal), L"save");
        journal.clear();
    }
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    CDuiButton* Button(const wchar_t* name) { return dynamic_cast<CDuiButton*>(dialog->GetControl(name)); }
    std::vector<UINT> MessagesOf(const CString& control) const {
        std::vector<UINT> codes;
        for (const Delivered& delivered : journal)
            if (delivered.control == control)
                codes.push_back(delivered.msg);
        return codes;
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    std::vector<Delivered> journal;
    RecordingHandler::Hook boxHook;
};

TEST_F(DuiControlInputTest, HoverPressAndClickReachTheDialogsHandler) {
    CDuiButton* ok = Button(L"ok.btn");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->rect, CRect(10, 10, 70, 34));

    EXPECT_TRUE(ok->OnMouseMove(0, CPoint(20, 20)));
    EXPECT_EQ(ok->state, CDuiButton::Hover);
    ok->OnMouseMove(0, CPoint(30, 20));
    ok->OnMouseMove(0, CPoint(200, 150));
    ok->OnMouseMove(0, CPoint(210, 150));
    EXPECT_EQ(ok->state, CDuiButton::Normal);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{7, 7, 8})) << "7 on every move inside, 8 once on leaving";

    journal.clear();
    EXPECT_TRUE(ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20)));
    EXPECT_EQ(ok->state, CDuiButton::Pressed);
    EXPECT_EQ(dialog->GetFocusControl(), ok) << "a press gives the control the dialog's focus";
    EXPECT_TRUE(ok->OnLButtonUp(0, CPoint(22, 21)));
    EXPECT_EQ(ok->state, CDuiButton::Hover);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1, 2}));
    for (const Delivered& delivered : journal)
        EXPECT_EQ(delivered.handler, L"dialog");

    // A press that ends outside is no click.
    journal.clear();
    ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    ok->OnMouseMove(MK_LBUTTON_, CPoint(200, 150));
    EXPECT_EQ(ok->state, CDuiButton::Pressed) << "the pressed button keeps the mouse";
    ok->OnLButtonUp(0, CPoint(200, 150));
    EXPECT_EQ(ok->state, CDuiButton::Normal);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1}));
}

TEST_F(DuiControlInputTest, AChildsMessagesReachItsNearestAncestorsHandler) {
    CControlBase* box = dialog->GetControl(L"box");
    CDuiButton* inner = Button(L"inner");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->rect, CRect(110, 20, 160, 40));

    EXPECT_TRUE(box->OnMouseMove(0, CPoint(120, 30)));
    EXPECT_EQ(box->hotControl, inner);
    EXPECT_EQ(inner->state, CDuiButton::Hover);
    EXPECT_TRUE(box->OnLButtonDown(MK_LBUTTON_, CPoint(120, 30)));
    EXPECT_TRUE(box->OnLButtonUp(0, CPoint(120, 30)));
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].handler, L"box");
    EXPECT_EQ(journal[0].control, L"inner");
    EXPECT_EQ(journal[1].msg, 2u);

    // Leaving the child over the container clears the hover.
    box->OnMouseMove(0, CPoint(250, 150));
    EXPECT_EQ(inner->state, CDuiButton::Normal);
}

TEST_F(DuiControlInputTest, AButtonRemovedByItsOwnHandlerIsNotTouchedAgain) {
    UINT removeOn = 0;
    CControlBase* box = nullptr;
    auto rebuild = [&] {
        TearDown();
        SetUp();
        box = dialog->GetControl(L"box");
        boxHook = [&](const CString& control, UINT msg) {
            if (msg == removeOn)
                box->RemoveControl(box->GetControl(control));
        };
    };
    struct Case {
        const wchar_t* control;
        UINT removeOn;
        CPoint at;
    };
    constexpr UINT down = CControlBase::MSG_BUTTON_DOWN;
    constexpr UINT up = CControlBase::MSG_BUTTON_UP;
    for (const Case& c : {Case{L"inner", down, {120, 30}}, Case{L"inner", up, {120, 30}},
                          Case{L"textb", down, {120, 60}}, Case{L"textb", up, {120, 60}}}) {
        SCOPED_TRACE(testing::Message() << (c.control[0] == L'i' ? "button" : "textbtn") << " removed on "
                                        << c.removeOn);
        rebuild();
        removeOn = c.removeOn;
        CControlBase* button = box->GetControl(c.control);
        ASSERT_NE(button, nullptr);
        button->OnLButtonDown(MK_LBUTTON_, c.at);
        if (c.removeOn == up)
            button->OnLButtonUp(0, c.at);
        EXPECT_EQ(box->GetControl(c.control), nullptr);
    }

    // Space sends the press and the release: a button gone after the press sends no release.
    rebuild();
    removeOn = down;
    CDuiButton* inner = Button(L"inner");
    inner->focused = 1;
    EXPECT_TRUE(inner->OnKeyDown(' ', 1, 0));
    EXPECT_EQ(MessagesOf(L"inner"), (std::vector<UINT>{down}));
    EXPECT_EQ(box->GetControl(L"inner"), nullptr);
}

// Every control that reports a click sets its state and redraws first and sends its message last, so a handler
// may remove it (a radio group that swaps panels); AddressSanitizer sees any touch after the removal.
TEST_F(DuiControlInputTest, AControlRemovedByItsOwnHandlerIsNotTouchedAgain) {
    folder.WriteFile("xml/gone.xml", "<?xml version=\"1.0\"?>\n"
                                     "<dlg name=\"gone\" width=\"300\" height=\"200\"><body>\n"
                                     " <div name=\"holder\" pos=\"0,0,300,200\">\n"
                                     "  <chkbtn name=\"chk\" pos=\"10,10\" width=\"60\" height=\"20\" title=\"C\"/>\n"
                                     "  <radiobtn name=\"radio\" pos=\"80,10\" width=\"60\" height=\"20\" group=\"g\"/>\n"
                                     "  <radiobtn name=\"radio2\" pos=\"150,10\" width=\"60\" height=\"20\" group=\"g\"/>\n"
                                     "  <slider name=\"slider\" pos=\"10,40\" width=\"100\" height=\"20\"/>\n"
                                     "  <selectbox name=\"select\" pos=\"120,40\" width=\"40\" height=\"40\" col=\"2\" row=\"2\">\n"
                                     "   <item color=\"FF0000\"/><item color=\"00FF00\"/>\n"
                                     "  </selectbox>\n"
                                     "  <edit name=\"edit\" pos=\"10,90\" width=\"80\" height=\"20\"/>\n"
                                     "  <richedit name=\"rich\" pos=\"100,90\" width=\"80\" height=\"20\"/>\n"
                                     " </div>\n</body></dlg>\n");
    struct Case {
        const wchar_t* control;
        UINT message;
        CPoint at;
        bool release;
    };
    const Case cases[] = {
        {L"chk", CControlBase::MSG_BUTTON_UP, {20, 20}, true},
        {L"radio", CControlBase::MSG_BUTTON_UP, {90, 20}, true},
        {L"slider", CDuiSlider::MSG_SLIDER_VALUE, {60, 50}, false},
        {L"select", CSelectBox::MSG_SELECT, {145, 65}, false},
        {L"edit", CDuiEdit::MSG_EDIT_CLICK, {20, 100}, false},
        {L"edit", CDuiEdit::MSG_EDIT_CLICK, {20, 100}, true},
        {L"rich", CDuiEdit::MSG_EDIT_CLICK, {110, 100}, false},
        {L"rich", CDuiEdit::MSG_EDIT_CLICK, {110, 100}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << platform::ToUtf8(c.control).GetString() << " removed on " << c.message
                                        << (c.release ? " at the release" : " at the press"));
        CDlgBase* gone = (*system)->CreateDuiDialog(L"dlg_gone", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(gone, nullptr);
        CControlBase* holder = gone->GetControl(L"holder");
        ASSERT_NE(holder, nullptr);
        bool removed = false;
        bool armed = !c.release;
        RecordingHandler::Hook hook = [&](const CString& name, UINT msg) {
            if (armed && !removed && name == c.control && msg == c.message) {
                removed = true;
                holder->RemoveControl(holder->GetControl(name));
            }
        };
        (*system)->RegisterHandler(gone, new RecordingHandler(L"holder", journal, &hook), L"holder");
        CControlBase* control = holder->GetControl(c.control);
        ASSERT_NE(control, nullptr);
        std::weak_ptr<const void> alive = control->GetLifeHandle();
        control->OnMouseMove(0, c.at);
        control->OnLButtonDown(MK_LBUTTON_, c.at);
        if (c.release) {
            ASSERT_FALSE(alive.expired());
            armed = true;
            control->OnLButtonUp(0, c.at);
        }
        EXPECT_TRUE(removed);
        EXPECT_TRUE(alive.expired());
        EXPECT_EQ(holder->GetControl(c.control), nullptr);
        hook = nullptr;
        gone->DestroyWindow();
        headless::PumpMessages();
    }
}

TEST_F(DuiControlInputTest, KeysTakeShortcutsAndTheFocusedButtonsSpace) {
    CDuiButton* save = Button(L"save");
    CDuiButton* ok = Button(L"ok.btn");
    EXPECT_TRUE(save->OnKeyDown('S', 1, 0x11));
    EXPECT_EQ(MessagesOf(L"save"), (std::vector<UINT>{1, 2}));
    EXPECT_EQ(journal[0].handler, L"elsewhere") << "the control's own handler comes first";
    EXPECT_FALSE(save->OnKeyDown('S', 1, 0)) << "the shortcut needs its modifier";

    journal.clear();
    EXPECT_FALSE(ok->OnKeyDown(' ', 1, 0)) << "Space needs the focus";
    ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    ok->OnLButtonUp(0, CPoint(20, 20));
    journal.clear();
    EXPECT_TRUE(ok->OnKeyDown(' ', 1, 0));
    EXPECT_FALSE(ok->OnKeyDown(' ', 1, 0x11)) << "Space with Ctrl is not a click";
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1, 2}));

    // Another control taking the focus takes the dotted frame away.
    save->OnLButtonDown(MK_LBUTTON_, CPoint(20, 60));
    EXPECT_EQ(dialog->GetFocusControl(), save);
    EXPECT_EQ(ok->focused, 0);
}

TEST_F(DuiControlInputTest, ADisabledButtonIgnoresTheMouse) {
    CDuiButton* ok = Button(L"ok.btn");
    dialog->SetControlDisable(ok, TRUE);
    EXPECT_EQ(ok->state, CDuiButton::Disabled);
    ok->OnMouseMove(0, CPoint(20, 20));
    ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    ok->OnLButtonUp(0, CPoint(20, 20));
    EXPECT_EQ(ok->state, CDuiButton::Disabled);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{7})) << "only the hover report, no press or click";
    dialog->SetControlDisable(ok, FALSE);
    EXPECT_EQ(ok->state, CDuiButton::Normal);
}

TEST_F(DuiControlInputTest, ActionsRunInsteadOfTheHandler) {
    CDuiButton* ok = Button(L"ok.btn");
    ok->EnableDuiEvent(L"mouseldown");
    for (const wchar_t* action : {L"menu:no_such_menu", L"link:", L"run:", L"close-window:nobody"}) {
        journal.clear();
        ok->SetAction(action);
        ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
        ok->OnLButtonUp(0, CPoint(20, 20));
        EXPECT_TRUE(journal.empty()) << platform::ToUtf8(action).GetString();
    }
    ok->SetAction(L"");
    ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    ok->OnLButtonUp(0, CPoint(20, 20));
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{9, 1, 2})) << "the press report comes before the button's own";
}

TEST_F(DuiControlInputTest, APopupWhoseWindowCannotBeMadeIsDeletedOnceAndNotRecordedAsOpen) {
    // A popup that counts its deletions, and that may refuse its window as it is made.
    class CountedPopup : public CDlgPopup {
    public:
        CountedPopup(int& deletions, bool refuse) : m_deletions(deletions), m_refuse(refuse) {}
        ~CountedPopup() override { ++m_deletions; }
        BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
            if (msg == WM_NCCREATE && m_refuse) {
                *result = FALSE;
                return TRUE;
            }
            return CDlgPopup::OnWndMsg(msg, wParam, lParam, result);
        }

    private:
        int& m_deletions;
        bool m_refuse;
    };
    CDuiButton* ok = Button(L"ok.btn");
    ASSERT_NE(ok, nullptr);
    // An owner that is gone: no window is made, so the popup never deletes itself.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"GonePopupOwner";
    RegisterClassW(&wc);
    const HWND goneHandle = ::CreateWindowExW(0, L"GonePopupOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                              nullptr, nullptr);
    ASSERT_NE(goneHandle, nullptr);
    ::DestroyWindow(goneHandle);
    CWnd gone;
    gone.m_hWnd = goneHandle;
    const CRect area(10, 10, 60, 60);
    const struct {
        const char* what;
        bool refuse;
        std::function<BOOL(CDlgPopup*)> open;
    } cases[] = {
        {"the dialog's popup refuses its window", true,
         [&](CDlgPopup* popup) { return dialog->OpenDlgPopup(popup, area, 0x0400 + 70, TRUE); }},
        {"a control's popup refuses its window", true,
         [&](CDlgPopup* popup) { return ok->OpenPopup(popup, area, 0x0400 + 70, TRUE); }},
        {"the owner is gone", false,
         [&](CDlgPopup* popup) { return CreatePopupWindow(*popup, &gone, area, 0x0400 + 70) ? TRUE : FALSE; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int deletions = 0;
        const BOOL opened = c.open(new CountedPopup(deletions, c.refuse));
        headless::PumpMessages();
        EXPECT_FALSE(opened);
        EXPECT_EQ(deletions, 1) << "deleted exactly once";
        EXPECT_EQ(dialog->openPopup, nullptr);
        EXPECT_EQ(ok->popup, nullptr);
        dialog->CloseDlgPopup();
        ok->ClosePopup();
    }
    gone.m_hWnd = nullptr;
}

TEST_F(DuiControlInputTest, APopupThatDeletedItselfIsNeitherTrustedNorClosedAgain) {
    CDuiButton* ok = Button(L"ok.btn");
    auto* popup = new CDlgPopup();
    ok->popup = popup;
    ok->popupAlive = popup->GetLifeHandle();
    dialog->openPopup = popup;
    dialog->openPopupAlive = popup->GetLifeHandle();
    EXPECT_EQ(ok->GetOpenPopup(), popup);
    delete popup; // as a popup does when its window goes
    EXPECT_EQ(ok->GetOpenPopup(), nullptr);
    ok->ClosePopup();
    dialog->CloseDlgPopup();
    EXPECT_EQ(ok->popup, nullptr);
    EXPECT_EQ(dialog->openPopup, nullptr);
}

TEST_F(DuiControlInputTest, TooltipsAreRecordedThroughTheHost) {
    CDuiButton* ok = Button(L"ok.btn");
    EXPECT_EQ(ok->GetTooltipControlId(), 0);
    ok->OnMouseMove(0, CPoint(20, 20));
    EXPECT_EQ(dialog->GetTooltipControlId(), ok->id);
}

TEST_F(DuiControlInputTest, AControlsCursorShowsWhileThePointerIsOverIt) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    Button(L"save")->OnMouseMove(0, CPoint(20, 60));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    Button(L"ok.btn")->OnMouseMove(0, CPoint(20, 20));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW)) << "a control without a cursor leaves it";
}

TEST_F(DuiControlInputTest, ImageButtonsFadeInHalfwayAndOutFully) {
    std::unique_ptr<CControlBase> made(dialog->GetControl(L"box")->CreateControlByName(L"imgbtn"));
    auto* fade = dynamic_cast<CDuiButton*>(made.get());
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->parent, dialog->GetControl(L"box")) << "made in the control, not added to it";
    fade->SetRect(0, 0, 40, 20);
    fade->OnControlMouseMove(0, CPoint(5, 5));
    EXPECT_EQ(fade->fadeFrame, 5);
    int ticks = 0;
    while (fade->OnControlTimer())
        ++ticks;
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(fade->fadeFrame, 10);
    fade->OnControlMouseMove(0, CPoint(50, 50));
    for (ticks = 0; fade->OnControlTimer();)
        ++ticks;
    EXPECT_EQ(ticks, 10);
    EXPECT_EQ(fade->fadeFrame, 0);
}

TEST_F(DuiControlInputTest, AQueuedMessageFindsItsControlWhenTheDialogHasTheSameId) {
    CDuiButton* inner = Button(L"inner");
    // Dialog and control ids come from counters that both start at 1000.
    dialog->SetID(inner->id);
    EXPECT_EQ((*system)->GetControlById(dialog, inner->id), inner);

    CDuiActionTask task(dialog, static_cast<UINT>(inner->id), L"inner", 2, 0, 0, L"");
    task.DoAction();
    ASSERT_EQ(journal.size(), 1u) << "not a broadcast to every handler";
    EXPECT_EQ(journal[0].handler, L"box");
}

// A child window that answers WM_CHAR and reports its deletion.
class CharWindow : public CWnd {
public:
    explicit CharWindow(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~CharWindow() override {
        if (m_deleted)
            *m_deleted = true;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_CHAR) {
            chars.push_back({wParam, lParam});
            *result = 1;
            return TRUE;
        }
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    }
    bool Make(HWND parent) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"QxDuiCharWindow";
        RegisterClassW(&windowClass);
        return CreateEx(0, L"QxDuiCharWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, parent, nullptr);
    }

    std::vector<std::pair<WPARAM, LPARAM>> chars;

private:
    bool* m_deleted;
};

TEST_F(DuiControlInputTest, NativeWindowHostPlacesShowsForwardsAndReleasesItsWindow) {
    auto* host = dynamic_cast<CDuiNativeWnd*>(dialog->GetControl(L"host"));
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->delayCreate) << "only \"true\" counts";
    EXPECT_EQ(host->title, L"Host");
    EXPECT_TRUE(host->rect.IsRectEmpty()) << "without a window the control keeps no rectangle";
    host->SetRect(1, 2, 3, 4);
    EXPECT_TRUE(host->rect.IsRectEmpty());
    EXPECT_FALSE(host->OnKeyDown(13, 1, 0));

    bool firstDeleted = false;
    auto* first = new CharWindow(&firstDeleted);
    ASSERT_TRUE(first->Make(dialog->GetSafeHwnd()));
    HWND firstWnd = first->GetSafeHwnd();
    ASSERT_TRUE(host->SetNativeWnd(first));
    EXPECT_EQ(host->rect, CRect(20, 100, 120, 140)) << "placed by the pos it was given before";
    CRect placed;
    ::GetWindowRect(firstWnd, &placed);
    EXPECT_EQ(placed.Width(), 100);
    EXPECT_EQ(placed.Height(), 40);
    auto shown = [](HWND window) { return (::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_FALSE(shown(firstWnd)) << "hidden until its container shows it";
    host->SetControlWndVisible(TRUE);
    EXPECT_TRUE(shown(firstWnd));

    EXPECT_TRUE(host->OnKeyDown(13, 1, 0x11));
    EXPECT_FALSE(host->OnControlKeyDown('A', 1, 0));
    ASSERT_EQ(first->chars.size(), 1u);
    EXPECT_EQ(first->chars[0], (std::pair<WPARAM, LPARAM>{13, 0x11}));

    auto* second = new CharWindow();
    ASSERT_TRUE(second->Make(dialog->GetSafeHwnd()));
    ASSERT_TRUE(host->SetNativeWnd(second));
    EXPECT_TRUE(firstDeleted);
    EXPECT_FALSE(::IsWindow(firstWnd));

    CharWindow gone;
    ASSERT_TRUE(gone.Make(dialog->GetSafeHwnd()));
    HWND goneWnd = gone.GetSafeHwnd();
    ::DestroyWindow(goneWnd);
    EXPECT_FALSE(host->SetNativeWnd(&gone));
    EXPECT_EQ(host->GetNativeWnd(), second) << "a dead window is not kept and changes nothing";
    EXPECT_FALSE(host->SetNativeWnd(nullptr));
}

TEST(DuiWheelStepTest, TheWheelTurnsTheWayItsDeltaSays) {
    const struct {
        int delta;
        UINT down;
        int notches;
    } cases[] = {{120, 0, 1}, {-240, 1, 2}, {60, 0, 0}, {-60, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        DuiWheelStep step = DuiWheelStepFromDelta(c.delta);
        EXPECT_EQ(step.down, c.down) << c.delta;
        EXPECT_EQ(step.notches, c.notches) << c.delta;
    }
}

// A container that records which wheel reached its own handler.
class WheelBox : public CControlBase {
public:
    WheelBox(bool takes) : CControlBase(nullptr, nullptr), m_takes(takes) {}
    BOOL OnControlScroll(BOOL, UINT, CPoint, int notches) override {
        seen.push_back(notches);
        return m_takes;
    }
    std::vector<int> seen;

private:
    bool m_takes;
};

TEST(DuiWheelDispatchTest, TheContainerIsAskedBeforeTheChildUnderThePointer) {
    WheelBox outer(false);
    outer.SetRect(0, 0, 100, 100);
    auto* child = new WheelBox(true);
    child->parent = &outer;
    child->SetRect(10, 10, 50, 50);
    outer.AddControl(child);

    EXPECT_FALSE(outer.OnScroll(TRUE, 1, CPoint(200, 200), 1)) << "outside every control";
    EXPECT_TRUE(outer.OnScroll(TRUE, 1, CPoint(20, 20), 2));
    EXPECT_EQ(outer.seen, (std::vector<int>{2}));
    EXPECT_EQ(child->seen, (std::vector<int>{2}));

    WheelBox taking(true);
    taking.SetRect(0, 0, 100, 100);
    auto* declined = new WheelBox(true);
    declined->parent = &taking;
    declined->SetRect(10, 10, 50, 50);
    taking.AddControl(declined);
    EXPECT_TRUE(taking.OnScroll(TRUE, 0, CPoint(20, 20), 1));
    EXPECT_TRUE(declined->seen.empty()) << "the container took it";
}

} // namespace
