// The judgments of certificates run on threads of their own, which the program's end waits for: a judgment
// counts until its verdict has been handed on.

#include "platform/web/CertificateJudge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace certificate_judge_test {

namespace {

TEST(CertificateJudgeTest, TheEndWaitsForAJudgmentUntilItsVerdictHasBeenHandedOn) {
    std::mutex lock;
    std::condition_variable changed;
    bool judging = false;
    bool letGo = false;
    web::SetCertificateJudge([&](const web::ServerCertificate&) {
        std::unique_lock hold(lock);
        judging = true;
        changed.notify_all();
        changed.wait(hold, [&] { return letGo; });
        return web::CertificateVerdict{true, {}};
    });
    bool handedOn = false; // read only once the wait has seen the judgment end
    ASSERT_TRUE(web::JudgeCertificate({"site.test", {}, true},
                                      [&](const web::CertificateVerdict& verdict) { handedOn = verdict.accepted; }));
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return judging; }));
    }
    EXPECT_FALSE(web::WaitForJudgments(std::chrono::milliseconds(20)));
    {
        std::lock_guard hold(lock);
        letGo = true;
        changed.notify_all();
    }
    EXPECT_TRUE(web::WaitForJudgments(std::chrono::seconds(10)));
    EXPECT_TRUE(handedOn);
    web::SetCertificateJudge({});
    EXPECT_TRUE(web::WaitForJudgments(std::chrono::milliseconds(0)));
}

} // namespace

} // namespace certificate_judge_test
