#include "net/TcpConnectionInfo.h"

#include <mutex>

namespace {

// Never destroyed: read by the probe and connection threads, which may outlive main.
struct InfoSource {
    std::mutex lock;
    TcpConnectionInfoSource source;
};
InfoSource& Source() {
    static auto* held = new InfoSource;
    return *held;
}

} // namespace

void GetTcpConnectionInfo(BYTE& connected, VXPServerEntry& server) {
    std::lock_guard lock(Source().lock);
    if (!Source().source) {
        connected = 0;
        return;
    }
    Source().source(connected, server);
}

void SetTcpConnectionInfoSource(TcpConnectionInfoSource source) {
    std::lock_guard lock(Source().lock);
    Source().source = std::move(source);
}
