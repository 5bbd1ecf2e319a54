/*
 * Runs framework threads and lets other code wait for them and read their exit codes. CreateThread
 * shares one ThreadObject between the CWinThread, its handle and the running lambda, so the lock
 * and the exit code stay alive for the ending thread even when the CWinThread is deleted. The new
 * thread reports its id, waits until it is resumed, then runs the procedure or, without one,
 * InitInstance followed by Run or ExitInstance. A thread-local pointer lets AfxGetThread find the
 * object of the calling thread.
 */
#include "platform/win/WinThread.h"

#include "platform/sys/Thread.h"
#include "platform/win/WinApp.h"
#include "platform/win/WindowSystem.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// The waitable side of a framework thread: signalled when the thread ends, with its exit code.
class ThreadObject : public KernelObject {
public:
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex);
        // Tested under the mutex, so an end signalled before the wait began still counts. Nothing
        // clears done, so later waits return at once, and a wait of 0 milliseconds is a poll.
        auto ended = [&] { return done; };
        if (milliseconds == INFINITE)
            cv.wait(lock, ended);
        else
            cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
        return done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }

    std::mutex mutex;
    std::condition_variable cv;
    bool resumed{false};
    bool started{false};
    bool done{false};
    DWORD exitCode{STILL_ACTIVE};
    DWORD threadId{0};
};

} // namespace platform

namespace {
thread_local CWinThread* t_thread = nullptr;
}

CWinThread::~CWinThread() {
    if (m_hThread)
        CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT, LPSECURITY_ATTRIBUTES) {
    // One object starts at most one thread: m_thread stays set after the thread has ended.
    if (m_thread)
        return FALSE;
    auto object = std::make_shared<platform::ThreadObject>();
    object->resumed = !(flags & CREATE_SUSPENDED);
    m_thread = object;
    m_hThread = platform::RegisterHandle(object);
    platform::sys::StartThread([this, object] {
        t_thread = this;
        {
            std::unique_lock lock(object->mutex);
            object->threadId = platform::win::CurrentThreadId();
            object->started = true;
            // Releases CreateThread, which waits for started so that m_nThreadID is filled in when
            // it returns, even for a suspended thread.
            object->cv.notify_all();
            object->cv.wait(lock, [&] { return object->resumed; });
        }
        UINT code;
        if (m_pfnThreadProc)
            code = m_pfnThreadProc(m_pThreadParams);
        else
            code = InitInstance() ? static_cast<UINT>(Run()) : static_cast<UINT>(ExitInstance());
        // Read before done is published, because a waiter may delete the CWinThread as soon as it
        // sees done. After that the thread touches only the captured object, unless it deletes
        // itself.
        bool autoDelete = m_bAutoDelete;
        {
            std::lock_guard lock(object->mutex);
            object->exitCode = code;
            object->done = true;
        }
        object->cv.notify_all();
        if (autoDelete)
            delete this;
    }).detach();
    std::unique_lock lock(object->mutex);
    object->cv.wait(lock, [&] { return object->started; });
    m_nThreadID = object->threadId;
    return TRUE;
}

DWORD CWinThread::ResumeThread() {
    if (!m_thread)
        return static_cast<DWORD>(-1);
    std::lock_guard lock(m_thread->mutex);
    // The suspend count before the call: 1 if the thread was still held, 0 if not.
    DWORD previous = m_thread->resumed ? 0 : 1;
    m_thread->resumed = true;
    m_thread->cv.notify_all();
    return previous;
}

BOOL CWinThread::SetThreadPriority(int priority) {
    m_priority = priority; // scheduling priorities are left to the system
    return TRUE;
}

BOOL CWinThread::PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, msg, wParam, lParam);
}

int CWinThread::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

BOOL CWinThread::PumpMessage() {
    if (!::GetMessageW(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
    CWnd* main = AfxGetMainWnd();
    return CWnd::WalkPreTranslateTree(main ? main->m_hWnd : nullptr, msg);
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
    if (!proc)
        return nullptr;
    auto* thread = new CWinThread(proc, param);
    // Created suspended whatever the caller asked, so the priority is set before proc can run; the
    // caller's own flag then decides about resuming.
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED))
        thread->ResumeThread();
    return thread;
}

CWinThread* AfxGetThread() {
    if (t_thread)
        return t_thread;
    CWinApp* app = AfxGetApp();
    if (app && app->m_nThreadID == platform::win::CurrentThreadId())
        return app;
    return nullptr;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = platform::LookupHandleAs<platform::ThreadObject>(thread);
    if (!object || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(object->mutex);
    *exitCode = object->done ? object->exitCode : STILL_ACTIVE;
    return TRUE;
}
