// The program's own update skin, as the build zips it: its index, dialogs, images and the message box.

#include "dui/core/ControlBaseFont.h"
#include "dui/core/ControlFactory.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "platform/gdi/Gdiplus.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace patch_skin_test {

namespace {

// The program folder the build lays the skin out in.
CString ProgramFolder() {
    std::filesystem::path skin(QX_PATCH_SKIN);
    return platform::FromUtf8(skin.parent_path().parent_path().parent_path().string()) + L"/";
}

class PatchSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        DuiSystem::SetPlatformPath(ProgramFolder());
        system = std::make_unique<SystemScope>(L".\\SYS\\SET\\Patch.ui", 1028);
    }
    void TearDown() override {
        DuiSystem::SetDialogBuilder(nullptr);
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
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
        EXPECT_EQ(document.Child(L"dlg").attr(L"name"), name);
    }
    for (const wchar_t* image : {L"IDB_TRAY_ICON", L"IDB_ICON_ERROR", L"IDB_ICON_QUESTION", L"IDB_ICON_WARN",
                                 L"IDB_ICON_INFO", L"IDB_ICON_CHECK", L"IDB_BTN_CLOSE", L"IDB_BTN_NORMAL"}) {
        Gdiplus::Image* loaded = nullptr;
        EXPECT_TRUE(dui->LoadImageFile(dui->GetSkin(image), FALSE, loaded)) << platform::ToUtf8(image).GetString();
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
    for (int line = 1; line <= 7; ++line) {
        CString name;
        name.Format(L"PatchNote.Line%d", line);
        EXPECT_NE(dialog->GetControl(name), nullptr) << line;
    }
    EXPECT_NE(dialog->GetBaseControl(L"Patch.btn.close"), nullptr);
    auto* caption = static_cast<CControlBaseFont*>(dialog->GetBaseControl(L"win.caption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->title, L"QX 檔案更新");
}

// Presses the visible "button.yes" once the box runs, and keeps what it saw.
class PressingDialog : public CDlgBase {
public:
    using CDlgBase::CDlgBase;
    BOOL OnInitDialog() override {
        BOOL result = CDlgBase::OnInitDialog();
        for (int n = 0; n <= 9; ++n) {
            CString group;
            group.Format(L"msgbox.type.%d", n);
            if (CControlBase* found = GetControl(group)) {
                shown[n] = found->visible;
                if (found->visible)
                    if (CControlBase* yes = found->GetControl(L"button.yes"))
                        yes->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
            }
        }
        records = attributeRecords;
        return result;
    }
    static inline int shown[10];
    static inline std::vector<AttributeRecord> records;
};

struct PressingBuilder : IDuiDialogBuilder {
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        return new PressingDialog(templateId, parent, flag);
    }
};

TEST_F(PatchSkinTest, MessageBoxShowsTheButtonGroupAndIconOfItsType) {
    PressingBuilder builder;
    DuiSystem::SetDialogBuilder(&builder);
    std::fill(std::begin(PressingDialog::shown), std::end(PressingDialog::shown), -1);
    CDuiHandler handler;
    EXPECT_EQ(handler.DuiMessageBox(nullptr, L"是否要稍後更版?", L"", 0x24), 6);
    for (int n : {0, 1, 3})
        EXPECT_EQ(PressingDialog::shown[n], 0) << n;
    EXPECT_EQ(PressingDialog::shown[4], 1);
    bool questionIcon = false;
    bool sized = false;
    for (const auto& record : PressingDialog::records) {
        questionIcon |= record.control == L"msgbox.icon" && record.value == L"skin:IDB_ICON_QUESTION";
        sized |= record.control.IsEmpty() && (record.attribute == L"width" || record.attribute == L"height");
    }
    EXPECT_TRUE(questionIcon);
    EXPECT_FALSE(sized) << "width and height 0 keep the skin's size";
    EXPECT_EQ((*system)->GetDuiDialogCount(), 0);

    DuiSystem::SetDialogBuilder(nullptr);
    CDlgBase* withoutBox = (*system)->CreateDuiDialog(L"dlg_none", nullptr, L"", TRUE);
    EXPECT_EQ(withoutBox, nullptr);
}

} // namespace

} // namespace patch_skin_test
