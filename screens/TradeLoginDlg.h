#pragma once
// The trade-login window: created modeless from "dlg_login" and run with its own modal loop; the trade
// module signs the user in and reports the account here. UI thread.

#include "screens/LoginConnectState.h"
#include "screens/QXDlg.h"

#include <atomic>

inline constexpr UINT WM_TRADE_LOGIN_RESULT = 1527;
inline constexpr UINT WM_TRADE_CONNECT_STATE = 1525;
inline constexpr UINT WM_TRADE_LOGIN_QUIT = 1530;

// The record of message 1527 (heap, freed by the window).
struct TradeLoginResult {
    CString account;
    CString loginText;
    bool firstLogin{false};
};

inline constexpr UINT WM_TRADE_ANNOUNCEMENT_READ = 1321;
inline constexpr UINT WM_TRADE_ANNOUNCEMENT_DETAIL = 1322;
inline constexpr UINT WM_TRADE_LOGIN_MSGBOX = 1526;

class CTradeLoginDlg : public CQXDlg, public ILoginConnectState {
public:
    CTradeLoginDlg(UINT templateId, CWnd* parentWnd, int flag);

    // The reconnect task calls these on the timer thread: what they change on screen is posted to the
    // window's own thread, and the hint text is asked of it with a bounded wait.
    void ShowConnectState(bool show, const CString& text, bool disabled) override;
    void SetConnectionErrorLock(bool locked) override { m_connectLock = locked; }
    CString CountHintText() override;
    void ClearCountHint() override;

    // Runs the window's loop; a result that arrived while start-up still handled messages before the loop
    // (the wait for the probes) ends it at once.
    int RunModalLoop(DWORD flags = 0) override;
    void EndModalLoop(int result) override;
    BOOL OnInitDialog() override;

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_inLoop{false};
    int m_earlyResult{0};
    bool m_endedEarly{false};
    std::atomic<bool> m_connectLock{false};
};
