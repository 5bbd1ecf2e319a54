/*
 * Asks the server for the product-tree list and keeps the local tree files in line with it. Both
 * requests, HTTPS and queued connection, send the stored list version and pass the reply to
 * ParseTreeReply, which fills the one shared record. Storing a new version is a separate call,
 * WriteAATreeTimestamp. ClearTreeFiles compares the folder with that record, so it is useful only
 * after a list has been read. The list version and the per-file keys share one section of the
 * update note.
 */
#include "net/AATreeList.h"

#include "net/ListReply.h"
#include "net/RequestBody.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Profile.h"

#include <rapidjson/document.h>

namespace VXP {

AATreeList& GetAATreeList() {
    static auto* record = new AATreeList; // never destroyed: tree tasks may read it as the process exits
    return *record;
}

} // namespace VXP

namespace {

constexpr const wchar_t* kSection = L"AATreeVerInfo";
constexpr const wchar_t* kNoVersion = L"00000000000000";

} // namespace

CString TreeLocalName(const CString& fileName) {
    // "a/b.tree" has its last slash at 1, so Mid(2) gives "b.tree". A name that ends in a slash
    // gives an empty string.
    const int slash = fileName.ReverseFind(L'/');
    return slash < 0 ? fileName : fileName.Mid(slash + 1);
}

// Unlike the queued-connection body, this one has a fixed pid and platform and carries no time
// stamp. The hardware id fills both hid and uid.
CString BuildTreeHttpBody(const CString& treeVersion) {
    const RequestIdentity& id = GetRequestIdentity();
    return CRequestBody()
        .Add(L"pid", L"ZLM")
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", L"WINDOWS")
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"uid", id.hardwareId)
        .Add(L"tree_ver", treeVersion)
        .Text();
}

// Takes pid and platform from the request identity and adds the time stamp "t", which the caller
// supplies.
CString BuildTreeTcpBody(const CString& treeVersion, const CString& timeStamp) {
    const RequestIdentity& id = GetRequestIdentity();
    return CRequestBody()
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"uid", id.hardwareId)
        .Add(L"tree_ver", treeVersion)
        .Add(L"t", timeStamp)
        .Text();
}

int GetTree(CString& code) {
    // Emptied first, so a return without a base URL cannot leave the code of an earlier request
    // behind.
    code.Empty();
    CString base;
    if (!SelectedBaseUrl(base))
        return 0;
    CString url;
    url.Format(L"%s/v1/getTree", base.GetString());
    std::string response;
    CString error;
    GetRequestRoads().postJson(std::string(platform::ToUtf8(url).View()),
                               std::string(platform::ToUtf8(BuildTreeHttpBody(ReadAATreeTimestamp())).View()), response,
                               error);
    return ParseTreeReply(response, code) ? 1 : 0;
}

bool TCPVXPGetAATree(CString& code, CString& error) {
    // ParseTreeReply is handed over as the reader of the reply, so both roads fill the record in
    // the same way.
    return QueuedListRequest(TCPOp::GetAATree, BuildTreeTcpBody(ReadAATreeTimestamp(), GetTimeStampMs()),
                             ParseTreeReply, code, error);
}

bool ParseTreeReply(const std::string& reply, CString& code) {
    VXP::AATreeList& record = VXP::GetAATreeList();
    // The lambda receives one list element at a time and appends it to the record. Capturing the
    // record by reference is sound because the record lives until the process ends.
    return ReadListReply(reply, code, record.ver, record.path, [&record](const rapidjson::Value& element) {
        VXP::AATreeList::AATreeInfo info;
        JsonGetString(element, "treeID", info.treeID);
        JsonGetString(element, "func", info.func);
        JsonGetString(element, "type", info.type);
        JsonGetString(element, "ver", info.ver);
        JsonGetString(element, "fileName", info.fileName);
        record.list.push_back(std::move(info));
    });
}

CString ReadAATreeTimestamp() {
    const CString value = ReadUpdateNote(kSection, L"AATreetimestamp");
    return value.IsEmpty() ? CString(kNoVersion) : value;
}

void WriteAATreeTimestamp(const CString& value) {
    WriteUpdateNote(kSection, L"AATreetimestamp", value);
}

void ReadAATreeVerInfo(std::vector<std::pair<CString, CString>>& entries) {
    constexpr DWORD kSize = 2048;
    std::wstring buffer(kSize, L'\0');
    // The section arrives as lines separated by null characters, and the length leaves out the
    // final terminator. For "a=1" and "b=2" it is 8: the first line ends at 3, the second starts
    // at 4 and ends at 7, and start becomes 8, which stops the loop.
    const DWORD length = GetPrivateProfileSectionW(kSection, buffer.data(), kSize, UpdateNotePath());
    std::size_t start = 0;
    while (start < length) {
        const std::size_t end = buffer.find(L'\0', start);
        const std::wstring line = buffer.substr(start, (end == std::wstring::npos ? length : end) - start);
        // Splits at the first "=", so a value may itself contain one. Lines without "=" are
        // skipped. The list version lies in the same section, so its key turns up among the
        // entries too.
        const std::size_t equals = line.find(L'=');
        if (equals != std::wstring::npos)
            entries.emplace_back(CString(line.substr(0, equals)), CString(line.substr(equals + 1)));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
}

void ClearTreeFiles() {
    const VXP::AATreeList& record = VXP::GetAATreeList();
    // With an empty list every file would count as unlisted, and the whole folder would be
    // deleted.
    if (record.list.empty())
        return;
    const CString folder = GetRequestIdentity().programFolder + L"/DAT/TREE";
    // Names are collected first and deleted after the search handle is closed, so the folder does
    // not change while it is being listed.
    std::vector<CString> doomed;
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW(folder + L"/*.tree", &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const CString name = found.cFileName;
        bool listed = false;
        // A listed name may carry the server's folder part; the file on disk holds only its last part.
        for (const auto& entry : record.list)
            listed = listed || TreeLocalName(entry.fileName) == name;
        if (!listed)
            doomed.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    for (const CString& name : doomed) {
        DeleteFileW(folder + L"/" + name);
        WriteUpdateNote(kSection, name, L"");
    }
}
