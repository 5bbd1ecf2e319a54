// Tray icon records and dropped files as the window receives them.

#include "WinTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace wintest;
namespace headless = platform::headless;

// An icon is identified by its window and uID together, so the separate records below all speak of
// the same one.
TEST(WinShell, TrayIconsAreAddedChangedByTheirFlagsAndRemoved) {
    TestWindow w;
    NOTIFYICONDATAW icon{};
    icon.hWnd = w.hwnd;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = WM_USER + 4;
    std::wcscpy(icon.szTip, L"行情");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
    // Adding the same window and id again is refused, not treated as a change.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &icon));
    NOTIFYICONDATAW change{};
    change.hWnd = w.hwnd;
    change.uID = 1;
    // Only the tip is flagged; the zero uCallbackMessage in this record must not overwrite the
    // stored one.
    change.uFlags = NIF_TIP;
    std::wcscpy(change.szTip, L"交易");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    NOTIFYICONDATAW shown{};
    ASSERT_TRUE(platform::TrayIconShown(w.hwnd, 1, &shown));
    EXPECT_EQ(std::wstring(shown.szTip), L"交易");
    EXPECT_EQ(shown.uCallbackMessage, static_cast<UINT>(WM_USER + 4)) << "kept: the change did not name it";
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &icon));
    // Changing a removed icon fails and does not add it again.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &icon));
    EXPECT_FALSE(platform::TrayIconShown(w.hwnd, 1));
}

TEST(WinShell, ADropReachesTheAcceptingAncestorWithItsFilesAndPoint) {
    TestWindow parent(RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE);
    // The child covers 110 to 160 on the screen in both directions, so the drop points lie over
    // it. It does not accept files, so the search has to climb to the parent.
    TestWindow child(RECT{10, 10, 60, 60}, WS_CHILD | WS_VISIBLE, parent.hwnd);
    EXPECT_FALSE(platform::DeliverDrop(POINT{120, 120}, {L"/tmp/a.txt"})) << "nobody accepts files yet";
    DragAcceptFiles(parent.hwnd, TRUE);
    EXPECT_EQ(platform::DropTargetAt(POINT{120, 120}), parent.hwnd);
    std::vector<std::wstring> files;
    POINT at{};
    BOOL inClient = FALSE;
    parent.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_DROPFILES)
            return std::nullopt;
        auto drop = reinterpret_cast<HDROP>(wParam);
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // With no buffer the call returns the length without the terminator. For "/tmp/b
            // c.txt" that is 12, so 13 characters are reserved and the resize trims the string
            // back to 12.
            std::wstring name(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
            name.resize(DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
            files.push_back(name);
        }
        inClient = DragQueryPoint(drop, &at);
        // Frees the drop, so the names and the point have to be read before it.
        DragFinish(drop);
        EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u) << "the handle is gone";
        return 0;
    };
    ASSERT_TRUE(platform::DeliverDrop(POINT{120, 125}, {L"/tmp/報價.csv", L"/tmp/b c.txt"}));
    // The handler has to run before the files and the point can be checked.
    headless::PumpMessages();
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/報價.csv", L"/tmp/b c.txt"}));
    EXPECT_TRUE(inClient);
    // The point is relative to the parent's client area, which starts at 100,100 because the popup
    // has no frame: 120 - 100 = 20 and 125 - 100 = 25.
    EXPECT_EQ(at.x, 20);
    EXPECT_EQ(at.y, 25);
    DragAcceptFiles(parent.hwnd, FALSE);
    EXPECT_EQ(platform::DropTargetAt(POINT{120, 120}), nullptr);
}

// No drop handed out this number. The queries must answer 0 and FALSE, and DragFinish must return
// without using it as a pointer.
TEST(WinShell, ABadDropHandleIsRefused) {
    wchar_t buf[8];
    POINT pt;
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(0x4242), 0, buf, 8), 0u);
    EXPECT_FALSE(DragQueryPoint(reinterpret_cast<HDROP>(0x4242), &pt));
    DragFinish(reinterpret_cast<HDROP>(0x4242));
}
