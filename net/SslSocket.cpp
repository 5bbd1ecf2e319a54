/*
 * Runs a TLS 1.2 client session over the TCP socket of CBaseSocket. Create opens the socket and
 * prepares the OpenSSL context, Connect makes the TCP connection and lets Handshake build and
 * check a session, and only then is m_established set, without which Send and Receive refuse to
 * work. OpenSSL reaches the socket through a small BIO defined here, whose plain -1 on failure
 * leaves the cause in errno for the callers to translate. Close ends the session but keeps the
 * context, which a later Create uses again and the destructor frees.
 */
#include "net/SslSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netdb.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "app/Log_File.h"
#include "net/CertRevocation.h"
#include "net/ServerCertificateJudge.h"
#include "platform/base/CodePage.h"

namespace {

// A socket BIO whose writes use MSG_NOSIGNAL: a peer that went away must not raise SIGPIPE.
int SocketOf(BIO* bio) {
    // The BIO's data pointer is the descriptor number itself, stored by Handshake, and must not be
    // dereferenced.
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO* bio, const char* data, int length) {
    // The retry flags are cleared and never set, so a socket time-out reaches the callers as
    // SSL_ERROR_SYSCALL with errno EAGAIN, not as a request to try again. Their mapping to
    // ETIMEDOUT depends on this.
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::send(SocketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

int BioRead(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    for (;;) {
        const ssize_t n = ::recv(SocketOf(bio), data, static_cast<std::size_t>(length), 0);
        // A result of 0 means the peer closed the stream; it is passed on as it is, with errno
        // untouched.
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return -1;
    }
}

long BioControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
    // OpenSSL takes a flush result of 0 as failure, so the handshake would stop without this 1.
    // Writes go straight to the socket and leave nothing to flush.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    // The BIO stays unusable until Handshake has stored the descriptor and set this to 1. No
    // destroy callback is installed, so freeing the BIO leaves the descriptor open for CBaseSocket
    // to close.
    BIO_set_init(bio, 0);
    return 1;
}

BIO_METHOD* SocketBioMethod() {
    // Built once, on first use, and shared by all sockets. It is null if the allocation failed,
    // which Create checks.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qx socket");
        if (m) {
            BIO_meth_set_write(m, BioWrite);
            BIO_meth_set_read(m, BioRead);
            BIO_meth_set_ctrl(m, BioControl);
            BIO_meth_set_create(m, BioCreate);
        }
        return m;
    }();
    return method;
}

bool IsAddressText(const std::string& text) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

DWORD VerifyError(long result) {
    // Call this only with a failed result; X509_V_OK would fall into the default and come out as a
    // chain error.
    switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return CERT_E_CN_NO_MATCH;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return CERT_E_EXPIRED;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_CERT_UNTRUSTED:
        return CERT_E_UNTRUSTEDROOT;
    default:
        return CERT_E_CHAINING;
    }
}

// Adds the system CA store when SSL_CERT_FILE replaced it as OpenSSL's default.
void AddSystemStore(SSL_CTX* context) {
    // The default-path call in Create takes the file or directory named by these variables in
    // place of the built-in one. Each is checked separately, and the built-in location is added
    // back beside it.
    const char* envFile = std::getenv(X509_get_default_cert_file_env());
    if (envFile && *envFile)
        SSL_CTX_load_verify_locations(context, X509_get_default_cert_file(), nullptr);
    const char* envDir = std::getenv(X509_get_default_cert_dir_env());
    if (envDir && *envDir)
        SSL_CTX_load_verify_locations(context, nullptr, X509_get_default_cert_dir());
    // A location that cannot be loaded is tolerated; its error must not stay queued, where a later
    // SSL_get_error would find it.
    ERR_clear_error();
}

} // namespace

CSslSocket::CSslSocket() = default;

CSslSocket::~CSslSocket() {
    // Done here because the base destructor can no longer reach this class's Close, and the
    // session needs the socket still open for its close notification.
    CSslSocket::Close();
    if (m_context)
        SSL_CTX_free(m_context);
}

void CSslSocket::Record(DWORD error, std::string text) {
    m_lastError = error;
    // Callers that pass no text clear the previous one, so code and text belong to the same
    // failure.
    m_lastErrorText = std::move(text);
    SetLastError(error);
}

BOOL CSslSocket::Create(UINT port, int type, LPCTSTR address) {
    if (!CBaseSocket::Create(port, type, address)) {
        m_lastError = GetLastError();
        return FALSE;
    }
    if (!m_context) {
        m_context = SSL_CTX_new(TLS_client_method());
        if (!m_context || !SocketBioMethod()) {
            Record(SEC_E_INTERNAL_ERROR);
            return FALSE;
        }
        // Equal minimum and maximum leave TLS 1.2 as the only version offered.
        SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(m_context, TLS1_2_VERSION);
        // With this mode a client handshake fails as soon as the certificate chain or name is
        // rejected.
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        // A stream that ends without close notification reads as an end of stream.
        SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
        // Lets a blocking read carry on after records that hold no application data, so Receive
        // need not handle a "want read" result.
        SSL_CTX_set_mode(m_context, SSL_MODE_AUTO_RETRY);
        if (SSL_CTX_set_default_verify_paths(m_context) != 1) {
            Record(SEC_E_INTERNAL_ERROR);
            return FALSE;
        }
        AddSystemStore(m_context);
    }
    return TRUE;
}

BOOL CSslSocket::Connect(LPCTSTR host, UINT port) {
    if (!CBaseSocket::Connect(host, port)) {
        m_lastError = GetLastError();
        return FALSE;
    }
    // After a failed handshake the TCP socket is still open; the caller has to Close it.
    m_established = Handshake(HostText(host)) ? 1 : 0;
    return m_established ? TRUE : FALSE;
}

BOOL CSslSocket::Connect(const sockaddr* address, int addressLength) {
    if (!CBaseSocket::Connect(address, addressLength)) {
        m_lastError = GetLastError();
        return FALSE;
    }
    // The certificate is checked against the address itself: a name from a reverse lookup is whatever the
    // owner of that lookup says, and the lookup itself has no time-out.
    char name[1025] = {};
    if (::getnameinfo(address, static_cast<socklen_t>(addressLength), name, sizeof name, nullptr, 0,
                      NI_NUMERICHOST) != 0) {
        Record(SEC_E_WRONG_PRINCIPAL);
        return FALSE;
    }
    m_established = Handshake(name) ? 1 : 0;
    return m_established ? TRUE : FALSE;
}

bool CSslSocket::Handshake(const std::string& targetName) {
    // A session belongs to one connection, so any earlier one goes first. Every false return
    // leaves m_session null.
    FreeSession();
    m_lastErrorText.clear();
    if (!m_context || !IsOpen()) {
        Record(ERROR_INVALID_HANDLE);
        return false;
    }
    if (targetName.empty()) {
        Record(SEC_E_WRONG_PRINCIPAL);
        return false;
    }
    NoteProgramServer(targetName);
    m_session = SSL_new(m_context);
    BIO* bio = m_session ? BIO_new(SocketBioMethod()) : nullptr;
    if (!bio) {
        Record(SEC_E_INTERNAL_ERROR);
        FreeSession();
        return false;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(Handle())));
    BIO_set_init(bio, 1);
    // The session now owns the BIO, one reference serving both directions, and SSL_free releases
    // it.
    SSL_set_bio(m_session, bio, bio);

    bool named = false;
    // An address is matched against the certificate's IP entries and sent without a server name,
    // since that TLS extension carries DNS names only. A host name needs both calls: one tells the
    // server which certificate to present, the other makes OpenSSL check it.
    if (IsAddressText(targetName)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_session), targetName.c_str()) == 1;
    } else {
        named = SSL_set_tlsext_host_name(m_session, targetName.c_str()) == 1 &&
                SSL_set1_host(m_session, targetName.c_str()) == 1;
    }
    if (!named || SSL_set_tlsext_status_type(m_session, TLSEXT_STATUSTYPE_ocsp) != 1) {
        Record(!named ? SEC_E_WRONG_PRINCIPAL : SEC_E_INTERNAL_ERROR);
        FreeSession();
        return false;
    }

    ERR_clear_error();
    // Left-over errors or an old errno would otherwise be taken for the cause of this handshake's
    // failure.
    errno = 0;
    const int result = SSL_connect(m_session);
    if (result != 1) {
        const long verify = SSL_get_verify_result(m_session);
        const int error = SSL_get_error(m_session, result);
        // Tested first because a rejected certificate also surfaces as a general SSL error. If the
        // connection broke before any certificate was checked, the result is still X509_V_OK and
        // the later branches decide.
        if (verify != X509_V_OK) {
            Record(VerifyError(verify));
        } else if (error == SSL_ERROR_SYSCALL && errno != 0) {
            Record(static_cast<DWORD>(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno));
        } else if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
            Record(ERROR_VC_DISCONNECTED);
        } else if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNSUPPORTED_PROTOCOL ||
                   ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION) {
            Record(SEC_E_UNSUPPORTED_FUNCTION);
        } else {
            Record(SEC_E_INTERNAL_ERROR);
        }
        ERR_clear_error();
        FreeSession();
        return false;
    }
    // OpenSSL also reports X509_V_OK when the peer sent no certificate at all, so its presence is
    // tested separately.
    if (!SSL_get0_peer_certificate(m_session)) {
        Record(SEC_E_WRONG_PRINCIPAL);
        FreeSession();
        return false;
    }
    if (SSL_get_verify_result(m_session) != X509_V_OK) {
        Record(VerifyError(SSL_get_verify_result(m_session)));
        FreeSession();
        return false;
    }
    RevocationVerdict revocation = CheckRevocation(m_session);
    if (revocation.error != 0) {
        const std::string text = "server " + targetName + ": " + revocation.reason;
        WriteLog(L"[CSslSocket] " + platform::FromUtf8(text), L'E');
        Record(revocation.error, text);
        FreeSession();
        return false;
    }
    return true;
}

int CSslSocket::Send(const void* buffer, int length, int /*flags*/) {
    if (!m_established || !m_session) {
        Record(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (length < 0 || (!buffer && length > 0)) {
        Record(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    int sent = 0;
    // A length of 0 skips the loop and returns 0. After -1, earlier parts may already have gone
    // out, and the count is not reported.
    while (sent < length) {
        ERR_clear_error();
        errno = 0;
        const int n = SSL_write(m_session, bytes + sent, length - sent);
        if (n <= 0) {
            const int error = SSL_get_error(m_session, n);
            Record(error == SSL_ERROR_SYSCALL && errno != 0
                       ? static_cast<DWORD>(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno)
                       : SEC_E_INTERNAL_ERROR);
            ERR_clear_error();
            return -1;
        }
        sent += n;
    }
    return sent;
}

int CSslSocket::Receive(void* buffer, int length, int /*flags*/) {
    if (!m_established || !m_session) {
        Record(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (length < 0 || (!buffer && length > 0)) {
        Record(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (length == 0)
        return 0;
    ERR_clear_error();
    errno = 0;
    const int n = SSL_read(m_session, buffer, length);
    if (n > 0)
        return n;
    const int error = SSL_get_error(m_session, n);
    if (error == SSL_ERROR_ZERO_RETURN)
        return 0;
    // BioControl answers 0 to OpenSSL's end-of-file query, so a stream cut without close
    // notification can arrive here with errno still at the 0 set above. It counts as a normal end,
    // not as an error.
    if (error == SSL_ERROR_SYSCALL && errno == 0)
        return 0;
    Record(error == SSL_ERROR_SYSCALL ? static_cast<DWORD>(errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : errno)
                                      : SEC_E_INTERNAL_ERROR);
    ERR_clear_error();
    return -1;
}

void CSslSocket::FreeSession() {
    if (m_session) {
        SSL_free(m_session);
        m_session = nullptr;
    }
}

void CSslSocket::Close() {
    // The notification is sent only for a completed handshake, and before CBaseSocket::Close,
    // because the BIO writes to that descriptor. A second Close finds no session and skips this.
    if (m_session && m_established) {
        m_established = 0;
        // One call sends our close notification; the peer's answer is not awaited.
        ERR_clear_error();
        SSL_shutdown(m_session);
        ERR_clear_error();
    }
    m_established = 0;
    FreeSession();
    CBaseSocket::Close();
}
