/*
 * Both splitters take the host from the start of the text and read the port with _wtoi, which
 * stops at the first character that is not a digit.
 */
#include "net/ServerAddress.h"

#include "platform/base/Crt.h"

VXP::_ip_port LooseSplitAddress(const CString& address) {
    VXP::_ip_port server;
    const int colon = address.Find(L':');
    if (colon > 0) {
        server.host = address.Left(colon);
        server.port = _wtoi(address.Mid(colon + 1));
    }
    return server;
}

bool StrictSplitAddress(const CString& address, VXP::_ip_port& server, int searchFrom) {
    const int colon = address.Find(L':', searchFrom);
    if (colon < 0 || colon + 1 >= address.GetLength())
        return false;
    // Written even when the result is false, so callers use `server` only on true.
    server.host = address.Left(colon);
    server.port = _wtoi(address.Mid(colon + 1));
    return !server.host.IsEmpty() && server.port > 0;
}
