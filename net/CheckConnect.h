#pragma once
// The connection-state record: masked server texts and states written by the probes, the Fenwa connection
// and the main window, and read by the quote module, which receives it by reference.

#include "platform/base/String.h"

#include <mutex>

namespace checkconnect {

struct _checkConnect {
    CString serverText; // masked current application server
    int fenwaState{0};  // 1 while the Fenwa connection is up
    CString fenwaAddress;
    int pexoState{0};
    CString pexoAddress;
    int aiState{0};
    CString aiAddress;
    int tradeState{0};
    CString tradeAddress;
    int drvState{0};
    CString drvAddress;
    CString ulmaAddress; // first ULMA base URL
    // Written by the main window (1294, 1295): "(" + masked address + ")".
    int firstServerState{0};
    CString firstServerAddress;
    int secondServerState{0};
    CString secondServerAddress;
};

_checkConnect& GetCheckConnectInfo();
// Held by every writer of the record that runs beside another (the probe threads, the login window, the Fenwa
// timer) and by whoever copies it whole; kept outside the record, whose layout the quote module shares.
std::mutex& CheckConnectLock();
// The record as the quote module is handed it: refreshed from the shared one under its lock, on the UI thread,
// at each hand-over. It lives as long as the program, since the module may keep the reference.
_checkConnect& CopyForQuoteModule();

} // namespace checkconnect
