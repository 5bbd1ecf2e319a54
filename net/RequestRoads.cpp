/*
 * Routes every exchange and download through one table of callables, so that replacing an entry
 * redirects the functions that use it. ProgramRoads fills the table with the real connections, and
 * GetRequestRoads hands out the single shared copy. On top of it stand the Fenwa and queued
 * exchanges, which turn failures into transport codes, and a download chain that fetches into a
 * partial file, checks it and only then installs it. The remaining functions compute SHA-256 texts
 * and read the selected server from the VXP record.
 */
#include "net/RequestRoads.h"

#include "app/SingletonManager.h"
#include "app/VersionControl.h"
#include "net/FenwaConnection.h"
#include "net/ListReply.h"
#include "net/MyCurl.h"
#include "net/UpdateHttp.h"
#include "net/VXP.h"
#include "net/VXPSocketManager.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Path.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

RequestRoads ProgramRoads() {
    RequestRoads roads;
    roads.fenwaConnected = [] { return IsFenwaConnected(); };
    roads.fenwaExchange = [](const TCPOperation& operation, const std::string& body, std::string& reply) {
        return FenwaExchangeUtf8(operation, body, reply);
    };
    roads.queued = [](const TCPOperation& operation, const CString& body, int& code, CString& reply) {
        VXPTCPMessage message;
        message.type = VXPTCPMessage::kRequest;
        message.encoding = TCP_ENCODING_AES;
        message.api = static_cast<int>(operation.api);
        message.version = operation.version;
        message.body = body;
        VXPTCPReply answer;
        const bool arrived = SendTCPRequestAndWait(message, answer);
        // Code and text are handed over even when no answer arrived, because callers put the code
        // into their error text.
        code = answer.code;
        reply = answer.text;
        return arrived;
    };
    roads.postJson = [](const std::string& url, const std::string& body, std::string& response, CString& error) {
        CStringA text;
        const int result = CMyCurl::RequestJSON(CMyCurl::Shared, url, body, text, error);
        response = text.Str();
        return result;
    };
    roads.fetchFile = [](const CString& url, const std::string& path, CString& error, long long& fileTime,
                         long long maxBytes) {
        // A separate variable is needed because std::int64_t and long long may be different types,
        // and a reference to one cannot bind to the other. It starts at -1 for the case that no
        // time is filled in.
        std::int64_t time = -1;
        const int result = CMyCurl::GetFileToResolved(url, path, error, time, maxBytes);
        fileTime = time;
        return result;
    };
    roads.installFile = [](const CUpdateHttp::InstallPaths& paths, const CString& folder, const CString& fileName,
                           CString& error, long long fileTime) {
        return CUpdateHttp::InstallFile(paths, folder, fileName, error, fileTime);
    };
    roads.fenwaHeartbeat = [] { return FenwaHeartbeat(); };
    roads.connectFenwa = [] { return ConnectFenwa(); };
    roads.fenwaExchangeKey = [](CString& code, CString& error) { return FenwaExchangeKey(code, error); };
    roads.dropFenwaClient = [] { CloseFenwaClient(); };
    roads.stopQueuedConnection = [] {
        // The local pointer keeps the manager alive until Stop returns; when there is none,
        // nothing happens.
        if (const std::shared_ptr<VXPSocketManager> manager = ReleaseVXPSocketManager())
            manager->Stop();
    };
    return roads;
}

} // namespace

RequestRoads& GetRequestRoads() {
    // Never destroyed: the shutdown task and other timer tasks may go through them as the process exits.
    static auto* roads = new RequestRoads(ProgramRoads());
    return *roads;
}

// Assigns into the existing object, so references obtained from GetRequestRoads stay valid but see
// the new entries. Nothing is locked, so no request may be using the table meanwhile.
void ResetRequestRoads() {
    GetRequestRoads() = ProgramRoads();
}

bool FenwaReady() {
    return GetRequestRoads().fenwaConnected();
}

VXP::_ip_port ConnectedFenwaServer() {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    const int index = vxp.connectedFenwaServer;
    // An index outside the list, such as a negative one, gives an empty entry instead of reading
    // past the servers.
    if (index < 0 || index >= static_cast<int>(vxp.fenwaServers.size()))
        return {};
    return vxp.fenwaServers[static_cast<std::size_t>(index)];
}

int ExchangeOnFenwa(const TCPOperation& operation, const CString& body, std::string& reply) {
    return ExchangeOnFenwaUtf8(operation, FenwaBodyBytes(body), reply);
}

// TCP_NO_SOCKET means that nothing was sent; TCP_RECEIVE_FAILED covers every failure of the
// exchange itself. The reply is cleared first, so no earlier text survives an attempt that was not
// sent.
int ExchangeOnFenwaUtf8(const TCPOperation& operation, const std::string& utf8Body, std::string& reply) {
    reply.clear();
    RequestRoads& roads = GetRequestRoads();
    if (!roads.fenwaConnected())
        return TCP_NO_SOCKET;
    return roads.fenwaExchange(operation, utf8Body, reply) ? TCP_SUCCESS : TCP_RECEIVE_FAILED;
}

bool QueuedExchange(const TCPOperation& operation, const CString& body, int& code, CString& reply) {
    // Preset, so that a road that returns false without touching them still leaves a failure code
    // and an empty reply.
    code = TCP_CONNECT_FAILED;
    reply.Empty();
    return GetRequestRoads().queued(operation, body, code, reply);
}

bool QueuedListRequest(const TCPOperation& operation, const CString& body,
                       bool (*parse)(const std::string& reply, CString& code), CString& code, CString& error) {
    code.Empty();
    int result = TCP_CONNECT_FAILED;
    CString reply;
    // On this road the list must say what it is: a reply without a code is no answer here.
    if (!QueuedExchange(operation, body, result, reply) || result != TCP_SUCCESS ||
        !parse(std::string(platform::ToUtf8(reply).View()), code) || !IsListedCode(code)) {
        // The tests above stop at the first failure, so the reply is parsed only after a
        // successful transport and `code` is judged only after parsing. When the code is the
        // reason for failing, `error` shows the transport's success number and `code` the server's
        // answer.
        error.Format(L"%d", result);
        return false;
    }
    return true;
}

bool DownloadTreeOrPatchFile(const CString& url, const CString& folder, const CString& fileName, CString& error) {
    // A size of -1 and an empty digest switch off both checks in DownloadVerifiedFile.
    return DownloadVerifiedFile(url, folder, fileName, -1, CString(), error);
}

// Runs in a fixed order: prepare the target, fetch into the partial file, compare size and digest,
// install. A failed fetch or check deletes the partial file and returns before the install, so the
// installed copy is not touched by it.
bool DownloadVerifiedFile(const CString& url, const CString& folder, const CString& fileName, long long expectedSize,
                          const CString& expectedSha256, CString& error) {
    const RequestRoads& roads = GetRequestRoads();
    if (!CUpdateHttp::PrepareTarget(folder, fileName, error))
        return false;
    // Where the download goes is settled before it; what it replaces, after it (below).
    CUpdateHttp::InstallPaths paths = CUpdateHttp::ResolveInstallPaths(folder, fileName);
    long long fileTime = -1;
    // The expected size also serves as the byte limit of the transfer; -1 is passed on when the
    // list gives no size.
    if (roads.fetchFile(url, paths.partial, error, fileTime, expectedSize) != 0) {
        ::unlink(paths.partial.c_str());
        return false;
    }
    // 0 is a real expectation, an empty file; only negative values skip the check. A size that
    // cannot be read becomes -1, which never equals an expected size, so the file is refused.
    if (expectedSize >= 0) {
        std::error_code failed;
        const auto size = std::filesystem::file_size(paths.partial, failed);
        const long long length = failed ? -1 : static_cast<long long>(size);
        if (length != expectedSize) {
            ::unlink(paths.partial.c_str());
            error.Format(L"DownloadFile => size %lld, expected %lld (%s)", length, expectedSize, fileName.GetString());
            return false;
        }
    }
    // FileSha256Hex returns an empty text for a file it cannot read, which differs from the digest
    // wanted here, so that file is refused too. Upper-case digits in the list are accepted.
    if (!expectedSha256.IsEmpty() &&
        FileSha256Hex(platform::FromFileSystemPath(paths.partial).c_str()).CompareNoCase(expectedSha256) != 0) {
        ::unlink(paths.partial.c_str());
        error.Format(L"DownloadFile => digest mismatch (%s)", fileName.GetString());
        return false;
    }
    // The folder may have changed during the transfer (a backup left by another run, the target made under
    // another case): the install works on the names the folder holds now.
    const std::string downloaded = paths.partial;
    paths = CUpdateHttp::ResolveInstallPaths(folder, fileName);
    // The second lookup also replaces the partial name, but the data lies under the first one, so
    // that name is put back.
    paths.partial = downloaded;
    return roads.installFile(paths, folder, fileName, error, fileTime) == 0;
}

bool DownloadProgramFile(const CString& url, const CString& folder, const CString& fileName, long long expectedSize,
                         const CString& expectedSha256, CString& error) {
    // Checked before anything else, because the name is joined to the folder to delete, install
    // and change the mode of files.
    if (!CUpdateHttp::IsPlainFileName(fileName)) {
        error.Format(L"DownloadFile => refused file name (%s)", fileName.GetString());
        return false;
    }
    // The first eight characters are the whole scheme prefix, compared without regard to case; a
    // shorter address fails as well.
    if (url.Left(8).CompareNoCase(L"https://") != 0) {
        error.Format(L"DownloadFile => not an https address (%s)", fileName.GetString());
        return false;
    }
    // A leftover ".old" copy is removed before DownloadVerifiedFile looks up the names in the
    // folder.
    const CString old = folder + L"/" + fileName + L".old";
    if (FileExists(old))
        DeleteFileW(old);
    if (!DownloadVerifiedFile(url, folder, fileName, expectedSize, expectedSha256, error))
        return false;
    // Started without a shell, so it must be executable itself.
    const std::string path = platform::ResolveFileSystemPath((folder + L"/" + fileName).View());
    // 0755 lets everyone read and run the file and only the owner write it. A failure here comes
    // after the install, so false does not mean that the old file is still in place.
    if (::chmod(path.c_str(), 0755) != 0) {
        error.Format(L"DownloadFile => cannot make it executable (%s)", fileName.GetString());
        return false;
    }
    return true;
}

// An empty result means that the file could not be opened or read or that hashing could not start;
// an empty file still has a digest of 64 digits.
CString FileSha256Hex(const CString& path) {
    std::ifstream in(platform::ResolveFileSystemPath(path.View()), std::ios::binary);
    if (!in)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> piece(1 << 16);
    // The last read usually comes up short and ends the loop, but its bytes are still hashed
    // through gcount: 100000 bytes go in as 65536 and 34464.
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Reaching the end also sets the stream's fail state, so only bad() tells a real read error
    // from a normal end.
    if (in.bad() || EVP_DigestFinal_ex(context.get(), digest, nullptr) != 1)
        return {};
    CString text;
    for (unsigned char b : digest)
        text.AppendFormat(L"%02x", static_cast<unsigned>(b));
    return text;
}

// Gives the same lower-case form as FileSha256Hex, so results for equal content compare equal. Two
// digits per byte keep leading zeros: 10 becomes "0a".
CString Sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    CString text;
    for (unsigned char b : digest)
        text.AppendFormat(L"%02x", static_cast<unsigned>(b));
    return text;
}

bool IsHttpRoad() {
    // Asked anew on each call, so the answer follows the current state of the version control
    // service.
    return CSingletonManager::GetService<CVersionControl>()->IsEnabled(L"http");
}

bool SelectedBaseUrl(CString& url) {
    url.Empty();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    const int index = vxp.selectedBaseUrl;
    if (index < 0 || index >= static_cast<int>(vxp.baseUrls.size()))
        return false;
    // This is a copy, so the cut below leaves the entry in the record unchanged. "base;X" gives
    // "base", and an entry with nothing before the ";" ends as an empty text and false.
    url = vxp.baseUrls[static_cast<std::size_t>(index)];
    // Until the server directory is cached an entry still carries ";" and its location code.
    const int separator = url.Find(L';');
    if (separator >= 0)
        url.Truncate(separator);
    return !url.IsEmpty();
}
