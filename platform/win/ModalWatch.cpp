/*
 * Ends a test process whose modal loop stays open past a set time. A ModalWatch constructed while
 * a limit is set registers its loop with the single ModalWatcher and keeps the id; its destructor
 * hands that id back. The watcher's thread shares the map of loops with the callers under one
 * mutex, is woken when the map changes, and otherwise sleeps until the nearest deadline. The limit
 * has to be set before a loop begins, since a ModalWatch made without one stays unwatched for its
 * whole life.
 */
#include "platform/win/ModalWatch.h"

#include "platform/sys/Path.h"
#include "platform/sys/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::win {

namespace {

using ModalClock = std::chrono::steady_clock;

std::atomic<std::int64_t> g_limitSeconds{0};

std::chrono::seconds ModalLimit() {
    return std::chrono::seconds(g_limitSeconds.load());
}

// One thread for the process, started with its first watched loop; it sleeps until the nearest deadline.
class ModalWatcher {
public:
    static ModalWatcher& Instance() {
        static auto* watcher = new ModalWatcher; // never destroyed: loops may still end as the process exits
        return *watcher;
    }

    std::uint64_t Begin(std::wstring what) {
        std::lock_guard lock(m_mutex);
        // A forked child has none of its parent's threads.
        if (m_watcherPid != ::getpid()) {
            m_watcherPid = ::getpid();
            platform::sys::StartThread([this] { Run(); }).detach();
        }
        // Ids start at 1 and only grow, so 0 is free to mean "unwatched" in ModalWatch, and the
        // map's order is the order in which the loops began.
        const std::uint64_t id = ++m_lastId;
        m_loops[id] = Loop{std::this_thread::get_id(), ModalClock::now() + ModalLimit(), std::move(what)};
        m_wake.notify_all();
        return id;
    }

    void End(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        auto ended = m_loops.find(id);
        if (ended == m_loops.end())
            return;
        const std::thread::id thread = ended->second.thread;
        m_loops.erase(ended);
        // The loop below on the same thread was waiting for this one, not for an answer.
        for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it) {
            if (it->second.thread == thread) {
                it->second.deadline = ModalClock::now() + ModalLimit();
                break;
            }
        }
        m_wake.notify_all();
    }

private:
    struct Loop {
        std::thread::id thread;
        ModalClock::time_point deadline;
        std::wstring what;
    };

    // The innermost loop of each thread: the one with the highest id.
    const Loop* Innermost(std::thread::id thread) const {
        for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it)
            if (it->second.thread == thread)
                return &it->second;
        return nullptr;
    }

    void Run() {
        std::unique_lock lock(m_mutex);
        while (true) {
            // The maximum stands for no deadline at all: the plain wait then lasts until Begin or
            // End notifies. A spurious wake-up does no harm, as the deadlines are checked again
            // from the start.
            ModalClock::time_point nearest = ModalClock::time_point::max();
            for (const auto& [id, loop] : m_loops) {
                // An outer loop is passed over even when its own deadline is behind it. With loops
                // 1 and 2 on one thread only 2 can end the process; after End(2), loop 1 counts
                // from that moment.
                if (Innermost(loop.thread) != &loop)
                    continue;
                if (loop.deadline <= ModalClock::now()) {
                    std::fprintf(stderr, "a modal loop nobody answered in %lld s: %s\n",
                                 static_cast<long long>(ModalLimit().count()),
                                 platform::ToFileSystemPath(loop.what).c_str());
                    // _Exit runs no destructors and need not flush streams, so the message is
                    // flushed first.
                    std::fflush(stderr);
                    std::_Exit(kUnansweredModalExitCode);
                }
                nearest = std::min(nearest, loop.deadline);
            }
            if (nearest == ModalClock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, nearest);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::uint64_t, Loop> m_loops;
    std::uint64_t m_lastId{0};
    pid_t m_watcherPid{0};
};

thread_local std::wstring t_nextName;

} // namespace

void SetModalWatchLimit(std::chrono::seconds limit) {
    g_limitSeconds.store(limit.count() > 0 ? limit.count() : 0);
}

void ModalWatch::NameTheNext(std::wstring what) {
    t_nextName = std::move(what);
}

std::wstring ModalWatch::TakeTheNextName() {
    return std::exchange(t_nextName, std::wstring());
}

ModalWatch::ModalWatch(std::wstring what) {
    if (ModalLimit().count() > 0)
        m_id = ModalWatcher::Instance().Begin(std::move(what));
}

ModalWatch::~ModalWatch() {
    // Tests the id, not the limit, so a registered loop is removed even if the limit has changed
    // since.
    if (m_id)
        ModalWatcher::Instance().End(m_id);
}

} // namespace platform::win
