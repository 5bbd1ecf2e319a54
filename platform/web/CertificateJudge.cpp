#include "platform/web/CertificateJudge.h"

#include "platform/sys/Thread.h"
#include "platform/web/TlsProxy.h"

#include <openssl/crypto.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace web {

namespace {

// Never destroyed: a tunnel's thread may ask for the judge while the program ends.
struct Installed {
    std::mutex lock;
    std::shared_ptr<const CertificateJudge> judge;
};
Installed& Judge() {
    static auto* held = new Installed;
    return *held;
}

std::shared_ptr<const CertificateJudge> CurrentJudge() {
    std::lock_guard guard(Judge().lock);
    return Judge().judge;
}

// Never destroyed: a judgment that outlives the wait at the program's end still counts itself out.
struct Running {
    std::mutex lock;
    std::condition_variable ended;
    int judgments{0};
    bool ending{false}; // the program's end waits: no judgment starts any more
};
Running& Judgments() {
    static auto* held = new Running;
    return *held;
}

// Refusals said once each: a page that asks again and again adds nothing to the log. The bound only keeps a
// hostile run from growing the set.
constexpr std::size_t kMaxLoggedRefusals = 256;
struct RefusalLog {
    std::mutex lock;
    std::function<void(const std::string&)> log;
    std::set<std::string> said;
};
RefusalLog& Refusals() {
    static auto* held = new RefusalLog;
    return *held;
}

void EndJudgment() {
    std::lock_guard guard(Judgments().lock);
    --Judgments().judgments;
    Judgments().ended.notify_all();
}

} // namespace

void SetCertificateJudge(CertificateJudge judge) {
    auto held = judge ? std::make_shared<const CertificateJudge>(std::move(judge)) : nullptr;
    std::lock_guard guard(Judge().lock);
    Judge().judge = std::move(held);
}

bool HasCertificateJudge() {
    return CurrentJudge() != nullptr;
}

CertificateVerdict JudgeNow(const ServerCertificate& certificate) {
    std::shared_ptr<const CertificateJudge> judge = CurrentJudge();
    if (!judge)
        return {false, "no judge of certificates"};
    // Counted as the judgments on threads of their own are: the program's end waits for it too.
    {
        std::lock_guard guard(Judgments().lock);
        if (Judgments().ending)
            return {false, "the program is ending"};
        ++Judgments().judgments;
    }
    CertificateVerdict verdict = (*judge)(certificate);
    judge.reset();
    // The caller's thread (a tunnel's) may go on long after the judgment and end only as the process does, once the
    // TLS library's exit handler has dropped its per-thread keys: the state the judgment left on it would then be
    // lost. Let go while the judgment is still counted, which the program's end waits for.
    OPENSSL_thread_stop();
    EndJudgment();
    return verdict;
}

bool JudgeCertificate(ServerCertificate certificate, std::function<void(const CertificateVerdict&)> done) {
    std::shared_ptr<const CertificateJudge> judge = CurrentJudge();
    if (!judge)
        return false;
    // A thread a judgment: one that waits on an unreachable CRL holds back no other view's page.
    {
        std::lock_guard guard(Judgments().lock);
        ++Judgments().judgments;
    }
    auto handed = std::make_shared<std::function<void(const CertificateVerdict&)>>(std::move(done));
    const std::string host = certificate.host;
    try {
        platform::sys::StartThread([judge, certificate = std::move(certificate), handed]() mutable {
            (*handed)((*judge)(certificate));
            // Nothing of the judgment runs once it is counted out: the program may be ending.
            *handed = nullptr;
            judge.reset();
            OPENSSL_thread_stop(); // the judgment's TLS library state for this thread, before the program may end
            EndJudgment();
        }).detach();
    } catch (const std::system_error& e) {
        // Callers are signal handlers of the engine that let no exception through: the page fails instead.
        EndJudgment();
        const std::string reason = "server " + host + ": the certificate could not be judged (" + e.what() + ")";
        LogRefusal(reason);
        if (*handed)
            (*handed)({false, reason});
    }
    return true;
}

bool WaitForJudgments(std::chrono::milliseconds bound) {
    std::unique_lock hold(Judgments().lock);
    Judgments().ending = true;
    return Judgments().ended.wait_for(hold, bound, [] { return Judgments().judgments == 0; });
}

void CertificateFoundRevoked(const std::string& fingerprint) {
    EndTunnelsPresenting(fingerprint);
}

void SetRefusalLog(std::function<void(const std::string&)> log) {
    std::lock_guard guard(Refusals().lock);
    Refusals().log = std::move(log);
}

void LogRefusal(const std::string& text) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard guard(Refusals().lock);
        if (Refusals().said.count(text))
            return;
        if (Refusals().said.size() >= kMaxLoggedRefusals)
            Refusals().said.erase(Refusals().said.begin());
        Refusals().said.insert(text);
        log = Refusals().log;
    }
    if (log)
        log(text);
    else
        std::fprintf(stderr, "[WebCertificate] %s\n", text.c_str());
}

} // namespace web
