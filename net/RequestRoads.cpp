#include "net/RequestRoads.h"

#include "app/SingletonManager.h"
#include "app/VersionControl.h"
#include "net/VXP.h"
#include "net/VXPCrypto.h"
#include "net/tcpClient.h"
#include "platform/base/CodePage.h"

#include <openssl/sha.h>

namespace {

RequestRoads ProgramRoads() {
    RequestRoads roads;
    roads.fenwaClient = [] { return static_cast<tcpClient*>(nullptr); };
    roads.queued = [](const TCPOperation&, const CString&, int& code, CString& reply) {
        code = TCP_CONNECT_FAILED;
        reply.Empty();
        return false;
    };
    roads.postJson = [](const std::string&, const std::string&, std::string& response, CString& error) {
        response.clear();
        error = L"CMyCurl::RequestJSON => no session";
        return 899;
    };
    roads.fetchFile = [](const CString&, std::string& data, CString& error, long long& fileTime) {
        data.clear();
        fileTime = -1;
        error = L"CMyCurl::GetFile => no session";
        return 899;
    };
    roads.writeFile = [](const CString&, const CString&, const std::string&, CString& error, long long) {
        error = L"CUpdateHttp::Write2FILE => fdat->File_Data==NULL";
        return 899;
    };
    roads.fenwaHeartbeat = [] { return false; };
    roads.connectFenwa = [] { return false; };
    roads.fenwaExchangeKey = [](CString&, CString&) { return false; };
    roads.dropFenwaClient = [] {};
    roads.stopQueuedConnection = [] {};
    roads.currentFenwaServer = [] { return VXP::_ip_port{}; };
    return roads;
}

} // namespace

RequestRoads& GetRequestRoads() {
    static RequestRoads roads = ProgramRoads();
    return roads;
}

void ResetRequestRoads() {
    GetRequestRoads() = ProgramRoads();
}

std::string FenwaWireBody(const CString& body) {
    // The server reads these bodies as BIG5 turned into UTF-8; a character the code page lacks goes as "?".
    const CStringA ansi = platform::ToNarrow(body, CP_ACP);
    const CStringA utf8 = platform::ToUtf8(platform::ToWide(ansi, 950));
    return std::string(utf8.View());
}

bool IsFenwaConnected() {
    const RequestRoads& roads = GetRequestRoads();
    tcpClient* client = roads.fenwaClient ? roads.fenwaClient() : nullptr;
    return client && client->connected;
}

int ExchangeOnFenwa(const TCPOperation& operation, const CString& body, std::string& reply) {
    reply.clear();
    if (!IsFenwaConnected())
        return TCP_NO_SOCKET;
    return ExchangeOnFenwaBytes(operation, FenwaWireBody(body), reply);
}

int ExchangeOnFenwaBytes(const TCPOperation& operation, const std::string& wire, std::string& reply) {
    reply.clear();
    const RequestRoads& roads = GetRequestRoads();
    tcpClient* client = roads.fenwaClient ? roads.fenwaClient() : nullptr;
    if (!client || !client->connected)
        return TCP_NO_SOCKET;
    std::string cipher;
    if (VXPCrypto::Instance().Encrypt(cipher, client->sessionKey.data(), client->sessionKey.size(), wire.data(),
                                      wire.size()) != VXPCrypto::kOk)
        return TCP_ENCRYPT_FAILED;
    const TCPRequestHeader header{operation.requestId, 0, TCP_ENCODING_AES, operation.api, operation.version, 0};
    const int sent = client->Send(header, cipher);
    if (sent != TCP_SUCCESS)
        return sent;
    return client->Receive(reply);
}

bool QueuedExchange(const TCPOperation& operation, const CString& body, int& code, CString& reply) {
    code = TCP_CONNECT_FAILED;
    reply.Empty();
    const RequestRoads& roads = GetRequestRoads();
    if (!roads.queued)
        return false;
    return roads.queued(operation, body, code, reply);
}

bool SelectedBaseUrl(CString& url) {
    url.Empty();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    const int index = vxp.selectedBaseUrl;
    if (index < 0 || index >= static_cast<int>(vxp.baseUrls.size()))
        return false;
    url = vxp.baseUrls[static_cast<std::size_t>(index)];
    // Until the server directory is cached an entry still carries ";" and its location code.
    const int separator = url.Find(L';');
    if (separator >= 0)
        url.Truncate(separator);
    return !url.IsEmpty();
}

bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error) {
    return DownloadVerifiedFile(url, folder, fileName, -1, CString(), error);
}

bool DownloadVerifiedFile(const CString& url, const CString& folder, const CString& fileName,
                          long long expectedSize, const CString& expectedSha256, CString& error) {
    const RequestRoads& roads = GetRequestRoads();
    std::string data;
    long long fileTime = -1;
    if (roads.fetchFile(url, data, error, fileTime) != 0)
        return false;
    if (expectedSize >= 0 && static_cast<long long>(data.size()) != expectedSize) {
        error.Format(L"DownloadFile => size %lld, expected %lld (%s)", static_cast<long long>(data.size()),
                     expectedSize, fileName.GetString());
        return false;
    }
    if (!expectedSha256.IsEmpty() && Sha256Hex(data).CompareNoCase(expectedSha256) != 0) {
        error.Format(L"DownloadFile => digest mismatch (%s)", fileName.GetString());
        return false;
    }
    return roads.writeFile(folder, fileName, data, error, fileTime) == 0;
}

CString Sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    CString text;
    for (unsigned char b : digest)
        text.AppendFormat(L"%02x", static_cast<unsigned>(b));
    return text;
}

bool IsContainedRelativePath(const CString& path) {
    if (path.IsEmpty() || path[0] == L'/' || path.Find(L'\\') >= 0 || path.Find(L':') >= 0)
        return false;
    int start = 0;
    for (;;) {
        const int slash = path.Find(L'/', start);
        const CString part = slash < 0 ? path.Mid(start) : path.Mid(start, slash - start);
        if (part.IsEmpty() || part == L"." || part == L"..")
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

bool IsHttpRoad() {
    return CSingletonManager::GetService<CVersionControl>()->IsEnabled(L"http");
}
