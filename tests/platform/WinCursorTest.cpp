// Cursors: system and file cursors, SetCursor/GetCursor, and the default WM_SETCURSOR answer over the client
// area and the sizing borders.

#include "WinTestSupport.h"

#include "platform/base/CodePage.h"
#include "platform/gdi/Icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace wintest;
namespace headless = platform::headless;

namespace win_cursor_test {

namespace {

// Checks cursors as handles, as loaded files and as the answer to mouse moves. This window
// procedure reports four-pixel sizing borders and leaves the rest to DefWindowProcW, so the
// default WM_SETCURSOR handling chooses between the class cursor and the sizing cursors. The file
// tests build cursor files byte by byte in the build directory, load them and compare pixels and
// hot spot through GetIconPixels. The current cursor outlives a single test, so a test that
// depends on it sets or saves it first.
LRESULT BorderedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCHITTEST) {
        // The hit-test point comes in screen coordinates, and the signed macros keep it right on
        // monitors left of or above the primary one.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &pt);
        RECT rc;
        GetClientRect(hwnd, &rc);
        // For a client area of 200 by 100 the right border starts at x 196 and the bottom one at y
        // 96.
        bool left = pt.x < 4, right = pt.x >= rc.right - 4, top = pt.y < 4, bottom = pt.y >= rc.bottom - 4;
        // Corners come before edges: (1, 1) is both top and left, and the edge test further down
        // would answer HTLEFT for it.
        if (top && left)
            return HTTOPLEFT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (left || right)
            return left ? HTLEFT : HTRIGHT;
        if (top || bottom)
            return top ? HTTOP : HTBOTTOM;
        return HTCLIENT;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The class cursor is the hand, so finding the hand after a move proves that the class was
// consulted. The caller destroys the window.
HWND CreateHandWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BorderedProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = L"QxCursorTestWindow";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"QxCursorTestWindow", L"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
}

} // namespace

TEST(WinCursor, SystemCursorsAreStableHandlesThatNeedNoDestroying) {
    for (LPCWSTR id : {IDC_ARROW, IDC_HAND, IDC_IBEAM, IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEALL,
                       IDC_WAIT, IDC_NO, IDC_CROSS, IDC_APPSTARTING, IDC_HELP}) {
        HCURSOR c = LoadCursorW(nullptr, id);
        ASSERT_NE(c, nullptr);
        // Loading the same id again gives the same handle, which lets other tests compare cursors
        // by handle.
        EXPECT_EQ(c, LoadCursorW(nullptr, id));
        EXPECT_EQ(platform::SystemCursorId(c), reinterpret_cast<ULONG_PTR>(id));
    }
    // An unknown number gives null, not some default cursor.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(123)), nullptr);
    // Both ways of loading must meet in the one shared handle.
    EXPECT_EQ(LoadImageW(nullptr, IDC_HAND, IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR), LoadCursorW(nullptr, IDC_HAND));
}

TEST(WinCursor, CursorsLoadFromImageFiles) {
    for (const char* name : {"image.ico", "image.png"}) {
        CString path = platform::FromUtf8(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/" + name);
        HCURSOR c = LoadCursorFromFileW(path.GetString());
        ASSERT_NE(c, nullptr) << name;
        // Id 0 tells a cursor from a file apart from the system ones. Such a cursor belongs to the
        // caller, who destroys it below.
        EXPECT_EQ(platform::SystemCursorId(c), 0u);
        std::vector<uint32_t> pixels;
        int w = 0, h = 0;
        POINT hot{};
        EXPECT_TRUE(platform::gdi::GetIconPixels(c, pixels, w, h, hot));
        EXPECT_GT(w, 0);
        EXPECT_TRUE(DestroyCursor(c));
    }
    EXPECT_EQ(LoadCursorFromFileW(L"/no/such/cursor.cur"), nullptr);
}

TEST(WinCursor, ACurFileKeepsItsHotSpot) {
    // A cursor file is an icon file of type 2 whose entries carry the hot spot where an icon has planes and bits.
    std::ifstream in(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.ico", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The directory header takes 6 bytes and its first entry 16, so the bytes changed below exist.
    ASSERT_GT(bytes.size(), 22u);
    // The type is a little-endian 16-bit number at offset 2; its high byte is already 0 in an icon
    // file.
    bytes[2] = 2;
    // The first entry starts at byte 6 and the hot spot 4 bytes into it: x in bytes 10 and 11, y
    // in 12 and 13, low byte first.
    bytes[10] = 5, bytes[11] = 0, bytes[12] = 7, bytes[13] = 0;
    std::string path = std::string(QX_TEST_BINARY_DIR) + "/hotspot.cur";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(path, std::ios::binary) << bytes;
    HCURSOR c = LoadCursorFromFileW(platform::FromUtf8(path).GetString());
    ASSERT_NE(c, nullptr);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    POINT hot{};
    ASSERT_TRUE(platform::gdi::GetIconPixels(c, pixels, w, h, hot));
    EXPECT_EQ(hot.x, 5);
    EXPECT_EQ(hot.y, 7);
    DestroyCursor(c);
}

TEST(WinCursor, ACurFileWithAPngImageLoadsItAtTheAskedSize) {
    // Large cursors are stored as PNG images inside the cursor file.
    std::ifstream in(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(png.size(), 24u);
    // The length is given because the text starts with a zero byte and would otherwise end there.
    // It holds the reserved word, type 2 and a count of one.
    std::string bytes("\0\0\2\0\1\0", 6);
    // Appends a number low byte first: le(22, 4) adds 22, 0, 0, 0.
    const auto le = [&](unsigned value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += std::string(4, '\0'); // sizes and colours: the PNG's own header says
    // The rest of the entry: hot spot (2, 1), the size of the image data, and its offset 22, which
    // is the 6-byte header plus this 16-byte entry.
    le(2, 2), le(1, 2), le(static_cast<unsigned>(png.size()), 4), le(22, 4);
    bytes += png;
    const std::string path = std::string(QX_TEST_BINARY_DIR) + "/png-entry.cur";
    std::ofstream(path, std::ios::binary) << bytes;
    const CString wide = platform::FromUtf8(path);
    // The same PNG loaded on its own is the reference, so no size or pixel of the fixture is
    // written into the test.
    HCURSOR fromPng = LoadCursorFromFileW(
        platform::FromUtf8(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.png").GetString());
    HCURSOR cursor = LoadCursorFromFileW(wide.GetString());
    ASSERT_NE(cursor, nullptr);
    std::vector<uint32_t> pixels, expected;
    int w = 0, h = 0, ew = 0, eh = 0;
    POINT hot{}, none{};
    ASSERT_TRUE(platform::gdi::GetIconPixels(cursor, pixels, w, h, hot));
    ASSERT_TRUE(platform::gdi::GetIconPixels(fromPng, expected, ew, eh, none));
    EXPECT_EQ(w, ew);
    EXPECT_EQ(h, eh);
    EXPECT_EQ(pixels, expected) << "the PNG's own pixels";
    EXPECT_EQ(hot.x, 2);
    EXPECT_EQ(hot.y, 1);

    // Asks for twice the natural size, so the hot spot (2, 1) has to become (4, 2).
    HCURSOR doubled =
        static_cast<HCURSOR>(LoadImageW(nullptr, wide.GetString(), IMAGE_CURSOR, 2 * ew, 2 * eh, LR_LOADFROMFILE));
    ASSERT_NE(doubled, nullptr);
    ASSERT_TRUE(platform::gdi::GetIconPixels(doubled, pixels, w, h, hot));
    EXPECT_EQ(w, 2 * ew);
    EXPECT_EQ(h, 2 * eh);
    EXPECT_EQ(hot.x, 4) << "the hot spot scales with the image";
    EXPECT_EQ(hot.y, 2);
    DestroyCursor(doubled);
    DestroyCursor(cursor);
    DestroyCursor(fromPng);
}

TEST(WinCursor, SetCursorAnswersThePreviousOne) {
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    // The cursor at this point may be one that an earlier test left, so it is kept and put back,
    // not compared with a fixed one.
    HCURSOR before = SetCursor(wait);
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(SetCursor(before), wait);
    EXPECT_EQ(GetCursor(), before);
}

TEST(WinCursor, MouseMovesSetTheClassCursorInsideAndSizeCursorsOnTheBorders) {
    HWND h = CreateHandWindow();
    ASSERT_NE(h, nullptr);
    // Screen points on a window at (100, 100) of 200 by 100: (298, 150) is client (198, 50), past
    // 196 and so on the right border; (101, 198) is client (1, 98), the bottom left corner.
    struct Case {
        POINT pt;
        LPCWSTR expected;
    } cases[] = {
        {{150, 150}, IDC_HAND},   {{101, 150}, IDC_SIZEWE},   {{298, 150}, IDC_SIZEWE},   {{150, 101}, IDC_SIZENS},
        {{150, 198}, IDC_SIZENS}, {{101, 101}, IDC_SIZENWSE}, {{101, 198}, IDC_SIZENESW}, {{200, 150}, IDC_HAND},
    };
    for (const auto& c : cases) {
        headless::MouseMove(c.pt);
        // The cursor is set while the move is being retrieved, so it can be checked only after the
        // pump.
        headless::PumpMessages();
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.expected)) << c.pt.x << "," << c.pt.y;
    }
    DestroyWindow(h);
}

TEST(WinCursor, AWindowThatAnswersSetCursorKeepsItsOwnCursor) {
    TestWindow w(RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
    w.handler = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        // The low word is the hit-test code, the high word the mouse message behind the query.
        // TRUE ends the handling, so the class cursor does not replace the cross.
        if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT && HIWORD(lParam) == WM_MOUSEMOVE) {
            SetCursor(cross);
            return TRUE;
        }
        return std::nullopt;
    };
    // Starts from another cursor, so the cross can come only from the handler.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    headless::MouseMove(POINT{50, 50});
    headless::PumpMessages();
    EXPECT_EQ(GetCursor(), cross);
    auto set = w.Last(WM_SETCURSOR);
    ASSERT_TRUE(set);
    EXPECT_EQ(reinterpret_cast<HWND>(set->wParam), w.hwnd);
}

} // namespace win_cursor_test
