// A menu and a popup on a real X server with a window manager: drawn on the screen, clicked by another X
// program (xdotool), and a popup drawn over the program's dialog and closed.

#include "dui/core/DlgPopup.h"
#include "dui/core/DuiMenu.h"
#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace {

class DuiMenuX11Test : public x11test::X11FixtureOn<dlgtest::DialogFixture> {};

// One test, so that a process runs the X11 backend once.
TEST_F(DuiMenuX11Test, AMenuAndAPopupDrawTakeAClickAndClose) {
    CDlgBase* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return dialog->IsWindowVisible(); }));
    dlgtest::Journal journal;

    auto* menu = new CDuiMenu(L"Arial", 14, 0);
    menu->handler = &journal;
    ASSERT_TRUE(menu->LoadXmlContent(L"<menu width=\"120\" item-height=\"24\" crback=\"FFFFFF\">"
                                     L"<menuitem name=\"one\" title=\"One\"/><menuitem name=\"two\" title=\"Two\"/>"
                                     L"</menu>",
                                     dialog, 200, 200, 0x0400 + 20));
    std::weak_ptr<const void> menuAlive = menu->GetLifeHandle();
    menu->ShowWindow(SW_SHOW);
    CRect placed;
    ASSERT_TRUE(PumpUntil([&] {
        menu->GetWindowRect(&placed);
        return ScreenPixel(placed.left + 60, placed.top + 2 + 24 + 20) == 0xFFFFFFu;
    })) << "the menu was never drawn";
    if (Xdotool("version") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const std::string second = std::to_string(placed.left + 60) + " " + std::to_string(placed.top + 2 + 24 + 12);
    ASSERT_EQ(Xdotool("mousemove " + second + " sleep 0.1 click 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return !journal.messages.empty() && menuAlive.expired(); }))
        << "the click never chose the entry";
    EXPECT_EQ(journal.messages.back().name, L"two");
    EXPECT_EQ(journal.messages.back().msg, 2u);

    // The program holds the X focus (its dialog, clicked), as it does when the user opens a popup from it.
    CPoint inDialog = Screen(dialog, CPoint(250, 150));
    ASSERT_EQ(
        Xdotool("mousemove " + std::to_string(inDialog.x) + " " + std::to_string(inDialog.y) + " sleep 0.1 click 1"),
        0);
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == backend->NativeWindow(dialog->GetSafeHwnd()); }))
        << "the dialog never took the focus";
    auto* popup = new CDlgPopup();
    popup->SetAttribute(L"width", L"100", TRUE);
    popup->SetAttribute(L"height", L"60", TRUE);
    ASSERT_TRUE(popup->Create(dialog, CRect(300, 250, 310, 260), 0x0400 + 77));
    std::weak_ptr<const void> popupAlive = popup->GetLifeHandle();
    popup->ShowWindow(SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] {
        popup->GetWindowRect(&placed);
        return ScreenPixel(placed.left, placed.top) == 0x0093D1u;
    })) << "the popup was never drawn";
    ASSERT_EQ(::GetActiveWindow(), popup->GetSafeHwnd());

    popup->CloseWindow();
    EXPECT_TRUE(PumpUntil([&] { return popupAlive.expired(); })) << "the popup stayed open";

    // Activation went back to the dialog, which held the X focus all along. A popup opened from it at once
    // closes when another program's window is activated, and the opener's handle expires with it.
    auto* autoclosing = new CDlgPopup();
    autoclosing->SetAttribute(L"width", L"100", TRUE);
    autoclosing->SetAttribute(L"height", L"60", TRUE);
    dialog->OpenDlgPopup(autoclosing, CRect(20, 20, 30, 30), 0x0400 + 78, TRUE);
    ASSERT_FALSE(dialog->openPopupAlive.expired());
    ASSERT_EQ(::GetActiveWindow(), autoclosing->GetSafeHwnd());
    Window other = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 500, 400, 80, 60, 0, 0, 0xFFFFFF);
    XMapWindow(peer, other);
    XFlush(peer);
    // The window manager activates only a window it manages.
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); })) << "the window manager shows the other window";
    ASSERT_EQ(Xdotool("windowactivate --sync " + std::to_string(other)), 0);
    EXPECT_TRUE(PumpUntil([&] { return dialog->openPopupAlive.expired(); }))
        << "the popup stayed open when another program's window was activated";
    EXPECT_EQ(FocusedWindow(), other);

    // A dialog activated as it opens, before its window is mapped, ends with the X focus.
    CDlgBase* later = Open();
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return FocusedWindow() == backend->NativeWindow(later->GetSafeHwnd()); }))
        << "the dialog opened last never took the focus";
    XDestroyWindow(peer, other);
    XFlush(peer);
}

} // namespace
