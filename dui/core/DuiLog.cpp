/*
 * Appends each message to a text file that is opened and closed for that one line, so nothing
 * stays open between calls. WriteMessage takes the lock, lets RotateIfNeeded rename a file that
 * has outgrown the limit, and writes the line; after a rename DeleteOldBackups trims the older
 * files. SetLogFile has to supply a folder first, since logging stays disabled without one.
 */
#include "dui/core/DuiLog.h"

#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Process.h"
#include "platform/sys/Time.h"

#include <algorithm>
#include <cstdio>

namespace {

CDuiLog* g_log = nullptr;
std::mutex g_logCreation;

int LastSeparator(const CString& path) {
    // A path may mix both separators: in C:\a/b.log they stand at 2 and 4, and 4 wins.
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
}

} // namespace

CDuiLog* CDuiLog::GetInstance() {
    std::lock_guard<std::mutex> guard(g_logCreation);
    if (!g_log)
        g_log = new CDuiLog();
    return g_log;
}

void CDuiLog::ReleaseInstance() {
    std::lock_guard<std::mutex> guard(g_logCreation);
    delete g_log;
    // Cleared so that a later GetInstance builds a fresh logger with default settings. Pointers
    // handed out earlier must no longer be used.
    g_log = nullptr;
}

void CDuiLog::SetLogFile(const CString& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_filePath = path;
    if (m_folder.IsEmpty()) {
        int separator = LastSeparator(path);
        if (separator >= 0) {
            m_folder = path.Left(separator + 1);
            CString name = path.Mid(separator + 1);
            int dot = name.ReverseFind(L'.');
            // For C:/logs/app.log the folder is C:/logs/ and the base name app. A dot in first
            // place doesn't count, so .log keeps its whole name.
            m_baseName = dot > 0 ? name.Left(dot) : name;
        }
    }
    m_enabled = !m_filePath.IsEmpty() && !m_folder.IsEmpty();
}

const wchar_t* CDuiLog::LevelText(int level) {
    switch (level) {
    case LOG_LEVEL_INFO:
        return L"INFO";
    case LOG_LEVEL_ERROR:
        return L"ERROR";
    case LOG_LEVEL_CRITICAL:
        return L"CRITICAL";
    default:
        return L"DEBUG";
    }
}

// Takes the file by reference because it may close it: on false the pointer is null and the caller
// has nothing left to close.
bool CDuiLog::RotateIfNeeded(FILE*& file) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    long size = std::ftell(file);
    if (size < 0) {
        std::fclose(file);
        file = nullptr;
        return false;
    }
    if (size <= m_maxSize)
        return true;
    // Windows won't rename a file still held open through the C runtime, so it is closed first. If
    // the rename fails, the message is dropped.
    std::fclose(file);
    file = nullptr;

    SYSTEMTIME now;
    GetLocalTime(&now);
    CString stamp;
    stamp.Format(L"%02d-%02d-%02d-%02d-%02d-%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                 now.wSecond);
    CString backup;
    backup.Format(L"%s%s.%s.log", m_folder.GetString(), m_baseName.GetString(), (L"logbak." + stamp).GetString());
    if (_wrename(m_filePath, backup) != 0)
        return false;
    // Runs after the rename, so the new backup counts towards the number kept.
    DeleteOldBackups(m_folder, m_baseName + L".logbak.*", m_backupCount);
    file = _wfopen(m_filePath, L"w+");
    return file != nullptr;
}

void CDuiLog::WriteMessage(int level, CString message, bool formatHasLineFeed) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled || level < m_minLevel)
        return;
    message.Truncate(519);
    FILE* file = _wfopen(m_filePath, L"a+");
    if (!file)
        return;
    if (!RotateIfNeeded(file))
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString line;
    line.Format(L"%s %02d-%02d-%02d %02d:%02d:%02d[%u] : %s", LevelText(level), now.wYear, now.wMonth, now.wDay,
                now.wHour, now.wMinute, now.wSecond, GetCurrentThreadId(), message.GetString());
    if (!formatHasLineFeed)
        line += L'\n';
    CStringA bytes = platform::ToUtf8(line);
    std::fwrite(bytes.GetString(), 1, static_cast<std::size_t>(bytes.GetLength()), file);
    std::fclose(file);
}

void CDuiLog::DeleteOldBackups(const CString& folder, const CString& pattern, int keep) {
    m_backups.clear();
    if (folder.GetLength() >= MaxBackupPath + 1 || !PathIsDirectoryW(folder))
        return;
    std::wstring listedFolder;
    std::vector<platform::FileEntry> entries;
    CString search = folder;
    if (LastSeparator(search) != search.GetLength() - 1)
        search += L'/';
    if (!platform::ListMatchingEntries((search + pattern).View(), listedFolder, entries))
        return;
    auto oldestFirst = [](const Backup& a, const Backup& b) { return a.modified < b.modified; };
    for (const platform::FileEntry& entry : entries) {
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || entry.name == L"." || entry.name == L"..")
            continue;
        CString full = search + CString(entry.name.c_str());
        if (full.GetLength() > MaxBackupPath)
            continue;
        // A full list gives up its oldest entry, whose file is deleted at once, so the list stays
        // at 1024 entries however many files match.
        if (static_cast<int>(m_backups.size()) == MaxBackupEntries) {
            std::sort(m_backups.begin(), m_backups.end(), oldestFirst);
            DeleteFileW(m_backups.front().path);
            m_backups.front() = {full, entry.modifiedNs};
            continue;
        }
        m_backups.push_back({full, entry.modifiedNs});
    }
    if (keep >= static_cast<int>(m_backups.size()))
        return;
    std::sort(m_backups.begin(), m_backups.end(), oldestFirst);
    // Eight backups with keep at 5 give a surplus of 3, so the three oldest go. A negative keep
    // counts as 0.
    std::size_t surplus = m_backups.size() - static_cast<std::size_t>(std::max(keep, 0));
    for (std::size_t i = 0; i < surplus; ++i)
        DeleteFileW(m_backups[i].path);
}
