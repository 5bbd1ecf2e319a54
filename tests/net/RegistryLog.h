#pragma once
// Starts the registry's application log once per test process, in a folder that lives until the process
// ends, and reads back its error file.

#include "app/Log_File.h"
#include "app/SingletonManager.h"

#include "tests/platform/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <string>

inline const TempFolder& StartRegistryLog() {
    static TempFolder folder;
    static const bool started = [] {
        CSingletonManager* registry = CSingletonManager::GetInstance();
        if (!registry->log)
            registry->log = CSingletonManager::GetService<CLog_File>();
        return Log_init(folder.W().c_str(), (folder.W() + L"/Log").c_str()) == 1;
    }();
    (void)started;
    return folder;
}

// Everything the registry log has written to its error files, as UTF-16LE code units narrowed to ASCII
// where possible (other characters stay as their UTF-16 code unit).
inline std::wstring ReadRegistryErrorLog() {
    CSingletonManager::GetInstance()->log->WaitUntilWritten();
    std::wstring text;
    for (const auto& entry : std::filesystem::directory_iterator(StartRegistryLog() / "Log")) {
        if (entry.path().filename().string().find("_err.LOG") == std::string::npos)
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                                    << 8);
    }
    return text;
}
