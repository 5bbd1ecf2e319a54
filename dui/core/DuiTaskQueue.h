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
    CDuiTaskQueue();
    // Stops the worker and cancels every pending task, also those queued while no worker ran.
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
    // A worker still inside a task when the time is up finishes that task on its own and then ends; it
    // never takes another task and never touches the queue object again.
    bool Stop(DWORD milliseconds = INFINITE);
    bool IsRunning() const { return m_worker.joinable(); }

    void Lock() { m_shared->lock.lock(); }
    void Unlock() { m_shared->lock.unlock(); }
    void Wake();
    std::size_t PendingCount();

private:
    // What the queue and its workers share; a worker left to end on its own keeps it alive.
    struct Shared {
        std::mutex lock;
        std::list<DuiSkin::IBaseTask*> tasks;
        // The queue object, or null once it is gone; read under the lock.
        CDuiTaskQueue* queue{nullptr};
        std::mutex eventLock;
        std::condition_variable event;
        bool signalled{false};
    };
    // One worker's own state: its stop flag and whether it ended (under the event lock).
    struct Worker {
        std::atomic<int> stop{0};
        bool ended{false};
    };

    static void WorkerLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker);
    void CancelPending();

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<Worker> m_current;
    std::uint32_t m_nextId{1};
    std::thread m_worker;
};
