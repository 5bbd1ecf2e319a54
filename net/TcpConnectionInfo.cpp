#include "net/TcpConnectionInfo.h"

#include <mutex>

namespace {

std::mutex g_sourceLock;
TcpConnectionInfoSource g_source;

} // namespace

void GetTcpConnectionInfo(BYTE& connected, VXPServerEntry& server) {
    std::lock_guard lock(g_sourceLock);
    if (!g_source) {
        connected = 0;
        return;
    }
    g_source(connected, server);
}

void SetTcpConnectionInfoSource(TcpConnectionInfoSource source) {
    std::lock_guard lock(g_sourceLock);
    g_source = std::move(source);
}
