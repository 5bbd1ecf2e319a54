// The stack panel's placing of its children, and the search box: its parts and colours, the placeholder,
// the clear button, and the search report (DUI message 29) from Enter, the search button and typing.

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/Rectangle.h"
#include "screens/DuiSearchBox.h"
#include "screens/DuiStackPanel.h"

#include "tests/screens/OwnPanelsSupport.h"

namespace stack_panel_search_box_test {

namespace {

using namespace ownpanels;

// Adds two panel files to the resource index and writes them, so that the xml attribute can name
// them. stack_loop refers to itself.
class StackPanelTest : public PanelFixture {
protected:
    std::string ExtraIndex() override {
        return "  <res type=\"xml\" name=\"stack_file\" file=\"stack.xml\"/>\n"
               "  <res type=\"xml\" name=\"stack_loop\" file=\"loop.xml\"/>\n";
    }
    void WriteFiles() override {
        folder.WriteFile("xml/stack.xml", "<?xml version=\"1.0\"?>\n<stack_panel space=\"2\">"
                                          "<rect name=\"from.file\" height=\"10\"/><rect name=\"next\" height=\"5\"/>"
                                          "</stack_panel>\n");
        folder.WriteFile("xml/loop.xml", "<?xml version=\"1.0\"?>\n<stack_panel xml=\"stack_loop\"/>\n");
    }
    // Gives the position texts of the children in order. Scroll controls in the panel's list are
    // skipped, since they are not stacked content; a hidden child is kept and counts as an empty
    // text.
    static std::vector<CString> Positions(CControlBase* panel) {
        std::vector<CString> positions;
        for (CControlBase* child : panel->GetControls())
            if (!child->IsClass(L"scroll"))
                positions.push_back(child->GetPosText());
        return positions;
    }
};

TEST_F(StackPanelTest, ChildrenAreStackedByTheirSizesWithTheGap) {
    struct Case {
        const wchar_t* attributes;
        const wchar_t* thirdShow;
        std::vector<CString> positions;
    };
    // Sizes 20, 30 and 40 with a gap of 5: the second starts at 20 + 5 = 25 and ends at 55, the
    // third runs from 60 to 100. In a position text -0 is the far edge, so last-fill turns the 100
    // into -0. An unknown direction is stacked like a vertical one.
    const Case cases[] = {
        {L"space=\"5\"", L"1", {L"0,0,-0,20", L"0,25,-0,55", L"0,60,-0,100"}},
        {L"space=\"5\" last-fill=\"true\"", L"1", {L"0,0,-0,20", L"0,25,-0,55", L"0,60,-0,-0"}},
        // A hidden last child takes no space and fills nothing: the one before keeps its height.
        {L"space=\"5\" last-fill=\"1\"", L"0", {L"0,0,-0,20", L"0,25,-0,55", L""}},
        {L"space=\"5\" direction=\"horizontal\"", L"1", {L"0,0,20,-0", L"25,0,55,-0", L"60,0,100,-0"}},
        {L"space=\"5\" direction=\"diagonal\"", L"1", {L"0,0,-0,20", L"0,25,-0,55", L"0,60,-0,100"}},
    };
    for (const Case& c : cases) {
        CString body;
        body.Format(L"<stack_panel name=\"stack\" pos=\"10,10,210,210\" %s>"
                    L"<rect name=\"a\" width=\"20\" height=\"20\" color=\"FF0000\"/>"
                    L"<rect name=\"b\" width=\"30\" height=\"30\" color=\"00FF00\"/>"
                    L"<rect name=\"c\" width=\"40\" height=\"40\" color=\"0000FF\" show=\"%s\"/>"
                    L"</stack_panel>",
                    c.attributes, c.thirdShow);
        ASSERT_NE(Open(body), nullptr);
        auto* stack = Find<CDuiStackPanel>(L"stack");
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(Positions(stack), c.positions) << platform::ToUtf8(c.attributes).GetString();
        (*system)->DestroyDialogsAndHandlers();
        headless::PumpMessages();
    }
}

TEST_F(StackPanelTest, ThePositionsPlaceTheChildrenAndTheDrawingShowsThem) {
    ASSERT_NE(Open(L"<stack_panel name=\"stack\" pos=\"10,10,110,210\" space=\"5\" last-fill=\"1\">"
                   L"<rect name=\"a\" height=\"20\" color=\"FF0000\"/>"
                   L"<rect name=\"b\" height=\"30\" color=\"00FF00\"/>"
                   L"<rect name=\"c\" height=\"40\" color=\"0000FF\"/>"
                   L"</stack_panel>"),
              nullptr);
    // b starts at 10 + 20 + 5 = 35. c starts at 65 + 5 = 70 and, being the last, reaches the
    // panel's bottom at 210 instead of 70 + 40 = 110.
    EXPECT_EQ(dialog->GetControl(L"b")->rect, CRect(10, 35, 110, 65));
    EXPECT_EQ(dialog->GetControl(L"c")->rect, CRect(10, 70, 110, 210));
    auto canvas = Paint(Find<CDuiStackPanel>(L"stack"));
    canvas->SavePng(Png("stack_panel.png"));
    // The points follow from the rectangles: a covers 10 to 30, the gap 30 to 35, b 35 to 65, and
    // y 200 lies in the part of c beyond its own height.
    EXPECT_EQ(canvas->At(50, 20), 0xFFFF0000u);
    EXPECT_EQ(canvas->At(50, 32), 0xFF202020u) << "the gap";
    EXPECT_EQ(canvas->At(50, 50), 0xFF00FF00u);
    EXPECT_EQ(canvas->At(50, 200), 0xFF0000FFu) << "the last fills the rest";
}

TEST_F(StackPanelTest, ContentFilesHaveAStackPanelTopElementAndMayNotIncludeThemselves) {
    // stack_loop names itself as content. Opening must still end and leave a panel behind, or the
    // test would not get past this call.
    ASSERT_NE(Open(L"<stack_panel name=\"stack\" pos=\"0,0,100,100\" xml=\"stack_file\"/>"
                   L"<stack_panel name=\"loop\" pos=\"0,100,100,200\" xml=\"stack_loop\"/>"),
              nullptr);
    auto* stack = Find<CDuiStackPanel>(L"stack");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->xmlName, L"stack_file");
    // The gap of 2 comes from the file's top element, not from the panel in the body: 10 + 2 = 12,
    // and 12 + 5 = 17.
    EXPECT_EQ(Positions(stack), (std::vector<CString>{L"0,0,-0,10", L"0,12,-0,17"}));
    EXPECT_NE(Find<CDuiStackPanel>(L"loop"), nullptr);
    EXPECT_EQ(stack->LoadXmlContent(L"", TRUE), E_FAIL);
}

// The nested rect bears the name of the box's own background part. It sets up that part and adds
// no sixth one, and its crframe switches the frame on while the colour drawn is the box's FF8000.
const wchar_t* const kBoxBody =
    L"<search_box name=\"search\" pos=\"10,10,210,40\" crframe=\"FF8000\" crback=\"0A0B0C\" crtext=\"E0E0E0\" "
    L"default_txt=\"代號/名稱\" auto_search=\"2\">"
    L" <rect name=\"search_box.bk\" crframe=\"000000\"/>"
    L"</search_box>";

// Drives the box through the reports of its edit and reads the results from the journal. The
// helpers use box unchecked, so a test asserts OpenBox first.
class SearchBoxTest : public PanelFixture {
protected:
    CDuiSearchBox* OpenBox(const wchar_t* body = kBoxBody) {
        if (!Open(body))
            return nullptr;
        box = Find<CDuiSearchBox>(L"search");
        return box;
    }
    // What the edit reports, as if the user did it.
    void FromEdit(UINT msg, WPARAM wParam = 0) { box->edit->SendMessage(msg, wParam, 0); }
    // Puts the whole text in at once, then reports one change, so the new text is in place when
    // the box hears of it. The edit gets no focus from this.
    void Type(const wchar_t* text) {
        box->edit->title = text;
        FromEdit(CDuiEdit::MSG_TEXT_CHANGE);
    }
    // Gives the reported search texts in order. The list grows through a test, so later checks
    // also contain the earlier searches.
    std::vector<CString> Searches() const {
        std::vector<CString> texts;
        for (const auto& message : journal->Named(L"search", CDuiSearchBox::MSG_SEARCH))
            texts.push_back(message.text);
        return texts;
    }

    CDuiSearchBox* box{nullptr};
};

TEST_F(SearchBoxTest, ItsPartsAreLaidOutAndColouredFromTheBox) {
    ASSERT_NE(OpenBox(), nullptr);
    ASSERT_NE(box->edit, nullptr);
    ASSERT_NE(box->clearButton, nullptr);
    const std::vector<CString> names{L"search_box.bk", L"search_box.edit", L"search_box.cancel_btn",
                                     L"search_box.divide", L"search_box.search_btn"};
    ASSERT_EQ(box->GetControls().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(box->GetControls()[i]->name, names[i]);
    // The edit starts 6 inside the left edge and ends 79 before the right one, 210 - 79 = 131,
    // over the box's full height.
    EXPECT_EQ(box->edit->rect, CRect(16, 10, 131, 40));
    EXPECT_EQ(box->divider->rect.left, 210 - 49);
    EXPECT_FALSE(box->clearButton->GetVisible());
    EXPECT_EQ(box->edit->title, L"代號/名稱");
    // Two hexadecimal digits a component: a dark red reaches the edit as it is.
    EXPECT_EQ(box->edit->backColor.GetValue(), 0xFF0A0B0Cu);
    EXPECT_EQ(box->edit->textColor.GetValue(), 0xFFE0E0E0u);
    EXPECT_FALSE(box->background->response);

    auto canvas = Paint(box);
    canvas->SavePng(Png("search_box.png"));
    // x 170 lies right of the divider at 161, and y 12 is just below the frame line at 11.
    EXPECT_EQ(canvas->At(10 + 200 - 40, 12), 0xFF0A0B0Cu) << "the background fill";
    EXPECT_EQ(canvas->At(210 - 49, 25), 0xFFFF8000u) << "the divider";
    EXPECT_EQ(canvas->At(100, 11), 0xFFFF8000u) << "the frame the skin switched on";

    EXPECT_EQ(box->SetAttribute(L"crback", L"", FALSE), E_FAIL);
    EXPECT_EQ(box->SetAttribute(L"crtext", L"", FALSE), E_FAIL);
    EXPECT_EQ(box->SetAttribute(L"crback", L"102030", FALSE), 1);
    EXPECT_EQ(box->edit->backColor.GetValue(), 0xFF102030u) << "outside loading at once";
}

TEST_F(SearchBoxTest, ThePlaceholderGoesOnPressAndReturnsWhenTheEmptyEditLosesFocus) {
    ASSERT_NE(OpenBox(), nullptr);
    FromEdit(CDuiEdit::MSG_EDIT_CLICK, CDuiEdit::PART_TEXT);
    EXPECT_EQ(box->edit->title, L"");
    FromEdit(CControlBase::MSG_FOCUS_CHANGE, 1);
    EXPECT_EQ(box->edit->title, L"");
    FromEdit(CControlBase::MSG_FOCUS_CHANGE, 0);
    EXPECT_EQ(box->edit->title, L"代號/名稱");
    // Every message of the edit also reaches the handler under the edit's own name.
    EXPECT_EQ(journal->Named(L"search_box.edit", CControlBase::MSG_FOCUS_CHANGE).size(), 2u);
}

TEST_F(SearchBoxTest, EnterInAnEmptyBoxSearchesForNothing) {
    ASSERT_NE(OpenBox(), nullptr);
    FromEdit(CDuiEdit::MSG_EDIT_CLICK, CDuiEdit::PART_TEXT);
    FromEdit(CControlBase::MSG_KEY_DOWN, 'A');
    EXPECT_TRUE(Searches().empty()) << "only Enter searches";
    // 13 is Enter. The empty edit is reported as an empty search, and the placeholder that returns
    // must not be taken for the text.
    FromEdit(CControlBase::MSG_KEY_DOWN, 13);
    EXPECT_EQ(Searches(), std::vector<CString>{L""});
    EXPECT_EQ(box->edit->title, L"代號/名稱") << "the placeholder is back";
    Type(L"2330");
    FromEdit(CControlBase::MSG_KEY_DOWN, 13);
    // The list still holds the first, empty search. 2330 is four long, above the auto_search of 2,
    // so the change report searches once and Enter once more.
    EXPECT_EQ(Searches(), (std::vector<CString>{L"", L"2330", L"2330"})) << "typing four also searched";
}

TEST_F(SearchBoxTest, TypingSearchesFromTheMinimumLengthOnly) {
    struct Case {
        const wchar_t* autoSearch;
        std::vector<CString> searches;
    };
    // With 2, the text "2" is too short and "23" is reported. The placeholder has two characters
    // as well but is not searched for. With -1 typing does not search at all.
    const Case cases[] = {
        {L"2", {L"23"}},
        {L"-1", {}},
    };
    for (const Case& c : cases) {
        CString body;
        body.Format(L"<search_box name=\"search\" pos=\"10,10,210,40\" default_txt=\"搜尋\" auto_search=\"%s\"/>",
                    c.autoSearch);
        ASSERT_NE(OpenBox(body), nullptr);
        FromEdit(CDuiEdit::MSG_EDIT_CLICK, CDuiEdit::PART_TEXT);
        Type(L"2");
        Type(L"23");
        Type(L"搜尋");
        EXPECT_EQ(Searches(), c.searches) << platform::ToUtf8(c.autoSearch).GetString();
        (*system)->DestroyDialogsAndHandlers();
        headless::PumpMessages();
    }
}

TEST_F(SearchBoxTest, TheClearButtonShowsWithRealTextAndEmptiesTheEdit) {
    ASSERT_NE(OpenBox(), nullptr);
    Type(L"代號/名稱");
    EXPECT_FALSE(box->clearButton->GetVisible()) << "the placeholder is no text";
    Type(L"台");
    EXPECT_TRUE(box->clearButton->GetVisible());
    box->clearButton->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
    EXPECT_EQ(box->edit->title, L"代號/名稱") << "the edit without the keyboard shows its placeholder again";
    // The title now shows the placeholder, yet the text to search for is empty: SearchText tells
    // the two apart, the title does not.
    EXPECT_EQ(box->SearchText(), L"");
    EXPECT_FALSE(box->clearButton->GetVisible());
    // The button is hidden by its own click, so its look must be back to normal for the next time
    // it shows.
    EXPECT_EQ(box->clearButton->state, CDuiButton::Normal);
    EXPECT_EQ(journal->Named(L"search_box.cancel_btn", CControlBase::MSG_BUTTON_UP).size(), 1u);
    // Still typing in the edit: it stays empty for the next word.
    box->GetDialogHost(TRUE)->SetFocusControl(box->edit);
    Type(L"台");
    box->clearButton->SendMessage(CControlBase::MSG_BUTTON_UP, 0, 0);
    EXPECT_EQ(box->edit->title, L"");
}

TEST_F(SearchBoxTest, AClickOnTheSearchButtonSearches) {
    ASSERT_NE(OpenBox(), nullptr);
    Type(L"2317");
    CRect button = box->searchButton->rect;
    ASSERT_FALSE(button.IsRectEmpty());
    // The pointer is moved there first, so the button is under it when the click comes. Both calls
    // take screen coordinates.
    headless::MouseMove(Screen(button.CenterPoint()));
    headless::Click(Screen(button.CenterPoint()));
    headless::PumpMessages();
    ASSERT_FALSE(Searches().empty());
    // Typing 2317 has already searched for the same text, so the single button message below is
    // what shows that the click arrived.
    EXPECT_EQ(Searches().back(), L"2317");
    EXPECT_EQ(journal->Named(L"search_box.search_btn", CControlBase::MSG_BUTTON_UP).size(), 1u);
}

} // namespace

namespace {

using namespace ownpanels;

// Uses simulated mouse and keyboard input instead of messages sent to the edit, so the path
// through focus and the edit's own handling is covered too.
class SearchBoxKeysTest : public PanelFixture {};

TEST_F(SearchBoxKeysTest, TypedCharactersAndEnterReachTheBoxThroughItsEdit) {
    ASSERT_NE(Open(L"<search_box name=\"search\" pos=\"10,10,210,40\" default_txt=\"搜尋\" auto_search=\"2\"/>"),
              nullptr);
    auto* box = Find<CDuiSearchBox>(L"search");
    ASSERT_NE(box, nullptr);
    const CPoint inside = Screen(box->edit->rect.CenterPoint());
    headless::MouseMove(inside);
    headless::Click(inside);
    // Each step of input is pumped through before its effect is checked.
    headless::PumpMessages();
    EXPECT_EQ(box->edit->title, L"") << "the press took the placeholder away";
    headless::TypeChar(L'2');
    headless::PumpMessages();
    // One character is below the auto_search of 2, though it is enough to show the clear button.
    EXPECT_TRUE(journal->Named(L"search", CDuiSearchBox::MSG_SEARCH).empty());
    EXPECT_TRUE(box->clearButton->GetVisible());
    headless::TypeChar(L'3');
    headless::PumpMessages();
    headless::KeyPress(VK_RETURN);
    headless::PumpMessages();
    std::vector<CString> searches;
    for (const auto& message : journal->Named(L"search", CDuiSearchBox::MSG_SEARCH))
        searches.push_back(message.text);
    EXPECT_EQ(searches, (std::vector<CString>{L"23", L"23"})) << "typing, then Enter";
}

} // namespace

} // namespace stack_panel_search_box_test
