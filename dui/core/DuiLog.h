#pragma once
// The framework's own log: one text file rotated by size, separate from the application log. One object
// per process; any thread may write, one line at a time under the lock.

#include "platform/base/String.h"

#include <cstdint>
#include <mutex>
#include <vector>

enum DuiLogLevel { LOG_LEVEL_DEBUG = 1, LOG_LEVEL_INFO = 2, LOG_LEVEL_ERROR = 4, LOG_LEVEL_CRITICAL = 8 };

class CDuiLog {
public:
    static CDuiLog* GetInstance();
    static void ReleaseInstance();

    // The first call that names a folder fixes the folder and the base name of the backups.
    void SetLogFile(const CString& path);
    void SetLogLevel(int level) { m_minLevel = level; }
    void SetMaxSize(std::int64_t bytes) { m_maxSize = bytes; }
    void SetBackupCount(int count) { m_backupCount = count; }

    bool IsEnabled() const { return m_enabled; }
    int GetLogLevel() const { return m_minLevel; }
    bool Accepts(int level) const { return m_enabled && level >= m_minLevel; }
    const CString& GetLogFile() const { return m_filePath; }
    const CString& GetFolder() const { return m_folder; }
    const CString& GetBaseName() const { return m_baseName; }

    template <class... Args> void WriteLog(int level, const wchar_t* format, const Args&... args) {
        CString message;
        message.Format(format, args...);
        WriteMessage(level, message, CString(format).Find(L'\n') >= 0);
    }
    // Writes one formatted message (cut to 519 characters), rotating the file first when it is too big.
    void WriteMessage(int level, CString message, bool formatHasLineFeed);

    // Keeps the `keep` newest files of the folder that match the pattern and deletes the rest.
    void DeleteOldBackups(const CString& folder, const CString& pattern, int keep);

    static constexpr int MaxBackupEntries = 1024;
    static constexpr int MaxBackupPath = 1023;

private:
    CDuiLog() = default;
    static const wchar_t* LevelText(int level);
    bool RotateIfNeeded(FILE*& file);

    CString m_folder;
    CString m_filePath;
    CString m_baseName;
    bool m_enabled{false};
    int m_minLevel{LOG_LEVEL_ERROR};
    std::int64_t m_maxSize{1048576};
    int m_backupCount{5};
    std::mutex m_lock;
    struct Backup {
        CString path;
        std::int64_t modified{0};
    };
    std::vector<Backup> m_backups;
};
