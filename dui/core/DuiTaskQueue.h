#pragma once
// Queued work of the framework: tasks with a priority and a reference count, taken one at a time by a
// worker thread. Tasks marked for the UI thread are posted to the main dialog instead of run there.

#include "platform/base/WinTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CDuiTaskQueue;

namespace DuiSkin {

class IBaseTask {
public:
    enum FinishStatus { Failed = 1, Cancelled = 2, Done = 3 };

    virtual ~IBaseTask() = default;
    // Non-zero for success.
    virtual int Run(CDuiTaskQueue* queue);
    virtual void OnFinish(CDuiTaskQueue* queue, int status);

    void AddRef() { m_refCount.fetch_add(1); }
    // Deletes the task when the last reference goes.
    void ReleaseRef() {
        if (m_refCount.fetch_sub(1) == 1)
            delete this;
    }
    int GetRefCount() const { return m_refCount.load(); }

    std::uint32_t m_id{0};
    std::uint32_t m_priority{65536};
    int m_runOnUiThread{0};

private:
    std::atomic<std::int32_t> m_refCount{0};
};

} // namespace DuiSkin

class CDuiTaskQueue {
public:
    CDuiTaskQueue() = default;
    ~CDuiTaskQueue();
    CDuiTaskQueue(const CDuiTaskQueue&) = delete;
    CDuiTaskQueue& operator=(const CDuiTaskQueue&) = delete;

    // The caller holds the lock. Null answers 0; otherwise the task's new id.
    std::uint32_t AddTask(DuiSkin::IBaseTask* task);
    // Takes the lock, adds the task and wakes the worker.
    std::uint32_t Post(DuiSkin::IBaseTask* task);

    // False when a worker runs already or cannot be made. The priority is taken as a hint only.
    bool Start(int threadPriority = 0);
    // Stops the worker (waiting up to the time given) and cancels the pending tasks. False without a worker.
    bool Stop(DWORD milliseconds = INFINITE);
    bool IsRunning() const { return m_worker.joinable(); }

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    void Wake();
    std::size_t PendingCount();

private:
    void WorkerLoop(std::shared_ptr<std::atomic<int>> stop);
    void WaitForWake();

    // Each worker has its own stop flag, so that one left to end on its own never takes new work.
    std::shared_ptr<std::atomic<int>> m_stop;
    std::uint32_t m_nextId{1};
    std::thread m_worker;
    std::mutex m_eventLock;
    std::condition_variable m_event;
    bool m_signalled{false};
    bool m_workerEnded{false};
    std::list<DuiSkin::IBaseTask*> m_tasks;
    std::mutex m_lock;
};
