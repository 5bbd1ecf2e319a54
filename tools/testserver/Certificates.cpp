/*
 * Makes a small certificate chain with OpenSSL: a self-signed authority kept on disk, and
 * short-lived server and OCSP responder certificates signed by it and handed back in memory. The
 * authority has to be loaded or made first, because the other two take its name, key identifier
 * and private key. Each certificate is built in the same order: key, subject, issuer, extensions
 * and last the signature, which covers all the rest. Failed checks end in an exception, so a
 * caller never gets a half-built pair.
 */
#include "tools/testserver/Certificates.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace testserver {

namespace {

// Lets a unique_ptr release the BIO even when Fail throws halfway.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("certificates: " + what);
}

KeyPtr MakeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        Fail("cannot make a key");
    return key;
}

void SetRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        Fail("no random serial");
    // Clearing the top bit turns a first byte of 0xFF into 0x7F. The serial then fits in 16 bytes
    // of DER, with no extra zero byte to keep it positive.
    bytes[0] &= 0x7F;
    BIGNUM* serial = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // Writes into the serial the certificate already owns, so only the BIGNUM is freed here.
    if (!serial || !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)))
        Fail("cannot set the serial");
    BN_free(serial);
}

// The value is in OpenSSL's configuration syntax. The context supplies both certificates because
// some values are computed from them: "hash" from the subject's public key, "keyid" from the
// issuer's key identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    // The certificate takes a copy, appended at the end because of the -1, so the extension made
    // here is still ours to free.
    if (!extension || X509_add_ext(cert, extension, -1) != 1)
        Fail("cannot add extension " + value);
    X509_EXTENSION_free(extension);
}

// The result has no issuer, extensions or signature yet; the caller must add them in that order.
CertPtr MakeCertificate(EVP_PKEY* key, const std::string& commonName, long days) {
    CertPtr cert(X509_new());
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        Fail("cannot make a certificate");
    SetRandomSerial(cert.get());
    // Starting an hour in the past lets a peer whose clock runs slightly behind accept a
    // certificate made just now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted in seconds from now: 30 days are 2592000.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    // This is the certificate's own name object, so the entries added below change it in place.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qx test server"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    if (X509_set_pubkey(cert.get(), key) != 1)
        Fail("cannot set the public key");
    return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
    // Success returns the signature's size, not 1, hence the test for zero or less.
    if (X509_sign(cert, key, EVP_sha256()) <= 0)
        Fail("cannot sign");
}

// The process id in the temporary name keeps two processes from writing to the same one, and
// staying in the same folder lets the rename replace the target in one step.
void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    // Written beside and renamed, so that a reader never sees half a file.
    const std::filesystem::path temp = path.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            Fail("cannot write " + temp.string());
        ::chmod(temp.c_str(), mode);
        // The mode is changed before any text goes in, so that it does not come only after a
        // private key is already in the file.
        out << text;
        // Flushing here brings out a write error, such as a full disk, before the rename, so the
        // old file stays in place.
        if (!out.flush())
            Fail("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

std::string ToPem(X509* cert) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1)
        Fail("cannot write a certificate");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data belongs to the BIO and has no terminating zero, so it is copied by length before
    // the BIO is freed.
    return std::string(data, static_cast<std::size_t>(length));
}

std::string ToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key comes out as unencrypted PEM; on disk only the file mode
    // restricts it.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        Fail("cannot write a key");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

bool IsAddress(const std::string& name) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

} // namespace

KeyAndCertificate LoadOrMakeAuthority(const std::filesystem::path& folder) {
    const std::filesystem::path certPath = folder / "ca.pem";
    const std::filesystem::path keyPath = folder / "ca.key";
    // Both files are needed. If one is missing, a new pair is made and written over whatever is
    // left, and certificates issued by the former authority no longer verify against the new one.
    if (std::filesystem::exists(certPath) && std::filesystem::exists(keyPath)) {
        KeyAndCertificate authority;
        if (FILE* f = std::fopen(certPath.c_str(), "rb")) {
            authority.cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
            std::fclose(f);
        }
        if (FILE* f = std::fopen(keyPath.c_str(), "rb")) {
            authority.key.reset(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
            std::fclose(f);
        }
        // Files that exist but cannot be parsed stop the program flow here instead of being
        // replaced by a new authority.
        if (!authority.cert || !authority.key)
            Fail("cannot read the authority in " + folder.string());
        return authority;
    }

    std::filesystem::create_directories(folder);
    KeyAndCertificate authority;
    authority.key = MakeKey();
    authority.cert = MakeCertificate(authority.key.get(), "qx test authority", 3650);
    // Issuer and subject are the same name, as a self-signed root requires.
    X509_set_issuer_name(authority.cert.get(), X509_get_subject_name(authority.cert.get()));
    AddExtension(authority.cert.get(), authority.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(authority.cert.get(), authority.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Issued certificates copy this identifier through "keyid", so it must be present here.
    AddExtension(authority.cert.get(), authority.cert.get(), NID_subject_key_identifier, "hash");
    Sign(authority.cert.get(), authority.key.get());

    // In an empty folder, a stop between the two writes leaves only the key, and the next start
    // makes a new pair.
    WriteFile(keyPath, ToPem(authority.key.get()), 0600);
    WriteFile(certPath, ToPem(authority.cert.get()), 0644);
    return authority;
}

KeyAndCertificate IssueServerCertificate(const KeyAndCertificate& authority, const std::vector<std::string>& names,
                                         const std::string& crlUrl) {
    // The first name becomes the common name below, and front() on an empty list is undefined.
    if (names.empty())
        Fail("a server certificate needs a name");
    KeyAndCertificate server;
    server.key = MakeKey();
    server.cert = MakeCertificate(server.key.get(), names.front(), 30);
    X509_set_issuer_name(server.cert.get(), X509_get_subject_name(authority.cert.get()));
    std::string alternatives;
    for (const std::string& name : names) {
        if (!alternatives.empty())
            alternatives += ",";
        alternatives += (IsAddress(name) ? "IP:" : "DNS:") + name;
    }
    AddExtension(server.cert.get(), authority.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.cert.get(), authority.cert.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.cert.get(), authority.cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.cert.get(), authority.cert.get(), NID_subject_alt_name, alternatives);
    AddExtension(server.cert.get(), authority.cert.get(), NID_authority_key_identifier, "keyid");
    // With no URL the extension is left out, and the certificate names no revocation list.
    if (!crlUrl.empty())
        AddExtension(server.cert.get(), authority.cert.get(), NID_crl_distribution_points, "URI:" + crlUrl);
    // Signed with the authority's key, not the server's own; an extension added after this would
    // break the signature.
    Sign(server.cert.get(), authority.key.get());
    return server;
}

KeyAndCertificate IssueResponderCertificate(const KeyAndCertificate& authority) {
    KeyAndCertificate responder;
    responder.key = MakeKey();
    responder.cert = MakeCertificate(responder.key.get(), "qx test OCSP responder", 30);
    X509_set_issuer_name(responder.cert.get(), X509_get_subject_name(authority.cert.get()));
    AddExtension(responder.cert.get(), authority.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(responder.cert.get(), authority.cert.get(), NID_key_usage, "critical,digitalSignature");
    // This usage, in a certificate issued directly by the authority, is what lets clients accept
    // OCSP answers signed by a key other than the authority's.
    AddExtension(responder.cert.get(), authority.cert.get(), NID_ext_key_usage, "OCSPSigning");
    AddExtension(responder.cert.get(), authority.cert.get(), NID_authority_key_identifier, "keyid");
    Sign(responder.cert.get(), authority.key.get());
    return responder;
}

} // namespace testserver
