// The consent page and the patch-notes board, run modally from the main skin on the headless backend, with
// a script of the user's steps played from a thread timer while each dialog runs.

#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/DuiText.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "screens/DuiHandlerBillborad.h"
#include "screens/DuiHandlerLicense.h"
#include "tests/net/RequestTestSupport.h"

#include <functional>
#include <regex>

namespace consent_and_board_test {

namespace {

namespace fs = std::filesystem;

// The steps of a script, each tried on every timer tick until it answers true.
std::vector<std::function<bool()>> g_steps;
// Index of the step to play next; once it equals the size of g_steps the script is over and
// further ticks do nothing.
std::size_t g_next = 0;

// A step's click pumps messages, and on a slow machine the next tick is already due among them: a step never
// runs inside another, or one click would be played twice.
void PlayScript(HWND, UINT, UINT_PTR, DWORD) {
    static bool playing = false;
    if (playing || g_next >= g_steps.size())
        return;
    playing = true;
    // A step that answers false is run again in full on a later tick, so a bare condition serves
    // as a wait, and whatever a step does before answering false is done once per try.
    if (g_steps[g_next]())
        ++g_next;
    playing = false;
}

// Sets up a fresh DuiSystem and script timer around each test. The test body fills g_steps and
// then blocks in a screen's Run(), so everything the user does has to come from the timer.
class ScreenTest : public reqtest::RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        platform::gdi::InstallWindowDCs();
        DuiSystem::SetDialogBuilder(nullptr);
        DuiSystem::SetPlatformPath(CString(platform::GetProgramFolder().c_str()) + L"/");
        system = new DuiSystem(nullptr, nullptr, 0, L"./SYS/SET/QX.ui", 1116, 102, L"");
        // The script lives in globals shared by the tests. The tests assign g_steps themselves but
        // not g_next, so this reset is what makes each script start at its first step.
        g_steps.clear();
        g_next = 0;
        // With no window the id argument is ignored and the system picks one, so the returned id
        // has to be kept for KillTimer.
        timer = ::SetTimer(nullptr, 0, 20, &PlayScript);
    }
    void TearDown() override {
        ::KillTimer(nullptr, timer);
        // The steps hold references to locals of the test body, which has returned by now; the
        // timer is stopped first so that no tick can call them.
        g_steps.clear();
        // Uses the system pointer, so it has to come before Release().
        system->DestroyDialogsAndHandlers();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        RequestTest::TearDown();
    }

    static CDlgBase* Dialog() { return DuiSystem::Instance()->GetDuiDialog(0); }
    static CControlBase* Control(const wchar_t* name) {
        CDlgBase* dialog = Dialog();
        return dialog ? dialog->GetControl(name) : nullptr;
    }
    // A real click in the middle of the control.
    static bool ClickOn(const wchar_t* name) {
        // Looked up at each try: a control that is not there yet gives false, and the script tries
        // the click again. True means only that the mouse events were sent, not that the control
        // reacted.
        CControlBase* control = Control(name);
        if (!control)
            return false;
        CPoint point = control->GetRect().CenterPoint();
        Dialog()->ClientToScreen(&point);
        platform::headless::MouseMove(point);
        platform::headless::PumpMessages(100);
        platform::headless::MouseDown(point);
        platform::headless::PumpMessages(100);
        platform::headless::MouseUp(point);
        return true;
    }
    // A missing dialog or control counts as not enabled, so a step can wait on this from before
    // the page opens.
    static bool Enabled(const wchar_t* name) {
        CControlBase* control = Control(name);
        return control && !control->disabled;
    }
    // The raw file text, which shows the order of the keys; ReadUpdateNote gives only single
    // values.
    std::string UpdateNoteText() const { return folder.Read("USER/UPDATE/UpdateNote.ini"); }

    DuiSystem* system{nullptr};
    UINT_PTR timer{0};
};

TEST_F(ScreenTest, AShortDisclaimerCanBeAcceptedAtOnceAndTheAcceptanceIsRecorded) {
    VXP::GetVXPInfo().disclaimerContent = L"投資一定有風險，請審慎評估。";
    ASSERT_TRUE(CDuiHandlerLicense::ConsentNeeded());
    std::wstring shown;
    g_steps = {[&] { return Enabled(L"license.ok"); },
               [&] {
                   // Paints what is pending first, so that the screenshot shows the finished page.
                   Dialog()->UpdateWindow();
                   platform::headless::SaveWindowPng(Dialog()->GetSafeHwnd(),
                                                     std::string(QX_TEST_BINARY_DIR) + "/consent-page.png");
                   // Copied before the click, since accepting ends the page and its controls with
                   // it.
                   shown = static_cast<CControlBaseFont*>(Control(L"license.note"))->title.GetString();
                   return ClickOn(L"license.ok");
               }};
    EXPECT_EQ(CDuiHandlerLicense::Run(), 1);
    EXPECT_EQ(shown, L"投資一定有風險，請審慎評估。");
    EXPECT_FALSE(CDuiHandlerLicense::ConsentNeeded()) << "the next start skips the page";
    EXPECT_EQ(reqtest::Utf8(ReadUpdateNote(L"VerInfo", L"licenseCheck")), "1");
    const std::string evidence = reqtest::Utf8(ReadUpdateNote(L"VerInfo", L"Evidence"));
    // The whole value has to match, for example "同意風險預告書的時間 2030-01-02-09點05分07秒", with each
    // number padded to its full width.
    EXPECT_TRUE(
        std::regex_match(evidence, std::regex("同意風險預告書的時間 \\d{4}-\\d\\d-\\d\\d-\\d\\d點\\d\\d分\\d\\d秒")))
        << evidence;
    const std::string file = UpdateNoteText();
    EXPECT_LT(file.find("licenseCheck"), file.find("Evidence")) << "licenseCheck is written first";
}

TEST_F(ScreenTest, ALongDisclaimerKeepsAcceptDisabledUntilReadToItsEnd) {
    CString text;
    // The joined clauses have to stay longer than the note can show at once; a text that fits is
    // accepted straight away, as in the test above.
    for (int i = 1; i <= 60; ++i)
        text.AppendFormat(L"第%d條 交易風險說明，請詳細閱讀。", i);
    VXP::GetVXPInfo().disclaimerContent = text;
    int ticksWhileDisabled = 0;
    bool enabledBeforeEnd = false;
    g_steps = {[&] {
                   // Gathers over all ticks, so a single tick with the button enabled is
                   // remembered even if it is disabled again later.
                   enabledBeforeEnd |= Enabled(L"license.ok");
                   return ++ticksWhileDisabled >= 40; // two pages of the page's 500 ms timer
               },
               [&] {
                   auto* note = static_cast<CDuiText*>(Control(L"license.note"));
                   // Moves to the very end of the text, as a reader would. The button need not
                   // follow at once, so the next step waits for it before the click.
                   note->scrollBar->SetScrollCurrentPos(note->scrollBar->maxRange);
                   return true;
               },
               [&] { return Enabled(L"license.ok"); }, [&] { return ClickOn(L"license.ok"); }};
    EXPECT_EQ(CDuiHandlerLicense::Run(), 1);
    EXPECT_FALSE(enabledBeforeEnd);
}

TEST_F(ScreenTest, LeavingAsksFirstAndCancelKeepsThePageOpenAndUnchanged) {
    VXP::GetVXPInfo().disclaimerContent.Empty();
    // Given in order through `asked`: the first exit click gets IDCANCEL and the page stays, the
    // second gets IDOK and Run returns 7.
    std::vector<int> answers{IDCANCEL, IDOK};
    int asked = 0;
    std::wstring skinText;
    bool stillOpen = false;
    auto box = [&](const CString& question, UINT type) {
        EXPECT_EQ(question, L"確認是否要離開程式");
        EXPECT_EQ(type, 0x11u);
        return answers[static_cast<std::size_t>(asked++)];
    };
    g_steps = {[&] {
                   skinText = static_cast<CControlBaseFont*>(Control(L"license.note"))->title.GetString();
                   return ClickOn(L"license.exit");
               },
               [&] {
                   // Noted before the second click, which is the one that closes the page.
                   stillOpen = Dialog() && ::IsWindowVisible(Dialog()->GetSafeHwnd());
                   return ClickOn(L"license.exit");
               }};
    EXPECT_EQ(CDuiHandlerLicense::Run(box), 7);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(stillOpen);
    EXPECT_NE(skinText.find(L"證券及期貨交易均有風險"), std::wstring::npos) << "an empty disclaimer keeps the skin's";
    EXPECT_TRUE(CDuiHandlerLicense::ConsentNeeded());
    EXPECT_EQ(UpdateNoteText().find("Evidence"), std::string::npos);
}

// Sends a named DUI message to the handlers, as the main window's broadcast does; the note stays the sender's.
void Broadcast(const wchar_t* name, const CString* text) {
    // The text travels as a bare pointer inside an integer. The notes sent below are temporaries
    // that die at the end of their statement, so a receiver that keeps the text needs its own
    // copy.
    DuiSystem::Instance()->BroadcastDuiMessage(0, name, 0, reinterpret_cast<WPARAM>(text), 0);
}
// Takes temporaries, whose address a caller could not pass directly; a nullptr argument still
// picks the pointer overload.
void Broadcast(const wchar_t* name, const CString& text) {
    Broadcast(name, &text);
}

TEST_F(ScreenTest, TheBoardShowsTheNewestSevenNotesAndClosesAfterTheEndMark) {
    std::vector<std::wstring> lines;
    std::wstring firstLine;
    g_steps = {[&] {
        Broadcast(L"AddPatchNode", nullptr); // nothing to show, nothing to free
        // Six notes and the opening line fill the seven lines. Note 8 then pushes the opening line
        // out, leaving notes 2 to 8, so lines[0] holds note 2 and lines[6] note 8.
        for (int i = 2; i <= 7; ++i)
            Broadcast(L"AddPatchNode", CString(L"note ") + CString(std::to_wstring(i).c_str()));
        firstLine = static_cast<CControlBaseFont*>(Control(L"PatchNote.Line1"))->title.GetString();
        Broadcast(L"AddPatchNode", CString(L"note 8"));
        for (int i = 1; i <= 7; ++i) {
            CString name;
            name.Format(L"PatchNote.Line%d", i);
            lines.push_back(static_cast<CControlBaseFont*>(Control(name))->title.GetString());
        }
        // Sent only after the lines are read, because the end mark lets the board close.
        Broadcast(L"EndPatchNode", nullptr);
        return true;
    }};
    CDlgBase* kept = nullptr;
    EXPECT_EQ(CDuiHandlerBillborad::Run([&](CDlgBase* dialog) { kept = dialog; }, {20, 60000}), 1);
    EXPECT_EQ(kept, nullptr) << "the application forgets the board once it ends";
    // Stops the test here if the script did not collect all lines, since the loop below indexes
    // seven of them.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(firstLine.find(L"報價主機連線中......."), std::wstring::npos)
        << "six notes (and a null one) keep it first";
    EXPECT_TRUE(std::regex_search(reqtest::Utf8(CString(firstLine.c_str())),
                                  std::regex("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d 報價主機")));
    for (int i = 0; i < 7; ++i)
        EXPECT_NE(lines[static_cast<std::size_t>(i)].find(L"note " + std::to_wstring(i + 2)), std::wstring::npos) << i;
}

TEST_F(ScreenTest, TheBoardStopsWaitingForAnEndMarkThatNeverComes) {
    // No script is set, so the timer plays nothing and no end mark is sent; the board has to end
    // by itself, with the same result as after a mark.
    EXPECT_EQ(CDuiHandlerBillborad::Run({}, {20, 100}), 1);
}

} // namespace

} // namespace consent_and_board_test
