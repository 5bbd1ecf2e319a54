/*
 * Runs queued tasks one at a time on a worker thread, lowest priority value first. Post inserts a
 * task under the list lock and then raises the event; WorkerLoop wakes, drains the list from the
 * front, and runs each task itself or hands it to the UI thread. The list, both mutexes and the
 * back pointer sit in a block the worker co-owns, so a worker left behind by a timed Stop can
 * finish after the queue object is gone. The code here never holds the list lock and the event
 * lock together.
 */
#include "dui/core/DuiTaskQueue.h"

#include "dui/core/DuiSystem.h"
#include "platform/sys/Thread.h"

#include <chrono>

namespace DuiSkin {

int IBaseTask::Run(CDuiTaskQueue*) {
    return 0;
}

void IBaseTask::OnFinish(CDuiTaskQueue*, int) {}

} // namespace DuiSkin

CDuiTaskQueue::CDuiTaskQueue() : m_shared(std::make_shared<Shared>()) {
    m_shared->queue = this;
}

CDuiTaskQueue::~CDuiTaskQueue() {
    Stop(INFINITE);
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // A worker detached by an earlier timed Stop that reads this after its task passes null to
        // OnFinish.
        m_shared->queue = nullptr;
    }
    // Stop returns early when no worker was started, so tasks queued until now are cancelled here.
    CancelPending();
}

std::uint32_t CDuiTaskQueue::AddTask(DuiSkin::IBaseTask* task) {
    if (!task)
        return 0;
    // The list owns one reference, dropped after OnFinish by CancelPending or at the end of a
    // worker's turn.
    task->AddRef();
    task->m_id = m_nextId++;
    // Behind every task of the same or a smaller priority value, so that equal priorities keep their order.
    std::list<DuiSkin::IBaseTask*>& tasks = m_shared->tasks;
    // With priorities 10, 20, 20, 30 a new 20 lands just before the 30.
    auto position = tasks.end();
    while (position != tasks.begin()) {
        auto before = std::prev(position);
        if ((*before)->m_priority <= task->m_priority)
            break;
        position = before;
    }
    tasks.insert(position, task);
    return task->m_id;
}

std::uint32_t CDuiTaskQueue::Post(DuiSkin::IBaseTask* task) {
    std::uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        id = AddTask(task);
    }
    if (m_worker.joinable())
        Wake();
    return id;
}

void CDuiTaskQueue::Wake() {
    std::lock_guard<std::mutex> guard(m_shared->eventLock);
    m_shared->signalled = true;
    // A worker that is ending may wait here too; every waiter looks at its own stop flag.
    m_shared->event.notify_all();
}

std::size_t CDuiTaskQueue::PendingCount() {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    return m_shared->tasks.size();
}

bool CDuiTaskQueue::Start(int) {
    if (m_worker.joinable())
        return false;
    try {
        m_current = std::make_shared<Worker>();
        // The thread captures the two shared blocks and not this, so it does not depend on the
        // queue's lifetime.
        m_worker = platform::sys::StartThread(
            [shared = m_shared, current = m_current] { CDuiTaskQueue::WorkerLoop(shared, current); });
    } catch (const std::system_error&) {
        m_current.reset();
        return false;
    }
    return true;
}

void CDuiTaskQueue::WorkerLoop(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(shared->eventLock);
            shared->event.wait(guard, [&] { return shared->signalled || worker->stop; });
            // Checked before the signal is cleared, so an ending worker does not swallow a wake-up
            // meant for its successor.
            if (worker->stop)
                break;
            shared->signalled = false;
        }
        // Several posts can merge into one signal, so each wake-up empties the whole list.
        while (!worker->stop) {
            DuiSkin::IBaseTask* task = nullptr;
            CDuiTaskQueue* queue = nullptr;
            {
                std::lock_guard<std::mutex> guard(shared->lock);
                if (shared->tasks.empty())
                    break;
                task = shared->tasks.front();
                shared->tasks.pop_front();
                queue = shared->queue;
            }
            if (task->m_runOnUiThread) {
                DuiSystem::PostRunTask(task, queue);
            } else {
                int ok = task->Run(queue);
                {
                    // The queue may have gone while the task ran.
                    std::lock_guard<std::mutex> guard(shared->lock);
                    queue = shared->queue;
                }
                task->OnFinish(queue, ok ? DuiSkin::IBaseTask::Done : DuiSkin::IBaseTask::Failed);
            }
            task->ReleaseRef();
        }
    }
    std::lock_guard<std::mutex> guard(shared->eventLock);
    worker->ended = true;
    shared->event.notify_all();
}

void CDuiTaskQueue::CancelPending() {
    std::list<DuiSkin::IBaseTask*> pending;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        // Taking the list out first lets OnFinish run without the lock; a callback that posts
        // would otherwise deadlock on the non-recursive mutex.
        pending.swap(m_shared->tasks);
    }
    for (DuiSkin::IBaseTask* task : pending) {
        task->OnFinish(this, DuiSkin::IBaseTask::Cancelled);
        task->ReleaseRef();
    }
}

bool CDuiTaskQueue::Stop(DWORD milliseconds) {
    if (!m_worker.joinable())
        return false;
    std::shared_ptr<Worker> worker = std::move(m_current);
    bool ended;
    {
        std::unique_lock<std::mutex> guard(m_shared->eventLock);
        // Set under the event lock, so the worker cannot miss it between testing its condition and
        // going to sleep.
        worker->stop = 1;
        m_shared->event.notify_all();
        auto hasEnded = [&] { return worker->ended; };
        if (milliseconds == INFINITE)
            m_shared->event.wait(guard, hasEnded);
        else
            m_shared->event.wait_for(guard, std::chrono::milliseconds(milliseconds), hasEnded);
        ended = worker->ended;
    }
    // A worker still inside a task is not killed: it ends after that task, holding only the shared state.
    if (ended)
        m_worker.join();
    else
        m_worker.detach();

    CancelPending();
    // Ids start over after a stop, so they tell tasks apart only between two stops.
    m_nextId = 1;
    {
        std::lock_guard<std::mutex> guard(m_shared->eventLock);
        m_shared->signalled = false;
    }
    return true;
}
