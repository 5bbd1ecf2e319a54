/*
 * Asks the server for the list of program files newer than the stored version stamp and tells
 * whether an installed file matches its entry. GetFileList and TCPGetFileList build their own
 * bodies but share ParseFileListReply, which fills the single process-wide record.
 * IsInstalledFileCurrent then compares an entry with the stored file version and with the file on
 * disk. Nothing here locks the record, so callers have to order their access to it.
 */
#include "net/PatchFileList.h"

#include "app/BuildSettings.h"
#include "net/FileDownload.h"
#include "net/ListReply.h"
#include "net/RequestBody.h"
#include "net/RequestIdentity.h"
#include "net/RequestRoads.h"
#include "net/UpdateNote.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"

#include <rapidjson/document.h>
#include <sys/stat.h>

namespace VXP {

PatchFileList& GetPatchFileList() {
    static auto* record = new PatchFileList; // never destroyed: update tasks may read it as the process exits
    return *record;
}

} // namespace VXP

namespace {

// "0" stands for having no list yet, so the request never carries an empty "file_ver".
CString FileVersionToSend() {
    const CString stored = ReadVerTimestamp();
    return stored.IsEmpty() ? CString(L"0") : stored;
}

// "size" as a number or as decimal text; -1 when missing or unreadable.
long long ReadSize(const rapidjson::Value& element) {
    const auto member = element.FindMember("size");
    if (member == element.MemberEnd())
        return -1;
    if (member->value.IsUint64())
        return member->value.GetUint64() <= 0x7FFFFFFFFFFFFFFFull ? static_cast<long long>(member->value.GetUint64())
                                                                  : -1;
    if (!member->value.IsString())
        return -1;
    const std::string text = member->value.GetString();
    // At most 18 digits are accepted, and the largest such number is below the long long limit of
    // about 9.2e18, so stoll cannot overflow and throw. Signs, spaces and decimal points fail the
    // digit test: "-5" gives -1.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(text);
}

} // namespace

CString BuildFileListHttpBody(const CString& fileVersion) {
    const RequestIdentity& id = GetRequestIdentity();
    return CRequestBody()
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"file_ver", fileVersion)
        .Add(L"platform", L"WINDOWS")
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"uid", buildsettings::kFileListDeviceNumber)
        .Text();
}

// Differs from the HTTP body in three places: "platform" comes from the request identity instead
// of being fixed, a time stamp "t" is added, and there is no "uid".
CString BuildFileListTcpBody(const CString& fileVersion, const CString& timeStamp) {
    const RequestIdentity& id = GetRequestIdentity();
    return CRequestBody()
        .Add(L"pid", id.productId)
        .Add(L"app_key", id.applicationKey)
        .Add(L"app_ver", id.applicationVersion)
        .Add(L"file_ver", fileVersion)
        .Add(L"platform", id.platform)
        .Add(L"device", L"PC")
        .Add(L"hid", id.hardwareId)
        .Add(L"t", timeStamp)
        .Text();
}

bool GetFileList(CString& code) {
    code.Empty();
    const CString fileVersion = FileVersionToSend();
    CString base;
    // Without a base URL this returns false with `code` still empty, which tells it apart from a
    // reply that carried a refusing code.
    if (!SelectedBaseUrl(base))
        return false;
    CString url;
    url.Format(L"%s/v1/getFileList", base.GetString());
    std::string response;
    CString error;
    GetRequestRoads().postJson(std::string(platform::ToUtf8(url).View()),
                               std::string(platform::ToUtf8(BuildFileListHttpBody(fileVersion)).View()), response,
                               error);
    return ParseFileListReply(response, code);
}

bool TCPGetFileList(CString& code, CString& error) {
    return QueuedListRequest(TCPOp::GetFileList, BuildFileListTcpBody(FileVersionToSend(), GetTimeStampMs()),
                             ParseFileListReply, code, error);
}

// Entries are appended to what the record already holds, while "ver" and "path" are overwritten.
// On "80009" the record is left untouched and the result is still true, so callers need `code` to
// tell the two apart.
bool ParseFileListReply(const std::string& reply, CString& code) {
    VXP::PatchFileList& record = VXP::GetPatchFileList();
    return ReadListReply(reply, code, record.ver, record.path, [&record](const rapidjson::Value& element) {
        VXP::PatchFileList::FileInfo info;
        JsonGetString(element, "name", info.name);
        JsonGetString(element, "ver", info.ver);
        info.size = ReadSize(element);
        JsonGetString(element, "sha256", info.sha256);
        record.list.push_back(std::move(info));
    });
}

bool IsInstalledFileCurrent(const VXP::PatchFileList::FileInfo& entry, const CString& programFolder) {
    // The stored version is compared first; a difference settles the answer without touching the
    // disk.
    if (ReadFileListInfo(entry.name) != entry.ver)
        return false;
    // With neither size nor hash there is nothing to check on disk, so the matching version
    // decides alone. The same holds for a name that IsSafeRelativePath refuses, and no path is
    // built from it.
    if ((entry.size < 0 && entry.sha256.IsEmpty()) || !IsSafeRelativePath(entry.name))
        return true;
    CString relative = entry.name;
    relative.Replace(L'\\', L'/');
    const CString path = programFolder + L"/" + relative;
    struct stat status {};
    // A file that was deleted, or a folder in its place, makes the entry outdated even though its
    // version matches.
    if (::stat(platform::ResolveFileSystemPath(path.View()).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // The size is compared before the hash, so a file of the wrong length is rejected without
    // being read.
    if (entry.size >= 0 && static_cast<long long>(status.st_size) != entry.size)
        return false;
    // Hex digits may come in either case, hence the comparison without case.
    return entry.sha256.IsEmpty() || FileSha256Hex(path).CompareNoCase(entry.sha256) == 0;
}
