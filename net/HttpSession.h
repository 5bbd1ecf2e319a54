#pragma once
// One HTTPS session over a libcurl easy handle: cookies kept in memory for the session's life, peer, host
// and revocation verification on, one request at a time. Every request runs prepare, one request kind and finish,
// which leaves the session idle again. A session is used by one thread at a time; the shared session is
// guarded by its own lock (SharedHttpSessionLock).

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef CERT_E_CN_NO_MATCH
#define CERT_E_CN_NO_MATCH 0x800B010Fu
#endif

class HttpSession {
public:
    struct FormField {
        int kind{0}; // 0 text, 1 file
        std::string name;
        std::string value; // the text, or the file path (UTF-8)
        std::string contentType;
        std::string fileName;
    };
    struct Header {
        std::string name;
        std::string value;
    };
    // Called while a transfer runs; a nonzero answer aborts it.
    using ProgressCallback =
        std::function<int(std::int64_t downTotal, std::int64_t downNow, std::int64_t upTotal, std::int64_t upNow)>;

    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // TCP keep-alive probes on the session's connections (the shared session).
    void EnableKeepAlive(long idleSeconds, long intervalSeconds);

    void AddHeader(const std::string& name, const std::string& value);
    void AddFormField(const std::string& name, const std::string& value);
    void AddFormFile(const std::string& name, const std::string& filePath, const std::string& contentType,
                     const std::string& fileName);

    // POST of `body`, or of the text form fields URL-encoded when the body is empty.
    bool Post(const std::string& body);
    // multipart/form-data POST of the form fields.
    bool PostMultipart();
    // GET with up to three attempts. A reply with a status of 400 or above counts as a failed attempt, so
    // that an error page is never taken for the file asked for.
    bool Get(const std::string& requestUrl);
    // The same GET with the body streamed into the file at `path` (UTF-8) instead of `responseBody`, so
    // that a download of any size costs no memory. The file is created anew at every attempt and never
    // through a link found at `path`; only https is spoken, redirects included. With `maxBytes` of 0 or
    // more, a body that goes beyond it ends the transfer as it arrives.
    bool GetToFile(const std::string& requestUrl, const std::string& path, long long maxBytes = -1);

    // The library's text for the last transfer's result; the revocation finding when that failed it.
    std::string LastResultText() const;
    // The HTTP status of the last response (0 when none arrived).
    long LastStatus() const;
    void SetProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

    const int socketBufferBase{65536};
    void* handle{nullptr};
    int requestKind{0}; // 0 idle, 1 form or body post, 2 multipart post, 3 download
    std::string url;
    int lastResult{0};
    std::vector<FormField> formFields;
    std::vector<Header> requestHeaders;
    std::vector<Header> responseHeaders;
    std::string responseBody;
    std::string responseHeaderText;
    std::string userAgent{"Mozilla/5.0"};
    char errorBuffer[256]{};
    // Set when the last transfer's server certificate was refused for its host (CERT_E_CN_NO_MATCH) or its
    // revocation status (CRYPT_E_REVOKED, CRYPT_E_REVOCATION_OFFLINE or CRYPT_E_NO_REVOCATION_CHECK), and what
    // was found; 0 otherwise.
    unsigned long revocationError{0};
    std::string revocationText;
    // The server's modification time of the last download, seconds since 1970-01-01 UTC; -1 when unknown.
    std::int64_t fileTime{-1};

private:
    void Prepare();
    int Perform();
    bool Finish();
    void ClearResponse();

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* session);
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* session);
    static int OnProgress(void* session, std::int64_t downTotal, std::int64_t downNow, std::int64_t upTotal,
                          std::int64_t upNow);
    static int OnSocketOption(void* session, int socket, int purpose);

    struct curl_slist* m_headerList{nullptr};
    ProgressCallback m_progress;
    // Where a download's body goes instead of `responseBody`; null otherwise.
    std::FILE* m_sink{nullptr};
    // The sink's stdio buffer, made by the first download and kept for the next ones.
    std::unique_ptr<char[]> m_sinkBuffer;
    long long m_sinkLimit{-1};
    long long m_sinkBytes{0};
    bool m_sinkOver{false};
};

// Progress of every transfer of a session without its own callback, on the thread that installed it, while
// the object lives (the update flow's progress bar and its stop). Scopes nest; the inner one reports.
class ScopedThreadProgress {
public:
    explicit ScopedThreadProgress(HttpSession::ProgressCallback callback);
    ~ScopedThreadProgress();
    ScopedThreadProgress(const ScopedThreadProgress&) = delete;
    ScopedThreadProgress& operator=(const ScopedThreadProgress&) = delete;

    static const HttpSession::ProgressCallback* Current();

private:
    HttpSession::ProgressCallback m_callback;
    const HttpSession::ProgressCallback* m_outer{nullptr};
};

// The time-out of connecting and of each whole transfer (20 s) for the sessions made afterwards; tests
// shorten it so that a stalled server fails them quickly.
void SetHttpTimeoutSeconds(long seconds);
long HttpTimeoutSeconds();

// The process's shared session: created by the first request that needs it (or the update stage), shut down
// by the closing dialog. Null when it does not exist.
HttpSession* GetSharedHttpSession();
// Creates the shared session (keep-alive idle 4 s, probes every 2 s) unless it exists; null once it was shut
// down.
HttpSession* CreateSharedHttpSession();
// Destroys the session; the next request that needs one makes it anew, even after a shutdown.
void DestroySharedHttpSession();
// Destroys the session for good: a request that comes later (a timer task at exit) fails without one.
void ShutDownSharedHttpSession();
// Held for a whole request on the shared session, and by its creation and destruction.
std::mutex& SharedHttpSessionLock();
