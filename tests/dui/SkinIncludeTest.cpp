// Skin files that load other skin files (menu imports, tab files, tab pages, panel contents): a file that is
// still being loaded is not loaded again, whichever way it is named, so a skin that includes itself loads
// its own content once and ends instead of running the stack out; and one load opens a bounded number of files.

#include "dui/controls/DuiTabCtrl.h"
#include "dui/controls/FunctionTabCtrl.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiXmlDocument.h"
#include "dui/core/MenuItem.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace headless = platform::headless;

namespace skin_include_test {

namespace {

// Walks the tree depth first: a control's own name comes before the names found below it. The
// control passed in is left out, and an unnamed child adds nothing itself but is still searched.
// Repeated names are kept, since the tests count copies. The control must not be null.
std::vector<CString> Names(CControlBase* control) {
    std::vector<CString> names;
    for (CControlBase* child : control->GetControls()) {
        if (!child->name.IsEmpty())
            names.push_back(child->name);
        for (const CString& name : Names(child))
            names.push_back(name);
    }
    return names;
}

long CountOf(const std::vector<CString>& names, const wchar_t* name) {
    return std::count(names.begin(), names.end(), CString(name));
}

// Each test gets a fresh skin folder, system and dialog. The skins refer to themselves on purpose,
// so merely creating the dialog in SetUp already exercises the guard against endless loading.
class SkinIncludeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives each file an index name. The skins below can then reach one file by that name, by
        // its bare file name or by a path, and all of these have to be recognised as the same
        // file.
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_inc\" file=\"inc.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"more_tabs\" file=\"more.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"tab_page\" file=\"page.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"menu_top\" file=\"top.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"menu_more\" file=\"mmore.xml\"/>\n"));
        // "own.tabs" has one tab written in place and one line that pulls in a tab file, while
        // "paged.tabs" takes the content of its only tab from a page file. The two ways of
        // including are checked separately.
        folder.WriteFile("xml/inc.xml", "<?xml version=\"1.0\"?>\n"
                                        "<dlg name=\"inc\" width=\"400\" height=\"300\"><body>\n"
                                        " <tabctrl name=\"own.tabs\" pos=\"0,0,300,100\" tab-height=\"30\">\n"
                                        "  <tab name=\"first\" title=\"First\" pos=\"0,30,-0,-0\"/>\n"
                                        "  <tab tabxml=\"more_tabs\"/>\n"
                                        " </tabctrl>\n"
                                        " <tabctrl name=\"paged.tabs\" pos=\"0,100,300,200\" tab-height=\"30\">\n"
                                        "  <tab name=\"page\" title=\"Page\" div=\"tab_page\" pos=\"0,30,-0,-0\"/>\n"
                                        " </tabctrl>\n"
                                        "</body></dlg>\n");
        // Each names its own file again, the second time by its path rather than its index name.
        folder.WriteFile("xml/more.xml", "<?xml version=\"1.0\"?>\n<root><tabctrl>\n"
                                         " <tab name=\"more\" title=\"More\" pos=\"0,30,-0,-0\"/>\n"
                                         " <tab tabxml=\"more_tabs\"/>\n <tab tabxml=\"xml\\more.xml\"/>\n"
                                         "</tabctrl></root>\n");
        // The page refers to itself four times: by index name and by file name as a tab's page,
        // then by index name and by a path with dots as a div's content. Any one that got through
        // would build a second "inner".
        folder.WriteFile("xml/page.xml", "<?xml version=\"1.0\"?>\n<div>\n"
                                         " <tabctrl name=\"inner\" pos=\"0,0,100,100\" tab-height=\"30\">\n"
                                         "  <tab name=\"again\" title=\"Again\" div=\"tab_page\" pos=\"0,30,-0,-0\"/>\n"
                                         "  <tab name=\"path\" title=\"Path\" div=\"page.xml\" pos=\"0,30,-0,-0\"/>\n"
                                         " </tabctrl>\n <div name=\"self\" pos=\"0,0,10,10\" xml=\"tab_page\"/>\n"
                                         " <div name=\"dotted\" pos=\"0,0,10,10\" xml=\"xml\\..\\xml\\.\\page.xml\"/>\n"
                                         "</div>\n");
        // "top" leads to the other menu file, and "self" leads back to this one while it is still
        // being read.
        folder.WriteFile("xml/top.xml", "<?xml version=\"1.0\"?>\n<menu width=\"120\" item-height=\"20\">\n"
                                        " <menuitem name=\"top\" title=\"Top\" menu=\"menu_more\"/>\n"
                                        " <menuitem name=\"self\" title=\"Self\" menu=\"menu_top\"/>\n"
                                        "</menu>\n");
        // "m2" names the file it stands in, so the chain from the top menu has a loop at its
        // second level too.
        folder.WriteFile("xml/mmore.xml", "<?xml version=\"1.0\"?>\n<menu>\n"
                                          " <menuitem name=\"m1\" title=\"M1\"/>\n"
                                          " <menuitem name=\"m2\" title=\"M2\" menu=\"menu_more\"/>\n"
                                          "</menu>\n");
        // Started only after every file is written, so nothing can look for a skin file that is
        // not there yet.
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_inc", nullptr, L"", FALSE);
        headless::PumpMessages();
        // A fatal failure here skips the test body, but TearDown still runs. It can use the
        // system, which was set before this check.
        ASSERT_NE(dialog, nullptr);
    }
    // Dialogs and handlers go while the system still exists, then the system itself. The folder, a
    // plain member, is destroyed after both.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // Declared before the system, so it is also destroyed after it if TearDown did not get to the
    // reset.
    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    // Not deleted by the fixture; it comes from the system and must not be used after TearDown.
    CDlgBase* dialog{nullptr};
};

TEST_F(SkinIncludeTest, TabFilesAndTabPagesThatNameThemselvesLoadOnce) {
    auto* own = dynamic_cast<CDuiTabCtrl*>(dialog->GetControl(L"own.tabs"));
    ASSERT_NE(own, nullptr);
    // inc.xml gives "first" and more.xml gives "more". The two lines in more.xml that name
    // more.xml again, by index name and by path, add nothing, so the count is 1 + 1 = 2.
    EXPECT_EQ(own->GetItemCount(), 2) << "first, and more once";
    EXPECT_GE(own->GetItemIndex(L"more"), 0);

    // The names of the whole subtree are needed here, as a nested copy would sit levels below the
    // tab control and not among its direct children.
    std::vector<CString> names = Names(dialog->GetControl(L"paged.tabs"));
    EXPECT_EQ(CountOf(names, L"inner"), 1) << "the page's own tabs are not built inside themselves";
    EXPECT_EQ(CountOf(names, L"self"), 1);
    EXPECT_EQ(CountOf(names, L"dotted"), 1) << "a path through \"..\" names the same file";

    // A tab file loaded after the dialog, and a function tab's page, end the same way.
    own->LoadXmlFile(L"more_tabs");
    // Still 2 and not 3: loading the file again leaves no second "more" beside the first.
    EXPECT_EQ(own->GetItemCount(), 2);
    // Lives on the stack, so it is gone before TearDown destroys the dialog it was given.
    CFunctionTabCtrl functionTabs(nullptr, dialog);
    // Only the tab control's own markup comes from text; its page is still read from page.xml,
    // which is where the self-references are.
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(L"<functabctrl name=\"f\" pos=\"0,0,300,200\" tab-height=\"25\">"
                                  L"<tab name=\"a\" title=\"A\" active=\"true\" div=\"tab_page\"/></functabctrl>"));
    ASSERT_TRUE(functionTabs.Load(document.Child(L"functabctrl")));
    EXPECT_EQ(CountOf(Names(&functionTabs), L"inner"), 1);
}

TEST_F(SkinIncludeTest, AMenuImportsEachFileOnceAlongTheChain) {
    auto* menu = new CDuiMenu(L"Arial", 14, 0);
    ASSERT_TRUE(menu->LoadXmlFile(L"menu_top", dialog, 10, 10, 0));
    std::vector<CString> items;
    // The menu's list may hold other controls than items, so only those that are a CMenuItem are
    // compared.
    for (CControlBase* control : menu->controls)
        if (dynamic_cast<CMenuItem*>(control))
            items.push_back(control->name);
    // "top" first brings in mmore.xml, giving m1 and m2; the reference in m2 to its own file adds
    // nothing. Then come "top" itself and "self", whose file is still loading. Comparing whole
    // vectors checks the order as well as the absence of extra copies.
    EXPECT_EQ(items, (std::vector<CString>{L"m1", L"m2", L"top", L"self"})) << "imports land before their item";
    auto* imported = dynamic_cast<CMenuItem*>(menu->GetControl(L"m1"));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->menuFile, L"menu_more") << "an imported item opens its sub-menu from the imported file";
    // The menu's window is closed and its messages handled while the dialog and the system are
    // still there.
    menu->DestroyWindow();
    headless::PumpMessages();
}

// Seven small files, each naming the next four times, would build 4^6 copies of the last one; one load stops
// at its budget of files, says so in the log, and the next load has a budget of its own.
TEST(SkinLoadBudgetTest, FilesThatMultiplyTheirLoadsStopAtTheBudgetOfOneLoad) {
    // Declared outside the inner block, so the files outlast the system that reads them.
    SkinFolder folder;
    folder.WriteFile("xml/resource.xml",
                     IndexXml("  <res type=\"cfg\" name=\"logfile\" value=\"Log\\skin-load-budget-test.log\"/>\n"
                              "  <res type=\"cfg\" name=\"loglevel\" value=\"1\"/>\n"
                              "  <res type=\"cfg\" name=\"logFileSize\" value=\"1024\"/>\n"
                              "  <res type=\"cfg\" name=\"logFileNumber\" value=\"2\"/>\n"
                              "  <res type=\"xml\" name=\"dlg_fan\" file=\"fan.xml\"/>\n"
                              "  <res type=\"xml\" name=\"dlg_leaf\" file=\"leaf.xml\"/>\n"));
    // f1 to f6 each include the next file four times. One f1 leads to 4 of f2, 16 of f3 and so on
    // to 4096 of f7, in all 5461 files, well over the limit of 1000.
    for (int i = 1; i < 7; ++i) {
        std::string next = "<div pos=\"0,0,10,10\" xml=\"f" + std::to_string(i + 1) + ".xml\"/>";
        folder.WriteFile("xml/f" + std::to_string(i) + ".xml",
                         "<?xml version=\"1.0\"?>\n<div>" + next + next + next + next + "</div>\n");
    }
    // Holds exactly one named control, so the number of "leaf" names equals the number of times
    // this file was loaded.
    folder.WriteFile("xml/f7.xml", "<?xml version=\"1.0\"?>\n<div><div name=\"leaf\" pos=\"0,0,1,1\"/></div>\n");
    // Both dialogs are the same but for the file that "top" includes, so a difference in the
    // result comes from the includes alone.
    auto dialogXml = [](const char* file) {
        return std::string("<?xml version=\"1.0\"?>\n<dlg name=\"d\" width=\"200\" height=\"100\"><body>"
                           "<div name=\"top\" pos=\"0,0,100,100\" xml=\"") +
               file + "\"/></body></dlg>\n";
    };
    folder.WriteFile("xml/fan.xml", dialogXml("f1.xml"));
    folder.WriteFile("xml/leaf.xml", dialogXml("f7.xml"));
    const std::string logPath =
        platform::ToUtf8(GetExeFolder()).GetString() + std::string("Log/skin-load-budget-test.log");
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path());
    // A log left by an earlier run could hold the expected message and let the check at the end
    // pass wrongly.
    std::filesystem::remove(logPath);
    {
        SystemScope system(L"");
        CDlgBase* fan = system->CreateDuiDialog(L"dlg_fan", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(fan, nullptr);
        const long leaves = CountOf(Names(fan->GetControl(L"top")), L"leaf");
        EXPECT_GT(leaves, 0) << "loads run until the budget";
        // Strictly below the limit, because the files f1 to f6 on the way to the leaves use up
        // part of the budget.
        EXPECT_LT(leaves, static_cast<long>(DuiXmlDocument::MaxSkinFilesPerLoad));

        // Created in the same system while the first dialog still exists. If the count ran on from
        // the exhausted load, this leaf would be missing.
        CDlgBase* next = system->CreateDuiDialog(L"dlg_leaf", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(CountOf(Names(next->GetControl(L"top")), L"leaf"), 1) << "a new load starts a new budget";
        system->DestroyDialogsAndHandlers();
    }
    std::ifstream in(logPath);
    // The empty braces stand for the end-of-stream iterator, so the whole file is read. A missing
    // log gives an empty string, and the check below then fails.
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("one load opens at most 1000 files"), std::string::npos) << log;
}

// The figure is the highest resident size the process has reached, in kilobytes on Linux, and it
// never falls. A difference of two readings therefore shows only growth beyond the earlier peak.
long PeakResidentKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A small skin whose includes fan out to 900 leaves of a thousand controls each stays inside the file budget
// but would build 900,000 controls; the load stops at its budget of elements, says so once, and holds a
// bounded memory. The time it took is printed, not asserted.
TEST(SkinLoadBudgetTest, AFanOfIncludesOntoLargeLeavesStopsAtTheElementBudget) {
    SkinFolder folder;
    folder.WriteFile("xml/resource.xml",
                     IndexXml("  <res type=\"cfg\" name=\"logfile\" value=\"Log\\skin-element-budget-test.log\"/>\n"
                              "  <res type=\"cfg\" name=\"loglevel\" value=\"1\"/>\n"
                              "  <res type=\"cfg\" name=\"logFileSize\" value=\"1024\"/>\n"
                              "  <res type=\"cfg\" name=\"logFileNumber\" value=\"2\"/>\n"
                              "  <res type=\"xml\" name=\"dlg_fan\" file=\"fan.xml\"/>\n"));
    // Used at two levels: 30 includes of mid.xml with 30 of leaf.xml each make 900 leaves. The
    // files come to 1 + 30 + 900 = 931, under the limit of 1000, so the element budget is what
    // must stop this load.
    auto fanOut = [](const char* file) {
        std::string divs;
        for (int i = 0; i < 30; ++i)
            divs += std::string("<div pos=\"0,0,10,10\" xml=\"") + file + "\"/>";
        return divs;
    };
    folder.WriteFile("xml/fan.xml", "<?xml version=\"1.0\"?>\n<dlg name=\"d\" width=\"200\" height=\"100\"><body>"
                                    "<div name=\"top\" pos=\"0,0,100,100\">" +
                                        fanOut("mid.xml") + "</div></body></dlg>\n");
    folder.WriteFile("xml/mid.xml", "<?xml version=\"1.0\"?>\n<div>" + fanOut("leaf.xml") + "</div>\n");
    std::string leaf = "<?xml version=\"1.0\"?>\n<div>";
    for (int i = 0; i < 1000; ++i)
        leaf += "<div name=\"leaf\" pos=\"0,0,1,1\"/>";
    folder.WriteFile("xml/leaf.xml", leaf + "</div>\n");
    const std::string logPath =
        platform::ToUtf8(GetExeFolder()).GetString() + std::string("Log/skin-element-budget-test.log");
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path());
    std::filesystem::remove(logPath);
    {
        SystemScope system(L"");
        // Read after the system has started, so its start-up cost is not counted as growth.
        const long peakBefore = PeakResidentKb();
        const auto start = std::chrono::steady_clock::now();
        CDlgBase* fan = system->CreateDuiDialog(L"dlg_fan", nullptr, L"", FALSE);
        // Taken before the messages are pumped, so the time covers the creation of the dialog
        // alone.
        const auto took = std::chrono::steady_clock::now() - start;
        headless::PumpMessages();
        ASSERT_NE(fan, nullptr);
        const long controls = CountOf(Names(fan->GetControl(L"top")), L"leaf");
        const long grownKb = PeakResidentKb() - peakBefore;
        std::printf("fan of 900 leaves: %ld of their controls built in %lld ms, peak memory grew by %ld KB\n", controls,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                    grownKb);
        // One leaf file holds exactly 1000 of these controls, so more than that proves a second
        // one was at least begun.
        EXPECT_GT(controls, 1000) << "leaves load until the budget";
        EXPECT_LE(controls, static_cast<long>(DuiXmlDocument::MaxSkinElementsPerLoad));
        // The budget's ten thousand controls take about 100 MB here and five times that under the thread
        // sanitizer; the whole fan would take many gigabytes.
        EXPECT_LT(grownKb, 1024 * 1024) << "a load's memory is bounded by its budget";
        system->DestroyDialogsAndHandlers();
    }
    std::ifstream in(logPath);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    const std::string refusal = "one load builds at most 10000 elements";
    const std::size_t first = log.find(refusal);
    // If the text is missing, first + 1 wraps round to 0 and the second search finds nothing
    // either, so only this check reports the failure.
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(refusal, first + 1), std::string::npos) << "said once a load";
}

} // namespace

} // namespace skin_include_test
