#pragma once
// Who decides whether the web view may talk to a server over TLS: the program installs its judge of server
// certificates, and the web layer asks it about every connection before a byte of a request goes out (the
// view's own proxy, TlsProxy.h, makes each connection to a server), about a certificate the engine refused
// without the proxy (before the page is asked for again) and, as a second look, about the chain the proxy
// accepted for a page's server when the page commits.
// Without a judge, the engine's own check alone decides.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace web {

struct ServerCertificate {
    // The host of the page's address.
    std::string host;
    // The certificates as the server presented them, DER, the server's own first.
    std::vector<std::string> chain;
    // The engine's own check accepted it.
    bool engineAccepted{false};
    // Met by the view's proxy on its connection to the server, before any of the engine's bytes go on it; the
    // judge's own chain check then stands where the engine's would.
    bool beforeConnection{false};
};

struct CertificateVerdict {
    bool accepted{false};
    // Why it was refused; the failed load's text.
    std::string reason;
    // When accepted: until when the evidence it rests on holds (seconds since 1970 UTC; 0: no bound of its
    // own). A connection it let through ends then, and the next one is judged anew.
    std::int64_t holdsUntil{0};
    // When accepted: the chain it rests on, DER, the server's own first, with the authorities the judge took from
    // its own store; a revocation found of any of them ends the connection as one of a presented certificate does.
    // Empty: the chain the server presented.
    std::vector<std::string> chain{};
};

// Runs on a thread of its own for each judgment, never the engine thread: it may wait on the network, within
// bounds of its own.
using CertificateJudge = std::function<CertificateVerdict(const ServerCertificate&)>;

// Installs the judge (empty: none). Any thread; a judgment under way finishes with the judge it began with.
void SetCertificateJudge(CertificateJudge judge);
bool HasCertificateJudge();

// Judges `certificate` on the calling thread. A refusal without a judge: only for callers that checked.
CertificateVerdict JudgeNow(const ServerCertificate& certificate);

// Judges `certificate` on a new thread and hands the verdict to `done` there. False without a judge. When no
// thread can be started, `done` gets a refusal on the calling thread.
bool JudgeCertificate(ServerCertificate certificate, std::function<void(const CertificateVerdict&)> done);

// Waits at most `bound` for the judgments under way, `done` included, to end: the program's end waits for
// them, which may be fetching CRLs and writing the log. True when none is left. From then on `JudgeNow`
// refuses at once.
bool WaitForJudgments(std::chrono::milliseconds bound);

// The process found the certificate with this SHA-256 fingerprint (of its DER) revoked: the view's connections
// whose chain holds it end, whether the server presented it or the verdict's chain brought it. Any thread.
void CertificateFoundRevoked(const std::string& fingerprint);

// Where the web layer's own refusals go ("server HOST: why"), for the log; once per text. Any thread.
void SetRefusalLog(std::function<void(const std::string&)> log);
void LogRefusal(const std::string& text);

} // namespace web
