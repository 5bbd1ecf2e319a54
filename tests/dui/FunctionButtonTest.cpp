// The function button: the new-function dot and its badge file, the page template handed to the drag,
// and the order of "div" and "isnew".

#include "dui/controls/FunctionButton.h"
#include "dui/core/DlgBase.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace headless = platform::headless;

namespace function_button_test {

namespace {

constexpr UINT MK_LBUTTON_ = 1;

// Gives each test a dialog made from a small skin. The path of the badge file comes from the
// button class and not from the skin folder, so the file has to be removed separately.
class FunctionButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A badge left behind by an interrupted run would make the first button start without its
        // dot.
        RemoveBadges();
        // The updater makes this folder in an installed program.
        std::filesystem::create_directories(
            std::filesystem::path(platform::ResolveFileSystemPath(CFunctionButton::BadgeFilePath().GetString()))
                .parent_path());
        // The index ties the names used later, "dlg_func" and "page_quote", to their files, and is
        // written before the framework starts.
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_func\" file=\"func.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"page_quote\" file=\"page.xml\"/>\n"));
        folder.WriteFile("xml/func.xml", "<?xml version=\"1.0\"?>\n"
                                         "<dlg name=\"func\" width=\"300\" height=\"100\"><body/></dlg>\n");
        folder.WriteFile("xml/page.xml", "<page title=\"${TITLE}\" div=\"${DIV}\">\xe5\xa0\xb1\xe5\x83\xb9</page>");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_func", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
    }
    // The dialogs go while the framework still exists; only then is the framework itself released.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
        RemoveBadges();
    }
    static void RemoveBadges() {
        // With an error code the removal doesn't throw, so a failure here can't end the test.
        std::error_code ec;
        std::filesystem::remove(platform::ResolveFileSystemPath(CFunctionButton::BadgeFilePath().GetString()), ec);
    }

    // A button made as the program's creator makes it, placed in the dialog.
    CFunctionButton* Make(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> attributes) {
        // Attributes are applied in the order listed, which matters because "div" and "isnew" both
        // act on the same flag.
        auto* button = new CFunctionButton(dialog->GetSafeHwnd(), dialog);
        for (const auto& [name, value] : attributes)
            button->SetAttribute(name, value, TRUE);
        button->SetRect(10, 10, 110, 34);
        dialog->controls.push_back(button);
        return button;
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
};

TEST_F(FunctionButtonTest, TheDotShowsUntilTheFirstPressAndStaysOffAfterwards) {
    CFunctionButton* first = Make({{L"title", L"Quote"}, {L"div", L"quote"}, {L"crtext", L"FF000000"}});
    EXPECT_TRUE(first->IsClass(L"funcbtn") && first->IsClass(L"textbtn") && first->IsClass(L"controlfont"));
    EXPECT_EQ(first->isNew, 1);

    duitest::Canvas canvas(300, 100, 0xFFFFFFFF);
    first->Draw(canvas.dc(), CRect(0, 0, 300, 100));
    canvas.SavePng((QX_TEST_BINARY_DIR + "/function_button.png").c_str());
    int reds = 0;
    // Looks only at the upper ten pixel rows of the button, y from 10 to 19, for pure red. Asking
    // for more than 10 such pixels leaves the exact shape and place of the dot open.
    for (int x = 10; x < 110; ++x)
        for (int y = 10; y < 20; ++y)
            reds += canvas.At(x, y) == 0xFFFF0000u;
    EXPECT_GT(reds, 10) << "the dot right of the text";

    // The press clears the flag and also records it in the badge file, under the button's "div" as
    // the key.
    first->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    EXPECT_EQ(first->isNew, 0);
    wchar_t stored[16] = {};
    // Reads the file directly instead of asking the button. The empty default makes a missing key
    // fail the comparison with "1".
    GetPrivateProfileStringW(L"Toolbar", L"quote", L"", stored, 16, CFunctionButton::BadgeFilePath().GetString());
    EXPECT_STREQ(stored, L"1");

    CFunctionButton* again = Make({{L"div", L"quote"}});
    EXPECT_EQ(again->isNew, 0) << "a button of the same div starts without dot";
    // "div" finds the stored badge and clears the flag, then "isnew" sets it again. The next
    // button has them the other way round: its flag is already 0 when "div" looks up "fresh",
    // which has no badge and changes nothing.
    CFunctionButton* forced = Make({{L"div", L"quote"}, {L"isnew", L"1"}});
    EXPECT_EQ(forced->isNew, 1) << "a later \"isnew\" wins";
    CFunctionButton* other = Make({{L"isnew", L"0"}, {L"div", L"fresh"}});
    EXPECT_EQ(other->isNew, 0) << "an unknown div leaves the flag alone";
}

TEST_F(FunctionButtonTest, APressHandsTheFilledTemplateToTheDialogsDrag) {
    // After "win:" the value is the template itself, and the press fills ${DIV} with "q1". The
    // drag gets both the filled text and the bare "div".
    CFunctionButton* inline_ = Make({{L"title", L"Quote"}, {L"div", L"q1"}, {L"xml", L"win:<p d=\"${DIV}\"/>"}});
    inline_->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    EXPECT_EQ(dialog->dragState.source, inline_);
    EXPECT_EQ(dialog->dragState.dialogXml, L"<p d=\"q1\"/>");
    EXPECT_EQ(dialog->dragState.xml, L"q1");
    EXPECT_EQ(dialog->dragState.pressPoint, CPoint(20, 20));
    EXPECT_EQ(inline_->state, CTextButton::Pressed);
    // The button is released first, so that the second press starts from a normal state.
    inline_->OnLButtonUp(0, CPoint(20, 20));
    inline_->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    EXPECT_EQ(dialog->dragState.dialogXml, L"<p d=\"q1\"/>") << "the same text on the second press";

    // Without "win:" the value is a name in the skin's index, so the template comes from page.xml.
    // Its UTF-8 bytes must arrive as the two characters U+5831 and U+50F9.
    CFunctionButton* fromSkin = Make({{L"title", L"Quote"}, {L"div", L"q2"}, {L"xml", L"page_quote"}});
    fromSkin->OnLButtonDown(MK_LBUTTON_, CPoint(20, 20));
    EXPECT_EQ(dialog->dragState.dialogXml, L"<page title=\"Quote\" div=\"q2\">\u5831\u50f9</page>");

    CFunctionButton* missing = Make({{L"xml", L"win:keep"}});
    // The name isn't in the index, so the "keep" set by Make has to remain.
    missing->SetAttribute(L"xml", L"no_such_page", FALSE);
    EXPECT_EQ(missing->pageTemplate, L"keep") << "an unreadable page leaves the template";
}

} // namespace

} // namespace function_button_test
