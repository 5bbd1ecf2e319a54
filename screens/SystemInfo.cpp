/*
 * Describes the machine from Linux's own text files and builds the identity text sent with it. The
 * Get functions read a file or call uname and pass the text to the sysinfo parsers, which touch no
 * files and share one key lookup, Field. GetMachineKey writes its result to a static string, to
 * VXP's record and to an ini file. GetMachineIdentityText only hands back that static, so it is
 * empty until GetMachineKey has run.
 */
#include "screens/SystemInfo.h"

#include "net/MachineIdentity.h"
#include "net/RequestIdentity.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/Module.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"

#include <sys/utsname.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Copies the stream until it ends instead of asking for a size first, because files under /proc
// report a size of zero. A file that cannot be opened gives the same empty text as an empty one.
std::string ReadText(const char* path) {
    std::ifstream in(path);
    if (!in)
        return {};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quotes are stripped along with blanks because os-release values may be quoted: "Debian" with its
// quotes becomes plain Debian. Text made only of such characters gives an empty string.
std::string Trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\"'");
    const auto last = text.find_last_not_of(" \t\r\"'");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The value of "key<sep>value" lines, first match; empty when absent.
std::string Field(const std::string& text, const std::string& key, char separator) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first separator only, so a value may itself contain the separator. The
        // trimmed key must match whole and in case: NAME does not match a PRETTY_NAME line.
        const auto at = line.find(separator);
        if (at != std::string::npos && Trim(line.substr(0, at)) == key)
            return Trim(line.substr(at + 1));
    }
    return {};
}

CString FromUtf8(const std::string& text) {
    return platform::FromUtf8(text);
}

CString& MachineIdentityValue() {
    static CString value;
    return value;
}

} // namespace

namespace sysinfo {

CString OsNameFromRelease(const std::string& osRelease) {
    std::string name = Field(osRelease, "PRETTY_NAME", '=');
    // The fallback joins two fields, so NAME=Alpine and VERSION_ID=3 give "Alpine 3". A version
    // without a name is dropped, and the empty result sends GetOsDescription on to uname.
    if (name.empty()) {
        name = Field(osRelease, "NAME", '=');
        const std::string version = Field(osRelease, "VERSION_ID", '=');
        if (!name.empty() && !version.empty())
            name += " " + version;
    }
    return FromUtf8(name);
}

bool CpuFromInfo(const std::string& cpuInfo, const std::string& machine, CString& name, CString& typeText,
                 int& count, int& mhz) {
    std::string model = Field(cpuInfo, "model name", ':');
    if (model.empty())
        model = Field(cpuInfo, "Model", ':'); // ARM boards name the board here
    // With neither a model nor a processor entry the text is not usable, and all four outputs keep
    // the values the caller passed in. With processor entries but no model the function still
    // succeeds, with an empty name.
    if (model.empty() && cpuInfo.find("processor") == std::string::npos)
        return false;
    name = FromUtf8(model);
    count = 0;
    std::istringstream lines(cpuInfo);
    // Counts logical processors, one "processor : N" line each. The colon and the start-of-line
    // test keep other lines that mention the word out of the count.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("processor", 0) == 0 && line.find(':') != std::string::npos)
            ++count;
    const std::string speed = Field(cpuInfo, "cpu MHz", ':');
    // The fraction is cut, not rounded: 2893.902 gives 2893. A text without a speed line gives 0.
    mhz = speed.empty() ? 0 : static_cast<int>(std::strtod(speed.c_str(), nullptr));
    if (machine == "x86_64")
        typeText = L"AMD X8664 Processor";
    else if (machine == "i586")
        typeText = L"Intel Pentium Processor";
    else if (machine == "i486")
        typeText = L"Intel 486 Processor";
    else if (machine == "i386")
        typeText = L"Intel 386 processor";
    else if (machine == "ia64")
        typeText = L"Intel IA64 Processor";
    else
        typeText = L"未知";
    return true;
}

CString MemoryFromInfo(const std::string& memInfo) {
    const std::string total = Field(memInfo, "MemTotal", ':'); // "16318780 kB"
    if (total.empty())
        return {};
    // strtoll stops at the blank before the unit. The division cuts too: 16318780 / 1024 gives
    // "15936 MB".
    const long long kib = std::strtoll(total.c_str(), nullptr, 10);
    CString text;
    text.Format(L"%d MB", static_cast<int>(kib / 1024));
    return text;
}

CString MachineKeyText(const CString& productKeyDigest, const CString& deviceId, const CString& machineGuid) {
    return productKeyDigest + L"^^" + deviceId + L"^!^" + machineGuid;
}

} // namespace sysinfo

CString GetProductVersion(HMODULE module) {
    if (!module)
        return CString(QX_PRODUCT_VERSION);
    const FARPROC symbol = GetProcAddress(module, "QXProductVersion");
    const char* text = nullptr;
    // The pointer is the address of the export itself, so the module must export a character
    // array; a pointer variable would have its own bytes read as text. A missing export leaves
    // null and gives an empty version.
    std::memcpy(&text, &symbol, sizeof(text)); // a data export, looked up like an entry point
    return text ? CString(FromUtf8(text)) : CString();
}

void GetOsDescription(CString& name, CString& servicePack) {
    name = sysinfo::OsNameFromRelease(ReadText("/etc/os-release"));
    if (name.IsEmpty()) {
        utsname host{};
        if (uname(&host) == 0)
            name = FromUtf8(std::string(host.sysname) + " " + host.release);
    }
    servicePack.Empty(); // no service packs here
}

void GetCpuName(CString& name, CString& typeText, int& count, int& mhz) {
    utsname host{};
    // When uname fails the machine is empty, which matches no known name and takes the last type
    // text in CpuFromInfo.
    const std::string machine = uname(&host) == 0 ? host.machine : "";
    sysinfo::CpuFromInfo(ReadText("/proc/cpuinfo"), machine, name, typeText, count, mhz);
}

void GetMemorySizeMB(CString& text) {
    text = sysinfo::MemoryFromInfo(ReadText("/proc/meminfo"));
}

CString GetMachineKey() {
    const RequestIdentity& identity = GetRequestIdentity();
    const CString deviceId = identity.hardwareId;
    // ReadMachineUuid is called only when the request identity carries no UUID of its own.
    const CString guid = identity.machineUuid.IsEmpty() ? ReadMachineUuid() : identity.machineUuid;
    // A GUID longer than 2048 characters is replaced by an empty one, while the separators stay:
    // device A1 with no GUID gives "^^A1^!^".
    const CString text = sysinfo::MachineKeyText(CString(), deviceId, guid.GetLength() > 2048 ? CString() : guid);
    MachineIdentityValue() = text;
    VXP::GetVXPInfo().machineIdentity = text;
    const std::filesystem::path folder = std::filesystem::path(platform::GetProgramFolder()) / "USER" / "SET";
    std::error_code error;
    // The error_code overload keeps a failed directory creation from throwing, so the text is
    // still returned and held in memory.
    std::filesystem::create_directories(folder, error);
    WritePrivateProfileStringW(L"ComputerKey", L"key", text, (folder / "UserEnvir.ini").wstring().c_str());
    return text;
}

// Returns a reference to the shared string, so a caller that keeps it sees the next GetMachineKey
// call change it.
const CString& GetMachineIdentityText() {
    return MachineIdentityValue();
}
