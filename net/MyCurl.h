#pragma once
// The request functions every HTTPS request of the program goes through. Each converts the program's
// texts, runs one request on an HttpSession and answers 0 on success or 899 on failure with an error text
// ("CMyCurl::RequestJSON => %s", "CMyCurl::GetFile => %s"); the error text is emptied on success. The
// posts do not judge the HTTP status: callers judge the reply by its JSON "code". They log nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/String.h"

class HttpSession;

// While it lives, the file downloads of its thread (GetFileTo) run on one session of their own, so a run
// of downloads from one server keeps its connection instead of a handshake per file.
class ScopedDownloadSession {
public:
    ScopedDownloadSession();
    ~ScopedDownloadSession();
    ScopedDownloadSession(const ScopedDownloadSession&) = delete;
    ScopedDownloadSession& operator=(const ScopedDownloadSession&) = delete;

    static HttpSession* Current();

private:
    std::unique_ptr<HttpSession> m_session;
    HttpSession* m_outer{nullptr};
};

class CMyCurl {
public:
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 899;

    // Selects the overloads that run on the shared session.
    struct SharedSession {};
    static constexpr SharedSession Shared{};

    // JSON post on a session of its own: the body in UTF-8 with the library's default content type.
    static int RequestJSON(const CString& url, const CString& body, CStringA& response, CString& error);
    // JSON post on the shared session, the texts given wide.
    static int RequestJSON(SharedSession, const CString& url, const CString& body, CStringA& response, CString& error);
    // JSON post on the shared session, the URL and body already UTF-8.
    static int RequestJSON(SharedSession, const std::string& url, const std::string& body, CStringA& response,
                           CString& error);
    // Form post on a session of its own: the body in UTF-8 as "application/x-www-form-urlencoded".
    static int RequestJSON(const CStringA& url, const CString& body, CStringA& response, CString& error);
    // The crash report's multipart post on a session of its own. `cpu`, `memory` and `screen` are taken
    // for the caller's convenience and are not sent.
    static int RequestJSON(const CStringA& url, const CStringA& md5, const CStringA& filePath, const CStringA& id,
                           const CStringA& im, const CStringA& st, const CStringA& os, const CStringA& cpu,
                           const CStringA& memory, const CStringA& screen, const CStringA& pn, const CStringA& vc,
                           const CStringA& vn, CStringA& response, CString& error);

    // GET on a session of its own, the URL's last segment percent-encoded in UTF-8. `data` receives the
    // body bytes, `fileTime` the server's modification time (seconds since 1970-01-01 UTC) or -1. A reply
    // with a status of 400 or above is a failure.
    static int GetFile(const CString& url, std::string& data, CString& error, std::int64_t& fileTime);
    // The same GET with the body streamed into the file at `path` (created or truncated), not held in memory.
    static int GetFileTo(const CString& url, const CString& path, CString& error, std::int64_t& fileTime,
                         long long maxBytes = -1);
    // The same with `path` as the file system names it, resolved already.
    static int GetFileToResolved(const CString& url, const std::string& path, CString& error, std::int64_t& fileTime,
                                 long long maxBytes = -1);

    // A form value percent-encoded (curl_easy_escape), so that "&", "=", "%" and line breaks arrive as sent.
    static std::string EscapeFormValue(const std::string& utf8);

    // The URL as GetFile sends it: UTF-8, with the part after the last "/" percent-encoded.
    static std::string EncodeFileUrl(const CString& url);
};
