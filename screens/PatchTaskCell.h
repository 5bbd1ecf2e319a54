#pragma once
// The result cell of the update's workers: written by a worker on the multimedia-timer thread, read and
// reset by the step machine on the UI thread. Held by shared pointer by the machine and by every started
// worker, so a worker that finishes after the dialog ended writes into a live cell.

#include "platform/base/String.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

class PatchTaskCell {
public:
    static constexpr int kIdle = 0;
    static constexpr int kRunning = 999;
    static constexpr int kSucceeded = 1;
    static constexpr int kFailed = -1;

    struct Outcome {
        int result{kIdle};
        CString message;
        int failureType{0};
        // Download steps: the list entry a failure stopped at (or the count after the last), and its file.
        std::size_t index{0};
        CString file;
    };
    struct Progress {
        CString file;
        std::int64_t bytesNow{0};
        std::int64_t bytesTotal{0};
        int filesDone{0};
        int filesTotal{0};
    };

    Outcome Read() const {
        std::shared_lock lock(m_lock);
        return m_outcome;
    }
    void Reset() { Write(Outcome{}); }
    void Begin() { Write(Outcome{kRunning, {}, 0, 0, {}}); }
    void Write(Outcome outcome) {
        std::unique_lock lock(m_lock);
        m_outcome = std::move(outcome);
    }

    void SetProgress(Progress progress) {
        std::unique_lock lock(m_lock);
        m_progress = std::move(progress);
    }
    Progress ReadProgress() const {
        std::shared_lock lock(m_lock);
        return m_progress;
    }
    // Lines a worker leaves for the dialog's notes; the machine takes them on its next tick.
    void PushNote(const CString& note) {
        std::unique_lock lock(m_lock);
        m_notes.push_back(note);
    }
    std::vector<CString> TakeNotes() {
        std::unique_lock lock(m_lock);
        return std::exchange(m_notes, {});
    }

    // Set when the dialog goes away: a running download is aborted, a worker not yet started does nothing.
    std::atomic<bool> stop{false};

    // Workers handed to the timer thread and not yet ended: the dialog waits for them before the program
    // goes on, so no download runs into what follows (or into exit).
    void WorkerHandedOut() {
        std::lock_guard lock(m_workerLock);
        ++m_workers;
    }
    void WorkerEnded() {
        {
            std::lock_guard lock(m_workerLock);
            --m_workers;
        }
        m_workerEnded.notify_all();
    }
    int Workers() const {
        std::lock_guard lock(m_workerLock);
        return m_workers;
    }
    // True once no worker runs; false when `slice` passed first.
    bool WaitForWorkers(std::chrono::milliseconds slice) {
        std::unique_lock lock(m_workerLock);
        return m_workerEnded.wait_for(lock, slice, [this] { return m_workers == 0; });
    }

private:
    mutable std::mutex m_workerLock;
    std::condition_variable m_workerEnded;
    int m_workers{0};
    mutable std::shared_mutex m_lock;
    Outcome m_outcome;
    Progress m_progress;
    std::vector<CString> m_notes;
};
