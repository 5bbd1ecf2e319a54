#pragma once
// Fixtures of the task tests: the request fixtures with a fresh task state, the tasks' clock and timers
// recorded instead of running, and the main window as the product-tree refresh sees it.

#include "program/BackgroundTasks.h"
#include "tests/net/RequestTestSupport.h"

namespace reqtest {

// A request test whose background-task state starts and ends fresh.
class TaskTest : public RequestTest {
protected:
    void SetUp() override {
        RequestTest::SetUp();
        ResetBackgroundTaskState();
    }
    void TearDown() override {
        ResetBackgroundTaskState();
        RequestTest::TearDown();
    }
};

} // namespace reqtest

namespace reqtest {

// The main window and application as the product-tree refresh sees them.
struct ProductTreeHostRecorder : IProductTreeHost {
    int notified{0};
    bool postSucceeds{true};
    std::vector<ProductReloadCallback*> tcpRequests;
    std::vector<std::wstring> log;
    std::vector<std::wstring> messages;
    bool reloadFlagCleared{false};

    ~ProductTreeHostRecorder() override {
        for (ProductReloadCallback* holder : tcpRequests)
            delete holder;
    }
    bool NotifyTreesRefreshed() override {
        ++notified;
        return true;
    }
    bool PostTcpTreeRequest(std::unique_ptr<ProductReloadCallback> holder) override {
        if (!postSucceeds)
            return false;
        tcpRequests.push_back(holder.release());
        return true;
    }
    void WriteModuleLog(const CString& text, wchar_t) override { log.push_back(text.GetString()); }
    void ShowMessage(const CString& text, const CString&, UINT) override { messages.push_back(text.GetString()); }
    void ClearProductReloadFlag() override { reloadFlagCleared = true; }
};

} // namespace reqtest

namespace reqtest {

// The tasks' timers and clock, recorded and set by the test instead of running.
struct TaskClock {
    struct Timer {
        UINT id;
        UINT delay;
        LPTIMECALLBACK callback;
        DWORD_PTR user;
        UINT flags;
        bool killed;
    };
    std::vector<Timer> timers;
    SYSTEMTIME now{2025, 1, 4, 2, 9, 5, 3, 7};
    DWORD ticks{1000};

    void Install() {
        BackgroundTaskState& state = GetBackgroundTaskState();
        state.localTime = [this](SYSTEMTIME& time) { time = now; };
        state.tickCount = [this] { return ticks; };
        state.setTimer = [this](UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
            const UINT id = static_cast<UINT>(timers.size() + 100);
            timers.push_back({id, delay, callback, user, flags, false});
            return id;
        };
        state.killTimer = [this](UINT id) {
            for (Timer& timer : timers)
                if (timer.id == id && !timer.killed) {
                    timer.killed = true;
                    return static_cast<MMRESULT>(TIMERR_NOERROR);
                }
            return static_cast<MMRESULT>(MMSYSERR_INVALPARAM);
        };
    }
    void At(WORD hour, WORD minute) {
        now.wHour = hour;
        now.wMinute = minute;
        now.wSecond = 0;
    }
    int Live(LPTIMECALLBACK callback) const {
        int n = 0;
        for (const Timer& timer : timers)
            n += timer.callback == callback && !timer.killed;
        return n;
    }
    const Timer* Last() const { return timers.empty() ? nullptr : &timers.back(); }
};

} // namespace reqtest
