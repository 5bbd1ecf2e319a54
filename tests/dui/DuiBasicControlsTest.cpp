// The basic controls in one fixture dialog, driven through the control-side dispatch: check and radio
// buttons, text, hashtag, hide and link buttons, the slider, the select box and the static text; their
// states, the DUI messages with their codes, attribute tables and what they draw.

#include "dui/controls/DuiCheckButton.h"
#include "dui/controls/DuiRadioButton.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/DuiSlider.h"
#include "dui/controls/DuiText.h"
#include "dui/controls/HashTagButton.h"
#include "dui/controls/HideButton.h"
#include "dui/controls/LinkButton.h"
#include "dui/controls/SelectBox.h"
#include "dui/controls/TextButton.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/sys/Process.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace headless = platform::headless;

namespace dui_basic_controls_test {

namespace {

// Lays out the basic controls in a 400 by 300 dialog and checks them without real input: the tests
// call the mouse, key and draw methods of a control straight, in dialog coordinates. What a
// control reports goes through the registered handler into the journal, which SetUp empties before
// a test body starts and which tests clear again between steps. What a control paints is read back
// from a white canvas and compared with the flat colours of small strip images written into a
// temporary skin. Some state, such as the clickable rectangle of a link, exists after a first
// drawing, so those tests draw before they click.
constexpr UINT MK_LBUTTON_ = 1;

// One message as the handler got it, kept by value so that a test can look at it after the call
// has returned.
struct Delivered {
    CString control;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    // Filled for a selection message of "sel" and left value-initialised for other messages. It is
    // a copy, because lParam is a pointer there and the journal should not depend on how long its
    // target lives.
    SelectBoxPick pick;
};

// Appends what it receives to a journal it does not own, so the vector must outlive the handler.
// The fixture keeps to this by destroying the handlers in TearDown, while its members still exist.
class RecordingHandler : public CDuiHandler {
public:
    explicit RecordingHandler(std::vector<Delivered>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The numeric id in the first parameter is dropped; the tests tell controls apart by name.
        Delivered delivered{name, msg, wParam, lParam, {}};
        // Both name and code must match before the cast, since lParam is a plain number in other
        // messages, for example the new check state 0 or 1 after a key press.
        if (name == L"sel" && msg == CSelectBox::MSG_SELECT)
            delivered.pick = *reinterpret_cast<const SelectBoxPick*>(lParam);
        m_journal.push_back(delivered);
        return 0;
    }

private:
    std::vector<Delivered>& m_journal;
};

// Stands in for the system's process launcher: it notes the program or target, reports success and
// starts nothing, so the link test can run without opening a browser.
class RecordingLauncher : public platform::IProcessLauncher {
public:
    long Start(const std::string& program, const std::vector<std::string>&, const std::string&) override {
        std::lock_guard<std::mutex> guard(lock);
        started.push_back(program);
        return 0;
    }
    bool Open(const std::string& target) override {
        std::lock_guard<std::mutex> guard(lock);
        opened.push_back(target);
        return true;
    }
    std::mutex lock;
    std::vector<std::string> started;
    std::vector<std::string> opened;
};

// Colours compared channel by channel within 2, for the rounding of premultiplied pixels.
::testing::AssertionResult Near(std::uint32_t actual, std::uint32_t expected) {
    // Shifts 0, 8, 16 and 24 take in the alpha byte too. The bytes are widened to signed int so
    // that a difference below zero does not wrap: 0x7F against 0x80 gives -1 and passes, a
    // distance of 3 fails.
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xFF);
        int e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > 2 || e - a > 2)
            return ::testing::AssertionFailure() << std::hex << actual << " is not near " << expected;
    }
    return ::testing::AssertionSuccess();
}

// The tests index this table by the state constants of CDuiCheckBase, so its order has to follow
// them. In the 72-pixel strip each colour fills 12 columns: x 25 gives 25 / 12 = 2, the third
// colour.
constexpr std::uint32_t CheckCells[] = {0xFF101010, 0xFF202080, 0xFF20A020, 0xFF808080, 0xFF40C040, 0xFF606060};
// Indexed by the thumb states of CDuiSlider in the same way, with 40 / 4 = 10 columns for a
// colour.
constexpr std::uint32_t ThumbCells[] = {0xFF0000C0, 0xFF00C0C0, 0xFFC000C0, 0xFF909090};

// Builds the skin, the system and the dialog anew for each test, so a state changed by one test is
// not seen by the next.
class DuiBasicControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(duitest::WritePng(folder / "chk.png", 72, 12, [](int x, int) { return CheckCells[x / 12]; }));
        ASSERT_TRUE(duitest::WritePng(folder / "thumb.png", 40, 20, [](int x, int) { return ThumbCells[x / 10]; }));
        // The left 8 columns are the empty track and the right 8 the filled part; the slider test
        // expects an imageWidth of 8, half of the strip.
        ASSERT_TRUE(duitest::WritePng(folder / "track.png", 16, 6,
                                      [](int x, int) { return x < 8 ? 0xFFC8C8C8u : 0xFFE07000u; }));
        // Maps the resource name dlg_basic to basic.xml; the dialog below is created by that name,
        // so the two must agree.
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_basic\" file=\"basic.xml\"/>\n"));
        // Several values are chosen for the tests: r1 and r3 are both checked in one group, r4
        // uses the same group name under another div, the select box has nine items for 4 x 2
        // cells, and the text begins before its first colour mark. Positions inside a div count
        // from the div, so r3 at 140 in g1 at 10 lands at x 150.
        folder.WriteFile(
            "xml/basic.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<dlg name=\"basic\" width=\"400\" height=\"300\">\n"
            " <body>\n"
            "  <chkbtn name=\"chk\" pos=\"10,10\" width=\"100\" height=\"20\" image=\"chk.png\" title=\"Check\"\n"
            "          crtext=\"FF0000FF\"/>\n"
            "  <div name=\"g1\" pos=\"10,40,390,70\">\n"
            "   <radiobtn name=\"r1\" pos=\"0,0\" width=\"60\" height=\"20\" image=\"chk.png\" group=\"a\"\n"
            "             check=\"true\"/>\n"
            "   <radiobtn name=\"r2\" pos=\"70,0\" width=\"60\" height=\"20\" image=\"chk.png\" group=\"a\"/>\n"
            "   <radiobtn name=\"r3\" pos=\"140,0\" width=\"60\" height=\"20\" image=\"chk.png\" group=\"a\"\n"
            "             check=\"true\"/>\n"
            "   <radiobtn name=\"r5\" pos=\"210,0\" width=\"60\" height=\"20\" image=\"chk.png\" group=\"a\"/>\n"
            "  </div>\n"
            "  <div name=\"g2\" pos=\"10,80,390,110\">\n"
            "   <radiobtn name=\"r4\" pos=\"0,0\" width=\"60\" height=\"20\" image=\"chk.png\" group=\"a\"\n"
            "             check=\"true\"/>\n"
            "  </div>\n"
            "  <textbtn name=\"tb\" pos=\"10,120\" width=\"80\" height=\"20\" title=\"Text\" mode=\"hover-bold\"/>\n"
            "  <tagbtn name=\"tag\" pos=\"100,120\" width=\"40\" height=\"24\" title=\"#a\"/>\n"
            "  <linkbtn name=\"link\" pos=\"10,150\" width=\"200\" height=\"20\" title=\"Home\" align=\"center\"\n"
            "           href=\"https://example.com/\"/>\n"
            "  <hidebtn name=\"hide\" pos=\"220,150\" width=\"170\" height=\"20\" text=\"Label\" title=\"Show\"/>\n"
            "  <slider name=\"sl\" pos=\"10,180\" width=\"200\" height=\"20\" img-thumb=\"thumb.png\"\n"
            "          image=\"track.png\" thumb-top=\"7\" slider-height=\"6\" value=\"50\"/>\n"
            "  <selectbox name=\"sel\" pos=\"220,180\" width=\"101\" height=\"50\" col=\"4\" row=\"2\">\n"
            "   <item color=\"FF0000\"/><item color=\"00FF00\"/><item color=\"0000FF\"/><item color=\"FFFF00\"/>\n"
            "   <item color=\"FF00FF\"/><item color=\"00FFFF\"/><item color=\"808080\"/><item color=\"404040\"/>\n"
            "   <item color=\"FFFFFF\"/>\n"
            "  </selectbox>\n"
            "  <text name=\"txt\" pos=\"10,240\" width=\"200\" height=\"24\" font-size=\"16\"\n"
            "        title=\"abc&lt;#FF0000&gt;red&lt;#00FF00&gt;green\"/>\n"
            " </body>\n"
            "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_basic", nullptr, L"", FALSE);
        // Handles what the creation left in the queue before the recording handler is registered,
        // so that it does not turn up in a test.
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        (*system)->RegisterHandler(dialog, new RecordingHandler(journal), L"");
        // Drops anything reported while registering; the tests count messages exactly and rely on
        // an empty start.
        journal.clear();
    }
    // Takes out a launcher a test may have set, then destroys dialogs and handlers while the
    // system they belong to is still there, and ends the system last.
    void TearDown() override {
        platform::SetProcessLauncher(nullptr);
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A wrong name
    // or type therefore records a failure and still returns null to the caller.
    template <typename T> T* Get(const wchar_t* name) {
        T* control = dynamic_cast<T*>(dialog->GetControl(name));
        EXPECT_NE(control, nullptr) << platform::ToUtf8(CString(name)).GetString();
        return control;
    }
    // Keeps the order of delivery and leaves out messages of other controls, so a list such as {1,
    // 1, 2} also checks the sequence.
    std::vector<UINT> MessagesOf(const CString& control) const {
        std::vector<UINT> codes;
        for (const Delivered& delivered : journal)
            if (delivered.control == control)
                codes.push_back(delivered.msg);
        return codes;
    }
    // The move comes first so that the control is hovered before the press, as with a real mouse.
    // The pointer is still over the control afterwards, which is why a clicked check box ends in a
    // hover state.
    void Click(CControlBase* control, CPoint at) {
        control->OnMouseMove(0, at);
        control->OnLButtonDown(MK_LBUTTON_, at);
        control->OnLButtonUp(0, at);
    }
    // Paints on a fresh white canvas as large as the dialog, so dialog coordinates are canvas
    // coordinates and an untouched pixel reads 0xFFFFFFFF. Some callers ignore the result and want
    // just the rectangles that Draw computes.
    std::uint32_t DrawAndRead(CControlBase* control, int x, int y) {
        duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
        control->Draw(canvas.dc(), CRect(0, 0, 400, 300));
        return canvas.At(x, y);
    }

    // Declared before the system and so destroyed after it: the skin files outlast whatever was
    // loaded from them.
    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    // Not owned here; DestroyDialogsAndHandlers ends its life in TearDown.
    CDlgBase* dialog{nullptr};
    std::vector<Delivered> journal;
};

// Checks IsClass along the inheritance chain and against near relatives. A tag button also answers
// to "textbtn", while none of the button-like controls answers to "button" and the select box does
// not answer to "controlfont".
TEST_F(DuiBasicControlsTest, EachTagAnswersToItsClassChain) {
    const struct {
        const wchar_t* name;
        std::vector<const wchar_t*> is;
        std::vector<const wchar_t*> isNot;
    } cases[] = {
        {L"chk", {L"chkbtn", L"controlfont", L"control"}, {L"radiobtn"}},
        {L"r1", {L"radiobtn", L"controlfont", L"control"}, {L"chkbtn"}},
        {L"tb", {L"textbtn", L"controlfont", L"control"}, {L"button"}},
        {L"tag", {L"tagbtn", L"textbtn", L"controlfont", L"control"}, {L"button"}},
        {L"link", {L"linkbtn", L"controlfont"}, {L"button"}},
        {L"hide", {L"hidebtn", L"controlfont"}, {L"button"}},
        {L"sl", {L"slider", L"controlfont"}, {}},
        {L"sel", {L"selectbox", L"control"}, {L"controlfont"}},
        {L"txt", {L"text", L"controlfont"}, {}},
    };
    for (const auto& c : cases) {
        CControlBase* control = dialog->GetControl(c.name);
        ASSERT_NE(control, nullptr) << platform::ToUtf8(CString(c.name)).GetString();
        for (const wchar_t* name : c.is)
            EXPECT_TRUE(control->IsClass(name)) << platform::ToUtf8(CString(name)).GetString();
        for (const wchar_t* name : c.isNot)
            EXPECT_FALSE(control->IsClass(name)) << platform::ToUtf8(CString(name)).GetString();
    }
}

TEST_F(DuiBasicControlsTest, CheckBoxTogglesOnClickAndSpaceAndShowsItsStateCell) {
    auto* chk = Get<CDuiCheckButton>(L"chk");
    // The answer 1 says that the attribute was taken, not that the box is now checked; an empty
    // value is refused with E_FAIL.
    EXPECT_EQ(chk->SetAttribute(L"check", L"1", TRUE), 1);
    EXPECT_EQ(chk->checked, 0) << "only \"true\" checks";
    EXPECT_EQ(chk->SetAttribute(L"check", L"", TRUE), E_FAIL);

    Click(chk, CPoint(15, 15));
    EXPECT_EQ(chk->checked, 1);
    EXPECT_EQ(chk->state, CDuiCheckBase::CheckedHover);
    // A click on a check box is reported as the single code 2, without the code 1 that text
    // buttons send on the press.
    EXPECT_EQ(MessagesOf(L"chk"), (std::vector<UINT>{2}));
    EXPECT_EQ(DrawAndRead(chk, 15, 20), CheckCells[CDuiCheckBase::CheckedHover]);

    // Press, leave, release: no click.
    journal.clear();
    chk->OnLButtonDown(MK_LBUTTON_, CPoint(15, 15));
    chk->OnLButtonUp(0, CPoint(300, 290));
    EXPECT_EQ(chk->checked, 1);
    // The release outside also ends the hover, so the state falls from CheckedHover to Checked
    // while the check itself stays.
    EXPECT_EQ(chk->state, CDuiCheckBase::Checked);
    EXPECT_TRUE(MessagesOf(L"chk").empty());

    chk->SetControlFocus(TRUE);
    EXPECT_FALSE(chk->OnKeyDown(' ', 1, 0x10)) << "Space with Shift is no key change";
    // The key toggles like a click but is reported with code 4, and lParam carries the new check
    // state: 0 here, 1 for the radio button in the next test.
    EXPECT_TRUE(chk->OnKeyDown(' ', 1, 0));
    EXPECT_EQ(chk->checked, 0);
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 4u);
    EXPECT_EQ(journal[0].lParam, 0);

    chk->SetControlDisable(TRUE);
    EXPECT_EQ(chk->state, CDuiCheckBase::UncheckedDisabled);
    // The attribute call answers 0 and yet changes nothing, because the box is disabled.
    EXPECT_EQ(chk->SetAttribute(L"check", L"true", FALSE), 0);
    EXPECT_EQ(chk->checked, 0) << "a disabled box keeps its check";
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    chk->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    EXPECT_EQ(canvas.At(15, 20), CheckCells[CDuiCheckBase::UncheckedDisabled]);
}

// A radio button clears the others that share both its group name and its parent and are enabled;
// r4 fails the second condition and r5 the third.
TEST_F(DuiBasicControlsTest, RadioClickUnchecksItsGroupUnderTheSameParentOnly) {
    auto* r1 = Get<CDuiRadioButton>(L"r1");
    auto* r2 = Get<CDuiRadioButton>(L"r2");
    auto* r3 = Get<CDuiRadioButton>(L"r3");
    auto* r4 = Get<CDuiRadioButton>(L"r4");
    auto* r5 = Get<CDuiRadioButton>(L"r5");
    ASSERT_TRUE(r1 && r2 && r3 && r4 && r5);
    EXPECT_EQ(r1->checked, 0) << "checking r3 while loading unchecked r1";
    // The field is set directly, since a click on r5 would uncheck r3 before the test begins.
    // Disabling it afterwards gives the checked and disabled state that the click on r2 must leave
    // alone.
    r5->checked = 1;
    r5->SetControlDisable(TRUE);
    EXPECT_EQ(r5->state, CDuiCheckBase::CheckedDisabled);

    // Taken from the laid-out rectangle, which already includes the offset of the enclosing div.
    CPoint inR2(r2->rect.left + 5, r2->rect.top + 5);
    Click(r2, inR2);
    EXPECT_EQ(r2->checked, 1);
    EXPECT_EQ(r1->checked, 0);
    EXPECT_EQ(r3->checked, 0);
    EXPECT_EQ(r3->state, CDuiCheckBase::Unchecked);
    EXPECT_EQ(r4->checked, 1) << "another panel";
    EXPECT_EQ(r5->checked, 1) << "disabled buttons are not touched";

    journal.clear();
    Click(r2, inR2);
    EXPECT_EQ(r2->checked, 1) << "a checked radio stays checked";
    // The click is reported although it changes no state.
    EXPECT_EQ(MessagesOf(L"r2"), (std::vector<UINT>{2}));

    r3->SetControlFocus(TRUE);
    journal.clear();
    EXPECT_TRUE(r3->OnKeyDown(' ', 1, 0));
    EXPECT_EQ(r3->checked, 1);
    EXPECT_EQ(r2->checked, 0);
    // One entry for two changed buttons: r3 reports its key press, and r2, unchecked by it, sends
    // nothing.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 4u);
    EXPECT_EQ(journal[0].lParam, 1);
}

TEST_F(DuiBasicControlsTest, TextButtonsReportPressAndClickAndDrawTheirLooks) {
    auto* tb = Get<CTextButton>(L"tb");
    // An unknown mode is refused and the one from the XML stays in force.
    EXPECT_EQ(tb->SetAttribute(L"mode", L"bold", TRUE), E_FAIL);
    EXPECT_EQ(tb->mode, CTextButton::ModeHoverBold);

    tb->OnMouseMove(0, CPoint(20, 125));
    EXPECT_EQ(tb->state, CTextButton::Hover);
    tb->OnLButtonDown(MK_LBUTTON_, CPoint(20, 125));
    tb->OnMouseMove(MK_LBUTTON_, CPoint(300, 290));
    tb->OnMouseMove(MK_LBUTTON_, CPoint(20, 125));
    EXPECT_EQ(tb->state, CTextButton::Pressed) << "moving back in keeps the pressed look";
    tb->OnLButtonUp(0, CPoint(300, 290));
    EXPECT_EQ(tb->state, CTextButton::Normal);
    Click(tb, CPoint(20, 125));
    // The first 1 is the press that was released outside and so brought no 2; the following 1 and
    // 2 are the complete click.
    EXPECT_EQ(MessagesOf(L"tb"), (std::vector<UINT>{1, 1, 2}));

    tb->SetControlDisable(TRUE);
    journal.clear();
    Click(tb, CPoint(20, 125));
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(tb->state, CTextButton::Disabled);

    // For widths 12, 20 and 40 the expected horizontal radius is half of the width less ten, (40 -
    // 10) / 2 = 15. At 80 it is 10, not 35, and the vertical radius is 10 throughout.
    const struct {
        int width;
        float rx;
        float ry;
    } pills[] = {{40, 15.0f, 10.0f}, {80, 10.0f, 10.0f}, {20, 5.0f, 10.0f}, {12, 1.0f, 10.0f}};
    for (const auto& pill : pills) {
        Gdiplus::PointF radii = CHashTagButton::PillRadii(pill.width);
        EXPECT_FLOAT_EQ(radii.X, pill.rx) << pill.width;
        EXPECT_FLOAT_EQ(radii.Y, pill.ry) << pill.width;
    }
    auto* tag = Get<CHashTagButton>(L"tag");
    // The tag covers x 100 to 140, so x 102 is inside the control but outside the pill and keeps
    // the white of the canvas.
    EXPECT_EQ(DrawAndRead(tag, 102, 132), 0xFFFFFFFFu) << "left of the pill";
    EXPECT_EQ(DrawAndRead(tag, 107, 132), 0xFF000000u) << "the black pill";
    tag->OnMouseMove(0, CPoint(110, 130));
    EXPECT_EQ(DrawAndRead(tag, 107, 132), 0xFFFFB600u) << "gold under the mouse";
}

TEST_F(DuiBasicControlsTest, LinkOpensOnlyWebTargetsAndOnlyFromItsText) {
    // Shared with the platform layer, so that the test can still read the lists after handing the
    // launcher over.
    auto launcher = std::make_shared<RecordingLauncher>();
    platform::SetProcessLauncher(launcher);
    auto* link = Get<CLinkButton>(L"link");
    EXPECT_TRUE(link->clickRect.IsRectEmpty()) << "nothing is clickable before the first drawing";
    // The drawing measures the text and sets clickRect; without it there would be nothing to click
    // below.
    DrawAndRead(link, 0, 0);
    EXPECT_EQ(link->clickRect.left, 10) << "\"center\" still draws at the left edge";
    EXPECT_LT(link->clickRect.right, 60);

    // Inside the control, which reaches to x 210, but beyond the text, which ends before 60: not
    // even a press is reported.
    Click(link, CPoint(150, 160));
    EXPECT_TRUE(journal.empty()) << "right of the text";
    CPoint onText(link->clickRect.left + 2, link->clickRect.CenterPoint().y);
    link->OnLButtonDown(MK_LBUTTON_, onText);
    link->OnLButtonUp(0, CPoint(150, 160));
    EXPECT_TRUE(launcher->opened.empty()) << "released outside";
    Click(link, onText);
    EXPECT_EQ(launcher->opened, (std::vector<std::string>{"https://example.com/"}));
    // One press released beside the text and one full click; the click to the right of the text
    // left no trace.
    EXPECT_EQ(MessagesOf(L"link"), (std::vector<UINT>{1, 1, 2}));

    // A program named by the skin is not started.
    folder.WriteFile("tool.sh", "#!/bin/sh\n");
    // Made executable so that a missing permission cannot be the reason why the script is not
    // started.
    std::filesystem::permissions(folder / "tool.sh", std::filesystem::perms::owner_all);
    link->href = platform::ToWide(folder / "tool.sh", CP_UTF8);
    // Both lists stay as they were: the path is neither started as a program nor passed on as a
    // target to open.
    Click(link, onText);
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_EQ(launcher->opened.size(), 1u);
}

// Two things are tracked apart: mouseOver for the whole control, which decides whether the title
// is drawn, and state, which turns to Hover over the title itself.
TEST_F(DuiBasicControlsTest, HideButtonShowsItsTitleOnlyUnderTheMouse) {
    auto* hide = Get<CHideButton>(L"hide");
    DrawAndRead(hide, 0, 0);
    ASSERT_FALSE(hide->clickRect.IsRectEmpty());
    EXPECT_GT(hide->clickRect.left, 230) << "10 pixels right of the label";
    CPoint onTitle(hide->clickRect.left + 3, hide->clickRect.CenterPoint().y);

    // Counts the pixels in the title's rectangle that are no longer white; each comparison adds 0
    // or 1. It draws anew on every call, so it shows the current mouse state.
    auto inkUnderTitle = [&] {
        duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
        hide->Draw(canvas.dc(), CRect(0, 0, 400, 300));
        int ink = 0;
        for (int x = hide->clickRect.left; x < hide->clickRect.right; ++x)
            for (int y = hide->clickRect.top; y < hide->clickRect.bottom; ++y)
                ink += canvas.At(x, y) != 0xFFFFFFFFu;
        return ink;
    };
    EXPECT_EQ(inkUnderTitle(), 0) << "only the label without the mouse";
    // Over the label, at the left end of the control: the title appears, but the state stays
    // Normal because the pointer is not on it.
    hide->OnMouseMove(0, CPoint(222, 160));
    EXPECT_EQ(hide->mouseOver, 1);
    EXPECT_GT(inkUnderTitle(), 10);
    EXPECT_EQ(hide->state, CHideButton::Normal);
    hide->OnMouseMove(0, onTitle);
    EXPECT_EQ(hide->state, CHideButton::Hover);
    hide->OnLButtonDown(MK_LBUTTON_, onTitle);
    hide->OnLButtonUp(0, onTitle);
    EXPECT_EQ(MessagesOf(L"hide"), (std::vector<UINT>{1, 2}));
    hide->OnMouseMove(0, CPoint(300, 290));
    EXPECT_EQ(hide->mouseOver, 0);
}

TEST_F(DuiBasicControlsTest, SliderJumpsDragsAndHoldsItsRange) {
    auto* sl = Get<CDuiSlider>(L"sl");
    EXPECT_EQ(sl->thumbWidth, 10) << "a quarter of the thumb strip";
    // The thumb is centred on its value: 10 + 200 * 50 / 100 = 110, less half the thumb width
    // gives 105.
    EXPECT_EQ(sl->thumbRect, CRect(105, 180, 115, 200));

    // The value is the share of the full width: (60 - 10) * 100 / 200 = 25.
    sl->OnLButtonDown(MK_LBUTTON_, CPoint(60, 190));
    EXPECT_EQ(sl->value, 25) << "a click on the track jumps";
    EXPECT_EQ(sl->thumbState, CDuiSlider::ThumbNormal) << "without a drag";
    sl->OnLButtonUp(0, CPoint(60, 190));
    // The jump is reported once, on the press, with the value in wParam; the release adds nothing.
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 5u);
    EXPECT_EQ(journal[0].wParam, 25u);

    journal.clear();
    // Read again after the jump, since the thumb has moved to the new value.
    CPoint onThumb = sl->thumbRect.CenterPoint();
    sl->OnMouseMove(0, onThumb);
    EXPECT_EQ(sl->thumbState, CDuiSlider::ThumbHover);
    sl->OnLButtonDown(MK_LBUTTON_, onThumb);
    EXPECT_EQ(sl->thumbState, CDuiSlider::ThumbDragging);
    // Far right of the slider, which ends at 210: the drag goes on outside the control and the
    // value stops at the maximum. The move to x 0 does the same at the other end.
    sl->OnMouseMove(MK_LBUTTON_, CPoint(390, 190));
    EXPECT_EQ(sl->value, 100);
    sl->OnMouseMove(MK_LBUTTON_, CPoint(395, 190));
    sl->OnMouseMove(MK_LBUTTON_, CPoint(0, 190));
    EXPECT_EQ(sl->value, 0);
    sl->OnLButtonUp(0, CPoint(0, 190));
    std::vector<WPARAM> values;
    for (const Delivered& d : journal)
        values.push_back(d.wParam);
    EXPECT_EQ(values, (std::vector<WPARAM>{100, 0})) << "an unchanged value sends nothing";

    // The thumb cell of the state and the fill up to the value.
    sl->SetValueFromPoint(110);
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    sl->SetUpdate(FALSE);
    sl->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    // Value 50 puts the thumb at x 105 to 115, so column 110 shows the thumb image; columns 50 and
    // 180 lie clear of it on either side and show the track.
    EXPECT_EQ(canvas.At(110, 182), ThumbCells[CDuiSlider::ThumbNormal]);
    ASSERT_NE(sl->image, nullptr);
    EXPECT_EQ(sl->imageWidth, 8);
    EXPECT_EQ(canvas.At(50, 190), 0xFFE07000u) << "filled part";
    EXPECT_EQ(canvas.At(180, 190), 0xFFC8C8C8u) << "track";

    // An empty range never divides by zero.
    sl->maxValue = 0;
    // With a maximum of 0 any point gives the value 0, and the thumb goes to the left edge of the
    // slider.
    EXPECT_EQ(sl->SetValueFromPoint(150), 0);
    sl->SetRect(10, 180, 210, 200);
    sl->SetUpdate(FALSE);
    sl->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    EXPECT_EQ(sl->thumbRect.left, 10);
}

// The value text is the title followed by the raw value. The percent sign is added when the
// maximum is 100, so 50 of 200 reads "50" and not "25%".
TEST_F(DuiBasicControlsTest, SliderTextShowsThePercentOnlyForAMaximumOfAHundred) {
    auto* sl = Get<CDuiSlider>(L"sl");
    EXPECT_EQ(sl->SetAttribute(L"show-text", L"true", FALSE), 0);
    sl->title = L"Vol ";
    EXPECT_EQ(sl->ValueText(), L"Vol 50%");
    sl->SetAttribute(L"max-value", L"200", FALSE);
    EXPECT_EQ(sl->ValueText(), L"Vol 50");
    sl->SetAttribute(L"max-value", L"100", FALSE);
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    sl->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    // Written for looking at; no check reads the picture.
    canvas.SavePng((QX_TEST_BINARY_DIR + "/slider_text.png").c_str());
    EXPECT_EQ(sl->SetAttribute(L"img-back", L"missing.png", FALSE), E_FAIL);
    EXPECT_EQ(sl->SetAttribute(L"frobnicate", L"1", FALSE), E_FAIL);
    // The value attribute moves the thumb where it is drawn, so that a press there takes the thumb.
    sl->SetAttribute(L"value", L"80", FALSE);
    // 10 + 200 * 80 / 100 - 5 = 165, already valid before the next drawing.
    EXPECT_EQ(sl->thumbRect.left, 165);
    sl->SetUpdate(FALSE);
    sl->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    EXPECT_EQ(canvas.At(170, 182), ThumbCells[CDuiSlider::ThumbNormal]) << "drawn where it is hit";
    sl->OnLButtonDown(MK_LBUTTON_, CPoint(170, 190));
    // A jump to x 170 would give 80 as well, so it is the dragging state that tells a grip from a
    // jump.
    EXPECT_EQ(sl->thumbState, CDuiSlider::ThumbDragging);
    EXPECT_EQ(sl->value, 80) << "a press on the thumb is no jump";
    sl->OnLButtonUp(0, CPoint(170, 190));
    // Moving the control by 10 moves the thumb by 10 at once, without a drawing in between.
    sl->SetRect(20, 180, 220, 200);
    EXPECT_EQ(sl->thumbRect.left, 175);
}

// An oversized column or row count is accepted with the answer 1 but cut to 64.
TEST_F(DuiBasicControlsTest, SelectBoxGridIsBounded) {
    auto* sel = Get<CSelectBox>(L"sel");
    EXPECT_EQ(sel->SetAttribute(L"col", L"3000", FALSE), 1);
    EXPECT_EQ(sel->SetAttribute(L"row", L"3000", FALSE), 1);
    EXPECT_EQ(sel->columns, 64);
    EXPECT_EQ(sel->rows, 64);
}

TEST_F(DuiBasicControlsTest, SelectBoxPicksCellsAndReportsTheirColour) {
    auto* sel = Get<CSelectBox>(L"sel");
    EXPECT_EQ(sel->colors.size(), 8u) << "the ninth item does not fit";
    // 101 x 50, 4 x 2: cells of 25 x 25 from x 0; the hover darkens only unselected cells.
    sel->OnMouseMove(0, CPoint(220 + 30, 180 + 30));
    EXPECT_EQ(sel->hoverCell, CPoint(1, 1));
    sel->OnLButtonDown(MK_LBUTTON_, CPoint(250, 210));
    EXPECT_EQ(sel->selectedCell, CPoint(1, 1));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].msg, 1u);
    EXPECT_EQ(journal[0].pick.kind, 1);
    // Cell (1, 1) of four columns is item 1 * 4 + 1 = 5, counted from 0: 00FFFF, reported with
    // full alpha. The pick is sent on the press; no release is needed.
    EXPECT_EQ(static_cast<DWORD>(journal[0].pick.color), 0xFF00FFFFu);

    journal.clear();
    sel->OnMouseMove(0, CPoint(250, 210));
    EXPECT_EQ(sel->hoverCell, CPoint(-1, -1)) << "no hover over the selected cell";
    sel->OnLButtonDown(MK_LBUTTON_, CPoint(250, 210));
    EXPECT_TRUE(journal.empty()) << "the selected cell again";

    // Puts the hover on the first cell, whose red FF becomes about 80 under the half-transparent
    // black; the blending is why Near is used below.
    sel->OnMouseMove(0, CPoint(225, 185));
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    sel->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    EXPECT_TRUE(Near(canvas.At(235, 195), 0xFF800000u)) << "red under half-black hover";
    EXPECT_TRUE(Near(canvas.At(280, 190), 0xFF0000FFu));
    EXPECT_TRUE(Near(canvas.At(220 + 37, 180 + 37), 0xFF00FFFFu)) << "inside the selected cell";
    // One pixel inside the cell border at 25, where the selected cell has its white frame; the
    // pixel checked before it, at 37, lies in the middle of the cell.
    EXPECT_TRUE(Near(canvas.At(220 + 26, 180 + 26), 0xFFFFFFFFu)) << "the selection frame";
    EXPECT_EQ(canvas.At(220, 180), 0xFF000000u) << "grid line";

    // A 102-pixel-wide box centres its grid one pixel in.
    sel->SetRect(220, 180, 322, 230);
    // Four cells of 25 take 100 of the 102 pixels and the rest is split, (102 - 100) / 2 = 1, so x
    // 220 is outside the grid and 221 is its first column.
    sel->OnMouseMove(0, CPoint(220, 190));
    EXPECT_EQ(sel->hoverCell, CPoint(-1, -1));
    sel->OnMouseMove(0, CPoint(221, 190));
    EXPECT_EQ(sel->hoverCell, CPoint(0, 0));
}

// Colour marks are taken out of the title. Once a text has marks, what stands before the first one
// is dropped, and so is what follows a line break up to the next mark; a text without marks is
// kept whole and has no runs.
TEST_F(DuiBasicControlsTest, TextSplitsColourRunsAndDrawsEachInItsColour) {
    const struct {
        const wchar_t* text;
        const wchar_t* title;
        size_t runs;
    } cases[] = {
        {L"<#FF0000>red<#00FF00>green", L"redgreen", 2},
        {L"abc<#FF0000>red", L"red", 1},
        {L"<#FF0000>one\ntwo<#0000FF>three", L"onethree", 2},
        {L"\u00e9t\u00e9 \u2603 plain", L"\u00e9t\u00e9 \u2603 plain", 0},
    };
    auto* txt = Get<CDuiText>(L"txt");
    for (const auto& c : cases) {
        txt->SetTitleText(c.text);
        EXPECT_EQ(txt->title, CString(c.title)) << platform::ToUtf8(CString(c.text)).GetString();
        EXPECT_EQ(txt->colorRuns.size(), c.runs);
    }

    txt->SetTitleText(L"<#FF0000>MMM<#0000FF>MMM");
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    txt->SetUpdate(FALSE);
    txt->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    canvas.SavePng((QX_TEST_BINARY_DIR + "/text_runs.png").c_str());
    int reds = 0;
    int blues = 0;
    for (int x = 10; x < 210; ++x)
        for (int y = 240; y < 264; ++y) {
            std::uint32_t pixel = canvas.At(x, y);
            int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            // The limits leave room for smoothed glyph edges: a pixel counts when its own channel
            // is strong and the other two are weak, which neither the white ground nor black text
            // meets.
            reds += r > 180 && g < 80 && b < 80;
            blues += b > 180 && r < 80 && g < 80;
        }
    EXPECT_GT(reds, 10);
    EXPECT_GT(blues, 10);
}

TEST_F(DuiBasicControlsTest, TextMarksTheFirstMaskAndScrollsAWrappedTextByTheWheel) {
    auto* txt = Get<CDuiText>(L"txt");
    // An empty colour is refused and does not switch hovering on.
    EXPECT_EQ(txt->SetAttribute(L"crhover", L"", FALSE), E_FAIL);
    EXPECT_EQ(txt->hoverOn, 0);
    EXPECT_EQ(txt->SetAttribute(L"crmark", L"FF00A000", FALSE), 1);
    txt->SetAttribute(L"mask", L"ab", FALSE);
    txt->SetTitleText(L"xxab ab");
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    txt->SetUpdate(FALSE);
    txt->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    int greens = 0;
    for (int x = 10; x < 210; ++x)
        for (int y = 240; y < 264; ++y) {
            std::uint32_t pixel = canvas.At(x, y);
            // Green must be strong and red weak; the white ground fails on its red of 255 and
            // black text on its green of 0.
            greens += ((pixel >> 8) & 0xFF) > 120 && ((pixel >> 16) & 0xFF) < 60;
        }
    EXPECT_GT(greens, 5);

    EXPECT_FALSE(txt->OnControlScroll(TRUE, 1, CPoint(20, 250), 1)) << "no bar, no scrolling";
    ASSERT_TRUE(duitest::WritePng(folder / "bar.png", 48, 36, [](int, int) { return 0xFF8080FFu; }));
    // Giving the bar image is what makes scrolling possible; the same wheel call was refused just
    // before.
    EXPECT_EQ(txt->SetAttribute(L"img-scroll", L"bar.png", FALSE), 0);
    txt->SetAttribute(L"mask", L"", FALSE);
    txt->SetRect(10, 240, 210, 264);
    CString longText;
    for (int i = 0; i < 30; ++i)
        longText += L"word ";
    txt->SetTitleText(longText);
    // The bar takes 8 of the 200 pixels, from x 202 to 210, so the text wraps at 192; one more is
    // allowed for rounding.
    EXPECT_LE(txt->GetTextWidth(), 192 + 1);
    EXPECT_GT(txt->MeasureContentHeight(), 24);
    EXPECT_TRUE(txt->scrollBar->IsVisible());
    EXPECT_EQ(txt->scrollBar->rect.left, 202);
    EXPECT_TRUE(txt->OnControlScroll(TRUE, 1, CPoint(20, 250), 3));
    // The position moves to 40 although 3 is passed as the last argument: that number does not
    // multiply the step.
    EXPECT_EQ(txt->scrollBar->currentPos, 40) << "one row per wheel event";
}

// The laid-out size is kept between paints; each thing it was measured from must measure it again.
TEST_F(DuiBasicControlsTest, TextMeasuresAgainWhenItsTextFontOrWidthChanges) {
    auto* txt = Get<CDuiText>(L"txt");
    txt->SetAttribute(L"mask", L"", FALSE);
    txt->SetRect(10, 240, 390, 264);
    txt->SetTitleText(L"ab");
    const int shortWidth = txt->GetTextWidth();
    // Asked twice with nothing changed, the width must come out the same.
    EXPECT_EQ(txt->GetTextWidth(), shortWidth);
    txt->SetTitleText(L"ab cd ef gh ij kl");
    const int longWidth = txt->GetTextWidth();
    EXPECT_GT(longWidth, shortWidth) << "new text";
    // Written straight into the field, with no setter that could announce it, so the next
    // measuring has to notice the change itself.
    txt->fontSize *= 2;
    const int largeWidth = txt->GetTextWidth();
    EXPECT_GT(largeWidth, longWidth + longWidth / 2) << "new font size";
    const int oneLine = txt->MeasureContentHeight();
    // A third of the measured width forces wrapping, so the height must grow and the width stay
    // within the new limit.
    txt->SetRect(10, 240, 10 + largeWidth / 3, 264);
    EXPECT_GT(txt->MeasureContentHeight(), oneLine) << "narrower: wrapped on more lines";
    EXPECT_LE(txt->GetTextWidth(), largeWidth / 3 + 1);
}

TEST_F(DuiBasicControlsTest, TheDialogDrawsEveryFamily) {
    Get<CDuiCheckButton>(L"chk")->OnMouseMove(0, CPoint(15, 15));
    Get<CTextButton>(L"tb")->OnMouseMove(0, CPoint(20, 125));
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    // Draws through the dialog and not control by control, so positions and nesting are checked
    // together.
    dialog->DrawControl(canvas.dc(), CRect(0, 0, 400, 300));
    canvas.SavePng((QX_TEST_BINARY_DIR + "/basic_controls.png").c_str());
    EXPECT_EQ(canvas.At(15, 20), CheckCells[CDuiCheckBase::UncheckedHover]);
    // r1 is unchecked although the XML checks it, because r3 comes later in its group; r3 shows
    // the checked cell at x 155, five pixels into the button.
    EXPECT_EQ(canvas.At(15, 55), CheckCells[CDuiCheckBase::Unchecked]);
    EXPECT_EQ(canvas.At(155, 55), CheckCells[CDuiCheckBase::Checked]);
}

} // namespace

} // namespace dui_basic_controls_test
