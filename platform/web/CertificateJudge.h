#pragma once
// Who decides whether a page over https may be shown: the program installs its judge of server certificates,
// and the web layer asks it about every certificate the engine meets for a page, the ones the engine refused
// (before the page is asked for again) and the ones it accepted itself (when the page commits, before anything
// of it is shown). Without a judge, the engine's own check alone decides.

#include <chrono>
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
};

struct CertificateVerdict {
    bool accepted{false};
    // Why it was refused; the failed load's text.
    std::string reason;
};

// Runs on a thread of its own for each judgment, never the engine thread: it may wait on the network, within
// bounds of its own.
using CertificateJudge = std::function<CertificateVerdict(const ServerCertificate&)>;

// Installs the judge (empty: none). Any thread; a judgment under way finishes with the judge it began with.
void SetCertificateJudge(CertificateJudge judge);
bool HasCertificateJudge();

// Judges `certificate` on a new thread and hands the verdict to `done` there. False without a judge.
bool JudgeCertificate(ServerCertificate certificate, std::function<void(const CertificateVerdict&)> done);

// Waits at most `bound` for the judgments under way, `done` included, to end: the program's end waits for
// them, which may be fetching CRLs and writing the log. True when none is left.
bool WaitForJudgments(std::chrono::milliseconds bound);

} // namespace web
