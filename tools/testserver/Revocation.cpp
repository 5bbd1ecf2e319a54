/*
 * Builds signed revocation answers with OpenSSL and hooks them into TLS handshakes. Crl and
 * OcspResponse read the same state, the served certificate, the revoked flag and the validity, so
 * both report a revocation from the next request on. InstallStapling registers two callbacks:
 * OnClientHello can delay a handshake, and OnStatusRequest turns a fault order into a Staple kind
 * and passes it to OcspResponse. Serve must come before a staple is made, or OcspResponse throws
 * and the handshake goes on without one.
 */
#include "tools/testserver/Revocation.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

namespace testserver {

namespace {

// A stale staple ended this long ago.
constexpr long kStaleSeconds = 3600;
// Issued a little in the past, so that a client clock slightly behind still takes it.
constexpr long kIssuedAgoSeconds = 60;

struct TimeFree {
    void operator()(ASN1_TIME* time) const { ASN1_TIME_free(time); }
};
using TimePtr = std::unique_ptr<ASN1_TIME, TimeFree>;

// A null first argument makes OpenSSL allocate the time, which the pointer then owns; negative
// seconds lie in the past.
TimePtr TimeFromNow(long seconds) {
    TimePtr time(X509_gmtime_adj(nullptr, seconds));
    if (!time)
        throw std::runtime_error("revocation: cannot make a time");
    return time;
}

// Given a null buffer pointer, the i2d functions allocate the buffer themselves, so it is copied
// into the string and released here.
template <typename T> std::string ToDer(T* object, int (*encode)(const T*, unsigned char**)) {
    unsigned char* bytes = nullptr;
    const int length = encode(object, &bytes);
    if (length <= 0)
        throw std::runtime_error("revocation: cannot encode");
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

} // namespace

// The authority is kept by reference and must outlive this object. The responder's certificate is
// issued once, so its staples name the same certificate throughout.
Revocation::Revocation(const KeyAndCertificate& authority, FaultBook& faults)
    : m_authority(authority), m_faults(faults), m_responder(IssueResponderCertificate(authority)) {}

std::string Revocation::Crl(bool otherScope) const {
    std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), X509_CRL_free);
    // Version 2 is required for the extension added below. The set1 calls copy the times, so the
    // temporaries may end with this statement.
    if (!crl || X509_CRL_set_version(crl.get(), X509_CRL_VERSION_2) != 1 ||
        X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(m_authority.cert.get())) != 1 ||
        X509_CRL_set1_lastUpdate(crl.get(), TimeFromNow(-kIssuedAgoSeconds).get()) != 1 ||
        X509_CRL_set1_nextUpdate(crl.get(), TimeFromNow(m_validitySeconds).get()) != 1)
        throw std::runtime_error("revocation: cannot make a CRL");
    // Without a served certificate there is no serial number to list, and the CRL stays empty even
    // after Revoke().
    if (m_revoked && m_served) {
        X509_REVOKED* entry = X509_REVOKED_new();
        if (!entry || X509_REVOKED_set_serialNumber(entry, X509_get_serialNumber(m_served->cert.get())) != 1 ||
            X509_REVOKED_set_revocationDate(entry, TimeFromNow(-kIssuedAgoSeconds).get()) != 1 ||
            X509_CRL_add0_revoked(crl.get(), entry) != 1) {
            // The CRL takes over the entry only when adding succeeds, so on failure it is still
            // ours to free; freeing null does nothing.
            X509_REVOKED_free(entry);
            throw std::runtime_error("revocation: cannot list the certificate");
        }
        X509_CRL_sort(crl.get());
    }
    // Critical, as authorities that split their lists mark it.
    const std::string scope = otherScope ? m_crlUrl + ".other" : m_crlUrl;
    if (!scope.empty()) {
        std::unique_ptr<ISSUING_DIST_POINT, decltype(&ISSUING_DIST_POINT_free)> point(ISSUING_DIST_POINT_new(),
                                                                                      ISSUING_DIST_POINT_free);
        GENERAL_NAME* name = GENERAL_NAME_new();
        ASN1_IA5STRING* uri = ASN1_IA5STRING_new();
        if (!point || !name || !uri || ASN1_STRING_set(uri, scope.data(), static_cast<int>(scope.size())) != 1) {
            // The name and the string are not joined yet, so each is freed on its own.
            GENERAL_NAME_free(name);
            ASN1_IA5STRING_free(uri);
            throw std::runtime_error("revocation: cannot make the distribution point");
        }
        // The name owns the string from here; freeing the name frees both.
        GENERAL_NAME_set0_value(name, GEN_URI, uri);
        point->distpoint = DIST_POINT_NAME_new();
        // Type 0 selects the full name rather than one relative to the issuer.
        point->distpoint->type = 0;
        point->distpoint->name.fullname = GENERAL_NAMES_new();
        if (!point->distpoint->name.fullname || !sk_GENERAL_NAME_push(point->distpoint->name.fullname, name)) {
            GENERAL_NAME_free(name);
            throw std::runtime_error("revocation: cannot make the distribution point");
        }
        // The 1 marks the extension critical. The extension holds an encoded copy, so the point is
        // still freed at the end of this block.
        if (X509_CRL_add1_ext_i2d(crl.get(), NID_issuing_distribution_point, point.get(), 1, X509V3_ADD_DEFAULT) != 1)
            throw std::runtime_error("revocation: cannot name the distribution point");
    }
    // Signing comes last, because the signature covers the dates, the entries and the extension.
    // Success returns the signature's size, hence the test for more than 0.
    if (X509_CRL_sign(crl.get(), m_authority.key.get(), EVP_sha256()) <= 0)
        throw std::runtime_error("revocation: cannot sign the CRL");
    return ToDer<X509_CRL>(crl.get(), i2d_X509_CRL);
}

std::string Revocation::OcspResponse(Staple kind) const {
    if (!m_served)
        throw std::runtime_error("revocation: no certificate served");
    const KeyAndCertificate& subject = kind == Staple::OtherCertificate ? m_responder : *m_served;
    // SHA-1 only hashes the issuer's name and key to identify the certificate; the response itself
    // is signed with SHA-256.
    std::unique_ptr<OCSP_CERTID, decltype(&OCSP_CERTID_free)> id(
        OCSP_cert_to_id(EVP_sha1(), subject.cert.get(), m_authority.cert.get()), OCSP_CERTID_free);
    std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(OCSP_BASICRESP_new(), OCSP_BASICRESP_free);
    if (!id || !basic)
        throw std::runtime_error("revocation: cannot make an OCSP response");

    const bool stale = kind == Staple::Stale;
    // A stale response ran from 7200 s to 3600 s ago. The others run from 60 s ago to
    // m_validitySeconds ahead.
    const TimePtr thisUpdate = TimeFromNow(stale ? -2 * kStaleSeconds : -kIssuedAgoSeconds);
    const TimePtr nextUpdate = TimeFromNow(stale ? -kStaleSeconds : m_validitySeconds);
    const TimePtr revokedAt = TimeFromNow(-kIssuedAgoSeconds);
    // The responder's certificate is reported good even after Revoke(), which concerns the served
    // one alone.
    const bool revoked = m_revoked && kind != Staple::OtherCertificate;
    if (!OCSP_basic_add1_status(basic.get(), id.get(), revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD,
                                revoked ? OCSP_REVOKED_STATUS_KEYCOMPROMISE : OCSP_REVOKED_STATUS_NOSTATUS,
                                revoked ? revokedAt.get() : nullptr, thisUpdate.get(), nextUpdate.get()))
        throw std::runtime_error("revocation: cannot add the status");
    // The authority's own responses leave out its certificate, which the client has; the signature is then
    // the last thing in the response, where a test can spoil it. Other signers send their certificate.
    const KeyAndCertificate& signer = kind == Staple::SignedByServer      ? *m_served
                                      : kind == Staple::SignedByResponder ? m_responder
                                                                          : m_authority;
    if (OCSP_basic_sign(basic.get(), signer.cert.get(), signer.key.get(), EVP_sha256(), nullptr,
                        &signer == &m_authority ? OCSP_NOCERTS : 0) != 1)
        throw std::runtime_error("revocation: cannot sign the OCSP response");
    std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(
        OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic.get()), OCSP_RESPONSE_free);
    if (!response)
        throw std::runtime_error("revocation: cannot wrap the OCSP response");
    std::string der = ToDer<OCSP_RESPONSE>(response.get(), i2d_OCSP_RESPONSE);
    // This kind is signed by the authority, so no certificates follow the signature and the last
    // byte belongs to it. Flipping one bit keeps the length and the DER structure, so the response
    // still parses and fails only when its signature is checked.
    if (kind == Staple::BadSignature)
        der.back() = static_cast<char>(der.back() ^ 0x01);
    return der;
}

// OpenSSL keeps the plain pointer to this object, so it must outlive every handshake made with the
// context.
void Revocation::InstallStapling(SSL_CTX* context) {
    SSL_CTX_set_tlsext_status_cb(context, &Revocation::OnStatusRequest);
    SSL_CTX_set_tlsext_status_arg(context, this);
    SSL_CTX_set_client_hello_cb(context, &Revocation::OnClientHello, this);
}

// A late answer to a hello, resumed or not: the whole server waits, as a slow one would, while the client's
// clock runs on.
int Revocation::OnClientHello(SSL*, int*, void* self) {
    auto* revocation = static_cast<Revocation*>(self);
    if (std::optional<FaultOrder> fault = revocation->m_faults.TakeForHello()) {
        std::cerr << "testserver: tls: fault order " << fault->kind << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->Number(0)));
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

// NOACK lets the handshake go on without a staple, while OK sends the one set on the session.
int Revocation::OnStatusRequest(SSL* session, void* self) {
    auto* revocation = static_cast<Revocation*>(self);
    Staple kind = Staple::Good;
    if (std::optional<FaultOrder> fault = revocation->m_faults.TakeForHandshake()) {
        std::cerr << "testserver: tls: fault order " << fault->kind << std::endl;
        if (fault->kind == "tls-no-staple")
            return SSL_TLSEXT_ERR_NOACK;
        // A kind that is not listed here gives a good staple.
        kind = fault->kind == "tls-bad-staple"         ? Staple::BadSignature
               : fault->kind == "tls-stale-staple"     ? Staple::Stale
               : fault->kind == "tls-server-staple"    ? Staple::SignedByServer
               : fault->kind == "tls-responder-staple" ? Staple::SignedByResponder
               : fault->kind == "tls-other-staple"     ? Staple::OtherCertificate
                                                       : Staple::Good;
    }
    // Exceptions are caught here because they must not pass through OpenSSL's C code, which calls
    // this function.
    try {
        const std::string der = revocation->OcspResponse(kind);
        // OpenSSL releases the response with its own free function, so the copy must come from
        // OPENSSL_malloc.
        auto* copy = static_cast<unsigned char*>(OPENSSL_malloc(der.size()));
        if (!copy)
            return SSL_TLSEXT_ERR_NOACK;
        std::memcpy(copy, der.data(), der.size());
        // The session owns the copy from here.
        SSL_set_tlsext_status_ocsp_resp(session, copy, static_cast<long>(der.size()));
        return SSL_TLSEXT_ERR_OK;
    } catch (const std::exception& e) {
        std::cerr << "testserver: tls: " << e.what() << std::endl;
        return SSL_TLSEXT_ERR_NOACK;
    }
}

} // namespace testserver
