#pragma once
// Starts the registry's application log once per test process, in a folder that lives until the process
// ends, and reads back its error file.

#include "app/Log_File.h"
#include "app/SingletonManager.h"

#include "tests/platform/TempFolder.h"

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>

// The folder outlives the process's static objects: threads still running at exit may write a last line,
// and a log that cannot open its file ends the process. Folders of processes that have ended are removed.
class RegistryLogFolder {
public:
    RegistryLogFolder() {
        namespace fs = std::filesystem;
        const fs::path temp = fs::temp_directory_path();
        const std::string prefix = "qx-registry-log-";
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(temp, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const std::string pid = name.substr(prefix.size());
            if (!pid.empty() && !fs::exists("/proc/" + pid, ignored))
                fs::remove_all(entry.path(), ignored);
        }
        m_path = (temp / (prefix + std::to_string(::getpid()))).string();
        fs::remove_all(m_path, ignored);
        fs::create_directories(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    std::wstring W(const std::string& name = {}) const {
        std::string full = name.empty() ? m_path : *this / name;
        return std::wstring(full.begin(), full.end());
    }

private:
    std::string m_path;
};

inline const RegistryLogFolder& StartRegistryLog() {
    static const RegistryLogFolder& folder = *new RegistryLogFolder;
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
