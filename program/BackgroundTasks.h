#pragma once
// Slow and periodic work of the application object, run as multimedia-timer callbacks (one at a time on
// the timer thread): the usage-time bookkeeping, the Fenwa watchdog and reconnection, three tasks of the
// trade-login window and the product-tree refresh. Results go back to windows as posted messages; a heap
// payload belongs to the receiver, and the sender deletes it when the post fails. The screens the tasks
// touch beyond messages are reached through interfaces the screens implement.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"
#include "platform/sys/MMTimer.h"
#include "screens/LoginConnectState.h"

#include <functional>
#include <memory>

// A user-requested product reload's callback: receives whether the refresh succeeded.
using ProductReloadCallback = std::function<void(bool ok)>;

// What the product-tree refresh needs of the main window and the application.
class IProductTreeHost {
public:
    virtual ~IProductTreeHost() = default;
    // Sends 1301, then posts 1178 and 1310; true when the last post went through.
    virtual bool NotifyTreesRefreshed() = 0;
    // Posts 1191 with the callback holder (may be null), which the main window then owns; false when it could
    // not be posted, and the holder is freed.
    virtual bool PostTcpTreeRequest(std::unique_ptr<ProductReloadCallback> holder) = 0;
    // The quote module's log (QXDlg_WriteLog).
    virtual void WriteModuleLog(const CString& text, wchar_t level) = 0;
    // AppMessageBox.
    virtual void ShowMessage(const CString& text, const CString& caption, UINT type) = 0;
    // Clears the application's product-reload flag.
    virtual void ClearProductReloadFlag() = 0;
};

// Messages the trade-login window receives from the tasks.
inline constexpr UINT WM_JUMPPOINT_FAILED = 1357;   // wParam: heap CString with the error text
inline constexpr UINT WM_TRADE_LOGIN_FAILED = 1358; // wParam: heap CString with the error text
inline constexpr UINT WM_TRADE_LOGIN_DONE = 1359;
inline constexpr UINT WM_MEMBER_INFO_ARRIVED = 1322;

// The task state of the process; the tasks run one at a time on the timer thread and need no lock.
struct BackgroundTaskState {
    UINT watchdogTimer{0};
    UINT usageTimer{0};
    UINT retryTimer{0};
    UINT reservedTimer{0}; // killed by the shutdown task, never set
    UINT reconnectTimer{0};
    int retryCount{0};
    int reconnectUnderWay{0};
    int attemptCount{0};
    int cycleCount{0};

    ILoginConnectState* loginWindow{nullptr};
    IProductTreeHost* productTreeHost{nullptr};

    // The clock, tick count and timer functions the tasks use (tests replace them).
    std::function<void(SYSTEMTIME&)> localTime;
    std::function<DWORD()> tickCount;
    std::function<MMRESULT(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)> setTimer;
    std::function<MMRESULT(UINT id)> killTimer;
};

BackgroundTaskState& GetBackgroundTaskState();
// Puts back a fresh state with the system clock and timers (tests).
void ResetBackgroundTaskState();

// The record LoginChannelRequestTask receives and deletes.
struct LoginChannelRequest {
    HWND window{nullptr};
    CString memberId;
};

void StartUsageTimeTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void UsageTimeTick(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void UsageTimeRetry(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void SaveUsageTimeOnCrash(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
// The same at the start after a crash, with the crash's time: user data is a heap SYSTEMTIME, deleted here.
void SaveUsageTimeOfCrash(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void SaveUsageTimeAt(const SYSTEMTIME& time);
void FenwaWatchdogTick(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void FenwaReconnectTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
// User data: the trade-login window (HWND).
void RefreshJumpPointsTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
void HttpLoginTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
// User data: a heap LoginChannelRequest, deleted here.
void LoginChannelRequestTask(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

void StartUsageTime();
void PostUsageTime();

// The product-tree refresh; `callback` is a heap holder (or null) that this call takes over.
void UpdateOrderProducts(ProductReloadCallback* callback);
bool DownloadTreeFiles();
// The callback of a user-requested reload (UI thread).
void ReloadProductTree(bool ok);

// "%Y-%m-%d %H:%M:%S" of the tasks' clock.
CString UsageTimeText(const SYSTEMTIME& time);
