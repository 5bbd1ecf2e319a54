#pragma once
// The texts that describe this computer to the servers, the crash reports and the companion modules, read
// from Linux: /etc/os-release, /proc/cpuinfo, /proc/meminfo and the machine identity. Each degrades to an
// empty text when its source cannot be read. UI thread, at start-up.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <string>

// The ProductVersion of a module: the program's own for a null module, else the module's exported
// "QXProductVersion" text (its version resource); empty when it has none.
CString GetProductVersion(HMODULE module);

void GetOsDescription(CString& name, CString& servicePack);
void GetCpuName(CString& name, CString& typeText, int& count, int& mhz);
void GetMemorySizeMB(CString& text);

// Builds the machine identity text, "<product-key digest>^^<device id>^!^<machine GUID>", and stores it in
// the process-wide value, the server-information record and USER\SET\UserEnvir.ini. No operating-system
// product key exists here, so the digest part is empty.
CString GetMachineKey();
const CString& GetMachineIdentityText();

// The parsers behind the functions above, on the files' texts (tests feed them).
namespace sysinfo {
CString OsNameFromRelease(const std::string& osRelease);
bool CpuFromInfo(const std::string& cpuInfo, const std::string& machine, CString& name, CString& typeText,
                 int& count, int& mhz);
CString MemoryFromInfo(const std::string& memInfo);
CString MachineKeyText(const CString& productKeyDigest, const CString& deviceId, const CString& machineGuid);
} // namespace sysinfo
