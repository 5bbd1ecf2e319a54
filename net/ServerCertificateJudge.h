#pragma once
// Judges a server certificate that a connection of someone else's met (the web engine's), by the rule of the
// program's own TLS roads: the chain leads to an authority the program trusts (the system store and the file
// SSL_CERT_FILE names), the certificate is issued for the host, and its revocation status is had and good
// (net/CertRevocation.h: the CRLs and their cache, a good staple a handshake of this run brought, the
// certificates found revoked). One exception, for sites that are not the program's servers: a certificate
// that names no revocation source stands when the engine's own check accepted it. A certificate found revoked
// is refused everywhere.
//
// Each refusal is logged once per host and reason ('E' "[WebCertificate] ...").
//
// An accepted verdict is kept with what it rested on and used again while that holds, as a resumed session
// is. Any thread; a judgment may fetch CRLs, each within the bound of the revocation check.

#include <ctime>
#include <string>
#include <vector>

struct ServerCertificateVerdict {
    bool accepted{false};
    // Why it was refused, for the log and the failed load's text.
    std::string reason;
    // When accepted on revocation evidence: until when that holds (seconds since 1970 UTC); 0 when the
    // verdict rests on none (the engine's own rule).
    std::time_t holdsUntil{0};
    // When accepted: the chain it rests on, DER, the server's own first, the authorities the judge took from its
    // own store included (the server need not have presented them); empty when refused.
    std::vector<std::string> chain{};
};

enum class EngineCheck { Passed, Failed };

// `chain` holds the certificates as the server presented them, DER, the server's own first.
ServerCertificateVerdict JudgeServerCertificate(const std::string& host, const std::vector<std::string>& chain,
                                                EngineCheck engine);

// The hosts the program's own roads connect to (named by the roads at each handshake); the exception above
// never covers them.
void NoteProgramServer(const std::string& host);
bool IsProgramServer(const std::string& host);
