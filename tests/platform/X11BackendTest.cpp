// GDI+ comes before Xlib, whose Status macro would hide GDI+'s Status.
#include "platform/gdi/Clipboard.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/WindowDC.h"
#include "tests/platform/JoiningThread.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/X11TestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>

using wintest::TestWindow;
namespace headless = platform::headless;

namespace {

// Runs Win32 windows and the clipboard against an X server and looks at the result from both ends.
// The program's side paints, shows windows and records messages, while peer, a separate X
// connection, sends input, moves windows and trades selections as another program would. Requests
// on peer are buffered and their effects come back later, so steps flush and then wait on a
// condition before checking. The first test is one long chain in which later steps rely on the
// window, focus and position left by earlier ones.
class X11Backend : public x11test::X11Fixture {};

// The demo picture: CJK and Latin text, an image and shapes.
void PaintDemo(HWND h) {
    using namespace Gdiplus;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT all{0, 0, 320, 180};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // The right and bottom edges are exclusive, so this fills x 10 to 69 and y 110 to 149. The
    // test reads its centre, (40, 130), to learn that the window is on screen.
    RECT box{10, 110, 70, 150};
    FillRect(dc, &box, red);
    DeleteObject(red);
    {
        // The inner block makes g and the other GDI+ objects go away before EndPaint, while dc is
        // still valid.
        Graphics g(dc);
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        g.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
        Gdiplus::Font cjk(L"微軟正黑體", 24, FontStyleRegular, UnitPixel);
        Gdiplus::Font latin(L"Arial", 18, FontStyleBold, UnitPixel);
        SolidBrush black(Color(255, 0, 0, 0));
        SolidBrush blue(Color(255, 0, 0, 200));
        g.DrawString(L"台灣加權指數", -1, &cjk, PointF(10, 10), &black);
        g.DrawString(L"Quote 17,234.56", -1, &latin, PointF(10, 50), &blue);
        SolidBrush green(Color(255, 0, 160, 0));
        // The centre is (90 + 30, 110 + 20) = (120, 130), which the test expects to be 0x00A000,
        // that is green 160.
        g.FillEllipse(&green, 90, 110, 60, 40);
        LinearGradientBrush grad(Point(170, 0), Point(250, 0), Color(255, 255, 160, 0), Color(255, 120, 0, 200));
        GraphicsPath path;
        // Four quarter circles run clockwise from the left edge, and GDI+ joins each to the next
        // with a straight line. The outline spans x 170 to 250, the same width as the gradient.
        path.AddArc(170.f, 110.f, 16.f, 16.f, 180, 90);
        path.AddArc(234.f, 110.f, 16.f, 16.f, 270, 90);
        path.AddArc(234.f, 134.f, 16.f, 16.f, 0, 90);
        path.AddArc(170.f, 134.f, 16.f, 16.f, 90, 90);
        path.CloseFigure();
        g.FillPath(&grad, &path);
        std::string file = std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.png";
        Bitmap image(std::wstring(file.begin(), file.end()).c_str());
        // With nearest neighbour the 4 by 3 source becomes 40 by 30 in blocks of 10 by 10 with no
        // blending, so a pixel just inside the corner keeps the exact source colour.
        g.SetInterpolationMode(InterpolationModeNearestNeighbor);
        g.DrawImage(&image, Rect(260, 10, 40, 30), 0, 0, 4, 3, UnitPixel);
    }
    EndPaint(h, &ps);
}

} // namespace

TEST_F(X11Backend, DemoWindowIsShownClickedTypedAndCaptured) {
    // The size is 320 by 180, as PaintDemo assumes. A popup without a frame has its client origin
    // at (40, 40), which is why the pixel checks add 40 to client coordinates.
    TestWindow w(RECT{40, 40, 360, 220}, WS_POPUP);
    SetWindowTextW(w.hwnd, L"demo");
    w.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_PAINT)
            return std::nullopt;
        PaintDemo(h);
        return 0;
    };
    // A child window in the bottom-right corner paints itself blue.
    TestWindow child(RECT{280, 150, 310, 170}, WS_CHILD | WS_VISIBLE, w.hwnd);
    // The child is created visible, but its parent is still hidden, so this handler is in place
    // before the first paint is due.
    child.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        RECT all{0, 0, 30, 20};
        FillRect(dc, &all, blue);
        DeleteObject(blue);
        EndPaint(h, &ps);
        return 0;
    };
    ShowWindow(w.hwnd, SW_SHOW);
    UpdateWindow(w.hwnd);
    // ScreenPixel is compared as 0xRRGGBB, so red is 0xFF0000 here, while the COLORREF from
    // RGB(255, 0, 0) is 0x0000FF.
    bool shown = PumpUntil([&] { return ScreenPixel(40 + 40, 40 + 130) == 0xFF0000; });
    // Saved before the assertion, so a run that fails here still leaves a picture to look at.
    SaveScreenPng(0, 0, 800, 600, std::string(QX_TEST_BINARY_DIR) + "/x11_demo_screen.png");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(40 + 290, 40 + 160) == 0x0000FF; }));
    EXPECT_EQ(ScreenPixel(40 + 5, 40 + 100), 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(40 + 120, 40 + 130), 0x00A000u);
    EXPECT_EQ(ScreenPixel(40 + 261, 40 + 11), 0xFF0000u); // the image's red corner, scaled up
    // Some ink where the CJK title is.
    int dark = 0;
    // Row 24 cuts through the title, which starts at y 10 and is 24 pixels high. Only black ink on
    // white lies in this stretch, so a plain numeric comparison is enough to count dark pixels.
    for (int x = 10; x < 150; ++x)
        dark += ScreenPixel(40 + x, 40 + 24) < 0x404040 ? 1 : 0;
    EXPECT_GT(dark, 5);
    EXPECT_TRUE(SaveScreenPng(40, 40, 320, 180, std::string(QX_TEST_BINARY_DIR) + "/x11_demo_window.png"));

    // A click from another X program arrives as the program's button messages in client coordinates.
    XTestFakeMotionEvent(peer, -1, 40 + 100, 40 + 20, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    // Xlib holds requests in a buffer. Without the flush the server might not see the click while
    // the test waits for it.
    XFlush(peer);
    // The release is sent last, so once it has arrived the press must have been recorded too.
    ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_LBUTTONUP) > 0; }));
    auto down = w.Last(WM_LBUTTONDOWN);
    ASSERT_TRUE(down.has_value());
    // The pointer went to (140, 60) on the screen, and taking off the origin (40, 40) leaves (100,
    // 20).
    EXPECT_EQ(GET_X_LPARAM(down->lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(down->lParam), 20);

    // A key typed into the focused window: the key and its character.
    SetForegroundWindow(w.hwnd);
    // The server gives a key to whichever window has the focus at that moment, so the key must not
    // be sent before the focus has really moved.
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == backend->NativeWindow(w.hwnd); }))
        << "the window holds the keyboard";
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, XK_a), True, CurrentTime);
    XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, XK_a), False, CurrentTime);
    XFlush(peer);
    ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_CHAR) > 0; }));
    // The key message carries a virtual key code, which for letters is the capital whatever the
    // shift state. The character is lower case because Shift is not held.
    EXPECT_EQ(w.Last(WM_KEYDOWN)->wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(w.Last(WM_CHAR)->wParam, static_cast<WPARAM>('a'));

    // The wheel turned away from the user: one notch up.
    XTestFakeButtonEvent(peer, 4, True, CurrentTime);
    // X reports the wheel as buttons, with 4 for up. One press and release make one notch, hence a
    // single positive WHEEL_DELTA.
    XTestFakeButtonEvent(peer, 4, False, CurrentTime);
    XFlush(peer);
    ASSERT_TRUE(PumpUntil([&] { return w.Count(WM_MOUSEWHEEL) > 0; }));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w.Last(WM_MOUSEWHEEL)->wParam), WHEEL_DELTA);

    // The keyboard going to another program deactivates the window.
    ASSERT_EQ(GetActiveWindow(), w.hwnd);
    Window other = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 500, 400, 50, 50, 0, 0, 0);
    XMapRaised(peer, other);
    XSync(peer, False);
    // Setting the focus to a window that is not viewable is an X error (BadMatch), so mapping has
    // to be complete first.
    ASSERT_TRUE(PumpUntil([&] { return Viewable(other); })) << "the window manager shows the other program's window";
    XSetInputFocus(peer, other, RevertToParent, CurrentTime);
    XFlush(peer);
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == nullptr; }));
    XDestroyWindow(peer, other);
    XFlush(peer);

    // Moved by another program: the window system learns the new place.
    Window xid = XidOf(w.hwnd);
    ASSERT_NE(xid, 0u);
    // This comes after the click and pixel checks because they count on the window being at (40,
    // 40).
    XMoveWindow(peer, xid, 100, 80);
    XFlush(peer);
    RECT rc{};
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(w.hwnd, &rc);
        return rc.left == 100 && rc.top == 80;
    }));

    // Closing from the display asks the window to close.
    Atom protocols = XInternAtom(peer, "WM_PROTOCOLS", False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(peer, "WM_DELETE_WINDOW", False));
    // An empty event mask sends the message to the client that created the window. Format 32 makes
    // the receiver read data.l, whose first entry names the protocol.
    XSendEvent(peer, xid, False, NoEventMask, &ev);
    XFlush(peer);
    EXPECT_TRUE(PumpUntil([&] { return w.Count(WM_CLOSE) > 0; }));
}

TEST_F(X11Backend, ClipboardTextCrossesToOtherXPrograms) {
    TestWindow w(RECT{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
    const std::wstring text = L"台積電 2330 ✓";
    ASSERT_TRUE(OpenClipboard(w.hwnd));
    EmptyClipboard();
    // The block must be movable for the clipboard and must hold the terminator: 10 characters plus
    // 1 make 11 units of wchar_t.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    // On success the clipboard owns mem, so it is not freed here.
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();

    // Another program pastes it as UTF-8.
    Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(peer, "UTF8_STRING", False);
    Atom prop = XInternAtom(peer, "PEER_PASTE", False);
    // Never mapped: it only receives the selection events and holds the pasted property.
    Window me = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(peer, clipboard, utf8, prop, me, CurrentTime);
    XFlush(peer);
    std::string pasted;
    ASSERT_TRUE(PumpUntil([&] {
        XEvent ev;
        // Returns at once when no event is queued, so the condition can be tried again instead of
        // blocking the wait.
        if (!XCheckTypedWindowEvent(peer, me, SelectionNotify, &ev))
            return false;
        Atom type;
        int format;
        unsigned long count, rest;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units, hence the division by 4, and True deletes the
        // property once it is read. If the conversion was refused, data stays null, pasted stays
        // empty and the comparison below fails.
        XGetWindowProperty(peer, me, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &rest,
                           &data);
        if (data) {
            pasted.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return true;
    }));
    EXPECT_EQ(pasted, "台積電 2330 ✓");

    // And the other way: text another program holds comes back through GetClipboardData.
    const std::string theirs = "價格 1,234.5";
    XSetSelectionOwner(peer, clipboard, me, CurrentTime);
    // Round trip, so the server has the new owner before the program under test asks for it.
    XSync(peer, False);
    std::atomic<bool> stop{false};
    // GetClipboardData returns only when it has a result, so the owner must answer from another
    // thread. Until Join, peer is used by this thread alone.
    testsupport::JoiningThread answer(
        [&] {
            while (!stop) {
                XEvent ev;
                while (XCheckTypedWindowEvent(peer, me, SelectionRequest, &ev)) {
                    auto& req = ev.xselectionrequest;
                    // The text must be in the property before the notification goes out, since the
                    // requestor reads it on that signal.
                    XChangeProperty(peer, req.requestor, req.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(theirs.data()),
                                    static_cast<int>(theirs.size()));
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = req.requestor;
                    reply.xselection.selection = req.selection;
                    reply.xselection.target = req.target;
                    reply.xselection.property = req.property;
                    XSendEvent(peer, req.requestor, False, NoEventMask, &reply);
                    XFlush(peer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        [&] { stop = true; });
    ASSERT_TRUE(OpenClipboard(w.hwnd));
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    // Copied while the clipboard is open, because the handle belongs to the clipboard. A null
    // handle gives an empty string, which fails the comparison.
    std::wstring got = h ? static_cast<const wchar_t*>(GlobalLock(h)) : L"";
    CloseClipboard();
    stop = true;
    // The thread has to be finished before this one uses peer again to destroy the window.
    answer.Join();
    EXPECT_EQ(got, L"價格 1,234.5");
    XDestroyWindow(peer, me);
}
