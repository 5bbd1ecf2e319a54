#pragma once
// The last window of every run: a small plain dialog that shows "程式關閉" with a growing row of dots while
// the shutdown work runs on the multimedia-timer thread, then releases what the run held. UI thread.

#include "platform/sys/MMTimer.h"
#include "platform/win/Dialog.h"

#include <functional>
#include <vector>

inline constexpr UINT WM_CLOSEDLG_DONE_MSG = 1318;

class CloseDlg : public CDialog {
public:
    // `shutdownTask` runs once on a one-shot timer with this window's handle and posts 1318 when done;
    // `release` frees the run's timers, dialogs, modules and session before the dialog ends.
    CloseDlg(LPTIMECALLBACK shutdownTask, std::function<void()> release);
    ~CloseDlg() override = default;

    // Runs the dialog modally from its in-memory template; the modal result.
    INT_PTR RunModal();

    int DotCount() const { return m_dots; }

    static constexpr UINT kStartTimer = 1289;
    static constexpr UINT kDotsTimer = 1157;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();

    std::vector<BYTE> m_template;
    LPTIMECALLBACK m_shutdownTask;
    std::function<void()> m_release;
    int m_dots{0};
};
