// The judgments of certificates run on threads of their own, which the program's end waits for: a judgment
// counts until its verdict has been handed on, and leaves nothing of the TLS library's on a caller's thread.

#include "platform/web/CertificateJudge.h"

#include <openssl/err.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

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

// A caller of a judgment on its own thread that goes on after it, as a tunnel's does, and ends only as the process
// ends.
struct Caller {
    std::mutex lock;
    std::condition_variable changed;
    bool judged{false};
    bool ending{false};
    std::thread thread;
};
Caller& TheCaller() {
    static auto* held = new Caller;
    return *held;
}

void EndTheCaller() {
    Caller& caller = TheCaller();
    {
        std::lock_guard hold(caller.lock);
        caller.ending = true;
    }
    caller.changed.notify_all();
    if (caller.thread.joinable())
        caller.thread.join();
}

int RunACallerThatEndsAfterTheTlsLibrary() {
    // Registered before the TLS library starts (with the judgment), so run after the library's own exit handler.
    std::atexit(&EndTheCaller);
    web::SetCertificateJudge([](const web::ServerCertificate&) {
        ERR_set_mark(); // as parsing a certificate does: the library's error state for this thread
        ERR_pop_to_mark();
        return web::CertificateVerdict{true, {}};
    });
    Caller& caller = TheCaller();
    caller.thread = std::thread([&caller] {
        const bool accepted = web::JudgeNow({"site.test", {}, false, true}).accepted;
        std::unique_lock hold(caller.lock);
        caller.judged = accepted;
        caller.changed.notify_all();
        caller.changed.wait(hold, [&] { return caller.ending; });
    });
    std::unique_lock hold(caller.lock);
    if (!caller.changed.wait_for(hold, std::chrono::seconds(10), [&] { return caller.judged; }))
        return 1;
    hold.unlock();
    return web::WaitForJudgments(std::chrono::seconds(10)) ? 0 : 2;
}

// What the judgment left of the TLS library on its caller's thread would be lost when the thread ends after the
// library's exit handler, and the sanitizer builds' leak check at the end would find it.
TEST(CertificateJudgeTest, AJudgmentLeavesNothingOfTheTlsLibraryOnAThreadThatEndsWithTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a process of its own, in which the library starts late
    EXPECT_EXIT(std::exit(RunACallerThatEndsAfterTheTlsLibrary()), ::testing::ExitedWithCode(0), "");
}

} // namespace

} // namespace certificate_judge_test
