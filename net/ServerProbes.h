#pragma once
// Reachability probes: once per run, while the trade login window is prepared, a coordinating thread
// starts four probe threads (AI, PEXO, trade, DRV), writes the texts of the application and Fenwa servers
// itself, and waits for each probe at most 1000 ms. A probe that overruns its wait is stopped: it ends at
// its next step and writes nothing after the wait ended. Every step of a probe (a connect, a receive) is
// bounded by the same 1000 ms.

#include "platform/base/String.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The nine characters both echo probes send; an AI or DRV server answers with the same nine.
inline constexpr char kProbeEchoToken[] = "QXECHO-01";
inline constexpr unsigned kProbeWaitMs = 1000;

// The cooperative stop of one probe thread. The thread writes its results only through Commit, which
// does nothing once Stop has returned; a write under way finishes before Stop returns.
class ProbeStop {
public:
    void Stop();
    bool Stopped() const;
    // Runs `write` unless stopped; false when it was skipped.
    bool Commit(const std::function<void()>& write);

private:
    mutable std::mutex m_lock;
    bool m_stopped{false};
};

// A thread that runs a probe procedure and can be waited for with a bound, then stopped.
class CProbeThread {
public:
    explicit CProbeThread(std::function<unsigned(ProbeStop&)> procedure);
    // Stops the thread and joins it (its steps are bounded, so the join is too).
    ~CProbeThread();
    CProbeThread(const CProbeThread&) = delete;
    CProbeThread& operator=(const CProbeThread&) = delete;

    // True when the thread ended within `milliseconds`.
    bool Wait(unsigned milliseconds);
    void Stop() { m_state->stop.Stop(); }

private:
    struct State {
        ProbeStop stop;
        std::mutex lock;
        std::condition_variable ended;
        bool done{false};
    };
    std::shared_ptr<State> m_state{std::make_shared<State>()};
    std::thread m_thread;
};

// The coordinating thread's procedure; returns 0.
unsigned RunServerProbes(ProbeStop& stop);
unsigned ProbeAIServers(ProbeStop& stop);
unsigned ProbePEXOServer(ProbeStop& stop);
unsigned ProbeTradeServer(ProbeStop& stop);
unsigned ProbeDRVServer(ProbeStop& stop);
// Writes the server text (member 1 of the connection-state record).
void FormatServerText(ProbeStop& stop);

// Every character but "." starred up to the second "."; the rest as it was.
CString ProbeMask(const CString& text);
