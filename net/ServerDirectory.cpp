/*
 * Fetches the server directory over HTTPS (GetInfo) or the queued TCP connection (TCPGetInfo) and
 * keeps the lists in the shared VXP record. After a good reply both roads save the base URLs and
 * manager servers to the cache INI, classify the environment and lay the settings of the override
 * INI over the record, in that order. The cache feeds the next run: GetInfo walks its base URLs
 * until one answers, and PrepareManagerServers picks the manager server from it. Built-in servers
 * step in where the cache has none.
 */
#include "net/ServerDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>

#include "app/ConnectEnvironment.h"
#include "app/SingletonManager.h"
#include "app/StringUtil.h"
#include "app/TextCipher.h"
#include "app/VersionControl.h"
#include "net/GetInfoReply.h"
#include "net/MyCurl.h"
#include "net/RequestIdentity.h"
#include "net/ServerAddress.h"
#include "net/VXPSocketManager.h"
#include "platform/base/CodePage.h"
#include "platform/base/Crt.h"
#include "platform/sys/File.h"
#include "platform/sys/Profile.h"

namespace {

constexpr DWORD kIniBuffer = 2048;

// Index of the cached base URL to try next; both ways out of GetInfo set it back to 0.
int g_nextCachedBaseUrl = 0;
// Runs of PrepareManagerServers so far; it decides whether the built-in list is shuffled and which
// entry becomes current.
int g_prepareCount = 0;

CString ProgramFile(const wchar_t* relative) {
    return FormatText1(relative, GetRequestIdentity().programFolder);
}

CString CacheFile() {
    return ProgramFile(L"%s\\SYS\\SET\\HOVAK.ini");
}

CString OverrideFile() {
    return ProgramFile(L"%s\\SYS\\SET\\VXP.ini");
}

CString ReadIni(const CString& file, const wchar_t* section, const wchar_t* key) {
    std::wstring buffer(kIniBuffer, L'\0');
    const DWORD length = GetPrivateProfileStringW(section, key, L"", buffer.data(), kIniBuffer, file);
    // The returned length leaves out the ending zero, so this drops the unused rest of the buffer.
    buffer.resize(length);
    return CString(std::move(buffer));
}

CString ReadOverride(const wchar_t* key) {
    return ReadIni(OverrideFile(), L"SYS", key);
}

// The pieces of a comma-separated list, trimmed, up to the first empty one.
std::vector<CString> CachedEntries(const CString& text) {
    std::vector<CString> entries;
    for (CString piece : SplitString(text, L",", 0)) {
        piece.Trim();
        if (piece.IsEmpty())
            break;
        entries.push_back(piece);
    }
    return entries;
}

// The plain key counts only when the encrypted one is missing or empty; SaveServerListCache
// deletes the plain keys.
CString ReadCacheKey(const wchar_t* encryptedKey, const wchar_t* plainKey) {
    const CString encrypted = ReadIni(CacheFile(), L"VXP", encryptedKey);
    if (!encrypted.IsEmpty())
        return DecryptText(encrypted);
    return ReadIni(CacheFile(), L"VXP", plainKey);
}

CString Join(const std::vector<CString>& entries) {
    CString joined;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i)
            joined += L",";
        joined += entries[i];
    }
    return joined;
}

// The overrides both roads share; `tcpRoad` selects the TCP road's forms of "DRV" and "ULMA".
void ApplyOverrides(bool tcpRoad) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    VXP::_ip_port server;

    if (StrictSplitAddress(ReadOverride(L"PEXO"), server))
        vxp.pexoServers = {{server.host, server.port}};

    const CString trade = ReadOverride(L"TRADE");
    if (!trade.IsEmpty()) {
        // Set for any TRADE text, even one that does not split into host and port and so leaves
        // the trade servers as they were.
        CSingletonManager::GetService<CConnectEnvironment>()->overridden = 1;
        if (StrictSplitAddress(trade, server)) {
            VXP::_trade_server entry;
            entry.servers.push_back({server.host, server.port, 0, 0});
            vxp.tradeServers = {entry};
        }
    }

    if (StrictSplitAddress(ReadOverride(L"AI"), server))
        vxp.aiServers = {{server.host, server.port, 0, 0}};

    const CString drv = ReadOverride(L"DRV");
    if (!drv.IsEmpty()) {
        // The TCP road replaces the list, the HTTPS road adds to it: two servers from the
        // directory become one over TCP and three over HTTPS. ULMA below follows the same rule.
        if (tcpRoad)
            vxp.drvServers.clear();
        vxp.drvServers.push_back(LooseSplitAddress(drv));
    }

    const CString ulma = ReadOverride(L"ULMA");
    if (!ulma.IsEmpty()) {
        if (tcpRoad)
            vxp.ulmaUrls.clear();
        vxp.ulmaUrls.push_back(ulma);
    }

    if (tcpRoad) {
        const CString news = ReadOverride(L"NEWS");
        if (!news.IsEmpty())
            vxp.newsUrls = {news};
    }

    const CString cdn = ReadOverride(L"CDN");
    if (!cdn.IsEmpty())
        vxp.cdnUrls = {cdn};
}

CString DirectoryBody(const wchar_t* platformText, const CString& os, const wchar_t* connection, bool withTime) {
    const RequestIdentity& identity = GetRequestIdentity();
    const std::pair<const wchar_t*, CString> members[] = {
        {L"pid", L"ZLM"},
        {L"app_key", identity.applicationKey},
        {L"app_ver", identity.applicationVersion},
        {L"platform", platformText},
        {L"device", L"PC"},
        {L"hid", identity.hardwareId},
        {L"platform_os", os},
        {L"conn_type", connection},
    };
    CString body = L"{";
    for (const auto& [name, value] : members) {
        // A length of 1 means only the opening brace is there, so the first member gets no comma.
        if (body.GetLength() > 1)
            body += L",";
        AppendJsonString(body, name);
        body += L":";
        AppendJsonString(body, value);
    }
    if (withTime) {
        body += L",";
        AppendJsonString(body, L"t");
        body += L":";
        AppendJsonString(body, GetTimeStampMs());
    }
    return body + L"}";
}

// One HTTPS directory attempt against `base`.
bool RequestDirectory(const CString& base, CString& code) {
    CString url;
    url.Format(L"%s/v3/getInfo", base.GetString());
    CStringA response;
    CString error;
    const CString body = DirectoryBody(L"WINDOWS", L"25", L"NET", false);
    // A transport failure returns before the parser runs and leaves `code` untouched.
    if (CMyCurl::RequestJSON(url, body, response, error) != CMyCurl::kSuccess)
        return false;
    return ParseGetInfoReply(response.Str(), code);
}

} // namespace

BuiltInServers& GetBuiltInServers() {
    static auto* servers = new BuiltInServers; // never destroyed: read by the directory request's task
    return *servers;
}

void ResetServerSelection() {
    g_nextCachedBaseUrl = 0;
    g_prepareCount = 0;
}

// Returns 1 once a server answered and the record is ready, 0 when the attempts are used up. Three
// cached base URLs are tried at index 0, 1 and 2; the next step gives 3, which ends the loop. With
// an empty cache a single built-in server is tried, since 1 is already past the end.
int GetInfo(CString& code) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    const BuiltInServers& builtIn = GetBuiltInServers();
    const std::vector<CString> builtInUrls = {builtIn.secondApiServer, builtIn.firstApiServer};
    for (;;) {
        vxp.productId = L"ZLM";
        vxp.applicationKey = GetRequestIdentity().applicationKey;
        // Emptied on each turn because LoadServerListCache appends; otherwise the list would grow
        // and the loop's end would move away.
        vxp.baseUrls.clear();
        LoadServerListCache();

        CString base;
        if (vxp.baseUrls.empty()) {
            std::srand(static_cast<unsigned>(std::time(nullptr)));
            base = builtInUrls[static_cast<std::size_t>(std::rand() % 2)];
        } else {
            // The cache is read again on each turn and may have become shorter than the index.
            if (g_nextCachedBaseUrl >= static_cast<int>(vxp.baseUrls.size()))
                g_nextCachedBaseUrl = 0;
            base = vxp.baseUrls[static_cast<std::size_t>(g_nextCachedBaseUrl)];
            const int cut = base.Find(L';');
            if (cut >= 0)
                base = base.Left(cut);
        }
        // Replaces the address only; the number of attempts still follows the cached list.
        const CString overridden = ReadOverride(L"VXP");
        if (!overridden.IsEmpty())
            base = overridden;

        if (RequestDirectory(base, code))
            break;
        if (++g_nextCachedBaseUrl < static_cast<int>(vxp.baseUrls.size()))
            continue;
        g_nextCachedBaseUrl = 0;
        return 0;
    }
    g_nextCachedBaseUrl = 0;
    // Saving comes before classifying because it also strips the suffixes from the base URLs, and
    // ClassifyServerEnvironment reads one of them.
    SaveServerListCache();
    ClassifyServerEnvironment();
    ApplyOverrides(false);
    return 1;
}

bool TCPGetInfo(CString& code, CString& error) {
    const RequestIdentity& identity = GetRequestIdentity();
    VXPTCPMessage message;
    message.type = VXPTCPMessage::kRequest;
    message.encoding = TCP_ENCODING_AES;
    message.api = static_cast<int>(TCPOp::GetInfo.api);
    message.version = TCPOp::GetInfo.version;
    message.body = DirectoryBody(identity.platform, identity.osText, L"WIFI", true);

    VXPTCPReply reply;
    if (!SendTCPRequestAndWait(message, reply) || reply.code != TCP_SUCCESS) {
        // Holds the transport result in decimal.
        error.Format(L"%d", reply.code);
        return false;
    }
    if (!ParseTCPGetInfoReply(platform::ToUtf8(reply.text).Str(), code) || code != L"00000") {
        // The transport succeeded here, so `error` carries its success value; the server's own
        // refusal is in `code`.
        error.Format(L"%d", reply.code);
        return false;
    }
    // Added before the overrides, so that a NEWS setting replaces it along with the rest of the
    // list.
    VXP::GetVXPInfo().newsUrls.push_back(GetBuiltInServers().newsBaseUrl);
    SaveServerListCache();
    ClassifyServerEnvironment();
    ApplyVXPIniOverrides();
    return true;
}

// Also changes the shared record: base URLs are written with their ";" suffix first and lose it in
// memory afterwards. In the other order the suffix would be missing from the cache.
void SaveServerListCache() {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    const CString file = CacheFile();
    WritePrivateProfileStringW(L"VXP", L"kw1", EncryptText(Join(vxp.baseUrls)), file);
    for (CString& entry : vxp.baseUrls) {
        const int cut = entry.ReverseFind(L';');
        if (cut >= 0)
            entry = entry.Left(cut);
    }
    std::vector<CString> managers;
    for (const VXP::_ip_port& server : vxp.managerServers) {
        CString entry;
        // For example "h:443;2" for host h, port 443, location 2, the form LoadServerListCache
        // takes apart.
        entry.Format(L"%s:%i;%i", server.host.GetString(), server.port, server.location);
        managers.push_back(entry);
    }
    WritePrivateProfileStringW(L"VXP", L"kwq1", EncryptText(Join(managers)), file);
    // A null value deletes the key, so ReadCacheKey cannot fall back to an outdated plain list.
    WritePrivateProfileStringW(L"VXP", L"kwq", nullptr, file);
    WritePrivateProfileStringW(L"VXP", L"kw", nullptr, file);
}

// Appends to both lists without clearing them; a caller that wants a list read afresh empties it
// first.
void LoadServerListCache() {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    for (const CString& entry : CachedEntries(ReadCacheKey(L"kw1", L"kw")))
        vxp.baseUrls.push_back(entry);

    for (const CString& entry : CachedEntries(ReadCacheKey(L"kwq1", L"kwq"))) {
        const int colon = entry.Find(L':');
        const int semicolon = entry.Find(L';');
        const int last = entry.GetLength() - 1;
        // Both separators must be there with text after them. From "h:443;2" the port reads as
        // 443, because _wtoi stops at the semicolon; "h:443;0" passes here but is dropped below
        // for its location.
        if (colon < 0 || semicolon < 0 || colon == last || semicolon == last)
            continue;
        VXP::_ip_port server;
        server.host = entry.Left(colon);
        server.port = _wtoi(entry.Mid(colon + 1));
        server.location = _wtoi(entry.Mid(semicolon + 1));
        if (!server.host.IsEmpty() && server.port > 0 && server.location > 0)
            vxp.managerServers.push_back(server);
    }
}

void PrepareManagerServers() {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    vxp.managerServers.clear();
    LoadServerListCache();
    if (vxp.managerServers.empty()) {
        // A copy, so the shuffle leaves the built-in order as it is for later runs.
        std::vector<VXP::_ip_port> builtIn = GetBuiltInServers().managerServers;
        if (g_prepareCount == 0) {
            std::mt19937 generator(std::random_device{}());
            // Swapping each entry with a random one at or before it makes every order equally
            // likely, which spreads first connections over the servers.
            for (std::size_t i = 1; i < builtIn.size(); ++i)
                std::swap(builtIn[i], builtIn[std::uniform_int_distribution<std::size_t>(0, i)(generator)]);
        }
        vxp.managerServers.insert(vxp.managerServers.end(), builtIn.begin(), builtIn.end());
    }
    // A reference into shared state: the assignments below change the current server itself.
    VXP::_ip_port& current = VXP::CurrentManagerServer();
    // Later starts of the connection go round the list instead of running off its end.
    if (!vxp.managerServers.empty())
        current = vxp.managerServers[static_cast<std::size_t>(g_prepareCount) % vxp.managerServers.size()];

    if (PathFileExistsW(OverrideFile())) {
        // Both keys are read in this order, so a usable KWQOfficial wins over KWQ. The current
        // server keeps its `count`, while the list shrinks to the one override.
        for (const wchar_t* key : {L"KWQ", L"KWQOfficial"}) {
            VXP::_ip_port server;
            if (!StrictSplitAddress(ReadOverride(key), server))
                continue;
            current = {server.host, server.port, 0, current.count};
            vxp.managerServers = {{server.host, server.port, 0, 0}};
        }
    }
    // Counted last, so the first run sees 0 and takes the first entry; with three servers the
    // fifth run has 4 and takes the second.
    ++g_prepareCount;
}

// True says only that the override file exists, not that a setting in it was applied.
bool ApplyVXPIniOverrides() {
    if (!PathFileExistsW(OverrideFile()))
        return false;
    ApplyOverrides(true);
    return true;
}

void ClassifyServerEnvironment() {
    CString address;
    if (CSingletonManager::GetService<CVersionControl>()->IsEnabled(L"http")) {
        const VXP::_VXP& vxp = VXP::GetVXPInfo();
        // An index outside the list leaves the address empty, and the empty text is what gets
        // classified.
        if (vxp.selectedBaseUrl >= 0 && vxp.selectedBaseUrl < static_cast<int>(vxp.baseUrls.size()))
            address = vxp.baseUrls[static_cast<std::size_t>(vxp.selectedBaseUrl)];
    } else {
        const VXPServerEntry server = GetCurrentVXPServer();
        address.Format(L"%s:%d", server.host.GetString(), server.port);
    }
    CSingletonManager::GetService<CConnectEnvironment>()->Classify(address);
}
