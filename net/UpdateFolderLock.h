#pragma once
// One update at a time per program folder. The single-instance check is the user's session's, so two
// sessions (two users, a second login) may run on one folder; their updates would meet on the same temporary
// and backup names. An update holds this lock (an flock on "USER/UPDATE/Update.lock" of the folder) for as
// long as it may write there; the system drops it when the process ends, however it ends.

#include "platform/base/String.h"

class CUpdateFolderLock {
public:
    enum class State {
        kHeld,      // this process holds it
        kBusy,      // another process holds it
        kNoLockFile // the lock file cannot be made or opened (a folder the user cannot write)
    };

    explicit CUpdateFolderLock(const CString& programFolder) : m_folder(programFolder) {}
    ~CUpdateFolderLock() { Release(); }
    CUpdateFolderLock(const CUpdateFolderLock&) = delete;
    CUpdateFolderLock& operator=(const CUpdateFolderLock&) = delete;

    // Takes the lock without waiting; once held, it stays held until Release.
    State TryTake();
    bool Held() const { return m_fd >= 0; }
    void Release();

private:
    CString m_folder;
    int m_fd{-1};
};
