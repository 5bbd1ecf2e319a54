/*
 * Checks the Windows base types that message and drawing code builds on: parameters wide enough
 * for a pointer, packing macros that keep sign and byte order, rectangle arithmetic with exclusive
 * right and bottom edges, and an error code kept per thread.
 */
#include "platform/base/WinTypes.h"

#include <gtest/gtest.h>

#include <thread>

TEST(WinTypes, MessageParametersArePointerSized) {
    static_assert(sizeof(WPARAM) == sizeof(void*));
    static_assert(sizeof(LPARAM) == sizeof(void*));
    static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4);
    // The round trip is what lets a message carry an object; a narrower parameter would cut the
    // address.
    int payload = 0;
    WPARAM w = reinterpret_cast<WPARAM>(&payload);
    EXPECT_EQ(reinterpret_cast<int*>(w), &payload);
}

TEST(WinTypes, PackingMacros) {
    EXPECT_EQ(MAKEWPARAM(0x1234, 0xABCD), 0xABCD1234u);
    EXPECT_EQ(LOWORD(0xABCD1234u), 0x1234);
    EXPECT_EQ(HIWORD(0xABCD1234u), 0xABCD);
    // -5 is packed as 0xFFFB. GET_X_LPARAM extends the sign and gives -5 again, where LOWORD would
    // give 65531.
    LPARAM lp = MAKELPARAM(static_cast<WORD>(-5), 300);
    EXPECT_EQ(GET_X_LPARAM(lp), -5);
    EXPECT_EQ(GET_Y_LPARAM(lp), 300);
    COLORREF c = RGB(1, 2, 3);
    // Red sits in the lowest byte, so the hex digits read blue, green, red.
    EXPECT_EQ(c, 0x030201u);
    EXPECT_EQ(GetRValue(c), 1);
    EXPECT_EQ(GetGValue(c), 2);
    EXPECT_EQ(GetBValue(c), 3);
}

TEST(WinTypes, RectOperations) {
    CRect a(0, 0, 10, 10), b(5, 5, 20, 20);
    EXPECT_EQ(CRect(a & b), CRect(5, 5, 10, 10));
    EXPECT_EQ(CRect(a | b), CRect(0, 0, 20, 20));
    EXPECT_TRUE(a.PtInRect(CPoint(0, 0)));
    EXPECT_FALSE(a.PtInRect(CPoint(10, 5)));
    CRect c(0, 0, 10, 10), d(20, 20, 30, 30);
    EXPECT_TRUE((c & d).IsRectEmpty());
    // Takes 1 from the left and right and 2 from the top and bottom, leaving 8 by 6; the move
    // below keeps that size.
    a.DeflateRect(1, 2);
    EXPECT_EQ(a, CRect(1, 2, 9, 8));
    a.MoveToXY(100, 100);
    EXPECT_EQ(a, CRect(100, 100, 108, 106));
    RECT out;
    CRect whole(0, 0, 10, 10), top(0, 0, 10, 4);
    // The rest is a rectangle only because the removed strip spans the full width.
    EXPECT_TRUE(SubtractRect(&out, &whole, &top));
    EXPECT_EQ(CRect(out), CRect(0, 4, 10, 10));
}

TEST(WinTypes, LastErrorIsPerThread) {
    SetLastError(ERROR_ALREADY_EXISTS);
    // A new thread starts without an error, and its own slot leaves the caller's value in place.
    std::thread([] { EXPECT_EQ(GetLastError(), ERROR_SUCCESS); }).join();
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}
