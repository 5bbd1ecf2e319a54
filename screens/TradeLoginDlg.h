#pragma once
// The trade-login window: created modeless from "dlg_login" and run with its own modal loop; the trade
// module signs the user in and reports the account here. UI thread.

#include "screens/QXDlg.h"

inline constexpr UINT WM_TRADE_LOGIN_RESULT = 1527;
inline constexpr UINT WM_TRADE_CONNECT_STATE = 1525;
inline constexpr UINT WM_TRADE_LOGIN_QUIT = 1530;

// The record of message 1527 (heap, freed by the window).
struct TradeLoginResult {
    CString account;
    CString loginText;
};

class CTradeLoginDlg : public CQXDlg {
public:
    CTradeLoginDlg(UINT templateId, CWnd* parentWnd, int flag);

protected:
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
