#pragma once
// MFC's folder enumeration over FindFirstFileW's rules: FindFile starts a search, and each FindNextFile
// steps to the next match, answering whether another one follows it.

#include "platform/base/String.h"
#include "platform/sys/File.h"

#include <vector>

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind() { Close(); }
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // A null name searches for "*.*" in the current directory. TRUE when anything matches.
    BOOL FindFile(LPCWSTR name = nullptr, DWORD flags = 0);
    // Makes the next match current; FALSE when that match is the last one (it is still current then).
    BOOL FindNextFile();
    void Close();

    CString GetFileName() const;
    // The full path of the current match: the absolute folder of the search and the name.
    CString GetFilePath() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    const platform::FileEntry* Current() const {
        return m_current < m_entries.size() ? &m_entries[m_current] : nullptr;
    }

    std::vector<platform::FileEntry> m_entries;
    std::wstring m_root;
    size_t m_current{kNone};
    size_t m_next{0};
};
