#pragma once
// The server's own test certificate authority and the server certificate it issues. The authority is
// kept as "ca.pem" (for the client's SSL_CERT_FILE) and "ca.key" in a folder, made when missing.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace testserver {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct KeyAndCertificate {
    KeyPtr key;
    CertPtr cert;
};

// Loads the authority from `folder`, or makes one and writes it there. Throws on failure.
KeyAndCertificate LoadOrMakeAuthority(const std::filesystem::path& folder);

// Issues a server certificate for `names` (host names or IP addresses) signed by the authority, naming
// `crlUrl` as its CRL distribution point unless it is empty.
KeyAndCertificate IssueServerCertificate(const KeyAndCertificate& authority, const std::vector<std::string>& names,
                                         const std::string& crlUrl = {});

// Issues the certificate of a responder to which the authority delegates signing OCSP responses.
KeyAndCertificate IssueResponderCertificate(const KeyAndCertificate& authority);

} // namespace testserver
