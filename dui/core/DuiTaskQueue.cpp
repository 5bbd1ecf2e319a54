#include "dui/core/DuiTaskQueue.h"

#include "dui/core/DuiSystem.h"

#include <chrono>
#include <vector>

namespace DuiSkin {

int IBaseTask::Run(CDuiTaskQueue*) {
    return 0;
}

void IBaseTask::OnFinish(CDuiTaskQueue*, int) {}

} // namespace DuiSkin

CDuiTaskQueue::~CDuiTaskQueue() {
    Stop(INFINITE);
}

std::uint32_t CDuiTaskQueue::AddTask(DuiSkin::IBaseTask* task) {
    if (!task)
        return 0;
    task->AddRef();
    task->m_id = m_nextId++;
    // Behind every task of the same or a smaller priority value, so that equal priorities keep their order.
    auto position = m_tasks.end();
    while (position != m_tasks.begin()) {
        auto before = std::prev(position);
        if ((*before)->m_priority <= task->m_priority)
            break;
        position = before;
    }
    m_tasks.insert(position, task);
    return task->m_id;
}

std::uint32_t CDuiTaskQueue::Post(DuiSkin::IBaseTask* task) {
    std::uint32_t id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = AddTask(task);
    }
    if (m_worker.joinable())
        Wake();
    return id;
}

void CDuiTaskQueue::Wake() {
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_signalled = true;
    m_event.notify_one();
}

std::size_t CDuiTaskQueue::PendingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tasks.size();
}

bool CDuiTaskQueue::Start(int) {
    if (m_worker.joinable())
        return false;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_workerEnded = false;
    }
    try {
        m_stop = std::make_shared<std::atomic<int>>(0);
        m_worker = std::thread([this, stop = m_stop] { WorkerLoop(stop); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CDuiTaskQueue::WaitForWake() {
    std::unique_lock<std::mutex> guard(m_eventLock);
    m_event.wait(guard, [this] { return m_signalled; });
    m_signalled = false;
}

void CDuiTaskQueue::WorkerLoop(std::shared_ptr<std::atomic<int>> stop) {
    for (;;) {
        WaitForWake();
        if (*stop)
            break;
        while (!*stop) {
            DuiSkin::IBaseTask* task = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_tasks.empty())
                    break;
                task = m_tasks.front();
                m_tasks.pop_front();
            }
            if (task->m_runOnUiThread) {
                DuiSystem::PostRunTask(task, this);
            } else {
                int ok = task->Run(this);
                task->OnFinish(this, ok ? DuiSkin::IBaseTask::Done : DuiSkin::IBaseTask::Failed);
            }
            task->ReleaseRef();
        }
        if (*stop)
            break;
    }
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_workerEnded = true;
    m_event.notify_all();
}

bool CDuiTaskQueue::Stop(DWORD milliseconds) {
    if (!m_worker.joinable())
        return false;
    *m_stop = 1;
    {
        std::unique_lock<std::mutex> guard(m_eventLock);
        m_signalled = true;
        m_event.notify_all();
        auto ended = [this] { return m_workerEnded; };
        if (milliseconds == INFINITE)
            m_event.wait(guard, ended);
        else
            m_event.wait_for(guard, std::chrono::milliseconds(milliseconds), ended);
    }
    // A worker still inside a task is not killed: it ends at its next check of the stop flag.
    bool ended;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        ended = m_workerEnded;
    }
    if (ended)
        m_worker.join();
    else
        m_worker.detach();

    std::list<DuiSkin::IBaseTask*> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_tasks);
    }
    for (DuiSkin::IBaseTask* task : pending) {
        task->OnFinish(this, DuiSkin::IBaseTask::Cancelled);
        task->ReleaseRef();
    }
    m_stop.reset();
    m_nextId = 1;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        m_signalled = false;
    }
    return true;
}
