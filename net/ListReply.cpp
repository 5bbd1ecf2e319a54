/*
 * Checks and unpacks a list reply in one place, so that callers differ only in what their
 * `addElement` does with an element.
 */
#include "net/ListReply.h"

#include "net/RequestIdentity.h"

bool IsListedCode(const CString& code) {
    return code == L"00000" || code == L"80009";
}

bool ReadListReply(const std::string& reply, CString& code, CString& ver, CString& path,
                   const std::function<void(const rapidjson::Value& element)>& addElement) {
    code.Empty();
    rapidjson::Document document;
    document.Parse(reply.c_str(), reply.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    if (!JsonGetString(document, "code", code))
        return true; // no code: nothing new to store
    if (!IsListedCode(code))
        return false;
    if (code == L"80009")
        return true;
    if (!document.HasMember("ver"))
        return false;
    // Only the presence of "ver" is required. One that is not a string passes the check above and
    // leaves the caller's value as it was; "path" below works alike.
    if (document["ver"].IsString())
        JsonGetString(document, "ver", ver);
    if (!document.HasMember("path"))
        return false;
    if (document["path"].IsString())
        JsonGetString(document, "path", path);
    // A new list without a "list" array still counts as read and hands over no elements.
    const auto list = document.FindMember("list");
    if (list != document.MemberEnd() && list->value.IsArray()) {
        for (const auto& element : list->value.GetArray()) {
            if (element.IsObject())
                addElement(element);
        }
    }
    return true;
}
