#pragma once
// Where the application servers are: the server directory request ("getInfo") over HTTPS or over the
// queued connection, the cache of received base URLs and manager servers (SYS\SET\HOVAK.ini), the local
// override file (SYS\SET\VXP.ini), the manager-server list of the queued connection and the environment
// classification. Paths are below the request identity's program folder. Runs on the thread of the update
// step (or of the queued connection's start); no lock.

#include <vector>

#include "net/VXP.h"
#include "platform/base/String.h"

// The built-in servers, used when no cache names others. Values of the build; tests may replace them.
struct BuiltInServers {
    CString firstApiServer{L"https://api1.qxclient.test:443"};
    CString secondApiServer{L"https://api2.qxclient.test:443"};
    std::vector<VXP::_ip_port> managerServers{{L"kwq1.qxclient.test", 443, 3, 0}, {L"kwq2.qxclient.test", 443, 3, 0}};
    CString newsBaseUrl{L"https://news.qxclient.test"};
};
BuiltInServers& GetBuiltInServers();

// 1 when a directory reply was received and stored, else 0; `code` is the reply's "code" of the last
// attempt. Tries the cached base URLs in turn.
int GetInfo(CString& code);
// The TCP twin over the queued connection: `error` receives the transport result in decimal on failure
// ("0" when the transport worked but the server refused).
bool TCPGetInfo(CString& code, CString& error);

void SaveServerListCache();
void LoadServerListCache();
// Fills the manager-server list and the current manager server for a start of the queued connection.
void PrepareManagerServers();
// The TCP road's overrides; false when the override file does not exist.
bool ApplyVXPIniOverrides();
void ClassifyServerEnvironment();

// Forgets which cached base URL comes next and how often the manager servers were prepared (tests).
void ResetServerSelection();
