// The tree: node placement and ids, loading nested nodes, collapsing and the layout it gives, the toggle and
// the keys in a skinned dialog, refused parent cycles, and an expanded tree drawn to tree.png.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiXmlDocument.h"
#include "dui/views/DuiTreeCtrl.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace dui_tree_ctrl_test {

namespace {

// The default comparison lets a test check a whole journal against an expected vector, order
// included.
struct TreeMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const TreeMessage&) const = default;
};

// Writes into a journal it does not own, so the journal must live as long as the handler can
// receive messages.
class RecordingHandler : public CDuiHandler {
public:
    explicit RecordingHandler(std::vector<TreeMessage>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT, CString, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Messages 7 and 8 are kept out, so a journal expected to be empty or to hold an exact
        // list is not disturbed by them.
        if (msg != 7 && msg != 8)
            m_journal.push_back({msg, wParam, lParam});
        return 0;
    }

private:
    std::vector<TreeMessage>& m_journal;
};

class DuiTreeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { system = std::make_unique<SystemScope>(L""); }
    void TearDown() override { system.reset(); }

    // Builds a tree without a dialog. The attributes go in before the rectangle, so the sizes they
    // set are already known when the tree gets its area. Columns and nodes are left to the caller.
    std::unique_ptr<CDuiTreeCtrl> MakeTree(CRect area, std::initializer_list<std::pair<CString, CString>> values = {}) {
        auto tree = std::make_unique<CDuiTreeCtrl>(nullptr, nullptr);
        for (const auto& [name, value] : values)
            tree->SetAttribute(name, value, TRUE);
        tree->SetControlRect(area.left, area.top, area.right, area.bottom);
        return tree;
    }
    // Gives the ids in storage order, which is the order of the rows and can differ from the order
    // of insertion.
    static std::vector<int> IdsInOrder(const CDuiTreeCtrl& tree) {
        std::vector<int> ids;
        for (const TreeNodeInfo& node : tree.nodes)
            ids.push_back(node.nId);
        return ids;
    }
    // Runs the layout first, because the hidden flags follow the collapse states only after it.
    // Calling this therefore also refreshes the row rectangles that a test reads next.
    static std::vector<int> VisibleIds(CDuiTreeCtrl& tree) {
        tree.CalcNodesLayout();
        std::vector<int> ids;
        for (const TreeNodeInfo& node : tree.nodes)
            if (!node.hidden)
                ids.push_back(node.nId);
        return ids;
    }

    // Declared before the system, so the folder is made first and removed last.
    SkinFolder folder;
    std::unique_ptr<SystemScope> system;
};

TEST_F(DuiTreeCtrlTest, ChildrenGoAfterTheParentsLastDescendant) {
    auto tree = MakeTree(CRect(0, 0, 300, 400));
    int a = tree->InsertNode(0, {});      // 1
    int a1 = tree->InsertNode(a, {});     // 2
    tree->InsertNode(a1, {});             // 3, under a1
    int b = tree->InsertNode(0, {});      // 4
    tree->InsertNode(a, {});              // 5: after 3, not after 2
    tree->InsertNode(99, {});             // 6: unknown parent, appended
    // Ids count up from 1 in insertion order, while the position follows the parent. When node 5
    // arrives, a's last descendant is node 3 at index 2, so node 5 takes index 3 and moves node 4
    // to index 4.
    EXPECT_EQ(IdsInOrder(*tree), (std::vector<int>{1, 2, 3, 5, 4, 6}));
    // The level is the number of parent links above the node: node 3 has a1 and a. An id that is
    // not in the tree gives 0, the same as a top-level node.
    EXPECT_EQ(tree->GetNodeLevel(3), 2);
    EXPECT_EQ(tree->GetNodeLevel(6), 1) << "an unknown parent still counts as a level";
    EXPECT_EQ(tree->GetNodeLevel(42), 0);
    // The result is an index into nodes, not an id: index 3 holds node 5. A node without
    // descendants gives -1.
    EXPECT_EQ(tree->GetLastDescendantIndex(a), 3);
    EXPECT_EQ(tree->GetLastDescendantIndex(b), -1);
    EXPECT_TRUE(tree->HasChildren(a1));
    EXPECT_FALSE(tree->HasChildren(b));
}

// InsertNode returns the new id, or 0 when it refuses. A refused insert uses up no id, and the
// expected ids below depend on that.
TEST_F(DuiTreeCtrlTest, ParentLinksThatWouldFormACycleAreRefused) {
    auto tree = MakeTree(CRect(0, 0, 300, 400));
    EXPECT_EQ(tree->InsertNode(1, {}), 0) << "a node cannot be its own parent";
    EXPECT_EQ(tree->InsertNode(2, {}), 1) << "waiting for a parent that does not exist yet is allowed";
    EXPECT_EQ(tree->InsertNode(1, {}), 0) << "node 2 under node 1 whose parent is 2 would close a cycle";
    EXPECT_EQ(tree->GetNodeCount(), 1);
    // This node gets id 2, the parent that node 1 was waiting for. It is top-level, so no cycle
    // arises and node 1 ends up at level 1.
    EXPECT_EQ(tree->InsertNode(0, {}), 2);
    EXPECT_EQ(tree->GetNodeLevel(1), 1);
    EXPECT_EQ(tree->InsertNode(2147483647, {}), 0) << "a parent id no node can ever get";
    EXPECT_EQ(tree->GetNodeCount(), 2);
}

TEST_F(DuiTreeCtrlTest, LoadsNestedNodesInDocumentOrderAndCollapses) {
    DuiXmlDocument document;
    ASSERT_TRUE(document.LoadText(L"<treectrl row-height=\"20\" header-height=\"30\">"
                                  L" <column title=\"Name\" width=\"150\"/><column title=\"Value\"/>"
                                  L" <node id=\"root\">"
                                  L"  <item title=\"Root\"/>"
                                  L"  <node id=\"x\" collapse=\"1\"><node id=\"x1\"/><node id=\"x2\"/></node>"
                                  L"  <node id=\"y\"><item title=\"Y\"/><item title=\"1\"/><item title=\"drop\"/></node>"
                                  L" </node>"
                                  L" <node id=\"z\" check=\"1\"/>"
                                  L"</treectrl>"));
    // The area is set before Load, so the column without a width can take what is left of the 300:
    // it runs from 150 to 300.
    auto tree = MakeTree(CRect(0, 0, 300, 400));
    ASSERT_TRUE(tree->Load(document.Root().first_child()));
    ASSERT_EQ(tree->GetNodeCount(), 6);
    std::vector<CString> xmlIds;
    for (const TreeNodeInfo& node : tree->nodes)
        xmlIds.push_back(node.strId);
    EXPECT_EQ(xmlIds, (std::vector<CString>{L"root", L"x", L"x1", L"x2", L"y", L"z"}));
    EXPECT_EQ(IdsInOrder(*tree), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(tree->columns[1].rcHeader, CRect(150, 0, 300, 30));
    EXPECT_EQ(tree->GetNode(5)->items.size(), 2u) << "items beyond the last column are dropped";
    EXPECT_EQ(tree->GetNode(6)->nCheck, 1);

    // x is loaded collapsed, so its children 3 and 4 are hidden while its sibling y stays in view.
    EXPECT_EQ(VisibleIds(*tree), (std::vector<int>{1, 2, 5, 6}));
    // Rows with cells are header-height tall, rows without row-height.
    EXPECT_EQ(tree->GetNode(1)->rcRow, CRect(0, 0, 292, 30));
    EXPECT_EQ(tree->GetNode(2)->rcRow, CRect(0, 30, 292, 50));
    // Hidden rows take no height, so node 5 starts at 50, right where node 2 ends.
    EXPECT_EQ(tree->GetNode(5)->rcRow, CRect(0, 50, 292, 80));
    // The visible rows add up: 30 for root, 20 for x, 30 for y and 20 for z.
    EXPECT_EQ(tree->GetContentHeight(), 100);

    // Collapsing the root hides its whole subtree, nested levels included.
    tree->SetNodeCollapsed(1, true);
    EXPECT_EQ(VisibleIds(*tree), (std::vector<int>{1, 6}));
    tree->SetNodeCollapsed(1, false);
    // x has a collapse state of its own, so opening the root is not enough to bring x1 and x2 into
    // view.
    tree->SetNodeCollapsed(2, false);
    EXPECT_EQ(VisibleIds(*tree), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(DuiTreeCtrlTest, TenThousandNodesLoadAndExpand) {
    auto tree = MakeTree(CRect(0, 0, 300, 400), {{L"row-height", L"20"}});
    int parent = 0;
    for (int i = 0; i < 10000; ++i) {
        TreeNodeInfo node;
        node.collapsed = true;
        // Every hundredth node is top-level and the 99 after it become its children, which makes
        // 100 groups of 100.
        int id = tree->InsertNode(i % 100 == 0 ? 0 : parent, std::move(node));
        if (i % 100 == 0)
            parent = id;
    }
    // With every node collapsed, only the 100 top-level nodes count as visible.
    EXPECT_EQ(tree->GetVisibleCount(), 100);
    // Writing the flags directly does not update the rows, so the layout has to run once after the
    // loop.
    for (TreeNodeInfo& node : tree->nodes)
        node.collapsed = false;
    tree->CalcNodesLayout();
    EXPECT_EQ(tree->GetVisibleCount(), 10000);
    EXPECT_EQ(tree->GetContentHeight(), 200000);
    // No node has cells, so each row is 20 high. The last one starts at 199980 and ends at the
    // content height of 200000.
    EXPECT_EQ(tree->GetNode(10000)->rcRow.top, 9999 * 20);
}

TEST_F(DuiTreeCtrlTest, DrawsAnExpandedTree) {
    // The strip has six cells of 12 by 12. Each has a mark on pixels 4 to 8 both ways, red in
    // cells 0 to 2 and blue in cells 3 to 5, so one pixel tells which half of the strip was drawn.
    ASSERT_TRUE(duitest::WritePng(folder / "toggle.png", 6 * 12, 12, [](int x, int y) {
        int cell = x / 12;
        bool mark = y > 3 && y < 9 && x % 12 > 3 && x % 12 < 9;
        return mark ? (cell >= 3 ? 0xFF0000C0u : 0xFFC00000u) : 0xFFFFFFFFu;
    }));
    auto tree = MakeTree(CRect(0, 0, 300, 160), {{L"row-height", L"24"},
                                                 {L"header-height", L"24"},
                                                 {L"img-toggle", L"toggle.png"},
                                                 {L"crrowhover", L"00000000"}});
    tree->InsertColumn(-1, L"Name", 200);
    tree->InsertColumn(-1, L"Qty", 100);
    const struct {
        // Refers to ids by insertion order: the first row becomes node 1 and "Futures" node 4.
        // Moving a row in this table means renumbering the parents.
        int parent;
        const wchar_t* name;
        const wchar_t* qty;
        DWORD back;
    } rows[] = {{0, L"Stocks", L"", 0},       {1, L"2330 TSMC", L"10", 0xFFE0F0FF}, {1, L"2317 Hon Hai", L"3", 0},
                {0, L"Futures", L"", 0},      {4, L"TX", L"1", 0}};
    for (const auto& row : rows) {
        TreeNodeInfo node;
        node.clrBack = row.back;
        // In this table 0 means that the row has no back colour of its own, so the flag is set
        // only for other values.
        node.hasBackColor = row.back != 0;
        int id = tree->InsertNode(row.parent, std::move(node));
        tree->SetSubItem(id, 0, row.name);
        tree->SetSubItem(id, 1, row.qty);
    }
    // Leaves no row hovered, so the pixels checked below do not depend on a highlight.
    tree->hoverRow = -1;
    duitest::Canvas canvas(300, 160, 0xFFFFFFFF);
    tree->Draw(canvas.dc(), CRect(0, 0, 300, 160));
    EXPECT_TRUE(canvas.SavePng((QX_TEST_BINARY_DIR + "/tree.png").c_str()));
    // x 6 lies inside the mark, which covers pixels 4 to 8 of a toggle drawn at the left edge. The
    // row starts at y 0, so y 12 is its middle.
    EXPECT_EQ(canvas.At(6, 12), 0xFF0000C0u) << "expanded toggle (cell 3) of the first top-level node";
    EXPECT_EQ(canvas.At(6, 24 + 12), 0xFFFFFFFFu) << "a child row is indented by one toggle width";
    // x 280 is in the second column, to the right of its short text, and y 26 is two pixels below
    // the top of the second row.
    EXPECT_EQ(canvas.At(280, 24 + 2), 0xFFE0F0FFu) << "the second row's back colour";
}

// ---- Input in a skinned dialog ------------------------------------------------------------------------------

class DuiTreeInputTest : public ::testing::Test {
protected:
    // The files have to be in the folder before the system and the dialog are created from them.
    // The journal is cleared last, so each test starts without messages from loading the dialog.
    void SetUp() override {
        ASSERT_TRUE(duitest::WritePng(folder / "toggle.png", 6 * 10, 10, [](int, int) { return 0xFF808080u; }));
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"dlg_tree\" file=\"tree.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_cells\" file=\"cells.xml\"/>\n"));
        folder.WriteFile("xml/tree.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<dlg name=\"tree\" width=\"400\" height=\"300\">\n"
                         " <body>\n"
                         "  <treectrl name=\"books\" pos=\"0,0,300,200\" row-height=\"20\" header-height=\"20\"\n"
                         "            img-toggle=\"toggle.png\" down-row=\"1\">\n"
                         "   <column title=\"Name\" width=\"200\"/>\n"
                         "   <node id=\"a\"><item title=\"A\"/>\n"
                         "    <node id=\"a1\" collapse=\"1\"><item title=\"A1\"/>"
                         "<node id=\"a11\"><item title=\"A11\"/></node></node>\n"
                         "   </node>\n"
                         "   <node id=\"b\"/>\n"
                         "  </treectrl>\n"
                         " </body>\n"
                         "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        dialog = (*system)->CreateDuiDialog(L"dlg_tree", nullptr, L"", FALSE);
        headless::PumpMessages();
        ASSERT_NE(dialog, nullptr);
        (*system)->RegisterHandler(dialog, new RecordingHandler(journal), L"");
        tree = dynamic_cast<CDuiTreeCtrl*>(dialog->GetControl(L"books"));
        ASSERT_NE(tree, nullptr);
        journal.clear();
    }
    // The dialogs go while the system still exists. The journal is a member of the fixture, so it
    // outlasts both.
    void TearDown() override {
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }
    // Turns a node's row into a point in the dialog, at the row's middle height. rcRow is measured
    // from the top of the content and no scroll offset is taken off, so this holds only while the
    // tree is not scrolled.
    CPoint RowPoint(int id, int x) {
        const CRect& row = tree->GetNode(id)->rcRow;
        return CPoint(tree->rect.left + x, tree->rect.top + row.top + row.Height() / 2);
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    // Plain pointers to what the system created. They must not be used after TearDown has
    // destroyed the dialogs.
    CDlgBase* dialog{nullptr};
    CDuiTreeCtrl* tree{nullptr};
    std::vector<TreeMessage> journal;
};

TEST_F(DuiTreeInputTest, ReleasingOverTheToggleOrACellFlipsTheNodeAndNothingElseOfTheRowDoes) {
    // The column is 200 wide in a 300-wide tree: x 250 is in the row but in no cell. a1's cell opens it, and a11,
    // a node with a cell and no children, flips as well (and back) but hides and shows nothing.
    struct Case {
        int id;
        // Measured from the left edge of the tree, as RowPoint expects.
        int x;
        bool flips;
    };
    // The order matters, because each case starts from the state the last one left. Node 1 is
    // closed and opened again so that node 2 is in view, and node 2 must open before node 3 can be
    // clicked.
    const Case cases[] = {{1, 5, true},    {1, 100, true},  {1, 250, false}, {4, 100, false},
                          {4, 250, false}, {2, 100, true},  {3, 100, true},  {3, 100, true}};
    for (const Case& c : cases) {
        const bool before = tree->GetNode(c.id)->collapsed;
        const int shown = tree->GetVisibleCount();
        CPoint point = RowPoint(c.id, c.x);
        tree->OnControlMouseMove(0, point);
        EXPECT_EQ(tree->OnControlLButtonUp(0, point), c.flips ? TRUE : FALSE) << c.id << " at " << c.x;
        EXPECT_EQ(tree->GetNode(c.id)->collapsed, c.flips ? !before : before) << c.id << " at " << c.x;
        // Checked after every case, so a click on another node that changed node 1's branch would
        // be noticed too.
        EXPECT_EQ(tree->GetNode(2)->hidden, tree->GetNode(1)->collapsed) << "a's child follows a";
        if (!tree->HasChildren(c.id)) {
            EXPECT_EQ(tree->GetVisibleCount(), shown) << c.id << " has nothing to hide or show";
        }
    }
    EXPECT_TRUE(journal.empty()) << "flipping sends nothing";
}

TEST_F(DuiTreeInputTest, PressingARowWithoutCellsSelectsIt) {
    CPoint point = RowPoint(4, 100);
    tree->OnControlMouseMove(0, point);
    EXPECT_TRUE(tree->OnControlLButtonDown(1, point));
    EXPECT_EQ(tree->currentRow, tree->FindNodeIndex(4));
    EXPECT_TRUE(tree->OnControlLButtonDblClk(0, point));
    // The press sends message 1 and the double click message 3. Both carry the node's id, 4, and
    // not its row index, which is 3.
    EXPECT_EQ(journal, (std::vector<TreeMessage>{{1, 4, -1}, {3, 4, -1}}));
}

TEST_F(DuiTreeInputTest, CellControlsOfRowsScrolledOutAreHidden) {
    std::string nodes;
    for (int i = 0; i < 30; ++i)
        nodes += "<node><item title=\"R\"><button name=\"b" + std::to_string(i) + "\" pos=\"0,0,20,-0\"/></item></node>";
    // SetUp's index already names this file, so it only has to exist before the dialog is created
    // from it.
    folder.WriteFile("xml/cells.xml", "<?xml version=\"1.0\"?>\n<dlg name=\"cells\" width=\"400\" height=\"300\"><body>"
                                      "<treectrl name=\"cells\" pos=\"0,0,300,200\" row-height=\"20\">"
                                      "<column title=\"Name\" width=\"200\"/>" + nodes + "</treectrl></body></dlg>\n");
    CDlgBase* other = (*system)->CreateDuiDialog(L"dlg_cells", nullptr, L"", FALSE);
    headless::PumpMessages();
    ASSERT_NE(other, nullptr);
    auto* cells = dynamic_cast<CDuiTreeCtrl*>(other->GetControl(L"cells"));
    ASSERT_NE(cells, nullptr);
    duitest::Canvas canvas(400, 300, 0xFFFFFFFF);
    // The test draws by hand, because drawing is what shows and hides the cell controls and
    // updates firstDrawnRow.
    cells->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    ASSERT_TRUE(other->GetControl(L"b0")->GetVisible());
    cells->EnsureNodeVisible(cells->nodes.back().nId);
    cells->Draw(canvas.dc(), CRect(0, 0, 400, 300));
    const int first = cells->firstDrawnRow;
    // Makes sure that enough rows have scrolled out; with first at 0 the last loop would check
    // nothing.
    ASSERT_GE(first, 10);
    int shown = 0;
    for (int i = first; i < 30; ++i)
        shown += other->GetControl(CString(L"b") + std::to_wstring(i).c_str())->GetVisible() ? 1 : 0;
    EXPECT_GT(shown, 0) << "the rows in view keep theirs";
    for (int i = 0; i < first; ++i) {
        CControlBase* button = other->GetControl(CString(L"b") + std::to_wstring(i).c_str());
        EXPECT_FALSE(button->GetVisible()) << "b" << i << " of a row scrolled out";
    }
}

TEST_F(DuiTreeInputTest, ArrowKeysWalkEveryNodeAndOpenTheBranchesTheyReach) {
    dialog->SetFocusControl(tree);
    ASSERT_TRUE(tree->GetNode(3)->hidden) << "a11 starts inside its collapsed parent";
    std::vector<int> walked;
    // The keys step through nodes, hidden ones included, so the third one reaches a11. The fifth
    // finds no node after b and stays on 4, yet still returns true.
    for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}) {
        EXPECT_TRUE(tree->OnControlKeyDown(key, 1, 0));
        walked.push_back(tree->nodes[static_cast<size_t>(tree->currentRow)].nId);
    }
    EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 4, 4, 3}));
    EXPECT_FALSE(tree->GetNode(2)->collapsed) << "the key that reached a1 opened it";
    EXPECT_FALSE(tree->GetNode(3)->hidden);

    // Collapsed again by hand, a1's child is reached from below and its branch opens for it.
    tree->GetNode(2)->collapsed = true;
    // The layout hides a11 again although it is still the current row.
    tree->CalcNodesLayout();
    // The first key leaves the hidden a11 for b, and the second returns to a11 and has to open a1
    // again.
    EXPECT_TRUE(tree->OnControlKeyDown(VK_DOWN, 1, 0));
    EXPECT_TRUE(tree->OnControlKeyDown(VK_UP, 1, 0));
    EXPECT_EQ(tree->nodes[static_cast<size_t>(tree->currentRow)].nId, 3);
    EXPECT_FALSE(tree->GetNode(2)->collapsed);
    EXPECT_TRUE(journal.empty()) << "keys send no message";
}

} // namespace

} // namespace dui_tree_ctrl_test
