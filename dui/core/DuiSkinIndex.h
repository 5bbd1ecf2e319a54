#pragma once
// The skin's resource index: the tables the resource XML fills (configuration, styles, dialog XML files,
// images, strings, fonts), the open skin archive and the members unpacked from it. UI thread only.

#include "dui/core/DuiFontInfo.h"
#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <memory>
#include <unordered_map>

class CSkinArchive;

class DuiSkinIndex {
public:
    enum class Table { Config, Style, XmlFile, Image, String };

    DuiSkinIndex();
    ~DuiSkinIndex();
    DuiSkinIndex(const DuiSkinIndex&) = delete;
    DuiSkinIndex& operator=(const DuiSkinIndex&) = delete;

    // Empties the tables; the archive and its unpacked members stay.
    void ClearTables();
    void Set(Table table, const CString& name, const CString& value);
    // Null when the table has no such name.
    const CString* Find(Table table, const CString& name) const;
    // The value, or empty.
    CString Get(Table table, const CString& name) const;
    void SetFont(const DuiFontInfo& font);
    const DuiFontInfo* FindFont(const CString& name) const;

    CSkinArchive& Archive() { return *m_archive; }
    bool HasArchive() const;
    // Closes the archive and forgets what was unpacked from it.
    void CloseArchive();
    void ClearUnpacked() { m_unpacked.clear(); }
    // The member's bytes, unpacked on first use and kept (zero-terminated); null when absent or unreadable.
    const BYTE* LoadMember(const CString& memberName, DWORD& size);

private:
    using Map = std::unordered_map<CString, CString>;
    struct Unpacked {
        std::unique_ptr<BYTE[]> bytes;
        DWORD size{0};
    };

    Map& TableOf(Table table);
    const Map& TableOf(Table table) const;

    std::unique_ptr<CSkinArchive> m_archive;
    Map m_configs;
    Map m_styles;
    Map m_xmlFiles;
    Map m_images;
    Map m_strings;
    std::unordered_map<CString, DuiFontInfo> m_fonts;
    std::unordered_map<CString, Unpacked> m_unpacked;
};
