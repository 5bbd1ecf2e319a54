/*
 * Builds and sends the use-time reports and the portfolio requests, and judges the replies to the
 * reports and to the heartbeat. A report goes out by HTTP or over the Fenwa connection, and its
 * reply decides whether it leaves the pending list or stays in it. That list is one value of
 * UpdateNote.ini, and a change reads it whole, edits it and writes it back. Entries are matched by
 * their full text, so a stored report has to be sent again exactly as it was stored.
 */
#include "net/UsageTimeRequests.h"

#include "app/Base64.h"
#include "app/Log_File.h"
#include "app/StringUtil.h"
#include "app/TextCipher.h"
#include "net/FenwaConnection.h"
#include "net/RequestBody.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Profile.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include <rapidjson/document.h>

namespace {

constexpr const wchar_t* kPendingKey = L"PostJson";
// Marks the stored form that keeps the reports as UTF-8: the ini file and the older form go through the
// ANSI code page, which loses every character Big5 lacks (a computer or version name, say).
constexpr const wchar_t* kUtf8Mark = L"u8:";

// Goes from UTF-8 through AES to Base64, whose characters are plain ASCII and so pass the ini
// file's code page unharmed. The buffer is sized by the padded length because the cipher's output
// can be longer than the text. OpenUtf8 undoes these steps in reverse.
CString SealUtf8(const CString& text) {
    const std::string utf8 = platform::ToUtf8(text).Str();
    std::vector<unsigned char> sealed(TextCipherPaddedLength(utf8.size()));
    const std::size_t length = AesEncryptBuffer(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
                                                sealed.data(), sealed.size());
    return CString(kUtf8Mark) + platform::ToWide(Base64Encode(sealed.data(), length));
}

// Expects a value that starts with the mark, which is skipped before decoding; the caller checks
// for it. The text ends at the length the decryption returns, not at a terminator.
CString OpenUtf8(const CString& stored) {
    const std::string bytes = Base64Decode(platform::ToNarrow(stored.Mid(static_cast<int>(wcslen(kUtf8Mark)))).Str());
    std::vector<unsigned char> text(bytes.size() + 1);
    const std::size_t length =
        AesDecryptBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return platform::FromUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), length));
}

// The two report bodies differ only in hid, while mac carries the hardware id in both. Where the
// two ids differ, the same period gives two different texts, and the pending list treats them as
// two reports.
CString UsageBody(const CString& hid, const CString& sdt, const CString& edt) {
    const RequestIdentity& id = GetRequestIdentity();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    return CRequestBody()
        .Add(L"mem", vxp.memberId)
        .Add(L"tavrin_token", vxp.memberServiceToken)
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", hid)
        .Add(L"mac", id.hardwareId)
        .Add(L"device_mode", id.computerName)
        .Add(L"app_ver_name", id.versionName)
        .Add(L"ua", L"")
        .Add(L"conn_type", L"WIFI")
        .Add(L"platform_os", id.osText)
        .Add(L"ip", GetLocalIPAddress())
        .Add(L"sdt", sdt)
        .Add(L"edt", edt)
        .Text();
}

// The body text without its closing brace.
CString Open(const CRequestBody& body, bool forTrace) {
    CString text = forTrace ? body.TraceText() : body.Text();
    // Relies on the closing brace being the last character: {"pid":"x"} becomes {"pid":"x".
    text.Truncate(text.GetLength() - 1);
    return text;
}

// Debug lines of the portfolio requests, only when DEBUG.INI existed at start-up.
void DebugLog(const wchar_t* prefix, const CString& text) {
    if (IsLoginTraceEnabled())
        WriteLog(CString(prefix) + MaskSecretsForLog(text), L'D');
}

// Returns 1 for a completed exchange and 0 otherwise; the content of the reply is not judged. The
// reply is emptied first, so a failure cannot leave an earlier answer in it. The body sent and the
// body logged are separate arguments, which keeps the real one out of the debug log.
int PortfolioExchange(const TCPOperation& operation, const wchar_t* name, const std::string& utf8Body,
                      const CString& tracedBody, CStringA& reply) {
    reply.Empty();
    if (!FenwaReady())
        return 0;
    DebugLog((CString(name) + L"(Send):").GetString(), tracedBody);
    std::string received;
    if (ExchangeOnFenwaUtf8(operation, utf8Body, received) != TCP_SUCCESS)
        return 0;
    reply = CStringA(received.c_str(), static_cast<int>(received.size()));
    DebugLog((CString(name) + L"(Receive):").GetString(), platform::FromUtf8(received));
    return 1;
}

} // namespace

CString BuildUseTimeLogBody(const CString& sdt, const CString& edt) {
    return UsageBody(GetRequestIdentity().hardwareId, sdt, edt);
}

CString BuildUsageTimeBody(const CString& sdt, const CString& edt) {
    return UsageBody(GetRequestIdentity().FenwaHardwareId(), sdt, edt);
}

CString BuildGetPortfolioBody(const CString& gsn, bool forTrace) {
    const RequestIdentity& id = GetRequestIdentity();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    CRequestBody body;
    body.Add(L"pid", id.productId)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.FenwaHardwareId())
        .AddSecret(L"tavrin_token", vxp.memberServiceToken)
        .Add(L"mem", vxp.memberId)
        .Add(L"gsn", gsn)
        .Add(L"app_key", id.applicationKey);
    return forTrace ? body.TraceText() : body.Text();
}

// The object is left open for TCPSetPortfolio to append the caller's text. That text must
// therefore go on with a comma and close the object itself, as in ,"list":[]} after the last field
// here.
CString BuildSetPortfolioPrefix(bool forTrace) {
    const RequestIdentity& id = GetRequestIdentity();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    CRequestBody body;
    body.Add(L"pid", id.productId)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.FenwaHardwareId())
        .Add(L"mem", vxp.memberId)
        .Add(L"app_key", id.applicationKey)
        .AddSecret(L"tavrin_token", vxp.memberServiceToken);
    return Open(body, forTrace);
}

// Tells the stored form by its beginning: "u8:" is sealed UTF-8, "{" is plain JSON, and anything
// else goes to the older cipher. Reports are separated by line feeds, so one that held a raw line
// feed would come back as two. Whatever form was read, the next write stores the list in the UTF-8
// form.
std::vector<CString> ReadPendingUseTimeReports() {
    // Several reports outgrow the 2048 characters of the other keys' reads.
    constexpr DWORD kSize = 1u << 20;
    CString stored;
    const DWORD length =
        GetPrivateProfileStringW(L"UseTime", kPendingKey, L"", stored.GetBuffer(kSize), kSize, UpdateNotePath());
    stored.ReleaseBuffer(static_cast<int>(length));
    std::vector<CString> reports;
    if (stored.IsEmpty())
        return reports;
    // The older forms: plain JSON, or the text cipher over the ANSI code page.
    const CString text = stored.Find(kUtf8Mark) == 0 ? OpenUtf8(stored)
                         : stored[0] == L'{'         ? stored
                                                     : DecryptText(stored);
    for (const CString& line : SplitString(text, L"\n", 0)) {
        if (!line.IsEmpty())
            reports.push_back(line);
    }
    return reports;
}

void WritePendingUseTimeReports(const std::vector<CString>& reports) {
    CString text;
    for (const CString& report : reports) {
        if (!text.IsEmpty())
            text += L'\n';
        text += report;
    }
    // An empty list is stored as an empty value, not as sealed empty text, and the reader takes
    // that as no reports.
    WriteUseTime(text.IsEmpty() ? text : SealUtf8(text), kPendingKey);
}

bool IsPendingUseTimeReport(const CString& body) {
    const std::vector<CString> reports = ReadPendingUseTimeReports();
    return std::find(reports.begin(), reports.end(), body) != reports.end();
}

// A report already in the list is not added again and keeps its place. New ones go to the end, so
// when the list outgrows its limit the oldest are cut from the front: two over the limit removes
// the first two.
void KeepPendingUseTimeReport(const CString& body) {
    std::vector<CString> reports = ReadPendingUseTimeReports();
    if (std::find(reports.begin(), reports.end(), body) != reports.end())
        return;
    reports.push_back(body);
    if (reports.size() > kMaxPendingUseTimeReports)
        reports.erase(reports.begin(), reports.end() - kMaxPendingUseTimeReports);
    WritePendingUseTimeReports(reports);
}

void DropPendingUseTimeReport(const CString& body) {
    std::vector<CString> reports = ReadPendingUseTimeReports();
    const auto kept = std::remove(reports.begin(), reports.end(), body);
    // Nothing matched, so the file is not rewritten.
    if (kept == reports.end())
        return;
    reports.erase(kept, reports.end());
    WritePendingUseTimeReports(reports);
}

int PostUseTimeLog(const CString& sdt, const CString& edt, const CString& storedBody) {
    GetLocalIPAddress();
    CString base;
    if (!SelectedBaseUrl(base))
        return 0;
    CString url;
    url.Format(L"%s/v1/useTimeLog", base.GetString());
    // A stored body is sent unchanged, since the drop below finds it only by identical text; a
    // rebuilt one could carry another address or token and leave the old entry behind.
    const CString body = storedBody.IsEmpty() ? BuildUseTimeLogBody(sdt, edt) : storedBody;
    std::string response;
    CString error;
    GetRequestRoads().postJson(std::string(platform::ToUtf8(url).View()), std::string(platform::ToUtf8(body).View()),
                               response, error);
    // The outcome of the post is read from the response alone. An empty response does not parse as
    // JSON, so it counts as refused and the report is kept.
    const bool accepted = ParseUseTimeReply(response);
    if (accepted)
        DropPendingUseTimeReport(body);
    else
        KeepPendingUseTimeReport(body);
    return accepted ? 1 : 0;
}

int TCPPostUseTime(const CString& sdt, const CString& edt, const CString& storedBody) {
    if (!FenwaReady())
        return 0;
    const CString body = storedBody.IsEmpty() ? BuildUsageTimeBody(sdt, edt) : storedBody;
    std::string reply;
    // Only a received reply changes the pending list; when the connection is not ready or the
    // exchange fails, the function returns 0 and leaves the list as it was.
    if (ExchangeOnFenwa(TCPOp::PostUseTime, body, reply) != TCP_SUCCESS)
        return 0;
    const bool accepted = ParseUseTimeReply(reply);
    if (accepted)
        DropPendingUseTimeReport(body);
    else
        KeepPendingUseTimeReport(body);
    return accepted ? 1 : 0;
}

bool ParseUseTimeReply(const std::string& reply) {
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    // Only a refusal keeps the report pending: a reply without a string "code" has taken it.
    CString code;
    // So {"code":"00000"} and {} are accepted, while {"code":"00001"} is refused; text that is not
    // a JSON object was already refused above.
    return !JsonGetString(document, "code", code) || code == L"00000";
}

int TCPGetPortfolio(const CString& gsn, CStringA& reply) {
    // The body is built twice, once to send and once in its trace form for the debug log.
    const std::string body = FenwaBodyBytes(BuildGetPortfolioBody(gsn, false));
    return PortfolioExchange(TCPOp::GetPortfolio, L"TCPGetPortfolio", body, BuildGetPortfolioBody(gsn, true), reply);
}

int TCPSetPortfolio(const CString& text, CStringA& reply) {
    // The portfolio text goes as UTF-8 as it stands, so characters that BIG5 lacks survive.
    const std::string body = platform::ToUtf8(BuildSetPortfolioPrefix(false)).Str() + platform::ToUtf8(text).Str();
    return PortfolioExchange(TCPOp::SetPortfolio, L"TCPSetPortfolio", body, BuildSetPortfolioPrefix(true) + text,
                             reply);
}

// Stricter than ParseUseTimeReply: a reply without a string "code" fails here, so {} is refused.
// On a refusal that has a code, the caller finds it in `code`.
bool ParseHeartbeatReply(const std::string& reply, CString& code) {
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    if (!JsonGetString(document, "code", code))
        return false;
    return code == L"00000";
}
