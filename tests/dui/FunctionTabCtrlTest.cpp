// The function tab control: screens built only while their tab is selected, the handler's state kept as
// JSON between visits, the fixed views kept with the main window told about the order view, new function
// tabs from the template, and deleting the selected tab.

#include "dui/controls/FunctionTabCtrl.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/win/HeadlessBackend.h"

#include "tests/dui/DuiPng.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>
#include <vector>

namespace headless = platform::headless;

namespace function_tab_ctrl_test {

namespace {

// Writes how often it was asked to save; records the state text it is given back.
class StateHandler : public CDuiHandler {
public:
    // The list belongs to the fixture, so what a handler records can still be read after its
    // screen is dropped.
    StateHandler(CString tab, std::vector<std::string>& received) : m_tab(std::move(tab)), m_received(received) {}
    void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) override {
        // Passing the allocator makes the value copy the characters, which is needed because the
        // converted string is a temporary. Tab "a" saves {"tab":"a"}.
        rapidjson::Value text(CStringA(m_tab).GetString(), allocator);
        state.AddMember("tab", text, allocator);
    }
    void LoadState(const rapidjson::Value& state) override {
        // A state that isn't an object, as on a tab's first visit, is recorded as an empty string,
        // which no written object can equal.
        if (!state.IsObject()) {
            m_received.push_back("");
            return;
        }
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        // The writer adds no spaces or line breaks, so tests can compare the exact text.
        state.Accept(writer);
        m_received.push_back(buffer.GetString());
    }

private:
    CString m_tab;
    std::vector<std::string>& m_received;
};

// The real control with three points made visible: how often a screen is built, what state its
// handler gets back, and which messages are meant for the main window.
class TestFunctionTabs : public CFunctionTabCtrl {
public:
    TestFunctionTabs(CDuiObject* parentObject, std::vector<UINT>& posted, std::vector<std::string>& received)
        : CFunctionTabCtrl(nullptr, parentObject), m_posted(posted), m_received(received) {}

    // The real loader runs first, because the handler goes on a child that it creates. Each call
    // counts as one build, whether or not a child takes a handler.
    void LoadTabContent(CControlBase* panel, DuiXmlNode node, const CString& divFile) override {
        CFunctionTabCtrl::LoadTabContent(panel, node, divFile);
        ++builds;
        for (CControlBase* child : panel->GetControls()) {
            // Only the first "div" without a handler gets one; the class check passes over the
            // panel's scroll bars.
            if (child->IsClass(L"div") && !child->GetDuiHandler()) {
                auto* handler = new StateHandler(panel->GetName(), m_received);
                DuiSystem::Instance()->AddDuiHandler(handler);
                child->SetDuiHandler(handler);
                break;
            }
        }
    }
    int builds{0};

protected:
    // Records the message instead of passing it on, so no main window is needed.
    void NotifyMainWindow(UINT message) override { m_posted.push_back(message); }

private:
    std::vector<UINT>& m_posted;
    std::vector<std::string>& m_received;
};

class FunctionTabCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "TabWidth_6" leads to an image by way of a string entry: its value "IDB_TAB_WIDE" is the
        // name of the image entry for wide.png.
        folder.WriteFile("xml/resource.xml",
                         IndexXml("  <res type=\"xml\" name=\"dlg_host\" file=\"host.xml\"/>\n"
                                  "  <res type=\"xml\" name=\"screen_long\" file=\"long.xml\"/>\n"
                                  "  <res type=\"xml\" name=\"screen_plain\" file=\"plain.xml\"/>\n"
                                  "  <res type=\"str\" name=\"TabWidth_6\" value=\"IDB_TAB_WIDE\"/>\n"
                                  "  <res type=\"img\" name=\"IDB_TAB_WIDE\" file=\"wide.png\"/>\n"));
        folder.WriteFile("xml/host.xml", "<?xml version=\"1.0\"?>\n<dlg name=\"host\" width=\"400\" height=\"300\">"
                                         "<body/></dlg>\n");
        // The title has six characters, the number at the end of "TabWidth_6"; plain.xml has no
        // title at all.
        folder.WriteFile("xml/long.xml", "<?xml version=\"1.0\"?>\n<div title=\"六個字的標題\"/>\n");
        folder.WriteFile("xml/plain.xml", "<?xml version=\"1.0\"?>\n<div/>\n");
        ASSERT_TRUE(duitest::WritePng(folder / "wide.png", 270, 20, [](int, int) { return 0xFF808080u; }));
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_host", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        tabs = std::make_unique<TestFunctionTabs>(dialog, posted, received);
        DuiXmlDocument document;
        // The tests address these tabs by position: 0 order, 1 a, 2 b, 3 q1, 4 q2. Tab a is marked
        // active, and the order view and the two query views are the fixed ones.
        ASSERT_TRUE(document.LoadText(
            L"<functabctrl name=\"split.tab.controls\" pos=\"0,0,400,300\" tab-height=\"25\" item-width=\"80\">"
            L" <tab name=\"order\" title=\"Order\"><div xml=\"view_main_order\"/></tab>"
            L" <tab name=\"a\" title=\"A\" active=\"true\"><div xml=\"screen_a\"/></tab>"
            L" <tab name=\"b\" title=\"B\"><div xml=\"screen_b\"/></tab>"
            L" <tab name=\"q1\" title=\"Q1\"><div xml=\"view_stock_trade_query\"/></tab>"
            L" <tab name=\"q2\" title=\"Q2\"><div xml=\"view_fo_trade_query\"/></tab>"
            L"</functabctrl>"));
        // Loading already builds screens, so both record lists have entries when a test begins.
        // Tests that look only at later events clear them or note the build count first.
        ASSERT_TRUE(tabs->Load(document.Child(L"functabctrl")));
    }
    void TearDown() override {
        // The control goes first, while the dialog it was given as parent still exists.
        tabs.reset();
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // The panel's own scroll bars are not content.
    size_t ScreenChildren(int index) {
        size_t count = 0;
        // The count is 0 for a panel that isn't built, 1 for a tab from the loaded XML, and 2 for
        // a tab made from the template, whose frame counts too.
        for (CControlBase* child : tabs->tabs[static_cast<size_t>(index)].panel->GetControls())
            count += child->IsClass(L"scroll") ? 0 : 1;
        return count;
    }

    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
    CDlgBase* dialog{nullptr};
    std::vector<UINT> posted;
    std::vector<std::string> received;
    std::unique_ptr<TestFunctionTabs> tabs;
};

TEST_F(FunctionTabCtrlTest, LoadBuildsTheSelectedTabAndTheFixedViewsOnly) {
    ASSERT_EQ(tabs->GetItemCount(), 5);
    EXPECT_TRUE(tabs->IsClass(L"functabctrl"));
    EXPECT_TRUE(tabs->IsClass(L"tabctrl"));
    EXPECT_EQ(tabs->tabs[1].title, L"A");
    EXPECT_EQ(tabs->tabXmls[0].viewName, L"view_main_order");
    EXPECT_EQ(tabs->selectedIndex, 1);
    EXPECT_EQ(tabs->builds, 4) << "a, the order view and both query views";
    EXPECT_EQ(ScreenChildren(1), 1u);
    EXPECT_EQ(ScreenChildren(2), 0u) << "b stays empty until selected";
    EXPECT_EQ(posted, std::vector<UINT>{1242}) << "the order view built without being selected";
    EXPECT_TRUE(tabs->tabs[1].panel->GetVisible());
    EXPECT_FALSE(tabs->tabs[0].panel->GetVisible());
}

TEST_F(FunctionTabCtrlTest, LeavingATabKeepsItsHandlerStateForTheNextVisit) {
    // Drops what the handlers recorded during Load, so the next entry can only come from the
    // change of tab.
    received.clear();
    // Leaving a stores its handler's state as JSON text beside the tab, empties its panel and then
    // builds b.
    tabs->SelectItem(2);
    EXPECT_EQ(ScreenChildren(1), 0u) << "a's screen dropped";
    EXPECT_EQ(ScreenChildren(2), 1u);
    EXPECT_EQ(tabs->tabXmls[1].handlerState, "{\"tab\":\"a\"}");
    EXPECT_EQ(received, std::vector<std::string>{""}) << "b's first visit gets empty state";

    tabs->SelectItem(1);
    EXPECT_EQ(ScreenChildren(1), 1u) << "a rebuilt";
    // The rebuilt screen has a new handler, so this state can only come from the text stored when
    // a was left.
    EXPECT_EQ(received.back(), "{\"tab\":\"a\"}");
    EXPECT_EQ(tabs->tabs[1].panel->GetName(), L"a");
}

TEST_F(FunctionTabCtrlTest, TheOrderViewTellsTheMainWindowAndFixedViewsStayBuilt) {
    posted.clear();
    int builds = tabs->builds;
    tabs->SelectItem(0);
    tabs->SelectItem(3);
    tabs->SelectItem(4);
    tabs->SelectItem(3);
    // Four selections leave just two messages: 1241 for going to the order view and 1242 for
    // leaving it, the same number Load gives while that view is hidden. Moving between the query
    // views adds none.
    EXPECT_EQ(posted, (std::vector<UINT>{1241, 1242}));
    EXPECT_EQ(tabs->builds, builds) << "no fixed view is rebuilt";
    EXPECT_EQ(ScreenChildren(3), 1u);
    EXPECT_EQ(ScreenChildren(4), 1u);
}

TEST_F(FunctionTabCtrlTest, NewFunctionTabsComeFromTheTemplate) {
    // Position 1 is the selected one, so the new tab takes over the selection and is built at
    // once, while a moves on to position 2.
    EXPECT_EQ(tabs->AddFunctionTab(L"screen_plain", 1), 1);
    EXPECT_EQ(tabs->tabs[1].title, L"新分頁") << "the screen has no title";
    EXPECT_EQ(tabs->tabXmls[1].viewName, L"screen_plain");
    DuiXmlDocument document;
    // The stored text is a complete document of its own, so it can be parsed again to see what was
    // filled into the template.
    ASSERT_TRUE(document.LoadText(tabs->tabXmls[1].xmlText.GetString()));
    DuiXmlNode tab = document.Child(L"tab");
    EXPECT_EQ(tab.attr(L"image"), L"skin:IDB_TAB_EDIT");
    EXPECT_EQ(tab.attr(L"pos"), L"0, 25, -0, -0");
    EXPECT_EQ(tab.child(L"rect").attr(L"color"), L"5B6164");
    EXPECT_EQ(tab.child(L"div").attr(L"xml"), L"screen_plain");
    EXPECT_EQ(ScreenChildren(1), 2u) << "the selected tab is built: frame and screen";
    EXPECT_TRUE(tabs->tabs[1].panel->GetVisible());

    // The six-character title picks the image through "TabWidth_6", where the untitled screen got
    // "IDB_TAB_EDIT".
    EXPECT_EQ(tabs->AddFunctionTab(L"screen_long", 2), 1);
    EXPECT_EQ(tabs->tabs[2].title, L"六個字的標題");
    ASSERT_TRUE(document.LoadText(tabs->tabXmls[2].xmlText.GetString()));
    EXPECT_EQ(document.Child(L"tab").attr(L"image"), L"skin:IDB_TAB_WIDE");
    // wide.png is 270 pixels wide and 270 / 3 = 90, which replaces the control's item-width of 80
    // for this tab.
    EXPECT_EQ(tabs->tabs[2].cellWidth, 90) << "three cells of the sized image";
    EXPECT_EQ(ScreenChildren(2), 0u) << "not selected: left empty";

    // Position 40 lies far past the seven tabs, yet the result is 1 as before, so the return value
    // doesn't tell whether a tab was added.
    EXPECT_EQ(tabs->AddFunctionTab(L"screen_plain", 40), 1) << "out of range only refreshes";
}

TEST_F(FunctionTabCtrlTest, DeletingTheSelectedLastTabRebuildsTheNewLastOne) {
    // Deletes from the back, so the positions of the tabs in front stay valid. Tab b then becomes
    // the last one, and selecting it stores a's state.
    tabs->DeleteItem(4);
    tabs->DeleteItem(3);
    tabs->SelectItem(2);
    received.clear();
    int builds = tabs->builds;
    // No tab follows the deleted one, so the selection steps back from 2 to 1. That tab is a,
    // which is built once more and given its stored state.
    tabs->DeleteItem(2);
    EXPECT_EQ(tabs->GetItemCount(), 2);
    EXPECT_EQ(tabs->selectedIndex, 1);
    EXPECT_EQ(tabs->builds, builds + 1);
    EXPECT_EQ(received, std::vector<std::string>{"{\"tab\":\"a\"}"});
    EXPECT_TRUE(tabs->tabs[1].panel->GetVisible());

    // The selected tab stays the same and only its position changes, from 1 to 0. The stored XML
    // entries must shrink with the tabs, since both lists are read by the same position.
    tabs->DeleteItem(0);
    EXPECT_EQ(tabs->selectedIndex, 0) << "an earlier tab's deletion moves the selection down";
    EXPECT_EQ(tabs->tabs[0].name, L"a");
    EXPECT_EQ(tabs->tabXmls.size(), 1u);
}

} // namespace

} // namespace function_tab_ctrl_test
