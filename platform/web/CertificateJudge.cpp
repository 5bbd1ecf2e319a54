#include "platform/web/CertificateJudge.h"

#include "platform/sys/Thread.h"

#include <memory>
#include <mutex>
#include <utility>

namespace web {

namespace {

std::mutex g_judgeLock;
std::shared_ptr<const CertificateJudge> g_judge;

std::shared_ptr<const CertificateJudge> CurrentJudge() {
    std::lock_guard guard(g_judgeLock);
    return g_judge;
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
    platform::sys::StartThread([judge, certificate = std::move(certificate), done = std::move(done)] {
        done((*judge)(certificate));
    }).detach();
    return true;
}

} // namespace web
