// The main skin's own dialogs, the skin picker and the tray menu load from the built QX.ui on the headless
// backend and hold the controls the program looks up by name; the confirmation boxes answer 1 from their OK
// button. Each one is saved as a PNG next to the test binary.

#include "dui/controls/DuiEdit.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DlgSkin.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowSurface.h"
#include "screens/OwnControls.h"
#include "screens/QXDlg.h"
#include "tests/screens/KeyScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace skin_dialogs_test {

namespace {

namespace fs = std::filesystem;
namespace headless = platform::headless;

// The skin is found from the module's place in the build tree: two steps up from the module file,
// then SET/QX.ui. SetUp relies on that upper folder being SYS, since it opens the skin as
// SYS/SET/QX.ui.
const fs::path kSkin = fs::path(QX_QUOTE_MODULE).parent_path().parent_path() / "SET" / "QX.ui";

// Paints what is pending first: a dialog draws on its first paint, not on showing.
bool SavePng(CWnd* window, const wchar_t* name) {
    window->UpdateWindow();
    headless::PumpMessages();
    return headless::SaveWindowPng(window->GetSafeHwnd(),
                                   std::string((QX_TEST_BINARY_DIR + "/skin-").c_str()) + platform::ToUtf8(name).GetString() + ".png");
}

// One dialog of the skin: its name, the controls that must be found in it, and whether its OK
// button is expected to end a modal run with 1. Only entries with answersOk set take part in the
// confirmation test.
struct DialogCase {
    const wchar_t* xml;
    std::vector<const wchar_t*> controls;
    bool answersOk;
};

const DialogCase kDialogs[] = {
    {L"dlg_CloseWindow", {L"button.ok", L"button.cancel", L"button.close"}, true},
    {L"dlg_ErrMsgBox", {L"button.ok", L"button.cancel"}, true},
    {L"dlg_saveCustomView", {L"edit.customview.name", L"button.ok", L"button.cancel"}, false},
    {L"dlg_loadCustomView", {L"combo.customview.list", L"loadcustom.ok", L"button.cancel"}, false},
    {L"dlg_news", {L"view_newsbody", L"button.close"}, false},
};

// A timer callback gets no argument of the caller's, so the name of the dialog to press goes
// through this global. It must be set before the timer starts.
const wchar_t* g_pressOkIn = nullptr;

// Runs inside the modal loop: presses the OK button of the dialog under test as a click does.
void PressOk(HWND, UINT, UINT_PTR timerId, DWORD) {
    // The timer may fire before the modal dialog exists or has its window. The callback then
    // returns with the timer still running and tries again 10 ms later. Once the dialog is there,
    // the timer is killed before the press, so OK is pressed once.
    CDlgBase* dialog = DuiSystem::Instance()->GetDuiDialogByName(g_pressOkIn);
    if (!dialog || !dialog->GetSafeHwnd())
        return;
    ::KillTimer(nullptr, timerId);
    CControlBase* ok = dialog->GetControl(L"button.ok");
    ASSERT_NE(ok, nullptr);
    // The button is told apart by its control id, which the dialog gets as the message number,
    // with the button-up event as the first parameter.
    dialog->OnMessage(static_cast<UINT>(ok->id), CControlBase::MSG_BUTTON_UP, 0, 0);
}

// Sets up the whole dialog system on the built skin for each test and takes it down again, so that
// no dialog, control creator or path is carried from one test to the next.
class SkinDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kSkin));
        platform::gdi::InstallWindowDCs();
        // Three steps up from QX.ui is the folder that holds SYS. The path given to Init below is
        // relative to it, so the platform path has to be set first.
        DuiSystem::SetPlatformPath(CString((kSkin.parent_path().parent_path().parent_path().string() + "/").c_str()));
        DuiSystem::Instance()->Init(L"ZLMANN", nullptr, nullptr, 0, L"SYS/SET/QX.ui", 1116, 102, L"");
        // The own tags must be known before the first dialog is loaded, as a tag without a creator
        // gives no control.
        RegisterOwnControls(*DuiSystem::Instance());
    }
    void TearDown() override {
        // Dialogs go first, while the system they were made by is still there; the path and the
        // window DC factory are reset only after the system is released.
        DuiSystem::Instance()->DestroyDialogsAndHandlers();
        DuiSystem::Release();
        DuiSystem::SetPlatformPath(L"");
        platform::SetWindowDCFactory(nullptr);
    }
    // Opens a dialog without a modal loop: the last argument FALSE leaves the test in control.
    // Pumping lets the pending show and paint messages run. Returns null when the dialog can't be
    // made, which the callers check.
    CDlgBase* Open(const wchar_t* xml) {
        CDlgBase* dialog = DuiSystem::Instance()->CreateDuiDialog(xml, nullptr, L"", FALSE);
        if (dialog) {
            dialog->ShowWindow(SW_SHOW);
            headless::PumpMessages();
        }
        return dialog;
    }
};

TEST_F(SkinDialogsTest, EachDialogLoadsWithTheControlsTheProgramLooksUp) {
    for (const DialogCase& entry : kDialogs) {
        SCOPED_TRACE(platform::ToUtf8(entry.xml).GetString());
        CDlgBase* dialog = Open(entry.xml);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(DuiSystem::Instance()->GetDuiDialogByName(entry.xml), dialog) << "found by its name";
        for (const wchar_t* name : entry.controls)
            EXPECT_TRUE(dialog->GetControl(name) || dialog->GetBaseControl(name)) << platform::ToUtf8(name).GetString();
        EXPECT_TRUE(SavePng(dialog, entry.xml));
        // Removed before the next entry opens; the pump then handles what the removal left in the
        // queue.
        DuiSystem::Instance()->RemoveDuiDialog(dialog);
        headless::PumpMessages();
    }
}

TEST_F(SkinDialogsTest, TheConfirmationsAnswerOneFromTheirOkButton) {
    for (const DialogCase& entry : kDialogs) {
        if (!entry.answersOk)
            continue;
        SCOPED_TRACE(platform::ToUtf8(entry.xml).GetString());
        g_pressOkIn = entry.xml;
        ::SetTimer(nullptr, 0, 10, &PressOk);
        // Blocks in the modal loop, which is also what delivers the timer to PressOk. The result
        // is the code the OK button ends the dialog with.
        EXPECT_EQ(DuiSystem::Instance()->ShowDuiDialog(entry.xml, nullptr, L"", TRUE), 1);
    }
}

// Escape closes a dialog as its close button does; Enter presses its default button. Each key goes in through
// the window layer once the dialog has the keyboard.
TEST_F(SkinDialogsTest, EscapeClosesEachDialogAndEnterPressesItsDefaultButton) {
    // A dialog, the key sent to it, and the result its modal run must return. Escape gives
    // IDCANCEL throughout, and Enter gives 1 in the dialogs tested with it.
    struct KeyCase {
        const wchar_t* xml;
        UINT key;
        int result;
    };
    const KeyCase cases[] = {
        {L"dlg_CloseWindow", VK_ESCAPE, IDCANCEL},  {L"dlg_CloseWindow", VK_RETURN, 1},
        {L"win_memberCenter", VK_ESCAPE, IDCANCEL}, {L"dlg_news", VK_ESCAPE, IDCANCEL},
        {L"dlg_main_force", VK_ESCAPE, IDCANCEL},   {L"dlg_saveCustomView", VK_ESCAPE, IDCANCEL},
        {L"dlg_memberNormal", VK_ESCAPE, IDCANCEL}, {L"dlg_memberOtp", VK_ESCAPE, IDCANCEL},
        {L"dlg_saveCustomView", VK_RETURN, 1},
    };
    for (const KeyCase& entry : cases) {
        SCOPED_TRACE(platform::ToUtf8(entry.xml).GetString());
        // Looked up by name at each call rather than kept as a pointer: the dialog comes into
        // being only inside ShowDuiDialog below.
        auto dialog = [&] { return DuiSystem::Instance()->GetDuiDialogByName(entry.xml); };
        keyscript::KeyScript script(dialog);
        // A dialog with an edit has the keyboard in it: the key comes from the edit's own window then.
        script.Then(
            [&] {
                const HWND focus = ::GetFocus();
                return dialog() && (focus == dialog()->GetSafeHwnd() || ::IsChild(dialog()->GetSafeHwnd(), focus));
            },
            [&] { keyscript::KeyScript::Press(entry.key); });
        // The script has to be started before the modal call, which doesn't return until the key
        // has closed the dialog.
        script.Start();
        EXPECT_EQ(DuiSystem::Instance()->ShowDuiDialog(entry.xml, nullptr, L"", TRUE), entry.result);
        // Shows that the script really sent its key, so that the result above can't come from a
        // dialog that closed for another reason.
        EXPECT_TRUE(script.Done());
    }
}

TEST_F(SkinDialogsTest, TheMessageBoxAnswersEnterAndEscape) {
    CDlgBase* host = Open(L"dlg_CloseWindow");
    ASSERT_NE(host, nullptr);
    // The last argument of DuiMessageBox below is the box type: 1 is MB_OKCANCEL, so the box has a
    // cancel answer for Escape to give as well as OK for Enter.
    for (const auto& [key, answer] : {std::pair{VK_RETURN, IDOK}, std::pair{VK_ESCAPE, IDCANCEL}}) {
        auto box = [] { return DuiSystem::Instance()->GetDuiDialogByName(L"dlg_msgbox"); };
        keyscript::KeyScript script(box);
        script.Then([&] { return box() && ::GetFocus() == box()->GetSafeHwnd(); },
                    [key] { keyscript::KeyScript::Press(key); });
        script.Start();
        EXPECT_EQ(host->DuiMessageBox(host, L"確認?", L"訊息通知", 1), answer) << key;
        EXPECT_TRUE(script.Done());
    }
}

// The wrong-password box, closed by Enter, hands the keyboard back to the edit the user typed in under it.
TEST_F(SkinDialogsTest, AMessageBoxClosedByEnterGivesTheKeyboardBackToTheEditUnderIt) {
    // Makes the dialogs as CQXDlg, the program's own dialog class, instead of the library's
    // default. It has to be installed before Open so that the host is one too.
    struct : IDuiDialogBuilder {
        CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
            return new CQXDlg(templateId, parent, flag);
        }
    } builder;
    DuiSystem::SetDialogBuilder(&builder);
    // Takes the builder out again however the test ends, also when an ASSERT returns early. It is
    // declared after the builder, so it runs while the builder still exists.
    const struct Reset {
        ~Reset() { DuiSystem::SetDialogBuilder(nullptr); }
    } reset;
    CDlgBase* host = Open(L"dlg_saveCustomView");
    ASSERT_NE(host, nullptr);
    auto* edit = dynamic_cast<CDuiEdit*>(host->GetControl(L"edit.customview.name"));
    ASSERT_NE(edit, nullptr);
    host->SetFocusControl(edit);
    // Half of the word is typed before the box and half after it. The final "myview" shows that
    // the edit has the keyboard again, and that its text was neither lost nor selected and
    // overwritten.
    keyscript::KeyScript::Type(L"my");
    headless::PumpMessages();
    auto box = [] { return DuiSystem::Instance()->GetDuiDialogByName(L"dlg_msgbox"); };
    keyscript::KeyScript script(box);
    script.Then([&] { return box() && ::GetFocus() == box()->GetSafeHwnd(); },
                [] { keyscript::KeyScript::Press(VK_RETURN); });
    script.Start();
    // MB_ICONERROR sets only the icon, so the box has the plain OK button and Enter answers IDOK.
    EXPECT_EQ(host->DuiMessageBox(host, L"名稱重複", L"訊息通知", MB_ICONERROR), IDOK);
    EXPECT_TRUE(script.Done());
    headless::PumpMessages();
    keyscript::KeyScript::Type(L"view");
    headless::PumpMessages();
    EXPECT_EQ(edit->title, L"myview");
}

// Escape closes the skin picker (a popup) whether its dialog has the keyboard or the picker, once clicked, has it.
TEST_F(SkinDialogsTest, EscapeClosesTheOpenPopup) {
    CDlgBase* host = Open(L"dlg_CloseWindow");
    ASSERT_NE(host, nullptr);
    for (const bool pickerHasKeyboard : {false, true}) {
        SCOPED_TRACE(pickerHasKeyboard ? "the picker has the keyboard" : "its dialog has the keyboard");
        auto* picker = new CDlgSkin;
        picker->LoadXmlFile(DuiSystem::Instance()->GetXmlFile(L"dlg_skin"));
        // The handle expires when the picker is destroyed. The picker may go while messages are
        // pumped, so later checks ask the handle before they touch the pointer.
        auto alive = picker->GetLifeHandle();
        ASSERT_TRUE(host->OpenDlgPopup(picker, CRect(20, 20, 300, 200), 1025, FALSE));
        // SW_SHOWNA shows the picker without activating it, which leaves the keyboard with the
        // host; SW_SHOW gives it to the picker. The focus check below confirms the starting point
        // before the key is sent.
        picker->ShowWindow(pickerHasKeyboard ? SW_SHOW : SW_SHOWNA);
        headless::PumpMessages();
        ASSERT_FALSE(alive.expired());
        ASSERT_EQ(::GetFocus(), pickerHasKeyboard ? picker->GetSafeHwnd() : host->GetSafeHwnd());
        headless::KeyPress(VK_ESCAPE);
        // Closing may take several rounds of messages. The limit of 100 turns a picker that stays
        // open into a failed check instead of an endless loop.
        for (int i = 0; i < 100 && !alive.expired(); ++i)
            headless::PumpMessages();
        EXPECT_TRUE(alive.expired()) << "the picker is still open";
        // The same host serves both passes, so an Escape that went through to it would also spoil
        // the second one.
        ASSERT_TRUE(::IsWindowVisible(host->GetSafeHwnd())) << "the Escape closed the dialog too";
    }
}

TEST_F(SkinDialogsTest, TheSkinPickerSwitchesBetweenItsPictureAndColourPages) {
    CDlgBase* host = Open(L"dlg_CloseWindow");
    ASSERT_NE(host, nullptr);
    auto* picker = new CDlgSkin;
    picker->LoadXmlFile(DuiSystem::Instance()->GetXmlFile(L"dlg_skin"));
    ASSERT_TRUE(picker->Create(host, CRect(20, 20, 30, 30), 1025));
    auto alive = picker->GetLifeHandle();
    picker->ShowWindow(SW_SHOW);
    headless::PumpMessages();

    for (const wchar_t* name : {L"skin.button.image", L"skin.button.color", L"skin.pic.select", L"skin.box.image",
                                L"skin.box.color", L"skin.button.customize"})
        ASSERT_NE(picker->GetControl(name), nullptr) << platform::ToUtf8(name).GetString();
    EXPECT_TRUE(picker->GetControl(L"skin.box.image")->GetVisible()) << "opens on the picture page";
    EXPECT_FALSE(picker->GetControl(L"skin.box.color")->GetVisible());
    EXPECT_TRUE(SavePng(picker, L"dlg_skin-pictures"));

    // A copy taken before the click, since the marker's own rectangle changes when the page does:
    // its left edge must move by 40.
    const CRect marker = picker->GetControl(L"skin.pic.select")->GetRect();
    picker->OnMessage(static_cast<UINT>(picker->GetControl(L"skin.button.color")->id), CControlBase::MSG_BUTTON_UP, 0,
                      0);
    headless::PumpMessages();
    EXPECT_TRUE(picker->GetControl(L"skin.box.color")->GetVisible());
    EXPECT_FALSE(picker->GetControl(L"skin.box.image")->GetVisible());
    EXPECT_EQ(picker->GetControl(L"skin.pic.select")->GetRect().left, marker.left + 40) << "marker under the button";
    EXPECT_TRUE(SavePng(picker, L"dlg_skin-colours"));

    // The picker is destroyed by closing, so from here on only the life handle may be used.
    picker->CloseWindow();
    headless::PumpMessages();
    EXPECT_TRUE(alive.expired());
}

TEST_F(SkinDialogsTest, TheTrayMenuLoadsItsItems) {
    CDlgBase* host = Open(L"dlg_CloseWindow");
    ASSERT_NE(host, nullptr);
    auto* menu = new CDuiMenu(DuiSystem::Instance()->ResolveFontFace(L""), 14, 0);
    // The host is set as parent before the menu is loaded and shown.
    menu->SetParentObject(host);
    ASSERT_TRUE(menu->LoadXmlFile(L"menu_tray", host, 100, 100, 0x414));
    auto alive = menu->GetLifeHandle();
    for (const wchar_t* name : {L"menuitem_tray.show", L"menuitem_tray.exit"})
        EXPECT_NE(menu->GetControl(name), nullptr) << platform::ToUtf8(name).GetString();
    menu->ShowWindow(SW_SHOW);
    headless::PumpMessages();
    EXPECT_TRUE(SavePng(menu, L"menu_tray"));
    // The menu can already be gone after the messages were pumped, and the pointer would then be
    // stale, so it is closed only if the handle says it lives.
    if (!alive.expired())
        menu->CloseWindow();
    headless::PumpMessages();
}

} // namespace

} // namespace skin_dialogs_test
