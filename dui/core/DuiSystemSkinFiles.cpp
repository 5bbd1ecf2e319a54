// Look-ups into the loaded skin: XML documents, skin files, images, strings, fonts and language.

#include "dui/core/DuiServices.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/SkinArchive.h"
#include "platform/sys/File.h"

#include <cstdio>
#include <vector>

namespace {

// Expansion steps per text; a skin whose strings refer to each other in a cycle would grow without end.
constexpr int MaxStringExpansions = 64;

bool IsSkinFile(const CString& path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program's users read traditional Chinese, as its ANSI code page says.
int SystemDefaultLanguageId() {
    return 1028;
}

} // namespace

// Tries the name beside the program first and then as given. path is written only on success; an
// empty name is refused.
bool DuiSystem::FindOnDisk(const CString& name, CString& path) const {
    if (name.IsEmpty())
        return false;
    CString beside = GetPlatformPath() + name;
    if (IsSkinFile(beside)) {
        path = beside;
        return true;
    }
    if (IsSkinFile(name)) {
        path = name;
        return true;
    }
    return false;
}

namespace {

// One key per file whichever way its name was written ("xml\\a.xml" beside the program, "a.xml" in the
// xml folder, "xml\\..\\xml\\a.xml"): separators as '/', no empty or "." steps, and each ".." takes back the step
// before it.
CString SkinFileKey(const CString& prefix, const CString& path) {
    std::vector<CString> steps;
    CString step;
    auto endStep = [&] {
        // A ".." removes the step before it, so "xml\..\xml\a.xml" becomes "xml/a.xml". With
        // nothing left to remove it is kept, and "..\a.xml" becomes "../a.xml".
        if (step == L".." && !steps.empty() && steps.back() != L"..")
            steps.pop_back();
        else if (!step.IsEmpty() && step != L".")
            steps.push_back(step);
        step.Empty();
    };
    for (int i = 0; i < path.GetLength(); ++i) {
        if (path[i] == L'\\' || path[i] == L'/')
            endStep();
        else
            step += path[i];
    }
    // The last step has no separator after it, so it is ended here.
    endStep();
    CString key = prefix;
    // The leading separator was dropped as an empty step. It is put back here, so that "/a.xml"
    // and "a.xml" keep different keys.
    bool rooted = !path.IsEmpty() && (path[0] == L'/' || path[0] == L'\\');
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i > 0 || rooted)
            key += L'/';
        key += steps[i];
    }
    return key;
}

} // namespace

// Takes the document from disk when a file exists there, otherwise from the archive. The key is
// cleared at the start and set only on success. The first file found on disk decides: if it may
// not be opened or does not parse, the call fails without trying the next candidate.
bool DuiSystem::LoadXmlFile(DuiXmlDocument& document, const CString& name) {
    document.SetSkinFileKey(CString());
    CString file = name;
    if (file.Find(L"xml:") == 0)
        file = file.Mid(4);
    if (file.Find(L".xml") < 0) {
        // A name without ".xml" is a key of the XmlFile table; one that the skin does not list is
        // tried as a file name.
        if (const CString* found = m_skin.Find(DuiSkinIndex::Table::XmlFile, file))
            file = *found;
    }
    for (const CString& candidate : {GetPlatformPath() + file, GetXmlFolder() + file, file}) {
        if (file.IsEmpty() || !IsSkinFile(candidate))
            continue;
        CString key = SkinFileKey(L"", candidate);
        // The order matters: the key is checked before the file is read, and the element budget
        // can be charged only once the document is parsed.
        if (!DuiXmlDocument::MayOpenSkinFile(key) || !document.LoadFile(candidate) ||
            !document.TakeFromElementBudget(key))
            return false;
        document.SetSkinFileKey(key);
        return true;
    }
    if (HasSkinArchive()) {
        // "a.xml" is tried under that name and then as "xml\a.xml".
        for (const CString& member : {file, L"xml\\" + file}) {
            if (file.IsEmpty() || m_skin.Archive().FindMember(member) < 0)
                continue;
            DWORD size = 0;
            // The prefix keeps an archive member from sharing a key with a disk file of the same
            // name: "xml\a.xml" becomes "zip:xml/a.xml".
            CString key = SkinFileKey(L"zip:", member);
            if (!DuiXmlDocument::MayOpenSkinFile(key))
                return false;
            const BYTE* bytes = LoadZipFile(member, size);
            if (!bytes)
                break;
            if (!document.LoadUtf8(reinterpret_cast<const char*>(bytes), size) || !document.TakeFromElementBudget(key))
                return false;
            document.SetSkinFileKey(key);
            return true;
        }
        LogEvent(LOG_LEVEL_ERROR, L"DuiSystem::LoadXmlFile %s failed, not found xml in zip file", file.GetString());
        return false;
    }
    LogEvent(LOG_LEVEL_ERROR, L"DuiSystem::LoadXmlFile %s failed, not found xml file", file.GetString());
    return false;
}

CString DuiSystem::GetXmlFile(const CString& name) const {
    return m_skin.Get(DuiSkinIndex::Table::XmlFile, name);
}

// Hides the version_ctrl wrappers from the callback. The children of an enabled one are delivered
// in its place, at any depth and in document order; a disabled one is dropped with its contents.
// Other nodes are passed on without descending into them.
void DuiSystem::LoadVersionCtrlNode(DuiXmlNode parent, DuiXmlNodeCallback callback) {
    for (DuiXmlNode child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.name() != L"version_ctrl") {
            callback(child);
            continue;
        }
        if (DuiSkin::IsVersionEnabled(child.attr(L"version")))
            LoadVersionCtrlNode(child, callback);
    }
}

// Returns 1 for a file on disk, 2 for an archive member and 0 for neither, in the order that
// LoadFileToBuffer tries them.
int DuiSystem::FindSkinFile(const CString& name) {
    CString path;
    if (FindOnDisk(name, path))
        return 1;
    if (HasSkinArchive() && !name.IsEmpty() &&
        (m_skin.Archive().FindMember(name) >= 0 || m_skin.Archive().FindMember(L"skins\\" + name) >= 0))
        return 2;
    return 0;
}

// Ownership depends on the source. Bytes from disk are a new[] buffer that belongs to the caller;
// bytes from the archive are the skin's cached copy, which the caller must neither change nor
// delete.
bool DuiSystem::LoadFileToBuffer(const CString& name, BYTE*& bytes, DWORD& size) {
    bytes = nullptr;
    size = 0;
    CString path;
    if (FindOnDisk(name, path)) {
        FILE* file = _wfopen(path, L"rb");
        if (!file)
            return false;
        // Stays -1 when the seek fails, and ftell reports its own failure as -1 too, so one test
        // below covers both.
        long length = -1;
        if (std::fseek(file, 0, SEEK_END) == 0)
            length = std::ftell(file);
        if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return false;
        }
        // The extra byte holds a closing zero that size does not count. An empty file therefore
        // gives a valid one-byte buffer and size 0, not null.
        auto* buffer = new BYTE[static_cast<std::size_t>(length) + 1];
        std::size_t read = std::fread(buffer, 1, static_cast<std::size_t>(length), file);
        std::fclose(file);
        if (read != static_cast<std::size_t>(length)) {
            delete[] buffer;
            return false;
        }
        buffer[length] = 0;
        bytes = buffer;
        size = static_cast<DWORD>(length);
        return true;
    }
    if (!HasSkinArchive() || name.IsEmpty())
        return false;
    for (const CString& member : {name, L"skins\\" + name}) {
        if (m_skin.Archive().FindMember(member) < 0)
            continue;
        const BYTE* cached = LoadZipFile(member, size);
        bytes = const_cast<BYTE*>(cached);
        return cached != nullptr;
    }
    return false;
}

// "skin:IDB_TRAY_ICON" and "IDB_TRAY_ICON" look up the same image entry.
CString DuiSystem::GetSkin(const CString& name) const {
    CString key = name.Find(L"skin:") == 0 ? name.Mid(5) : name;
    return m_skin.Get(DuiSkinIndex::Table::Image, key);
}

CString DuiSystem::GetString(const CString& name) const {
    const CString* found = m_skin.Find(DuiSkinIndex::Table::String, name);
    return found ? ExpandReferences(*found) : CString();
}

void DuiSystem::ParseDuiString(CString& text) const {
    text = ExpandReferences(text);
}

// Replaces "[key]" with the string table's value for that key; an unknown key stays in the text
// with its brackets. With NAME set to "Demo", "[NAME] 2" becomes "Demo 2".
CString DuiSystem::ExpandReferences(CString text) const {
    int expansions = 0;
    int open = text.Find(L'[');
    while (open != -1) {
        int close = text.Find(L']', open);
        // Rules out a missing "]", where close is -1, as well as an empty "[]".
        if (close > open + 1) {
            CString key = text.Mid(open + 1, close - open - 1);
            if (const CString* value = m_skin.Find(DuiSkinIndex::Table::String, key)) {
                CString reference = L"[" + key + L"]";
                // One replacement can multiply the text: its length afterwards is checked before it is made.
                long long occurrences = 0;
                for (int at = text.Find(reference); at >= 0; at = text.Find(reference, at + reference.GetLength()))
                    ++occurrences;
                // A text of 20 characters with two "[ab]" and a value of 10 grows to 20 + 2 * (10
                // - 4) = 32. The sum is done in long long so that it cannot wrap before the test.
                long long grown = text.GetLength() +
                                  occurrences * (static_cast<long long>(value->GetLength()) - reference.GetLength());
                // The 65th replacement, or one that would exceed the length limit, is not made.
                // The text is returned as far as it was expanded.
                if (++expansions > MaxStringExpansions || grown > static_cast<long long>(DuiXmlMaxLength)) {
                    LogEvent(LOG_LEVEL_ERROR, L"ParseDuiString stopped at [%s], string references form a cycle",
                             key.GetString());
                    break;
                }
                text.Replace(reference, *value);
            }
        }
        open = text.Find(L'[', open + 1);
    }
    return text;
}

void ParseDuiString(CString& text) {
    DuiSystem::Instance()->ParseDuiString(text);
}

bool DuiSystem::GetFont(const CString& name, DuiFontInfo& font) const {
    const DuiFontInfo* found = m_skin.FindFont(name);
    if (!found)
        return false;
    font = *found;
    return true;
}

// "general" stands for the application's font, and another face is kept as named. An empty face
// depends on the language: the application's font for "zh-tw", Segoe UI for the others.
CString DuiSystem::ResolveFontFace(const CString& face) const {
    if (face == L"general")
        return GetAppFontFace();
    if (!face.IsEmpty())
        return face;
    return GetLanguage() == L"zh-tw" ? GetAppFontFace() : CString(L"Segoe UI");
}

CString DuiSystem::GetLanguage() const {
    // An id of 0 means that no language was set, and the default of 1028 then gives "zh-tw". Ids
    // not listed below fall back to "en-us".
    int id = m_languageId != 0 ? m_languageId : SystemDefaultLanguageId();
    switch (id) {
    case 1028:
    case 3076:
    case 4100:
        return L"zh-tw";
    case 2052:
        return L"zh-cn";
    default:
        return L"en-us";
    }
}

CString DuiSystem::GetOSName() {
    // The system reports itself as later than every name of the list.
    return DuiOSNameFromVersion(2, 10, 0);
}

// Maps a version to the names used in a font's "os" list, and gives an empty string for one
// without a name: 2, 6, 1 is "win7", while 2, 6, 3 and 2, 10, 0 are empty.
CString DuiOSNameFromVersion(int platformId, int major, int minor) {
    if (platformId == 1 && major == 4) {
        if (minor == 0)
            return L"win95";
        if (minor == 10)
            return L"win98";
        if (minor == 90)
            return L"winme";
        return L"";
    }
    if (platformId != 2)
        return L"";
    if (major < 5)
        return L"winnt";
    if (major == 5)
        return minor == 0 ? L"win2000" : minor == 1 ? L"winxp" : minor == 2 ? L"win2003" : L"";
    if (major == 6)
        return minor == 0 ? L"vista" : minor == 1 ? L"win7" : minor == 2 ? L"win8" : L"";
    return L"";
}
