// A view's pixels follow the page: after the page is shown, a resize and a wheel notch each bring a frame.
// The frames are read when the engine marks the view changed, outside the toolkit's own paint, so a frame that
// never came (or came at the old size) would show here as a wait that does not end.

#include "platform/web/Wke.h"
#include "platform/win/HeadlessBackend.h"
#include "tests/platform/X11TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace wke_frame_test {

namespace {

constexpr std::uint32_t kBlue = 0xFF0000FFu; // premultiplied BGRA, as wkePaint2 hands it out
constexpr std::uint32_t kRed = 0xFFFF0000u;

struct View {
    wkeWebView view{wkeCreateWebView()};
    int width{200};
    int height{100};
    int finished{-1};
    int paints{0};
    std::vector<std::uint32_t> pixels;

    View() {
        wkeResize(view, width, height);
        wkeOnLoadingFinish(
            view, +[](wkeWebView, void* p, wkeString, wkeLoadingResult r, wkeString) { static_cast<View*>(p)->finished = r; },
            this);
        wkeOnPaintUpdated(
            view, +[](wkeWebView, void* p, int, int, int, int) { ++static_cast<View*>(p)->paints; }, this);
    }
    ~View() { wkeDestroyWebView(view); }

    void Resize(int w, int h) {
        width = w;
        height = h;
        wkeResize(view, w, h);
    }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }

    // Pumps the view's events until `done` holds for the pixels of a frame it handed out.
    template <class Pred> bool FrameWhere(Pred done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int seen = -1;
        while (std::chrono::steady_clock::now() < end) {
            platform::headless::PumpMessages();
            wkeIsDirty(view);
            if (finished >= 0 && paints != seen) {
                seen = paints;
                pixels.assign(static_cast<size_t>(width) * height, 0);
                wkePaint2(view, pixels.data(), 0);
                if (done())
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Exit code: the first step that went wrong.
int RunResizeAndScroll() {
    x11test::XServer server(x11test::ServerOptions{"800x600x24", 0, false});
    if (!server.Running())
        return 0; // nothing to show here without an X server
    ::setenv("DISPLAY", server.Name(), 1);
    int code = 0;
    {
        View v;
        // A blue band over a red page taller than the view.
        wkeLoadHTMLW(v.view, L"<html><body style='margin:0;background:#f00'><div style='height:8px;background:#00f'>"
                             L"</div><div style='height:3000px'></div></body></html>");
        if (!v.FrameWhere([&] { return v.At(5, 2) == kBlue && v.At(199, 99) == kRed; }))
            code = 1;
        // Shown at the new size: the page reaches the new corner (the old frame left it background).
        v.Resize(300, 150);
        if (code == 0 && !v.FrameWhere([&] { return v.At(299, 149) == kRed && v.At(5, 2) == kBlue; }))
            code = 2;
        // One notch down scrolls the band out of the view.
        wkeFireMouseWheelEvent(v.view, 150, 75, -120, 0);
        if (code == 0 && !v.FrameWhere([&] { return v.At(5, 2) == kRed; }))
            code = 3;
        if (code != 0 && !v.pixels.empty())
            std::fprintf(stderr, "step %d: corner %08x, band %08x\n", code, v.At(v.width - 1, v.height - 1), v.At(5, 2));
    }
    // Stopped while its X server is still there: the toolkit ends the process when its display goes away.
    wkeFinalize();
    return code;
}

TEST(WkeFrame, AResizeAndAWheelNotchEachBringAFrameOfThePage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RunResizeAndScroll()), ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace wke_frame_test
