#pragma once
// Threads of the application framework. Each has a message queue of its own once it uses one. A thread that
// the program wants gone is asked to stop (RequestStop) and checks StopRequested between its steps; nothing
// is killed from outside.

#include "platform/sys/KernelObject.h"
#include "platform/win/Wnd.h"

#include <atomic>
#include <memory>

using AFX_THREADPROC = UINT (*)(LPVOID);

#define CREATE_SUSPENDED 0x00000004u
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2

namespace platform {
class ThreadObject;
}

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    CWinThread(AFX_THREADPROC proc, LPVOID param) : m_pfnThreadProc(proc), m_pThreadParams(param) {}
    ~CWinThread() override;

    // Starts the thread (suspended with CREATE_SUSPENDED until ResumeThread).
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
    DWORD ResumeThread();
    BOOL SetThreadPriority(int priority);
    int GetThreadPriority() const { return m_priority; }
    BOOL PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // The stop request of a thread that must end early.
    void RequestStop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }

    virtual BOOL InitInstance() { return FALSE; }
    virtual int ExitInstance() { return 0; }
    // The thread's message loop; answers ExitInstance's result.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG) { return FALSE; }

    CWnd* m_pMainWnd{nullptr};
    // Deletes the object when its thread ends. Off by default here: the program keeps thread objects and
    // waits on them after they may have ended.
    BOOL m_bAutoDelete{FALSE};
    HANDLE m_hThread{nullptr};
    DWORD m_nThreadID{0};
    MSG m_msgCur{};
    AFX_THREADPROC m_pfnThreadProc{nullptr};
    LPVOID m_pThreadParams{nullptr};

private:
    friend class platform::ThreadObject;
    std::shared_ptr<platform::ThreadObject> m_thread;
    std::atomic<bool> m_stop{false};
    int m_priority{THREAD_PRIORITY_NORMAL};
};

// Starts a worker thread running `proc(param)`; its exit code is the procedure's result.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                           DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
// The framework thread object of the calling thread (the application object on the main thread), or null.
CWinThread* AfxGetThread();

// STILL_ACTIVE while the thread runs, then the exit code. Works on the handle of a CWinThread.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
