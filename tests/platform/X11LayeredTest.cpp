// Layered windows on a real X server, with and without a compositor: a soft shadow, and clicks that pass
// through transparent pixels and click-through windows.

#include "platform/gdi/WindowDC.h"
#include "platform/x11/X11Backend.h"
#include "tests/platform/WinTestSupport.h"
#include "tests/platform/X11TestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using wintest::TestWindow;
namespace headless = platform::headless;

namespace {

constexpr RECT kDesk{0, 0, 400, 300};
constexpr RECT kLayered{100, 100, 260, 220}; // 160 x 120

class X11Layered : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Server().Running())
            GTEST_SKIP() << "Xvfb could not be started";
        peer = XOpenDisplay(Server().Name());
        ASSERT_NE(peer, nullptr);
        backend = platform::CreateX11Backend(Server().Name());
        ASSERT_NE(backend, nullptr);
        platform::SetWindowBackend(backend);
    }
    void TearDown() override {
        platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
        backend.reset();
        compositor.reset();
        if (peer)
            XCloseDisplay(peer);
    }

    void StartCompositor() {
        compositor = std::make_unique<x11test::ChildProcess>(std::vector<std::string>{"xcompmgr"}, Server().Name());
        ASSERT_TRUE(compositor->Running()) << "xcompmgr could not be started";
        Atom owner = XInternAtom(peer, "_NET_WM_CM_S0", False);
        ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(peer, owner) != None; }));
    }

    template <class Pred> bool PumpUntil(Pred done, int ms = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            headless::PumpMessages();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Grey level of the screen as another X program sees it (the mean of red, green and blue).
    int Grey(int x, int y) {
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    }

    bool SaveScreenPng(const RECT& area, const std::string& name) {
        int w = area.right - area.left, h = area.bottom - area.top;
        XImage* img = XGetImage(peer, DefaultRootWindow(peer), area.left, area.top, static_cast<unsigned>(w),
                                static_cast<unsigned>(h), AllPlanes, ZPixmap);
        GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        guchar* px = gdk_pixbuf_get_pixels(pb);
        int stride = gdk_pixbuf_get_rowstride(pb);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                unsigned long p = XGetPixel(img, i, j);
                guchar* o = px + j * stride + i * 3;
                o[0] = (p >> 16) & 0xFF, o[1] = (p >> 8) & 0xFF, o[2] = p & 0xFF;
            }
        bool ok = gdk_pixbuf_save(pb, (std::string(QX_TEST_BINARY_DIR) + "/" + name).c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
        XDestroyImage(img);
        return ok;
    }

    // The top-most mapped X window whose geometry is `rc` (screen coordinates).
    Window XWindowAt(const RECT& rc) {
        Window root, parent, *children = nullptr, found = 0;
        unsigned n = 0;
        XQueryTree(peer, DefaultRootWindow(peer), &root, &parent, &children, &n);
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            XGetWindowAttributes(peer, children[i], &a);
            if (a.x == rc.left && a.y == rc.top && a.width == rc.right - rc.left && a.height == rc.bottom - rc.top &&
                a.map_state == IsViewable)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // The X window the server would give a click at (x, y) to.
    Window XWindowUnderPointer(int x, int y) {
        XTestFakeMotionEvent(peer, -1, x, y, CurrentTime);
        XSync(peer, False);
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        XQueryPointer(peer, DefaultRootWindow(peer), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child;
    }

    static x11test::XServer& Server() {
        static x11test::XServer server(x11test::ServerOptions{.windowManager = false});
        return server;
    }

    Display* peer{nullptr};
    std::shared_ptr<platform::IWindowBackend> backend;
    std::unique_ptr<x11test::ChildProcess> compositor;
};

// A white window under everything, which a click does not bring to the top.
void PaintWhite(TestWindow& w) {
    w.handler = [](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_MOUSEACTIVATE)
            return MA_NOACTIVATE;
        if (msg != WM_PAINT)
            return std::nullopt;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all;
        GetClientRect(h, &all);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(h, &ps);
        return 0;
    };
}

// Gives a layered window its picture: `alpha(x, y)` of black, premultiplied, or `colour` where opaque.
template <class Alpha> void PushPicture(HWND hwnd, Alpha alpha, uint32_t opaqueColour = 0) {
    const int w = kLayered.right - kLayered.left, h = kLayered.bottom - kLayered.top;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    uint32_t* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t a = alpha(x, y);
            bits[y * w + x] = a == 255 ? (0xFF000000u | opaqueColour) : (a << 24);
        }
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    POINT at{kLayered.left, kLayered.top}, from{0, 0};
    SIZE size{w, h};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd, nullptr, &at, &size, dc, &from, 0, &blend, ULW_ALPHA);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// A drop shadow as the skinned dialogs cast it: solid alpha 150, a soft edge 10 pixels wide fading out to
// the border, and a transparent middle where the dialog itself lies.
uint32_t ShadowAlpha(int x, int y) {
    const int w = kLayered.right - kLayered.left, h = kLayered.bottom - kLayered.top;
    if (x >= 30 && x < 130 && y >= 25 && y < 95)
        return 0;
    int edge = std::min({x, y, w - 1 - x, h - 1 - y});
    return edge >= 10 ? 150 : static_cast<uint32_t>(150 * edge / 10);
}

} // namespace

class X11LayeredShadow : public X11Layered, public ::testing::WithParamInterface<bool> {};

TEST_P(X11LayeredShadow, ASoftShadowIsShownAsAShadowNeverAsABlackFrame) {
    const bool composited = GetParam();
    if (composited)
        StartCompositor();
    platform::gdi::InstallWindowDCs();
    TestWindow desk(kDesk, WS_POPUP);
    PaintWhite(desk);
    ShowWindow(desk.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(desk.hwnd);
    // The desk is on the screen before the shadow comes over it: its white is what the shadow lets through.
    ASSERT_TRUE(PumpUntil([&] {
        return Grey(kLayered.left + 80, kLayered.top + 60) == 255 && Grey(kLayered.left + 3, kLayered.top + 60) == 255;
    })) << "the desk never showed white";
    TestWindow shadow(kLayered, WS_POPUP, nullptr, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW);
    PushPicture(shadow.hwnd, ShadowAlpha);
    // Without a compositor the shadow is cut to its shown pixels before it is mapped: mapped whole first, it
    // covers the desk with its black background, and what the cut then leaves out is black until drawn again.
    const Window shadowX = backend->NativeWindow(shadow.hwnd);
    int shapeEvents = 0, shapeErrors = 0;
    const bool watchShape = !composited && XShapeQueryExtension(peer, &shapeEvents, &shapeErrors);
    if (watchShape) {
        XSelectInput(peer, shadowX, StructureNotifyMask);
        XShapeSelectInput(peer, shadowX, ShapeNotifyMask);
        XSync(peer, False);
    }
    ShowWindow(shadow.hwnd, SW_SHOWNOACTIVATE);

    // Solid shadow: black at alpha 150 over white, whether the compositor or the window's own background
    // (white here too) does the blending.
    const int solidX = kLayered.left + 20, solidY = kLayered.top + 60;
    ASSERT_TRUE(PumpUntil([&] { return std::abs(Grey(solidX, solidY) - 105) <= 3; }))
        << "grey " << Grey(solidX, solidY);
    if (watchShape) {
        bool cut = false, mappedWhole = false;
        XSync(peer, False);
        while (XPending(peer)) {
            XEvent e;
            XNextEvent(peer, &e);
            const auto& shape = reinterpret_cast<const XShapeEvent&>(e);
            if (e.type == shapeEvents + ShapeNotify && shape.window == shadowX && shape.kind == ShapeBounding &&
                shape.shaped)
                cut = true;
            if (e.type == MapNotify && e.xmap.window == shadowX && !cut)
                mappedWhole = true;
        }
        EXPECT_TRUE(cut) << "the shadow was never cut to its shown pixels";
        EXPECT_FALSE(mappedWhole) << "the shadow was mapped before it was cut to its shown pixels";
    }
    // The dialog's place is fully transparent: the desk shows.
    EXPECT_EQ(Grey(kLayered.left + 80, kLayered.top + 60), 255);
    // Three pixels into the soft edge (alpha 45): blended by a compositor, cut away without one.
    const int edge = Grey(kLayered.left + 3, kLayered.top + 60);
    if (composited)
        EXPECT_NEAR(edge, 210, 3);
    else
        EXPECT_EQ(edge, 255);
    int darkest = 255;
    for (int y = kLayered.top; y < kLayered.bottom; y += 2)
        for (int x = kLayered.left; x < kLayered.right; x += 2)
            darkest = std::min(darkest, Grey(x, y));
    EXPECT_GE(darkest, 100); // nothing darker than the solid shadow: no black frame
    EXPECT_TRUE(SaveScreenPng(RECT{kLayered.left - 20, kLayered.top - 20, kLayered.right + 20, kLayered.bottom + 20},
                              composited ? "x11_shadow_composited.png" : "x11_shadow_plain.png"));
}

INSTANTIATE_TEST_SUITE_P(Compositor, X11LayeredShadow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Composited" : "Plain"; });

TEST_F(X11Layered, ClicksPassThroughTransparentPixelsAndClickThroughWindows) {
    platform::gdi::InstallWindowDCs();
    TestWindow desk(kDesk, WS_POPUP);
    PaintWhite(desk);
    ShowWindow(desk.hwnd, SW_SHOWNOACTIVATE);
    TestWindow layered(kLayered, WS_POPUP, nullptr, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
    // Left half fully transparent, right half opaque red.
    PushPicture(
        layered.hwnd, [](int x, int) { return x < 80 ? 0u : 255u; }, 0xFF0000u);
    ShowWindow(layered.hwnd, SW_SHOWNOACTIVATE);
    const POINT clear{kLayered.left + 20, kLayered.top + 60}, solid{kLayered.left + 120, kLayered.top + 60};
    ASSERT_TRUE(PumpUntil([&] { return Grey(solid.x, solid.y) == 85; })); // red

    Window layeredX = XWindowAt(kLayered);
    ASSERT_NE(layeredX, 0u);
    // Program's own hit testing, and the X server's.
    EXPECT_EQ(WindowFromPoint(clear), desk.hwnd);
    EXPECT_EQ(WindowFromPoint(solid), layered.hwnd);
    const Window deskX = backend->NativeWindow(desk.hwnd);
    EXPECT_TRUE(PumpUntil([&] { return XWindowUnderPointer(clear.x, clear.y) == deskX; }));
    EXPECT_EQ(XWindowUnderPointer(solid.x, solid.y), layeredX);

    // A real click on each side.
    auto click = [&](POINT pt) {
        XTestFakeMotionEvent(peer, -1, pt.x, pt.y, CurrentTime);
        XTestFakeButtonEvent(peer, 1, True, CurrentTime);
        XTestFakeButtonEvent(peer, 1, False, CurrentTime);
        XFlush(peer);
    };
    click(clear);
    EXPECT_TRUE(PumpUntil([&] { return desk.Count(WM_LBUTTONUP) == 1; }));
    click(solid);
    EXPECT_TRUE(PumpUntil([&] { return layered.Count(WM_LBUTTONUP) == 1; }));

    // Made click-through: even its opaque pixels let clicks through.
    SetWindowLongW(layered.hwnd, GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT);
    EXPECT_EQ(WindowFromPoint(solid), desk.hwnd);
    EXPECT_TRUE(PumpUntil([&] { return XWindowUnderPointer(solid.x, solid.y) == deskX; }));
    click(solid);
    EXPECT_TRUE(PumpUntil([&] { return desk.Count(WM_LBUTTONUP) == 2; }));
    EXPECT_EQ(layered.Count(WM_LBUTTONUP), 1);
}

// A compositor that starts while the shadow shows: the owner thread shows it again, blended this time.
TEST_F(X11Layered, AShadowIsShownAgainWhenACompositorArrives) {
    platform::gdi::InstallWindowDCs();
    TestWindow desk(kDesk, WS_POPUP);
    PaintWhite(desk);
    ShowWindow(desk.hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(desk.hwnd);
    const int edgeX = kLayered.left + 3, edgeY = kLayered.top + 60;
    // The desk is on the screen before the shadow comes over it: its white is what the shadow's edge shows.
    ASSERT_TRUE(PumpUntil([&] { return Grey(edgeX, edgeY) == 255; })) << "the desk never showed white";
    TestWindow shadow(kLayered, WS_POPUP, nullptr, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW);
    PushPicture(shadow.hwnd, ShadowAlpha);
    ShowWindow(shadow.hwnd, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return std::abs(Grey(kLayered.left + 20, edgeY) - 105) <= 3; }));
    EXPECT_EQ(Grey(edgeX, edgeY), 255);
    StartCompositor();
    EXPECT_TRUE(PumpUntil([&] { return std::abs(Grey(edgeX, edgeY) - 210) <= 3; })) << "grey " << Grey(edgeX, edgeY);
}
