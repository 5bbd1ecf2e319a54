#pragma once
// Where the request identity comes from on Linux: the machine UUID (the DMI product UUID where readable,
// else /etc/machine-id written as a UUID), the hardware address of the first non-loopback network
// interface, and the host name. Tests replace the sources.

#include "platform/base/String.h"

#include <array>
#include <functional>
#include <optional>

struct MachineIdentitySources {
    // Six address bytes, or nothing when the machine has no such interface.
    std::function<std::optional<std::array<unsigned char, 6>>()> hardwareAddress;
    // Empty when unknown.
    std::function<CString()> machineUuid;
    std::function<CString()> computerName;
};

// The sources of this process (the Linux ones unless replaced).
MachineIdentitySources GetMachineIdentitySources();
// Replaces the sources; an empty function keeps the Linux one.
void SetMachineIdentitySources(MachineIdentitySources sources);

// The Linux sources themselves.
std::optional<std::array<unsigned char, 6>> ReadHardwareAddress();
CString ReadMachineUuid();
CString ReadComputerName();
// The first IPv4 address of the host name in dotted form, "127.0.0.1" when the lookup fails.
CString ReadLocalIPv4Address();
