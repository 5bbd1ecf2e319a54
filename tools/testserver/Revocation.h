#pragma once
// The authority's revocation side for the one server certificate it serves: the CRL at its distribution
// point, and the OCSP response stapled into handshakes whose client asks for one (with the fault orders
// "tls-..." applied). Both are made fresh for each request and signed with the authority's key. Revoke()
// may be called from any thread; the rest is set up before the server runs.

#include <atomic>
#include <string>

#include <openssl/ssl.h>

#include "tools/testserver/Certificates.h"
#include "tools/testserver/FaultBook.h"

namespace testserver {

class Revocation {
public:
    enum class Staple {
        Good,
        BadSignature,
        Stale,
        SignedByServer,    // the served certificate's own key, which may not answer for itself
        SignedByResponder, // a responder the authority delegated to
        OtherCertificate,  // good, signed by the authority, but about the responder's certificate
    };

    Revocation(const KeyAndCertificate& authority, FaultBook& faults);

    // The certificate whose status the CRL and the staples report, and the address the CRL is served at
    // (empty when none); the certificate must outlive the server.
    void Serve(const KeyAndCertificate& served, std::string crlUrl) {
        m_served = &served;
        m_crlUrl = std::move(crlUrl);
    }
    // From now on the served certificate is listed as revoked.
    void Revoke() { m_revoked = true; }
    // How long each CRL and good or revoked staple holds from when it is made (its next update); 3600 s
    // unless set before the server runs.
    void SetValiditySeconds(long seconds) { m_validitySeconds = seconds; }

    // The CRL in DER. Its issuing distribution point is its own address, or another one for a CRL that
    // covers other certificates.
    std::string Crl(bool otherScope = false) const;
    // The OCSP response about the served certificate in DER.
    std::string OcspResponse(Staple kind) const;

    // Staples a response into every handshake of `context` that asks for one, and applies the hello faults.
    void InstallStapling(SSL_CTX* context);

private:
    static int OnStatusRequest(SSL* session, void* self);
    static int OnClientHello(SSL* session, int* alert, void* self);

    const KeyAndCertificate& m_authority;
    FaultBook& m_faults;
    const KeyAndCertificate* m_served{nullptr};
    KeyAndCertificate m_responder;
    std::string m_crlUrl;
    std::atomic<bool> m_revoked{false};
    long m_validitySeconds{3600};
};

} // namespace testserver
