#pragma once
// Small helpers of the connection tests: waiting for a condition, the known machine's identity, and a
// queued request.

#include <chrono>
#include <filesystem>
#include <thread>

#include "net/RequestIdentity.h"
#include "net/VXPSocketManager.h"

namespace conntest {

// Polls `done` every 10 ms until it holds or `limit` has passed.
template <class Predicate> bool WaitFor(Predicate done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The request identity of the machine the connection tests know, with `programFolder` as its folder.
inline void UseKnownMachine(const std::filesystem::path& programFolder) {
    RequestIdentity& identity = GetRequestIdentity();
    identity.programFolder = CString(programFolder.c_str());
    identity.productId = L"ZLM";
    identity.applicationKey = L"tw.example.qx";
    identity.applicationVersion = L"21";
    identity.platform = L"WINDOWS";
    identity.hardwareId = L"0A1B2C3D4E5F";
    identity.machineUuid = L"12345678-abcd-ef01-2345-6789abcdef01";
    identity.osText = L"Debian 12";
}

inline VXPTCPMessage QueuedRequest(const TCPOperation& op, const CString& body = L"{\"pid\":\"ZLM\"}") {
    VXPTCPMessage message;
    message.api = static_cast<int>(op.api);
    message.version = op.version;
    message.body = body;
    return message;
}

} // namespace conntest
