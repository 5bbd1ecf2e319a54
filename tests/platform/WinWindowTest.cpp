// Windows: creation and destruction messages, tree, subclassing, geometry, z-order, show state, painting and
// the monitor.

#include "WinTestSupport.h"

#include "platform/win/WindowSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace wintest;
namespace headless = platform::headless;

// WS_VISIBLE makes creation also show and activate the window, hence the last two messages in the
// list.
TEST(WinWindow, CreationSendsItsMessagesInOrderWithTheCreateParameter) {
    TestWindow w(RECT{10, 20, 110, 70}, WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(IsWindow(w.hwnd));
    // Only the listed messages are compared, so others may come between them.
    auto seq = w.Sequence({WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE});
    std::vector<UINT> expected{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE};
    EXPECT_EQ(seq, expected);
    auto size = w.Last(WM_SIZE);
    // WM_SIZE carries the client width in the low word and the height in the high word. Without a
    // frame these are 110 - 10 = 100 and 70 - 20 = 50.
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(size->lParam)), 100);
    EXPECT_EQ(HIWORD(static_cast<uintptr_t>(size->lParam)), 50);
    EXPECT_EQ(GetWindowLongPtrW(w.hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&w));
    RECT rc;
    GetWindowRect(w.hwnd, &rc);
    EXPECT_EQ(CRect(rc), CRect(10, 20, 110, 70));
    EXPECT_TRUE(IsWindowVisible(w.hwnd));
    EXPECT_EQ(GetActiveWindow(), w.hwnd);
}

TEST(WinWindow, CreateReturningMinusOneFailsTheCreation) {
    WNDCLASSW wc{};
    // A lambda without captures converts to a plain WNDPROC. Its -1 for WM_CREATE makes
    // CreateWindowExW give up the window and return null.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        return m == WM_CREATE ? -1 : DefWindowProcW(h, m, wp, lp);
    };
    wc.lpszClassName = L"QxRefusesCreate";
    RegisterClassW(&wc);
    EXPECT_EQ(CreateWindowExW(0, L"QxRefusesCreate", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // A class that was never registered fails the same way, before any procedure could run.
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST(WinWindow, DestroySendsDestroyToParentFirstAndNcDestroyToChildrenFirst) {
    std::vector<std::pair<HWND, UINT>> order;
    auto* parent = new TestWindow(RECT{0, 0, 200, 200}, WS_POPUP);
    auto* child = new TestWindow(RECT{10, 10, 50, 50}, WS_CHILD | WS_VISIBLE, parent->hwnd, 0, 7);
    // The handles are copied so that they can be compared and tested after the windows have gone.
    HWND p = parent->hwnd, c = child->hwnd;
    // Both handlers append to one list, which gives the order across the two windows and not just
    // within each.
    for (auto* tw : {parent, child})
        tw->handler = [&order](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_DESTROY || m == WM_NCDESTROY)
                order.emplace_back(h, m);
            return std::nullopt;
        };
    EXPECT_EQ(GetParent(c), p);
    EXPECT_EQ(GetDlgItem(p, 7), c);
    EXPECT_TRUE(IsChild(p, c));
    // Destroying the parent takes the child along; the child is not destroyed separately.
    DestroyWindow(p);
    std::vector<std::pair<HWND, UINT>> expected{{p, WM_DESTROY}, {c, WM_DESTROY}, {c, WM_NCDESTROY}, {p, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(p));
    EXPECT_FALSE(IsWindow(c));
    // The objects must outlive the windows that point to them. Their destructors find the handles
    // dead and do not destroy anything twice.
    delete child;
    delete parent;
}

TEST(WinWindow, OwnedWindowsGoBeforeTheirOwnerAndStayAboveIt) {
    TestWindow owner(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    // A popup given a parent handle is owned by that window and not its child, so it keeps screen
    // coordinates and is not clipped to it.
    auto* owned = new TestWindow(RECT{20, 20, 60, 60}, WS_POPUP | WS_VISIBLE, owner.hwnd);
    TestWindow other(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(GetWindow(owned->hwnd, GW_OWNER), owner.hwnd);
    // The window created last starts on top, above both the owner and its popup.
    EXPECT_EQ(GetTopWindow(nullptr), other.hwnd);
    SetForegroundWindow(owner.hwnd);
    // Raising the owner brings its owned window along, above it.
    EXPECT_EQ(GetTopWindow(nullptr), owned->hwnd);
    EXPECT_EQ(GetWindow(owned->hwnd, GW_HWNDNEXT), owner.hwnd);
    HWND ownedHandle = owned->hwnd;
    // The owner's end also destroys the owned window, whose object stays behind and is deleted
    // below.
    DestroyWindow(owner.hwnd);
    EXPECT_FALSE(IsWindow(ownedHandle));
    delete owned;
}

// Showing the owned popups again brings back those that hiding them took away, and no other: a popup hidden on
// its own (a minimised dialog's shadow) stays hidden.
TEST(WinWindow, ShowOwnedPopupsBringsBackOnlyWhatItHid) {
    TestWindow owner(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    TestWindow shown(RECT{10, 10, 40, 40}, WS_POPUP | WS_VISIBLE, owner.hwnd);
    TestWindow hidden(RECT{20, 20, 50, 50}, WS_POPUP, owner.hwnd);

    // Nothing has been hidden through the owner yet, so this show has nothing to bring back.
    ShowOwnedPopups(owner.hwnd, TRUE);
    EXPECT_FALSE(IsWindowVisible(hidden.hwnd)) << "never hidden by the owner";

    ShowOwnedPopups(owner.hwnd, FALSE);
    EXPECT_FALSE(IsWindowVisible(shown.hwnd));
    // SW_PARENTCLOSING in lParam tells the popup that its owner hid it, as opposed to a direct
    // ShowWindow, which sends 0.
    EXPECT_EQ(shown.Last(WM_SHOWWINDOW)->lParam, static_cast<LPARAM>(SW_PARENTCLOSING));
    ShowOwnedPopups(owner.hwnd, TRUE);
    EXPECT_TRUE(IsWindowVisible(shown.hwnd));
    EXPECT_FALSE(IsWindowVisible(hidden.hwnd));

    // Shown again once: a later show of the owner's popups leaves one hidden since then alone.
    ShowWindow(shown.hwnd, SW_HIDE);
    // The first show used up the mark left by hiding through the owner, so this one does not find
    // the popup.
    ShowOwnedPopups(owner.hwnd, TRUE);
    EXPECT_FALSE(IsWindowVisible(shown.hwnd));
}

TEST(WinWindow, TopmostWindowsStayAboveOthers) {
    TestWindow topmost(RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE, nullptr, WS_EX_TOPMOST);
    TestWindow normal(RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE);
    // The normal window was created later and would otherwise be on top.
    EXPECT_EQ(GetTopWindow(nullptr), topmost.hwnd);
    // Leaving the topmost group puts a window above the normal ones, so the other has to be raised
    // explicitly below. The zeros are ignored because of the no-move and no-size flags.
    SetWindowPos(topmost.hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(normal.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(GetTopWindow(nullptr), normal.hwnd);
    EXPECT_FALSE(GetWindowLongW(topmost.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

// A window that ends hands the activation to the window under it that can type: a dialog kept off the taskbar (a
// tool window) can, a tooltip or a menu (a topmost tool window), a drop shadow or a window that refuses never can.
TEST(WinWindow, AnEndingWindowHandsTheActivationOnlyToAWindowThatCanType) {
    struct Case {
        const char* what;
        DWORD exStyle;
        bool takes;
    };
    const Case cases[] = {
        {"a dialog kept off the taskbar", WS_EX_TOOLWINDOW, true},
        {"a tooltip or a menu", WS_EX_TOOLWINDOW | WS_EX_TOPMOST, false},
        {"a drop shadow", WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, false},
        {"a window that refuses", WS_EX_NOACTIVATE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestWindow main(RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
        // Owned by the main window and therefore above it, so it is the first candidate when the
        // box ends.
        TestWindow other(RECT{20, 20, 120, 60}, WS_POPUP, main.hwnd, c.exStyle);
        // Shown without being activated, so it cannot take the activation merely for having had it
        // before.
        ShowWindow(other.hwnd, SW_SHOWNOACTIVATE);
        // Has no owner, so the activation cannot simply go back to one: the next window has to be
        // picked from those underneath.
        auto* box = new TestWindow(RECT{40, 40, 140, 140}, WS_POPUP | WS_VISIBLE);
        ASSERT_EQ(GetActiveWindow(), box->hwnd);
        DestroyWindow(box->hwnd);
        delete box;
        // If the window on top of the main one does not qualify, the search must go past it to the
        // main window.
        EXPECT_EQ(GetActiveWindow(), c.takes ? other.hwnd : main.hwnd);
    }
}

// The last active popup of a window is the window it owns, at any depth, that the user was in last, while that one
// can still take the user: else the window itself. A menu or a drop-down is never it: it closes as soon as the box
// that would be owned by it takes the activation.
TEST(WinWindow, TheLastActivePopupIsTheOwnedWindowTheUserWasLastIn) {
    enum class Is { Main, Dialog, Box };
    // The members are built in this order because each takes the handle of its owner. The dialog
    // belongs to the main window, the box and the menu to the dialog, which puts the box two
    // levels deep; the last window belongs to none.
    struct Windows {
        TestWindow main{RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE};
        TestWindow dialog{RECT{50, 50, 250, 200}, WS_POPUP, main.hwnd, WS_EX_TOOLWINDOW};
        TestWindow box{RECT{80, 80, 200, 150}, WS_POPUP, dialog.hwnd, WS_EX_TOOLWINDOW};
        TestWindow menu{RECT{60, 60, 120, 160}, WS_POPUP, dialog.hwnd, WS_EX_TOOLWINDOW | WS_EX_TOPMOST};
        TestWindow other{RECT{300, 0, 400, 100}, WS_POPUP};
        // Showing comes first, since a hidden window cannot take the activation.
        void Into(TestWindow& w) {
            ShowWindow(w.hwnd, SW_SHOW);
            SetActiveWindow(w.hwnd);
        }
    };
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing and work on the
        // windows passed in.
        void (*act)(Windows&);
        Is expected;
    };
    const Case cases[] = {
        {"the main window itself", [](Windows& w) { SetActiveWindow(w.main.hwnd); }, Is::Main},
        {"its dialog", [](Windows& w) { w.Into(w.dialog); }, Is::Dialog},
        {"a box over its dialog",
         [](Windows& w) {
             w.Into(w.dialog);
             w.Into(w.box);
         },
         Is::Box},
        {"its dialog, then another window",
         [](Windows& w) {
             w.Into(w.dialog);
             // Activating an unrelated window does not wipe out the record of where the user was
             // within the main window's group.
             w.Into(w.other);
         },
         Is::Dialog},
        {"its dialog, then the dialog's menu",
         [](Windows& w) {
             w.Into(w.dialog);
             // The menu is a topmost tool window, so it is passed over and the dialog stays the
             // answer.
             w.Into(w.menu);
         },
         Is::Dialog},
        {"its dialog, then the main window again",
         [](Windows& w) {
             w.Into(w.dialog);
             // The main window was used after the dialog, so it answers with itself although the
             // dialog is still visible and enabled.
             SetActiveWindow(w.main.hwnd);
         },
         Is::Main},
        {"its dialog, hidden since",
         [](Windows& w) {
             w.Into(w.dialog);
             // A hidden window cannot take the user, so the record of the dialog no longer counts.
             ShowWindow(w.dialog.hwnd, SW_HIDE);
         },
         Is::Main},
        {"its dialog, disabled since",
         [](Windows& w) {
             w.Into(w.dialog);
             // Still visible, but a disabled window takes no input, so it is ruled out like a
             // hidden one.
             EnableWindow(w.dialog.hwnd, FALSE);
         },
         Is::Main},
        {"a box over its dialog, closed since: the activation went back to the dialog",
         [](Windows& w) {
             w.Into(w.dialog);
             w.Into(w.box);
             // The box is active when it ends, so the dialog is activated again and becomes the
             // last one used.
             DestroyWindow(w.box.hwnd);
         },
         Is::Dialog},
        {"a box over its dialog, closed while another window was active",
         [](Windows& w) {
             w.Into(w.dialog);
             w.Into(w.box);
             w.Into(w.other);
             // The box is not active when it ends, so no activation returns to the dialog. With
             // the box gone the answer falls back to the main window, not to the dialog used
             // before it.
             DestroyWindow(w.box.hwnd);
         },
         Is::Main},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Windows w;
        // Each case starts with the user in the main window, whatever creating the set has
        // activated.
        SetActiveWindow(w.main.hwnd);
        c.act(w);
        const HWND expected = c.expected == Is::Main     ? w.main.hwnd
                              : c.expected == Is::Dialog ? w.dialog.hwnd
                                                         : w.box.hwnd;
        EXPECT_EQ(GetLastActivePopup(w.main.hwnd), expected);
        if (c.expected == Is::Box) {
            // Asked from one level further down, the answer is the same, as the dialog owns the
            // box directly.
            EXPECT_EQ(GetLastActivePopup(w.dialog.hwnd), w.box.hwnd) << "the dialog's own box, too";
        }
        EXPECT_EQ(GetLastActivePopup(w.other.hwnd), w.other.hwnd) << "a window that owns nothing";
    }
}

namespace win_window_test {

namespace {
// A window procedure cannot carry state of its own, so the one to chain to is kept in a global. It
// must be set before the subclass receives a message.
WNDPROC g_previous = nullptr;
std::vector<int> g_chain;
// Notes its turn before calling on and adds 100 to the result on the way back, so both the order
// and the returned value can be checked. Other messages pass through unchanged.
LRESULT Subclass(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 50) {
        g_chain.push_back(1);
        return CallWindowProcW(g_previous, h, m, wp, lp) + 100;
    }
    return CallWindowProcW(g_previous, h, m, wp, lp);
}
} // namespace

TEST(WinWindow, SubclassingSeesMessagesFirstAndChainsToThePrevious) {
    TestWindow w;
    w.handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 50) {
            g_chain.push_back(2);
            return 5;
        }
        return std::nullopt;
    };
    // The list is global and would otherwise keep entries from an earlier run of the test in the
    // same process.
    g_chain.clear();
    // Installing the new procedure returns the old one, which is both the chain target and what is
    // put back at the end.
    g_previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(w.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
    ASSERT_NE(g_previous, nullptr);
    // The window's own handler answers 5 and the subclass adds 100.
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER + 50, 0, 0), 105);
    EXPECT_EQ(g_chain, (std::vector<int>{1, 2}));
    // With the old procedure back in place the same message gives the plain 5.
    SetWindowLongPtrW(w.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
    EXPECT_EQ(SendMessageW(w.hwnd, WM_USER + 50, 0, 0), 5);
}

TEST(WinWindow, LongsPropertiesAndText) {
    TestWindow w;
    // Styles come back as a sign-extended LONG, as on 64-bit Windows.
    EXPECT_EQ(SetWindowLongPtrW(w.hwnd, GWL_STYLE, WS_POPUP | WS_BORDER), static_cast<LONG>(WS_POPUP));
    // WS_POPUP is the top bit, so the LONG is negative; casting both sides to DWORD compares the
    // bits alone.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w.hwnd, GWL_STYLE)), static_cast<DWORD>(WS_POPUP | WS_BORDER));
    EXPECT_EQ(w.Count(WM_STYLECHANGED), 1);
    int marker = 0;
    // A property stores just the pointer, so the marker has to stay alive while it is set.
    EXPECT_TRUE(SetPropW(w.hwnd, L"WndX", &marker));
    EXPECT_EQ(GetPropW(w.hwnd, L"WndX"), &marker);
    // Removing returns the stored value, which lets a caller free what it had attached.
    EXPECT_EQ(RemovePropW(w.hwnd, L"WndX"), &marker);
    EXPECT_EQ(GetPropW(w.hwnd, L"WndX"), nullptr);
    SetWindowTextW(w.hwnd, L"訊息通知");
    wchar_t buf[16];
    // The returned length leaves out the terminator.
    EXPECT_EQ(GetWindowTextW(w.hwnd, buf, 16), 4);
    EXPECT_EQ(std::wstring(buf), L"訊息通知");
    // Room for 3 characters means 2 of text and the terminator.
    EXPECT_EQ(GetWindowTextW(w.hwnd, buf, 3), 2); // cut to the buffer
}

TEST(WinWindow, ClientCoordinatesFollowTheFrameAndTheParents) {
    TestWindow framed(RECT{100, 100, 300, 300}, WS_POPUP | WS_BORDER);
    RECT client;
    GetClientRect(framed.hwnd, &client);
    // The border takes one pixel on each side: 200 - 2 = 198.
    EXPECT_EQ(CRect(client), CRect(0, 0, 198, 198));
    TestWindow child(RECT{10, 20, 60, 70}, WS_CHILD, framed.hwnd);
    POINT pt{0, 0};
    ClientToScreen(child.hwnd, &pt);
    // Adds up the frame's origin, its border and the child's offset: 100 + 1 + 10 = 111 and 100 +
    // 1 + 20 = 121.
    EXPECT_EQ(CPoint(pt), CPoint(111, 121));
    ScreenToClient(framed.hwnd, &pt);
    // The framed window's client area starts at 101,101, which leaves the child's own offset.
    EXPECT_EQ(CPoint(pt), CPoint(10, 20));
    EXPECT_EQ(WindowFromPoint(POINT{115, 125}), nullptr); // hidden windows are not found
    ShowWindow(framed.hwnd, SW_SHOWNA);
    // The child covers this point but is still hidden, so the parent is found; once shown, the
    // child comes first.
    EXPECT_EQ(WindowFromPoint(POINT{115, 125}), framed.hwnd);
    ShowWindow(child.hwnd, SW_SHOWNA);
    EXPECT_EQ(WindowFromPoint(POINT{115, 125}), child.hwnd);
}

TEST(WinWindow, MoveAndSizeSendTheirMessagesAndMinMaxInfoLimitsSizing) {
    TestWindow w(RECT{0, 0, 200, 200}, WS_POPUP | WS_THICKFRAME);
    w.handler = [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        // Changes the maximum only and reports the message as unhandled, so the other limits stay
        // as they were passed in.
        if (m == WM_GETMINMAXINFO)
            reinterpret_cast<MINMAXINFO*>(lp)->ptMaxTrackSize = POINT{400, 300};
        return std::nullopt;
    };
    // Drops the creation messages, some of which are also in the list compared below.
    w.log.clear();
    MoveWindow(w.hwnd, 50, 60, 1000, 1000, TRUE);
    auto seq =
        w.Sequence({WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE});
    std::vector<UINT> expected{WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE,
                               WM_WINDOWPOSCHANGED,  WM_MOVE,          WM_SIZE};
    EXPECT_EQ(seq, expected);
    RECT rc;
    GetWindowRect(w.hwnd, &rc);
    // The requested 1000 by 1000 is cut to 400 by 300 with the position kept: 50 + 400 = 450 and
    // 60 + 300 = 360.
    EXPECT_EQ(CRect(rc), CRect(50, 60, 450, 360));
}

TEST(WinWindow, ShowStatesReportTheirSizeKinds) {
    platform::ScreenInfo screen;
    // The work area is 40 lower than the screen, so the maximized height shows which of the two
    // was used.
    screen.width = 1600, screen.height = 900, screen.workArea = RECT{0, 0, 1600, 860};
    platform::SetScreenInfo(screen);
    TestWindow w(RECT{100, 100, 300, 200}, WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX);
    ShowWindow(w.hwnd, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(w.hwnd));
    EXPECT_EQ(w.Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    RECT rc;
    GetWindowRect(w.hwnd, &rc);
    EXPECT_EQ(CRect(rc), CRect(0, 0, 1600, 860));
    ShowWindow(w.hwnd, SW_RESTORE);
    EXPECT_EQ(w.Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_RESTORED));
    GetWindowRect(w.hwnd, &rc);
    // Restoring returns to the place held before the maximize.
    EXPECT_EQ(CRect(rc), CRect(100, 100, 300, 200));
    ShowWindow(w.hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w.hwnd));
    EXPECT_EQ(w.Last(WM_SIZE)->wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    // Clears the log so that the WM_SHOWWINDOW found below is the one from hiding.
    w.log.clear();
    // ShowWindow returns whether the window was visible before: TRUE here, as a minimized window
    // still counts as visible, and FALSE for the second hide.
    EXPECT_TRUE(ShowWindow(w.hwnd, SW_HIDE));
    EXPECT_EQ(w.Last(WM_SHOWWINDOW)->wParam, static_cast<WPARAM>(FALSE));
    EXPECT_FALSE(ShowWindow(w.hwnd, SW_HIDE));
    // The screen is shared by the whole process, so the default is put back for later tests.
    platform::SetScreenInfo(platform::ScreenInfo{});
}

// A window minimized from maximized comes back maximized, and its place before the maximize is kept through it.
TEST(WinWindow, ShowStateSequencesKeepTheRestorePlace) {
    platform::ScreenInfo screen;
    screen.width = 1600, screen.height = 900, screen.workArea = RECT{0, 0, 1600, 860};
    platform::SetScreenInfo(screen);
    const CRect normal(100, 100, 300, 200), maximized(0, 0, 1600, 860);
    // A sequence of show commands with the state, rectangle and last WM_SIZE kind it must end in.
    struct Case {
        const char* name;
        std::vector<int> commands;
        bool zoomed;
        CRect rect;
        WPARAM lastSize;
    };
    const Case cases[] = {
        {"minimize, restore", {SW_MINIMIZE, SW_RESTORE}, false, normal, SIZE_RESTORED},
        {"maximize, minimize, restore", {SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE}, true, maximized, SIZE_MAXIMIZED},
        {"... and restore again", {SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE, SW_RESTORE}, false, normal, SIZE_RESTORED},
        {"maximize, minimize, show normal",
         {SW_MAXIMIZE, SW_SHOWMINNOACTIVE, SW_SHOWNORMAL},
         true,
         maximized,
         SIZE_MAXIMIZED},
        {"maximize, minimize, maximize, restore",
         {SW_MAXIMIZE, SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE},
         false,
         normal,
         SIZE_RESTORED},
        {"minimize, maximize, restore", {SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE}, false, normal, SIZE_RESTORED},
        {"twice round", {SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE, SW_MINIMIZE, SW_RESTORE}, true, maximized,
         SIZE_MAXIMIZED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so no restore place or log carries over from the one before.
        TestWindow w(normal, WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX | WS_MINIMIZEBOX);
        for (int command : c.commands)
            ShowWindow(w.hwnd, command);
        EXPECT_FALSE(IsIconic(w.hwnd));
        EXPECT_EQ(IsZoomed(w.hwnd) != FALSE, c.zoomed);
        RECT rc;
        GetWindowRect(w.hwnd, &rc);
        EXPECT_EQ(CRect(rc), c.rect);
        // Stops here if the log holds no WM_SIZE, since the next line reads the optional's value.
        ASSERT_TRUE(w.Last(WM_SIZE).has_value());
        EXPECT_EQ(w.Last(WM_SIZE)->wParam, c.lastSize);
        WINDOWPLACEMENT placement{};
        GetWindowPlacement(w.hwnd, &placement);
        // The normal place is kept even while the window is maximized. It is given relative to the
        // work area, which starts at 0,0 here, so it equals the screen rectangle.
        EXPECT_EQ(CRect(placement.rcNormalPosition), normal);
    }
    platform::SetScreenInfo(platform::ScreenInfo{});
}

TEST(WinWindow, InvalidationsCoalesceIntoOnePaintOfTheirUnion) {
    TestWindow w(RECT{0, 0, 200, 100}, WS_POPUP | WS_VISIBLE);
    std::vector<RECT> painted;
    w.handler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_PAINT) {
            PAINTSTRUCT ps;
            // BeginPaint reports the update area and validates it, which is what stops the paint
            // from being repeated.
            BeginPaint(h, &ps);
            painted.push_back(ps.rcPaint);
            EndPaint(h, &ps);
            return 0;
        }
        return std::nullopt;
    };
    headless::PumpMessages();
    // Leaves out the first paint that showing the window caused.
    painted.clear();
    RECT a{10, 10, 20, 20}, b{50, 40, 60, 90};
    InvalidateRect(w.hwnd, &a, FALSE);
    InvalidateRect(w.hwnd, &b, TRUE);
    // Covers an area that is already invalid, so it adds nothing.
    InvalidateRect(w.hwnd, &a, FALSE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w.hwnd, &update, FALSE));
    headless::PumpMessages();
    ASSERT_EQ(painted.size(), 1u);
    // The union of both runs from the smallest left and top to the largest right and bottom: 10,10
    // to 60,90.
    EXPECT_EQ(CRect(painted[0]), CRect(10, 10, 60, 90));
    EXPECT_FALSE(GetUpdateRect(w.hwnd, &update, FALSE));
    // A hidden window gets no paint; showing it paints it whole.
    ShowWindow(w.hwnd, SW_HIDE);
    InvalidateRect(w.hwnd, nullptr, TRUE);
    headless::PumpMessages();
    // Still the one paint from before: the invalidation of the hidden window produced none.
    EXPECT_EQ(painted.size(), 1u);
    ShowWindow(w.hwnd, SW_SHOWNA);
    headless::PumpMessages();
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(CRect(painted[1]), CRect(0, 0, 200, 100));
}

TEST(WinWindow, DefaultPaintValidatesWithoutADrawingLayer) {
    // No handler is set, so WM_PAINT goes to DefWindowProcW.
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    headless::PumpMessages();
    int paints = w.Count(WM_PAINT);
    // The exact number is left open; what matters is that it does not grow in the second pump.
    EXPECT_GE(paints, 1);
    headless::PumpMessages();
    EXPECT_EQ(w.Count(WM_PAINT), paints); // validated: no second paint
    PAINTSTRUCT ps;
    InvalidateRect(w.hwnd, nullptr, FALSE);
    // There is no DC to draw with, yet the window still has to be validated, or WM_PAINT would
    // keep coming back.
    EXPECT_EQ(BeginPaint(w.hwnd, &ps), nullptr);
    EndPaint(w.hwnd, &ps);
    RECT update;
    EXPECT_FALSE(GetUpdateRect(w.hwnd, &update, FALSE));
}

TEST(WinWindow, AHugeWindowKeepsABoundedSurface) {
    TestWindow w(RECT{0, 0, 40, 30}, WS_POPUP);
    // The width and position each fit a 32-bit integer, and so does the right edge: -2000000000 +
    // 2100000000 = 100000000.
    MoveWindow(w.hwnd, -2000000000, 0, 2100000000, 100, FALSE);
    auto* surface = platform::GetWindowSurface(w.hwnd);
    ASSERT_NE(surface, nullptr);
    // The width is capped while the height, being small, is kept as asked.
    EXPECT_EQ(surface->width, 16384);
    EXPECT_EQ(surface->height, 100);
}

TEST(WinWindow, SurfaceFollowsTheWindowSizeAndCanBeSavedAsPng) {
    TestWindow w(RECT{0, 0, 40, 30}, WS_POPUP | WS_VISIBLE);
    auto* surface = platform::GetWindowSurface(w.hwnd);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 40);
    EXPECT_EQ(surface->height, 30);
    // The stride is in bytes: 40 pixels of 4 bytes each.
    EXPECT_EQ(surface->stride, 160);
    // Rows are indexed first, so this is the pixel at x 7, y 5, read below as At(7, 5).
    surface->Row(5)[7] = 0xFF336699u;
    MoveWindow(w.hwnd, 0, 0, 60, 50, TRUE);
    // Asked for again after the resize instead of relying on the earlier pointer.
    surface = platform::GetWindowSurface(w.hwnd);
    EXPECT_EQ(surface->width, 60);
    EXPECT_EQ(surface->Row(5)[7], 0xFF336699u); // content kept across the resize
    TestWindow child(RECT{10, 10, 20, 20}, WS_CHILD | WS_VISIBLE, w.hwnd);
    // The child draws on its own surface. Its pixel 0,0 must appear at 10,10 in the parent's
    // image, where the child is placed.
    platform::GetWindowSurface(child.hwnd)->Row(0)[0] = 0xFFFF0000u;
    auto image = headless::CaptureWindow(w.hwnd);
    EXPECT_EQ(image.At(7, 5), 0xFF336699u);
    EXPECT_EQ(image.At(10, 10), 0xFFFF0000u);
    // The process id keeps test processes running side by side from writing to the same file.
    auto path = std::filesystem::temp_directory_path() / ("qx_win_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(headless::SaveWindowPng(w.hwnd, path.string()));
    // A PNG signature alone takes 8 bytes, so a larger file holds more than that.
    EXPECT_GT(std::filesystem::file_size(path), 8u);
    std::filesystem::remove(path);
}

TEST(WinWindow, MonitorAndDpiAwareness) {
    platform::ScreenInfo screen;
    screen.width = 2560, screen.height = 1440, screen.workArea = RECT{0, 0, 2560, 1400},
    screen.dpiX = screen.dpiY = 144;
    platform::SetScreenInfo(screen);
    // Not DPI-aware: the screen looks smaller, the display mode does not.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1706);
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
    EXPECT_EQ(mode.dmPelsWidth, 2560u);
    // Dividing the real width by the scaled one recovers the scaling: 2560 / 1706 * 100 is about
    // 150.06, cut to 150.
    EXPECT_EQ(static_cast<int>(static_cast<float>(mode.dmPelsWidth) / GetSystemMetrics(SM_CXSCREEN) * 100), 150);
    // Applies to the whole process, so the checks for the unaware state have to come before it.
    SetProcessDPIAware();
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2560);
    TestWindow w;
    MONITORINFO mi{};
    // The structure's size has to be filled in before the call, like dmSize above.
    mi.cbSize = sizeof(mi);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w.hwnd, MONITOR_DEFAULTTONEAREST), &mi));
    // Now in real pixels, without the division by 1.5.
    EXPECT_EQ(CRect(mi.rcWork), CRect(0, 0, 2560, 1400));
    EXPECT_TRUE(mi.dwFlags & MONITORINFOF_PRIMARY);
    platform::SetScreenInfo(platform::ScreenInfo{});
}

} // namespace win_window_test
