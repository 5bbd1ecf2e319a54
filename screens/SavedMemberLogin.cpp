/*
 * Stores a member's login way, account and secret in an ini file, the last two passed through
 * EncryptText with a random key kept in a separate file under the user's config folder. Saving and
 * reading both get that key from MemberLoginKey, which returns the stored one or creates it under
 * a process-wide lock. Without a key both give up.
 */
#include "screens/SavedMemberLogin.h"

#include "app/TextCipher.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"
#include "platform/sys/ReplaceFile.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kKeyLength = 32;
// Never destroyed: member tasks on timer threads may take it as the process exits.
struct KeyLock {
    std::mutex lock;
};
KeyLock& Key() {
    static auto* held = new KeyLock;
    return *held;
}

bool IsKeyText(const std::string& key) {
    if (key.size() != kKeyLength)
        return false;
    for (char c : key) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string NewKey() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string key;
    // Bytes 248 to 255 are drawn again, as they would give A to H a fifth chance each. Byte 70
    // gives 70 % 62 = 8, the letter I. A failed read ends the loop and yields an empty key.
    while (random && key.size() < kKeyLength) {
        const int byte = random.get();
        // 248 = 62 * 4: no value is favoured.
        if (byte >= 0 && byte < 248)
            key.push_back(kAlphabet[byte % 62]);
    }
    return key.size() == kKeyLength ? key : std::string();
}

std::wstring IniPath() {
    return platform::GetProgramFolder() + L"/USER/SET/QVNLogin.ini";
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored in favour of HOME; with neither absolute the path is empty
// and there is no key.
std::string MemberLoginKeyPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config == '/')
        base = config;
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
        base = std::string(home) + "/.config";
    else
        return {};
    return base + "/qx/login.key";
}

std::string MemberLoginKey() {
    const std::string path = MemberLoginKeyPath();
    if (path.empty())
        return {};
    // Held over both reading and creating, so two threads cannot each make a key and one overwrite
    // the other's.
    std::lock_guard lock(Key().lock);
    {
        std::ifstream in(path, std::ios::binary);
        std::string key;
        if (in && std::getline(in, key) && IsKeyText(key)) {
            ::chmod(path.c_str(), 0600);
            return key;
        }
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0700);
    const std::string key = NewKey();
    if (key.empty())
        return {};
    // A replaced file keeps its mode: an unreadable old key is made the user's own first.
    ::chmod(path.c_str(), 0600);
    // A key that could not be stored is not returned, since texts encrypted with it could not be
    // read back in a later run.
    if (!platform::sys::ReplaceFileContents(path, key + "\n", 0600))
        return {};
    return key;
}

std::string SavedMemberLoginPath() {
    return platform::ToUtf8(IniPath().c_str()).Str();
}

bool SaveMemberLogin(int way, const CString& account, const CString& secret) {
    const std::string key = MemberLoginKey();
    if (key.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(IniPath()).parent_path(), error);
    const std::wstring ini = IniPath();
    CString value;
    value.Format(L"%d", way);
    WritePrivateProfileStringW(L"LOGIN", L"LOGIN_WAY", value, ini.c_str());
    // An empty account or secret leaves the stored value as it was; the way is written on each
    // save.
    if (!account.IsEmpty())
        WritePrivateProfileStringW(L"LOGIN", L"LOGIN_MACC", EncryptText(account, key), ini.c_str());
    if (!secret.IsEmpty())
        WritePrivateProfileStringW(L"LOGIN", L"LOGIN_MACC_MM", EncryptText(secret, key), ini.c_str());
    return true;
}

std::optional<int> ReadMemberLoginWay() {
    wchar_t way[32]{};
    if (!GetPrivateProfileStringW(L"LOGIN", L"LOGIN_WAY", L"", way, 32, IniPath().c_str()))
        return std::nullopt;
    return static_cast<int>(std::wcstol(way, nullptr, 10));
}

std::optional<SavedMemberLogin> ReadMemberLogin() {
    // The way is read first, so with no saved login the function returns before MemberLoginKey
    // could create a key file.
    const std::optional<int> way = ReadMemberLoginWay();
    if (!way)
        return std::nullopt;
    const std::wstring ini = IniPath();
    const std::string key = MemberLoginKey();
    if (key.empty())
        return std::nullopt;
    wchar_t account[1024]{};
    wchar_t secret[1024]{};
    GetPrivateProfileStringW(L"LOGIN", L"LOGIN_MACC", L"", account, 1024, ini.c_str());
    GetPrivateProfileStringW(L"LOGIN", L"LOGIN_MACC_MM", L"", secret, 1024, ini.c_str());
    SavedMemberLogin login;
    login.way = *way;
    login.account = DecryptText(CString(account), key);
    login.secret = DecryptText(CString(secret), key);
    return login;
}
