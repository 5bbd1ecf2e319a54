#pragma once
// Revocation status of a TLS server's verified chain. The server certificate is judged by the OCSP
// response stapled into the handshake when there is one: it must be signed by the issuer or by a responder
// the issuer delegated to, be about this certificate and be current. Without a usable answer from a staple
// (none stapled, or the responder does not know the certificate), and for every certificate between the
// server's and the root, the CRL named by the certificate's HTTP distribution point is consulted: fetched
// with a time bound, trusted by its issuer's signature, and kept in memory until its next update.
//
// A certificate listed as revoked fails the check, and so does a staple that does not verify, and so does
// a status that cannot be had: no usable CRL (unreachable, not signed by the issuer, out of date) or no
// revocation source at all. Each failed CRL is logged.
//
// A certificate found revoked, by a staple or a CRL, is remembered for the process's life: every later check
// of it, full or on a resumed session, refuses it at once.
//
// Any thread; the CRL cache and the revoked certificates are shared and locked.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

struct ssl_st;
struct x509_st;
struct stack_st_X509;

#ifndef CRYPT_E_REVOKED
#define CRYPT_E_REVOKED 0x80092010u
#endif
#ifndef CRYPT_E_REVOCATION_OFFLINE
#define CRYPT_E_REVOCATION_OFFLINE 0x80092013u
#endif
#ifndef CRYPT_E_NO_REVOCATION_CHECK
#define CRYPT_E_NO_REVOCATION_CHECK 0x80092012u
#endif

struct RevocationVerdict {
    // 0, CRYPT_E_REVOKED, CRYPT_E_REVOCATION_OFFLINE (no CRL could be had) or CRYPT_E_NO_REVOCATION_CHECK (a
    // staple that does not verify, or no revocation source).
    DWORD error{0};
    // What was found, for the log and the socket's failure text; empty when accepted.
    std::string reason;
    // When accepted: until when the verdict holds, the earliest next update of the staples and CRLs it rests
    // on (seconds since 1970-01-01 UTC).
    std::time_t holdsUntil{0};
    // Refused only because a certificate of the chain names no revocation source (and no staple answered).
    bool noSource{false};
};

// What an accepted check rested on, kept with a TLS session so that a resumption of it is trusted no longer
// than that: the verified chain, server certificate first, and the verdict's time.
struct RevocationEvidence {
    std::vector<std::shared_ptr<x509_st>> chain;
    std::time_t holdsUntil{0};
};

// Checks the verified chain of an established session that asked for a stapled OCSP response. When accepted
// and `evidence` is given, fills it.
RevocationVerdict CheckRevocation(ssl_st* session, RevocationEvidence* evidence = nullptr);

// The same check of a chain verified without a handshake of the program's own (one the web engine met): a
// good staple that a handshake of this run brought for the server's certificate counts, while it holds.
RevocationVerdict CheckChainRevocation(stack_st_X509* verifiedChain, RevocationEvidence* evidence = nullptr);

// Whether a session accepted on `evidence` may be resumed now, from what the process already holds and
// without any network: CRYPT_E_NO_REVOCATION_CHECK once the verdict's time has passed (a full handshake
// must judge anew), CRYPT_E_REVOKED when a certificate of the chain has since been found revoked or is
// listed in a CRL the process holds. Without `judgeTime`, only the latter: for a session the server took up
// after it was offered, whose time was judged at the offer.
RevocationVerdict CheckResumption(const RevocationEvidence& evidence, bool judgeTime = true);

// Told the SHA-256 fingerprint (raw bytes) of each certificate the process finds revoked, once, on the thread
// that found it, outside any lock of the check. One listener; empty: none.
void SetFoundRevokedListener(std::function<void(const std::string& fingerprint)> listener);
