#pragma once
// The server-information record: filled by the server directory reply, the logins and the notice requests,
// and read by every request and by both companion modules, which receive it by reference. The member order
// and types are therefore shared with the modules. MFC arrays of the original layout are std::vector here.
// No lock: the UI thread fills the server members before any reader starts.

#include "platform/base/String.h"

#include <cstdint>
#include <map>
#include <vector>

namespace VXP {

// One server address.
struct _ip_port {
    CString host;
    int port{0};
    int location{0}; // "sl" of the manager-server list
    int count{0};    // "ct" of a trade server in the TCP reply
};

struct _quote_server {
    CString host;
    int port{0};
};

struct _trade_server {
    CString name;
    std::vector<_ip_port> servers;
};

struct _quote_serverKind {
    CString name;
    std::vector<_quote_server> servers;
};

struct _announcement {
    wchar_t type{0};     // first character of "type"
    wchar_t occasion{0}; // first character of "occasion"
    CString title;
    CString url;
    CString startDate; // "sd"
    CString endDate;   // "ed"
};

struct _appsource {
    std::uint32_t words[2]{};
};

struct _KeyToken {
    CString texts[3];
};

// One entry of the announcement list.
struct _announcementListEntry {
    CString id;
    CString t;
    CString p;
    CString k;
    CString c;
    CString sdt;
};

struct _fifteenTexts {
    CString texts[15];
};

struct _VXP {
    CString programVersion;                               // 1  "app"."ver"
    CString versionName;                                  // 2  "app"."vn"
    CString programUrl;                                   // 3  "app"."url"
    bool updateEnforced{false};                           // 4  "app"."enforce" is "Y" or "y"
    CString updateDescription;                            // 5  "app"."desc"
    CString osText;                                       // 6  operating-system description, also sent as "platform_os"
    CString disclaimerId;                                 // 7
    CString disclaimerTitle;                              // 8
    CString disclaimerContent;                            // 9  URL-decoded
    std::vector<_announcement> announcements;             // 10 "ann"
    std::vector<_appsource> appSources;                   // 11 never filled
    std::vector<_trade_server> tradeServers;              // 12 "trade"
    std::vector<_quote_server> pexoServers;               // 13 "quote" entries named "PEXO"
    std::vector<_quote_serverKind> quoteServerKinds;      // 14 never filled
    std::vector<CString> baseUrls;                        // 15 "kw": URL;location
    std::vector<_ip_port> managerServers;                 // 16 "kwq"
    std::vector<_KeyToken> keyTokens;                     // 17 never filled
    std::vector<CString> cdnUrls;                         // 18 "cdn"
    std::vector<CString> newsUrls;                        // 19
    std::vector<_ip_port> aiServers;                      // 20 "ai"
    std::vector<_ip_port> fenwaServers;                   // 21 "fenwa"
    std::vector<_ip_port> drvServers;                     // 22 "drv"
    std::vector<CString> ulmaUrls;                        // 23 "ulma"
    std::vector<CString> crashReportUrls;                 // 24 "ex"
    std::vector<CString> fenwaClientNames;                // 25 never filled
    std::vector<_announcementListEntry> announcementList; // 26
    CString noticeTitle;                                  // 27
    CString noticeText;                                   // 28
    CString noticeKind;                                   // 29
    CString noticeStart;                                  // 30
    CString noticeLink;                                   // 31
    int selectedBaseUrl{0};                               // 32 index into baseUrls used by every HTTPS request
    int connectedFenwaServer{0};                          // 33
    int tradeProbeIndex{0};                               // 34
    int pexoProbeIndex{0};                                // 35
    CString serverLocation;                               // 36 "server_location"
    CString reserved;                                     // 37
    CString memberUid;                                    // 38 login "uid"
    CString memberToken;                                  // 39 login "token"
    CString memberServiceToken;                           // 40 login "tavrin_token"
    CString memberId;                                     // 41 login "mem"
    CString productId;                                    // 42 "pid"
    CString applicationKey;                               // 43 "app_key"
    CString account;                                      // 44
    CString deviceId;                                     // 45 copy of "hid"
    CString deviceKey;                                    // 46
    CString machineIdentity;                              // 47
    int loginWay{0};                                      // 48
    std::vector<_fifteenTexts> fifteenTexts;              // 49 never filled
    std::map<int, CString> authority;                     // 50 login "authority": mid -> push
    CString tradeLoginText;                               // 51
};

// The process's one record.
_VXP& GetVXPInfo();

// The manager server the queued connection uses now; both directory parsers compare its host.
_ip_port& CurrentManagerServer();

} // namespace VXP
