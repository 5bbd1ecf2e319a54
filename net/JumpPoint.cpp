/*
 * Fetches the price-tick rules of one market, over HTTP or the queued TCP connection, and applies
 * them to the process-wide rule lists. Both requests send the stored version stamp, so the server
 * can answer that nothing is newer, and both hand the reply to ParseJumpPointReply. That function
 * saves a good reply as the cache file, or falls back to the cached one, then stores the "ver" of
 * whichever document it ended with and appends its entries. The stamp and the cache belong
 * together: a stamp without a cache file leads to one re-request with a zero stamp.
 */
#include "net/JumpPoint.h"

#include "net/RequestBody.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "platform/base/CodePage.h"
#include "platform/base/Crt.h"
#include "platform/sys/File.h"

#include <cmath>
#include <limits>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

std::vector<JumpPointEntry> JumpPointRules;
std::vector<JumpPointEntry> JumpPointRules03;
std::vector<JumpPointEntry> JumpPointRules04;

namespace {

constexpr const wchar_t* kJumpZeros = L"00000000000000";
constexpr const wchar_t* kFolder = L"./DAT/JumpPoint";

// Set while the "80009" re-request of one call runs, so that it is made only once.
thread_local bool t_rerequesting = false;

const wchar_t* StampKey(const CString& market) {
    if (market == L"F")
        return L"FutureJumpPointtimestamp";
    if (market == L"O")
        return L"OptionJumpPointtimestamp";
    return L"StockJumpPointtimestamp";
}

const wchar_t* MarketName(const CString& market) {
    if (market == L"F")
        return L"期貨";
    if (market == L"O")
        return L"選擇權";
    return L"證券";
}

// Reads a number that the server sends as text. A text left empty gives 0.0, and so does one that
// _wtof cannot read as a number.
double ReadDecimal(const rapidjson::Value& object, const char* name) {
    CString text;
    JsonGetString(object, name, text);
    return text.IsEmpty() ? 0.0 : _wtof(text);
}

// Turns the list of upper bounds into adjoining ranges, so the rules must arrive in ascending
// order of "v". Upper bounds 10, 50 and 100 give -99999 to 10, 10 to 50 and 50 to 999999: the "v"
// of the last rule is not read, which leaves the top range open for higher prices.
std::vector<JumpPointRule> ReadRules(const rapidjson::Value& rules) {
    std::vector<JumpPointRule> out;
    const rapidjson::SizeType n = rules.Size();
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const rapidjson::Value& rule = rules[i];
        JumpPointRule range;
        range.tick = JumpPointTick(ReadDecimal(rule, "u"));
        range.low = i == 0 ? -99999.0 : out.back().high;
        range.high = i + 1 == n ? 999999.0 : ReadDecimal(rule, "v");
        out.push_back(range);
    }
    return out;
}

void ApplyData(const rapidjson::Value& document) {
    const auto data = document.FindMember("data");
    if (data == document.MemberEnd() || !data->value.IsArray())
        return;
    // A non-object element, or one with an empty "rule" array, ends the whole pass; the entries
    // appended before it stay in the lists. An element without a "rule" array is still appended,
    // with no rules.
    for (const auto& element : data->value.GetArray()) {
        if (!element.IsObject())
            return;
        CString market;
        CString kind;
        JsonGetString(element, "market", market);
        JsonGetString(element, "type", kind);
        JumpPointEntry entry;
        entry.key = market == L"03" || market == L"04" ? market + kind : kind;
        const auto rules = element.FindMember("rule");
        if (rules != element.MemberEnd() && rules->value.IsArray()) {
            if (rules->value.Empty())
                return;
            entry.rules = ReadRules(rules->value);
        }
        // These are the market codes inside the data, not the "S", "F" and "O" of the request. An
        // entry with a code not named here is dropped.
        if (market == L"01" || market == L"02" || market == L"06")
            JumpPointRules.push_back(std::move(entry));
        else if (market == L"03")
            JumpPointRules03.push_back(std::move(entry));
        else if (market == L"04")
            JumpPointRules04.push_back(std::move(entry));
    }
}

} // namespace

// For u = 0.05 the product is -5000, and (1 + 5000) / 10 gives 500 units of 0.0001. Had the
// product come out as -4999.99, truncation would leave -4999 and (1 + 4999) / 10 would still give
// 500. A NaN counts as 0 and gives tick 0.
int JumpPointTick(double u) {
    // The server's steps are decimal fractions; the extra unit before the division absorbs a product that
    // lands just short of a whole number. Values beyond any price step are held inside the integer range.
    const double scaled = std::trunc(u * -100000.0);
    constexpr double kLimit = 2000000000.0;
    // The limit leaves room for the added 1: 2000000001 still fits a 32-bit int. The NaN test is
    // separate because fmin and fmax return their other argument for a NaN, which would turn it
    // into the limit.
    const double bounded = std::isnan(scaled) ? 0.0 : std::fmax(-kLimit, std::fmin(kLimit, scaled));
    return (1 - static_cast<int>(bounded)) / 10;
}

CString JumpPointCachePath(const CString& market) {
    CString path;
    path.Format(L"%s/%s_JumpPoint.json", kFolder, market.GetString());
    return path;
}

CString ReadJumpPointTimestamp(const CString& market) {
    const CString value = ReadUpdateNote(L"StockJumpPointVerInfo", StampKey(market));
    return value.IsEmpty() ? CString(kJumpZeros) : value;
}

void WriteJumpPointTimestamp(const CString& market, const CString& value) {
    WriteUpdateNote(L"StockJumpPointVerInfo", StampKey(market), value);
}

std::string BuildJumpPointHttpBody(const CString& market) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto member = [&writer](const char* name, const CString& value) {
        // The UTF-8 copy has to be a named local, since the writer reads through its pointer on
        // the next lines.
        const CStringA utf8 = platform::ToUtf8(value);
        writer.Key(name);
        writer.String(utf8.GetString(), static_cast<rapidjson::SizeType>(utf8.GetLength()));
    };
    writer.StartObject();
    member("pid", L"ZLM");
    member("type", market);
    member("ver", ReadJumpPointTimestamp(market));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// With no base URL nothing is posted, and the empty response then fails to parse in
// ParseJumpPointReply. The returned text is empty in that case too, so it does not prove that
// rules were applied.
CString GetJumpPoint(const CString& market) {
    CString base;
    SelectedBaseUrl(base);
    CString url;
    url.Format(L"%s/v2/getJumpPoint", base.GetString());
    std::string response;
    CString error;
    if (!base.IsEmpty())
        GetRequestRoads().postJson(std::string(platform::ToUtf8(url).View()), BuildJumpPointHttpBody(market), response,
                                   error);
    return ParseJumpPointReply(market, response);
}

CString TCPGetJumpPoint(const CString& market) {
    const CString body = CRequestBody()
                             .Add(L"pid", L"ZLM")
                             .Add(L"ver", ReadJumpPointTimestamp(market))
                             .Add(L"t", GetTimeStampMs())
                             .Text();
    int result = TCP_CONNECT_FAILED;
    CString reply;
    // Both checks are needed: the exchange itself must go through, and the result it reports must
    // be TCP_SUCCESS before the reply is worth parsing.
    if (!QueuedExchange(TCPOp::GetJumpPoint, body, result, reply) || result != TCP_SUCCESS)
        return CString();
    return ParseJumpPointReply(market, std::string(platform::ToUtf8(reply).View()));
}

CString ParseJumpPointReply(const CString& market, const std::string& reply) {
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return CString();
    CString code;
    // A reply without a string "code" is applied as it stands; a code other than "00000" brings no data of
    // its own, and the cached reply stands in for it.
    const bool hasCode = JsonGetString(document, "code", code);
    if (hasCode && code == L"00000") {
        // The folder has to exist before the reply can be saved into it.
        platform::CreateDirectories(kFolder);
        SaveJsonDocument(document, JumpPointCachePath(market), kFolder);
    } else if (hasCode) {
        CString message;
        JsonGetString(document, "message", message);
        rapidjson::Document cached;
        if (LoadJsonDocument(cached, JumpPointCachePath(market)) && cached.IsObject()) {
            // Swapping two documents exchanges their allocators as well, so the cached values stay
            // valid after `cached` goes out of scope. From here on the cached reply takes the same
            // path as a new one, including its "ver".
            document.Swap(cached);
        } else if (code == L"80009") {
            // TCPGetJumpPoint comes back into this function on the same thread. If the second
            // reply is "80009" again and there is still no cache, this return ends the recursion.
            if (t_rerequesting)
                return CString();
            // The stamp must be reset before the re-request, because TCPGetJumpPoint reads it into
            // the body as "ver". The re-request uses TCP even when the first reply came over HTTP.
            WriteJumpPointTimestamp(market, kJumpZeros);
            t_rerequesting = true;
            const CString result = TCPGetJumpPoint(market);
            t_rerequesting = false;
            return result;
        } else {
            // The one path that returns a non-empty text of its own: a code other than "00000" and
            // "80009" with no usable cached reply.
            CString text;
            text.Format(L"更新%s跳動點發生錯誤 錯誤類型(%s) 錯誤代碼(%s)", MarketName(market), message.GetString(),
                        code.GetString());
            return text;
        }
    }
    CString version;
    if (JsonGetString(document, "ver", version))
        WriteJumpPointTimestamp(market, version);
    ApplyData(document);
    return CString();
}
