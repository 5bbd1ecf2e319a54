// The edit window on a real X server: keys typed by the X server land in it, the mouse selects, and its text
// crosses the clipboard to and from another X client.

#include "platform/controls/Edit.h"
#include "platform/gdi/Clipboard.h"
#include "platform/gdi/WindowDC.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

using wintest::TestWindow;

namespace {

// Types, selects, copies and pastes in a CEdit hosted in a popup, with a second X connection,
// peer, playing both the user and another program. Tap sends key strokes through the X server and
// Text reads the outcome back from the control. The single test is one chain in which each stage
// starts from the text, selection or clipboard owner the stage before it left. Input and clipboard
// traffic arrive asynchronously, so the stages are separated by PumpUntil waits.
class X11Edit : public x11test::X11Fixture {
protected:
    void Tap(KeySym sym, bool ctrl = false) {
        KeyCode control = XKeysymToKeycode(peer, XK_Control_L);
        // Control goes down before the key and comes up after it, so the server reports the key
        // with Control held. Left down, it would turn later taps into Ctrl combinations.
        if (ctrl)
            XTestFakeKeyEvent(peer, control, True, CurrentTime);
        // Only the key code is sent, without Shift, so this suits symbols that the key yields
        // unshifted.
        XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), True, CurrentTime);
        XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), False, CurrentTime);
        if (ctrl)
            XTestFakeKeyEvent(peer, control, False, CurrentTime);
        XFlush(peer);
    }
    std::wstring Text(const CEdit& edit) {
        CString t;
        edit.GetWindowText(t);
        return std::wstring(t.GetString());
    }
};

} // namespace

TEST_F(X11Edit, TypingSelectingCopyingAndPastingWorkWithAnotherXClient) {
    TestWindow top(RECT{80, 80, 400, 180}, WS_POPUP);
    SetWindowTextW(top.hwnd, L"edit host");
    CEdit edit;
    // The edit starts at 20,30 in a popup at 80,80, so its screen origin is 100,110; the mouse
    // positions below rely on it.
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, RECT{20, 30, 300, 56}, CWnd::FromHandle(top.hwnd), 5));
    ShowWindow(top.hwnd, SW_SHOW);
    SetForegroundWindow(top.hwnd);
    Window xid = XidOf(top.hwnd);
    // Faked keys go to whichever window has the X focus, so typing has to wait for it.
    ASSERT_TRUE(PumpUntil([&] { return FocusedWindow() == xid; }));
    edit.SetFocus();

    for (KeySym k : {XK_2, XK_3, XK_3, XK_0, XK_space, XK_o, XK_k})
        Tap(k);
    ASSERT_TRUE(PumpUntil([&] { return Text(edit) == L"2330 ok"; }))
        << platform::ToUtf8(Text(edit).c_str()).GetString();

    // Select the number with the mouse and copy it with Ctrl+C.
    CPoint from = edit.PosFromChar(0), to = edit.PosFromChar(4);
    // Character 4 is the space after "2330", so dragging to its left edge covers characters 0 to
    // 3. The y of 10 stays inside the edit, which is 26 high.
    XTestFakeMotionEvent(peer, -1, 80 + 20 + from.x, 80 + 30 + 10, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, CurrentTime);
    XTestFakeMotionEvent(peer, -1, 80 + 20 + to.x, 80 + 30 + 10, CurrentTime);
    XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    XFlush(peer);
    ASSERT_TRUE(PumpUntil([&] {
        int s = 0, e = 0;
        edit.GetSel(s, e);
        return s == 0 && e == 4;
    }));
    Tap(XK_c, true);
    Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(peer, clipboard) != None; })) << "Ctrl+C took the clipboard";
    Atom utf8 = XInternAtom(peer, "UTF8_STRING", False);
    Atom prop = XInternAtom(peer, "PEER_PASTE", False);
    Window me = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(peer, clipboard, utf8, prop, me, CurrentTime);
    XFlush(peer);
    std::string pasted;
    ASSERT_TRUE(PumpUntil([&] {
        XEvent ev;
        // This check does not block; a blocking read would stop the pumping that lets the program
        // answer the request.
        if (!XCheckTypedWindowEvent(peer, me, SelectionNotify, &ev))
            return false;
        Atom type;
        int format;
        unsigned long count, rest;
        unsigned char* data = nullptr;
        XGetWindowProperty(peer, me, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &rest,
                           &data);
        if (data) {
            pasted.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        // The notice ends the wait even without data, so a failed copy shows up as an empty string
        // in the comparison below.
        return true;
    }));
    EXPECT_EQ(pasted, "2330");

    // Another client's text comes in with Ctrl+V at the caret.
    const std::string theirs = "台積電";
    XSetSelectionOwner(peer, clipboard, me, CurrentTime);
    XSync(peer, False);
    std::atomic<bool> stop{false};
    // A separate thread answers, so a request is served even while this thread is inside the
    // paste.
    std::thread answer([&] {
        while (!stop) {
            XEvent ev;
            while (XCheckTypedWindowEvent(peer, me, SelectionRequest, &ev)) {
                auto& req = ev.xselectionrequest;
                // The data must be in place before the notice goes out, because the requestor
                // reads the property when the notice arrives.
                XChangeProperty(peer, req.requestor, req.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(theirs.data()), static_cast<int>(theirs.size()));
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
    });
    // End drops the selection; otherwise the paste would replace "2330".
    Tap(XK_End);
    Tap(XK_v, true);
    // The result is kept rather than asserted, because a failed ASSERT returns at once and
    // destroying a thread that was not joined terminates the process.
    bool got = PumpUntil([&] { return Text(edit) == L"2330 ok台積電"; });
    stop = true;
    answer.join();
    EXPECT_TRUE(got) << platform::ToUtf8(Text(edit).c_str()).GetString();
    SaveScreenPng(80, 80, 320, 100, "x11_edit.png");
    XDestroyWindow(peer, me);
    edit.DestroyWindow();
}
