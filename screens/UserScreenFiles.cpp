/*
 * Works out where the signed-in user's screen files lie and reads and writes their contents. Each
 * path is formed twice from ids passed through SafeFileToken, once in the new naming and once in
 * the old, and ApplyRenameRule picks one, so merely asking for a path can create the folder and
 * move a file on disk. The toolbar functions fetch their path themselves, while the dialog-mode
 * functions take it from their caller.
 */
#include "screens/UserScreenFiles.h"

#include "dui/core/DuiSystem.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/sys/ReplaceFile.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

fs::path PathOf(const CString& path) {
    return fs::path(std::string(platform::ToNarrow(path, CP_UTF8).GetString()));
}

CString ProductId() {
    return SafeFileToken(VXP::GetVXPInfo().productId);
}

CString SkinString(const wchar_t* name) {
    DuiSystem* system = DuiSystem::GetInstancePtr();
    return system ? system->GetString(name) : CString();
}

CString MemberKey() {
    return SafeFileToken(VXP::GetVXPInfo().memberId);
}

} // namespace

CString SafeFileToken(const CString& text) {
    CString safe = text;
    for (int i = 0; i < safe.GetLength(); ++i) {
        const wchar_t c = safe[i];
        const bool keep = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'-' ||
                          c == L'_';
        // Dots and slashes are replaced too, so an id cannot add a folder step to a path: "../a"
        // becomes "___a". The length stays the same.
        if (!keep)
            safe.SetAt(i, L'_');
    }
    return safe;
}

CString LastChars(const CString& text, int count) {
    return text.GetLength() <= count ? text : text.Right(count);
}

CString UserScreenFolder() {
    const fs::path folder = fs::path(platform::GetProgramFolder()) / "USER" / "SCR";
    std::error_code error;
    // The error is dropped: the path is returned even when the folder could not be made, and the
    // later read or write fails instead.
    fs::create_directories(folder, error);
    return platform::ToWide(folder.string(), CP_UTF8);
}

CString ApplyRenameRule(const CString& newPath, const CString& oldPath, const CString& productId) {
    // Only product "QVN" can keep the old name, and only while the setting is not "1". Without a
    // DuiSystem the setting reads as empty, which counts as not "1".
    if (SkinString(L"IsRenameFile") != L"1" && productId == L"QVN")
        return oldPath;
    std::error_code error;
    const fs::path from = PathOf(oldPath);
    if (fs::exists(from, error)) {
        // When the new file already exists the copy is skipped without an error, so its contents
        // win and the old file is still deleted below.
        fs::copy_file(from, PathOf(newPath), fs::copy_options::skip_existing, error);
        // A copy that failed leaves the data under the old name, which stays in use.
        if (error)
            return oldPath;
        fs::remove(from, error);
    }
    return newPath;
}

bool WriteFileReplacing(const CString& path, const std::string& bytes) {
    return platform::sys::ReplaceFileContents(PathOf(path).string(), bytes);
}

bool ReadWholeFile(const CString& path, std::string& bytes) {
    std::ifstream in(PathOf(path), std::ios::binary);
    // On failure `bytes` is left as it was; WriteDialogMode relies on this to start from empty
    // text when there is no file yet.
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return true;
}

CString DialogModeFile() {
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    CString userKey = SafeFileToken(vxp.memberUid);
    // Without a member uid the key comes from product and account: "QVN" and "a.b" give "WQVNa_b".
    // The new name then takes its last five characters, "WQVNVNa_b_dialog_mode.ini", and the old
    // name the whole key, "WQVNa_b_dialog_mode.ini".
    if (userKey.IsEmpty())
        userKey.Format(L"W%s%s", ProductId().GetString(), SafeFileToken(vxp.account).GetString());
    const CString folder = UserScreenFolder();
    CString newPath;
    newPath.Format(L"%s/W%s%s_dialog_mode.ini", folder.GetString(), ProductId().GetString(),
                   LastChars(userKey, 5).GetString());
    CString oldPath;
    oldPath.Format(L"%s/%s_dialog_mode.ini", folder.GetString(), userKey.GetString());
    return ApplyRenameRule(newPath, oldPath, vxp.productId);
}

int ReadDialogMode(const CString& file) {
    wchar_t value[64]{};
    // A missing file or key gives "0", and text that is no number also ends as 0, so mode 0
    // doubles as the default.
    GetPrivateProfileStringW(L"dialog", L"mode", L"0", value, 63, file);
    return static_cast<int>(std::wcstol(value, nullptr, 10));
}

bool WriteDialogMode(const CString& file, int mode) {
    // The rest of the file is kept: the key is written into a copy, which then replaces the file.
    std::string bytes;
    ReadWholeFile(file, bytes);
    CString copy = file + L".new";
    if (!WriteFileReplacing(copy, bytes))
        return false;
    CString value;
    value.Format(L"%d", mode);
    std::error_code error;
    if (!WritePrivateProfileStringW(L"dialog", L"mode", value, copy)) {
        // The real file has not been touched yet, so dropping the copy leaves the earlier mode in
        // force.
        fs::remove(PathOf(copy), error);
        return false;
    }
    fs::rename(PathOf(copy), PathOf(file), error);
    return !error;
}

CString ToolbarSplitFile() {
    const CString folder = UserScreenFolder();
    const CString member = MemberKey();
    CString newPath;
    newPath.Format(L"%s/W%s%s_toolbar_split.json", folder.GetString(), ProductId().GetString(),
                   LastChars(member, 5).GetString());
    CString oldPath;
    oldPath.Format(L"%s/%s_toolbar_split.json", folder.GetString(), member.GetString());
    return ApplyRenameRule(newPath, oldPath, VXP::GetVXPInfo().productId);
}

CString CustomPageFile(int number) {
    const CString folder = UserScreenFolder();
    const CString member = MemberKey();
    CString newPath;
    // With product "P1", member "1234567" and number 2 the new name is "WP134567_custom_2.json"
    // and the old one "1234567_custom_2.json".
    newPath.Format(L"%s/W%s%s_custom_%d.json", folder.GetString(), ProductId().GetString(),
                   LastChars(member, 5).GetString(), number);
    CString oldPath;
    oldPath.Format(L"%s/%s_custom_%d.json", folder.GetString(), member.GetString(), number);
    return ApplyRenameRule(newPath, oldPath, VXP::GetVXPInfo().productId);
}

bool SaveToolbarSplitButton(const CString& name) {
    rapidjson::Document document(rapidjson::kObjectType);
    const std::string narrow(platform::ToNarrow(name, CP_UTF8).GetString());
    // Passing the allocator makes the value own a copy of the text instead of pointing into
    // `narrow`.
    document.AddMember("button_name", rapidjson::Value(narrow.c_str(), document.GetAllocator()), document.GetAllocator());
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return WriteFileReplacing(ToolbarSplitFile(), std::string(buffer.GetString(), buffer.GetSize()));
}

bool LoadToolbarSplitButton(CString& name) {
    std::string bytes;
    if (!ReadWholeFile(ToolbarSplitFile(), bytes))
        return false;
    rapidjson::Document document;
    document.Parse(bytes.c_str(), bytes.size());
    // FindMember may only be called on an object, so valid JSON of another kind, such as an array,
    // has to be turned away first. `name` is written only on success.
    if (document.HasParseError() || !document.IsObject())
        return false;
    const auto member = document.FindMember("button_name");
    if (member == document.MemberEnd() || !member->value.IsString())
        return false;
    name = platform::ToWide(member->value.GetString(), CP_UTF8);
    return true;
}
