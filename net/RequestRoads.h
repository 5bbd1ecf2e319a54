#pragma once
// The roads a server request travels: the Fenwa connection (one exchange at a time on the caller's thread),
// the queued connection (SendTCPRequestAndWait) and HTTPS on the shared session, plus the connection steps
// the background and shutdown tasks drive. The request functions reach the connections only through these
// entries; they lead to the program's connections, and tests may replace any of them to make a road fail
// or to watch what travels on it.

#include "net/TcpProtocol.h"
#include "net/UpdateHttp.h"
#include "net/VXP.h"
#include "platform/base/String.h"

#include <functional>
#include <string>

struct RequestRoads {
    // The Fenwa client exists and is connected.
    std::function<bool()> fenwaConnected;
    // One exchange on the Fenwa connection: the UTF-8 body goes out encrypted; `reply` the decrypted UTF-8
    // reply. True when the reply came.
    std::function<bool(const TCPOperation& operation, const std::string& utf8Body, std::string& reply)> fenwaExchange;
    // SendTCPRequestAndWait: true when the reply arrived; `code` the transport result (1 when none came),
    // `reply` the reply body converted from UTF-8.
    std::function<bool(const TCPOperation& operation, const CString& body, int& code, CString& reply)> queued;
    // CMyCurl::RequestJSON on the shared session with UTF-8 URL and body: 0, or 899 with `error` set.
    std::function<int(const std::string& url, const std::string& body, std::string& response, CString& error)> postJson;
    // CMyCurl::GetFileToResolved: 0 with the body streamed into the file at `path` (as the file system names
    // it) and the server's file time (-1 unknown), or 899 with `error` set. A body beyond `maxBytes` (when 0 or
    // more) is cut off and fails.
    std::function<int(const CString& url, const std::string& path, CString& error, long long& fileTime,
                      long long maxBytes)>
        fetchFile;
    // CUpdateHttp::InstallFile on the paths resolved after the download: 0 when the file downloaded to
    // `paths.partial` now is folder\fileName, or 899 with `error` set.
    std::function<int(const CUpdateHttp::InstallPaths& paths, const CString& folder, const CString& fileName,
                      CString& error, long long fileTime)>
        installFile;

    // Connection steps of the tasks.
    std::function<bool()> fenwaHeartbeat;
    std::function<bool()> connectFenwa;
    std::function<bool(CString& code, CString& error)> fenwaExchangeKey;
    // Clears the Fenwa client's connected flag, closes its socket, releases it and forgets it.
    std::function<void()> dropFenwaClient;
    // The stop sequence of the queued connection; nothing when it does not exist.
    std::function<void()> stopQueuedConnection;
};

// The roads of this process.
RequestRoads& GetRequestRoads();
// Puts back the program's own roads (tests).
void ResetRequestRoads();

// One exchange on the Fenwa connection: TCP_SUCCESS with the reply, TCP_NO_SOCKET without a connected
// client (nothing is sent), another result when the exchange failed.
// The body goes out through the ANSI code page, read as BIG5, as UTF-8.
int ExchangeOnFenwa(const TCPOperation& operation, const CString& body, std::string& reply);
// The same with a body that is already UTF-8.
int ExchangeOnFenwaUtf8(const TCPOperation& operation, const std::string& utf8Body, std::string& reply);
// True when the Fenwa client exists and is connected.
bool FenwaReady();
// The Fenwa server of the current connection (the one last connected).
VXP::_ip_port ConnectedFenwaServer();

// A queued request (type request, encoding 3): true with `code` 0 and the reply text when it was answered.
bool QueuedExchange(const TCPOperation& operation, const CString& body, int& code, CString& reply);

// A queued request whose reply is a list: true when it was answered, `parse` took it and its code is
// "00000" or "80009"; otherwise `error` holds the transport result in decimal.
bool QueuedListRequest(const TCPOperation& operation, const CString& body,
                       bool (*parse)(const std::string& reply, CString& code), CString& code, CString& error);

// The same as DownloadFile, but the downloaded file is checked before it is put in place: its length
// against `expectedSize` (when not negative) and its SHA-256 against `expectedSha256` (hexadecimal, when
// not empty). A file that fails either check is deleted and the target keeps its old version.
bool DownloadVerifiedFile(const CString& url, const CString& folder, const CString& fileName, long long expectedSize,
                          const CString& expectedSha256, CString& error);
// The new program named by the server: `fileName` must be a plain name (it becomes folder/fileName), and
// `url` https. Only then is an earlier "<file>.old" removed and the program fetched as DownloadVerifiedFile
// fetches (size and digest checked where the file list gives them); it is put in place executable.
bool DownloadProgramFile(const CString& url, const CString& folder, const CString& fileName, long long expectedSize,
                         const CString& expectedSha256, CString& error);
// Fetches and writes without a check.
bool DownloadTreeOrPatchFile(const CString& url, const CString& folder, const CString& fileName, CString& error);
// SHA-256 of the bytes in lowercase hexadecimal.
CString Sha256Hex(const std::string& bytes);
// SHA-256 of a file's bytes, read in pieces; empty when it cannot be read.
CString FileSha256Hex(const CString& path);

// True when the feature switch "http" sends requests over HTTPS instead of TCP.
bool IsHttpRoad();

// The base URL at the selected index of the server-information record; false when there is none.
bool SelectedBaseUrl(CString& url);
