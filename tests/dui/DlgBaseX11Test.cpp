// The skinned dialog on a real X server with a window manager: shown by the X11 backend, clicked by another X
// program (xdotool), and read back from the screen as any X client sees it.

#include "platform/x11/X11Backend.h"

#include "tests/dui/DlgBaseFixture.h"
#include "tests/platform/X11TestSupport.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class DlgBaseX11Test : public dlgtest::DialogFixture {
protected:
    void SetUp() override {
        if (!Server().Running())
            GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_TRUE(Server().WindowManagerRunning()) << "openbox did not start";
        backend = platform::CreateX11Backend(Server().Name());
        ASSERT_NE(backend, nullptr);
        platform::SetWindowBackend(backend);
        peer = XOpenDisplay(Server().Name());
        ASSERT_NE(peer, nullptr);
        DialogFixture::SetUp();
    }
    void TearDown() override {
        if (!backend)
            return;
        DialogFixture::TearDown();
        if (peer)
            XCloseDisplay(peer);
        platform::SetWindowBackend(std::make_shared<platform::HeadlessBackend>());
        backend.reset();
    }

    template <class Pred> bool PumpUntil(Pred done, int ms = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::uint32_t ScreenPixel(int x, int y) {
        XImage* image = XGetImage(peer, DefaultRootWindow(peer), x, y, 1, 1, AllPlanes, ZPixmap);
        auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    bool SaveScreenPng(const CRect& area, const std::string& path) {
        XImage* image =
            XGetImage(peer, DefaultRootWindow(peer), area.left, area.top, static_cast<unsigned>(area.Width()),
                      static_cast<unsigned>(area.Height()), AllPlanes, ZPixmap);
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, area.Width(), area.Height());
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < area.Height(); ++y) {
            for (int x = 0; x < area.Width(); ++x) {
                unsigned long p = XGetPixel(image, x, y);
                guchar* out = pixels + y * stride + x * 3;
                out[0] = static_cast<guchar>((p >> 16) & 0xFF);
                out[1] = static_cast<guchar>((p >> 8) & 0xFF);
                out[2] = static_cast<guchar>(p & 0xFF);
            }
        }
        bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        XDestroyImage(image);
        return saved;
    }

    // Runs xdotool on the test's display; answers its exit status.
    int Xdotool(const std::string& arguments) {
        std::string command = "DISPLAY=" + std::string(Server().Name()) + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    // Xvfb with openbox, started by the first test that needs it, in that test's process only.
    static x11test::XServer& Server() {
        static x11test::XServer instance;
        return instance;
    }
    std::shared_ptr<platform::IWindowBackend> backend;
    Display* peer{nullptr};
};

// One test, so that a process runs the X11 backend once.
TEST_F(DlgBaseX11Test, TheDialogShowsIsClickedAndIsDraggedByAnotherProgramsPointer) {
    CDlgBase* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    auto* journal = AttachJournal(dialog);
    // Where the window manager put it, once it shows: a slow machine may take a while.
    CPoint a;
    const bool drawn = PumpUntil(
        [&] {
            a = Screen(dialog, CPoint(30, 50));
            return ScreenPixel(a.x, a.y) == 0x00FF00;
        },
        20000);
    if (!drawn) {
        CRect where;
        dialog->GetWindowRect(&where);
        SaveScreenPng(CRect(0, 0, 800, 600), std::string(QX_TEST_BINARY_DIR) + "/dlgbase-x11-not-drawn.png");
        FAIL() << "the dialog was never drawn; at " << where.left << "," << where.top << " visible "
               << dialog->IsWindowVisible() << " pixel " << std::hex << ScreenPixel(a.x, a.y);
    }
    CPoint background = Screen(dialog, CPoint(250, 150));
    CPoint cover = Screen(dialog, CPoint(50, 160));
    EXPECT_EQ(ScreenPixel(background.x, background.y), 0x203040u);
    EXPECT_EQ(ScreenPixel(cover.x, cover.y), 0x0000FFu);
    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_TRUE(SaveScreenPng(window, std::string(QX_TEST_BINARY_DIR) + "/dlgbase-x11.png"));

    if (Xdotool("version") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(a.x) + " " + std::to_string(a.y) + " sleep 0.1 click 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return !journal->messages.empty(); })) << "the click never reached the handler";
    EXPECT_EQ(journal->messages[0].name, L"a");
    EXPECT_EQ(journal->messages[0].msg, 2u);
    EXPECT_TRUE(Probe(dialog, L"a")->hover);

    // Dragged by its background: the window manager moves it.
    CRect before;
    dialog->GetWindowRect(&before);
    CPoint press = Screen(dialog, CPoint(250, 150));
    auto at = [](CPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
    // Step by step, the program pumping between the steps: the press reaches the dialog while the button is
    // down, then the pointer travels (60, 40) in small steps for the window manager's move to follow.
    ASSERT_EQ(Xdotool("mousemove " + at(press)), 0);
    PumpUntil([&] { return dialog->hotControl == nullptr; }, 500);
    ASSERT_EQ(Xdotool("mousedown 1"), 0);
    ASSERT_TRUE(PumpUntil([] { return ::GetKeyState(VK_LBUTTON) < 0; }));
    platform::headless::PumpMessages();
    CRect after = before;
    for (int step = 1; step <= 20; ++step) {
        const CRect seen = after;
        Xdotool("mousemove " + at(CPoint(press.x + 3 * step, press.y + 2 * step)));
        PumpUntil(
            [&] {
                dialog->GetWindowRect(&after);
                return after != seen;
            },
            200);
    }
    Xdotool("mouseup 1");
    // Most of the pointer's travel: the move may begin a step or two after the press.
    EXPECT_TRUE(PumpUntil([&] {
        dialog->GetWindowRect(&after);
        return after.left - before.left >= 45 && after.left - before.left <= 60 && after.top - before.top >= 30 &&
               after.top - before.top <= 40;
    })) << "at "
        << after.left << "," << after.top << " from " << before.left << "," << before.top;
    EXPECT_EQ(after.Size(), before.Size());
}

} // namespace
