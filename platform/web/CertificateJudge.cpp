#include "platform/web/CertificateJudge.h"

#include "platform/sys/Thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace web {

namespace {

std::mutex g_judgeLock;
std::shared_ptr<const CertificateJudge> g_judge;

std::shared_ptr<const CertificateJudge> CurrentJudge() {
    std::lock_guard guard(g_judgeLock);
    return g_judge;
}

// Never destroyed: a judgment that outlives the wait at the program's end still counts itself out.
struct Running {
    std::mutex lock;
    std::condition_variable ended;
    int judgments{0};
};
Running& Judgments() {
    static auto* held = new Running;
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
    std::lock_guard guard(g_judgeLock);
    g_judge = std::move(held);
}

bool HasCertificateJudge() {
    return CurrentJudge() != nullptr;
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
    try {
        platform::sys::StartThread([judge, certificate = std::move(certificate), done = std::move(done)]() mutable {
            done((*judge)(certificate));
            // Nothing of the judgment runs once it is counted out: the program may be ending.
            done = nullptr;
            judge.reset();
            EndJudgment();
        }).detach();
    } catch (const std::system_error&) {
        EndJudgment();
        throw;
    }
    return true;
}

bool WaitForJudgments(std::chrono::milliseconds bound) {
    std::unique_lock hold(Judgments().lock);
    return Judgments().ended.wait_for(hold, bound, [] { return Judgments().judgments == 0; });
}

} // namespace web
