/*
 * Collects the values that identify this client and machine into one process-wide object, and
 * offers the small text, time and JSON helpers that requests share. InitRequestIdentity fills the
 * object and copies part of it into the VXP record; it has to run before the first request, as the
 * identity itself has no lock. The local address is different: connections may note it at any
 * time, so it is kept apart behind a mutex.
 */
#include "net/RequestIdentity.h"

#include "app/Base64.h"
#include "app/BuildSettings.h"
#include "app/ConnectEnvironment.h"
#include "app/JsonFile.h"
#include "app/SingletonManager.h"
#include "app/StringUtil.h"
#include "net/FenwaConnection.h"
#include "net/MachineIdentity.h"
#include "net/VXP.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Path.h"
#include "platform/sys/Time.h"

#include <openssl/sha.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <mutex>

CString RequestIdentity::FenwaHardwareId() const {
    // Works on a copy, so machineUuid keeps its dashes. Twelve digits of hardware id and a usual
    // 36-character UUID give 12 + 32 = 44 characters.
    CString uuid = machineUuid;
    uuid.Remove(L'-');
    return hardwareId + uuid;
}

RequestIdentity& GetRequestIdentity() {
    // Never destroyed: timer and network threads may still build requests while the process exits.
    static auto* identity = new RequestIdentity;
    return *identity;
}

// For "0A1B2C3D4E5F" and a UUID that starts with "12345678" and ends in "ABCDEF" the key is
// "0A1B2C3D4E5F_12345BCDEF". An empty UUID leaves the hardware id and the underscore.
CString MakeDeviceKey(const CString& hardwareId, const CString& machineUuid) {
    return hardwareId + L"_" + machineUuid.Left(5) + machineUuid.Right(5);
}

// Changes the UUID alone; deviceKey, which is derived from it, is not rebuilt here.
void GetMachineUUID() {
    GetRequestIdentity().machineUuid = GetMachineIdentitySources().machineUuid();
}

int InitRequestIdentity() {
    RequestIdentity& identity = GetRequestIdentity();
    VXP::_VXP& vxp = VXP::GetVXPInfo();
    const MachineIdentitySources sources = GetMachineIdentitySources();

    // Comes first because the paths below are built from it.
    identity.programFolder = platform::GetProgramFolder().c_str();
    CSingletonManager::GetService<CConnectEnvironment>()->LoadLists(
        FormatText1(L"%s\\SYS\\SET\\CoverEnvir.ini", identity.programFolder));
    // USER has to precede USER\UPDATE, since CreateDirectoryW makes only the last level of a path.
    // The results are ignored: on later starts the folders already exist.
    CreateDirectoryW(FormatText1(L"%s\\USER", identity.programFolder), nullptr);
    CreateDirectoryW(FormatText1(L"%s\\USER\\UPDATE", identity.programFolder), nullptr);
    identity.applicationVersion = buildsettings::kApplicationVersion;

    // Without a hardware address the id is left as it was, empty on the first call, and the device
    // key then begins with the underscore.
    if (const auto address = sources.hardwareAddress()) {
        const auto& b = *address;
        identity.hardwareId.Format(L"%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    }
    vxp.deviceId = identity.hardwareId;
    identity.machineUuid = sources.machineUuid();
    identity.computerName = sources.computerName();
    // Needs both the hardware id and the UUID, so it stays below their assignments.
    identity.deviceKey = MakeDeviceKey(identity.hardwareId, identity.machineUuid);
    vxp.deviceKey = identity.deviceKey;

    identity.productId = L"ZLM";
    identity.applicationKey = buildsettings::kApplicationKey;
    identity.platform = L"WINDOWS";
    vxp.productId = identity.productId;
    vxp.applicationKey = identity.applicationKey;
    return 1;
}

namespace {

// Never destroyed: requests note and read it on timer and network threads that may outlive main.
struct LocalAddress {
    std::mutex lock;
    CString address;
};
LocalAddress& ServerLocalAddress() {
    static auto* held = new LocalAddress;
    return *held;
}

} // namespace

void NoteServerLocalAddress(const CString& address) {
    // An empty address does not erase the last known one.
    if (address.IsEmpty())
        return;
    std::lock_guard<std::mutex> guard(ServerLocalAddress().lock);
    ServerLocalAddress().address = address;
}

CString GetLocalIPAddress() {
    if (const CString fenwa = FenwaLocalAddress(); !fenwa.IsEmpty())
        return fenwa;
    {
        // The returned copy is made while the lock is held. The block ends before the network
        // interfaces are read, so that lookup does not hold up NoteServerLocalAddress.
        std::lock_guard<std::mutex> guard(ServerLocalAddress().lock);
        if (!ServerLocalAddress().address.IsEmpty())
            return ServerLocalAddress().address;
    }
    return ReadLocalIPv4Address();
}

CString GetTimeStampMs(const SYSTEMTIME& t) {
    CString text;
    // Fixed widths keep the text at 17 digits: 2024-03-05 07:08:09.045 gives "20240305070809045".
    text.Format(L"%04d%02d%02d%02d%02d%02d%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                t.wMilliseconds);
    return text;
}

CString GetTimeStampMs() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return GetTimeStampMs(now);
}

int JsonGetString(const rapidjson::Value& object, const char* name, CString& text) {
    text.Empty();
    if (!object.IsObject())
        return 0;
    auto member = object.FindMember(name);
    // A number does not count as text: "code": 0 is treated like a missing code.
    if (member == object.MemberEnd() || !member->value.IsString())
        return 0;
    text = platform::ToWide(std::string_view(member->value.GetString(), member->value.GetStringLength()), CP_UTF8);
    return 1;
}

CString Sha512Base64(const CString& text) {
    const CStringA ansi = platform::ToNarrow(text);
    // The digest has 64 bytes; Base64 turns each started group of three into four characters, so
    // 22 groups give 88.
    unsigned char digest[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(ansi.GetString()), ansi.GetLength(), digest);
    return platform::ToWide(Base64Encode(digest, sizeof digest));
}

// `format` must hold exactly one %s; FormatText2 needs one %s followed by one %d.
CString FormatText1(const wchar_t* format, const CString& a) {
    CString text;
    text.Format(format, a.GetString());
    return text;
}

CString FormatText2(const wchar_t* format, const CString& a, int b) {
    CString text;
    text.Format(format, a.GetString(), b);
    return text;
}

// The literals here and in MakeDeviceParam repeat the values held by RequestIdentity and must be
// changed together with them.
std::pair<CString, boost::any> MakePidParam() {
    return {L"pid", boost::any(static_cast<const wchar_t*>(L"ZLM"))};
}

std::pair<CString, boost::any> MakeDeviceParam() {
    return {L"device", boost::any(static_cast<const wchar_t*>(L"PC"))};
}

bool LoadJsonDocument(rapidjson::Document& document, const CString& path) {
    return LoadJsonFile(document, path);
}

void SaveJsonDocument(const rapidjson::Document& document, const CString& path, const CString& folder) {
    // Only the last level of `folder` is created, so its parent must exist. An empty `folder`
    // skips the step.
    if (!folder.IsEmpty() && !PathIsDirectoryW(folder))
        CreateDirectoryW(folder, nullptr);
    SaveJsonFile(document, path);
}
