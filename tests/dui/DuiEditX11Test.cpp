// The edit box in a skinned dialog on a real X server: another program's pointer clicks it and its keyboard
// types into it, and the text shows on the screen as any X client sees it.

#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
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

class DuiEditX11Test : public dlgtest::DialogFixture {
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
TEST_F(DuiEditX11Test, AUserClicksTheEditAndTypesWithTheKeyboard) {
    CDlgBase* dialog =
        Open(dlgtest::kDefaultAttributes, L"<edit name=\"symbol\" pos=\"20,60,280,90\" crback=\"255,255,255\" "
                                          L"tip=\"Symbol\" crtip=\"160,160,160\"/>"
                                          L"<edit name=\"pin\" pos=\"20,110,280,140\" crback=\"255,255,255\" "
                                          L"password=\"1\" title=\"1234\"/>");
    ASSERT_NE(dialog, nullptr);
    auto* edit = dynamic_cast<CDuiEdit*>(dialog->GetControl(L"symbol"));
    ASSERT_NE(edit, nullptr);
    CPoint inside;
    const bool drawn = PumpUntil(
        [&] {
            inside = Screen(dialog, CPoint(250, 75));
            return ScreenPixel(inside.x, inside.y) == 0xFFFFFF;
        },
        20000);
    ASSERT_TRUE(drawn) << "the dialog was never drawn";
    if (Xdotool("version") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    CPoint at = Screen(dialog, CPoint(60, 75));
    ASSERT_EQ(Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.1 click 1"), 0);
    ASSERT_TRUE(PumpUntil([&] { return edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd(); }))
        << "the click never made the edit window";
    ASSERT_EQ(Xdotool("type --delay 20 'buy 2330'"), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->title == L"buy 2330"; })) << platform::ToUtf8(edit->title).GetString();
    // Select the first word with the keyboard and type over it.
    Xdotool("key Home shift+ctrl+Right");
    PumpUntil([] { return false; }, 300);
    Xdotool("type --delay 20 'sell '");
    EXPECT_TRUE(PumpUntil([&] { return edit->title == L"sell 2330"; })) << platform::ToUtf8(edit->title).GetString();
    PumpUntil([] { return false; }, 300);
    CRect window;
    dialog->GetWindowRect(&window);
    EXPECT_TRUE(SaveScreenPng(window, std::string(QX_TEST_BINARY_DIR) + "/dui-edit-x11.png"));
}

} // namespace
