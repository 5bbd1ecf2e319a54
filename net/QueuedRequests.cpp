/*
 * Sends the member, notice, announcement and main-force requests over the queued connection and
 * stores what comes back. Each request function builds a JSON body, hands it to QueuedExchange and
 * goes on only when both the return value and the transport result report success; the
 * wide-character reply is then turned into UTF-8 for parsing. Member, notice and announcement
 * replies end in the shared record behind VXP::GetVXPInfo, which is written here without a lock,
 * while the main-force list goes to the caller's stream. What an announcement reply may add also
 * depends on two stored values, the read ids and the last login date.
 */
#include "net/QueuedRequests.h"

#include "app/Log_File.h"
#include "app/StringUtil.h"
#include "net/RequestBody.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/base/Crt.h"
#include "platform/sys/Time.h"

#include <boost/any.hpp>
#include <rapidjson/document.h>

#include <map>

namespace {

// An array or a bare value counts as a failure too, because the callers use FindMember on the
// document and that requires an object.
bool Parse(const std::string& reply, rapidjson::Document& document) {
    document.Parse(reply.c_str(), reply.size());
    return !document.HasParseError() && document.IsObject();
}

// Zero-padded, as in 2024-03-05, because ParseAnnouncementList compares this text with the stored
// login date.
CString Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString text;
    text.Format(L"%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    return text;
}

// Turns "2024-03-05 07:08:09" into 20240305070809, so that times compare as numbers. An empty text
// gives 0 and sorts last; a date without a time gives only eight digits and sorts behind the full
// ones.
long long StartTimeNumber(const CString& sdt) {
    CString digits = sdt;
    digits.Remove(L'-');
    digits.Remove(L' ');
    digits.Remove(L':');
    return _wtoi64(digits);
}

// Newest first; entries with equal times keep their order.
void SortAnnouncements(std::vector<VXP::_announcementListEntry>& entries) {
    // Before round j the entries in front of it are already in descending order. Entry j is
    // swapped with the first smaller one, and the displaced entry is carried on to the right in
    // the same way: times 5, 3, 4 become 5, 4, 3 in the last round.
    for (std::size_t j = 1; j < entries.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            if (StartTimeNumber(entries[i].sdt) < StartTimeNumber(entries[j].sdt))
                std::swap(entries[i], entries[j]);
        }
    }
}

// `times` is a boost::any because the two callers pass different types, a CString and a
// wide-character pointer. The map sorts by name, so the order of the assignments here has no
// effect.
std::map<CString, boost::any> MainForceParameters(const boost::any& times) {
    const RequestIdentity& id = GetRequestIdentity();
    std::map<CString, boost::any> parameters;
    parameters.insert(MakePidParam());
    parameters.insert(MakeDeviceParam());
    parameters[L"platform"] = id.platform;
    parameters[L"hid"] = id.hardwareId;
    parameters[L"mem"] = VXP::GetVXPInfo().memberId;
    parameters[L"times"] = times;
    return parameters;
}

// `format` must hold exactly one %s, which receives `value`.
void LogMainForceError(const wchar_t* format, const CString& value) {
    CString line;
    line.Format(format, value.GetString());
    WriteLog(line, L'E');
}

} // namespace

// CRequestBody writes the members in the order of the calls, so moving a line here moves the
// member in the body.
CString BuildMemberInfoBody(const CString& mbid, const CString& timeStamp) {
    const RequestIdentity& id = GetRequestIdentity();
    return CRequestBody()
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"mbid", mbid)
        .Add(L"t", timeStamp)
        .Text();
}

// Serves both the public notice and the announcement list; the operation given to QueuedExchange
// tells the two requests apart.
CString BuildAnnouncementBody(const CString& timeStamp) {
    const RequestIdentity& id = GetRequestIdentity();
    return CRequestBody()
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"t", timeStamp)
        .Text();
}

bool TCPGetMemberInfo(const CString& mbid, CString& error) {
    int result = TCP_CONNECT_FAILED;
    CString reply;
    if (!QueuedExchange(TCPOp::GetMemberInfo, BuildMemberInfoBody(mbid, GetTimeStampMs()), result, reply) ||
        result != TCP_SUCCESS) {
        error = TCPErrorText(result);
        return false;
    }
    // The parse result does not change the answer. If the reply does not parse, the notice members
    // keep their former values, since ParseMemberInfoReply returns before it empties them.
    ParseMemberInfoReply(platform::ToUtf8(reply).Str());
    return true;
}

bool ParseMemberInfoReply(const std::string& reply) {
    rapidjson::Document document;
    if (!Parse(reply, document))
        return false;
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    const std::pair<const char*, CString*> members[] = {{"t", &vxp.noticeTitle},
                                                        {"d", &vxp.noticeText},
                                                        {"k", &vxp.noticeKind},
                                                        {"sdt", &vxp.noticeStart},
                                                        {"url", &vxp.noticeLink}};
    for (const auto& [name, target] : members) {
        // Emptied first, so that a member absent from this reply does not keep the text of an
        // earlier one. ParsePublicNoticeReply works differently and overwrites only what its reply
        // carries.
        target->Empty();
        CString value;
        if (JsonGetString(document, name, value))
            *target = value;
    }
    return true;
}

bool TCPGetPublicNotice(CString& code, CString& error) {
    int result = TCP_CONNECT_FAILED;
    CString reply;
    if (!QueuedExchange(TCPOp::GetPublicNotice, BuildAnnouncementBody(GetTimeStampMs()), result, reply) ||
        result != TCP_SUCCESS) {
        error.Format(L"%d", result);
        return false;
    }
    // A reply that does not parse or has another code fails as well. `error` then holds the number
    // of a successful transport, so the server's reason has to be read from `code`.
    if (!ParsePublicNoticeReply(platform::ToUtf8(reply).Str(), code) || code != L"00000") {
        error.Format(L"%d", result);
        return false;
    }
    return true;
}

bool ParsePublicNoticeReply(const std::string& reply, CString& code) {
    rapidjson::Document document;
    if (!Parse(reply, document))
        return false;
    CString value;
    // Without a string "code" in the reply, `code` stays as the caller passed it.
    if (JsonGetString(document, "code", value))
        code = value;
    const auto pub = document.FindMember("pub");
    if (pub != document.MemberEnd() && pub->value.IsObject()) {
        VXP::_VXP& vxp = VXP::GetVXPInfo();
        if (JsonGetString(pub->value, "t", value))
            vxp.noticeTitle = value;
        if (JsonGetString(pub->value, "d", value))
            vxp.noticeText = value;
    }
    return true;
}

int TCPGetAnnouncementList(CString& error) {
    int result = TCP_CONNECT_FAILED;
    CString reply;
    if (!QueuedExchange(TCPOp::GetAnnouncementList, BuildAnnouncementBody(GetTimeStampMs()), result, reply) ||
        result != TCP_SUCCESS) {
        error.Format(L"%d", result);
        return 0;
    }
    // A 0 from here leaves `error` untouched: a refused, empty or unreadable list is no transport
    // failure.
    return ParseAnnouncementList(platform::ToUtf8(reply).Str()) ? 1 : 0;
}

bool ParseAnnouncementList(const std::string& reply) {
    // Both values are read once, before the loop, so what the loop records does not affect later
    // entries of the same reply. Two entries with "p" equal to "1" in the first reply of a day are
    // therefore both added.
    const CString readIds = ReadAnnouncementValue(L"ReadIDList");
    const CString loginDate = ReadAnnouncementValue(L"LoginDate");
    const CString today = Today();
    rapidjson::Document document;
    if (!Parse(reply, document))
        return false;
    CString code;
    // Only a code that is present and different from "00000" refuses the list; a reply without one
    // is accepted.
    if (JsonGetString(document, "code", code) && code != L"00000")
        return false;
    const auto list = document.FindMember("list");
    if (list == document.MemberEnd() || !list->value.IsArray() || list->value.Empty())
        return false;
    auto& entries = VXP::GetVXPInfo().announcementList;
    for (const auto& element : list->value.GetArray()) {
        if (!element.IsObject())
            return false;
        // The limit counts entries from earlier replies too: with 998 stored, a list of five adds
        // at most two. It is tested before the read ids and the login date are written, so an
        // announcement that is cut off is not recorded.
        if (entries.size() >= kMaxAnnouncements)
            break;
        VXP::_announcementListEntry entry;
        JsonGetString(element, "id", entry.id);
        JsonGetString(element, "t", entry.t);
        JsonGetString(element, "p", entry.p);
        JsonGetString(element, "k", entry.k);
        JsonGetString(element, "c", entry.c);
        // Being in the read list is not enough to drop an entry; it must also have "c" equal to
        // "2" or "p" equal to "3".
        if (!readIds.IsEmpty() && readIds.Find(entry.id) >= 0 && (entry.c == L"2" || entry.p == L"3"))
            continue;
        // The id is recorded as the entry is taken, so the test above drops it when a later reply
        // brings it again.
        if (entry.p == L"3")
            AppendAnnouncementReadId(entry.id, L"ReadIDList");
        // Entries of this kind are taken only while the stored login date is not today's, and
        // taking one stores today's date.
        if (entry.p == L"1") {
            if (loginDate == today)
                continue;
            WriteAnnouncementValue(L"LoginDate", today);
        }
        JsonGetString(element, "sdt", entry.sdt);
        entries.push_back(std::move(entry));
    }
    SortAnnouncements(entries);
    return true;
}

int TCPSetMainForceCommonUse(utility::CStream& request, utility::CStream& /*response*/) {
    // The pointer form of any_cast gives null for another type instead of throwing, so a wrong
    // first value ends in 0 before Take is called.
    if (request.IsEmpty() || !boost::any_cast<std::vector<CString>>(&request.values.front()))
        return 0;
    const std::vector<CString> texts = request.Take<std::vector<CString>>();
    std::map<CString, boost::any> parameters = MainForceParameters(GetTimeStampMs());
    parameters[L"list"] = texts;
    int result = TCP_CONNECT_FAILED;
    CString reply;
    if (!QueuedExchange(TCPOp::SetMainForceCommonUse, AnyMapToJson(parameters), result, reply) || result != TCP_SUCCESS)
        return 0;
    rapidjson::Document document;
    if (!Parse(platform::ToUtf8(reply).Str(), document)) {
        LogMainForceError(L"TCPSetMainForceCommonUse Error Code:%s", TCPErrorText(TCP_JSON_FAILED));
        return 0;
    }
    // No string "code" is no refusal.
    CString code;
    if (JsonGetString(document, "code", code) && code != L"00000") {
        LogMainForceError(L"TCPSetMainForceCommonUse Failed Error Code:%s", code);
        return 0;
    }
    return 1;
}

int TCPGetMainForceCommonUse(utility::CStream& /*request*/, utility::CStream& response) {
    int result = TCP_CONNECT_FAILED;
    CString reply;
    // Sends a fixed text of fourteen zeros as "times", where TCPSetMainForceCommonUse sends the
    // current time.
    const CString body = AnyMapToJson(MainForceParameters(static_cast<const wchar_t*>(L"00000000000000")));
    if (!QueuedExchange(TCPOp::GetMainForceCommonUse, body, result, reply) || result != TCP_SUCCESS)
        return 0;
    std::vector<CString> list;
    if (!ParseMainForceListReply(platform::ToUtf8(reply).Str(), list))
        return 0;
    // Pushed only after the reply was accepted, so on failure the response stream is left as it
    // was.
    response << list;
    return 1;
}

bool ParseMainForceListReply(const std::string& reply, std::vector<CString>& list) {
    rapidjson::Document document;
    if (!Parse(reply, document)) {
        LogMainForceError(L"TCPGetMainForceCommonUse Error Code:%s", TCPErrorText(TCP_JSON_FAILED));
        return false;
    }
    CString code;
    if (JsonGetString(document, "code", code) && code != L"00000") {
        LogMainForceError(L"TCPGetMainForceCommonUse Failed Error Code:%s", code);
        return false;
    }
    const auto items = document.FindMember("list");
    // A reply without a "list" array still succeeds and adds nothing. Items that are not strings
    // are passed over, and the others are appended to what `list` already holds.
    if (items != document.MemberEnd() && items->value.IsArray()) {
        for (const auto& item : items->value.GetArray()) {
            if (item.IsString())
                list.push_back(platform::FromUtf8(std::string_view(item.GetString(), item.GetStringLength())));
        }
    }
    return true;
}
