// The program's own update skin, as the build zips it: its index, dialogs, images and the message box.

#include "dui/core/ControlBaseFont.h"
#include "dui/core/ControlFactory.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/gdi/Gdiplus.h"

#include "tests/dui/DuiTestSupport.h"
#include "tests/screens/KeyScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace patch_skin_test {

namespace {

// The program folder the build lays the skin out in.
CString ProgramFolder() {
    // Three parent steps drop the archive's name and two folders: from root/SYS/SET/Patch.ui they
    // give root/SYS/SET, root/SYS and root. The slash is put back because parent_path leaves none
    // at the end and SetUp's relative name is meant to follow it.
    std::filesystem::path skin(QX_PATCH_SKIN);
    return platform::FromUtf8(skin.parent_path().parent_path().parent_path().string()) + L"/";
}

class PatchSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The platform path is set before the scope exists, because the scope is given the skin by
        // a name relative to the program folder.
        DuiSystem::SetPlatformPath(ProgramFolder());
        system = std::make_unique<SystemScope>(L".\\SYS\\SET\\Patch.ui", 1028);
    }
    void TearDown() override {
        // The builder is unset first: it is a pointer to an object on a test's stack, gone by the
        // time this runs. Dialogs and handlers go next, while the system that holds them still
        // exists.
        DuiSystem::SetDialogBuilder(nullptr);
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
        // The path is static and outlives the fixture, so it is emptied again for the tests that
        // follow in the same process.
        DuiSystem::SetPlatformPath(L"");
    }
    std::unique_ptr<SystemScope> system;
};

TEST_F(PatchSkinTest, ReadsTheZippedIndexWithMixedCaseMembers) {
    DuiSystem* dui = system->get();
    ASSERT_TRUE(dui->HasSkinArchive());
    EXPECT_EQ(dui->GetString(L"APP_NAME"), L"QX");
    EXPECT_EQ(dui->GetString(L"PATCH_TITLE"), L"QX 檔案更新");
    EXPECT_EQ(dui->GetConfig(L"appMutex"), L"ZLM") << "the name a second start addresses";
    for (const wchar_t* name : {L"dlg_patch", L"dlg_msgbox", L"dlg_msgbox_update_exe"}) {
        DuiXmlDocument document;
        ASSERT_TRUE(dui->LoadXmlFile(document, name)) << platform::ToUtf8(name).GetString();
        // The index entry and the dialog's own name attribute have to agree; an entry that led to
        // another dialog's file would load but fail here.
        EXPECT_EQ(document.Child(L"dlg").attr(L"name"), name);
    }
    for (const wchar_t* image : {L"IDB_TRAY_ICON", L"IDB_ICON_ERROR", L"IDB_ICON_QUESTION", L"IDB_ICON_WARN",
                                 L"IDB_ICON_INFO", L"IDB_ICON_CHECK", L"IDB_BTN_CLOSE", L"IDB_BTN_NORMAL"}) {
        Gdiplus::Image* loaded = nullptr;
        EXPECT_TRUE(dui->LoadImageFile(dui->GetSkin(image), FALSE, loaded)) << platform::ToUtf8(image).GetString();
        // The loaded image is handed over as a raw pointer, and the test owns it from here. After
        // a failed load the pointer may still be null, hence the test for null before the width is
        // read.
        std::unique_ptr<Gdiplus::Image> owned(loaded);
        EXPECT_GT(loaded ? loaded->GetWidth() : 0u, 0u);
    }
    DuiFontInfo font;
    ASSERT_TRUE(dui->GetFont(L"font.title", font));
    EXPECT_EQ(font.style, DuiFontInfo::Bold);
}

TEST_F(PatchSkinTest, TheUpdateDialogHasItsNoteLinesAndCloseButton) {
    CDlgBase* dialog = (*system)->CreateDuiDialog(L"dlg_patch", nullptr, L"", FALSE);
    ASSERT_NE(dialog, nullptr);
    // The names run from PatchNote.Line1 to PatchNote.Line7, and a gap in the numbering fails with
    // its line number.
    for (int line = 1; line <= 7; ++line) {
        CString name;
        name.Format(L"PatchNote.Line%d", line);
        EXPECT_NE(dialog->GetControl(name), nullptr) << line;
    }
    EXPECT_NE(dialog->GetBaseControl(L"Patch.btn.close"), nullptr);
    // The cast is unchecked: the skin must declare win.caption as a control derived from
    // CControlBaseFont. A null result stays null through the cast, so the assertion after it still
    // catches a missing caption.
    auto* caption = static_cast<CControlBaseFont*>(dialog->GetBaseControl(L"win.caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->title, L"QX 檔案更新");
}

// Presses the visible "button.yes" once the box runs, and keeps what it saw.
class PressingDialog : public CDlgBase {
public:
    using CDlgBase::CDlgBase;
    // The base class runs first, so that the groups looked up afterwards exist and have their
    // visibility set. Pressing yes from in here answers the box without any input from outside,
    // which lets DuiMessageBox return.
    BOOL OnInitDialog() override {
        BOOL result = CDlgBase::OnInitDialog();
        for (int n = 0; n <= 9; ++n) {
            CString group;
            group.Format(L"msgbox.type.%d", n);
            if (CControlBase* found = GetControl(group)) {
                // Three states result: -1, filled in by the test, stays where the skin has no such
                // group, 0 is a hidden group and 1 a visible one.
                shown[n] = found->visible;
                if (found->visible)
                    if (CControlBase* yes = found->GetControl(L"button.yes"))
                        yes->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
            }
        }
        // The records are copied because the dialog is gone once DuiMessageBox returns, and the
        // test reads them after that.
        records = attributeRecords;
        return result;
    }
    // Static, since the box is created and removed inside DuiMessageBox and the test never holds a
    // pointer to it. The values last from box to box, so a test resets them before it opens one.
    static inline int shown[10];
    static inline std::vector<AttributeRecord> records;
};

struct PressingBuilder : IDuiDialogBuilder {
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        // The builder keeps no pointer to the dialog; whoever asked for it has to dispose of it.
        return new PressingDialog(templateId, parent, flag);
    }
};

TEST_F(PatchSkinTest, MessageBoxShowsTheButtonGroupAndIconOfItsType) {
    PressingBuilder builder;
    DuiSystem::SetDialogBuilder(&builder);
    std::fill(std::begin(PressingDialog::shown), std::end(PressingDialog::shown), -1);
    CDuiHandler handler;
    // The type 0x24 is 0x20 + 4: the 4 is the number of the group expected to be visible,
    // msgbox.type.4, and the icon expected below is the question mark. The 6 is the value of
    // IDYES, the answer of the pressed button.
    EXPECT_EQ(handler.DuiMessageBox(nullptr, L"是否要稍後更版?", L"", 0x24), 6);
    // Comparing with 0 demands that these groups exist and are hidden; a group missing from the
    // skin would still read -1 and fail.
    for (int n : {0, 1, 3})
        EXPECT_EQ(PressingDialog::shown[n], 0) << n;
    EXPECT_EQ(PressingDialog::shown[4], 1);
    bool questionIcon = false;
    bool sized = false;
    for (const auto& record : PressingDialog::records) {
        questionIcon |= record.control == L"msgbox.icon" && record.value == L"skin:IDB_ICON_QUESTION";
        // A record with an empty control name belongs to the dialog itself, so a width or height
        // set on some control inside it does not count.
        sized |= record.control.IsEmpty() && (record.attribute == L"width" || record.attribute == L"height");
    }
    EXPECT_TRUE(questionIcon);
    EXPECT_FALSE(sized) << "width and height 0 keep the skin's size";
    // DuiMessageBox has to take its dialog out of the system again before it returns.
    EXPECT_EQ((*system)->GetDuiDialogCount(), 0);

    // The builder is taken out before the local object it points to ends. The create that follows
    // asks for a dialog name that yields none, and must return null instead of an empty dialog.
    DuiSystem::SetDialogBuilder(nullptr);
    CDlgBase* withoutBox = (*system)->CreateDuiDialog(L"dlg_none", nullptr, L"", TRUE);
    EXPECT_EQ(withoutBox, nullptr);
}

// The update's questions answer the keyboard: Enter presses the default answer (OK, Yes, "稍後更新"), Escape does
// what the close button does. Each key goes in through the window layer once the box has the keyboard.
TEST_F(PatchSkinTest, TheQuestionsAnswerEnterWithTheirDefaultAndEscapeAsTheirCloseButton) {
    struct KeyCase {
        const wchar_t* xml; // empty: the message box of that type
        UINT type;
        UINT key;
        int answer;
    };
    const KeyCase cases[] = {
        {L"", 0x24, VK_RETURN, IDYES},
        {L"", 0x24, VK_ESCAPE, IDCANCEL},
        {L"", 0x21, VK_RETURN, IDOK},
        {L"", 0x21, VK_ESCAPE, IDCANCEL},
        {L"", 0x10, VK_RETURN, IDOK},
        {L"dlg_msgbox_update_exe", 0, VK_RETURN, IDYES},
        {L"dlg_msgbox_update_exe", 0, VK_ESCAPE, IDCANCEL},
    };
    for (const KeyCase& entry : cases) {
        SCOPED_TRACE(testing::Message() << platform::ToUtf8(entry.xml).GetString() << " type " << entry.type << " key "
                                        << entry.key);
        const CString name = *entry.xml ? entry.xml : L"dlg_msgbox";
        // The box is looked up anew at each call because it does not exist yet when the script is
        // set up, and is gone again after the answer.
        auto box = [&] { return (*system)->GetDuiDialogByName(name); };
        keyscript::KeyScript script(box);
        // Both conditions matter: a key pressed before the box exists, or while another window has
        // the focus, would not reach it.
        script.Then([&] { return box() && ::GetFocus() == box()->GetSafeHwnd(); },
                    [&] { keyscript::KeyScript::Press(entry.key); });
        // The script starts before the box opens, since the modal call below does not return until
        // the box is answered.
        script.Start();
        // No case expects 0, so an answer that was never set cannot pass.
        int answer = 0;
        if (*entry.xml) {
            // A dialog created by name is run and removed by the test itself; in the other branch
            // the handler does both.
            CDlgBase* question = (*system)->CreateDuiDialog(entry.xml, nullptr, L"", TRUE);
            ASSERT_NE(question, nullptr);
            answer = static_cast<int>(question->DoModal());
            (*system)->RemoveDuiDialog(question);
        } else {
            CDuiHandler handler;
            answer = handler.DuiMessageBox(nullptr, L"是否重新下載更新?", L"", entry.type);
        }
        EXPECT_EQ(answer, entry.answer);
        // Checked besides the answer, so that a box that closed without the scripted key does not
        // pass.
        EXPECT_TRUE(script.Done());
    }
}

} // namespace

} // namespace patch_skin_test
