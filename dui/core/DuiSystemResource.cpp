// Reading the skin: the archive, the resource index with its filters and overlays, and archive members.

#include "dui/core/DuiDpi.h"
#include "dui/core/DuiServices.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "dui/core/SkinArchive.h"
#include "platform/base/Crt.h"
#include "platform/gdi/Resource.h"
#include "platform/sys/File.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Nested indexes deeper than this are a cycle in the skin, not a design.
constexpr int MaxResourceNesting = 8;

bool IsFile(const CString& path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Appends the file in chunks of 65536 bytes. fread returns 0 at the end as well as on an error, so
// ferror tells the two apart; after a failure bytes may hold the part read so far.
bool ReadWholeFile(const CString& path, std::vector<char>& bytes) {
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return false;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Compares whole items without regard to case: "win7,win8" has "WIN8" but not "win". Spaces are
// not trimmed, so "win7, win8" does not match "win8".
bool OsListHas(const CString& list, const CString& osName) {
    int start = 0;
    for (;;) {
        int comma = list.Find(L',', start);
        CString item = comma < 0 ? list.Mid(start) : list.Mid(start, comma - start);
        if (item.CompareNoCase(osName) == 0)
            return true;
        if (comma < 0)
            return false;
        start = comma + 1;
    }
}

} // namespace

// Rebuilds the index from one of three sources: a ".ui" archive on disk, an archive built into the
// program under "res:" and a number, or a plain index file. Once an archive is open, indexPath
// names a member inside it.
bool DuiSystem::LoadResource() {
    ClearTables();
    m_skin.ClearUnpacked();

    CString skinPath = GetPlatformPath() + m_resourceFile;
    CString indexPath;
    if (skinPath.Find(L".ui") >= 0) {
        if (IsFile(skinPath)) {
            m_skin.Archive().Close();
            std::vector<char> bytes;
            // When the archive cannot be read or opened, the ".ui" file itself becomes the index
            // path, and LoadResourceXml tries to parse it as XML.
            if (ReadWholeFile(skinPath, bytes) && m_skin.Archive().Open(std::move(bytes)))
                indexPath = L"xml\\resource.xml";
            else
                indexPath = skinPath;
        } else {
            // The fallback is also stored in m_resourceFile, so a later LoadResource starts from
            // it.
            m_resourceFile = L"xml\\resource.xml";
            indexPath = m_resourceFile;
        }
    } else if (m_resourceFile.Find(L"res:") == 0) {
        // "res:101" gives 101. Text that does not start with a number gives 0, which takes the
        // fallback below.
        int number = _wtoi(m_resourceFile.Mid(4));
        const BYTE* data = nullptr;
        DWORD size = 0;
        if (number != 0 && platform::FindResourceData(L"UI", MAKEINTRESOURCEW(number), &data, &size)) {
            m_skin.Archive().Close();
            // Resource data stays mapped as long as its module is loaded, which lets the archive
            // read it without owning a copy.
            indexPath =
                m_skin.Archive().OpenUnowned(data, size) ? CString(L"xml\\resource.xml") : m_resourceFile.Mid(4);
        } else {
            m_resourceFile = L"xml\\resource.xml";
            indexPath = m_resourceFile;
        }
    } else {
        indexPath = m_resourceFile;
    }

    // A variant is read in two passes, the base index first and its own index second: the code
    // "ABC" leads to "xml_ABC\resource.xml". The result of the second pass is the one returned;
    // the code "QVN" uses the base index alone.
    if (!m_variantCode.IsEmpty() && m_variantCode != L"QVN") {
        LoadResourceXml(indexPath, m_styleName);
        indexPath.Format(L"xml_%s\\resource.xml", m_variantCode.GetString());
    }
    return LoadResourceXml(indexPath, m_styleName);
}

bool DuiSystem::LoadResourceXml(const CString& path, const CString& styleName) {
    return LoadResourceXml(path, styleName, 0);
}

// An empty diskPath means that no loose file was found, and the document then comes from the
// archive member.
bool DuiSystem::ParseXmlFromSkin(DuiXmlDocument& document, const CString& diskPath, const CString& memberPath) {
    if (!diskPath.IsEmpty())
        return document.LoadFile(diskPath);
    DWORD size = 0;
    const BYTE* bytes = LoadZipFile(memberPath, size);
    return bytes && document.LoadUtf8(reinterpret_cast<const char*>(bytes), size);
}

// Reads one index and, through entries of type "res", the indexes it names. The result tells
// whether this index was parsed; a nested index that fails does not change it.
bool DuiSystem::LoadResourceXml(const CString& path, const CString& styleName, int depth) {
    // Set before any entry is read, because ReadResourceEntry filters by it. Entries can change it
    // on the way, so their order in the index matters.
    m_styleName = styleName;

    DuiXmlDocument document;
    CString platformPath = GetPlatformPath();
    CString diskPath;
    // The first candidate that is a file wins: beside the program, in its xml folder, then the
    // path as given. When none exists, the path is taken as the name of an archive member.
    for (const CString& candidate : {platformPath + path, platformPath + L"xml\\" + path, path}) {
        if (IsFile(candidate)) {
            diskPath = candidate;
            break;
        }
    }
    if (diskPath.IsEmpty() && !HasSkinArchive())
        return false;
    if (!ParseXmlFromSkin(document, diskPath, path))
        return false;

    DuiXmlNode root = document.Child(L"root");
    CString language = GetLanguage();
    for (DuiXmlNode entry = root.child(L"res"); entry; entry = entry.next_sibling(L"res")) {
        CString version = entry.attr(L"version");
        if (!version.IsEmpty() && !DuiSkin::IsVersionEnabled(version))
            continue;
        CString type = entry.attr(L"type");
        if (type == L"res") {
            CString lang = entry.attr(L"lang");
            if (!lang.IsEmpty() && lang != language)
                continue;
            CString file = entry.attr(L"file");
            // With an archive open the name stays as written, since it has to match a member;
            // otherwise it is placed beside the program.
            CString index = HasSkinArchive() ? file : platformPath + file;
            // The first index has depth 0 and the limit is 8, so indexes load down to depth 7. A
            // "res" entry found there is skipped, and the rest of that index is still read.
            if (depth + 1 >= MaxResourceNesting) {
                LogEvent(LOG_LEVEL_ERROR, L"LoadResourceXml %s skipped, resource indexes nested too deep",
                         index.GetString());
                continue;
            }
            LoadResourceXml(index, m_styleName, depth + 1);
            continue;
        }
        ReadResourceEntry(entry);
    }
    return true;
}

// Stores one entry in the table its type selects and ignores unknown types. Entries of type xml,
// img and str that name a style other than the current one are dropped.
void DuiSystem::ReadResourceEntry(const DuiXmlNode& entry) {
    CString type = entry.attr(L"type");
    auto styleMatches = [&](const DuiXmlNode& node) {
        CString style = node.attr(L"style");
        return style.IsEmpty() || style == m_styleName;
    };

    if (type == L"cfg") {
        CString name = entry.attr(L"name");
        m_skin.Set(DuiSkinIndex::Table::Config, name, entry.attr(L"value"));
        // Applies only while no style is set, so a style given by the caller wins. Entries after
        // this one are filtered by the new style.
        if (name == L"defaultStyle" && m_styleName.IsEmpty())
            m_styleName = entry.attr(L"value");
        // The value has to be in the table before this call, because InitDpiAware reads "dpiAware"
        // back through GetConfig.
        if (name == L"dpiAware")
            InitDpiAware(_wtoi(entry.attr(L"dpix")), _wtoi(entry.attr(L"dpiy")));
    } else if (type == L"style") {
        m_skin.Set(DuiSkinIndex::Table::Style, entry.attr(L"name"), entry.attr(L"value"));
    } else if (type == L"xml") {
        if (styleMatches(entry))
            m_skin.Set(DuiSkinIndex::Table::XmlFile, entry.attr(L"name"), entry.attr(L"file"));
    } else if (type == L"img") {
        if (styleMatches(entry))
            m_skin.Set(DuiSkinIndex::Table::Image, entry.attr(L"name"), entry.attr(L"file"));
    } else if (type == L"str") {
        CString lang = entry.attr(L"lang");
        if ((lang.IsEmpty() || lang == GetLanguage()) && styleMatches(entry))
            m_skin.Set(DuiSkinIndex::Table::String, entry.attr(L"name"), entry.attr(L"value"));
    } else if (type == L"font") {
        DuiFontInfo font;
        font.name = entry.attr(L"name");
        CString face = entry.attr(L"font");
        font.face = ResolveFontFace(face);
        font.size = _wtoi(entry.attr(L"size"));
        // Scaled once, as the entry is read, so the table holds the scaled size.
        DpiScale(font.size);
        if (entry.attr(L"bold") == L"true")
            font.style |= DuiFontInfo::Bold;
        if (entry.attr(L"italic") == L"true")
            font.style |= DuiFontInfo::Italic;
        if (entry.attr(L"underline") == L"true")
            font.style |= DuiFontInfo::Underline;
        if (entry.attr(L"strikeout") == L"true")
            font.style |= DuiFontInfo::Strikeout;
        font.os = entry.attr(L"os");
        // GetOSName gives an empty string here, so a font limited to "win7,win8" is not stored,
        // while a font without a list is.
        if (!font.os.IsEmpty() && !OsListHas(font.os, GetOSName()))
            return;
        m_skin.SetFont(font);
    } else if (type == L"api") {
        CString name = entry.attr(L"name");
        CString file = entry.attr(L"file");
        if (name == L"dwmapi" || name == L"msftedit" || name == L"riched20")
            SetApiLibraryPath(name, file);
        else if (IDuiLoadCallback* callback = LoadCallback())
            callback->OnLoadApi(name, file);
    }
}

const BYTE* DuiSystem::LoadZipFile(const CString& memberName, DWORD& size) {
    return m_skin.LoadMember(memberName, size);
}
