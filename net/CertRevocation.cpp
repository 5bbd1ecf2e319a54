#include "net/CertRevocation.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "app/Log_File.h"
#include "platform/base/CodePage.h"

namespace {

// Clocks of client and servers disagree by this much without a response or a list counting as stale.
constexpr long kSkewSeconds = 300;
// A staple without a next update is taken for this long after it was made.
constexpr long kStapleWithoutNextUpdateSeconds = 7L * 24 * 3600;
// One CRL download, lookup, connect and transfer together: long enough for a slow link, short enough
// that an unreachable distribution point does not stall the connect.
constexpr long kCrlTimeoutMs = 4000;
// The largest CRLs of public authorities are a few megabytes.
constexpr std::size_t kMaxCrlBytes = 8u << 20;
constexpr std::size_t kMaxCachedLists = 32;
// Revoked certificates met in one run are few; the bound only keeps a hostile run from growing the set.
constexpr std::size_t kMaxRememberedRevocations = 256;

struct CrlFree {
    void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
};
using CrlPtr = std::shared_ptr<X509_CRL>;

struct CachedList {
    CrlPtr crl;
    std::time_t until{0};
};

// Never destroyed: the revocation check runs on network and timer threads that may outlive main.
struct CrlCache {
    std::mutex lock;
    std::map<std::string, CachedList> lists;
};
CrlCache& Crls() {
    static auto* held = new CrlCache;
    return *held;
}

enum class Status { Good, Revoked, NoAnswer, Invalid, Offline };

struct Finding {
    Status status{Status::NoAnswer};
    std::string text;
    // Good: until when the answer or the list it came from holds.
    std::time_t until{0};
};

// The certificates found revoked in this run, by their SHA-256 fingerprint, with what found them. Never
// destroyed, as the CRL cache.
struct RevokedCertificates {
    std::mutex lock;
    std::map<std::string, std::string> found;
    std::function<void(const std::string&)> listener;
};
RevokedCertificates& Revoked() {
    static auto* held = new RevokedCertificates;
    return *held;
}

std::string Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &length) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string SerialText(X509* cert) {
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    char* hex = number ? BN_bn2hex(number) : nullptr;
    std::string text = hex ? hex : "?";
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

std::string SubjectText(X509* cert) {
    char* line = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0);
    std::string text = line ? line : "?";
    OPENSSL_free(line);
    return text;
}

std::string Describe(X509* cert) {
    return SubjectText(cert) + " (serial " + SerialText(cert) + ")";
}

void Warn(const std::string& text) {
    WriteLog(L"[CertRevocation] " + platform::FromUtf8(text), L'W');
}

std::optional<std::time_t> ToTime(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::nullopt;
    return ::timegm(&parts);
}

// ----- staple

// The response's entry about `cert`, whatever hash its certificate id was made with.
OCSP_SINGLERESP* EntryAbout(OCSP_BASICRESP* basic, X509* cert, X509* issuer) {
    for (int i = 0; i < OCSP_resp_count(basic); ++i) {
        OCSP_SINGLERESP* entry = OCSP_resp_get0(basic, i);
        ASN1_OBJECT* hashAlgorithm = nullptr;
        if (!entry || !OCSP_id_get0_info(nullptr, &hashAlgorithm, nullptr, nullptr,
                                         const_cast<OCSP_CERTID*>(OCSP_SINGLERESP_get0_id(entry))))
            continue;
        const EVP_MD* digest = EVP_get_digestbyobj(hashAlgorithm);
        if (!digest)
            continue;
        std::unique_ptr<OCSP_CERTID, decltype(&OCSP_CERTID_free)> ours(OCSP_cert_to_id(digest, cert, issuer),
                                                                       OCSP_CERTID_free);
        if (ours && OCSP_id_cmp(ours.get(), OCSP_SINGLERESP_get0_id(entry)) == 0)
            return entry;
    }
    return nullptr;
}

Finding JudgeStaple(SSL* session, STACK_OF(X509)* chain, X509* cert, X509* issuer) {
    const unsigned char* bytes = nullptr;
    const long length = SSL_get_tlsext_status_ocsp_resp(session, &bytes);
    if (length <= 0 || !bytes)
        return {};
    std::unique_ptr<OCSP_RESPONSE, decltype(&OCSP_RESPONSE_free)> response(d2i_OCSP_RESPONSE(nullptr, &bytes, length),
                                                                           OCSP_RESPONSE_free);
    if (!response)
        return {Status::Invalid, "the stapled OCSP response cannot be read"};
    // An unsuccessful response is unsigned and says nothing about the certificate.
    if (OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return {};
    std::unique_ptr<OCSP_BASICRESP, decltype(&OCSP_BASICRESP_free)> basic(OCSP_response_get1_basic(response.get()),
                                                                          OCSP_BASICRESP_free);
    if (!basic)
        return {Status::Invalid, "the stapled OCSP response cannot be read"};
    // Signed by the issuer, or by a responder whose certificate the issuer gave the OCSP signing use.
    X509_STORE* store = SSL_CTX_get_cert_store(SSL_get_SSL_CTX(session));
    if (OCSP_basic_verify(basic.get(), chain, store, 0) != 1)
        return {Status::Invalid, "the stapled OCSP response is not signed by the certificate's issuer"};
    OCSP_SINGLERESP* entry = EntryAbout(basic.get(), cert, issuer);
    if (!entry)
        return {Status::Invalid, "the stapled OCSP response is about another certificate"};
    int reason = OCSP_REVOKED_STATUS_NOSTATUS;
    ASN1_GENERALIZEDTIME* revokedAt = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    const int status = OCSP_single_get0_status(entry, &reason, &revokedAt, &thisUpdate, &nextUpdate);
    if (OCSP_check_validity(thisUpdate, nextUpdate, kSkewSeconds, nextUpdate ? -1 : kStapleWithoutNextUpdateSeconds) !=
        1)
        return {Status::Invalid, "the stapled OCSP response is out of date"};
    std::optional<std::time_t> until = ToTime(nextUpdate ? nextUpdate : thisUpdate);
    if (until && !nextUpdate)
        *until += kStapleWithoutNextUpdateSeconds;
    switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
        if (!until)
            return {Status::Invalid, "the stapled OCSP response is out of date"};
        return {Status::Good, {}, *until};
    case V_OCSP_CERTSTATUS_REVOKED:
        return {Status::Revoked,
                "revoked (stapled OCSP response" +
                    (reason != OCSP_REVOKED_STATUS_NOSTATUS ? std::string(", ") + OCSP_crl_reason_str(reason)
                                                            : std::string()) +
                    ")"};
    default:
        return {}; // the responder does not know it: the CRL may
    }
}

// ----- CRL

// The HTTP addresses of the certificate's full CRLs from its issuer (not partial or indirect ones).
std::vector<std::string> HttpDistributionPoints(X509* cert) {
    std::vector<std::string> urls;
    auto* points =
        static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    if (!points)
        return urls;
    for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points, i);
        if (!point->distpoint || point->distpoint->type != 0 || point->reasons || point->CRLissuer)
            continue;
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI)
                continue;
            const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
            std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                            static_cast<std::size_t>(ASN1_STRING_length(uri)));
            std::string scheme = url.substr(0, 7);
            for (char& c : scheme)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (scheme == "http://" && url.find('\0') == std::string::npos)
                urls.push_back(std::move(url));
        }
    }
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    return urls;
}

size_t CollectBody(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxCrlBytes)
        return 0; // refused: the transfer ends with a write error
    body->append(data, bytes);
    return bytes;
}

std::optional<std::string> Download(const std::string& url, std::string& why) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) {
        why = "no HTTP client";
        return std::nullopt;
    }
    std::string body;
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Plain HTTP only and no redirects: the address is the certificate's, and nothing else is fetched.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kCrlTimeoutMs);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxCrlBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(e);
    if (result != CURLE_OK) {
        why = curl_easy_strerror(result);
        return std::nullopt;
    }
    return body;
}

CrlPtr ParseCrl(const std::string& bytes) {
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &der, static_cast<long>(bytes.size()));
    if (!crl) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                      BIO_free);
        crl = bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    }
    ERR_clear_error();
    return crl ? CrlPtr(crl, CrlFree{}) : nullptr;
}

bool HasUnknownCriticalExtension(const X509_CRL* crl) {
    for (int i = 0; i < X509_CRL_get_ext_count(crl); ++i) {
        X509_EXTENSION* extension = X509_CRL_get_ext(crl, i);
        const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(extension));
        if (X509_EXTENSION_get_critical(extension) && nid != NID_crl_number && nid != NID_issuing_distribution_point)
            return true;
    }
    return false;
}

// A list that says it covers only part of the issuer's certificates (some reasons, only CA or only end
// certificates, another distribution point) must cover this certificate, fetched from `url`.
bool CoversCertificate(X509_CRL* crl, X509* cert, const std::string& url) {
    int critical = 0;
    auto* scope =
        static_cast<ISSUING_DIST_POINT*>(X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, &critical, nullptr));
    if (!scope)
        return critical == -1; // absent, rather than unreadable
    const bool isAuthority = X509_check_ca(cert) != 0;
    bool covers = !scope->onlysomereasons && !scope->indirectCRL && !scope->onlyattr &&
                  !(scope->onlyuser && isAuthority) && !(scope->onlyCA && !isAuthority);
    if (covers && scope->distpoint) {
        covers = false;
        if (scope->distpoint->type == 0) {
            const GENERAL_NAMES* names = scope->distpoint->name.fullname;
            for (int i = 0; i < sk_GENERAL_NAME_num(names) && !covers; ++i) {
                const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
                if (name->type != GEN_URI)
                    continue;
                const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
                covers = std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                     static_cast<std::size_t>(ASN1_STRING_length(uri))) == url;
            }
        }
    }
    ISSUING_DIST_POINT_free(scope);
    return covers;
}

// Good or Revoked from a list that is trustworthy, current and covering for `cert`; Invalid with the
// reason when not.
Finding Consult(X509_CRL* crl, X509* cert, X509* issuer, const std::string& url) {
    if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0)
        return {Status::Invalid, "the CRL is not from the certificate's issuer"};
    if ((X509_get_extension_flags(issuer) & EXFLAG_KUSAGE) && !(X509_get_key_usage(issuer) & KU_CRL_SIGN))
        return {Status::Invalid, "the issuer may not sign CRLs"};
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (!key || X509_CRL_verify(crl, key) != 1) {
        ERR_clear_error();
        return {Status::Invalid, "the CRL's signature does not verify"};
    }
    if (HasUnknownCriticalExtension(crl))
        return {Status::Invalid, "the CRL has a critical extension this client does not handle"};
    if (!CoversCertificate(crl, cert, url))
        return {Status::Invalid, "the CRL does not cover this certificate"};
    const std::time_t now = std::time(nullptr);
    std::time_t early = now + kSkewSeconds;
    std::time_t late = now - kSkewSeconds;
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl);
    if (X509_cmp_time(X509_CRL_get0_lastUpdate(crl), &early) != -1 || !next || X509_cmp_time(next, &late) != 1)
        return {Status::Invalid, "the CRL is out of date"};
    X509_REVOKED* entry = nullptr;
    if (X509_CRL_get0_by_cert(crl, &entry, cert) == 1)
        return {Status::Revoked, "revoked (listed in the CRL)"};
    const std::optional<std::time_t> until = ToTime(next);
    if (!until)
        return {Status::Invalid, "the CRL is out of date"};
    return {Status::Good, {}, *until};
}

CrlPtr CachedCrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(Crls().lock);
    const auto it = Crls().lists.find(url);
    if (it == Crls().lists.end())
        return nullptr;
    if (it->second.until <= std::time(nullptr)) {
        Crls().lists.erase(it);
        return nullptr;
    }
    return it->second.crl;
}

void KeepCrl(const std::string& url, CrlPtr crl) {
    const std::optional<std::time_t> until = ToTime(X509_CRL_get0_nextUpdate(crl.get()));
    if (!until)
        return;
    std::lock_guard<std::mutex> guard(Crls().lock);
    const std::time_t now = std::time(nullptr);
    for (auto it = Crls().lists.begin(); it != Crls().lists.end();)
        it = it->second.until <= now ? Crls().lists.erase(it) : std::next(it);
    if (Crls().lists.size() >= kMaxCachedLists && !Crls().lists.count(url))
        Crls().lists.erase(Crls().lists.begin());
    Crls().lists[url] = CachedList{std::move(crl), *until};
}

// Offline when the certificate names no CRL or none could be had (each failure logged).
Finding JudgeByCrl(X509* cert, X509* issuer) {
    const std::vector<std::string> urls = HttpDistributionPoints(cert);
    for (const std::string& url : urls) {
        // A cached list that no longer fits the issuer (a new authority at the same address) is fetched again.
        if (CrlPtr cached = CachedCrl(url)) {
            Finding finding = Consult(cached.get(), cert, issuer, url);
            if (finding.status != Status::Invalid)
                return finding;
        }
        std::string why;
        std::optional<std::string> bytes = Download(url, why);
        if (!bytes) {
            Warn("CRL " + url + " of " + Describe(cert) + " cannot be fetched: " + why);
            continue;
        }
        CrlPtr crl = ParseCrl(*bytes);
        if (!crl) {
            Warn("CRL " + url + " of " + Describe(cert) + " cannot be read");
            continue;
        }
        Finding finding = Consult(crl.get(), cert, issuer, url);
        if (finding.status == Status::Invalid) {
            Warn("CRL " + url + " of " + Describe(cert) + " is not usable: " + finding.text);
            continue;
        }
        KeepCrl(url, std::move(crl));
        return finding;
    }
    if (urls.empty())
        return {Status::Offline, "names no revocation source"};
    return {Status::Offline, "revocation not checked: no CRL could be had"};
}

bool HasRevocationSource(X509* cert) {
    return !HttpDistributionPoints(cert).empty();
}

// Good staples met in this run, by the fingerprint of the certificate they answered for, until when each
// holds: a check that sees no handshake of its own (the web engine's certificates) rests on them as the
// handshake that brought them did. Never destroyed, as the CRL cache.
struct GoodStaples {
    std::mutex lock;
    std::map<std::string, std::time_t> until;
};
GoodStaples& Staples() {
    static auto* held = new GoodStaples;
    return *held;
}

void RememberGoodStaple(X509* cert, std::time_t until) {
    const std::string key = Fingerprint(cert);
    if (key.empty())
        return;
    std::lock_guard<std::mutex> guard(Staples().lock);
    const std::time_t now = std::time(nullptr);
    for (auto it = Staples().until.begin(); it != Staples().until.end();)
        it = it->second <= now ? Staples().until.erase(it) : std::next(it);
    if (Staples().until.size() >= kMaxCachedLists && !Staples().until.count(key))
        Staples().until.erase(Staples().until.begin());
    Staples().until[key] = until;
}

Finding RecallGoodStaple(X509* cert) {
    const std::string key = Fingerprint(cert);
    std::lock_guard<std::mutex> guard(Staples().lock);
    const auto it = Staples().until.find(key);
    if (key.empty() || it == Staples().until.end() || it->second <= std::time(nullptr))
        return {};
    return {Status::Good, {}, it->second};
}

void RememberRevoked(X509* cert, const std::string& text) {
    const std::string key = Fingerprint(cert);
    if (key.empty())
        return;
    std::function<void(const std::string&)> listener;
    {
        std::lock_guard<std::mutex> guard(Revoked().lock);
        const bool known = Revoked().found.count(key) != 0;
        if (Revoked().found.size() >= kMaxRememberedRevocations && !known)
            Revoked().found.erase(Revoked().found.begin());
        Revoked().found[key] = text;
        if (!known)
            listener = Revoked().listener;
    }
    if (listener)
        listener(key);
}

// What the process already knows of `cert` without asking anyone: found revoked before, or listed in a CRL
// it holds. Nothing when neither.
std::optional<std::string> KnownRevocation(X509* cert, X509* issuer) {
    {
        const std::string key = Fingerprint(cert);
        std::lock_guard<std::mutex> guard(Revoked().lock);
        if (const auto it = Revoked().found.find(key); !key.empty() && it != Revoked().found.end())
            return it->second;
    }
    for (const std::string& url : HttpDistributionPoints(cert)) {
        if (CrlPtr cached = CachedCrl(url)) {
            Finding finding = Consult(cached.get(), cert, issuer, url);
            if (finding.status == Status::Revoked) {
                // Found here first, it is found for every road: what was opened on it ends too.
                RememberRevoked(cert, finding.text);
                return finding.text;
            }
        }
    }
    return std::nullopt;
}

// The staple is the session's when there is one, else one a handshake of this run brought for the server's
// certificate.
RevocationVerdict CheckChain(STACK_OF(X509)* chain, SSL* session) {
    if (!chain)
        return {CRYPT_E_NO_REVOCATION_CHECK, "no verified certificate chain"};
    // A chain of the root alone has nothing below it to revoke.
    std::time_t holdsUntil = std::numeric_limits<std::time_t>::max();
    // The root is trusted as it is; every certificate below it is checked against its issuer.
    for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        X509* issuer = sk_X509_value(chain, i + 1);
        if (std::optional<std::string> known = KnownRevocation(cert, issuer))
            return {CRYPT_E_REVOKED, "certificate " + Describe(cert) + " " + *known};
        Finding finding;
        if (i == 0 && session) {
            finding = JudgeStaple(session, chain, cert, issuer);
            if (finding.status == Status::Good)
                RememberGoodStaple(cert, finding.until);
        } else if (i == 0) {
            finding = RecallGoodStaple(cert);
        }
        if (finding.status == Status::NoAnswer)
            finding = JudgeByCrl(cert, issuer);
        if (finding.status == Status::Revoked) {
            RememberRevoked(cert, finding.text);
            return {CRYPT_E_REVOKED, "certificate " + Describe(cert) + " " + finding.text};
        }
        if (finding.status == Status::Invalid)
            return {CRYPT_E_NO_REVOCATION_CHECK, "certificate " + Describe(cert) + ": " + finding.text};
        if (finding.status == Status::Offline) {
            const bool source = HasRevocationSource(cert);
            return {source ? CRYPT_E_REVOCATION_OFFLINE : CRYPT_E_NO_REVOCATION_CHECK,
                    "certificate " + Describe(cert) + " " + finding.text, 0, !source};
        }
        holdsUntil = std::min(holdsUntil, finding.until);
    }
    return {0, {}, holdsUntil};
}

} // namespace

namespace {

RevocationVerdict CheckAndKeep(STACK_OF(X509)* chain, SSL* session, RevocationEvidence* evidence) {
    RevocationVerdict verdict = CheckChain(chain, session);
    // Failed look-ups leave their reasons queued; the session's next calls must not read them as theirs.
    ERR_clear_error();
    if (verdict.error != 0 || !evidence)
        return verdict;
    evidence->chain.clear();
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* cert = sk_X509_value(chain, i);
        X509_up_ref(cert);
        evidence->chain.emplace_back(cert, &X509_free);
    }
    evidence->holdsUntil = verdict.holdsUntil;
    return verdict;
}

} // namespace

RevocationVerdict CheckRevocation(ssl_st* session, RevocationEvidence* evidence) {
    return CheckAndKeep(session ? SSL_get0_verified_chain(session) : nullptr, session, evidence);
}

RevocationVerdict CheckChainRevocation(stack_st_X509* verifiedChain, RevocationEvidence* evidence) {
    return CheckAndKeep(verifiedChain, nullptr, evidence);
}

RevocationVerdict CheckResumption(const RevocationEvidence& evidence, bool judgeTime) {
    if ((judgeTime && std::time(nullptr) >= evidence.holdsUntil) || evidence.chain.empty())
        return {CRYPT_E_NO_REVOCATION_CHECK, "the revocation verdict of the resumed session has expired"};
    for (std::size_t i = 0; i + 1 < evidence.chain.size(); ++i) {
        X509* cert = evidence.chain[i].get();
        std::optional<std::string> known = KnownRevocation(cert, evidence.chain[i + 1].get());
        ERR_clear_error();
        if (known)
            return {CRYPT_E_REVOKED, "certificate " + Describe(cert) + " " + *known};
    }
    return {0, {}, evidence.holdsUntil};
}

void SetFoundRevokedListener(std::function<void(const std::string& fingerprint)> listener) {
    std::lock_guard<std::mutex> guard(Revoked().lock);
    Revoked().listener = std::move(listener);
}
