#pragma once
// The main window's question about the queued TCP connection: is it connected, and to which server. The
// queued connection answers through the source it installs while it exists.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <functional>

// A server of the queued connection.
struct VXPServerEntry {
    CString host;
    int port{0};
    int location{0};
};

// Fills the connected flag and the current server when the connection exists (the copy is taken under
// the connection's server lock by the source); otherwise sets the flag to 0 and leaves the server as it is.
void GetTcpConnectionInfo(BYTE& connected, VXPServerEntry& server);

// Installed by the queued connection when it starts and removed (empty function) when it stops.
using TcpConnectionInfoSource = std::function<void(BYTE& connected, VXPServerEntry& server)>;
void SetTcpConnectionInfoSource(TcpConnectionInfoSource source);
