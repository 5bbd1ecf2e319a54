// Popup menus from XML: "item" entries and "menuitem" controls, a sub-menu, a check group, a menu that
// scrolls, the keyboard, the chosen entry's DUI message, and the "menu:" action opening one menu.

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiScroll.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/MenuItem.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WinUser.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace headless = platform::headless;

namespace dui_menu_test {

namespace {

// Handed to each menu as the last argument of its load call. It lies above 0x0400 (WM_USER), where
// a window class may number its own messages, so no system message raises the owner's count.
constexpr UINT kMenuClosed = 0x0400 + 20;

struct Delivered {
    UINT id;
    CString name;
    UINT msg;
    WPARAM wParam;
};

// Keeps a reference, not a copy, so the vector has to be alive as long as a menu can still send to
// this handler.
class RecordingHandler : public CDuiHandler {
public:
    explicit RecordingHandler(std::vector<Delivered>& journal) : m_journal(journal) {}
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM) override {
        m_journal.push_back({id, name, msg, wParam});
        return 0;
    }

private:
    std::vector<Delivered>& m_journal;
};

class OwnerWnd : public CWnd {
public:
    // The result of RegisterClassW is left unchecked because every test opens an owner, and from
    // the second one in a process the class may already exist. CreateEx then decides whether the
    // call succeeded.
    BOOL Open() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"MenuTestOwner";
        RegisterClassW(&wc);
        return CreateEx(0, L"MenuTestOwner", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 600, 500, nullptr, nullptr);
    }
    // Counts the message and still hands it to CWnd, so the owner otherwise behaves like a plain
    // window.
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == kMenuClosed)
            ++closed;
        return CWnd::OnWndMsg(msg, wParam, lParam, result);
    }
    int closed{0};
};

// Goes by the CWnd attached to each top-level window. FromHandlePermanent gives null for a window
// without one, and the cast then gives null too. A menu that exists but is hidden is not counted.
int CountMenus() {
    int count = 0;
    ::EnumWindows(
        [](HWND hwnd, LPARAM counter) -> BOOL {
            if (dynamic_cast<CDuiMenu*>(CWnd::FromHandlePermanent(hwnd)) && ::IsWindowVisible(hwnd))
                ++*reinterpret_cast<int*>(counter);
            // TRUE keeps the enumeration going; FALSE would end it at the first window and the
            // count could miss a second menu.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// A control's rect is in the popup's client coordinates while the headless mouse takes screen
// points. With the client area starting at (100, 80), the rect (2, 2, 138, 26) has its centre at
// (70, 14), which becomes (170, 94).
POINT Centre(CDlgPopup* popup, CControlBase* control) {
    POINT point{(control->rect.left + control->rect.right) / 2, (control->rect.top + control->rect.bottom) / 2};
    ::ClientToScreen(popup->GetSafeHwnd(), &point);
    return point;
}

// Each test gets its own skin folder, system and owner window. A test opens a menu with Open,
// drives it by mouse or keys, then reads the outcome from the journal, from alive and from the
// owner's count, because the menu itself may be gone by then.
class DuiMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.WriteFile("xml/resource.xml", IndexXml("  <res type=\"xml\" name=\"menu_test\" file=\"menu.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"menu_long\" file=\"long.xml\"/>\n"
                                                      "  <res type=\"xml\" name=\"dlg_menu\" file=\"dlg.xml\"/>\n"));
        // Mixes both entry kinds on purpose: two "item" entries with a separator between them,
        // then four top-level "menuitem" controls. The id 7 on Alpha is there to show that it is
        // not used.
        folder.WriteFile("xml/menu.xml",
                         "<?xml version=\"1.0\"?>\n"
                         "<menu width=\"140\" item-height=\"24\">\n"
                         "  <item title=\"Alpha\" id=\"7\"/>\n"
                         "  <item type=\"separator\"/>\n"
                         "  <item title=\"Beta\"/>\n"
                         "  <menuitem name=\"red\" title=\"Red\" select=\"1\" group=\"colour\" check=\"true\"/>\n"
                         "  <menuitem name=\"blue\" title=\"Blue\" select=\"1\" group=\"colour\"/>\n"
                         "  <menuitem name=\"more\" title=\"More\">\n"
                         "    <menuitem name=\"deep\" title=\"Deep\"/>\n"
                         "    <menuitem name=\"deeper\" title=\"Deeper\"/>\n"
                         "  </menuitem>\n"
                         "  <menuitem name=\"quit\" title=\"Quit\"/>\n"
                         "</menu>\n");
        // Thirty rows of 20 need 600 pixels, three times the max-height of 200, so this menu has
        // to scroll.
        std::string items;
        for (int i = 0; i < 30; ++i)
            items += "  <menuitem name=\"row" + std::to_string(i) + "\" title=\"Row " + std::to_string(i) + "\"/>\n";
        folder.WriteFile("xml/long.xml", "<?xml version=\"1.0\"?>\n<menu width=\"120\" item-height=\"20\" "
                                         "max-height=\"200\">\n" + items + "</menu>\n");
        folder.WriteFile("xml/dlg.xml", "<?xml version=\"1.0\"?>\n"
                                        "<dlg name=\"menu\" width=\"300\" height=\"200\">\n"
                                        " <body>\n"
                                        "  <button name=\"opener\" pos=\"10,10\" width=\"60\" height=\"24\"\n"
                                        "          action=\"menu:menu_test\"/>\n"
                                        " </body>\n"
                                        "</dlg>\n");
        system = std::make_unique<SystemScope>(L"");
        ASSERT_TRUE(owner.Open());
        headless::PumpMessages();
    }
    // The owner goes first and its messages are pumped while the system still exists. The dialogs
    // and handlers follow, and the system itself is released last.
    void TearDown() override {
        owner.DestroyWindow();
        headless::PumpMessages();
        (*system)->DestroyDialogsAndHandlers();
        system.reset();
    }

    // Returns a pointer the caller must not delete: a loaded menu destroys itself when it closes.
    // Only a menu that failed to load is deleted here, and alive then still refers to the menu
    // opened before it.
    CDuiMenu* Open(const CString& xml, int x, int y) {
        auto* menu = new CDuiMenu(L"Arial", 14, 0);
        menu->handler = &handler;
        if (!menu->LoadXmlFile(xml, &owner, x, y, kMenuClosed)) {
            delete menu;
            return nullptr;
        }
        alive = menu->GetLifeHandle();
        // Key presses in the tests name no window, so the menu has to be shown, active and focused
        // before the first key is sent.
        menu->ShowWindow(SW_SHOW);
        ::SetActiveWindow(menu->GetSafeHwnd());
        ::SetFocus(menu->GetSafeHwnd());
        headless::PumpMessages();
        return menu;
    }
    // Moves and pumps before pressing, so the entry under the pointer has handled the hover first.
    // The last pump can destroy the menu, so after a click that chooses an entry the caller may no
    // longer use its menu or control pointers.
    void Click(POINT point) {
        headless::MouseMove(point);
        headless::PumpMessages();
        headless::Click(point);
        headless::PumpMessages();
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> codes;
        for (const Delivered& delivered : journal)
            codes.push_back(delivered.msg);
        return codes;
    }

    SkinFolder folder;
    SwitchScope switches;
    std::unique_ptr<SystemScope> system;
    OwnerWnd owner;
    std::vector<Delivered> journal;
    // Declared after journal, and it must stay so: members are built in the order they are
    // declared and destroyed in reverse, so the reference in the handler is valid for its whole
    // life.
    RecordingHandler handler{journal};
    // Follows the menu opened last, since each successful Open overwrites it. It does not keep the
    // menu alive, so it can be asked after a close when the raw pointer cannot.
    std::weak_ptr<const void> alive;
};

TEST_F(DuiMenuTest, ItemEntriesComeFirstInReverseOrderWithIdsFrom100) {
    CDuiMenu* menu = Open(L"menu_test", 100, 80);
    ASSERT_NE(menu, nullptr);
    std::vector<CControlBase*> rows;
    // The scroll bar is among the controls even when it is hidden, so it is left out before the
    // rows are counted.
    for (CControlBase* control : menu->controls)
        if (control != menu->scrollBar)
            rows.push_back(control);
    // Two items, the separator and four menu items. Deep and Deeper are not among them, as they
    // belong to the sub-menu.
    ASSERT_EQ(rows.size(), 7u);
    // Ids are given in file order, Alpha 100 and then Beta 101, but the entries are placed in
    // reverse, so 101 stands above 100.
    EXPECT_EQ(rows[0]->id, 101) << "Beta, the last item, on top";
    EXPECT_EQ(rows[1]->id, -1) << "the separator";
    EXPECT_EQ(rows[2]->id, 100) << "Alpha, whatever its own id said";
    EXPECT_EQ(rows[3]->name, L"red");
    EXPECT_EQ(rows[0]->rect, CRect(2, 2, 138, 26));
    // The separator takes a slot 4 high, from 26 to 30. Its own rect starts one pixel into the
    // slot, at 27, and Alpha follows at 30.
    EXPECT_EQ(rows[1]->rect.top, 27);
    EXPECT_EQ(rows[2]->rect.top, 30);
    CRect placed;
    menu->GetWindowRect(&placed);
    EXPECT_EQ(placed.TopLeft(), CPoint(100, 80));
    // The sum is 152: a margin of 2, Beta, the separator's 4, five more rows of 24 and a margin of
    // 2.
    EXPECT_EQ(placed.Height(), 2 + 24 + 4 + 24 * 5 + 2);
    EXPECT_FALSE(menu->scrollBar->GetVisible());

    // Hovering the sub-menu entry opens its sub-menu at the entry's right edge.
    auto* more = dynamic_cast<CMenuItem*>(menu->GetControl(L"more"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->hasSubMenu);
    headless::MouseMove(Centre(menu, more));
    headless::PumpMessages();
    CDuiMenu* sub = more->GetOpenSubMenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_NE(sub->GetControl(L"deep"), nullptr);
    EXPECT_EQ(sub->GetControl(L"quit"), nullptr);
    CRect subPlaced;
    sub->GetWindowRect(&subPlaced);
    // With the menu at 100 and the entry ending at 138, the sub-menu starts at 238.
    EXPECT_EQ(subPlaced.left, placed.left + more->rect.right);
    EXPECT_EQ(CountMenus(), 2);
    headless::SaveWindowPng(menu->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/menu_open.png").c_str());
    headless::SaveWindowPng(sub->GetSafeHwnd(), (QX_TEST_BINARY_DIR + "/menu_open_sub.png").c_str());

    // Choosing in the sub-menu reports the entry and closes both menus.
    Click(Centre(sub, sub->GetControl(L"deep")));
    EXPECT_EQ(Messages(), (std::vector<UINT>{2})) << "the menu passes on clicks and check presses only";
    EXPECT_EQ(journal.back().name, L"deep");
    EXPECT_EQ(CountMenus(), 0);
    // From here menu, sub and more point to destroyed objects; only the journal, alive and the
    // owner may be read.
    EXPECT_TRUE(alive.expired());
    // Two menus closed but the owner hears of one, so the sub-menu's close does not reach it.
    EXPECT_EQ(owner.closed, 1) << "the top menu reported its close to the owner";
}

TEST_F(DuiMenuTest, ACheckGroupKeepsOneCheckedAndTheMenuOpen) {
    CDuiMenu* menu = Open(L"menu_test", 100, 80);
    ASSERT_NE(menu, nullptr);
    auto* red = dynamic_cast<CMenuItem*>(menu->GetControl(L"red"));
    auto* blue = dynamic_cast<CMenuItem*>(menu->GetControl(L"blue"));
    ASSERT_TRUE(red && blue);
    EXPECT_EQ(red->checked, 1);
    Click(Centre(menu, blue));
    // A check entry reports 4 where a plain entry reports 2, and one click gives one message
    // although Red changes as well.
    ASSERT_EQ(Messages(), (std::vector<UINT>{4}));
    EXPECT_EQ(journal[0].wParam, 0u) << "the check state before the click";
    EXPECT_EQ(blue->checked, 1);
    EXPECT_EQ(red->checked, 0);
    Click(Centre(menu, blue));
    EXPECT_EQ(blue->checked, 1) << "a checked member of a group stays checked";
    EXPECT_FALSE(alive.expired()) << "a check entry leaves the menu open";
    EXPECT_EQ(blue->SetCheck(0), 0);
    EXPECT_EQ(red->SetCheck(1), 1);
    // The check clicks left the menu open, so the test closes it and pumps to let it go before
    // TearDown.
    menu->CloseWindow();
    headless::PumpMessages();
}

TEST_F(DuiMenuTest, APlainEntrySendsOneClickAndClosesAndAPressReleasedOutsideSendsNone) {
    CDuiMenu* menu = Open(L"menu_test", 100, 80);
    ASSERT_NE(menu, nullptr);
    CControlBase* quit = menu->GetControl(L"quit");
    POINT inside = Centre(menu, quit);
    headless::MouseMove(inside);
    headless::PumpMessages();
    headless::MouseDown(inside);
    headless::PumpMessages();
    // Four rows up is 96 pixels. Quit fills 126 to 150 with its centre at 138, so the release
    // lands at 42, inside Alpha (30 to 54). The release is therefore over another entry, and that
    // entry must not be chosen either.
    POINT outside{inside.x, inside.y - 24 * 4};
    headless::MouseMove(outside);
    headless::MouseUp(outside);
    headless::PumpMessages();
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(alive.expired());
    // The menu has not moved, so the point worked out earlier still hits Quit. This shows that the
    // abandoned press left nothing behind that blocks a proper click.
    Click(inside);
    EXPECT_EQ(Messages(), (std::vector<UINT>{2}));
    EXPECT_TRUE(alive.expired());
}

TEST_F(DuiMenuTest, ALongMenuScrollsByItsBarAndTheWheel) {
    CDuiMenu* menu = Open(L"menu_long", 100, 40);
    ASSERT_NE(menu, nullptr);
    auto* bar = dynamic_cast<CDuiScroll*>(menu->scrollBar);
    EXPECT_TRUE(bar->GetVisible());
    EXPECT_EQ(menu->contentHeight, 2 + 30 * 20 + 2);
    // The range is the whole content, 604, and not just the 404 pixels that do not fit.
    EXPECT_EQ(bar->maxRange, menu->contentHeight);
    CRect placed;
    menu->GetWindowRect(&placed);
    EXPECT_EQ(placed.Height(), 200);
    CControlBase* first = menu->GetControl(L"row0");
    EXPECT_EQ(first->rect.right, 120 - 10) << "items narrowed for the bar";
    // Two notches of 120 towards the user, which scrolls down. The point lies inside the menu,
    // which covers 100 to 220 across and 40 to 240 down.
    headless::Wheel(POINT{150, 100}, -240);
    headless::PumpMessages();
    EXPECT_EQ(bar->currentPos, 240);
    // Scrolling changes the rects of the entries themselves. A panel works the other way: its
    // children keep their rects and the mouse point is translated.
    EXPECT_LT(first->rect.top, 0) << "the items moved up";
    menu->CloseWindow();
    headless::PumpMessages();
}

TEST_F(DuiMenuTest, KeyboardMovesChoosesOpensSubMenusAndEscapes) {
    CDuiMenu* menu = Open(L"menu_test", 100, 80);
    ASSERT_NE(menu, nullptr);
    // Beta, Alpha, Red, Blue, More, Quit.
    for (int i = 0; i < 5; ++i)
        headless::KeyPress(VK_DOWN);
    // Five presses end on More, the fifth entry, because the separator is not a stop.
    headless::KeyPress(VK_RIGHT);
    headless::PumpMessages();
    auto* more = dynamic_cast<CMenuItem*>(menu->GetControl(L"more"));
    ASSERT_NE(more->GetOpenSubMenu(), nullptr);
    // A single press reaches Deeper, the second entry, so opening by key has already put the
    // selection on Deep.
    headless::KeyPress(VK_DOWN);
    headless::KeyPress(VK_RETURN);
    headless::PumpMessages();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().name, L"deeper");
    EXPECT_EQ(journal.back().msg, 2u);
    EXPECT_TRUE(alive.expired());

    // Emptied so that the size checked below counts only what the Q key sends.
    journal.clear();
    menu = Open(L"menu_test", 100, 80);
    // Quit is the only top-level title that begins with Q. Beta and Blue share their first letter,
    // so B would not be a single match.
    headless::KeyPress('Q');
    headless::PumpMessages();
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_TRUE(alive.expired()) << "a single access-key match chooses";

    menu = Open(L"menu_test", 100, 80);
    headless::KeyPress(VK_ESCAPE);
    headless::PumpMessages();
    EXPECT_TRUE(alive.expired());
}

TEST_F(DuiMenuTest, TheMenuActionOpensExactlyOneMenuForAPressAndRelease) {
    CDlgBase* dialog = (*system)->CreateDuiDialog(L"dlg_menu", nullptr, L"", FALSE);
    headless::PumpMessages();
    ASSERT_NE(dialog, nullptr);
    auto* opener = dynamic_cast<CDuiButton*>(dialog->GetControl(L"opener"));
    ASSERT_NE(opener, nullptr);
    // The button is called directly with points in the dialog's client area. (20, 20) lies inside
    // its rect, which runs from (10, 10) to (70, 34). Both halves of the click are sent because
    // neither may open a second menu.
    opener->OnLButtonDown(1, CPoint(20, 20));
    opener->OnLButtonUp(0, CPoint(20, 20));
    headless::PumpMessages();
    EXPECT_EQ(CountMenus(), 1);
    ASSERT_NE(opener->GetOpenPopup(), nullptr);
    // Closed through the button's own record of its popup and pumped, so the menu is gone before
    // the dialog is destroyed.
    opener->GetOpenPopup()->CloseWindow();
    headless::PumpMessages();
    EXPECT_EQ(CountMenus(), 0);
}

} // namespace

TEST_F(DuiMenuTest, ASubMenuFromTextOpensRightOnlyInTheSingleLineMainWindowAndWhileItFitsTheMonitor) {
    CDlgBase* dialog = (*system)->CreateDuiDialog(L"dlg_menu", nullptr, L"", FALSE);
    ASSERT_NE(dialog, nullptr);
    headless::PumpMessages();
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    // The third row differs from the first only in the slash and in capitals and must give the
    // same side. In the second the entry ends at screenWidth - 62, so a sub-menu wider than 62
    // would pass the screen's right edge.
    const struct {
        const wchar_t* xmlName;
        int menuLeft;
        bool right;
    } cases[] = {{L"xml\\dlg_main_lite.xml", 100, true},
                 {L"xml\\dlg_main_lite.xml", screenWidth - 200, false},
                 {L"xml/Dlg_Main_Lite.xml", 100, true},
                 {L"xml\\dlg_main.xml", 100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CStringA(c.xmlName).GetString());
        SCOPED_TRACE(c.menuLeft);
        // One dialog plays each window in turn: the name given here, not its content, is what the
        // side is chosen by.
        dialog->SetXmlName(c.xmlName);
        auto* menu = new CDuiMenu(L"Arial", 14, 0);
        menu->handler = &handler;
        menu->SetParentObject(dialog->GetControl(L"opener")); // opened by a button of that dialog
        ASSERT_TRUE(menu->LoadXmlContent(L"<menu width=\"140\" item-height=\"24\">"
                                         "<menuitem name=\"more\" title=\"More\">"
                                         "<menuitem name=\"deep\" title=\"Deep\"/></menuitem></menu>",
                                         dialog, c.menuLeft, 80, kMenuClosed));
        menu->ShowWindow(SW_SHOW);
        ::SetActiveWindow(menu->GetSafeHwnd());
        headless::PumpMessages();
        auto* more = dynamic_cast<CMenuItem*>(menu->GetControl(L"more"));
        ASSERT_NE(more, nullptr);
        headless::MouseMove(Centre(menu, more));
        headless::PumpMessages();
        CDuiMenu* sub = more->GetOpenSubMenu();
        ASSERT_NE(sub, nullptr);
        CRect placed, subPlaced;
        menu->GetWindowRect(&placed);
        sub->GetWindowRect(&subPlaced);
        // On the right the sub-menu's left edge meets the entry's right edge; on the left its
        // right edge meets the entry's left edge.
        if (c.right)
            EXPECT_EQ(subPlaced.left, placed.left + more->rect.right);
        else
            EXPECT_EQ(subPlaced.right, placed.left + more->rect.left);
        // Each round closes its menu before the next one opens, so a sub-menu from an earlier case
        // cannot be found or hovered by mistake.
        menu->CloseWindow();
        headless::PumpMessages();
    }
}

} // namespace dui_menu_test
