#pragma once
// A CBaseSocket carrying TLS 1.2 (OpenSSL). The server certificate must chain to the system CA store
// or to the file named by SSL_CERT_FILE, must be issued for the host name (or address) connected to, and
// must not be revoked (net/CertRevocation.h: a stapled OCSP response, which the handshake asks for, or
// the certificate's CRL).

#include <string>

#include "net/BaseSocket.h"

struct ssl_st;
struct ssl_ctx_st;

// Failure codes recorded by the TLS side, in the form the connection owners log.
#ifndef SEC_E_INTERNAL_ERROR
#define SEC_E_INTERNAL_ERROR 0x80090304u
#endif
#ifndef SEC_E_WRONG_PRINCIPAL
#define SEC_E_WRONG_PRINCIPAL 0x80090322u
#endif
#ifndef SEC_E_UNSUPPORTED_FUNCTION
#define SEC_E_UNSUPPORTED_FUNCTION 0x80090302u
#endif
#ifndef CERT_E_EXPIRED
#define CERT_E_EXPIRED 0x800B0101u
#endif
#ifndef CERT_E_UNTRUSTEDROOT
#define CERT_E_UNTRUSTEDROOT 0x800B0109u
#endif
#ifndef CERT_E_CHAINING
#define CERT_E_CHAINING 0x800B010Au
#endif
#ifndef CERT_E_CN_NO_MATCH
#define CERT_E_CN_NO_MATCH 0x800B010Fu
#endif
#ifndef ERROR_VC_DISCONNECTED
#define ERROR_VC_DISCONNECTED 240u
#endif

class CSslSocket : public CBaseSocket {
public:
    CSslSocket();
    ~CSslSocket() override;

    // Sends the TLS close notification (without waiting for the peer's) and closes the socket.
    void Close() override;
    // Decrypted bytes, at most `length`; bytes of a record beyond that stay pending for the next call.
    int Receive(void* buffer, int length, int flags = 0) override;
    // All `length` bytes as TLS records, or -1 (also when no session is established).
    int Send(const void* buffer, int length, int flags = 0) override;

    BOOL Create(UINT port = 0, int type = 0, LPCTSTR address = nullptr) override;
    // TCP connect, handshake and certificate check against the address's host name.
    BOOL Connect(const sockaddr* address, int addressLength) override;
    // TCP connect, handshake and certificate check against `host`.
    BOOL Connect(LPCTSTR host, UINT port) override;

    bool IsEstablished() const { return m_established != 0; }
    DWORD LastError() const { return m_lastError; }
    // What the last handshake's failure was, where there is more to say than its code (a revoked
    // certificate); empty otherwise.
    const std::string& LastErrorText() const { return m_lastErrorText; }

private:
    bool Handshake(const std::string& targetName);
    void Record(DWORD error, std::string text = {});
    void FreeSession();

    ssl_ctx_st* m_context{nullptr};
    ssl_st* m_session{nullptr};
    int m_established{0};
    DWORD m_lastError{0};
    std::string m_lastErrorText;
};
