#pragma once
// A temporary current directory with SYS/UPDATE, into which tests write configuration tables encrypted the
// way the program reads them. The previous current directory comes back when it goes.

#include "app/CipherSettings.h"
#include "app/dbquery/EncryptedFile.h"

#include "tests/platform/TempFolder.h"

#include <filesystem>
#include <string>

class TableFolder {
public:
    TableFolder() : m_previous(std::filesystem::current_path()) {
        std::filesystem::create_directories(m_folder / "SYS/UPDATE");
        std::filesystem::current_path(m_folder.Path());
    }
    ~TableFolder() { std::filesystem::current_path(m_previous); }

    void WriteTable(const std::string& name, const std::string& text) const {
        const CipherSettings& keys = CipherSettings::Get();
        m_folder.Write("SYS/UPDATE/" + name, dbquery::AesCbcEncryptString(text, keys.tableKey, keys.tableIv));
    }
    void WriteRaw(const std::string& name, const std::string& bytes) const {
        m_folder.Write("SYS/UPDATE/" + name, bytes);
    }

    const TempFolder& Folder() const { return m_folder; }

private:
    TempFolder m_folder;
    std::filesystem::path m_previous;
};
