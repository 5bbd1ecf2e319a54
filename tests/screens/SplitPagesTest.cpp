// The main window's per-user files and split pages: names, the rename rule, the selected button and the
// dialog mode kept across runs, the menu item mapping and the overflow menu's XML.

#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "screens/QXMainDlg.h"
#include "screens/QXMainHandler.h"
#include "screens/ToolbarSplit.h"
#include "screens/UserScreenFiles.h"
#include "tests/platform/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace split_pages_test {

namespace {

std::string N(const wchar_t* text) {
    return platform::ToNarrow(text, CP_UTF8).GetString();
}

namespace fs = std::filesystem;

// Gives back an empty string when the file cannot be opened, so comparing with the expected text
// also catches a missing file.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The VXP info is global, so each test runs with fixed ids and the earlier values are put back
// afterwards. The USER/SCR folder under the program folder is deleted before and after each test,
// with whatever it held.
class UserFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(platform::GetProgramFolder()) / "USER" / "SCR";
        // Tests start without the folder. Those that plant a file create it first, while saving a
        // button has to manage without it.
        fs::remove_all(folder);
        VXP::_VXP& vxp = VXP::GetVXPInfo();
        saved = vxp;
        vxp.productId = L"ZLM";
        vxp.memberId = L"M0012345678";
        vxp.memberUid = L"U99887766";
        vxp.account = L"A1";
    }
    void TearDown() override {
        VXP::GetVXPInfo() = saved;
        fs::remove_all(folder);
    }
    fs::path folder;
    VXP::_VXP saved;
};

TEST_F(UserFilesTest, AMissingSelectionRestoresNothingAndASavedOneComesBack) {
    CString name;
    EXPECT_FALSE(LoadToolbarSplitButton(name));
    ASSERT_TRUE(SaveToolbarSplitButton(L"toolbar.split.07"));
    // The name is W, the product id and the last five characters of the member id: ZLM and
    // M0012345678 give WZLM45678.
    EXPECT_TRUE(fs::exists(folder / "WZLM45678_toolbar_split.json"));
    ASSERT_TRUE(LoadToolbarSplitButton(name));
    EXPECT_EQ(name, CString(L"toolbar.split.07"));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file is left";
}

TEST_F(UserFilesTest, TheRenameRuleMovesAnOldFileOnceAndNeverOverwrites) {
    fs::create_directories(folder);
    // The stream is a temporary, so the file is written and closed by the end of the statement,
    // before the load looks for it.
    std::ofstream(folder / "M0012345678_toolbar_split.json") << R"({"button_name":"toolbar.split.03"})";
    CString name;
    // Loading applies the rename itself: the old name starts with the full member id, and the
    // content comes back in the same call.
    ASSERT_TRUE(LoadToolbarSplitButton(name));
    EXPECT_EQ(name, CString(L"toolbar.split.03"));
    EXPECT_FALSE(fs::exists(folder / "M0012345678_toolbar_split.json"));

    // Now both names exist. The new one wins with 03, and the old file with 09 is removed instead
    // of being moved over it.
    std::ofstream(folder / "M0012345678_toolbar_split.json") << R"({"button_name":"toolbar.split.09"})";
    ASSERT_TRUE(LoadToolbarSplitButton(name));
    EXPECT_EQ(name, CString(L"toolbar.split.03")) << "the file under the new name stays";
    EXPECT_FALSE(fs::exists(folder / "M0012345678_toolbar_split.json"));
}

TEST_F(UserFilesTest, IdsInFileNamesAreReducedToSafeCharacters) {
    // Slashes and dots in the ids must not add a directory level, so the file's parent stays the
    // USER/SCR folder.
    VXP::GetVXPInfo().memberId = L"../../x/y";
    VXP::GetVXPInfo().productId = L"Z/.";
    const CString path = ToolbarSplitFile();
    EXPECT_EQ(fs::path(platform::ToNarrow(path, CP_UTF8).GetString()).parent_path(), folder);
    EXPECT_EQ(SafeFileToken(L"a.b/c\\d 中"), CString(L"a_b_c_d__"));
}

TEST_F(UserFilesTest, TheDialogModeFileIsMovedReadAndRewritten) {
    fs::create_directories(folder);
    std::ofstream(folder / "U99887766_dialog_mode.ini") << "[dialog]\nmode=2\n[other]\nkeep=1\n";
    // Asking for the path already moves the file, so the old name is gone before anything is read.
    // This name is built from memberUid: U99887766 ends in 87766.
    const CString file = DialogModeFile();
    EXPECT_TRUE(fs::exists(folder / "WZLM87766_dialog_mode.ini"));
    EXPECT_FALSE(fs::exists(folder / "U99887766_dialog_mode.ini"));
    EXPECT_EQ(ReadDialogMode(file), 2);
    ASSERT_TRUE(WriteDialogMode(file, 1));
    EXPECT_EQ(ReadDialogMode(file), 1);
    EXPECT_NE(Read(folder / "WZLM87766_dialog_mode.ini").find("keep=1"), std::string::npos);
    EXPECT_EQ(ReadDialogMode(file + L".missing"), 0);
}

TEST_F(UserFilesTest, AFileThatCannotBeReplacedOrMovedIsReportedAndKept) {
    fs::create_directories(folder / "taken.json");
    const CString taken = platform::ToWide((folder / "taken.json").string(), CP_UTF8);
    EXPECT_FALSE(WriteFileReplacing(taken, "{}")) << "a folder in the way is no success";
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no temporary file is left";

    std::ofstream(folder / "old.json") << "kept";
    const CString old = platform::ToWide((folder / "old.json").string(), CP_UTF8);
    // The parent folder does not exist, so the file cannot be created there. The rule then hands
    // back the old path, and the caller can go on using that.
    const CString unreachable = platform::ToWide((folder / "missing" / "new.json").string(), CP_UTF8);
    EXPECT_EQ(ApplyRenameRule(unreachable, old, L"ZLM"), old) << "the data stays where it can be read";
    EXPECT_EQ(Read(folder / "old.json"), "kept") << "a copy that failed deletes nothing";
}

TEST_F(UserFilesTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    fs::create_directories(folder);
    std::ofstream(folder / "page.json") << "old";
    const CString page = platform::ToWide((folder / "page.json").string(), CP_UTF8);
    {
        // The 20000 bytes exceed the limit of 4096, so the write breaks off part way. The braces
        // end the limit's life before the checks that follow.
        FileSizeLimit full(4096);
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(WriteFileReplacing(page, std::string(20000, 'x')));
    }
    EXPECT_EQ(Read(folder / "page.json"), "old");
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "no part of the new file is left";
}

TEST(SplitPagesTest, ButtonsAndMenuItemsMapToPagesAndIcons) {
    EXPECT_EQ(SplitPageXml(L"toolbar.split.01"), CString(L"layout_split_01"));
    EXPECT_EQ(SplitPageXml(L"toolbar.split.10"), CString(L"layout_split_10"));
    // Pages run from 01 to 10 with exactly two digits; these names give an empty string instead of
    // a page.
    for (const wchar_t* other : {L"toolbar.split.11", L"toolbar.split.00", L"toolbar.split.1", L"toolbar.split.custom"})
        EXPECT_EQ(SplitPageXml(other), CString()) << N(other);

    SplitMenuCommand command;
    // One command is reused for all the parses, so each must also reset what an earlier one set:
    // save clears the icon skin and reset turns useSplitButtonId off again.
    ASSERT_TRUE(ParseSplitMenuItem(L"menuitem_split.10", command));
    EXPECT_EQ(command.buttonName, CString(L"toolbar.split.10"));
    EXPECT_EQ(command.iconSkin, CString(L"IDB_PC_NAVI_ICON_STYLE10"));
    // A menu item's number may have one digit and is padded, 3 to 03, while a button name needs
    // both digits.
    ASSERT_TRUE(ParseSplitMenuItem(L"menuitem_split.3", command));
    EXPECT_EQ(command.buttonName, CString(L"toolbar.split.03"));
    ASSERT_TRUE(ParseSplitMenuItem(L"menuitem_split.save", command));
    EXPECT_TRUE(command.useSplitButtonId);
    EXPECT_TRUE(command.iconSkin.IsEmpty());
    ASSERT_TRUE(ParseSplitMenuItem(L"menuitem_split.reset", command));
    EXPECT_FALSE(command.useSplitButtonId);
    EXPECT_FALSE(ParseSplitMenuItem(L"menuitem_split.11", command));
}

TEST(SplitPagesTest, TheOverflowMenuEscapesWhatItQuotes) {
    // Each row is title, name and action. An empty action gives taskmsg="1", menu: gives a nested
    // item that refers to a menu, and link: is passed on whole as the action attribute.
    const CString xml = CQXMainDlg::OverflowMenuXml(
        {{L"A&B \"x\"", L"n<1>", L""}, {L"Sub", L"s", L"menu:menu_<x>"}, {L"Go", L"g", L"link:a&b"}});
    EXPECT_NE(xml.Find(L"<menuitem name=\"n&lt;1&gt;\" title=\"A&amp;B &quot;x&quot;\" taskmsg=\"1\" />"), -1) << N(xml);
    EXPECT_NE(xml.Find(L"<menuitem name=\"s\" title=\"Sub\" >\n<menuitem menu=\"menu_&lt;x&gt;\" />\n</menuitem>\n"), -1);
    EXPECT_NE(xml.Find(L"<menuitem name=\"g\" title=\"Go\" action=\"link:a&amp;b\" />"), -1);
    EXPECT_EQ(xml.Right(8), CString(L"</menu>\n"));
}

} // namespace

} // namespace split_pages_test
