#include "net/HttpSession.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "app/Log_File.h"
#include "net/CertRevocation.h"
#include "net/ServerCertificateJudge.h"

#include "net/RequestIdentity.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"

namespace {

std::atomic<long> g_timeoutSeconds{20};
constexpr long kBufferSize = 32768;
// The file a download writes to buffers this much; the files fetched are mostly smaller.
constexpr std::size_t kSinkBufferBytes = 65536;
constexpr int kDownloadAttempts = 3;
// Bodies kept in memory are the server's JSON answers and lists, a few hundred kilobytes at most; files go
// to their own file. A body beyond this is a broken or hostile server and ends the transfer.
constexpr std::size_t kMaxReplyBytes = 16u << 20;

void InitialiseLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_ALL);
        std::atexit(curl_global_cleanup);
    });
}

CURL* Easy(void* handle) {
    return static_cast<CURL*>(handle);
}

std::string Trim(const std::string& text) {
    const char* const kBlank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

std::string Escape(CURL* easy, const std::string& text) {
    char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

HttpSession* g_shared = nullptr;
// Set by the closing dialog's release: from then on no request makes the shared session again.
bool g_sharedShutDown = false;

// A session whose chain passed the revocation check in a full handshake keeps what the check rested on
// (RevocationEvidence). The sessions a server's later tickets make are copies of it and carry a copy of the
// evidence, never a newer one: a resumption does not renew the verdict.
int CopyEvidence(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** data, int, long, void*);
void FreeEvidence(void*, void* data, CRYPTO_EX_DATA*, int, long, void*);

int EvidenceIndex() {
    static const int index = SSL_SESSION_get_ex_new_index(0, nullptr, nullptr, &CopyEvidence, &FreeEvidence);
    return index;
}

int CopyEvidence(CRYPTO_EX_DATA*, const CRYPTO_EX_DATA*, void** data, int, long, void*) {
    if (const auto* evidence = static_cast<const RevocationEvidence*>(*data))
        *data = new RevocationEvidence(*evidence);
    return 1;
}

void FreeEvidence(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<RevocationEvidence*>(data);
}

const RevocationEvidence* EvidenceOf(const SSL_SESSION* session) {
    return session ? static_cast<const RevocationEvidence*>(SSL_SESSION_get_ex_data(session, EvidenceIndex()))
                   : nullptr;
}

void KeepEvidence(SSL_SESSION* session, std::unique_ptr<RevocationEvidence> evidence) {
    auto* earlier = static_cast<RevocationEvidence*>(SSL_SESSION_get_ex_data(session, EvidenceIndex()));
    if (SSL_SESSION_set_ex_data(session, EvidenceIndex(), evidence.get()) == 1) {
        evidence.release();
        delete earlier;
    }
}

// The host of the transfer's address as it is now (redirects included), without the brackets of an IPv6
// literal; empty when it cannot be had.
std::string TransferHost(HttpSession& session) {
    char* effective = nullptr;
    if (curl_easy_getinfo(static_cast<CURL*>(session.handle), CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
        !effective)
        return {};
    std::string host;
    if (CURLU* parts = curl_url()) {
        char* part = nullptr;
        if (curl_url_set(parts, CURLUPART_URL, effective, 0) == CURLUE_OK &&
            curl_url_get(parts, CURLUPART_HOST, &part, 0) == CURLUE_OK && part)
            host = part;
        curl_free(part);
        curl_url_cleanup(parts);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return host;
}

// Whether the certificate is issued for `host`: its address entries for an address, its names for a name.
bool CertificateNamesHost(X509* cert, const std::string& host) {
    if (!cert || host.empty())
        return false;
    if (X509_check_ip_asc(cert, host.c_str(), 0) == 1)
        return true;
    return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

// The handshake asks for a stapled OCSP response and, once the chain is verified, judges its revocation as
// the TCP socket does: a revoked certificate, or one whose status cannot be had, ends the handshake. The
// library checks the host name only after this, so a certificate of another host is refused here first,
// for what it is. A resumed session brings no chain: it is trusted on the evidence of the full handshake
// that made it, while that holds (OnHandshakeStart has already set aside a session whose evidence does not).
int OnCertificateStatus(SSL* ssl, void* session) {
    auto* self = static_cast<HttpSession*>(session);
    const std::string host = TransferHost(*self);
    NoteProgramServer(host);
    RevocationVerdict verdict;
    if (!CertificateNamesHost(SSL_get0_peer_certificate(ssl), host)) {
        verdict = {CERT_E_CN_NO_MATCH, "the certificate is not issued for the host " + host};
    } else if (SSL_session_reused(ssl)) {
        // Its time held when it was offered (OnHandshakeStart): judged again here, a handshake across that
        // moment would fail the request where a full handshake was due.
        const RevocationEvidence* evidence = EvidenceOf(SSL_get0_session(ssl));
        verdict = evidence ? CheckResumption(*evidence, false)
                           : RevocationVerdict{CRYPT_E_NO_REVOCATION_CHECK,
                                               "a resumed session whose revocation was never checked"};
    } else {
        auto evidence = std::make_unique<RevocationEvidence>();
        verdict = CheckRevocation(ssl, evidence.get());
        if (verdict.error == 0)
            KeepEvidence(SSL_get0_session(ssl), std::move(evidence));
    }
    if (verdict.error == 0)
        return 1;
    const std::string text = "server " + (host.empty() ? std::string("?") : host) + ": " + verdict.reason;
    WriteLog(L"[HttpSession] " + platform::FromUtf8(text), L'E');
    self->revocationError = verdict.error;
    self->revocationText = text;
    return 0;
}

// Before the hello goes out, the session the library is about to offer for resumption is set aside when its
// evidence no longer holds (its time passed, or a certificate of its chain has since been found revoked):
// the handshake is then a full one, judged anew by OnCertificateStatus. This is the one place a TLS 1.2
// resumption can be refused, since its abbreviated handshake never asks for the certificate status.
// Only before the first handshake: a TLS 1.2 renegotiation offers the connection's own session, and setting
// that aside resets the connection's state under the library in the middle of a transfer.
void OnHandshakeStart(const SSL* ssl, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START) || !SSL_in_before(ssl))
        return;
    const SSL_SESSION* offered = SSL_get_session(ssl);
    if (!offered)
        return;
    const RevocationEvidence* evidence = EvidenceOf(offered);
    if (evidence && CheckResumption(*evidence).error == 0)
        return;
    SSL_set_session(const_cast<SSL*>(ssl), nullptr);
}

CURLcode OnSslContext(CURL*, void* context, void* session) {
    auto* ssl = static_cast<SSL_CTX*>(context);
    if (SSL_CTX_set_tlsext_status_type(ssl, TLSEXT_STATUSTYPE_ocsp) != 1 ||
        SSL_CTX_set_tlsext_status_cb(ssl, &OnCertificateStatus) != 1 ||
        SSL_CTX_set_tlsext_status_arg(ssl, session) != 1)
        return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_info_callback(ssl, &OnHandshakeStart);
    return CURLE_OK;
}

} // namespace

HttpSession::HttpSession() {
    InitialiseLibraryOnce();
    handle = curl_easy_init();
    CURL* easy = Easy(handle);
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, ""); // cookie engine on, in memory only
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpSession::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpSession::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpSession::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_AUTOREFERER, 1L);
    // A redirect must not lead an https request onto plain http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &HttpSession::OnSocketOption);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The revocation check hangs on the TLS context callback: a libcurl that cannot give it gets no session,
    // rather than one that skips the check.
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this) != CURLE_OK) {
        curl_easy_cleanup(easy);
        handle = nullptr;
        return;
    }
    // SSL_CERT_FILE names extra trusted authorities; the system folder of authorities stays in use.
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, g_timeoutSeconds.load());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, g_timeoutSeconds.load());
    // Requests run on worker threads: time-outs must not rely on signals.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

HttpSession::~HttpSession() {
    if (CURL* easy = Easy(handle)) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, nullptr);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
        curl_easy_cleanup(easy);
    }
    curl_slist_free_all(m_headerList);
}

void HttpSession::EnableKeepAlive(long idleSeconds, long intervalSeconds) {
    if (CURL* easy = Easy(handle)) {
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, idleSeconds);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, intervalSeconds);
    }
}

void HttpSession::AddHeader(const std::string& name, const std::string& value) {
    requestHeaders.push_back({name, value});
}

void HttpSession::AddFormField(const std::string& name, const std::string& value) {
    formFields.push_back({0, name, value, {}, {}});
}

void HttpSession::AddFormFile(const std::string& name, const std::string& filePath, const std::string& contentType,
                              const std::string& fileName) {
    formFields.push_back({1, name, filePath, contentType, fileName});
}

std::size_t HttpSession::OnBody(char* data, std::size_t size, std::size_t count, void* session) {
    auto* self = static_cast<HttpSession*>(session);
    if (self->m_sink) {
        const long long length = static_cast<long long>(size * count);
        if (self->m_sinkLimit >= 0 && length > self->m_sinkLimit - self->m_sinkBytes)
        {
            self->m_sinkOver = true;
            return 0; // beyond the listed size: the transfer ends with a write error
        }
        self->m_sinkBytes += length;
        return std::fwrite(data, 1, size * count, self->m_sink); // a short write aborts the transfer
    }
    if (size * count > kMaxReplyBytes - self->responseBody.size())
        return 0; // the transfer ends with a write error
    self->responseBody.append(data, size * count);
    return size * count;
}

std::size_t HttpSession::OnHeader(char* data, std::size_t size, std::size_t count, void* session) {
    static_cast<HttpSession*>(session)->responseHeaderText.append(data, size * count);
    return size * count;
}

int HttpSession::OnProgress(void* session, std::int64_t downTotal, std::int64_t downNow, std::int64_t upTotal,
                            std::int64_t upNow) {
    const auto* self = static_cast<HttpSession*>(session);
    if (self->m_progress)
        return self->m_progress(downTotal, downNow, upTotal, upNow);
    if (const ProgressCallback* threadProgress = ScopedThreadProgress::Current())
        return (*threadProgress)(downTotal, downNow, upTotal, upNow);
    return 0;
}

namespace {
thread_local const HttpSession::ProgressCallback* t_threadProgress = nullptr;
}

ScopedThreadProgress::ScopedThreadProgress(HttpSession::ProgressCallback callback)
    : m_callback(std::move(callback)), m_outer(t_threadProgress) {
    t_threadProgress = &m_callback;
}

ScopedThreadProgress::~ScopedThreadProgress() {
    t_threadProgress = m_outer;
}

const HttpSession::ProgressCallback* ScopedThreadProgress::Current() {
    return t_threadProgress;
}

int HttpSession::OnSocketOption(void* session, int socket, int /*purpose*/) {
    const int size = static_cast<HttpSession*>(session)->socketBufferBase + 32;
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return CURL_SOCKOPT_OK;
}

void HttpSession::ClearResponse() {
    revocationError = 0;
    revocationText.clear();
    responseHeaders.clear();
    responseBody.clear();
    responseHeaderText.clear();
    errorBuffer[0] = '\0';
}

void HttpSession::Prepare() {
    CURL* easy = Easy(handle);
    // An empty value keeps the library from sending an expectation of its own.
    AddHeader("Expect", "");
    ClearResponse();
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    for (const Header& header : requestHeaders)
        m_headerList = curl_slist_append(m_headerList, (header.name + ": " + header.value).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList);
}

int HttpSession::Perform() {
    lastResult = static_cast<int>(curl_easy_perform(Easy(handle)));
    // The address the server saw this client at, for the requests that report it.
    char* local = nullptr;
    if (curl_easy_getinfo(Easy(handle), CURLINFO_LOCAL_IP, &local) == CURLE_OK && local && *local &&
        std::strchr(local, ':') == nullptr)
        NoteServerLocalAddress(platform::FromUtf8(local));
    return lastResult;
}

bool HttpSession::Finish() {
    CURL* easy = Easy(handle);
    requestHeaders.clear();
    formFields.clear();
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, -1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_FILETIME, 0L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "all");
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(0));
    m_sinkLimit = -1;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(m_headerList);
    m_headerList = nullptr;
    requestKind = 0;

    std::size_t start = 0;
    while (start < responseHeaderText.size()) {
        std::size_t end = responseHeaderText.find('\n', start);
        if (end == std::string::npos)
            end = responseHeaderText.size();
        const std::string line = responseHeaderText.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            responseHeaders.push_back({Trim(line.substr(0, colon)), Trim(line.substr(colon + 1))});
        start = end + 1;
    }
    return lastResult == CURLE_OK;
}

bool HttpSession::Post(const std::string& body) {
    CURL* easy = Easy(handle);
    if (!easy)
        return false;
    Prepare();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    std::string content = body;
    if (content.empty()) {
        for (const FormField& field : formFields) {
            if (field.kind == 0)
                content += Escape(easy, field.name) + "=" + Escape(easy, field.value) + "&";
        }
    }
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(content.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, content.c_str());
    requestKind = 1;
    Perform();
    return Finish();
}

bool HttpSession::PostMultipart() {
    CURL* easy = Easy(handle);
    if (!easy)
        return false;
    Prepare();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_mime* form = curl_mime_init(easy);
    for (const FormField& field : formFields) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, field.name.c_str());
        if (field.kind == 1) {
            const std::string path = platform::ResolveFileSystemPath(platform::FromUtf8(field.value).View());
            FILE* probe = std::fopen(path.c_str(), "rb");
            if (!probe) {
                curl_mime_free(form);
                Finish();
                return false;
            }
            std::fclose(probe);
            curl_mime_filedata(part, path.c_str());
            if (!field.fileName.empty())
                curl_mime_filename(part, field.fileName.c_str());
            if (!field.contentType.empty())
                curl_mime_type(part, field.contentType.c_str());
        } else {
            curl_mime_data(part, field.value.data(), field.value.size());
        }
    }
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, form);
    requestKind = 2;
    Perform();
    curl_easy_setopt(easy, CURLOPT_MIMEPOST, nullptr);
    curl_mime_free(form);
    return Finish();
}

bool HttpSession::Get(const std::string& requestUrl) {
    return GetToFile(requestUrl, {});
}

namespace {

// A new file at `path`: whatever is there (a planted link too, which goes itself, not what it names) is
// removed first, and the file is created only if nothing took the name meanwhile. Writes gather in
// `buffer` (kSinkBufferBytes), so that a file of up to that size reaches the disk in one write.
std::FILE* CreateNewFile(const std::string& path, char* buffer) {
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(file, buffer, _IOFBF, kSinkBufferBytes);
    return file;
}

} // namespace

bool HttpSession::GetToFile(const std::string& requestUrl, const std::string& path, long long maxBytes) {
    CURL* easy = Easy(handle);
    if (!easy)
        return false;
    if (!requestUrl.empty())
        url = requestUrl;
    Prepare();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    if (!path.empty()) {
        // A file fetched to disk may be code: only the verified channel may bring it, whatever the address.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes >= 0 ? maxBytes : 0));
    }
    m_sinkLimit = path.empty() ? -1 : maxBytes;
    requestKind = 3;
    for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
        if (attempt > 0)
            ClearResponse();
        if (!path.empty()) {
            if (!m_sinkBuffer)
                m_sinkBuffer = std::make_unique<char[]>(kSinkBufferBytes);
            m_sink = CreateNewFile(path, m_sinkBuffer.get());
            m_sinkBytes = 0;
            m_sinkOver = false;
            if (!m_sink) {
                lastResult = CURLE_WRITE_ERROR;
                break;
            }
        }
        Perform();
        if (m_sink) {
            if (std::fclose(m_sink) != 0 && lastResult == CURLE_OK)
                lastResult = CURLE_WRITE_ERROR;
            m_sink = nullptr;
        }
        // A body beyond its listed size is not what was asked for; fetching it again would not change that.
        const bool oversized = (lastResult == CURLE_FILESIZE_EXCEEDED || (lastResult == CURLE_WRITE_ERROR && m_sinkOver)) &&
                               LastStatus() / 100 == 2;
        if (lastResult == CURLE_OK || oversized)
            break;
    }
    curl_off_t time = -1;
    if (lastResult != CURLE_OK || curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &time) != CURLE_OK)
        time = -1;
    fileTime = time;
    return Finish();
}

std::string HttpSession::LastResultText() const {
    if (lastResult != CURLE_OK && revocationError != 0)
        return revocationText;
    return curl_easy_strerror(static_cast<CURLcode>(lastResult));
}

long HttpSession::LastStatus() const {
    long status = 0;
    if (handle)
        curl_easy_getinfo(Easy(handle), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void SetHttpTimeoutSeconds(long seconds) {
    g_timeoutSeconds = seconds;
}

long HttpTimeoutSeconds() {
    return g_timeoutSeconds;
}

HttpSession* GetSharedHttpSession() {
    return g_shared;
}

HttpSession* CreateSharedHttpSession() {
    std::lock_guard<std::mutex> guard(SharedHttpSessionLock());
    if (!g_shared && !g_sharedShutDown) {
        g_shared = new HttpSession();
        g_shared->EnableKeepAlive(4, 2);
    }
    return g_shared;
}

void DestroySharedHttpSession() {
    std::lock_guard<std::mutex> guard(SharedHttpSessionLock());
    delete g_shared;
    g_shared = nullptr;
    g_sharedShutDown = false;
}

void ShutDownSharedHttpSession() {
    std::lock_guard<std::mutex> guard(SharedHttpSessionLock());
    delete g_shared;
    g_shared = nullptr;
    g_sharedShutDown = true;
}

std::mutex& SharedHttpSessionLock() {
    static auto* lock = new std::mutex; // never destroyed: a late request at exit still takes it
    return *lock;
}
