/*
 * Gathers what identifies this machine from sysfs, /etc/machine-id and the host name, and holds
 * the replaceable set of functions that supply it. Callers take a copy of the set with
 * GetMachineIdentitySources and call the functions in it; the Linux readers here are the defaults.
 * The readers report an unknown value as empty, except the IPv4 lookup, which falls back to the
 * loopback address.
 */
#include "net/MachineIdentity.h"

#include "platform/base/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

namespace {

constexpr int kArphrdLoopback = 772; // the interface type of a loopback device

// A file that is missing or unreadable gives an empty line, so callers need no separate check.
// Trailing white space is cut because the callers compare the text or its exact length.
std::string ReadFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool ParseHardwareAddress(const std::string& text, std::array<unsigned char, 6>& bytes) {
    unsigned values[6];
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &values[0], &values[1], &values[2], &values[3], &values[4],
                    &values[5]) != 6)
        return false;
    // An address of six zero bytes identifies nothing, so it is refused like one that does not
    // parse.
    bool allZero = true;
    for (int i = 0; i < 6; ++i) {
        bytes[i] = static_cast<unsigned char>(values[i]);
        allZero = allZero && values[i] == 0;
    }
    return !allZero;
}

// Never destroyed: the identity may be gathered on a timer task as the process exits.
struct IdentitySources {
    std::mutex lock;
    MachineIdentitySources sources{&ReadHardwareAddress, &ReadMachineUuid, &ReadComputerName};
};
IdentitySources& Sources() {
    static auto* held = new IdentitySources;
    return *held;
}

} // namespace

std::optional<std::array<unsigned char, 6>> ReadHardwareAddress() {
    std::error_code error;
    std::optional<std::array<unsigned char, 6>> first;
    long firstIndex = 0;
    // Directory order is unspecified, so the loop looks at every interface and keeps the lowest
    // "ifindex"; the choice then does not depend on that order. The error code makes an unreadable
    // directory an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        if (ReadFirstLine(entry.path() / "type") == std::to_string(kArphrdLoopback))
            continue;
        std::array<unsigned char, 6> bytes{};
        if (!ParseHardwareAddress(ReadFirstLine(entry.path() / "address"), bytes))
            continue;
        const long index = std::atol(ReadFirstLine(entry.path() / "ifindex").c_str());
        if (!first || index < firstIndex) {
            first = bytes;
            firstIndex = index;
        }
    }
    return first;
}

CString ReadMachineUuid() {
    std::string uuid = ReadFirstLine("/sys/class/dmi/id/product_uuid");
    // Anything but 36 characters, such as the empty line of an unreadable file, leads to the
    // machine id. Its 32 digits are cut 8-4-4-4-12: 0123456789abcdef0123456789abcdef becomes
    // 01234567-89AB-CDEF-0123-456789ABCDEF once in upper case.
    if (uuid.size() != 36) {
        const std::string id = ReadFirstLine("/etc/machine-id");
        if (id.size() != 32)
            return {};
        uuid = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
               id.substr(20);
    }
    std::transform(uuid.begin(), uuid.end(), uuid.begin(), [](unsigned char c) { return std::toupper(c); });
    return platform::ToWide(uuid, CP_UTF8);
}

CString ReadComputerName() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the zero-filled last byte ends the text even if
    // a long name is cut without a terminator.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    CString text = platform::ToWide(name, CP_UTF8);
    return text.Left(31); // the 32-character buffer of the original interface
}

CString ReadLocalIPv4Address() {
    // The host name of a stock Debian host resolves to 127.0.1.1: the interfaces tell the address others see.
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return L"127.0.0.1";
    CString found = L"127.0.0.1";
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come before the
        // family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        char dotted[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted)) {
            found = platform::ToWide(dotted, CP_UTF8);
            break;
        }
    }
    freeifaddrs(interfaces);
    return found;
}

// Returns a copy, so the caller runs the functions after the lock is released and a slow file read
// does not hold up others.
MachineIdentitySources GetMachineIdentitySources() {
    std::lock_guard lock(Sources().lock);
    return Sources().sources;
}

// Replaces all three at once: a function left empty goes back to the Linux reader, even if another
// replacement was set before. Passing an empty set therefore restores the defaults.
void SetMachineIdentitySources(MachineIdentitySources sources) {
    std::lock_guard lock(Sources().lock);
    Sources().sources.hardwareAddress = sources.hardwareAddress ? sources.hardwareAddress : &ReadHardwareAddress;
    Sources().sources.machineUuid = sources.machineUuid ? sources.machineUuid : &ReadMachineUuid;
    Sources().sources.computerName = sources.computerName ? sources.computerName : &ReadComputerName;
}
