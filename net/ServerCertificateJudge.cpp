/*
 * Decides whether a server certificate is acceptable: first by a kept verdict for the same host
 * and certificate, then by OpenSSL's chain and host verification, then by the revocation check. A
 * failure on the way leaves through RefuseCertificate, which logs it; success on revocation
 * evidence is kept for the next judgment. The trusted authorities, kept verdicts, noted program
 * servers and logged refusals share one record behind one lock. That lock is not held while a
 * chain is verified or its revocation checked, so a slow judgment does not hold up the others.
 */
#include "net/ServerCertificateJudge.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "app/Log_File.h"
#include "net/CertRevocation.h"
#include "platform/base/CodePage.h"

namespace {

// Hosts and verdicts met in one run are few; the bounds only keep a hostile run from growing them.
constexpr std::size_t kMaxProgramServers = 64;
constexpr std::size_t kMaxKeptCertificateVerdicts = 64;
constexpr std::size_t kMaxLoggedRefusals = 256;

using CertificatePtr = std::unique_ptr<X509, decltype(&X509_free)>;
using AuthoritiesPtr = std::shared_ptr<X509_STORE>;

// Never destroyed: judgments run on threads that may outlive main.
struct JudgeRecordsState {
    // Guards the members below. It is not recursive, so a function that takes it must not be
    // called while it is held.
    std::mutex lock;
    std::set<std::string> programServers;
    // The authorities, made again when SSL_CERT_FILE names another file (tests start servers of their own).
    std::string storeFile;
    // Shared ownership lets a judgment go on with its store while another thread replaces this
    // one.
    AuthoritiesPtr store;
    // Accepted verdicts by host and the server certificate's fingerprint.
    std::map<std::string, RevocationEvidence> accepted;
    // The refusals logged, by host and reason.
    std::set<std::string> logged;
};
JudgeRecordsState& JudgeRecords() {
    static auto* held = new JudgeRecordsState;
    return *held;
}

// The authorities the program's roads trust: OpenSSL's defaults, which SSL_CERT_FILE and SSL_CERT_DIR
// replace, and the system store beside them.
AuthoritiesPtr MakeTrustedAuthorities() {
    AuthoritiesPtr store(X509_STORE_new(), &X509_STORE_free);
    if (!store || X509_STORE_set_default_paths(store.get()) != 1)
        return nullptr;
    // With SSL_CERT_FILE set, X509_STORE_set_default_paths skips the built-in file, so that file
    // is loaded here in addition; the directory below works the same way.
    const char* envFile = std::getenv(X509_get_default_cert_file_env());
    if (envFile && *envFile)
        X509_STORE_load_file(store.get(), X509_get_default_cert_file());
    const char* envDir = std::getenv(X509_get_default_cert_dir_env());
    if (envDir && *envDir)
        X509_STORE_load_path(store.get(), X509_get_default_cert_dir());
    // Either load may fail and the store still serves; the errors queued for this thread must not
    // be taken for those of a later TLS call.
    ERR_clear_error();
    return store;
}

AuthoritiesPtr TrustedAuthorities() {
    const char* file = std::getenv(X509_get_default_cert_file_env());
    const std::string key = file ? file : "";
    std::lock_guard guard(JudgeRecords().lock);
    // A store that could not be made stays null and is tried again at the next call.
    if (!JudgeRecords().store || JudgeRecords().storeFile != key) {
        JudgeRecords().store = MakeTrustedAuthorities();
        JudgeRecords().storeFile = key;
    }
    return JudgeRecords().store;
}

// The raw SHA-256 digest, 32 bytes and not hexadecimal; empty when it cannot be computed.
std::string LeafFingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Der(X509* cert) {
    // Given a null pointer, i2d_X509 allocates the buffer itself, and the caller has to free it.
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(cert, &bytes);
    if (length <= 0)
        return {};
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    OPENSSL_free(bytes);
    return der;
}

std::vector<std::string> DerChain(STACK_OF(X509) * chain) {
    std::vector<std::string> ders;
    // sk_X509_num gives -1 for a null stack, so a missing chain yields an empty list.
    for (int i = 0; i < sk_X509_num(chain); ++i)
        ders.push_back(Der(sk_X509_value(chain, i)));
    return ders;
}

CertificatePtr ParseCertificate(const std::string& der) {
    // d2i_X509 advances the pointer it is given, hence the local one; unreadable bytes give a null
    // certificate.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    return CertificatePtr(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())), &X509_free);
}

bool IsAddressHost(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// A host name as the roads compare it: letters in one case, without the dot that may end a full name.
std::string CanonicalHost(const std::string& host) {
    // "Example.COM." becomes "example.com", so both spellings share one kept verdict and one
    // program server entry.
    std::string canonical = host;
    if (!canonical.empty() && canonical.back() == '.')
        canonical.pop_back();
    for (char& c : canonical)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return canonical;
}

ServerCertificateVerdict RefuseCertificate(const std::string& host, const std::string& reason) {
    const std::string text = "server " + (host.empty() ? std::string("?") : host) + ": " + reason;
    bool said = false;
    {
        std::lock_guard guard(JudgeRecords().lock);
        auto& logged = JudgeRecords().logged;
        said = logged.count(text) != 0;
        // At the bound the first text in sort order goes, not the oldest; should that refusal come
        // again, it is logged again.
        if (!said && logged.size() >= kMaxLoggedRefusals)
            logged.erase(logged.begin());
        logged.insert(text);
    }
    // Written after the lock is released, so logging does not hold up other judgments.
    if (!said)
        WriteLog(L"[WebCertificate] " + platform::FromUtf8(text), L'E');
    return {false, text};
}

// Until when the kept verdict holds, 0 when there is none (or it no longer holds); `chain` gets the chain it rests on.
std::time_t AcceptedBefore(const std::string& key, std::vector<std::string>& chain) {
    RevocationEvidence evidence;
    {
        std::lock_guard guard(JudgeRecords().lock);
        const auto it = JudgeRecords().accepted.find(key);
        if (it == JudgeRecords().accepted.end())
            return 0;
        // Copied out so that CheckResumption runs without the lock.
        evidence = it->second;
    }
    if (CheckResumption(evidence).error == 0) {
        for (const auto& cert : evidence.chain)
            chain.push_back(Der(cert.get()));
        return evidence.holdsUntil;
    }
    std::lock_guard guard(JudgeRecords().lock);
    JudgeRecords().accepted.erase(key);
    return 0;
}

void KeepAccepted(const std::string& key, RevocationEvidence evidence) {
    std::lock_guard guard(JudgeRecords().lock);
    // Only a new key needs room; renewing a kept one evicts nothing. The entry dropped is the
    // first in key order, not the oldest.
    if (JudgeRecords().accepted.size() >= kMaxKeptCertificateVerdicts && !JudgeRecords().accepted.count(key))
        JudgeRecords().accepted.erase(JudgeRecords().accepted.begin());
    JudgeRecords().accepted[key] = std::move(evidence);
}

} // namespace

void NoteProgramServer(const std::string& host) {
    std::string canonical = CanonicalHost(host);
    if (canonical.empty())
        return;
    std::lock_guard guard(JudgeRecords().lock);
    if (JudgeRecords().programServers.size() < kMaxProgramServers)
        JudgeRecords().programServers.insert(std::move(canonical));
}

bool IsProgramServer(const std::string& host) {
    const std::string canonical = CanonicalHost(host);
    std::lock_guard guard(JudgeRecords().lock);
    return JudgeRecords().programServers.count(canonical) != 0;
}

ServerCertificateVerdict JudgeServerCertificate(const std::string& given, const std::vector<std::string>& chain,
                                                EngineCheck engine) {
    const std::string host = CanonicalHost(given);
    if (host.empty())
        return RefuseCertificate(host, "no host to check the certificate against");
    if (chain.empty())
        return RefuseCertificate(host, "no certificate");
    CertificatePtr leaf = ParseCertificate(chain.front());
    if (!leaf)
        return RefuseCertificate(host, "the certificate cannot be read");
    // The host is part of the key, so a certificate accepted for one host is judged afresh for
    // another.
    const std::string key = host + '\n' + LeafFingerprint(leaf.get());
    std::vector<std::string> kept;
    if (const std::time_t holds = AcceptedBefore(key, kept))
        return {true, {}, holds, std::move(kept)};

    // The stack owns its certificates, so each leaves its own pointer only once the push
    // succeeded; otherwise it would be freed twice or leak. Unreadable ones are left out, and
    // verification has to manage without them.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> presented(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
    for (std::size_t i = 1; presented && i < chain.size(); ++i)
        if (CertificatePtr cert = ParseCertificate(chain[i]); cert && sk_X509_push(presented.get(), cert.get()) > 0)
            cert.release();
    // Declared before the context, which only borrows the store, the leaf and the presented stack
    // and so must be destroyed first.
    const AuthoritiesPtr store = TrustedAuthorities();
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!store || !presented || !context ||
        X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), presented.get()) != 1) {
        ERR_clear_error();
        return RefuseCertificate(host, "the certificate cannot be checked");
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    // An address is matched against the certificate's IP entries, a name against its host names.
    // Here the expectation is only set; X509_verify_cert applies it.
    const bool named = IsAddressHost(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                           : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
    if (!named) {
        ERR_clear_error();
        return RefuseCertificate(host, "the certificate is not issued for the host " + host);
    }
    if (X509_verify_cert(context.get()) != 1) {
        const int error = X509_STORE_CTX_get_error(context.get());
        ERR_clear_error();
        // In the words of the HTTPS road.
        if (error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH)
            return RefuseCertificate(host, "the certificate is not issued for the host " + host);
        return RefuseCertificate(host, std::string("the certificate is not trusted: ") +
                                           X509_verify_cert_error_string(error));
    }
    // Still owned by the context, so DerChain copies it out before the context goes.
    STACK_OF(X509)* verified = X509_STORE_CTX_get0_chain(context.get());
    RevocationEvidence evidence;
    const RevocationVerdict verdict = CheckChainRevocation(verified, &evidence);
    if (verdict.error == 0) {
        // Read before the evidence is moved away.
        const std::time_t holds = evidence.holdsUntil;
        KeepAccepted(key, std::move(evidence));
        return {true, {}, holds, DerChain(verified)};
    }
    // A site of someone else's that offers no revocation source keeps the engine's own rule.
    if (verdict.noSource && engine == EngineCheck::Passed && !IsProgramServer(host))
        return {true, {}, 0, DerChain(verified)};
    // Reached too by a certificate without a revocation source when the engine refused it or the
    // host is a program server.
    return RefuseCertificate(host, verdict.reason);
}
