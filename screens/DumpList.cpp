/*
 * Keeps track of crash dumps and whether each has been reported. The list is one JSON object in
 * memory, mapping a dump's name to an array whose first element is its record, and is stored
 * encrypted in the dump folder. LoadDumpList replaces the memory copy from disk; the add, mark,
 * remove and clear functions change memory only, and WriteDumpList has to follow for a change to
 * last. One lock guards the object. DumpFolderPaths also works out where the files lie and which
 * address reports go to.
 */
#include "screens/DumpList.h"

#include "app/Aes256.h"
#include "app/CipherSettings.h"
#include "app/Log_File.h"
#include "app/Md5.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/sys/ReplaceFile.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Never destroyed: the dump-list check thread reads it and may outlive main.
struct DumpListRecord {
    // Guards list. It is not recursive, so code holding it must not call another function here
    // that takes it.
    std::mutex lock;
    rapidjson::Document list{rapidjson::kObjectType};
};
DumpListRecord& DumpListData() {
    static auto* held = new DumpListRecord;
    return *held;
}

std::string ProgramFolderUtf8() {
    return platform::ToUtf8(platform::GetProgramFolder().c_str()).Str();
}

std::string ConfiguredReportBase() {
    wchar_t value[1024]{};
    const std::wstring ini = platform::GetProgramFolder() + L"/SYS/SET/SystemSetting.ini";
    // A missing entry gives an empty text, which DumpFolderPaths treats as no address.
    GetPrivateProfileStringW(L"CRASH", L"ReportURL", L"", value, 1024, ini.c_str());
    return platform::ToUtf8(value).Str();
}

// "https://host:port/path" -> "host"; empty for anything else.
std::string HttpsHost(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return {};
    }
    std::string rest = url.substr(scheme.size());
    // The host part ends at the first slash, question mark or hash; without one the whole rest is
    // kept.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Text before an @ is a user name and not the host, so such an address is refused outright
    // instead of being taken apart.
    if (rest.find('@') != std::string::npos)
        return {};
    // A bracketed IPv6 address contains colons, so it must be returned before the port is cut off:
    // "[::1]:8443" gives "[::1]". With no closing bracket the sum wraps to 0 and the result is
    // empty.
    if (!rest.empty() && rest.front() == '[')
        return rest.substr(0, rest.find(']') + 1);
    // Drops the port, then lowers the case: "Host:8443" gives "host".
    rest = rest.substr(0, rest.find(':'));
    for (char& c : rest)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return rest;
}

// Handles whole 16-byte blocks; the callers make sure the length is a multiple of 16. Both
// directions take the key and the start vector from the same settings, so a list written under
// other settings does not decrypt to its text.
void Aes(const std::string& input, std::string& output, bool encrypt) {
    const CipherSettings& settings = CipherSettings::Get();
    Aes256Context context;
    context.Init(reinterpret_cast<const unsigned char*>(settings.dumpListKey.data()));
    output.resize(input.size());
    const auto* iv = reinterpret_cast<const unsigned char*>(settings.dumpListIv.data());
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (encrypt)
        Aes256EncryptBlocks(context, in, iv, out, input.size() / 16);
    else
        Aes256DecryptBlocks(context, in, iv, out, input.size() / 16);
}

std::string Serialize(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The caller must hold the lock, and may use the returned pointer only as long as it holds it and
// leaves the list unchanged.
const rapidjson::Value* FirstRecord(const std::string& name) {
    const auto member = DumpListData().list.FindMember(name.c_str());
    if (member == DumpListData().list.MemberEnd() || !member->value.IsArray() || member->value.Empty() ||
        !member->value[0].IsObject())
        return nullptr;
    return &member->value[0];
}

} // namespace

CrashReportSettings& GetCrashReportSettings() {
    static auto* settings = new CrashReportSettings; // never destroyed: the dump-list check thread reads it
    return *settings;
}

bool IsAllowedReportAddress(const std::string& url, const std::vector<std::string>& hosts) {
    const std::string host = HttpsHost(url);
    if (host.empty())
        return false;
    // The match is exact, so a subdomain of a listed host does not pass. Listed names must be in
    // lower case and without a port, as HttpsHost returns them. An empty list allows nothing.
    for (const std::string& allowed : hosts) {
        if (!allowed.empty() && allowed == host)
            return true;
    }
    return false;
}

DumpPaths DumpFolderPaths() {
    const CrashReportSettings& settings = GetCrashReportSettings();
    DumpPaths paths;
    paths.folder = settings.dumpFolder.empty() ? ProgramFolderUtf8() + "/SYS/DMP" : settings.dumpFolder;
    // The folder is created on each call if it is absent. A failure is not reported here; it shows
    // when a file in it is opened or written.
    std::error_code ignored;
    std::filesystem::create_directories(paths.folder, ignored);
    paths.list = paths.folder + "/dmp.list";

    // The address in the settings goes before the one in the ini file, and a usable first address
    // from VXP replaces either. If none is https, the result stays empty.
    const std::string configured = settings.reportBase.empty() ? ConfiguredReportBase() : settings.reportBase;
    paths.reportBase = HttpsHost(configured).empty() ? std::string() : configured;
    // The server may name another report address; dumps travel only over https.
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    if (!vxp.crashReportUrls.empty() && !vxp.crashReportUrls.front().IsEmpty()) {
        const std::string given = platform::ToUtf8(vxp.crashReportUrls.front()).Str();
        if (!HttpsHost(given).empty())
            paths.reportBase = given;
    }
    // Trailing slashes go, so "base//" becomes "base".
    while (!paths.reportBase.empty() && paths.reportBase.back() == '/')
        paths.reportBase.pop_back();
    return paths;
}

std::string Md5OfBuffer(const void* bytes, std::size_t length) {
    Md5Context context;
    context.Update(bytes, length);
    context.Final();
    return context.HexDigest();
}

std::string EncryptDumpList(const std::string& json) {
    std::string plain = json;
    // The zero byte marks the end of the text and is added even when the length already fits. Text
    // of 15 bytes gives 16, while 16 gives 17 and is padded to 32.
    plain.push_back('\0');
    plain.resize((plain.size() + 15) / 16 * 16, '\0');
    std::string cipher;
    Aes(plain, cipher, true);
    return cipher;
}

bool DecryptDumpList(const std::string& cipher, std::string& json) {
    json.clear();
    if (cipher.size() % 16 != 0)
        return false;
    std::string plain;
    Aes(cipher, plain, false);
    // Cuts off the padding at the first zero byte. True means just that the length was right; with
    // a wrong key the text is garbage, which the JSON parser has to notice.
    json = plain.substr(0, plain.find('\0'));
    return true;
}

void ClearDumpList() {
    std::lock_guard lock(DumpListData().lock);
    // The file on disk keeps its records until WriteDumpList is called.
    DumpListData().list.SetObject();
    DumpListData().list.RemoveAllMembers();
}

namespace {

// Why the list's bytes give no list; empty when they do, with the document in `parsed`.
std::string ListProblem(const std::string& bytes, rapidjson::Document& parsed) {
    // Checked before decrypting, because DecryptDumpList accepts zero bytes as a valid length.
    if (bytes.empty())
        return "it is empty";
    std::string json;
    if (!DecryptDumpList(bytes, json))
        return std::to_string(bytes.size()) + " bytes are no whole number of 16-byte blocks";
    // Parsing copies the strings into the document, so it stays valid after the local text is
    // gone.
    parsed.Parse(json.c_str(), json.size());
    if (parsed.HasParseError())
        return "its text is no JSON (error at byte " + std::to_string(parsed.GetErrorOffset()) + ")";
    if (!parsed.IsObject())
        return "its text is no JSON object";
    return {};
}

// A free name beside the list for a damaged copy: "dmp.list.damaged-YYYYMMDD_HHMMSS[-n]".
std::string AsideName(const std::string& list) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    std::string name = list + ".damaged-" + stamp;
    std::error_code ignored;
    // Two damaged lists within the same second get different names: the second one ends in "-1".
    for (int n = 1; std::filesystem::exists(name, ignored); ++n)
        name = list + ".damaged-" + stamp + "-" + std::to_string(n);
    return name;
}

} // namespace

bool LoadDumpList() {
    // The result is true only when a list was read; a missing, unopenable or damaged file leaves
    // the list in memory empty.
    const std::string file = DumpFolderPaths().list;
    std::string problem;
    {
        // The lock lives in this inner block because WriteDumpList at the end takes it again, and
        // a thread waiting for its own lock would hang.
        std::lock_guard lock(DumpListData().lock);
        DumpListData().list.SetObject();
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            return false;
        std::ifstream in(file, std::ios::binary);
        // A file that exists but cannot be opened stays where it is; only one whose content was
        // read and found bad is moved aside.
        if (!in) {
            WriteLog(CString(L"dump list ") + platform::ToWide(file.c_str(), CP_UTF8) + L" cannot be opened", L'E');
            return false;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        rapidjson::Document parsed;
        problem = ListProblem(bytes.str(), parsed);
        if (problem.empty()) {
            // The swap takes the allocator along with the values, so records added later are
            // allocated from the same document that holds the loaded ones.
            DumpListData().list.Swap(parsed);
            return true;
        }
    }
    // A list that cannot be read is kept for a person to look at, and a new one is started: the dumps it
    // recorded are then reported once more, each recorded in the new list as it is sent.
    const std::string aside = AsideName(file);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    std::string line = "dump list " + file + " cannot be read: " + problem + "; ";
    line += error ? "it could not be kept aside (" + error.message() + ")" : "kept as " + aside;
    line += "; a new list is started";
    WriteLog(platform::ToWide(line.c_str(), CP_UTF8), L'E');
    WriteDumpList();
    return false;
}

void AddDumpRecord(const std::string& date, const CrashReportInfo& report, const std::string& name) {
    // The login id is the text between "LoginID: " and the blank line of field st.
    std::string loginId = report.st;
    // The prefix is 9 characters long. In "LoginID: abc" followed by a blank line the break is
    // found at 12, so 12 - 9 = 3 characters remain: "abc". Without a blank line the rest is taken,
    // and without the prefix the whole field.
    if (loginId.rfind("LoginID: ", 0) == 0)
        loginId =
            loginId.substr(9, loginId.find("\n\n") == std::string::npos ? std::string::npos : loginId.find("\n\n") - 9);
    std::lock_guard lock(DumpListData().lock);
    auto& allocator = DumpListData().list.GetAllocator();
    rapidjson::Value record(rapidjson::kObjectType);
    auto text = [&](const char* key, const std::string& value) {
        // Passing the allocator copies key and value, so the record does not depend on the
        // caller's strings.
        record.AddMember(rapidjson::Value(key, allocator), rapidjson::Value(value.c_str(), allocator), allocator);
    };
    record.AddMember("state", false, allocator);
    text("date", date);
    text("code", report.md5);
    text("loginid", loginId);
    text("os", report.os);
    text("mac", report.im);
    text("qx", report.pn);
    text("quote", report.vc);
    text("ombrix", report.vn);
    rapidjson::Value array(rapidjson::kArrayType);
    array.PushBack(record, allocator);
    // AddMember does not look for an existing name: adding one twice leaves two members, and
    // lookups find the first. HasDumpRecord tells beforehand.
    DumpListData().list.AddMember(rapidjson::Value(name.c_str(), allocator), array, allocator);
}

void MarkDumpSent(const std::string& name) {
    std::lock_guard lock(DumpListData().lock);
    auto member = DumpListData().list.FindMember(name.c_str());
    if (member == DumpListData().list.MemberEnd() || !member->value.IsArray() || member->value.Empty() ||
        !member->value[0].IsObject())
        return;
    // Changes memory only. A name that is not listed, or a record without a state, is passed over
    // silently.
    auto state = member->value[0].FindMember("state");
    if (state != member->value[0].MemberEnd())
        state->value.SetBool(true);
}

void RemoveDumpRecord(const std::string& name) {
    std::lock_guard lock(DumpListData().lock);
    // An unknown name changes nothing. RapidJSON fills the gap with the last member, so the order
    // of the names can change.
    DumpListData().list.RemoveMember(name.c_str());
}

void DeleteDumpFile(const std::string& name) {
    // The record goes even if the name is refused below or the file cannot be deleted. This call
    // takes and releases the lock itself.
    RemoveDumpRecord(name);
    // Only plain file names of the folder: a list member cannot reach outside it.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    std::error_code ignored;
    std::filesystem::remove(DumpFolderPaths().folder + "/" + name, ignored);
}

bool WriteDumpList() {
    const std::string file = DumpFolderPaths().list;
    // Held until the file is replaced, so two writers cannot overlap and the file matches the list
    // in memory.
    std::lock_guard lock(DumpListData().lock);
    const std::string cipher = EncryptDumpList(Serialize(DumpListData().list));
    // A full disk leaves the old list and no part of a new one.
    return platform::sys::ReplaceFileContents(file, cipher);
}

bool HasDumpRecord(const std::string& name) {
    std::lock_guard lock(DumpListData().lock);
    return DumpListData().list.HasMember(name.c_str());
}

std::vector<std::string> DumpRecordNames() {
    std::lock_guard lock(DumpListData().lock);
    // The names are copied, so a caller can go through them while removing records or calling
    // other functions that lock.
    std::vector<std::string> names;
    for (const auto& member : DumpListData().list.GetObject())
        names.emplace_back(member.name.GetString(), member.name.GetStringLength());
    return names;
}

std::optional<DumpRecord> FindDumpRecord(const std::string& name, bool* complete) {
    std::lock_guard lock(DumpListData().lock);
    const rapidjson::Value* record = FirstRecord(name);
    // A record without a state or date counts as not found, and complete is then left untouched.
    if (!record || !record->HasMember("state") || !record->HasMember("date"))
        return std::nullopt;
    DumpRecord result;
    const rapidjson::Value& state = (*record)["state"];
    // A state that is not a boolean is read as not yet sent.
    result.state = state.IsBool() && state.GetBool();
    bool all = true;
    auto text = [&](const char* key, std::string& target) {
        const auto member = record->FindMember(key);
        // Only an absent member makes the record incomplete; one that is present but not a string
        // leaves its field empty.
        if (member == record->MemberEnd()) {
            all = false;
            return;
        }
        if (member->value.IsString())
            target.assign(member->value.GetString(), member->value.GetStringLength());
    };
    text("date", result.date);
    for (auto [key, target] : {std::pair<const char*, std::string*>{"code", &result.code},
                               {"loginid", &result.loginid},
                               {"os", &result.os},
                               {"mac", &result.mac},
                               {"qx", &result.qx},
                               {"quote", &result.quote},
                               {"ombrix", &result.ombrix}})
        text(key, *target);
    if (complete)
        *complete = all;
    return result;
}

std::string DumpListJson() {
    std::lock_guard lock(DumpListData().lock);
    return Serialize(DumpListData().list);
}
