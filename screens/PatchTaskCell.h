#pragma once
// The result cell of the update's workers: written by a worker on the multimedia-timer thread, read and
// reset by the step machine on the UI thread. Held by shared pointer by the machine and by every started
// worker, so a worker that finishes after the dialog ended writes into a live cell.

#include "platform/base/String.h"

#include <atomic>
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

private:
    mutable std::shared_mutex m_lock;
    Outcome m_outcome;
    Progress m_progress;
    std::vector<CString> m_notes;
};
