#include "net/VXP.h"
#include "net/CheckConnect.h"

namespace VXP {

_VXP& GetVXPInfo() {
    static _VXP record;
    return record;
}

_ip_port& CurrentManagerServer() {
    static _ip_port server;
    return server;
}

} // namespace VXP

namespace checkconnect {

_checkConnect& GetCheckConnectInfo() {
    static _checkConnect record;
    return record;
}

std::mutex& CheckConnectLock() {
    static std::mutex lock;
    return lock;
}

_checkConnect& CopyForQuoteModule() {
    static _checkConnect copy;
    std::lock_guard record(CheckConnectLock());
    copy = GetCheckConnectInfo();
    return copy;
}

} // namespace checkconnect
