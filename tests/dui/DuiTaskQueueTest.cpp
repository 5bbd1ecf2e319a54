/*
 * Runs the task queue with real worker threads and checks running order, finish statuses,
 * cancellation and a stop that gives up waiting. Test tasks write a line when they run, finish and
 * are deleted, so a journal shows both the order and that the queue deletes what it was given.
 * Worker and test thread share the journal, hence its lock, and the tests wait for an expected
 * number of lines instead of fixed times. Tasks keep a reference to the journal, so it is declared
 * before the queue and outlives it. A finish status of 3 means success, 1 failure and 2 cancelled.
 */
#include "dui/core/DuiTaskQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dui_task_queue_test {

namespace {

struct Journal {
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    }
    // Returns a copy and leaves the lines in place, so later calls see them again.
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
};

class NamedTask : public DuiSkin::IBaseTask {
public:
    // The result is what Run will return: 1 leads to finish status 3, and 0 to status 1.
    NamedTask(Journal& journal, std::string name, std::uint32_t priority, int result = 1)
        : m_journal(journal), m_name(std::move(name)), m_result(result) {
        m_priority = priority;
    }
    ~NamedTask() override { m_journal.Add("delete " + m_name); }
    int Run(CDuiTaskQueue*) override {
        m_journal.Add("run " + m_name);
        return m_result;
    }
    void OnFinish(CDuiTaskQueue*, int status) override {
        m_journal.Add("finish " + m_name + " " + std::to_string(status));
    }

private:
    Journal& m_journal;
    std::string m_name;
    int m_result;
};

// A deadline a loaded machine does not reach: the worker may wait long for a core.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Asks once more after the loop, so a condition met during the last sleep still counts.
    return done();
}

TEST(DuiTaskQueueTest, EqualPrioritiesKeepTheirOrderOfArrival) {
    Journal journal;
    CDuiTaskQueue queue;
    // AddTask is called with the queue locked by the caller, whereas Post is used without locking.
    queue.Lock();
    EXPECT_EQ(queue.AddTask(new NamedTask(journal, "first", 5)), 1u);
    // Lower numbers run first, so this task goes last although it arrived second. The value needs
    // more than 16 bits: cut to 16 it would be 0 and run first.
    EXPECT_EQ(queue.AddTask(new NamedTask(journal, "second", 65536)), 2u);
    EXPECT_EQ(queue.AddTask(new NamedTask(journal, "third", 5)), 3u);
    EXPECT_EQ(queue.AddTask(nullptr), 0u);
    queue.Unlock();
    ASSERT_TRUE(queue.Start());
    EXPECT_FALSE(queue.Start()) << "one worker at a time";
    // The tasks were added before the worker existed, and it does not look for them until it is
    // woken.
    queue.Wake();
    // Three tasks write three lines each.
    ASSERT_TRUE(WaitFor([&] { return journal.Take().size() == 9; }));
    EXPECT_EQ(journal.Take(),
              (std::vector<std::string>{"run first", "finish first 3", "delete first", "run third", "finish third 3",
                                        "delete third", "run second", "finish second 3", "delete second"}));
    queue.Stop();
}

TEST(DuiTaskQueueTest, AFailedRunFinishesWithTheFailureStatus) {
    Journal journal;
    CDuiTaskQueue queue;
    queue.Start();
    queue.Post(new NamedTask(journal, "bad", 1, 0));
    ASSERT_TRUE(WaitFor([&] { return journal.Take().size() == 3; }));
    EXPECT_EQ(journal.Take()[1], "finish bad 1");
    EXPECT_TRUE(queue.Stop(INFINITE));
    EXPECT_FALSE(queue.Stop(INFINITE)) << "no worker left";
}

TEST(DuiTaskQueueTest, StoppingCancelsPendingTasksInPriorityOrder) {
    Journal journal;
    CDuiTaskQueue queue;
    queue.Post(new NamedTask(journal, "late", 9));
    queue.Post(new NamedTask(journal, "early", 1));
    EXPECT_FALSE(queue.Stop()) << "a stop without a worker cancels nothing";
    EXPECT_EQ(queue.PendingCount(), 2u);
    ASSERT_TRUE(queue.Start());
    // Without a wake-up the worker leaves the tasks where they are.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_TRUE(queue.Stop());
    EXPECT_EQ(journal.Take(),
              (std::vector<std::string>{"finish early 2", "delete early", "finish late 2", "delete late"}));
    queue.Lock();
    // The queue still holds this task at the end of the test and disposes of it when it is
    // destroyed, while the journal still exists.
    EXPECT_EQ(queue.AddTask(new NamedTask(journal, "again", 1)), 1u) << "ids start again after a stop";
    queue.Unlock();
}

TEST(DuiTaskQueueTest, UiTasksWithoutAMainDialogAreDropped) {
    Journal journal;
    CDuiTaskQueue queue;
    queue.Start();
    auto* task = new NamedTask(journal, "ui", 1);
    // Set before posting, because afterwards the worker may delete the task at any moment.
    task->m_runOnUiThread = 1;
    queue.Post(task);
    ASSERT_TRUE(WaitFor([&] { return journal.Take().size() == 1; }));
    // With no dialog to run it, the task is deleted without Run or OnFinish being called.
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"delete ui"}));
    queue.Stop();
}

TEST(DuiTaskQueueTest, TasksQueuedWithoutAWorkerAreCancelledWhenTheQueueGoes) {
    Journal journal;
    {
        // The inner scope destroys the queue before the journal is read.
        CDuiTaskQueue queue;
        queue.Post(new NamedTask(journal, "orphan", 1));
        EXPECT_FALSE(queue.IsRunning());
    }
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"finish orphan 2", "delete orphan"}));
}

// A task that stays inside Run until the test lets it go, and reports what it saw afterwards.
class HeldTask : public DuiSkin::IBaseTask {
public:
    // Shared by the test and the task, so it stays alive whichever of them ends first.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool entered{false};
        bool released{false};
        bool finished{false};
        bool deleted{false};
        // Starts as a non-null marker that is never dereferenced, so a null found later must have
        // come from OnFinish.
        CDuiTaskQueue* finishQueue{reinterpret_cast<CDuiTaskQueue*>(1)};
        template <class Pred> bool Wait(Pred done) {
            std::unique_lock<std::mutex> guard(lock);
            // The condition is evaluated with the lock held, so it may read the flags directly.
            return changed.wait_for(guard, std::chrono::seconds(10), done);
        }
        void Set(bool Gate::*flag) {
            std::lock_guard<std::mutex> guard(lock);
            this->*flag = true;
            changed.notify_all();
        }
    };
    explicit HeldTask(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~HeldTask() override { m_gate->Set(&Gate::deleted); }
    int Run(CDuiTaskQueue*) override {
        m_gate->Set(&Gate::entered);
        // The wait ends after 10 seconds even without a release, so a failed test does not hold
        // the worker forever.
        m_gate->Wait([this] { return m_gate->released; });
        return 1;
    }
    void OnFinish(CDuiTaskQueue* queue, int) override {
        {
            std::lock_guard<std::mutex> guard(m_gate->lock);
            m_gate->finishQueue = queue;
        }
        // Set takes the same non-recursive mutex, so the block above must have released it first
        // or the thread would deadlock.
        m_gate->Set(&Gate::finished);
    }

private:
    std::shared_ptr<Gate> m_gate;
};

TEST(DuiTaskQueueTest, AWorkerLeftBehindByATimedStopNeverUsesTheQueueAgain) {
    auto gate = std::make_shared<HeldTask::Gate>();
    Journal journal;
    auto queue = std::make_unique<CDuiTaskQueue>();
    ASSERT_TRUE(queue->Start());
    queue->Post(new HeldTask(gate));
    // Once the held task is inside Run, the next one is sure to stay pending.
    ASSERT_TRUE(gate->Wait([&] { return gate->entered; }));
    queue->Post(new NamedTask(journal, "behind", 1));

    // The wait ends after 1 millisecond, yet the stop counts as done: the pending task is
    // cancelled and the busy worker is left to itself.
    EXPECT_TRUE(queue->Stop(1)) << "the worker is still inside its task";
    EXPECT_FALSE(queue->IsRunning());
    EXPECT_EQ(journal.Take(), (std::vector<std::string>{"finish behind 2", "delete behind"}));
    queue.reset();

    gate->Set(&HeldTask::Gate::released);
    // Deletion is the task's last step, so by then the finish flag and the queue pointer have
    // their final values.
    ASSERT_TRUE(gate->Wait([&] { return gate->deleted; }));
    EXPECT_TRUE(gate->finished);
    EXPECT_EQ(gate->finishQueue, nullptr) << "the queue was gone when the task finished";
}

} // namespace

} // namespace dui_task_queue_test
