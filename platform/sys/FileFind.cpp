/*
 * Steps through a listing that is read whole when the search starts. A successful search has no
 * current match until the first step; until then the getters answer with an empty string or FALSE.
 */
#include "platform/sys/FileFind.h"

#include "platform/sys/Path.h"

BOOL CFileFind::FindFile(LPCWSTR name, DWORD) {
    Close();
    std::wstring folder;
    if (!platform::ListMatchingEntries(name ? name : L"*.*", folder, m_entries))
        return FALSE;
    m_root = platform::FromFileSystemPath(platform::AbsoluteFileSystemPath(platform::ToFileSystemPath(folder)));
    // The root folder becomes an empty string here, so GetFilePath gives "/name" and not "//name".
    if (!m_root.empty() && m_root.back() == L'/')
        m_root.pop_back();
    return TRUE;
}

BOOL CFileFind::FindNextFile() {
    if (m_next >= m_entries.size())
        return FALSE;
    m_current = m_next++;
    // With three matches the calls return TRUE, TRUE and FALSE, so a caller must handle the
    // current match before it stops.
    return m_next < m_entries.size();
}

void CFileFind::Close() {
    m_entries.clear();
    m_root.clear();
    m_current = kNone;
    m_next = 0;
}

CString CFileFind::GetFileName() const {
    const platform::FileEntry* entry = Current();
    return entry ? CString(entry->name.c_str()) : CString();
}

CString CFileFind::GetFilePath() const {
    const platform::FileEntry* entry = Current();
    return entry ? CString((m_root + L'/' + entry->name).c_str()) : CString();
}

BOOL CFileFind::IsDirectory() const {
    const platform::FileEntry* entry = Current();
    return entry && (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const {
    const platform::FileEntry* entry = Current();
    return entry && (entry->name == L"." || entry->name == L"..") ? TRUE : FALSE;
}
