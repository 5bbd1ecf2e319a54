#pragma once
// The roads a server request travels: the Fenwa connection (one exchange at a time on the caller's thread),
// the queued connection (SendTCPRequestAndWait) and HTTPS on the shared session, plus the connection steps
// the background and shutdown tasks drive. The request functions reach the connections only through these
// entries; they default to the program's connections, and tests may replace any of them.

#include "net/TcpProtocol.h"
#include "net/VXP.h"
#include "platform/base/String.h"

#include <functional>
#include <string>

class tcpClient;

struct RequestRoads {
    // The Fenwa client, or null when there is none.
    std::function<tcpClient*()> fenwaClient;
    // SendTCPRequestAndWait: true when the reply arrived; `code` the transport result (1 when none came),
    // `reply` the reply body converted from UTF-8.
    std::function<bool(const TCPOperation& operation, const CString& body, int& code, CString& reply)> queued;
    // CMyCurl::RequestJSON on the shared session with UTF-8 URL and body: 0, or 899 with `error` set.
    std::function<int(const std::string& url, const std::string& body, std::string& response, CString& error)>
        postJson;
    // CMyCurl::GetFile: 0 with the body and the server's file time (-1 unknown), or 899 with `error` set.
    std::function<int(const CString& url, std::string& data, CString& error, long long& fileTime)> fetchFile;
    // CUpdateHttp::Write2FILE: 0 when folder\fileName holds the data, or 899 with `error` set.
    std::function<int(const CString& folder, const CString& fileName, const std::string& data, CString& error,
                      long long fileTime)>
        writeFile;

    // Connection steps of the tasks.
    std::function<bool()> fenwaHeartbeat;
    std::function<bool()> connectFenwa;
    std::function<bool(CString& code, CString& error)> fenwaExchangeKey;
    // Clears the Fenwa client's connected flag, closes its socket, releases it and forgets it.
    std::function<void()> dropFenwaClient;
    // The stop sequence of the queued connection; nothing when it does not exist.
    std::function<void()> stopQueuedConnection;
    // The Fenwa server of the latest connection attempt.
    std::function<VXP::_ip_port()> currentFenwaServer;
};

// The roads of this process.
RequestRoads& GetRequestRoads();
// Puts back the program's own roads (tests).
void ResetRequestRoads();

// One exchange on the Fenwa connection: the body (wide JSON text) goes out through the ANSI code page and
// BIG5-to-UTF-8, encrypted with the session key, under the operation's fixed request id; `reply` receives the
// decrypted UTF-8 body. The TCP result, TCP_NO_SOCKET without a connected client (nothing is sent).
int ExchangeOnFenwa(const TCPOperation& operation, const CString& body, std::string& reply);
// The same with the body already in wire bytes.
int ExchangeOnFenwaBytes(const TCPOperation& operation, const std::string& wire, std::string& reply);
// True when the Fenwa client exists and is connected.
bool IsFenwaConnected();
// The wire bytes of a Fenwa body.
std::string FenwaWireBody(const CString& body);

// A queued request (type request, encoding 3): true with `code` 0 and the reply text when it was answered.
bool QueuedExchange(const TCPOperation& operation, const CString& body, int& code, CString& reply);

// DownloadFile: fetches the URL and writes it into folder\fileName; false with the failing step's text.
bool DownloadFile(const CString& url, const CString& folder, const CString& fileName, CString& error);
// The same, but the data is checked before anything is written: its length against `expectedSize` (when not
// negative) and its SHA-256 against `expectedSha256` (hexadecimal, when not empty).
bool DownloadVerifiedFile(const CString& url, const CString& folder, const CString& fileName,
                          long long expectedSize, const CString& expectedSha256, CString& error);
// SHA-256 of the bytes in lowercase hexadecimal.
CString Sha256Hex(const std::string& bytes);
// True for a "/"-separated path that stays inside the folder it is joined to: not empty, not absolute, no
// drive, no "\", no empty, "." or ".." component.
bool IsContainedRelativePath(const CString& path);

// True when the feature switch "http" sends requests over HTTPS instead of TCP.
bool IsHttpRoad();

// The base URL at the selected index of the server-information record; false when there is none.
bool SelectedBaseUrl(CString& url);
