#include "platform/gdi/GdiSettings.h"

#include <mutex>

namespace platform::gdi {

namespace {
std::mutex g_mutex;
DisplayMetrics g_metrics;
} // namespace

DisplayMetrics GetDisplayMetrics() {
    std::lock_guard lock(g_mutex);
    return g_metrics;
}

void SetDisplayMetrics(const DisplayMetrics& metrics) {
    std::lock_guard lock(g_mutex);
    g_metrics = metrics;
    if (g_metrics.dpi <= 0)
        g_metrics.dpi = 96;
}

} // namespace platform::gdi
