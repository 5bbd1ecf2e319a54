// A full login run with the login trace on, against the test server: the application log shows the
// traced requests and holds no password, digest, one-time code, key answer, account or token.

#include <gtest/gtest.h>

#include "app/Log_File.h"
#include "net/UsageTimeRequests.h"
#include "net/VXPHelper.h"
#include "tests/net/RegistryLog.h"
#include "tests/net/RequestTestSupport.h"

#include <fstream>

using namespace reqtest;

namespace login_log_test {

namespace {

// Every line the registry log has written, message and error files alike.
std::wstring ReadWholeLog() {
    // The log is written behind the caller's back, so reading before this wait could miss the last
    // lines.
    CSingletonManager::GetInstance()->log->WaitUntilWritten();
    std::wstring text;
    for (const auto& entry : std::filesystem::directory_iterator(StartRegistryLog() / "Log")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // Starts at 2 to skip the byte-order mark, then joins two bytes, low byte first: 0x41 0x00
        // becomes 'A'. The bound i + 1 drops an odd last byte instead of reading past the end.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text;
}

class LoginLogTest : public RequestTest {
protected:
    // The trace switch is not tied to this object, so it is turned off here before later tests in
    // the same process run.
    void TearDown() override {
        SetLoginTraceEnabled(false);
        RequestTest::TearDown();
    }
};

TEST_F(LoginLogTest, AFullLoginRunLeavesNoSecretInTheLog) {
    // The log has to be running before the trace is on and the first request goes out; otherwise
    // the searches at the end would have nothing to look through.
    StartRegistryLog();
    SetLoginTraceEnabled(true);
    ServerConnections server;
    ASSERT_TRUE(server.Ready());
    ASSERT_TRUE(server.Connect());
    VXP::GetVXPInfo().account = L"0912345678";
    const CString password = L"pass-W0rd!";
    const CString otp = L"654321";
    const CString kid = L"KID77";
    const CString ktime = L"20250102093015";

    CString error;
    // The reply carries the same kid and ktime as the constants above, so the key answer computed
    // for the search below matches the values the server handed out.
    server.Answer(139, 4, R"({"code":"90085","kid":"KID77","ktime":"20250102093015"})");
    EXPECT_TRUE(VXPHelper::TCPLogin(L"0912345678", password, error));
    EXPECT_TRUE(VXPHelper::TCPSendOtp(L"0912345678", error));
    EXPECT_TRUE(VXPHelper::TCPOtpLogin(L"U000001", otp, error));
    CString confirmKid, confirmKtime, device;
    EXPECT_TRUE(VXPHelper::TCPConfirmLogin(error, confirmKid, confirmKtime, device));
    EXPECT_TRUE(VXPHelper::TCPTryLogin(error, kid, ktime));
    EXPECT_TRUE(VXPHelper::TCPTPLogin(L"U000001", L"0912345678", error));
    CStringA reply;
    EXPECT_EQ(TCPGetPortfolio(L"G1", reply), 1);
    EXPECT_EQ(TCPSetPortfolio(LR"(,"list":[]})", reply), 1);
    EXPECT_EQ(TCPPostUseTime(L"2025-01-02 09:00:00", L"2025-01-02 10:00:00", CString()), 1);

    const std::wstring log = ReadWholeLog();
    // These lines must be present first: with an empty log, the search for secrets would pass
    // without proving a thing.
    for (const wchar_t* traced : {L"[Login]VXPHelper::TCPLogin LOGIN:", L"[Login]VXPHelper::TCPOtpLogin LOGIN:",
                                  L"[Login]VXPHelper::TCPTryLogin LOGIN:", L"[Login]VXPHelper::TCPTPLogin LOGIN:",
                                  L"TCPGetPortfolio(Send):", L"TCPSetPortfolio(Receive):"})
        EXPECT_NE(log.find(traced), std::wstring::npos) << Utf8(traced);
    // Derived values are searched for as well as the typed ones: the password's digest and the
    // answer made from kid and ktime would give away as much. The two tokens are not set anywhere
    // in this test.
    const CString secrets[] = {password,
                               Sha512Base64(password),
                               otp,
                               MakeKeyAnswer(kid, ktime),
                               L"0912345678",
                               L"test-member-token",
                               L"test-service-token"};
    for (const CString& secret : secrets)
        EXPECT_EQ(log.find(secret.GetString()), std::wstring::npos) << Utf8(secret);
}

} // namespace

} // namespace login_log_test
