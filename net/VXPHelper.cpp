/*
 * Signs the member in, by password, one-time code, device or third road, and stores what the
 * server returns in the VXP record. Each login builds a request body from the request identity,
 * sends it on the Fenwa connection or, for HttpLogin, over HTTPS, and hands the reply to a parser.
 * The parsers share one prologue that sorts replies into unreadable, refused and accepted, and
 * accepted logins end in StoreMember. A device login takes two calls: TCPConfirmLogin may be
 * refused with a kid and ktime, which TCPTryLogin then answers. ParseLoginReply can itself send a
 * further login when the server answers "90085".
 */
#include "net/VXPHelper.h"

#include "app/Log_File.h"
#include "app/Md5.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/base/Crt.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

constexpr const wchar_t* kNotConnectedLogin = L"連線登入失敗，請稍後再試。";
constexpr const wchar_t* kNotConnectedOtp = L"連線失敗，請稍後再試。";
constexpr const wchar_t* kLoginFailed = L"登入失敗";
constexpr const wchar_t* kSendFailed = L"發送失敗";
// Takes the code first and the message second, both as wide string pointers.
constexpr const wchar_t* kRefusedFormat = L"登入失敗\n錯誤代碼為：%s\n錯誤訊息為：%s";
// Sent as "gsn" and "rsn" by the try, TP and HTTP logins; the confirm and one-time-code logins
// send these members empty.
constexpr const wchar_t* kHelperZeros = L"00000000000000";

// Nested "90085" retries of the login running on this thread.
thread_local int t_retryDepth = 0;

// Unreadable leaves no members to look at, while a Refused document can still be searched for
// "message", "kid" and "ktime".
enum class LoginReplyStart { Unreadable, Refused, Accepted };

// The prologue every login reply shares: the reply must be a JSON object; a string "code" other than
// "00000" refuses it; a reply without a string "code" goes on to its members.
LoginReplyStart OpenLoginReply(const std::string& reply, rapidjson::Document& document, CString& code) {
    // Emptied first because callers compare the code afterwards: a reply without one must not show
    // the code of an earlier reply.
    code.Empty();
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return LoginReplyStart::Unreadable;
    // The code is handed out along with the verdict. "90085" comes back as Refused with code
    // "90085", which is how ParseLoginReply recognises the retry case.
    if (JsonGetString(document, "code", code) && code != L"00000")
        return LoginReplyStart::Refused;
    return LoginReplyStart::Accepted;
}

void Trace(const wchar_t* name, const CRequestBody& body) {
    // Checked first so that no trace text is built while tracing is off. The log gets TraceText,
    // not the Text that is sent.
    if (!IsLoginTraceEnabled())
        return;
    CString line;
    line.Format(L"%s LOGIN:%s", name, body.TraceText().GetString());
    WriteLoginLog(line);
}

// Sends the body on the Fenwa connection; false on any transport failure.
bool Exchange(const TCPOperation& operation, const CRequestBody& body, std::string& reply) {
    return ExchangeOnFenwa(operation, body.Text(), reply) == TCP_SUCCESS;
}

// The same for a sign-in the user waits on: a failed exchange leaves the connection's own text in `error`
// (or `fallback` for a result without one), so the user is told why instead of shown an empty box.
bool ExchangeTellingWhy(const TCPOperation& operation, const CRequestBody& body, std::string& reply, CString& error,
                        const wchar_t* fallback) {
    const int result = ExchangeOnFenwa(operation, body.Text(), reply);
    if (result == TCP_SUCCESS)
        return true;
    error = TCPErrorText(result);
    if (error.IsEmpty())
        error = fallback;
    return false;
}

// Steps C.2 (without the retry) for a refused code: the formatted text when the reply has a message.
void SetRefusal(const rapidjson::Document& document, const CString& code, CString& error) {
    // A refusal without a message leaves `error` alone, so the general text the parser put there
    // beforehand is what the user sees.
    CString message;
    if (JsonGetString(document, "message", message))
        error.Format(kRefusedFormat, code.GetString(), message.GetString());
}

// Steps C.3 to C.5: the member values of an accepted reply. False (with the reply's message, when it has
// one, in `error`) when a required member is missing.
bool StoreMember(const rapidjson::Document& document, CString& error) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    const std::pair<const char*, CString*> required[] = {
        {"mem", &vxp.memberId}, {"token", &vxp.memberToken}, {"uid", &vxp.memberUid}};
    for (const auto& [name, target] : required) {
        const auto member = document.FindMember(name);
        // Presence is what counts here: a member that exists with another type, such as a number,
        // passes the check but leaves the stored value unchanged.
        if (member == document.MemberEnd()) {
            CString message;
            if (JsonGetString(document, "message", message))
                error = message;
            return false;
        }
        if (member->value.IsString())
            JsonGetString(document, name, *target);
    }
    CString serviceToken;
    // Optional, unlike the three above: a reply without it keeps the service token already stored.
    if (JsonGetString(document, "tavrin_token", serviceToken))
        vxp.memberServiceToken = serviceToken;
    const auto authority = document.FindMember("authority");
    if (authority != document.MemberEnd() && authority->value.IsArray()) {
        for (const auto& element : authority->value.GetArray()) {
            if (!element.IsObject())
                continue;
            CString mid;
            CString push;
            JsonGetString(element, "mid", mid);
            JsonGetString(element, "push", push);
            // Entries are merged into the map, not replaced as a whole: mid "12" with push "C"
            // sets key 12, and keys the reply does not name keep their values. For a repeated mid
            // the last one wins, and a missing or non-numeric mid lands on key 0.
            vxp.authority[_wtoi(mid)] = push;
        }
    }
    return true;
}

// The fixed authority entries of a code or device login.
void AddFixedAuthority() {
    // Has to run after StoreMember, because it overwrites whatever the reply's "authority" gave
    // for keys 7 to 13. Keys 7 to 10 get "C"; keys 11 to 13 get "D" for product QVN and "C" for
    // any other.
    auto& authority = VXP::GetVXPInfo().authority;
    for (int key = 7; key <= 10; ++key)
        authority[key] = L"C";
    const wchar_t* tradeGrade = GetRequestIdentity().productId == L"QVN" ? L"D" : L"C";
    for (int key = 11; key <= 13; ++key)
        authority[key] = tradeGrade;
}

// The identity members every device body starts with.
CRequestBody DeviceBodyStart(const CString& fenwaHid) {
    // The hardware id is sent twice, as "hid" and as "uid", since a device login has no account to
    // name. Callers append "gsn", "rsn", "ip" and the members that differ between confirm and try.
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body;
    body.Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", fenwaHid)
        .Add(L"type", L"HW")
        .Add(L"uid", fenwaHid)
        .Add(L"acc", L"")
        .Add(L"platform_os", id.osText)
        .Add(L"conn_type", L"WIFI")
        .Add(L"device_mode", id.computerName)
        .Add(L"app_ver_name", id.versionName)
        .Add(L"name", L"")
        .Add(L"first_name", L"")
        .Add(L"last_name", L"")
        .Add(L"sex", L"")
        .Add(L"email", L"")
        .Add(L"age", L"")
        .Add(L"pic", L"");
    return body;
}

} // namespace

// Proves knowledge of the server's challenge: for kid "12" and ktime "20240131093015" the MD5 is
// taken over "123015", the kid followed by the last four characters of ktime. The text is narrowed
// to the ANSI code page before hashing, so the digest covers those bytes and not the UTF-16 ones.
CString MakeKeyAnswer(const CString& kid, const CString& ktime) {
    const CStringA bytes = platform::ToNarrow(kid + ktime.Right(4), CP_ACP);
    return platform::ToWide(Md5Hex(std::string(bytes.View())).c_str(), CP_UTF8);
}

// The password goes into the body only as the result of Sha512Base64, under "upw"; the plain text
// is not added.
CRequestBody BuildLoginBody(const CString& account, const CString& password) {
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body;
    body.Add(L"type", L"MOB")
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.FenwaHardwareId())
        .AddSecret(L"acc", account)
        .AddSecret(L"upw", Sha512Base64(password))
        .Add(L"grade", L"1")
        .Add(L"device_mode", id.computerName)
        .Add(L"app_ver_name", id.versionName)
        .Add(L"conn_type", L"WIFI")
        .Add(L"platform_os", id.osText);
    return body;
}

CRequestBody BuildSendOtpBody(const CString& mobile) {
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body;
    body.Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.FenwaHardwareId())
        .AddSecret(L"mobile", mobile)
        .Add(L"platform_os", id.osText);
    return body;
}

// Carries both ids: "hid" is the Fenwa form of the hardware id, while "mac" is the plain one.
CRequestBody BuildOtpLoginBody(const CString& uid, const CString& otp) {
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body;
    body.Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.FenwaHardwareId())
        .Add(L"type", L"MOB")
        .Add(L"uid", uid)
        .Add(L"platform_os", id.osText)
        .Add(L"conn_type", L"WIFI")
        .Add(L"device_mode", id.computerName)
        .Add(L"app_ver_name", id.versionName)
        .AddSecret(L"otp", otp)
        .Add(L"name", L"")
        .Add(L"gsn", L"")
        .Add(L"rsn", L"")
        .Add(L"ip", GetLocalIPAddress())
        .Add(L"mac", id.hardwareId)
        .Add(L"ua", L"");
    return body;
}

CRequestBody BuildConfirmLoginBody() {
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body = DeviceBodyStart(id.FenwaHardwareId());
    body.Add(L"gsn", L"").Add(L"rsn", L"").Add(L"ip", GetLocalIPAddress()).Add(L"mac", id.hardwareId);
    return body;
}

CRequestBody BuildTryLoginBody(const CString& kid, const CString& ktime) {
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body = DeviceBodyStart(id.FenwaHardwareId());
    body.Add(L"gsn", kHelperZeros)
        .Add(L"rsn", kHelperZeros)
        .Add(L"ip", GetLocalIPAddress())
        .Add(L"kid", kid)
        .Add(L"ktime", ktime)
        .AddSecret(L"ak", MakeKeyAnswer(kid, ktime));
    return body;
}

// Differs from the device bodies in sending the plain hardware id as "hid", not the Fenwa form.
// The "type" follows the product: "MOB" for QVN, "SEC" for the others.
CRequestBody BuildTPLoginBody(const CString& uid, const CString& account) {
    const RequestIdentity& id = GetRequestIdentity();
    CRequestBody body;
    body.Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"app_ver_name", id.versionName)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"type", id.productId == L"QVN" ? L"MOB" : L"SEC")
        .Add(L"uid", uid)
        .AddSecret(L"acc", account)
        .Add(L"platform_os", id.osText)
        .Add(L"conn_type", L"WIFI")
        .Add(L"device_mode", id.computerName)
        .Add(L"name", L"")
        .Add(L"first_name", L"")
        .Add(L"last_name", L"")
        .Add(L"sex", L"")
        .Add(L"email", L"")
        .Add(L"age", L"")
        .Add(L"pic", L"")
        .Add(L"gsn", kHelperZeros)
        .Add(L"rsn", kHelperZeros)
        .Add(L"ip", GetLocalIPAddress());
    return body;
}

// Repeats the TP login body and appends the challenge with its answer, so a change to
// BuildTPLoginBody also changes the retry.
CRequestBody BuildLoginRetryBody(const CString& uid, const CString& account, const CString& kid, const CString& ktime) {
    CRequestBody body = BuildTPLoginBody(uid, account);
    body.Add(L"kid", kid).Add(L"ktime", ktime).AddSecret(L"ak", MakeKeyAnswer(kid, ktime));
    return body;
}

// Written with the JSON writer, which escapes quotes and backslashes in the values. Unlike the
// Fenwa bodies, "platform", "device_mode" and "conn_type" are fixed texts here and do not come
// from the request identity.
std::string BuildHttpLoginBody(const CString& uid, const CString& account) {
    const RequestIdentity& id = GetRequestIdentity();
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto member = [&writer](const char* name, const CString& value) {
        const CStringA utf8 = platform::ToUtf8(value);
        writer.Key(name);
        writer.String(utf8.GetString(), static_cast<rapidjson::SizeType>(utf8.GetLength()));
    };
    writer.StartObject();
    member("type", L"SEC");
    member("pid", id.productId);
    member("app_key", id.applicationKey);
    member("app_ver", id.applicationVersion);
    member("platform", L"WINDOWS");
    member("device", L"PC");
    member("hid", id.hardwareId);
    member("uid", uid);
    member("acc", account);
    member("device_mode", L"Chrome");
    member("app_ver_name", id.versionName);
    member("conn_type", L"NET");
    member("platform_os", id.osText);
    member("gsn", kHelperZeros);
    member("rsn", kHelperZeros);
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

namespace VXPHelper {

// False covers a missing connection, a failed exchange and a refusal alike; `error` tells them
// apart. After true it still holds the text the parser started with, so callers must go by the
// return value.
bool TCPLogin(const CString& account, const CString& password, CString& error) {
    if (!FenwaReady()) {
        error = kNotConnectedLogin;
        return false;
    }
    const CRequestBody body = BuildLoginBody(account, password);
    Trace(L"VXPHelper::TCPLogin", body);
    std::string reply;
    if (!ExchangeTellingWhy(TCPOp::Login, body, reply, error, kNotConnectedLogin))
        return false;
    return ParseLoginReply(reply, error);
}

bool TCPSendOtp(const CString& mobile, CString& error) {
    if (!FenwaReady()) {
        error = kNotConnectedOtp;
        return false;
    }
    std::string reply;
    if (!ExchangeTellingWhy(TCPOp::SendOtp, BuildSendOtpBody(mobile), reply, error, kNotConnectedOtp))
        return false;
    return ParseSendOtpReply(reply, error);
}

// Its parser does not retry on "90085": here that code is an ordinary refusal shown with its
// message.
bool TCPOtpLogin(const CString& uid, const CString& otp, CString& error) {
    if (!FenwaReady()) {
        error = kNotConnectedLogin;
        return false;
    }
    const CRequestBody body = BuildOtpLoginBody(uid, otp);
    Trace(L"VXPHelper::TCPOtpLogin", body);
    std::string reply;
    if (!ExchangeTellingWhy(TCPOp::OtpLogin, body, reply, error, kNotConnectedLogin))
        return false;
    return ParseOtpLoginReply(reply, error);
}

// True means the device is signed in already. False with a new kid and ktime means the server
// wants the challenge answered through TCPTryLogin; after a failed exchange both stay as the
// caller passed them, so clearing them beforehand makes the two cases distinguishable.
bool TCPConfirmLogin(CString& error, CString& kid, CString& ktime, CString& deviceId) {
    if (!FenwaReady()) {
        error = kNotConnectedLogin;
        return false;
    }
    // Set before sending, so the caller has the id even when the exchange fails or the server
    // refuses.
    deviceId = GetRequestIdentity().FenwaHardwareId();
    const CRequestBody body = BuildConfirmLoginBody();
    Trace(L"VXPHelper::TCPConfirmLogin", body);
    std::string reply;
    if (!Exchange(TCPOp::ConfirmLogin, body, reply))
        return false;
    CString message;
    // The parser takes ktime before kid, the reverse of this method's own parameters. Both are
    // CString, so the compiler would not notice a swap.
    return ParseConfirmLoginReply(reply, ktime, kid, message);
}

// Second step of the device login, using the kid and ktime from the refused TCPConfirmLogin. The
// reply is read like a one-time-code login, so success also sets the fixed authority entries.
bool TCPTryLogin(CString& error, const CString& kid, const CString& ktime) {
    if (!FenwaReady()) {
        error = kNotConnectedLogin;
        return false;
    }
    const CRequestBody body = BuildTryLoginBody(kid, ktime);
    Trace(L"VXPHelper::TCPTryLogin", body);
    std::string reply;
    if (!ExchangeTellingWhy(TCPOp::TryLogin, body, reply, error, kNotConnectedLogin))
        return false;
    return ParseOtpLoginReply(reply, error);
}

// Without a connection or after a failed exchange `error` stays as the caller passed it; a text is
// set once there is a reply to parse.
bool TCPTPLogin(const CString& uid, const CString& account, CString& error) {
    if (!FenwaReady())
        return false;
    const CRequestBody body = BuildTPLoginBody(uid, account);
    Trace(L"VXPHelper::TCPTPLogin", body);
    std::string reply;
    if (!Exchange(TCPOp::TPLogin, body, reply))
        return false;
    return ParseLoginReply(reply, error);
}

} // namespace VXPHelper

// Called by ParseLoginReply and parsing its own reply with that same method, so the two recurse
// until the server stops answering "90085" or the depth limit is reached. Here ktime comes before
// kid, while the body builder takes kid first.
bool TCPLoginRetry(CString& error, const CString& ktime, const CString& kid, const CString& uid,
                   const CString& account) {
    if (!FenwaReady())
        return false;
    std::string reply;
    if (!Exchange(TCPOp::LoginRetry, BuildLoginRetryBody(uid, account, kid, ktime), reply))
        return false;
    return ParseLoginReply(reply, error);
}

// Without a selected base URL it returns false and leaves `error` untouched. A "90085" answer to
// this HTTPS request is retried on the Fenwa connection, because the shared parser calls
// TCPLoginRetry.
bool HttpLogin(const CString& uid, const CString& account, CString& error) {
    CString base;
    if (!SelectedBaseUrl(base))
        return false;
    CString url;
    url.Format(L"%s/v2/login", base.GetString());
    std::string response;
    CString transportError;
    GetRequestRoads().postJson(std::string(platform::ToUtf8(url).View()), BuildHttpLoginBody(uid, account), response,
                               transportError);
    return ParseLoginReply(response, error);
}

bool ParseLoginReply(const std::string& reply, CString& error) {
    // Set before anything is examined, so an unreadable reply, a refusal without a message and an
    // exhausted retry all end with this text.
    error = kLoginFailed;
    rapidjson::Document document;
    CString code;
    const LoginReplyStart start = OpenLoginReply(reply, document, code);
    if (start == LoginReplyStart::Unreadable)
        return false;
    // Must come before the general refusal test: "90085" is not "00000", so it counts as Refused
    // too and would otherwise be reported without a retry.
    if (code == L"90085") {
        if (t_retryDepth >= kMaxLoginRetries)
            return false;
        CString kid;
        CString ktime;
        JsonGetString(document, "kid", kid);
        JsonGetString(document, "ktime", ktime);
        const CString account = VXP::GetVXPInfo().account;
        // The depth is per thread and has to come down again after the call, or later logins on
        // this thread would start with fewer retries. The nested parse puts its own outcome in
        // `error`, and the result of the innermost attempt is passed up unchanged.
        ++t_retryDepth;
        const bool signedIn = TCPLoginRetry(error, ktime, kid, account, account);
        --t_retryDepth;
        return signedIn;
    }
    if (start == LoginReplyStart::Refused) {
        SetRefusal(document, code, error);
        return false;
    }
    return StoreMember(document, error);
}

bool ParseOtpLoginReply(const std::string& reply, CString& error) {
    error = kLoginFailed;
    rapidjson::Document document;
    CString code;
    const LoginReplyStart start = OpenLoginReply(reply, document, code);
    if (start == LoginReplyStart::Unreadable)
        return false;
    if (start == LoginReplyStart::Refused) {
        SetRefusal(document, code, error);
        return false;
    }
    // The fixed entries are added only when all required members were present, so an incomplete
    // reply does not raise the member's authority.
    if (!StoreMember(document, error))
        return false;
    AddFixedAuthority();
    return true;
}

// Sets no default text: each output changes only when the reply supplies a value for it. The
// challenge is taken from a refused reply; an accepted one stores the member and leaves kid and
// ktime alone.
bool ParseConfirmLoginReply(const std::string& reply, CString& ktime, CString& kid, CString& message) {
    rapidjson::Document document;
    CString code;
    const LoginReplyStart start = OpenLoginReply(reply, document, code);
    if (start == LoginReplyStart::Unreadable)
        return false;
    if (start == LoginReplyStart::Refused) {
        CString value;
        if (JsonGetString(document, "message", value))
            message = value;
        if (JsonGetString(document, "ktime", value))
            ktime = value;
        if (JsonGetString(document, "kid", value))
            kid = value;
        return false;
    }
    if (!StoreMember(document, message))
        return false;
    AddFixedAuthority();
    return true;
}

// An accepted reply only confirms the sending and stores nothing in the VXP record. As with the
// logins, `error` keeps its starting text on success.
bool ParseSendOtpReply(const std::string& reply, CString& error) {
    error = kSendFailed;
    rapidjson::Document document;
    CString code;
    const LoginReplyStart start = OpenLoginReply(reply, document, code);
    if (start == LoginReplyStart::Refused)
        SetRefusal(document, code, error);
    return start == LoginReplyStart::Accepted;
}
