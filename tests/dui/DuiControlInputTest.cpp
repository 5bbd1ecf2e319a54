// Controls in a skinned dialog driven through the control-side dispatch: hover, press, click, keys and
// focus; DUI messages reaching the control's handler or its nearest ancestor's; queued messages by id;
// tooltips through the host; the native window host; the wheel arguments.

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/DuiSlider.h"
#include "dui/controls/DuiTabCtrl.h"
#include "dui/controls/FocusHighLightEdit.h"
#include "dui/controls/FunctionTabCtrl.h"
#include "dui/controls/MFCDateTime.h"
#include "dui/controls/SelectBox.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DuiActionTask.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiNativeWnd.h"
#include "dui/core/MenuItem.h"
#include "platform/gdi/Icon.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace headless = platform::headless;

namespace dui_control_input_test {

namespace {

// One delivered message together with the label of the handler that got it, so a test can tell
// which of several registered handlers was chosen.
struct Delivered {
    CString handler;
    CString control;
    UINT msg;
};

// Records each message under its label and then runs an optional hook. The hook is held by
// pointer, so a test can set, change or empty it after the handler was registered; both the hook
// and the journal must outlive the handler.
class RecordingHandler : public CDuiHandler {
public:
    using Hook = std::function<void(const CString& control, UINT msg)>;
    RecordingHandler(CString label, std::vector<Delivered>& journal, Hook* hook = nullptr)
        : m_label(std::move(label)), m_journal(journal), m_hook(hook) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM, LPARAM) override {
        // Recorded before the hook runs, because the hook may remove the control or the whole
        // dialog. After the hook nothing but the return follows, so no member is used again.
        m_journal.push_back({m_label, name, msg});
        // Two checks: there may be no hook at all, or one that is empty at the moment, and calling
        // an empty std::function throws.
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
    // Builds a fresh skin, system and dialog, and registers three handlers: one for the whole
    // dialog, one for the container "box" and one for the button "save". One test calls it again
    // after TearDown, so it must be able to run more than once on the same fixture.
    void SetUp() override {
        folder.WriteFile("xml/resource.xml",
                         IndexXml("  <res type=\"xml\" name=\"dlg_input\" file=\"input.xml\"/>\n"
                                  "  <res type=\"xml\" name=\"dlg_gone\" file=\"gone.xml\"/>\n"
                                  "  <res type=\"xml\" name=\"dlg_CloseWindow\" file=\"question.xml\"/>\n"
                                  "  <res type=\"xml\" name=\"popup_source\" file=\"source.xml\"/>\n"));
        folder.WriteFile("xml/question.xml", "<?xml version=\"1.0\"?>\n"
                                             "<dlg name=\"question\" width=\"100\" height=\"60\"><body/></dlg>\n");
        folder.WriteFile("xml/source.xml", "<?xml version=\"1.0\"?>\n"
                                           "<popup name=\"source\" width=\"100\" height=\"60\" autoclose=\"0\">\n"
                                           "  <button name=\"page\" pos=\"10,10\" width=\"60\" height=\"24\"/>\n"
                                           "</popup>\n");
        // Positions inside the container count from its corner at (100,10), so "inner" is at
        // (110,20)-(160,40) and "textb" at (110,50)-(160,70) in the dialog. "True" with a capital
        // letter in delaycreate is meant: a test checks how it is read.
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
        // Whatever was reported up to here is dropped, so each test sees just the messages it
        // causes.
        journal.clear();
    }
    // Handlers go before the system is reset, while the journal and the hook they refer to still
    // exist. The hook itself is not emptied here.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // Null when the control is missing and also when it is no CDuiButton.
    CDuiButton* Button(const wchar_t* name) { return dynamic_cast<CDuiButton*>(dialog->GetControl(name)); }
    // The codes reported for one control in order of delivery, whichever handler received them. A
    // message that reached two handlers would appear twice, so the exact lists in the tests also
    // rule out double delivery.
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
    // Position (10,10) plus the size 60 by 24.
    EXPECT_EQ(ok->rect, CRect(10, 10, 70, 34));

    // Four moves, two inside and two outside. Each inside move reports 7, the first one outside
    // reports 8, and the second outside reports nothing because the button is no longer hovered.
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
    // The release need not be at the point of the press; inside the button is enough. The pointer
    // is still there, so the state goes back to Hover and not to Normal.
    EXPECT_TRUE(ok->OnLButtonUp(0, CPoint(22, 21)));
    EXPECT_EQ(ok->state, CDuiButton::Hover);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1, 2}));
    for (const Delivered& delivered : journal)
        EXPECT_EQ(delivered.handler, L"dialog");

    // A press that ends outside is no click.
    journal.clear();
    // While the button is held, moving off changes neither the state nor the journal. The release
    // outside then returns the button to Normal without message 2, so the journal holds the press
    // alone.
    ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    ok->OnMouseMove(MK_LBUTTON_, CPoint(200, 150));
    EXPECT_EQ(ok->state, CDuiButton::Pressed) << "the pressed button keeps the mouse";
    ok->OnLButtonUp(0, CPoint(200, 150));
    EXPECT_EQ(ok->state, CDuiButton::Normal);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1}));
}

// The mouse input goes to the container, which must find the child under the pointer, pass the
// event on and remember the child as hot. The child has no handler of its own, so its messages
// climb to the one registered for "box" and do not go on to the dialog's.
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
    // Just the press and the release: this button's XML does not ask for mouse move reports, so
    // the hover leaves no entry.
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].handler, L"box");
    EXPECT_EQ(journal[0].control, L"inner");
    EXPECT_EQ(journal[1].msg, 2u);

    // Leaving the child over the container clears the hover.
    box->OnMouseMove(0, CPoint(250, 150));
    EXPECT_EQ(inner->state, CDuiButton::Normal);
}

// The handler of the container removes a button from within the button's own report, on the press
// or on the release, for two button classes. The calls go straight to the button, so its code must
// return without using the object that has just been deleted.
TEST_F(DuiControlInputTest, AButtonRemovedByItsOwnHandlerIsNotTouchedAgain) {
    UINT removeOn = 0;
    CControlBase* box = nullptr;
    // Each case removes a control, so the whole dialog is built again for the next one. The hook
    // reads removeOn and box by reference; both are therefore up to date after each rebuild.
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
    // (120,30) is inside "inner" and (120,60) inside "textb", both in dialog coordinates.
    for (const Case& c : {Case{L"inner", down, {120, 30}}, Case{L"inner", up, {120, 30}},
                          Case{L"textb", down, {120, 60}}, Case{L"textb", up, {120, 60}}}) {
        SCOPED_TRACE(testing::Message() << (c.control[0] == L'i' ? "button" : "textbtn") << " removed on "
                                        << c.removeOn);
        rebuild();
        removeOn = c.removeOn;
        CControlBase* button = box->GetControl(c.control);
        ASSERT_NE(button, nullptr);
        button->OnLButtonDown(MK_LBUTTON_, c.at);
        // The release is sent just in the cases that wait for it. After a removal on the press the
        // pointer is dangling and must not be used, which is also why the check below looks the
        // control up by name.
        if (c.removeOn == up)
            button->OnLButtonUp(0, c.at);
        EXPECT_EQ(box->GetControl(c.control), nullptr);
    }

    // Space sends the press and the release: a button gone after the press sends no release.
    rebuild();
    removeOn = down;
    CDuiButton* inner = Button(L"inner");
    // Set directly in place of a click, whose press report would already set off the removal.
    inner->focused = 1;
    // The key counts as handled although the button has gone: the answer must not depend on
    // reading the deleted object.
    EXPECT_TRUE(inner->OnKeyDown(' ', 1, 0));
    EXPECT_EQ(MessagesOf(L"inner"), (std::vector<UINT>{down}));
    EXPECT_EQ(box->GetControl(L"inner"), nullptr);
}

// Every message of a control that reaches a handler, the handler removing the control, the container that holds it
// or the whole dialog: each control changes its state and redraws before it reports, and nothing of a removed object
// is touched again on the way back (AddressSanitizer sees any touch). The input comes through the dialog, so the
// dialog's and the containers' own dispatch is exercised as well.
TEST_F(DuiControlInputTest, AControlRemovedByItsOwnHandlerIsNotTouchedAgain) {
    ASSERT_TRUE(duitest::WritePng(folder / "small.png", 16, 16, [](int, int) { return 0xFF4080C0u; }));
    ASSERT_TRUE(duitest::WritePng(folder / "thumb.png", 40, 16, [](int, int) { return 0xFF4080C0u; }));
    ASSERT_TRUE(duitest::WritePng(folder / "check.png", 6 * 12, 12, [](int, int) { return 0xFF808080u; }));
    // One container holds the controls and a second one, "outer", holds that container, so the
    // handler can remove the container through its parent. The duimsg attributes turn on reports
    // that a control would not send by itself.
    folder.WriteFile(
        "xml/gone.xml",
        "<?xml version=\"1.0\"?>\n"
        "<dlg name=\"gone\" width=\"300\" height=\"340\"><body>\n"
        " <div name=\"outer\" pos=\"0,0,300,340\">\n"
        " <div name=\"holder\" pos=\"0,0,300,340\">\n"
        "  <chkbtn name=\"chk\" pos=\"10,10\" width=\"60\" height=\"20\" title=\"C\" duimsg=\"focuschange\"/>\n"
        "  <radiobtn name=\"radio\" pos=\"80,10\" width=\"60\" height=\"20\" group=\"g\"/>\n"
        "  <radiobtn name=\"radio2\" pos=\"150,10\" width=\"40\" height=\"20\" group=\"g\"/>\n"
        "  <div name=\"events\" pos=\"200,10\" width=\"40\" height=\"20\" duimsg=\"mousemove|mouseldown|"
        "mouselup|mouseldblclk|mouserdown|mouserup|mouserdblclk|keydown|keyup|focuschange\"/>\n"
        "  <button name=\"dragged\" pos=\"250,10\" width=\"40\" height=\"20\" drag=\"1\""
        " duimsg=\"controldrag\" shortcut=\"CTRL+S\"/>\n"
        "  <slider name=\"slider\" pos=\"10,40\" width=\"100\" height=\"20\" img-thumb=\"thumb.png\"/>\n"
        "  <selectbox name=\"select\" pos=\"120,40\" width=\"40\" height=\"40\" col=\"2\" row=\"2\">\n"
        "   <item color=\"FF0000\"/><item color=\"00FF00\"/>\n"
        "  </selectbox>\n"
        "  <edit name=\"edit\" pos=\"10,90\" width=\"80\" height=\"20\"/>\n"
        "  <richedit name=\"rich\" pos=\"100,90\" width=\"80\" height=\"20\" duimsg=\"focuschange\"/>\n"
        "  <edit name=\"imgedit\" pos=\"10,120\" width=\"80\" height=\"20\" small-image=\"small.png\"/>\n"
        "  <tabctrl name=\"tabs\" pos=\"100,150,290,195\" tab-height=\"20\" item-width=\"60\">\n"
        "   <tab name=\"t1\" title=\"1\" active=\"true\" pos=\"0,20,-0,-0\"/>\n"
        "   <tab name=\"t2\" title=\"2\" pos=\"0,20,-0,-0\"/>\n"
        "  </tabctrl>\n"
        "  <listctrl name=\"list\" pos=\"0,200,140,260\" row-height=\"30\" img-check=\"check.png\""
        " down-row=\"1\" duimsg=\"focuschange\">\n"
        "   <row id=\"a\" title=\"A\" check=\"0\"/><row id=\"b\" title=\"B\"/>\n"
        "  </listctrl>\n"
        "  <treectrl name=\"tree\" pos=\"150,200,300,260\" row-height=\"30\" img-check=\"check.png\""
        " down-row=\"1\" duimsg=\"focuschange\">\n"
        "   <column title=\"N\" width=\"60\"/>\n"
        "   <node id=\"n1\" check=\"0\"/><node id=\"n2\"/>\n"
        "  </treectrl>\n"
        "  <edit name=\"fedit\" pos=\"10,280\" width=\"80\" height=\"20\" duimsg=\"focuschange\"/>\n"
        "  <button name=\"fbtn\" pos=\"100,280\" width=\"60\" height=\"20\" duimsg=\"focuschange\"/>\n"
        " </div>\n"
        " </div>\n</body></dlg>\n");
    // How the message is reached; the handler is armed only for the last step.
    enum class Step {
        Hover,
        Leave,
        Press,
        Release,
        DoubleClick,
        Drag,
        RightPress,
        RightRelease,
        RightDoubleClick,
        Key,
        KeyRelease,
        Shortcut,
        // Chooses the second tab by a direct call, with no mouse or key involved.
        Select,
        OpenPopup,  // the focused control loses the focus as the dialog opens a popup
        EscapePopup // the focused control loses the focus as Escape closes the dialog's popup
    };
    // What the handler removes.
    enum class Target { Control, Container, Dialog };
    // One row: which control, the message on which the removal happens, the input that leads to it
    // and the points where that input takes place, in dialog coordinates.
    struct Case {
        const wchar_t* control;
        UINT message;
        Step step;
        CPoint at;
        CPoint to; // Leave and Drag: where the mouse goes
    };
    constexpr UINT click = CControlBase::MSG_BUTTON_UP;
    const Case cases[] = {
        {L"chk", click, Step::Release, {20, 20}, {}},
        {L"radio", click, Step::Release, {90, 20}, {}},
        {L"slider", CDuiSlider::MSG_SLIDER_VALUE, Step::Press, {60, 50}, {}},
        {L"slider", CDuiSlider::MSG_SLIDER_VALUE, Step::Drag, {60, 50}, {90, 50}},
        {L"select", CSelectBox::MSG_SELECT, Step::Press, {145, 65}, {}},
        {L"edit", CDuiEdit::MSG_EDIT_CLICK, Step::Press, {20, 100}, {}},
        {L"edit", CDuiEdit::MSG_EDIT_CLICK, Step::Release, {20, 100}, {}},
        {L"rich", CDuiEdit::MSG_EDIT_CLICK, Step::Press, {110, 100}, {}},
        {L"rich", CDuiEdit::MSG_EDIT_CLICK, Step::Release, {110, 100}, {}},
        {L"imgedit", CDuiEdit::MSG_SMALLIMAGE_LEAVE, Step::Leave, {80, 130}, {20, 130}},
        {L"events", CControlBase::MSG_MOUSE_MOVE, Step::Hover, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_LEAVE, Step::Leave, {210, 20}, {250, 100}},
        {L"events", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_LDOWN, Step::Press, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_LUP, Step::Release, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_LDBLCLK, Step::DoubleClick, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_RDOWN, Step::RightPress, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_RUP, Step::RightRelease, {210, 20}, {}},
        {L"events", CControlBase::MSG_MOUSE_RDBLCLK, Step::RightDoubleClick, {210, 20}, {}},
        {L"events", CControlBase::MSG_KEY_DOWN, Step::Key, {210, 20}, {}},
        {L"events", CControlBase::MSG_KEY_UP, Step::KeyRelease, {210, 20}, {}},
        {L"dragged", CControlBase::MSG_CONTROL_DRAG, Step::Drag, {260, 20}, {265, 25}},
        {L"dragged", CControlBase::MSG_BUTTON_DOWN, Step::Shortcut, {}, {}},
        {L"tabs", CDuiTabCtrl::MSG_TAB_SELECT, Step::Press, {190, 160}, {}},
        {L"ftabs", CDuiTabCtrl::MSG_TAB_SELECT, Step::Select, {}, {}},
        // A focus report: each control that draws its focus does so only while it is still there.
        {L"fedit", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {20, 290}, {}},
        {L"rich", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {110, 100}, {}},
        {L"chk", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {20, 20}, {}},
        {L"fbtn", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {110, 290}, {}},
        {L"fhl", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {180, 290}, {}},
        {L"date", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {230, 290}, {}},
        {L"list", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {80, 245}, {}},
        {L"tree", CControlBase::MSG_FOCUS_CHANGE, Step::Press, {250, 245}, {}},
        {L"fedit", CControlBase::MSG_FOCUS_CHANGE, Step::OpenPopup, {20, 290}, {295, 335}},
        {L"fedit", CControlBase::MSG_FOCUS_CHANGE, Step::EscapePopup, {20, 290}, {295, 335}},
        // A list's or a tree's row press, double click and check box, the tree's right press.
        {L"list", 1, Step::Press, {80, 245}, {}},
        {L"list", 3, Step::DoubleClick, {80, 245}, {}},
        {L"list", 4, Step::Release, {5, 208}, {}},
        {L"tree", 1, Step::Press, {250, 245}, {}},
        {L"tree", 3, Step::DoubleClick, {250, 245}, {}},
        {L"tree", 4, Step::Release, {155, 208}, {}},
        {L"tree", 11, Step::RightPress, {250, 245}, {}},
    };
    // Outlives each case's dialog, as a handler may outlive it in the registry; emptied after each case.
    RecordingHandler::Hook hook;
    // Each row runs three times, removing the control, its container or the dialog. The farther up
    // the removal, the more callers on the way back have lost their object.
    for (const Case& c : cases) {
        for (Target target : {Target::Control, Target::Container, Target::Dialog}) {
            SCOPED_TRACE(testing::Message()
                         << platform::ToUtf8(c.control).GetString() << " message " << c.message << " step "
                         << static_cast<int>(c.step) << " removing " << static_cast<int>(target));
            // A new dialog for each run, since the last one was damaged or removed.
            CDlgBase* gone = (*system)->CreateDuiDialog(L"dlg_gone", nullptr, L"", FALSE);
            headless::PumpMessages();
            ASSERT_NE(gone, nullptr);
            CControlBase* outer = gone->GetControl(L"outer");
            CControlBase* holder = gone->GetControl(L"holder");
            ASSERT_NE(holder, nullptr);
            // Made as the application makes them: the skin factory does not know these.
            struct MadeInPlace {
                const wchar_t* name;
                // A plain function pointer is enough, because the lambdas below capture nothing.
                CControlBase* (*make)(HWND, CDuiObject*);
                const wchar_t* xml;
            };
            const MadeInPlace madeInPlace[] = {
                {L"ftabs",
                 [](HWND wnd, CDuiObject* parent) -> CControlBase* { return new CFunctionTabCtrl(wnd, parent); },
                 L"<functabctrl name=\"ftabs\" pos=\"100,120,290,148\" tab-height=\"20\">"
                 L"<tab name=\"f1\" title=\"1\" active=\"true\"><div/></tab>"
                 L"<tab name=\"f2\" title=\"2\"><div/></tab></functabctrl>"},
                {L"fhl",
                 [](HWND wnd, CDuiObject* parent) -> CControlBase* { return new CFocusHighLightEdit(wnd, parent); },
                 L"<fhl_edit name=\"fhl\" pos=\"170,280\" width=\"40\" height=\"20\" duimsg=\"focuschange\"/>"},
                {L"date", [](HWND wnd, CDuiObject* parent) -> CControlBase* { return new CMFCDateTime(wnd, parent); },
                 L"<mfcdatetime name=\"date\" pos=\"220,280\" width=\"70\" height=\"20\" duimsg=\"focuschange\"/>"},
            };
            // Makes the control just when the current row tests it. It is loaded from its XML
            // first and then added to the container, where the lookup by name below finds it.
            for (const MadeInPlace& made : madeInPlace) {
                if (c.control != CString(made.name))
                    continue;
                CControlBase* madeControl = made.make(gone->GetSafeHwnd(), holder);
                DuiXmlDocument document;
                ASSERT_TRUE(document.LoadText(made.xml));
                ASSERT_TRUE(madeControl->Load(document.Root().first_child()));
                holder->AddControl(madeControl);
            }
            CControlBase* control = gone->GetControl(c.control);
            ASSERT_NE(control, nullptr);
            // The rows of a list or a tree, and their check boxes, are placed by a drawing.
            duitest::Canvas canvas(300, 340, 0xFFFFFFFF);
            holder->Draw(canvas.dc(), CRect(0, 0, 300, 340));
            // A weak handle tells whether the object still exists without touching it. The handle
            // is taken before the input, since afterwards the pointer may no longer be used.
            const std::weak_ptr<const void> watched = target == Target::Control     ? control->GetLifeHandle()
                                                      : target == Target::Container ? holder->GetLifeHandle()
                                                                                    : gone->GetLifeHandle();
            // Kept apart from the watched handle: when just a control or the container is removed,
            // the dialog lives on and has to be removed at the end of the run.
            const std::weak_ptr<const void> dialogAlive = gone->GetLifeHandle();
            bool removed = false;
            bool armed = false;
            // Acts once, and just on the expected message of the expected control after the test
            // has armed it. The same message sent during the preparing steps therefore does no
            // harm.
            hook = [&](const CString& name, UINT msg) {
                if (!armed || removed || name != c.control || msg != c.message)
                    return;
                // Set before the removal, so that a message sent while the object is being removed
                // does not start a second removal.
                removed = true;
                if (target == Target::Control)
                    holder->RemoveControl(holder->GetControl(name));
                else if (target == Target::Container)
                    outer->RemoveControl(holder);
                else
                    (*system)->RemoveDuiDialog(gone);
            };
            (*system)->RegisterHandler(gone, new RecordingHandler(L"holder", journal, &hook), L"holder");
            // The move comes first, as with a real mouse, so the dialog already knows the control
            // under the pointer when the button goes down.
            auto press = [&] {
                gone->OnMouseMove(0, c.at);
                gone->OnLButtonDown(MK_LBUTTON_, c.at);
            };
            auto pressAndRelease = [&] {
                press();
                gone->OnLButtonUp(0, c.at);
            };
            // Each branch brings the dialog to the state just before the wanted message, arms the
            // hook and then sends the one input that causes it.
            switch (c.step) {
            case Step::Hover:
                armed = true;
                gone->OnMouseMove(0, c.at);
                break;
            case Step::Leave:
                gone->OnMouseMove(0, c.at);
                armed = true;
                gone->OnMouseMove(0, c.to);
                break;
            case Step::Press:
                gone->OnMouseMove(0, c.at);
                armed = true;
                gone->OnLButtonDown(MK_LBUTTON_, c.at);
                break;
            case Step::Release:
                press();
                armed = true;
                gone->OnLButtonUp(0, c.at);
                break;
            case Step::DoubleClick:
                pressAndRelease();
                armed = true;
                gone->OnLButtonDblClk(MK_LBUTTON_, c.at);
                break;
            case Step::Drag:
                // The second press is on the slider's thumb, which the first one moved there.
                pressAndRelease();
                // The second press starts the drag; the hook is armed after it, so for the slider
                // the value change reported by the first press is not taken for the one of the
                // drag.
                press();
                armed = true;
                gone->OnMouseMove(MK_LBUTTON_, c.to);
                break;
            case Step::RightPress:
                gone->OnMouseMove(0, c.at);
                armed = true;
                gone->OnRButtonDown(0, c.at);
                break;
            case Step::RightRelease:
                gone->OnMouseMove(0, c.at);
                gone->OnRButtonDown(0, c.at);
                armed = true;
                gone->OnRButtonUp(0, c.at);
                break;
            case Step::RightDoubleClick:
                gone->OnMouseMove(0, c.at);
                gone->OnRButtonDown(0, c.at);
                gone->OnRButtonUp(0, c.at);
                armed = true;
                gone->OnRButtonDblClk(0, c.at);
                break;
            case Step::Key:
            case Step::KeyRelease:
                // The click gives the control the focus, which it needs for the dialog to send it
                // the key.
                pressAndRelease();
                armed = true;
                if (c.step == Step::Key)
                    gone->OnKeyDown('A', 1, 0);
                else
                    gone->OnKeyUp('A', 1, 0);
                break;
            case Step::Shortcut:
                armed = true;
                // Given to the control itself, not to the dialog. 0x11 is the code of the Ctrl
                // key, the modifier of the control's CTRL+S.
                control->OnKeyDown('S', 1, 0x11);
                break;
            case Step::Select:
                armed = true;
                // The row that uses this step names "ftabs", a CFunctionTabCtrl made above. Its
                // first tab is active, so index 1 is a real change and gets reported.
                static_cast<CDuiTabCtrl*>(control)->SelectItem(1);
                break;
            case Step::OpenPopup: {
                pressAndRelease();
                // Takes the pointer off the edit before the popup opens, so the report comes from
                // the loss of the focus and not from the mouse.
                gone->OnMouseMove(0, c.to);
                armed = true;
                const BOOL opened = gone->OpenDlgPopup(new CDlgPopup(), CRect(0, 0, 40, 40), 0x0400 + 70, TRUE);
                // Removing a control or the container leaves the dialog able to open its popup, so
                // TRUE is expected. When the focus report ended the dialog, the call must notice
                // that and answer FALSE.
                EXPECT_EQ(opened, !dialogAlive.expired()) << "a dialog that ended opens nothing";
                break;
            }
            case Step::EscapePopup:
                // The popup is opened before the edit takes the focus. Escape then closes the
                // popup, and the focus change that goes with it sets off the removal.
                ASSERT_TRUE(gone->OpenDlgPopup(new CDlgPopup(), CRect(0, 0, 40, 40), 0x0400 + 70, TRUE));
                pressAndRelease();
                gone->OnMouseMove(0, c.to);
                armed = true;
                gone->OnKeyDown(VK_ESCAPE, 1, 0);
                break;
            }
            // Tells a message that never came apart from an object that outlived its removal.
            EXPECT_TRUE(removed) << "the message reached the handler";
            EXPECT_TRUE(watched.expired());
            hook = nullptr;
            // True when the control or the container was removed. The dialog must then no longer
            // find the control, and it is removed here so that the next run starts without it.
            if (!dialogAlive.expired()) {
                EXPECT_EQ(gone->GetControl(c.control), nullptr);
                (*system)->RemoveDuiDialog(gone);
            }
            // Lets messages still queued for the removed objects arrive within this run, so that a
            // late touch shows up under the right trace.
            headless::PumpMessages();
        }
    }
}

// A dialog ended inside one of its own calls that runs a nested loop or a handler (its picture chooser, its close
// question, its handler's OK check), and a page drag whose source goes mid-drag (removed from the dialog, or in a popup
// that closed): nothing of the gone object is touched afterwards, and the drag still ends.
TEST_F(DuiControlInputTest, ADialogOrDragSourceGoneInsideItsOwnCallIsNotTouchedAgain) {
    // Builds the close question as a dialog that runs a step once it is up, then answers 1.
    class QuestionBuilder : public IDuiDialogBuilder {
    public:
        explicit QuestionBuilder(std::function<void()> step) : m_step(std::move(step)) {}
        // Serves each dialog created while the builder is set. The step is passed by pointer to a
        // member of the builder, so the builder must outlive the dialogs it makes.
        CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
            struct Question : CDlgBase {
                using CDlgBase::CDlgBase;
                std::function<void()>* step{nullptr};
                // The base class runs first, so the dialog is complete when the step ends the
                // other one. The name is checked so that just the question acts, not any other
                // dialog made by this builder.
                BOOL OnInitDialog() override {
                    BOOL result = CDlgBase::OnInitDialog();
                    if (GetXmlName().Find(L"question") >= 0) {
                        (*step)();
                        // Posted and not sent: the answer waits in the queue until the dialog's
                        // own loop is running and can take it.
                        PostMessage(WM_DUI_MODAL_RESULT, 1, 0);
                    }
                    return result;
                }
            };
            auto* dialog = new Question(templateId, parent, flag);
            dialog->step = &m_step;
            return dialog;
        }

    private:
        std::function<void()> m_step;
    };
    // Runs the step inside the OK check and then agrees to the closing. The dialog that asked
    // receives a TRUE after it has already been removed. The step must be set before use.
    struct OkCheck : CDuiHandler {
        std::function<void()>* step{nullptr};
        BOOL OnOkCheck() override {
            (*step)();
            return TRUE;
        }
    };

    // The handler outlives its dialog in the registry: its hook stays for the whole test and is emptied after each
    // case.
    RecordingHandler::Hook victimHook;
    // A name for the trace and a function that performs the whole case. The function gets the
    // dialog and a call that removes it, and returns a weak handle that must have expired.
    struct Case {
        std::string what;
        // Ends the dialog (or the source) inside the call; answers the object that must be gone afterwards.
        std::function<std::weak_ptr<const void>(CDlgBase* victim, std::function<void()> end)> run;
    };
    // A menu of the dialog whose entry's handler closes the menu or ends the dialog: after a click, a check entry's
    // press, or the keyboard's choice of either.
    enum class MenuWay { Click, CheckPress, Enter, CheckEnter };
    // Handed to the menus by plain pointer and not registered with the system, so it lives on the
    // stack of the test, outside the single cases, and outlives each menu.
    RecordingHandler menuHandler(L"menu", journal, &victimHook);
    // Builds one of eight cases from the way of choosing an entry and from what its handler
    // destroys, the menu or the dialog that owns it.
    auto menuCase = [&](MenuWay way, bool endsDialog) {
        const bool check = way == MenuWay::CheckPress || way == MenuWay::CheckEnter;
        const bool byKey = way == MenuWay::Enter || way == MenuWay::CheckEnter;
        Case made{std::string(check ? "a check entry's " : "an entry's ") + (byKey ? "key" : "click") +
                      (endsDialog ? " ends the menu's dialog" : " closes its menu"),
                  nullptr};
        // The flags are copied, because this function runs long after menuCase has returned. The
        // hook and the handler belong to the test itself and can be held by reference.
        made.run = [&victimHook, &menuHandler, check, byKey, endsDialog](CDlgBase* victim, std::function<void()> end) {
            auto* menu = new CDuiMenu(L"Arial", 14, 0);
            menu->handler = &menuHandler;
            if (!menu->LoadXmlContent(L"<menu width=\"120\" item-height=\"20\"><menuitem name=\"plain\" title=\"P\"/>"
                                      L"<menuitem name=\"tick\" title=\"T\" select=\"1\"/></menu>",
                                      victim, 10, 10, 0x0400 + 71)) {
                // ASSERT_TRUE returns nothing and so cannot be used in a function with a result.
                // The empty handle returned next counts as expired, so the failure is reported
                // once.
                ADD_FAILURE() << "the menu loads";
                return std::weak_ptr<const void>();
            }
            menu->ShowWindow(SW_SHOW);
            // The handles and the window are taken before any input, as both objects may be gone
            // after it.
            const std::weak_ptr<const void> victimAlive = victim->GetLifeHandle();
            const std::weak_ptr<const void> menuAlive = menu->GetLifeHandle();
            const HWND window = menu->GetSafeHwnd();
            const CString entry = check ? L"tick" : L"plain";
            const UINT message = check ? CMenuItem::MSG_CHECK_PRESS : CControlBase::MSG_BUTTON_UP;
            // Everything is captured by copy, since the hook is a variable of the test and
            // outlives this call. The IsWindow check keeps it from acting again once the menu's
            // window has gone.
            victimHook = [=](const CString& name, UINT msg) {
                if (name != entry || msg != message || !::IsWindow(window))
                    return;
                if (endsDialog)
                    end();
                else
                    ::DestroyWindow(window);
            };
            if (byKey) {
                // The first Down reaches "plain" and the second "tick", so the number of presses
                // picks the entry and Enter then chooses it.
                for (int i = 0; i < (check ? 2 : 1); ++i)
                    ::SendMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
                ::SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
            } else {
                // The point is worked out beforehand, because the menu may not be there to ask
                // after the first message.
                const CPoint centre = menu->GetControl(entry)->rect.CenterPoint();
                const LPARAM at = MAKELPARAM(centre.x, centre.y);
                // The window is checked before each message: a check entry reports on the press,
                // so the menu can be gone before the release is due.
                for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP})
                    if (::IsWindow(window))
                        ::SendMessageW(window, mouse, mouse == WM_LBUTTONDOWN ? MK_LBUTTON_ : 0, at);
            }
            headless::PumpMessages();
            // Watches what the hook destroyed: the dialog, or the menu alone.
            const std::weak_ptr<const void> gone = endsDialog ? victimAlive : menuAlive;
            // Closes a menu that is still there, so none is left open for the next case.
            if (!menuAlive.expired())
                ::DestroyWindow(window);
            return gone;
        };
        return made;
    };
    // A key (window message `key`) whose report (`report`) to the dialog's handler ends the dialog.
    auto keyCase = [this, &victimHook](const char* what, UINT key, UINT report) {
        return Case{what, [this, &victimHook, key, report](CDlgBase* victim, std::function<void()> end) {
                        // Listens to "keys", a small area in the corner of the dialog that reports
                        // keys. The dialog walks its controls with the key, and the end comes in
                        // the middle of that walk.
                        victimHook = [end, report](const CString& name, UINT msg) {
                            if (name == L"keys" && msg == report)
                                end();
                        };
                        (*system)->RegisterHandler(victim, new RecordingHandler(L"victim", journal, &victimHook), L"");
                        std::weak_ptr<const void> alive = victim->GetLifeHandle();
                        // SendMessage returns after the message has been handled completely, so
                        // the removal and the way back out of it lie within this call.
                        victim->SendMessage(key, 'A', 0);
                        return alive;
                    }};
    };
    const Case cases[] = {
        {"the picture chooser's loop ends the dialog",
         [](CDlgBase* victim, std::function<void()> end) {
             // The chooser ends the dialog and still answers with a path, as if the user had
             // picked a file. The caller then holds a valid choice for a dialog that no longer
             // exists and must drop it.
             CDlgBase::SetSkinFileChooser([end](CDlgBase*, CString& path) {
                 end();
                 path = L"chosen.png";
                 return true;
             });
             std::weak_ptr<const void> alive = victim->GetLifeHandle();
             victim->SendMessage(WM_DUI_SKIN_CHOICE, 1002, 0);
             // The chooser is static, shared by all dialogs, and holds a copy of this case's end
             // function, so it is taken out again at once.
             CDlgBase::SetSkinFileChooser(nullptr);
             return alive;
         }},
        {"the close question's loop ends the dialog",
         [](CDlgBase* victim, std::function<void()> end) {
             QuestionBuilder builder(end);
             // Set globally for the length of the question and cleared before the builder on the
             // stack goes out of scope.
             DuiSystem::SetDialogBuilder(&builder);
             std::weak_ptr<const void> alive = victim->GetLifeHandle();
             victim->AskClose();
             DuiSystem::SetDialogBuilder(nullptr);
             return alive;
         }},
        {"the handler's OK check ends the dialog",
         [](CDlgBase* victim, std::function<void()> end) {
             auto* handler = new OkCheck;
             // Points to this function's own parameter, which is valid because SendMessage below
             // runs the check before the function returns.
             handler->step = &end;
             DuiSystem::Instance()->RegisterHandler(victim, handler, L"");
             std::weak_ptr<const void> alive = victim->GetLifeHandle();
             victim->SendMessage(WM_DUI_MODAL_RESULT, IDOK, 0);
             return alive;
         }},
        {"a click in its popup ends the dialog, and the popup with it",
         [this, &victimHook](CDlgBase* victim, std::function<void()> end) {
             victimHook = [end](const CString& name, UINT msg) {
                 if (name == L"page" && msg == CControlBase::MSG_BUTTON_UP)
                     end();
             };
             (*system)->RegisterHandler(victim, new RecordingHandler(L"victim", journal, &victimHook), L"");
             auto* popup = new CDlgPopup();
             popup->LoadXmlFile(L"popup_source");
             EXPECT_TRUE(victim->OpenDlgPopup(popup, CRect(10, 10, 110, 70), 0x0400 + 70, TRUE));
             // The popup is watched here and not the dialog: ending the dialog must take the popup
             // down too, although the popup is still handling the click that caused it.
             std::weak_ptr<const void> alive = popup->GetLifeHandle();
             const HWND window = popup->GetSafeHwnd();
             // In the popup's own coordinates. Its button covers (10,10)-(70,34), so (20,20) hits
             // it, and the release sends the click that ends the dialog.
             const LPARAM at = MAKELPARAM(20, 20);
             for (UINT message : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP})
                 ::SendMessageW(window, message, message == WM_LBUTTONDOWN ? MK_LBUTTON_ : 0, at);
             EXPECT_FALSE(::IsWindow(window));
             return alive;
         }},
        {"the drag's source is removed from the dialog mid-drag",
         [](CDlgBase* victim, std::function<void()>) {
             CControlBase* holder = victim->GetControl(L"holder");
             CControlBase* source = victim->GetControl(L"chk");
             std::weak_ptr<const void> alive = source->GetLifeHandle();
             // Starts the drag by a direct call; the move with the button held then puts it into
             // the dragging state, which is checked before the source is taken away.
             victim->StartDragControl(source, L"", L"page", L"");
             victim->OnMouseMove(MK_LBUTTON_, CPoint(150, 100));
             EXPECT_TRUE(victim->dragState.dragging);
             holder->RemoveControl(source);
             // The release comes when the source no longer exists. The dialog must still leave the
             // dragging state and must not return the old pointer as its source.
             victim->OnLButtonUp(0, CPoint(150, 100));
             headless::PumpMessages();
             EXPECT_FALSE(victim->dragState.dragging) << "the drag ended: no drop frame is left";
             EXPECT_EQ(victim->DragSource(), nullptr);
             return alive;
         }},
        {"the drag's source is in a popup that closes mid-drag",
         [](CDlgBase* victim, std::function<void()>) {
             auto* popup = new CDlgPopup();
             popup->LoadXmlFile(L"popup_source");
             EXPECT_TRUE(victim->OpenDlgPopup(popup, CRect(10, 10, 110, 70), 0x0400 + 70, TRUE));
             CControlBase* source = popup->GetControl(L"page");
             EXPECT_NE(source, nullptr);
             // A failed EXPECT does not stop the function, so a missing source must not be read
             // here; an empty handle is used for it.
             std::weak_ptr<const void> alive = source ? source->GetLifeHandle() : std::weak_ptr<const void>();
             victim->StartDragControl(source, L"", L"page", L"");
             victim->OnMouseMove(MK_LBUTTON_, CPoint(150, 100));
             // The source goes with its popup while the dialog still has the drag. Pumping before
             // the release lets the closing finish first.
             popup->CloseWindow();
             headless::PumpMessages();
             victim->OnLButtonUp(0, CPoint(150, 100));
             headless::PumpMessages();
             EXPECT_FALSE(victim->dragState.dragging);
             return alive;
         }},
        // The dialog's key walk: a key's handler ends the dialog, and a control that does not take the key says so
        // after its report.
        keyCase("a key's press ends the dialog", WM_KEYDOWN, CControlBase::MSG_KEY_DOWN),
        keyCase("a key's release ends the dialog", WM_KEYUP, CControlBase::MSG_KEY_UP),
        // Keys with Alt go on to the window system after the dialog's own handling, unless the dialog is gone.
        keyCase("an Alt key's press ends the dialog", WM_SYSKEYDOWN, CControlBase::MSG_KEY_DOWN),
        keyCase("an Alt key's release ends the dialog", WM_SYSKEYUP, CControlBase::MSG_KEY_UP),
        {"the control given the keyboard back on activation ends the dialog",
         [this, &victimHook](CDlgBase* victim, std::function<void()> end) {
             CControlBase* chk = victim->GetControl(L"chk");
             // The check button gets the focus first, so that there is a control to give the
             // keyboard back to. Another window is then activated to take the activation away.
             victim->SetFocusControl(chk);
             CDlgBase* other = (*system)->CreateDuiDialog(L"dlg_gone", nullptr, L"", FALSE);
             ::SetActiveWindow(other->GetSafeHwnd());
             headless::PumpMessages();
             // As the application's dialog does when it loses the activation.
             victim->SetFocusControl(nullptr);
             // Switched on directly, as this skin does not ask for the report. It happens after
             // the focus has been cleared, so the loss is not reported and the first report comes
             // from the return of the focus.
             chk->evtFocusChange = TRUE;
             victimHook = [end](const CString& name, UINT msg) {
                 if (name == L"chk" && msg == CControlBase::MSG_FOCUS_CHANGE)
                     end();
             };
             (*system)->RegisterHandler(victim, new RecordingHandler(L"victim", journal, &victimHook), L"");
             // Taken before the dialog is activated again, since that activation is what ends it.
             std::weak_ptr<const void> alive = victim->GetLifeHandle();
             ::SetActiveWindow(victim->GetSafeHwnd());
             (*system)->RemoveDuiDialog(other);
             return alive;
         }},
        menuCase(MenuWay::Click, false),
        menuCase(MenuWay::Click, true),
        menuCase(MenuWay::CheckPress, false),
        menuCase(MenuWay::CheckPress, true),
        menuCase(MenuWay::Enter, false),
        menuCase(MenuWay::Enter, true),
        menuCase(MenuWay::CheckEnter, false),
        menuCase(MenuWay::CheckEnter, true),
    };
    // The fixture's index already names gone.xml but SetUp writes no such file, so a test that
    // uses it provides its own. "keys" is a tiny area in the corner that reports both key
    // messages.
    folder.WriteFile("xml/gone.xml", "<?xml version=\"1.0\"?>\n"
                                     "<dlg name=\"gone\" width=\"300\" height=\"200\"><body>\n"
                                     " <div name=\"holder\" pos=\"0,0,300,200\">\n"
                                     "  <chkbtn name=\"chk\" pos=\"10,10\" width=\"60\" height=\"20\" title=\"C\"/>\n"
                                     " </div>\n"
                                     " <div name=\"keys\" pos=\"290,190,300,200\" duimsg=\"keydown|keyup\"/>\n"
                                     "</body></dlg>\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDlgBase* victim = (*system)->CreateDuiDialog(L"dlg_gone", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(victim, nullptr);
        const std::weak_ptr<const void> victimAlive = victim->GetLifeHandle();
        // Removes the dialog of the current round; the cases receive it as a function and decide
        // when to call it.
        auto end = [&] { (*system)->RemoveDuiDialog(victim); };
        const std::weak_ptr<const void> gone = c.run(victim, end);
        // The registered handlers keep pointing to the hook, so it is emptied before anything else
        // can be reported, and with it go the copies of this round's functions.
        victimHook = nullptr;
        EXPECT_TRUE(gone.expired());
        // Some cases destroy just a menu or the source of a drag and leave the dialog, which is
        // then removed here.
        if (!victimAlive.expired())
            (*system)->RemoveDuiDialog(victim);
        headless::PumpMessages();
    }
}

TEST_F(DuiControlInputTest, KeysTakeShortcutsAndTheFocusedButtonsSpace) {
    CDuiButton* save = Button(L"save");
    CDuiButton* ok = Button(L"ok.btn");
    // The second argument is the repeat count, the third the modifier: 0x11, the Ctrl key's code.
    // One key press counts as a whole click, so both the press and the release are reported.
    EXPECT_TRUE(save->OnKeyDown('S', 1, 0x11));
    EXPECT_EQ(MessagesOf(L"save"), (std::vector<UINT>{1, 2}));
    EXPECT_EQ(journal[0].handler, L"elsewhere") << "the control's own handler comes first";
    EXPECT_FALSE(save->OnKeyDown('S', 1, 0)) << "the shortcut needs its modifier";

    journal.clear();
    EXPECT_FALSE(ok->OnKeyDown(' ', 1, 0)) << "Space needs the focus";
    // A real click gives the button the focus; its messages are then cleared away, so the list
    // below holds those of the Space key alone.
    ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    ok->OnLButtonUp(0, CPoint(20, 20));
    journal.clear();
    EXPECT_TRUE(ok->OnKeyDown(' ', 1, 0));
    EXPECT_FALSE(ok->OnKeyDown(' ', 1, 0x11)) << "Space with Ctrl is not a click";
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1, 2}));

    // Enter presses the focused button ahead of the one Enter is the shortcut of; a disabled control's shortcut
    // presses nothing.
    const auto [key, modifier] = std::pair{save->shortcutKey, save->shortcutModifier};
    // "save" borrows Enter as its shortcut for the next checks and gets its own back at the end.
    save->shortcutKey = VK_RETURN;
    save->shortcutModifier = 0;
    dialog->SetFocusControl(ok);
    journal.clear();
    // Sent to the dialog this time, because the dialog is what decides between the focused button
    // and the one with the shortcut. With "ok.btn" focused, "save" must stay silent.
    dialog->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{1, 2}));
    EXPECT_EQ(MessagesOf(L"save"), (std::vector<UINT>{}));
    // Without a focused button Enter goes to the shortcut, so the disabled state is the one thing
    // left to keep "save" from reporting.
    dialog->SetFocusControl(nullptr);
    dialog->SetControlDisable(save, TRUE);
    journal.clear();
    dialog->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(MessagesOf(L"save"), (std::vector<UINT>{}));
    // The counter-check: once enabled, the same key presses the button, so the silence before came
    // from its being disabled.
    dialog->SetControlDisable(save, FALSE);
    dialog->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(MessagesOf(L"save"), (std::vector<UINT>{1, 2}));
    save->shortcutKey = key;
    save->shortcutModifier = modifier;

    // A focused button disabled since (a sign-in waiting for its answer) is pressed neither by Enter nor by Space.
    dialog->SetFocusControl(ok);
    dialog->SetControlDisable(ok, TRUE);
    journal.clear();
    // The casts give both elements one type; without them the list would mix int and char and the
    // loop would not compile.
    for (UINT pressKey : {static_cast<UINT>(VK_RETURN), static_cast<UINT>(' ')})
        dialog->SendMessage(WM_KEYDOWN, pressKey, 0);
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{}));
    dialog->SetControlDisable(ok, FALSE);

    // Another control taking the focus takes the dotted frame away.
    save->OnLButtonDown(MK_LBUTTON_, CPoint(20, 60));
    EXPECT_EQ(dialog->GetFocusControl(), save);
    // The flag is cleared by the dialog's change of focus, as no event was sent to this button.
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
    // Hover reports go out even for a disabled button, since this one asks for mouse moves in its
    // XML. The state stays Disabled throughout, so the hover look does not appear either.
    EXPECT_EQ(MessagesOf(L"ok.btn"), (std::vector<UINT>{7})) << "only the hover report, no press or click";
    dialog->SetControlDisable(ok, FALSE);
    EXPECT_EQ(ok->state, CDuiButton::Normal);
}

TEST_F(DuiControlInputTest, ActionsRunInsteadOfTheHandler) {
    CDuiButton* ok = Button(L"ok.btn");
    // Makes the button report the raw press as well, so without an action a click gives three
    // messages. An empty journal then shows that the action replaced all of them.
    ok->EnableDuiEvent(L"mouseldown");
    // None of these has a real target: a menu that does not exist, an empty link, an empty command
    // and a window nobody has. The actions are recognised without opening anything.
    for (const wchar_t* action : {L"menu:no_such_menu", L"link:", L"run:", L"close-window:nobody"}) {
        journal.clear();
        ok->SetAction(action);
        ok->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
        ok->OnLButtonUp(0, CPoint(20, 20));
        EXPECT_TRUE(journal.empty()) << platform::ToUtf8(action).GetString();
    }
    // An empty action gives the click back to the handler. 9 is the report enabled above, followed
    // by the button's own 1 and 2.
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
            // Answering WM_NCCREATE with FALSE makes Windows give up creating the window.
            // Returning TRUE says that the message was handled, so the base class does not see it.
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
    // A real window is created and destroyed to obtain a handle that was valid once but no longer
    // names a window.
    const HWND goneHandle = ::CreateWindowExW(0, L"GonePopupOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                              nullptr, nullptr);
    ASSERT_NE(goneHandle, nullptr);
    ::DestroyWindow(goneHandle);
    CWnd gone;
    // The handle is put in by hand, so this CWnd looks like an owner whose window has been
    // destroyed without its knowledge.
    gone.m_hWnd = goneHandle;
    const CRect area(10, 10, 60, 60);
    // Three ways to fail: through the dialog, through a control, and by the creating function
    // itself with a dead owner. In the last one the popup does not refuse, because its window is
    // never begun.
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
        // Pumped before counting, so a deletion that was put off to the message queue is included.
        headless::PumpMessages();
        EXPECT_FALSE(opened);
        // 0 would mean that nobody deleted the popup, 2 that both the popup and its opener did.
        EXPECT_EQ(deletions, 1) << "deleted exactly once";
        EXPECT_EQ(dialog->openPopup, nullptr);
        EXPECT_EQ(ok->popup, nullptr);
        // Closing after a failed opening must find nothing to close; a pointer left behind would
        // lead to the deleted popup here.
        dialog->CloseDlgPopup();
        ok->ClosePopup();
    }
    // Taken out again so that the CWnd is destroyed without a window handle.
    gone.m_hWnd = nullptr;
}

TEST_F(DuiControlInputTest, APopupThatDeletedItselfIsNeitherTrustedNorClosedAgain) {
    CDuiButton* ok = Button(L"ok.btn");
    auto* popup = new CDlgPopup();
    // The popup is recorded by hand in both places, each with its pointer and its life handle. The
    // handle is what tells later whether the pointer may still be used.
    ok->popup = popup;
    ok->popupAlive = popup->GetLifeHandle();
    dialog->openPopup = popup;
    dialog->openPopupAlive = popup->GetLifeHandle();
    EXPECT_EQ(ok->GetOpenPopup(), popup);
    delete popup; // as a popup does when its window goes
    // The popup is deleted without telling its owners. GetOpenPopup must answer null from the
    // expired handle, and both closing calls must clear the pointers without calling into the
    // popup.
    EXPECT_EQ(ok->GetOpenPopup(), nullptr);
    ok->ClosePopup();
    dialog->CloseDlgPopup();
    EXPECT_EQ(ok->popup, nullptr);
    EXPECT_EQ(dialog->openPopup, nullptr);
}

TEST_F(DuiControlInputTest, TooltipsAreRecordedThroughTheHost) {
    CDuiButton* ok = Button(L"ok.btn");
    // Nothing has been hovered yet, so the id is 0. After the move the id is asked of the dialog,
    // which shows that the button passed it on to its host.
    EXPECT_EQ(ok->GetTooltipControlId(), 0);
    ok->OnMouseMove(0, CPoint(20, 20));
    EXPECT_EQ(dialog->GetTooltipControlId(), ok->id);
}

TEST_F(DuiControlInputTest, AControlsCursorShowsWhileThePointerIsOverIt) {
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    // "save" asks for the hand in its XML. The arrow is set before each of the two moves, so what
    // is read afterwards is the work of that move alone.
    Button(L"save")->OnMouseMove(0, CPoint(20, 60));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_HAND));
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    Button(L"ok.btn")->OnMouseMove(0, CPoint(20, 20));
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW)) << "a control without a cursor leaves it";
}

TEST_F(DuiControlInputTest, ImageButtonsFadeInHalfwayAndOutFully) {
    // The button is created by its tag name through the container but not added to it, so the test
    // owns it and deletes it through the smart pointer.
    std::unique_ptr<CControlBase> made(dialog->GetControl(L"box")->CreateControlByName(L"imgbtn"));
    auto* fade = dynamic_cast<CDuiButton*>(made.get());
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->parent, dialog->GetControl(L"box")) << "made in the control, not added to it";
    fade->SetRect(0, 0, 40, 20);
    fade->OnControlMouseMove(0, CPoint(5, 5));
    // Entering starts the fade at frame 5 of 10. The timer answers true as long as it moved a
    // frame, so five ticks reach 10 and the sixth call ends the loop.
    EXPECT_EQ(fade->fadeFrame, 5);
    int ticks = 0;
    while (fade->OnControlTimer())
        ++ticks;
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(fade->fadeFrame, 10);
    // (50,50) is outside the 40 by 20 button. Leaving runs from frame 10 down to 0 and takes ten
    // ticks, twice as many as entering.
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

    // The task carries both the id and the name of the control. Message 2 must reach just the
    // handler nearest to "inner", as a direct report would, even though the id also fits the
    // dialog.
    CDuiActionTask task(dialog, static_cast<UINT>(inner->id), L"inner", 2, 0, 0, L"");
    task.DoAction();
    ASSERT_EQ(journal.size(), 1u) << "not a broadcast to every handler";
    EXPECT_EQ(journal[0].handler, L"box");
}

// A child window that answers WM_CHAR and reports its deletion.
class CharWindow : public CWnd {
public:
    // The flag is optional and is set in the destructor, so a test can see the deletion without
    // using the deleted object. It must outlive the window.
    explicit CharWindow(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~CharWindow() override {
        if (m_deleted)
            *m_deleted = true;
    }
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_CHAR) {
            // Keeps both parameters for comparison, answers 1 and does not pass the message on to
            // the base class.
            chars.push_back({wParam, lParam});
            *result = 1;
            return TRUE;
        }
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    }
    // May be called several times. Registering the class again fails because it already exists,
    // which does not matter: the result is not used, and CreateEx finds the class from the first
    // call.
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
    // The pos from the XML is remembered but not applied, and SetRect has no visible effect
    // either, as long as there is no window to place.
    EXPECT_TRUE(host->rect.IsRectEmpty()) << "without a window the control keeps no rectangle";
    host->SetRect(1, 2, 3, 4);
    EXPECT_TRUE(host->rect.IsRectEmpty());
    // Without a window there is nobody to forward the key to, so it is not taken.
    EXPECT_FALSE(host->OnKeyDown(13, 1, 0));

    bool firstDeleted = false;
    // Made with new because the host takes it over: putting another window in its place later
    // deletes it.
    auto* first = new CharWindow(&firstDeleted);
    ASSERT_TRUE(first->Make(dialog->GetSafeHwnd()));
    HWND firstWnd = first->GetSafeHwnd();
    ASSERT_TRUE(host->SetNativeWnd(first));
    // The position remembered from the XML takes effect now, and the rectangle (1,2,3,4) set in
    // between has left no trace.
    EXPECT_EQ(host->rect, CRect(20, 100, 120, 140)) << "placed by the pos it was given before";
    CRect placed;
    ::GetWindowRect(firstWnd, &placed);
    EXPECT_EQ(placed.Width(), 100);
    EXPECT_EQ(placed.Height(), 40);
    // Reads the window's own style bit. IsWindowVisible would also depend on the parents, and this
    // dialog is not shown by the test.
    auto shown = [](HWND window) { return (::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; };
    // Make creates the window with WS_VISIBLE, so it is the host that hid it.
    EXPECT_FALSE(shown(firstWnd)) << "hidden until its container shows it";
    host->SetControlWndVisible(TRUE);
    EXPECT_TRUE(shown(firstWnd));

    // Enter is passed to the window as WM_CHAR with the key as wParam and the modifier as lParam.
    // The letter on the next line is not forwarded, so there is one entry in the list.
    EXPECT_TRUE(host->OnKeyDown(13, 1, 0x11));
    EXPECT_FALSE(host->OnControlKeyDown('A', 1, 0));
    ASSERT_EQ(first->chars.size(), 1u);
    EXPECT_EQ(first->chars[0], (std::pair<WPARAM, LPARAM>{13, 0x11}));

    auto* second = new CharWindow();
    ASSERT_TRUE(second->Make(dialog->GetSafeHwnd()));
    // Putting in a second window destroys the first one's window and deletes its object.
    ASSERT_TRUE(host->SetNativeWnd(second));
    EXPECT_TRUE(firstDeleted);
    EXPECT_FALSE(::IsWindow(firstWnd));

    // This one is on the stack, which works because a refused window is not taken over and must
    // not be deleted by the host.
    CharWindow gone;
    ASSERT_TRUE(gone.Make(dialog->GetSafeHwnd()));
    HWND goneWnd = gone.GetSafeHwnd();
    ::DestroyWindow(goneWnd);
    EXPECT_FALSE(host->SetNativeWnd(&gone));
    EXPECT_EQ(host->GetNativeWnd(), second) << "a dead window is not kept and changes nothing";
    // A null window is refused in the same way and does not serve to empty the host.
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
    // Takes no window and no parent. The flag decides whether it claims the wheel or lets the next
    // control be asked.
    WheelBox(bool takes) : CControlBase(nullptr, nullptr), m_takes(takes) {}
    BOOL OnControlScroll(BOOL, UINT, CPoint, int notches) override {
        // Recorded before answering, so a control that declines still shows that it was asked.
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
    // The parent is set by hand because the constructor used here passes none.
    child->parent = &outer;
    child->SetRect(10, 10, 50, 50);
    outer.AddControl(child);

    // The point lies outside the container, so not even its own handler is asked; its list below
    // therefore starts with the second call.
    EXPECT_FALSE(outer.OnScroll(TRUE, 1, CPoint(200, 200), 1)) << "outside every control";
    EXPECT_TRUE(outer.OnScroll(TRUE, 1, CPoint(20, 20), 2));
    // Both lists hold the 2: the container was asked first and declined, then the child under the
    // pointer took the wheel.
    EXPECT_EQ(outer.seen, (std::vector<int>{2}));
    EXPECT_EQ(child->seen, (std::vector<int>{2}));

    WheelBox taking(true);
    taking.SetRect(0, 0, 100, 100);
    auto* declined = new WheelBox(true);
    declined->parent = &taking;
    declined->SetRect(10, 10, 50, 50);
    taking.AddControl(declined);
    // The same arrangement with a container that takes the wheel. The child would take it as well,
    // so its empty list shows that the container comes first.
    EXPECT_TRUE(taking.OnScroll(TRUE, 0, CPoint(20, 20), 1));
    EXPECT_TRUE(declined->seen.empty()) << "the container took it";
}

} // namespace

} // namespace dui_control_input_test
