#include "screens/TradeLoginDlg.h"

#include "net/CheckConnect.h"
#include "net/VXP.h"

#include <memory>

namespace {
// Posted by the background tasks of the sign-in (their own header names them the same numbers).
constexpr UINT kJumpPointsFailed = 1357;
constexpr UINT kLoginFailed = 1358;
constexpr UINT kLoginDone = 1359;
} // namespace

CTradeLoginDlg::CTradeLoginDlg(UINT templateId, CWnd* parentWnd, int flag) : CQXDlg(templateId, parentWnd, flag) {}

int CTradeLoginDlg::RunModalLoop(DWORD flags) {
    if (m_endedEarly) {
        m_endedEarly = false;
        return m_earlyResult;
    }
    m_inLoop = true;
    const int result = CQXDlg::RunModalLoop(flags);
    m_inLoop = false;
    return result;
}

void CTradeLoginDlg::EndModalLoop(int result) {
    if (!m_inLoop) {
        m_endedEarly = true;
        m_earlyResult = result;
        return;
    }
    CQXDlg::EndModalLoop(result);
}

LRESULT CTradeLoginDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TRADE_LOGIN_RESULT: {
        std::unique_ptr<TradeLoginResult> result(reinterpret_cast<TradeLoginResult*>(lParam));
        if (!result)
            return 1;
        VXP::GetVXPInfo().account = result->account;
        VXP::GetVXPInfo().tradeLoginText = result->loginText;
        checkconnect::GetCheckConnectInfo().tradeState = 1;
        // The jump-point refresh ends the loop when it has run; until that flow lands, the login is done here.
        PostMessageW(m_hWnd, kLoginDone, 0, 0);
        return 1;
    }
    case WM_TRADE_CONNECT_STATE: {
        // The sender keeps its text.
        if (const auto* address = reinterpret_cast<const CString*>(wParam))
            checkconnect::GetCheckConnectInfo().tradeAddress = *address;
        checkconnect::GetCheckConnectInfo().tradeState = static_cast<int>(lParam);
        return 1;
    }
    case kJumpPointsFailed:
    case kLoginFailed: {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        if (text)
            DuiMessageBox(nullptr, *text, L"訊息通知", MB_ICONERROR);
        EndModalLoop(IDNO);
        return 1;
    }
    case kLoginDone:
        EndModalLoop(IDOK);
        return 1;
    case WM_TRADE_LOGIN_QUIT:
        if (DuiMessageBox(nullptr, L"確認是否要離開程式", L"訊息通知", MB_YESNO | MB_ICONQUESTION) == IDYES)
            EndModalLoop(IDNO);
        return 1;
    default:
        return CQXDlg::DefWindowProc(msg, wParam, lParam);
    }
}
