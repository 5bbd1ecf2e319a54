// The X11 backend's input services against a real X server: cursors, tooltips, the tray, drops.

#include "platform/base/CodePage.h"
#include "platform/controls/ToolTip.h"
#include "platform/gdi/Icon.h"
#include "tests/platform/X11TestSupport.h"
// After the test support, whose headers must precede Xlib's macros.
#include "platform/x11/X11Cursor.h"
#include "platform/x11/X11Dnd.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <string>
#include <thread>

using wintest::TestWindow;
namespace headless = platform::headless;

namespace {

// Checks cursors, a tooltip, a tray icon and file drops by comparing what the program does with
// what a second X client, peer, sees or sends. Peer moves the pointer, acts as the tray host and
// acts as the drag source, following the X protocols step by step. ClientMessageTo builds its
// messages, and PeerEvent waits for the program's answers while the program's own messages are
// pumped. SizingProc and the first test share g_ownCursor, which switches the window between the
// class cursor and one it sets itself. The last test calls the URI list parser directly, without
// the fixture.
class X11Input : public x11test::X11Fixture {
public:
    using X11Fixture::PumpUntil;

    // Returns an empty string both when no image can be fetched and when the cursor has no name.
    // The name is copied before XFree releases the image it belongs to.
    std::string CursorName() {
        XFixesCursorImage* image = XFixesGetCursorImage(peer);
        if (!image)
            return {};
        std::string name = image->name ? image->name : "";
        XFree(image);
        return name;
    }

    // With no source window and the root as destination, the position is absolute. XSync returns
    // only after the server has handled the move, so a cursor query that follows sees the pointer
    // there.
    void MovePointer(int x, int y) {
        XWarpPointer(peer, None, DefaultRootWindow(peer), 0, 0, 0, 0, x, y);
        XSync(peer, False);
    }
};

HCURSOR g_ownCursor = nullptr; // a cursor the window sets itself over its client area

// Treats the leftmost six client pixels as a left border, so a popup without a frame can show both
// a border cursor and a client cursor.
LRESULT SizingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The low word of lParam is the hit-test code, so the window's own cursor applies to the
    // client area only. Returning TRUE keeps the default handling from putting the class cursor
    // back.
    if (msg == WM_SETCURSOR && g_ownCursor && LOWORD(lParam) == HTCLIENT) {
        SetCursor(g_ownCursor);
        return TRUE;
    }
    if (msg == WM_NCHITTEST) {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_NCHITTEST carries screen coordinates, while the six-pixel edge is measured from the
        // window's left side.
        ScreenToClient(hwnd, &pt);
        return pt.x < 6 ? HTLEFT : HTCLIENT;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

TEST_F(X11Input, ThePointerShowsTheClassCursorAndTheBorderCursor) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SizingProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_HAND);
    wc.lpszClassName = L"QxX11CursorWindow";
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(0, L"QxX11CursorWindow", L"cursor-test", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    Window xid = XidOf(h);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    // The position is read from the server once the window is viewable, since a window manager may
    // have placed it elsewhere.
    RECT at = Geometry(xid);
    // The pointer wiggles by a pixel until the shape shows, so that a move reaches the window once it is mapped.
    auto pointAt = [&](int x, int y, const std::string& shape) {
        int wiggle = 0;
        return PumpUntil([&] {
            // The XOR flips the offset between 1 and 0 because a warp to the same spot produces no
            // motion. For x = 2 the pointer alternates between 3 and 2, both still inside the
            // six-pixel edge.
            MovePointer(at.left + x + (wiggle ^= 1), at.top + y);
            return CursorName() == shape;
        });
    };
    EXPECT_TRUE(pointAt(50, 50, "hand2")) << CursorName();
    EXPECT_TRUE(pointAt(2, 50, "sb_h_double_arrow")) << CursorName();
    // Coming back from the border must restore the class cursor.
    EXPECT_TRUE(pointAt(60, 50, "hand2")) << CursorName();
    // A window that answers WM_SETCURSOR itself shows its own choice.
    g_ownCursor = LoadCursorW(nullptr, IDC_WAIT);
    EXPECT_TRUE(pointAt(60, 50, "watch")) << CursorName();
    // An image cursor shows its own pixels.
    CString png = platform::FromUtf8(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.png");
    HCURSOR image = LoadCursorFromFileW(png.GetString());
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    POINT hot{};
    ASSERT_TRUE(platform::gdi::GetIconPixels(image, pixels, width, height, hot));
    g_ownCursor = image;
    int wiggle = 0;
    EXPECT_TRUE(PumpUntil([&] {
        MovePointer(at.left + 60 + (wiggle ^= 1), at.top + 50);
        XFixesCursorImage* shown = XFixesGetCursorImage(peer);
        // The match rests on the size and on the missing name, which the system shapes above do
        // have ("hand2", "watch"). The pixel values themselves are not compared.
        bool same = shown && shown->width == width && shown->height == height && (!shown->name || !*shown->name);
        if (shown)
            XFree(shown);
        return same;
    }));
    // The window and the current cursor both let go of the image before its handle is destroyed.
    g_ownCursor = nullptr;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    DestroyCursor(image);
    DestroyWindow(h);
}

namespace {

// Waits for an X event of `type` on `window` of the peer connection while the program pumps its messages.
template <class Fixture> bool PeerEvent(Fixture& f, Display* peer, Window window, int type, XEvent& out) {
    // The check takes only the matching event off the queue and leaves others for later waits.
    // PumpUntil is made public in X11Input because this function calls it from outside the class.
    // When the result is false, `out` holds nothing usable.
    return f.PumpUntil([&] { return XCheckTypedWindowEvent(peer, window, type, &out) == True; });
}

// A format 32 message holds five longs, so `data` may have at most five values; those not given
// stay zero.
XEvent ClientMessageTo(Window window, Atom type, std::initializer_list<long> data) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    int i = 0;
    for (long v : data)
        ev.xclient.data.l[i++] = v;
    return ev;
}

} // namespace

// Whether the server still knows an X cursor: defining a freed one on a window is refused.
bool ServerKnowsCursor(Display* dpy, Cursor cursor) {
    // Static because an X error handler is a plain function pointer and its lambda cannot capture.
    // It is reset on each call.
    static bool refused;
    refused = false;
    // Errors from earlier requests are delivered to the previous handler before this one is
    // installed.
    XSync(dpy, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
        refused = refused || e->error_code == BadCursor;
        return 0;
    });
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XDefineCursor(dpy, w, cursor);
    XDestroyWindow(dpy, w);
    // Errors arrive asynchronously, so the refusal has to be collected before the previous handler
    // returns.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return !refused;
}

TEST_F(X11Input, AnImageCursorLeavesTheServerOnceItsHandleIsDestroyed) {
    CString path = platform::FromUtf8(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.ico");
    // The cache works on the peer connection, so its shapes can be probed there without involving
    // the program's own connection.
    platform::x11::CursorCache cache(peer);
    HCURSOR first = LoadCursorFromFileW(path.GetString());
    ASSERT_NE(first, nullptr);
    Cursor firstShape = cache.Get(first);
    ASSERT_NE(firstShape, None);
    // A second request for the same handle must return the same X cursor, not create another.
    EXPECT_EQ(cache.Get(first), firstShape);
    EXPECT_TRUE(ServerKnowsCursor(peer, firstShape));

    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    Cursor arrowShape = cache.Get(arrow);
    DestroyCursor(first);
    HCURSOR second = LoadCursorFromFileW(path.GetString());
    ASSERT_NE(second, nullptr);
    Cursor secondShape = cache.Get(second);
    // The old shape is checked only after the cache has been asked for another handle; the test
    // does not demand that it vanish at the moment of DestroyCursor.
    EXPECT_FALSE(ServerKnowsCursor(peer, firstShape));
    EXPECT_TRUE(ServerKnowsCursor(peer, secondShape));
    EXPECT_EQ(cache.Get(arrow), arrowShape); // system cursors stay
    DestroyCursor(second);
}

TEST_F(X11Input, ATooltipShowsAndHidesOnTheScreen) {
    platform::RegisterToolTipClass();
    TestWindow window(RECT{100, 100, 400, 300}, WS_POPUP | WS_VISIBLE);
    CWnd owner;
    owner.Attach(window.hwnd);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner));
    RECT tool{10, 10, 60, 40};
    ASSERT_TRUE(tip.AddTool(&owner, L"最佳五檔", &tool, 1));
    // The move is handed straight to the tooltip, without the real pointer. Its point 20,20 lies
    // inside the tool's rectangle of 10,10 to 60,40.
    MSG move{window.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20), 0, {0, 0}};
    tip.RelayEvent(&move);
    // The relayed move starts the delay, so it has to come first; moving the clock on then passes
    // the delay without sleeping.
    headless::AdvanceClock(500);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip.GetSafeHwnd()) != FALSE; }));
    RECT rc;
    GetWindowRect(tip.GetSafeHwnd(), &rc);
    // IsWindowVisible tells only the program's view. The background colour near the lower left
    // corner shows that the tip was really drawn on the server.
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(rc.left + 2, rc.bottom - 2) == 0xFFFFE1u; }))
        << std::hex << ScreenPixel(rc.left + 2, rc.bottom - 2);
    SaveScreenPng(rc.left - 10, rc.top - 10, rc.right - rc.left + 20, rc.bottom - rc.top + 20,
                  (QX_TEST_BINARY_DIR + "/x11-tooltip.png").c_str());
    tip.Pop();
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(rc.left + 2, rc.bottom - 2) != 0xFFFFE1u; }));
    tip.DestroyWindow();
    // The window belongs to TestWindow, so the wrapper gives the handle up before it goes out of
    // scope.
    owner.Detach();
}

TEST_F(X11Input, TheTrayIconDocksInTheTrayHostAndReportsClicks) {
    TestWindow owner;
    std::string icoPath = std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/image.ico";
    CString ico = platform::FromUtf8(icoPath);
    NOTIFYICONDATAW data{};
    data.hWnd = owner.hwnd;
    // The id comes back as wParam of each callback message, and the mouse message as lParam.
    data.uID = 3;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 4;
    std::wcscpy(data.szTip, L"行情");
    data.hIcon = static_cast<HICON>(LoadImageW(nullptr, ico.GetString(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    // No host runs yet: the icon waits until one starts and announces itself.
    Window root = DefaultRootWindow(peer);
    // Override-redirect keeps the window manager from moving or framing the host, so the fixed
    // screen positions below hold.
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    Window host = XCreateWindow(peer, root, 700, 500, 40, 40, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &unmanaged);
    // This selection is what later reports the destruction of the docked icon, a child of the
    // host.
    XSelectInput(peer, host, SubstructureNotifyMask);
    XMapWindow(peer, host);
    Atom selection = XInternAtom(peer, "_NET_SYSTEM_TRAY_S0", False);
    // The host owns the selection before it announces itself, so a client reacting to MANAGER
    // finds an owner to send its dock request to.
    XSetSelectionOwner(peer, selection, host, CurrentTime);
    XEvent manager = ClientMessageTo(root, XInternAtom(peer, "MANAGER", False),
                                     {CurrentTime, static_cast<long>(selection), static_cast<long>(host)});
    XSendEvent(peer, root, False, StructureNotifyMask, &manager);
    XSync(peer, False);

    XEvent ev;
    ASSERT_TRUE(PeerEvent(*this, peer, host, ClientMessage, ev)) << "the dock request";
    EXPECT_EQ(ev.xclient.message_type, XInternAtom(peer, "_NET_SYSTEM_TRAY_OPCODE", False));
    EXPECT_EQ(ev.xclient.data.l[1], 0); // SYSTEM_TRAY_REQUEST_DOCK
    auto icon = static_cast<Window>(ev.xclient.data.l[2]);
    char* tip = nullptr;
    // The tip text is expected as the name of the icon's window.
    XFetchName(peer, icon, &tip);
    EXPECT_STREQ(tip, "行情");
    XFree(tip);
    // The host at 700,500 takes the icon in at 9,9, so the icon starts at 709,509 on the screen.
    // The pixel at 710,510 and the clicks at 715,515 fall just inside it.
    XReparentWindow(peer, icon, host, 9, 9);
    XMapWindow(peer, icon);
    XSync(peer, False);
    EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(710, 510) != 0; })) << "the icon is drawn";
    SaveScreenPng(700, 500, 40, 40, (QX_TEST_BINARY_DIR + "/x11-tray.png").c_str());

    XTestFakeMotionEvent(peer, -1, 715, 515, CurrentTime);
    XTestFakeButtonEvent(peer, 1, True, CurrentTime);
    XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    XTestFakeButtonEvent(peer, 3, True, CurrentTime);
    XTestFakeButtonEvent(peer, 3, False, CurrentTime);
    XSync(peer, False);
    // Waiting for at least four lets the exact comparison below also catch surplus messages that
    // have arrived by then.
    ASSERT_TRUE(PumpUntil([&] { return owner.Count(WM_USER + 4) >= 4; }));
    std::vector<LPARAM> mice;
    for (auto& r : owner.log)
        if (r.msg == WM_USER + 4) {
            EXPECT_EQ(r.wParam, 3u);
            mice.push_back(r.lParam);
        }
    EXPECT_EQ(mice, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));

    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_TRUE(PeerEvent(*this, peer, host, DestroyNotify, ev)) << "the icon leaves the tray";
    // The icon handle is still the caller's, and it is released only after the tray entry is gone.
    DestroyIcon(data.hIcon);
}

TEST_F(X11Input, FilesDroppedByAnXdndSourceReachTheAcceptingWindow) {
    TestWindow target(RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE);
    std::vector<std::wstring> files;
    POINT at{};
    target.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_DROPFILES)
            return std::nullopt;
        auto drop = reinterpret_cast<HDROP>(wParam);
        // Index 0xFFFFFFFF asks for the number of files instead of a name.
        for (UINT i = 0; i < DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
            wchar_t name[MAX_PATH];
            DragQueryFileW(drop, i, name, MAX_PATH);
            files.push_back(name);
        }
        DragQueryPoint(drop, &at);
        // DragFinish frees the drop, so the names and the point are read before it.
        DragFinish(drop);
        return 0;
    };
    Window root = DefaultRootWindow(peer);
    Window xid = XidOf(target.hwnd);
    ASSERT_NE(xid, 0u);
    // Where the window manager placed it.
    ASSERT_TRUE(PumpUntil([&] { return Viewable(xid); }));
    RECT frame = Geometry(xid);
    // XdndPosition packs root coordinates with x in the upper 16 bits. A window at 100,100 would
    // give 150 and 160, which must come back as the client point 50,60.
    const long dropPoint = ((frame.left + 50L) << 16) | (frame.top + 60L);
    auto atom = [&](const char* name) { return XInternAtom(peer, name, False); };
    Window source = XCreateSimpleWindow(peer, root, 0, 0, 1, 1, 0, 0, 0);
    // The target fetches the dropped data from the owner of this selection, so the source must own
    // it before the drop.
    XSetSelectionOwner(peer, atom("XdndSelection"), source, CurrentTime);
    auto send = [&](XEvent ev) {
        XSendEvent(peer, xid, False, NoEventMask, &ev);
        XSync(peer, False);
    };
    auto position = [&] {
        send(ClientMessageTo(
            xid, atom("XdndPosition"),
            {static_cast<long>(source), 0, dropPoint, CurrentTime, static_cast<long>(atom("XdndActionCopy"))}));
    };
    // The top byte of the second value is the protocol version, 5. Its lowest bit is clear,
    // meaning that the offered types are all in the message itself.
    send(ClientMessageTo(xid, atom("XdndEnter"),
                         {static_cast<long>(source), 5L << 24, static_cast<long>(atom("text/uri-list"))}));
    XEvent ev;
    position();
    ASSERT_TRUE(PeerEvent(*this, peer, source, ClientMessage, ev));
    EXPECT_EQ(ev.xclient.message_type, atom("XdndStatus"));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 0) << "refused: the window takes no files yet";

    DragAcceptFiles(target.hwnd, TRUE);
    // Acceptance is asked for again with each position, so the same drag that was refused is now
    // taken.
    position();
    ASSERT_TRUE(PeerEvent(*this, peer, source, ClientMessage, ev));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 1);
    send(ClientMessageTo(xid, atom("XdndDrop"), {static_cast<long>(source), 0, CurrentTime}));

    ASSERT_TRUE(PeerEvent(*this, peer, source, SelectionRequest, ev));
    const XSelectionRequestEvent& req = ev.xselectionrequest;
    EXPECT_EQ(req.target, atom("text/uri-list"));
    // The first and third entries are local files with percent escapes, and the web address
    // between them must be left out, so two paths remain.
    std::string list = "file:///tmp/%E5%A0%B1%E5%83%B9.csv\r\nhttp://example.com/x\r\nfile:///tmp/b%20c.txt\r\n";
    XChangeProperty(peer, req.requestor, req.property, req.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.property = req.property;
    reply.xselection.time = req.time;
    XSendEvent(peer, req.requestor, False, NoEventMask, &reply);
    XSync(peer, False);

    ASSERT_TRUE(PeerEvent(*this, peer, source, ClientMessage, ev));
    EXPECT_EQ(ev.xclient.message_type, atom("XdndFinished"));
    EXPECT_EQ(ev.xclient.data.l[1] & 1, 1);
    // XdndFinished may reach the source before the window has handled WM_DROPFILES, so the files
    // get a wait of their own.
    ASSERT_TRUE(PumpUntil([&] { return !files.empty(); }));
    EXPECT_EQ(files, (std::vector<std::wstring>{L"/tmp/報價.csv", L"/tmp/b c.txt"}));
    EXPECT_EQ(at.x, 50);
    EXPECT_EQ(at.y, 60);
}

// Covers an empty host and localhost as local, while comments, other schemes and other hosts give
// nothing. A bare newline also ends an entry, and the last entry needs no line end. An escaped NUL
// drops its whole entry, whereas the incomplete escape "%2" stays as typed.
TEST(X11Dnd, OnlyLocalFileUrisBecomeFiles) {
    struct Case {
        const char* list;
        std::vector<std::wstring> files;
    } cases[] = {
        {"file:///tmp/a.txt\r\nfile:///tmp/b.txt", {L"/tmp/a.txt", L"/tmp/b.txt"}},
        {"file://localhost/tmp/%E8%82%A1.csv\n", {L"/tmp/股.csv"}},
        {"# a comment\r\nhttp://example.com/x\r\nfile://otherhost/tmp/x\r\n", {}},
        {"file:///tmp/bad%00name\r\nfile:///tmp/ok%2", {L"/tmp/ok%2"}}, // a NUL would cut the path short
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::x11::FilesFromUriList(c.list), c.files) << c.list;
}
