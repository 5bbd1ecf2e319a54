#include "app/CipherSettings.h"

#include "platform/base/CodePage.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"

namespace {

// The one place of the built-in keys. Files written with the text key stay readable only as long as it
// stays the same.
constexpr char kDefaultTableKey[] = "Qx7mTb2LpW9rKd4S";
constexpr char kDefaultTableIv[] = "4082615937201846";
constexpr char kDefaultTextKey[] = "Hs3Vq8Zc1Nf6Yw0Rj5Tb9Mk2Xe7Ga4Ud";
// Kept as is: dump lists written by earlier runs are read only with the same pair.
constexpr char kDefaultDumpListKey[] = "Bl.71,Ln.6,Quarryfield.W.Av,Okla";
constexpr char kDefaultDumpListIv[] = "4072051173480526";

void ReadKey(const std::wstring& ini, const wchar_t* key, std::size_t length, std::string& target) {
    wchar_t buffer[128] = {};
    GetPrivateProfileStringW(L"CIPHER", key, L"", buffer, 128, ini.c_str());
    std::string value = platform::ToUtf8(buffer).Str();
    if (value.size() == length)
        target = value;
}

} // namespace

CipherSettings CipherSettings::Defaults() {
    CipherSettings settings;
    settings.tableKey = kDefaultTableKey;
    settings.tableIv = kDefaultTableIv;
    settings.textKey = kDefaultTextKey;
    settings.dumpListKey = kDefaultDumpListKey;
    settings.dumpListIv = kDefaultDumpListIv;
    return settings;
}

CipherSettings CipherSettings::Read(const std::wstring& iniPath) {
    CipherSettings settings = Defaults();
    ReadKey(iniPath, L"TableKey", 16, settings.tableKey);
    ReadKey(iniPath, L"TableIV", 16, settings.tableIv);
    ReadKey(iniPath, L"TextKey", 32, settings.textKey);
    ReadKey(iniPath, L"DumpListKey", 32, settings.dumpListKey);
    ReadKey(iniPath, L"DumpListIV", 16, settings.dumpListIv);
    std::string separator;
    ReadKey(iniPath, L"KeySeparator", 1, separator);
    if (!separator.empty())
        settings.keySeparator = separator[0];
    return settings;
}

const CipherSettings& CipherSettings::Get() {
    // Never destroyed: the ciphers run on timer tasks that may outlive main.
    static const auto* settings =
        new CipherSettings(Read(platform::GetProgramFolder() + L"/SYS/SET/SystemSetting.ini"));
    return *settings;
}
