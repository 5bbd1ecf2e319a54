// Member and trade logins: the bodies in the server's member order, the reply parsers, every login way
// against the test server over the Fenwa connection, the "90085" retry and its bound, and HttpLogin.

#include <gtest/gtest.h>

#include "app/Md5.h"
#include "net/VXPHelper.h"
#include "tests/net/RequestTestSupport.h"
#include "tools/testserver/MemberDesk.h"

#include <rapidjson/document.h>

#include <fstream>

using namespace reqtest;

namespace vxp_helper_test {

namespace {

// The authority list mixes a proper entry, one whose "mid" is no number, and a bare 5 that is no
// object. A parser must get past the odd ones and still accept the login.
constexpr const char* kSuccess = R"({"code":"00000","mem":"M7","token":"tok-7","uid":"U7","tavrin_token":"svc-7",)"
                                 R"("authority":[{"mid":"3","push":"Y"},{"mid":"x","push":"Z"},5]})";

// rapidjson keeps members in the order of the text, so the result shows the order on the wire.
// Text that is not a JSON object gives an empty list, which matches none of the expected ones.
std::vector<std::string> MemberNames(const CString& body) {
    rapidjson::Document document;
    const std::string text = Utf8(body);
    document.Parse(text.c_str());
    std::vector<std::string> names;
    if (document.IsObject())
        for (const auto& member : document.GetObject())
            names.emplace_back(member.name.GetString());
    return names;
}

std::string Member(const CString& body, const char* name) {
    rapidjson::Document document;
    const std::string text = Utf8(body);
    document.Parse(text.c_str());
    return document.IsObject() && document.HasMember(name) ? document[name].GetString() : "<none>";
}

class LoginBodyTest : public RequestTest {};

TEST_F(LoginBodyTest, MembersGoInTheServersOrder) {
    using Names = std::vector<std::string>;
    const Names device = {"pid",        "app_key",   "app_ver",     "platform",  "device",      "hid",          "type",
                          "uid",        "acc",       "platform_os", "conn_type", "device_mode", "app_ver_name", "name",
                          "first_name", "last_name", "sex",         "email",     "age",         "pic"};
    // The first list is taken by value, so device and tp stay unchanged and can be extended
    // several times.
    auto with = [](Names names, Names more) {
        names.insert(names.end(), more.begin(), more.end());
        return names;
    };
    // The trade order is a list of its own and not an extension of device: here "app_ver_name"
    // follows "app_ver" directly, while device has it after "device_mode".
    const Names tp = {"pid",         "app_key", "app_ver",    "app_ver_name", "platform",    "device",
                      "hid",         "type",    "uid",        "acc",          "platform_os", "conn_type",
                      "device_mode", "name",    "first_name", "last_name",    "sex",         "email",
                      "age",         "pic",     "gsn",        "rsn",          "ip"};
    const struct {
        const char* what;
        CString body;
        Names names;
    } cases[] = {
        {"password",
         BuildLoginBody(L"0912", L"secret").Text(),
         {"type", "pid", "app_key", "app_ver", "platform", "device", "hid", "acc", "upw", "grade", "device_mode",
          "app_ver_name", "conn_type", "platform_os"}},
        {"send code",
         BuildSendOtpBody(L"0912").Text(),
         {"pid", "app_key", "app_ver", "platform", "device", "hid", "mobile", "platform_os"}},
        {"code login",
         BuildOtpLoginBody(L"U1", L"123456").Text(),
         {"pid", "app_key", "app_ver", "platform", "device", "hid", "type", "uid", "platform_os", "conn_type",
          "device_mode", "app_ver_name", "otp", "name", "gsn", "rsn", "ip", "mac", "ua"}},
        {"device confirmation", BuildConfirmLoginBody().Text(), with(device, {"gsn", "rsn", "ip", "mac"})},
        {"device trial", BuildTryLoginBody(L"K", L"20250102090503").Text(),
         with(device, {"gsn", "rsn", "ip", "kid", "ktime", "ak"})},
        {"trade", BuildTPLoginBody(L"U1", L"A1").Text(), tp},
        {"retry", BuildLoginRetryBody(L"U1", L"A1", L"K", L"T").Text(), with(tp, {"kid", "ktime", "ak"})},
        {"https",
         platform::FromUtf8(BuildHttpLoginBody(L"U1", L"A1")),
         {"type", "pid", "app_key", "app_ver", "platform", "device", "hid", "uid", "acc", "device_mode", "app_ver_name",
          "conn_type", "platform_os", "gsn", "rsn"}},
    };
    // Whole lists are compared, so a missing, additional or moved member fails the case.
    for (const auto& c : cases)
        EXPECT_EQ(MemberNames(c.body), c.names) << c.what;
}

TEST_F(LoginBodyTest, PasswordGoesOnlyAsItsDigestAndTheFenwaIdCarriesTheUuid) {
    const CString body = BuildLoginBody(L"0912", L"secret").Text();
    EXPECT_EQ(Member(body, "upw"), Utf8(Sha512Base64(L"secret")));
    // SHA-512 gives 64 bytes, and Base64 turns them into 22 groups of 4 characters, 88 in all.
    EXPECT_EQ(Member(body, "upw").size(), 88u);
    EXPECT_EQ(body.Find(L"secret"), -1);
    EXPECT_EQ(Member(body, "hid"), "0A1B2C3D4E5F4C4C454400313510");
    // The trade login introduces the adapter address alone, and "type" follows the product.
    EXPECT_EQ(Member(BuildTPLoginBody(L"U", L"A").Text(), "hid"), "0A1B2C3D4E5F");
    EXPECT_EQ(Member(BuildTPLoginBody(L"U", L"A").Text(), "type"), "SEC");
    // The product is read when a body is built, so the change shows in the next BuildTPLoginBody
    // call.
    GetRequestIdentity().productId = L"QVN";
    EXPECT_EQ(Member(BuildTPLoginBody(L"U", L"A").Text(), "type"), "MOB");
}

// The last four characters of "20250102090503" are "0503", so with kid "K1" the digested text is
// "K10503". The retry body must carry the same digest as "ak".
TEST_F(LoginBodyTest, KeyAnswerIsTheDigestOfKidAndTheLastFourOfKtime) {
    EXPECT_EQ(Utf8(MakeKeyAnswer(L"K1", L"20250102090503")), Md5Hex("K10503"));
    EXPECT_EQ(Member(BuildLoginRetryBody(L"U", L"A", L"K1", L"20250102090503").Text(), "ak"), Md5Hex("K10503"));
}

TEST_F(LoginBodyTest, TraceTextHidesEverySecret) {
    // The three bodies together hold each kind of secret: the password digest, the SMS code, the
    // account and the key answer. The digest counts as a secret as much as the password, because
    // it is what the login sends.
    const CString traced = BuildLoginBody(L"0912345678", L"secret").TraceText() +
                           BuildOtpLoginBody(L"U1", L"654321").TraceText() +
                           BuildLoginRetryBody(L"U1", L"0912345678", L"K", L"T").TraceText();
    for (const CString& secret :
         {Sha512Base64(L"secret"), CString(L"654321"), CString(L"0912345678"), MakeKeyAnswer(L"K", L"T")})
        EXPECT_EQ(traced.Find(secret), -1) << Utf8(secret);
}

class LoginReplyTest : public RequestTest {};

// The error text is preset to the plain failure text, which is why it is expected even on success.
// Code and message are shown together only when the reply has both; a reply with code "00000" but
// no token fails and shows its message alone.
TEST_F(LoginReplyTest, ParseLoginReplyCases) {
    const struct {
        const char* reply;
        bool ok;
        const wchar_t* error;
    } cases[] = {
        {"not json", false, L"登入失敗"},
        {R"({"code":"91001","message":"帳號錯誤"})", false, L"登入失敗\n錯誤代碼為：91001\n錯誤訊息為：帳號錯誤"},
        {R"({"code":"91001"})", false, L"登入失敗"},
        {R"({"code":"00000","mem":"M","uid":"U","message":"no token"})", false, L"no token"},
        {R"({"code":"00000","mem":"M","uid":"U"})", false, L"登入失敗"},
        // Without a code the members decide.
        {R"({"mem":"M","token":"T","uid":"U"})", true, L"登入失敗"},
        {R"({"mem":"M","uid":"U"})", false, L"登入失敗"},
        {kSuccess, true, L"登入失敗"},
    };
    for (const auto& c : cases) {
        CString error;
        EXPECT_EQ(ParseLoginReply(c.reply, error), c.ok) << c.reply;
        EXPECT_EQ(error, c.error) << c.reply;
    }
    // These values come from kSuccess, which must therefore stay the last case: an earlier
    // accepted reply leaves "M", "T" and "U" behind.
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    EXPECT_EQ(vxp.memberId, L"M7");
    EXPECT_EQ(vxp.memberToken, L"tok-7");
    EXPECT_EQ(vxp.memberUid, L"U7");
    EXPECT_EQ(vxp.memberServiceToken, L"svc-7");
    EXPECT_EQ(vxp.authority.at(3), L"Y");
    // The "mid" of "x" is no number and ends up under key 0.
    EXPECT_EQ(vxp.authority.at(0), L"Z");
}

TEST_F(LoginReplyTest, CodeLoginAddsTheFixedAuthorityAndSendOtpIsRefusedOnlyByACode) {
    CString error;
    ASSERT_TRUE(ParseOtpLoginReply(kSuccess, error));
    // A reference to the shared map, so the checks after the second parse see the new content
    // without fetching it again.
    auto& authority = VXP::GetVXPInfo().authority;
    for (int key = 7; key <= 13; ++key)
        EXPECT_EQ(authority.at(key), L"C") << key;
    // The fixed authority depends on the product: under this one key 11 becomes "D", while key 10
    // stays "C".
    GetRequestIdentity().productId = L"QVN";
    ASSERT_TRUE(ParseOtpLoginReply(kSuccess, error));
    EXPECT_EQ(authority.at(10), L"C");
    EXPECT_EQ(authority.at(11), L"D");

    // An accepted send needs no code: {} and a numeric code pass, and only a text code other than
    // "00000" or a reply that is no object is refused.
    EXPECT_TRUE(ParseSendOtpReply(R"({"code":"00000"})", error));
    EXPECT_TRUE(ParseSendOtpReply(R"({})", error));
    EXPECT_TRUE(ParseSendOtpReply(R"({"code":5})", error));
    EXPECT_FALSE(ParseSendOtpReply("[]", error));
    EXPECT_FALSE(ParseSendOtpReply(R"({"code":"92000","message":"m"})", error));
    EXPECT_EQ(error, L"登入失敗\n錯誤代碼為：92000\n錯誤訊息為：m");
}

// A refusal here is a step of the device login and not its end. kid and ktime have to be filled
// although the result is false, because TCPTryLogin needs them to build its answer.
TEST_F(LoginReplyTest, RefusedConfirmationHandsBackTheKey) {
    CString ktime, kid, message;
    EXPECT_FALSE(ParseConfirmLoginReply(R"({"code":"93000","message":"new device","kid":"K","ktime":"KT"})", ktime, kid,
                                        message));
    EXPECT_EQ(kid, L"K");
    EXPECT_EQ(ktime, L"KT");
    EXPECT_EQ(message, L"new device");
    // Without a code the members decide.
    EXPECT_TRUE(ParseConfirmLoginReply(R"({"mem":"M","token":"T","uid":"U"})", ktime, kid, message));
}

TEST_F(LoginReplyTest, NothingIsSentWithoutAFenwaConnection) {
    CString error;
    EXPECT_FALSE(VXPHelper::TCPLogin(L"a", L"p", error));
    EXPECT_EQ(error, L"連線登入失敗，請稍後再試。");
    EXPECT_FALSE(VXPHelper::TCPSendOtp(L"0912", error));
    EXPECT_EQ(error, L"連線失敗，請稍後再試。");
    CString kid, ktime, device;
    EXPECT_FALSE(VXPHelper::TCPConfirmLogin(error, kid, ktime, device));
    EXPECT_EQ(error, L"連線登入失敗，請稍後再試。");
    // Unlike the other ways, the trade login leaves the caller's text as it was when there is no
    // connection.
    error = L"unchanged";
    EXPECT_FALSE(VXPHelper::TCPTPLogin(L"u", L"a", error));
    EXPECT_EQ(error, L"unchanged");
}

TEST_F(LoginReplyTest, HttpLoginPostsTheBodyAndParsesTheReply) {
    HttpRecorder http;
    http.Install();
    CString error;
    // Without a base URL the login fails before anything is posted.
    EXPECT_FALSE(HttpLogin(L"U1", L"A1", error));
    EXPECT_TRUE(http.posts.empty());

    // The entry carries a suffix after a semicolon, which must not reach the address: the post
    // goes to the host followed directly by "/v2/login".
    VXP::GetVXPInfo().baseUrls = {L"https://api.example.test;1"};
    http.replies["/v2/login"] = {kSuccess};
    EXPECT_TRUE(HttpLogin(L"U1", L"A1", error));
    ASSERT_EQ(http.posts.size(), 1u);
    EXPECT_EQ(http.posts[0].url, "https://api.example.test/v2/login");
    EXPECT_EQ(http.posts[0].body, BuildHttpLoginBody(L"U1", L"A1"));
    EXPECT_EQ(VXP::GetVXPInfo().memberId, L"M7");
}

// Every login way against the test server; `checking`: a server that checks what a user proves, the SMS
// code sent to the number (into the inbox, the user's phone), the answer to the trial key and the known
// member's password.
class LoginServerTest : public RequestTest {
protected:
    // The initializer uses inbox, which works because members are built in the order of their
    // declaration and not in the order written here. With checking the server gets the options
    // that make it verify codes, answers and the password; without it, the option list is empty.
    explicit LoginServerTest(bool checking = false)
        : server(checking ? std::vector<std::string>{"--sms-inbox", inbox, "--device-trial", "--member", "0922333444:Pw 7kQ"}
                          : std::vector<std::string>{}) {}
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a
    // connection that is up.
    void SetUp() override {
        RequestTest::SetUp();
        ASSERT_TRUE(server.Ready());
        ASSERT_TRUE(server.Connect());
    }
    // Keep phone, inbox and server in this order. The inbox path is made from the folder and the
    // server is started with that path; at the end the server is destroyed first, while the folder
    // still exists.
    TempFolder phone;
    std::string inbox{phone / "sms.txt"};
    ServerConnections server;
};

// This server was started without the checking options, so a made-up password, code and key are
// accepted. What is tested is that each way sends a request the server takes and stores the values
// from its reply.
TEST_F(LoginServerTest, EachWaySucceedsWithTheServersValues) {
    CString error;
    EXPECT_TRUE(VXPHelper::TCPLogin(L"0912345678", L"secret", error));
    EXPECT_EQ(VXP::GetVXPInfo().memberId, L"M000001");
    EXPECT_EQ(VXP::GetVXPInfo().memberToken, L"test-member-token");
    EXPECT_TRUE(VXPHelper::TCPSendOtp(L"0912345678", error));
    EXPECT_TRUE(VXPHelper::TCPOtpLogin(L"U000001", L"123456", error));
    EXPECT_EQ(VXP::GetVXPInfo().authority.at(12), L"C");
    CString kid, ktime, device;
    EXPECT_TRUE(VXPHelper::TCPConfirmLogin(error, kid, ktime, device));
    // The confirmation also hands back the device id, which must be the same hardware id that the
    // identity reports.
    EXPECT_EQ(device, GetRequestIdentity().FenwaHardwareId());
    EXPECT_TRUE(VXPHelper::TCPTryLogin(error, L"K", L"20250102090503"));
    EXPECT_TRUE(VXPHelper::TCPTPLogin(L"U000001", L"A1", error));
}

TEST_F(LoginServerTest, EachWayFailsWithTheServersCode) {
    // Each number is the api of the request that the login beside it sends. It has to match,
    // because the fault is ordered for that api alone and the login would otherwise succeed.
    const struct {
        int api;
        std::function<bool(CString&)> login;
    } ways[] = {
        {139, [](CString& e) { return VXPHelper::TCPLogin(L"a", L"p", e); }},
        {102, [](CString& e) { return VXPHelper::TCPSendOtp(L"0912", e); }},
        {142, [](CString& e) { return VXPHelper::TCPOtpLogin(L"u", L"1", e); }},
        {141, [](CString& e) { return VXPHelper::TCPTryLogin(e, L"k", L"t"); }},
        {104, [](CString& e) { return VXPHelper::TCPTPLogin(L"u", L"a", e); }},
    };
    for (const auto& way : ways) {
        ASSERT_EQ(server.server->Order("fault error 91234 api=" + std::to_string(way.api)), "ok");
        CString error;
        EXPECT_FALSE(way.login(error)) << way.api;
        EXPECT_EQ(error, L"登入失敗\n錯誤代碼為：91234\n錯誤訊息為：fault order") << way.api;
    }
}

// The refused confirmation yields kid and ktime, and the trial login is called with exactly these
// two. This is the order a real device login needs.
TEST_F(LoginServerTest, DeviceLoginGoesOnWithTheServersKey) {
    server.Answer(140, 1, R"({"code":"93001","message":"confirm","kid":"K9","ktime":"20250102093000"})");
    CString error, kid, ktime, device;
    EXPECT_FALSE(VXPHelper::TCPConfirmLogin(error, kid, ktime, device));
    ASSERT_EQ(kid, L"K9");
    ASSERT_EQ(ktime, L"20250102093000");
    EXPECT_TRUE(VXPHelper::TCPTryLogin(error, kid, ktime));
}

class CheckingServerTest : public LoginServerTest {
protected:
    CheckingServerTest() : LoginServerTest(true) {}
    // The inbox holds pairs of number and code, with later messages further down, so the last
    // match is the newest code. The result is empty if nothing was sent to the number.
    std::string LastCodeSentTo(const std::string& mobile) const {
        std::ifstream in(inbox);
        std::string number, code, last;
        while (in >> number >> code)
            if (number == mobile)
                last = code;
        return last;
    }
};

TEST_F(CheckingServerTest, OnlyTheLastCodeSentToTheNumberSignsInAndOnlyOnce) {
    CString error;
    ASSERT_TRUE(VXPHelper::TCPSendOtp(L"0912345678", error));
    const std::string first = LastCodeSentTo("0912345678");
    // Stops early if the inbox gave nothing, since the attempts below would then run with empty
    // codes.
    ASSERT_EQ(first.size(), 8u);
    ASSERT_TRUE(VXPHelper::TCPSendOtp(L"0912345678", error));
    const std::string code = LastCodeSentTo("0912345678");
    const CString wide(code.c_str());
    // The attempts run in this order against one server and depend on it. The three wrong ones
    // come first and must not use up the valid code; the fourth signs in with it, and the fifth
    // repeats the fourth to show that it works once.
    const struct {
        const wchar_t* number;
        CString code;
        bool signsIn;
    } tries[] = {
        {L"0912345678", L"12345678", false},
        {L"0999999999", wide, false},                                  // another number
        {L"0912345678", CString(first.c_str()), false},                // replaced by the second
        {L"0912345678", wide, true},
        {L"0912345678", wide, false},                                  // used up
    };
    for (const auto& attempt : tries) {
        EXPECT_EQ(VXPHelper::TCPOtpLogin(attempt.number, attempt.code, error), attempt.signsIn)
            << platform::ToUtf8(attempt.number).View() << " " << platform::ToUtf8(attempt.code).View();
        if (!attempt.signsIn) {
            EXPECT_NE(error.Find(L"驗證碼錯誤或已失效"), -1) << platform::ToUtf8(error).View();
        }
    }
}

// The answer is a digest of kid and the last four characters of ktime, so a foreign time stamp
// gives a wrong answer even with the right kid. The failed attempt must not spend the key, because
// the next line succeeds with it.
TEST_F(CheckingServerTest, TheDeviceSignsInWithTheAnswerToTheServersKey) {
    CString error, kid, ktime, device;
    EXPECT_FALSE(VXPHelper::TCPConfirmLogin(error, kid, ktime, device));
    EXPECT_EQ(kid, CString(testserver::MemberDesk::kTrialKid));
    EXPECT_FALSE(VXPHelper::TCPTryLogin(error, kid, L"20261201093418")) << "an answer to another key";
    EXPECT_TRUE(VXPHelper::TCPTryLogin(error, kid, ktime)) << platform::ToUtf8(error).View();
}

TEST_F(CheckingServerTest, OnlyTheKnownMembersPasswordSignsIn) {
    // The refused rows differ from the good one in a single point each: the case of one letter,
    // the last digit of the account, or an empty password. The good row comes last, so it also
    // shows that earlier failures do not lock the account.
    const struct {
        const wchar_t* account;
        const wchar_t* password;
        bool signsIn;
    } tries[] = {
        {L"0922333444", L"Pw 7kq", false},
        {L"0922333445", L"Pw 7kQ", false},
        {L"0922333444", L"", false},
        {L"0922333444", L"Pw 7kQ", true},
    };
    for (const auto& attempt : tries) {
        CString error;
        EXPECT_EQ(VXPHelper::TCPLogin(attempt.account, attempt.password, error), attempt.signsIn)
            << platform::ToUtf8(attempt.account).View() << " " << platform::ToUtf8(attempt.password).View();
        if (!attempt.signsIn) {
            EXPECT_NE(error.Find(L"帳號或密碼錯誤"), -1) << platform::ToUtf8(error).View();
        }
    }
    // Only the last attempt signs in, so the token stored here comes from it.
    EXPECT_EQ(VXP::GetVXPInfo().memberToken, L"test-member-token");
}

TEST_F(LoginServerTest, RetryWithKeyFollowsAndIsBounded) {
    VXP::GetVXPInfo().account = L"0912345678";
    // The login itself goes to api 139, which answers "90085" with a key. The client must then
    // send the retry body to api 138 by itself, and the member id "M-RETRY" proves that the stored
    // values came from that second reply.
    server.Answer(139, 4, R"({"code":"90085","kid":"K1","ktime":"20250102090503"})");
    server.Answer(138, 1, R"({"code":"00000","mem":"M-RETRY","token":"t","uid":"u"})");
    CString error;
    EXPECT_TRUE(VXPHelper::TCPLogin(L"0912345678", L"secret", error));
    EXPECT_EQ(VXP::GetVXPInfo().memberId, L"M-RETRY");

    // A server that keeps answering "90085" gets a bounded number of retries, then the login fails.
    server.Answer(138, 1, R"({"code":"90085","kid":"K1","ktime":"20250102090503"})");
    // The server's request count is a running total that already includes the first login, so only
    // the difference between two readings counts.
    const std::string before = server.server->Order("stats");
    EXPECT_FALSE(VXPHelper::TCPLogin(L"0912345678", L"secret", error));
    EXPECT_EQ(error, L"登入失敗");
    const std::string after = server.server->Order("stats");
    // Skips the 9 characters of "requests=" and reads the number after them; stol stops at the
    // first character that is no digit.
    auto requests = [](const std::string& stats) { return std::stol(stats.substr(stats.find("requests=") + 9)); };
    // One request for the login at api 139, which still answers "90085", plus the allowed retries
    // at api 138.
    EXPECT_EQ(requests(after) - requests(before), 1 + kMaxLoginRetries);
}

TEST_F(LoginServerTest, ATransportFailureTellsTheUserTheConnectionsText) {
    // The SMS sign-in starts from its own refusal text; a broken exchange must not pass for a wrong code.
    const struct {
        std::string fault;
        std::function<bool(CString&)> login;
        const wchar_t* text;
    } cases[] = {
        {"bad-magic api=139", [](CString& e) { return VXPHelper::TCPLogin(L"a", L"p", e); }, L"封包接收失敗"},
        {"bad-body api=142", [](CString& e) { return VXPHelper::TCPOtpLogin(L"u", L"1", e); }, L"封包接收失敗"},
        {"bad-magic api=102", [](CString& e) { return VXPHelper::TCPSendOtp(L"0912", e); }, L"封包接收失敗"},
        {"bad-magic api=141", [](CString& e) { return VXPHelper::TCPTryLogin(e, L"k", L"t"); }, L"封包接收失敗"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(server.server->Order("fault " + c.fault), "ok");
        // Presets the text for a wrong SMS code, as the sign-in does. Each way has to replace it
        // with the connection's text, or the user would be asked to type the code again.
        CString error = L"簡訊驗證碼有誤，請重新輸入";
        EXPECT_FALSE(c.login(error)) << c.fault;
        EXPECT_EQ(error, c.text) << c.fault << ": " << platform::ToUtf8(error).View();
        // Without a new connection the next case would fail for lack of one and show a different
        // text, before its own fault could take effect.
        if (!FenwaReady()) { // a broken exchange may have closed the connection
            ASSERT_TRUE(server.Connect()) << c.fault;
        }
    }
}

} // namespace

} // namespace vxp_helper_test
