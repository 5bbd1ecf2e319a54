/*
 * Turns a server directory reply into entries of the shared record that VXP::GetVXPInfo returns.
 * Each parser has Begin parse the JSON and check its code, then runs the section readers one after
 * another straight on the record, with no staging copy. The order matters, because some readers
 * use what an earlier one stored: the base URL choice needs the server location, and the TCP Fenwa
 * list needs the manager servers. Base URLs and manager servers replace the previous list, while
 * the other lists are appended to.
 */
#include "net/GetInfoReply.h"

#include "app/StringUtil.h"
#include "net/RequestIdentity.h"
#include "net/ServerAddress.h"
#include "net/VXP.h"
#include "platform/base/Crt.h"

#include <rapidjson/document.h>

#include <cctype>

namespace {

using JsonValue = rapidjson::Value;

// Gives null both for a missing member and for a parent that is not an object; the type test comes
// first because rapidjson's FindMember may only be called on an object. The pointer refers into
// the document, so it must not outlive it.
const JsonValue* Member(const JsonValue& object, const char* name) {
    if (!object.IsObject())
        return nullptr;
    auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

// Treats a member of another type like a missing one, so callers need only one null test before
// GetArray.
const JsonValue* ReplyArrayMember(const JsonValue& object, const char* name) {
    const JsonValue* value = Member(object, name);
    return value && value->IsArray() ? value : nullptr;
}

// The member's text, or an empty text when it is missing or not a string.
CString TextOf(const JsonValue& object, const char* name) {
    CString text;
    JsonGetString(object, name, text);
    return text;
}

// Copies the member only when it is a string.
void CopyText(const JsonValue& object, const char* name, CString& target) {
    CString text;
    if (JsonGetString(object, name, text))
        target = text;
}

CString TextOf(const JsonValue& value) {
    CString text;
    if (value.IsString())
        Utf8ToWide(value.GetString(), text);
    return text;
}

// The code is handed out even when it is refused, so the caller can see what the server sent.
// Without a string code it stays empty, as Begin left it, and the reply is refused too.
bool ReadCode(const rapidjson::Document& document, CString& code) {
    CopyText(document, "code", code);
    return code == L"00000";
}

void ReadApp(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* app = Member(root, "app");
    if (!app || !app->IsObject())
        return;
    CopyText(*app, "ver", vxp.programVersion);
    CopyText(*app, "vn", vxp.versionName);
    CopyText(*app, "url", vxp.programUrl);
    CopyText(*app, "desc", vxp.updateDescription);
    // Y in either case sets the flag and any other string clears it; without the member the flag
    // keeps its earlier value.
    CString enforce;
    if (JsonGetString(*app, "enforce", enforce))
        vxp.updateEnforced = enforce == L"Y" || enforce == L"y";
}

void ReadDisclaimer(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* disclaimer = Member(root, "disclaimer");
    if (!disclaimer || !disclaimer->IsObject())
        return;
    CopyText(*disclaimer, "id", vxp.disclaimerId);
    CopyText(*disclaimer, "title", vxp.disclaimerTitle);
    const JsonValue* content = Member(*disclaimer, "content");
    if (content && content->IsString()) {
        // Decoding comes before the conversion to wide text because one character may be spread
        // over several escapes: %E4%B8%AD must first become three bytes to be read as a single
        // UTF-8 character.
        const std::string decoded = UrlDecodeDisclaimer(std::string(content->GetString(), content->GetStringLength()));
        Utf8ToWide(decoded.c_str(), vxp.disclaimerContent);
    }
}

void ReadAnnouncements(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* list = ReplyArrayMember(root, "ann");
    if (!list)
        return;
    for (const JsonValue& element : list->GetArray()) {
        if (!element.IsObject())
            continue;
        VXP::_announcement announcement;
        announcement.type = TextOf(element, "type").GetAt(0);
        announcement.occasion = TextOf(element, "occasion").GetAt(0);
        announcement.title = TextOf(element, "title");
        announcement.url = TextOf(element, "url");
        announcement.startDate = TextOf(element, "sd");
        announcement.endDate = TextOf(element, "ed");
        vxp.announcements.push_back(std::move(announcement));
    }
}

void ReadTradeServers(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* list = ReplyArrayMember(root, "trade");
    if (!list)
        return;
    for (const JsonValue& element : list->GetArray()) {
        if (!element.IsObject())
            continue;
        VXP::_trade_server trade;
        trade.name = TextOf(element, "name");
        // A trade server whose address array is missing is still added, with no servers.
        if (const JsonValue* addresses = ReplyArrayMember(element, "ip")) {
            for (const JsonValue& address : addresses->GetArray()) {
                if (address.IsString())
                    trade.servers.push_back(LooseSplitAddress(TextOf(address)));
            }
        }
        vxp.tradeServers.push_back(std::move(trade));
    }
}

// The TCP reply's trade list: one trade server made of the whole array.
void ReadTcpTradeServers(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* list = ReplyArrayMember(root, "trade");
    if (!list)
        return;
    VXP::_trade_server trade;
    for (const JsonValue& element : list->GetArray()) {
        if (!element.IsObject())
            continue;
        // Each object overwrites the name, so the last one stays: elements named A and B give one
        // trade server called B with two addresses.
        trade.name = TextOf(element, "name");
        VXP::_ip_port server = LooseSplitAddress(TextOf(element, "ip"));
        server.count = _wtoi(TextOf(element, "ct"));
        trade.servers.push_back(std::move(server));
    }
    // An empty array still adds an entry, without name or servers.
    vxp.tradeServers.push_back(std::move(trade));
}

// The result tells whether the member exists, not whether it was useful: a value of another type,
// or a list without a PEXO element, still gives true. Only its absence makes the parsers stop.
bool ReadQuoteServers(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* quote = Member(root, "quote");
    if (!quote)
        return false;
    if (!quote->IsArray())
        return true;
    for (const JsonValue& element : quote->GetArray()) {
        if (TextOf(element, "name") != L"PEXO")
            continue;
        if (const JsonValue* addresses = ReplyArrayMember(element, "ip")) {
            for (const JsonValue& address : addresses->GetArray()) {
                if (!address.IsString())
                    continue;
                const VXP::_ip_port split = LooseSplitAddress(TextOf(address));
                vxp.pexoServers.push_back({split.host, split.port});
            }
        }
    }
    return true;
}

void ReadBaseUrls(const JsonValue& list, VXP::_VXP& vxp) {
    if (!list.IsArray())
        return;
    // Cleared only once the value is known to be an array, so a value of another type keeps the
    // previous URLs.
    vxp.baseUrls.clear();
    int index = 0;
    for (const JsonValue& element : list.GetArray()) {
        const CString url = TextOf(element, "ip");
        const CString location = TextOf(element, "sl");
        // Every element is pushed, so the index is also the position in baseUrls. With locations
        // 1, 2, 3 and a server location of 2 the selection becomes 1. If several match, the last
        // wins; if none does, the earlier selection stays.
        if (location == vxp.serverLocation)
            vxp.selectedBaseUrl = index;
        vxp.baseUrls.push_back(url + L";" + location);
        ++index;
    }
}

void ReadManagerServers(const JsonValue& root, VXP::_VXP& vxp, int colonFrom) {
    const JsonValue* list = ReplyArrayMember(root, "kwq");
    if (!list)
        return;
    vxp.managerServers.clear();
    const CString currentHost = VXP::CurrentManagerServer().host;
    int index = 0;
    for (const JsonValue& element : list->GetArray()) {
        const CString location = TextOf(element, "sl");
        VXP::_ip_port server;
        if (StrictSplitAddress(TextOf(element, "ip"), server, colonFrom)) {
            // Both parsers call this after ReadBaseUrls, so a host match here replaces the choice
            // made there by location.
            if (server.host == currentHost)
                vxp.selectedBaseUrl = index;
            server.location = _wtoi(location);
            vxp.managerServers.push_back(std::move(server));
        }
        ++index;
    }
}

// Needs ReadManagerServers to have run: the first manager server alone decides the location, so
// all Fenwa servers of one reply get the same value.
void ReadTcpFenwaServers(const JsonValue& root, VXP::_VXP& vxp) {
    const JsonValue* list = ReplyArrayMember(root, "fenwa");
    if (!list)
        return;
    for (const JsonValue& element : list->GetArray()) {
        VXP::_ip_port server;
        if (!element.IsString() || !StrictSplitAddress(TextOf(element), server))
            continue;
        // Without a manager server the Fenwa server counts as one of another location.
        const bool firstLocation = !vxp.managerServers.empty() && vxp.managerServers.front().location == 1;
        server.location = firstLocation ? 1 : 3;
        vxp.fenwaServers.push_back(std::move(server));
    }
}

template <class List> void ReadAddresses(const JsonValue& root, const char* name, List& target) {
    const JsonValue* list = ReplyArrayMember(root, name);
    if (!list)
        return;
    for (const JsonValue& element : list->GetArray()) {
        if (element.IsString())
            target.push_back(LooseSplitAddress(TextOf(element)));
    }
}

template <class List> void ReadTexts(const JsonValue& root, const char* name, List& target) {
    const JsonValue* list = ReplyArrayMember(root, name);
    if (!list)
        return;
    for (const JsonValue& element : list->GetArray()) {
        if (element.IsString())
            target.push_back(TextOf(element));
    }
}

// A value that is not an array counts as present but stores nothing.
bool ReadCdnUrls(const JsonValue& root, VXP::_VXP& vxp) {
    if (!Member(root, "cdn"))
        return false;
    ReadTexts(root, "cdn", vxp.cdnUrls);
    return true;
}

// Parses the reply and handles the steps every reply starts with.
bool Begin(const std::string& reply, rapidjson::Document& document, CString& code, VXP::_VXP& vxp) {
    // Emptied first, so that a reply that cannot be parsed does not leave the code of an earlier
    // one in the caller's variable.
    code.Empty();
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    // Both probe positions restart for any reply that is a JSON object, even if its code is then
    // refused.
    vxp.tradeProbeIndex = 0;
    vxp.pexoProbeIndex = 0;
    return ReadCode(document, code);
}

} // namespace

std::string UrlDecodeDisclaimer(const std::string& text) {
    auto nibble = [](char c) -> unsigned char {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned char>(c - '0');
        // The letter a is 97, so 97 - 87 gives 10, and f gives 15; lowering the case first lets A
        // to F take the same path. The inner cast keeps bytes above 127 from reaching tolower as
        // negative values, which it does not allow.
        return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)) - 87);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A whole escape needs two more characters: %4A gives 4 * 16 + 10 = 74, the byte of J.
            // The index moves by two here and the loop adds the third step. A percent sign that
            // ends the text is dropped.
            if (i + 2 < text.size()) {
                out += static_cast<char>((nibble(text[i + 1]) << 4) + nibble(text[i + 2]));
                i += 2;
            } else if (i + 1 < text.size()) {
                out += text[i + 1]; // a "%" before the last character is dropped, the character kept
                i += 1;
            }
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool ParseGetInfoReply(const std::string& reply, CString& code) {
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    rapidjson::Document document;
    if (!Begin(reply, document, code, vxp))
        return false;
    ReadApp(document, vxp);
    ReadDisclaimer(document, vxp);
    ReadAnnouncements(document, vxp);
    ReadTradeServers(document, vxp);
    if (!ReadQuoteServers(document, vxp))
        return false;
    // Must be stored before ReadBaseUrls, which compares each element's location with it.
    CopyText(document, "server_location", vxp.serverLocation);
    const JsonValue* baseUrls = Member(document, "kw");
    if (!baseUrls)
        return false;
    ReadBaseUrls(*baseUrls, vxp);
    ReadManagerServers(document, vxp, 0);
    if (!ReadCdnUrls(document, vxp))
        return false;
    ReadAddresses(document, "ai", vxp.aiServers);
    ReadAddresses(document, "drv", vxp.drvServers);
    // The plain address reader is used here, so the location rule of ReadTcpFenwaServers does not
    // apply to this reply.
    ReadAddresses(document, "fenwa", vxp.fenwaServers);
    ReadTexts(document, "ulma", vxp.ulmaUrls);
    ReadTexts(document, "ex", vxp.crashReportUrls);
    return true;
}

bool ParseTCPGetInfoReply(const std::string& reply, CString& code) {
    // The TCP reply's manager addresses are searched for the port's colon from the seventh character on.
    constexpr int kManagerColonFrom = 6;
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    rapidjson::Document document;
    if (!Begin(reply, document, code, vxp))
        return false;
    CopyText(document, "server_location", vxp.serverLocation);
    ReadApp(document, vxp);
    // Optional here, unlike in the HTTPS reply: without it the earlier base URLs stay and parsing
    // goes on.
    if (const JsonValue* baseUrls = Member(document, "kw"))
        ReadBaseUrls(*baseUrls, vxp);
    ReadManagerServers(document, vxp, kManagerColonFrom);
    ReadTcpFenwaServers(document, vxp);
    // When this ends the parse, the manager and Fenwa servers are already stored but the trade
    // servers are not; the HTTPS parser reads its trade list before this test.
    if (!ReadQuoteServers(document, vxp))
        return false;
    if (!ReadCdnUrls(document, vxp))
        return false;
    ReadTcpTradeServers(document, vxp);
    ReadAddresses(document, "ai", vxp.aiServers);
    ReadAddresses(document, "drv", vxp.drvServers);
    ReadTexts(document, "ulma", vxp.ulmaUrls);
    ReadTexts(document, "ex", vxp.crashReportUrls);
    return true;
}
