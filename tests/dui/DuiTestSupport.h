#pragma once
// Fixtures for the framework tests: zip archives written by the test, and a framework instance over a
// temporary program folder with chosen feature switches.

#include "app/SingletonManager.h"
#include "app/UserSetting.h"
#include "app/VersionControl.h"
#include "dui/core/DuiServices.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "tests/platform/TempFolder.h"

#include <zip.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const CString& text, std::ostream* out) {
    *out << platform::ToUtf8(text).GetString();
}

// Writes a zip archive of (member name, bytes) pairs.
inline bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& [name, bytes] : members) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                         Z_DEFAULT_COMPRESSION, bytes.size() > 0xFFFFFFF0u) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The feature switches the framework sees while the object lives.
class SwitchScope {
public:
    explicit SwitchScope(std::set<CString> enabled = {})
        : m_switches(CSingletonManager::GetService<CVersionControl>()->switches) {
        m_saved.swap(m_switches);
        m_switches = std::move(enabled);
    }
    ~SwitchScope() { m_switches.swap(m_saved); }

private:
    std::set<CString>& m_switches;
    std::set<CString> m_saved;
};

// The application font face while the object lives.
class AppFontScope {
public:
    explicit AppFontScope(const CString& face) : m_face(CSingletonManager::GetService<CUserSetting>()->font1.face) {
        m_saved = m_face;
        m_face = face;
    }
    ~AppFontScope() { m_face = m_saved; }

private:
    CString& m_face;
    CString m_saved;
};

// A program folder in a temporary directory, made the framework's platform folder.
class SkinFolder : public TempFolder {
public:
    SkinFolder() { DuiSystem::SetPlatformPath(CString(W().c_str()) + L"/"); }
    ~SkinFolder() { DuiSystem::SetPlatformPath(L""); }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(*this / name).parent_path());
        Write(name, bytes);
    }
};

// A framework instance released at the end of the scope.
class SystemScope {
public:
    explicit SystemScope(const CString& resourceFile, int languageId = 0, const CString& style = L"",
                         IDuiLoadCallback* callback = nullptr)
        : m_system(new DuiSystem(nullptr, callback, languageId, resourceFile, 1116, 102, style)) {}
    ~SystemScope() { DuiSystem::Release(); }
    DuiSystem* operator->() const { return m_system; }
    DuiSystem* get() const { return m_system; }

private:
    DuiSystem* m_system;
};

inline std::string IndexXml(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n" + entries + "</root>\n";
}
