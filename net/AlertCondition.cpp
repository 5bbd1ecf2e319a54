/*
 * Fetches the alert-condition table from the server and keeps it both in the shared record and in
 * a JSON file. Each request sends the stored version. A "00000" reply carries a table, which is
 * applied to the record and then saved; "80009" carries none, so the record is kept or, if still
 * empty, filled from the file. Replies and the stored file go through the same
 * ParseAlertCondition, which reads conditions before markets because market groups refer to
 * conditions by id.
 */
#include "net/AlertCondition.h"

#include "app/JsonFile.h"
#include "app/Log_File.h"
#include "net/RequestBody.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "platform/base/CodePage.h"
#include "platform/base/Crt.h"
#include "platform/sys/File.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace VXP {

AlertCondition& GetAlertCondition() {
    static auto* record = new AlertCondition; // never destroyed: alert tasks may read it as the process exits
    return *record;
}

} // namespace VXP

namespace {

constexpr const wchar_t* kZeros = L"00000000000000";

void Log(const CString& text) {
    WritePatchLog(text, L'E');
}

int UnitKind(const CString& unit) {
    if (unit.IsEmpty())
        return 0;
    return unit == L"HH:MM" ? 2 : 1;
}

// Gives null both for a missing member and for one that is not an array, so callers need one test.
// The value passed in must be an object, as FindMember requires; callers check array elements with
// IsObject first.
const rapidjson::Value* ArrayMember(const rapidjson::Value& object, const char* name) {
    const auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsArray() ? &member->value : nullptr;
}

void ReadConditions(VXP::AlertCondition& record, const rapidjson::Value& document) {
    const rapidjson::Value* list = ArrayMember(document, "condition");
    if (!list)
        return;
    for (const auto& element : list->GetArray()) {
        VXP::AlertConditionItem item;
        JsonGetString(element, "id", item.id);
        JsonGetString(element, "code", item.code);
        JsonGetString(element, "name", item.name);
        JsonGetString(element, "desc", item.desc);
        JsonGetString(element, "unit", item.unit);
        JsonGetString(element, "it", item.it);
        item.kind = UnitKind(item.unit);
        // Keyed by id: a repeated id replaces the earlier condition, whether it came from this
        // reply or a previous one.
        record.conditions[item.id] = item;
    }
}

// Enters one market under the keys its "mt" describes: an empty one under "default", one without a
// dash under its own text, and a range under each number in it. When two markets claim the same
// key, the later one wins.
void IndexMarket(VXP::AlertCondition& record, const CString& mid, const CString& mt, int index) {
    auto& keys = record.marketIndex[mid];
    if (mt.IsEmpty()) {
        keys[L"default"] = index;
        return;
    }
    const int dash = mt.Find(L'-');
    if (dash < 0) {
        keys[mt] = index;
        return;
    }
    // The ends are clamped before the loop: "95-120" fills 95 to 99, and "-5" has an empty left
    // part that reads as 0, so it fills 00 to 05. A reversed range such as "05-02" adds no key.
    const int first = std::max(0, _wtoi(mt.Left(dash)));
    const int last = std::min(kMaxMarketKey, _wtoi(mt.Mid(dash + 1)));
    for (int n = first; n <= last; ++n) {
        CString key;
        // Keys are always padded to two digits, so "7-9" gives "07", "08" and "09", never "7".
        key.Format(L"%02d", n);
        keys[key] = index;
    }
}

void ReadMarkets(VXP::AlertCondition& record, const rapidjson::Value& document) {
    const rapidjson::Value* list = ArrayMember(document, "markets");
    if (!list)
        return;
    // Counts every array element, with or without groups, so the number stored in marketIndex is
    // the market's position in the reply and also its key in record.groups.
    int index = 0;
    for (const auto& element : list->GetArray()) {
        CString mid;
        CString mt;
        JsonGetString(element, "mid", mid);
        JsonGetString(element, "mt", mt);
        IndexMarket(record, mid, mt, index);
        const rapidjson::Value* groups = element.IsObject() ? ArrayMember(element, "group") : nullptr;
        if (groups) {
            for (const auto& groupElement : groups->GetArray()) {
                VXP::AlertConditionGroup group;
                JsonGetString(groupElement, "code", group.code);
                JsonGetString(groupElement, "name", group.name);
                const rapidjson::Value* items = groupElement.IsObject() ? ArrayMember(groupElement, "items") : nullptr;
                if (items) {
                    for (const auto& item : items->GetArray()) {
                        // An entry that is not a string is skipped, because GetString may be
                        // called on strings only.
                        if (!item.IsString())
                            continue;
                        const CString id =
                            platform::FromUtf8(std::string_view(item.GetString(), item.GetStringLength()));
                        // Needs ReadConditions to have run before. An id without a known condition
                        // is left out of the group; otherwise the condition's code is copied
                        // beside the id.
                        const auto condition = record.conditions.find(id);
                        if (condition != record.conditions.end())
                            group.items.emplace_back(id, condition->second.code);
                    }
                }
                record.groups[index].push_back(std::move(group));
            }
        }
        ++index;
    }
}

void ReadNotifications(VXP::AlertCondition& record, const rapidjson::Value& document) {
    const rapidjson::Value* list = ArrayMember(document, "notify");
    if (!list)
        return;
    for (const auto& element : list->GetArray()) {
        VXP::AlertNotifyItem item;
        JsonGetString(element, "display", item.display);
        JsonGetString(element, "desc", item.desc);
        JsonGetString(element, "def", item.def);
        JsonGetString(element, "value", item.value);
        // Text that does not start with a number converts to 0, so such entries share key 0 and
        // the last one remains.
        item.valueNumber = _wtoi(item.value);
        record.notifications[item.valueNumber] = item;
    }
}

// Step 7 of the request: "80009" with nothing in memory reads the stored table.
bool ApplyStoredTable(CString& code, bool log) {
    // A version in memory shows that a full table has been applied since the start, so the file
    // need not be read.
    if (!VXP::GetAlertCondition().version.IsEmpty())
        return true;
    rapidjson::Document stored;
    if (!LoadJsonFile(stored, AlertConditionFilePath())) {
        // The HTTPS road asks for this log line; the queued road does not.
        if (log)
            Log(L"Read alert condition file failed.");
        return false;
    }
    // The file is a saved "00000" reply, so the caller's code changes from "80009" to the file's
    // own code. The version is filled as well, which lets the next "80009" skip the file.
    return ParseAlertCondition(VXP::GetAlertCondition(), stored, code);
}

std::string HttpBody() {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const CStringA version = platform::ToUtf8(ReadAlertVersion());
    writer.StartObject();
    writer.Key("pid");
    writer.String("ZLM");
    writer.Key("ver");
    writer.String(version.GetString(), static_cast<rapidjson::SizeType>(version.GetLength()));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace

CString AlertConditionFilePath() {
    return GetRequestIdentity().programFolder + L"/DAT/AlertCondition/AlertCondition.json";
}

CString ReadAlertVersion() {
    const CString value = ReadUpdateNote(L"AlertSetting", L"Condition_Version");
    return value.IsEmpty() ? CString(kZeros) : value;
}

bool SaveAlertConditionFile(const CString& version, const rapidjson::Document& document) {
    platform::CreateDirectories(GetRequestIdentity().programFolder + L"/DAT/AlertCondition");
    if (!SaveJsonFile(document, AlertConditionFilePath())) {
        Log(L"Save alert condition file failed.");
        return false;
    }
    // Written after the file on purpose. If saving fails, the old version stays in the note, and
    // the next request still asks from that version.
    WriteUpdateNote(L"AlertSetting", L"Condition_Version", version);
    return true;
}

bool ParseAlertCondition(VXP::AlertCondition& record, const rapidjson::Value& document, CString& code) {
    JsonGetString(document, "code", code);
    // Any other code is refused before the record is touched, so a rejected reply leaves the
    // current table intact.
    if (code != L"00000" && code != L"80009")
        return false;
    // Accepted without reading further: "80009" brings no table, and the callers decide where the
    // data comes from.
    if (code == L"80009")
        return true;
    JsonGetString(document, "ver", record.version);
    ReadConditions(record, document);
    ReadMarkets(record, document);
    ReadNotifications(record, document);
    return true;
}

bool GetAlert(CString& code, CString& error) {
    CString base;
    SelectedBaseUrl(base);
    CString url;
    url.Format(L"%s/v1/getAlert", base.GetString());
    std::string response;
    const int result =
        GetRequestRoads().postJson(std::string(platform::ToUtf8(url).View()), HttpBody(), response, error);
    if (result != 0) {
        code.Format(L"%d", result);
        Log(L"Get Alert condition from the server failed.");
        return false;
    }
    rapidjson::Document document;
    document.Parse(response.c_str(), response.size());
    // ParseAlertCondition looks up members straight away, which is valid on an object only, so
    // other JSON has to stop here.
    if (document.HasParseError() || !document.IsObject()) {
        Log(L"Parse the server's alert condition response failed.");
        return false;
    }
    VXP::AlertCondition& record = VXP::GetAlertCondition();
    if (!ParseAlertCondition(record, document, code)) {
        CString line;
        line.Format(L"getAlert error message(code:%s message:%s)", code.GetString(), error.GetString());
        Log(line);
        return false;
    }
    // The record already holds the new table at this point. A false result therefore means that
    // the file could not be written, not that the reply was rejected.
    if (code == L"00000")
        return SaveAlertConditionFile(record.version, document);
    return ApplyStoredTable(code, true);
}

bool TCPGetAlert(CString& code, CString& error) {
    const CString body =
        CRequestBody().Add(L"pid", L"ZLM").Add(L"ver", ReadAlertVersion()).Add(L"t", GetTimeStampMs()).Text();
    // Starts as a failure, so the error text has a number to show even if the exchange ends before
    // setting a result.
    int result = TCP_CONNECT_FAILED;
    CString reply;
    if (!QueuedExchange(TCPOp::GetAlert, body, result, reply) || result != TCP_SUCCESS) {
        error.Format(L"%d", result);
        return false;
    }
    const CStringA utf8 = platform::ToUtf8(reply);
    rapidjson::Document document;
    document.Parse(utf8.GetString(), utf8.GetLength());
    if (document.HasParseError() || !document.IsObject())
        return false;
    VXP::AlertCondition& record = VXP::GetAlertCondition();
    if (!ParseAlertCondition(record, document, code)) {
        error.Format(L"%d", result);
        return false;
    }
    if (code == L"00000")
        return SaveAlertConditionFile(record.version, document);
    return ApplyStoredTable(code, false);
}
