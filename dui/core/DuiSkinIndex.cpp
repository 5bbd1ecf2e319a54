/*
 * Keeps the skin's named values in hash maps and serves files out of the skin archive. Set, Find
 * and Get all go through TableOf, which picks the map, while fonts have a map of their own.
 * LoadMember unpacks a member once and answers later requests from m_unpacked, so the pointers it
 * returns last only until that cache is cleared or the archive is closed.
 */
#include "dui/core/DuiSkinIndex.h"

#include "dui/core/DuiLog.h"
#include "dui/core/SkinArchive.h"

namespace {

// A skin member larger than this is not a skin file.
constexpr DWORD MaxMemberSize = 4194304;

// Changes only A to Z; accented and other letters keep their case, so they must match exactly in a
// cache key.
CString LowerAscii(CString text) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] >= L'A' && text[i] <= L'Z')
            text.SetAt(i, static_cast<wchar_t>(text[i] - L'A' + L'a'));
    return text;
}

template <class... Args> void LogError(const wchar_t* format, const Args&... args) {
    CDuiLog* log = CDuiLog::GetInstance();
    if (log->Accepts(LOG_LEVEL_ERROR))
        log->WriteLog(LOG_LEVEL_ERROR, format, args...);
}

} // namespace

DuiSkinIndex::DuiSkinIndex() : m_archive(std::make_unique<CSkinArchive>()) {}

DuiSkinIndex::~DuiSkinIndex() = default;

DuiSkinIndex::Map& DuiSkinIndex::TableOf(Table table) {
    // Casting const away is allowed because this overload runs only on a non-const index, and it
    // keeps the table choice in one place.
    return const_cast<Map&>(static_cast<const DuiSkinIndex*>(this)->TableOf(table));
}

const DuiSkinIndex::Map& DuiSkinIndex::TableOf(Table table) const {
    switch (table) {
    case Table::Config:
        return m_configs;
    case Table::Style:
        return m_styles;
    case Table::XmlFile:
        return m_xmlFiles;
    case Table::Image:
        return m_images;
    case Table::String:
        break;
    }
    return m_strings;
}

void DuiSkinIndex::ClearTables() {
    for (Table table : {Table::Config, Table::Style, Table::XmlFile, Table::Image, Table::String})
        TableOf(table).clear();
    m_fonts.clear();
}

void DuiSkinIndex::Set(Table table, const CString& name, const CString& value) {
    TableOf(table)[name] = value;
}

// The pointer refers to the stored value itself: a later Set of the same name changes what it
// shows, and ClearTables leaves it dangling.
const CString* DuiSkinIndex::Find(Table table, const CString& name) const {
    const Map& map = TableOf(table);
    auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

CString DuiSkinIndex::Get(Table table, const CString& name) const {
    const CString* value = Find(table, name);
    return value ? *value : CString();
}

void DuiSkinIndex::SetFont(const DuiFontInfo& font) {
    m_fonts[font.name] = font;
}

const DuiFontInfo* DuiSkinIndex::FindFont(const CString& name) const {
    auto found = m_fonts.find(name);
    return found == m_fonts.end() ? nullptr : &found->second;
}

bool DuiSkinIndex::HasArchive() const {
    return m_archive && m_archive->IsOpen();
}

void DuiSkinIndex::CloseArchive() {
    m_unpacked.clear();
    m_archive->Close();
}

// Every failure returns null with size 0 and caches nothing, so the next request searches the
// archive again.
const BYTE* DuiSkinIndex::LoadMember(const CString& memberName, DWORD& size) {
    size = 0;
    if (!HasArchive())
        return nullptr;
    CString name = memberName;
    name.Replace(L'\\', L'/');
    // The archive is searched with the caller's case, the cache without it: "Image\Logo.PNG" is
    // looked up as "Image/Logo.PNG" and kept under "image/logo.png".
    CString key = LowerAscii(name);
    auto cached = m_unpacked.find(key);
    if (cached != m_unpacked.end()) {
        size = cached->second.size;
        return cached->second.bytes.get();
    }
    std::int64_t memberSize = m_archive->FindMember(name);
    if (memberSize < 0) {
        LogError(L"Load zip file %s failed, not found file", name.GetString());
        return nullptr;
    }
    if (memberSize == 0) {
        LogError(L"Load zip file %s failed, file is empty", name.GetString());
        return nullptr;
    }
    if (memberSize > MaxMemberSize) {
        LogError(L"Load zip file %s failed, file too large", name.GetString());
        return nullptr;
    }
    // The extra byte holds the terminating zero and is not counted: a 10-byte member takes 11
    // bytes and reports size 10.
    auto bytes = std::make_unique<BYTE[]>(static_cast<std::size_t>(memberSize) + 1);
    if (!m_archive->Unpack(name, reinterpret_cast<char*>(bytes.get()), static_cast<std::size_t>(memberSize))) {
        LogError(L"Load zip file %s failed, could not unzip file", name.GetString());
        return nullptr;
    }
    bytes[static_cast<std::size_t>(memberSize)] = 0;
    size = static_cast<DWORD>(memberSize);
    // Taken before the move empties the pointer; the heap block itself keeps its address inside
    // the cache.
    const BYTE* result = bytes.get();
    m_unpacked[key] = Unpacked{std::move(bytes), size};
    return result;
}
