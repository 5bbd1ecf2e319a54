// The floor under BM_WheelNotchFrame of WebViewBench: the same wheel notch on the same page, sent straight
// to a bare WebKitGTK view in an offscreen window on this thread, with the program's web layer (its engine
// thread, pixel buffer and view thread) left out. The time runs from the notch to the window's damage, the
// toolkit's own word that the view drew its new frame; `to_update_ms` is the mean time to the view's first
// invalidation, when the engine has taken in its page process's new frame (the earliest it can be read). The
// engine is set up as the web layer sets it up: no compositing, no GL, no smooth scrolling.

#include "bench/BenchXvfb.h"
#include "bench/WebBenchPage.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const bool environmentSet = [] {
    ::setenv("GDK_GL", "disable", 0);
    ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
    return true;
}();

// One turn of the loop, woken at `end` at the latest: a blocking turn alone would outwait any deadline
// when nothing arrives.
void IterateBefore(gint64 end) {
    const gint64 left = end - g_get_monotonic_time();
    if (left <= 0)
        return;
    GSource* wake = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
    g_source_set_callback(wake, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
}

struct Bare {
    BenchXvfb x;
    GtkWidget* window{nullptr};
    WebKitWebView* web{nullptr};
    bool loaded{false};
    int damages{0};
    gint64 firstInvalidation{0};

    static Bare* self;

    Bare() {
        self = this;
        gdk_set_allowed_backends("x11");
        if (!std::getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr))
            return;
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
        web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, nullptr));
        g_object_unref(settings);
        window = gtk_offscreen_window_new();
        gtk_widget_set_size_request(GTK_WIDGET(web), 800, 600);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web));
        g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                             if (event == WEBKIT_LOAD_FINISHED)
                                 self->loaded = true;
                         }),
                         nullptr);
        g_signal_connect(window, "damage-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                             ++self->damages;
                             return FALSE;
                         }),
                         nullptr);
        gtk_widget_show_all(window);
        gdk_window_set_invalidate_handler(gtk_widget_get_window(window), +[](GdkWindow*, cairo_region_t*) {
            if (!self->firstInvalidation)
                self->firstInvalidation = g_get_monotonic_time();
        });
        const std::string page = WebBenchPage();
        webkit_web_view_load_html(web, page.c_str(), nullptr);
        const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (!loaded && g_get_monotonic_time() < end)
            IterateBefore(end);
        // The first frames of the page.
        const int before = damages;
        while (damages == before && g_get_monotonic_time() < end)
            IterateBefore(end);
    }

    void Notch(bool down) {
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(web))));
        event->scroll.send_event = TRUE;
        event->scroll.time = static_cast<guint32>(g_get_monotonic_time() / 1000);
        event->scroll.x = event->scroll.x_root = 400;
        event->scroll.y = event->scroll.y_root = 300;
        event->scroll.direction = down ? GDK_SCROLL_DOWN : GDK_SCROLL_UP;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(web), event);
        gdk_event_free(event);
    }
};
Bare* Bare::self = nullptr;

Bare& TheView() {
    static Bare bare;
    return bare;
}

void BM_BareWheelNotchFrame(benchmark::State& state) {
    Bare& b = TheView();
    if (!b.loaded) {
        state.SkipWithError("no X server or no page");
        return;
    }
    bool down = true;
    int notches = 0;
    double toUpdate = 0;
    for (auto _ : state) {
        // Down to the end of the page and back, one notch a frame.
        if (++notches % 40 == 0)
            down = !down;
        const int before = b.damages;
        b.firstInvalidation = 0;
        const gint64 start = g_get_monotonic_time();
        b.Notch(down);
        const gint64 end = start + 5 * G_USEC_PER_SEC;
        while (b.damages == before && g_get_monotonic_time() < end)
            IterateBefore(end);
        if (b.damages == before) {
            state.SkipWithError("no frame after the notch");
            return;
        }
        toUpdate += static_cast<double>(b.firstInvalidation - start) / 1000.0;
        // What the frame set going (the engine's acknowledgements) runs before the next notch, as it does when
        // a program returns to its loop between notches.
        state.PauseTiming();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.ResumeTiming();
    }
    state.counters["to_update_ms"] = toUpdate / static_cast<double>(state.iterations());
    if (double load[3]; getloadavg(load, 3) == 3)
        state.counters["load1"] = load[0];
}
BENCHMARK(BM_BareWheelNotchFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(60)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->DisplayAggregatesOnly(true);

} // namespace
