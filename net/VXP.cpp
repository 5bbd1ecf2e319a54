#include "net/VXP.h"
#include "net/CheckConnect.h"

namespace VXP {

// The records below are never destroyed: timer and network threads may still read them while the process exits.
_VXP& GetVXPInfo() {
    static auto* record = new _VXP;
    return *record;
}

_ip_port& CurrentManagerServer() {
    static auto* server = new _ip_port;
    return *server;
}

} // namespace VXP

namespace checkconnect {

// Never destroyed, as the records above: the probe threads may still write them while the process exits.
_checkConnect& GetCheckConnectInfo() {
    static auto* record = new _checkConnect;
    return *record;
}

std::mutex& CheckConnectLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

_checkConnect& CopyForQuoteModule() {
    static auto* copy = new _checkConnect;
    std::lock_guard record(CheckConnectLock());
    *copy = GetCheckConnectInfo();
    return *copy;
}

} // namespace checkconnect
