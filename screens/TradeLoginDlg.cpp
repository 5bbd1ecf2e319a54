/*
 * Runs the trade-login window, mostly by answering messages. Senders pass heap objects in the
 * message parameters, and DefWindowProc takes ownership of them at once, so each is freed on every
 * path. A login result stores the account, then either refreshes the jump points or posts
 * kLoginDone, which ends the modal loop with IDOK. Because such a result can arrive before the
 * loop runs, EndModalLoop remembers it for RunModalLoop. The connect-state methods touch no
 * controls themselves; they post or send to the window.
 */
#include "screens/TradeLoginDlg.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiSystem.h"
#include "net/CheckConnect.h"
#include "net/UpdateNote.h"
#include "screens/AnnouncementHandlers.h"
#include "screens/CompanionModules.h"
#include "screens/MainWindowServices.h"
#include "net/VXP.h"
#include "platform/win/OwnedMessage.h"

#include <memory>

namespace {
// Posted by the background tasks of the sign-in (their own header names them the same numbers).
constexpr UINT kJumpPointsFailed = 1357;
constexpr UINT kLoginFailed = 1358;
constexpr UINT kLoginDone = 1359;
// The window's own messages for the reconnect state shown from the timer thread.
constexpr UINT kShowConnectState = WM_APP + 0x60; // lParam: heap ConnectState
constexpr UINT kGetCountHint = WM_APP + 0x61;     // lParam: heap shared_ptr<CString> to fill, freed here
constexpr UINT kClearCountHint = WM_APP + 0x62;

// Built on the reporting thread and freed by the window when it handles kShowConnectState.
struct ConnectState {
    bool show;
    CString text;
    bool disabled;
};

} // namespace

void CTradeLoginDlg::ShowConnectState(bool show, const CString& text, bool disabled) {
    // The lock is judged when the state is reported: a final failure reported just before the lock is set
    // still shows.
    if (m_connectLock)
        return;
    platform::win::PostPayloadInLParam(m_hWnd, kShowConnectState, 0,
                                       std::make_unique<ConnectState>(ConnectState{show, text, disabled}));
}

CString CTradeLoginDlg::CountHintText() {
    // The answer goes into a box the window lets go of: a send that times out while the window is already
    // answering must not leave it writing into this frame.
    auto box = std::make_shared<CString>();
    // A second shared_ptr, itself on the heap, travels with the message. The window frees it after
    // writing, while the local one keeps the string alive for the return below.
    auto* held = new std::shared_ptr<CString>(box);
    DWORD_PTR answer = 0;
    // After a timeout the window may still be using the pointer, so it is left alone; after any
    // other failure nobody else will free it. A failed send gives an empty text, and the caller
    // waits about a second at most.
    if (!SendMessageTimeoutW(m_hWnd, kGetCountHint, 0, reinterpret_cast<LPARAM>(held), SMTO_NORMAL, 1000, &answer) &&
        GetLastError() != ERROR_TIMEOUT)
        delete held; // never delivered
    return *box;
}

void CTradeLoginDlg::ClearCountHint() {
    PostMessageW(m_hWnd, kClearCountHint, 0, 0);
}

CTradeLoginDlg::CTradeLoginDlg(UINT templateId, CWnd* parentWnd, int flag) : CQXDlg(templateId, parentWnd, flag) {}

int CTradeLoginDlg::RunModalLoop(DWORD flags) {
    // The early result is used once: clearing the flag lets a later call run a real loop.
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
    // Without a running loop there is nothing to end, so the result is kept. If kLoginDone is
    // handled during start-up, IDOK is stored and the next RunModalLoop returns it without
    // entering the loop. A second early result replaces the first.
    if (!m_inLoop) {
        m_endedEarly = true;
        m_earlyResult = result;
        return;
    }
    CQXDlg::EndModalLoop(result);
}

namespace {

// Runs a skin dialog modally with its handler, then removes both.
template <class Handler> void RunAnnouncementDialog(const wchar_t* name) {
    DuiSystem* system = DuiSystem::Instance();
    CDlgBase* dialog = system->CreateDuiDialog(name, nullptr, L"", TRUE);
    if (!dialog)
        return;
    auto* handler = new Handler;
    // Registered before DoModal so that the handler is in place while the dialog is open. The
    // dialog is then removed first, so its handler outlives it.
    system->RegisterHandler(dialog, handler, L"", FALSE);
    dialog->DoModal();
    system->RemoveDuiDialog(dialog);
    system->RemoveDuiHandler(handler);
}

} // namespace

BOOL CTradeLoginDlg::OnInitDialog() {
    const BOOL result = CQXDlg::OnInitDialog();
    const VXP::_VXP& vxp = VXP::GetVXPInfo();
    // Shown only when both title and text are present. The dialog is modal, so OnInitDialog does
    // not return until the user has closed it.
    if (!vxp.noticeTitle.IsEmpty() && !vxp.noticeText.IsEmpty())
        RunAnnouncementDialog<CDuiHandlerAnnouncementInportant>(L"dlg_announcement_important");
    return result;
}

LRESULT CTradeLoginDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_TRADE_ANNOUNCEMENT_READ: {
        // Both parameters are adopted before the first return, so a message without an id still
        // frees its kind.
        std::unique_ptr<CString> id(reinterpret_cast<CString*>(wParam));
        std::unique_ptr<CString> kind(reinterpret_cast<CString*>(lParam));
        if (!id)
            return 1;
        // Only kind "2" is added to the stored list of read ids; the request below goes out for
        // every kind.
        if (kind && *kind == L"2")
            AppendAnnouncementReadId(*id, L"ReadIDList");
        if (const auto services = CurrentMainWindowServices(); auto& request = services->requestAnnouncement)
            request(m_hWnd, *id);
        return 1;
    }
    case WM_TRADE_ANNOUNCEMENT_DETAIL:
        RunAnnouncementDialog<CDuiHandlerAnnouncementDetail>(L"dlg_announcement_detail");
        return 1;
    case WM_TRADE_LOGIN_MSGBOX: {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(lParam));
        // wParam is the box's owner and is only borrowed, unlike the text in lParam. The failure
        // broadcast follows only when the box returns 1, which is IDOK.
        if (text && DuiMessageBox(reinterpret_cast<CDuiObject*>(wParam), *text, L"訊息通知", 16, 300, 230) == 1)
            DuiSystem::Instance()->BroadcastDuiMessage(0, L"tp.login.failed.response", 0, 0, 0);
        return 1;
    }
    case WM_TRADE_LOGIN_RESULT: {
        std::unique_ptr<TradeLoginResult> result(reinterpret_cast<TradeLoginResult*>(lParam));
        if (!result)
            return 1;
        // Stored before any broadcast or refresh, so whoever reacts to those already finds the new
        // account.
        VXP::GetVXPInfo().account = result->account;
        VXP::GetVXPInfo().tradeLoginText = result->loginText;
        {
            std::lock_guard record(checkconnect::CheckConnectLock()); // the trade probe may be writing it
            checkconnect::GetCheckConnectInfo().tradeState = 1;
        }
        // A first login stops here: no refresh is started and kLoginDone is not posted, so the
        // window stays open.
        if (result->firstLogin) {
            DuiSystem::Instance()->BroadcastDuiMessage(0, L"tp.login.first", 0, 0, 0);
            return 1;
        }
        // The jump-point refresh continues the login and ends the loop; without it the login is done here.
        if (const auto services = CurrentMainWindowServices(); auto& refresh = services->refreshJumpPoints)
            refresh(m_hWnd);
        else
            PostMessageW(m_hWnd, kLoginDone, 0, 0);
        return 1;
    }
    case WM_TRADE_CONNECT_STATE: {
        std::unique_ptr<CString> address(reinterpret_cast<CString*>(wParam));
        {
            std::lock_guard record(checkconnect::CheckConnectLock());
            // A null address means only the state changed, and the earlier address is kept.
            if (address)
                checkconnect::GetCheckConnectInfo().tradeAddress = *address;
            checkconnect::GetCheckConnectInfo().tradeState = static_cast<int>(lParam);
        }
        // Reached after the lock's block has closed, so the module is not called with the record
        // locked.
        CompanionModules& modules = GetCompanionModules();
        if (modules.quote.SetVXPInfo)
            modules.quote.SetVXPInfo(VXP::GetVXPInfo(), checkconnect::CopyForQuoteModule());
        return 1;
    }
    case kJumpPointsFailed:
    case kLoginFailed: {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        if (text)
            DuiMessageBox(this, *text, L"訊息通知", MB_ICONERROR, msg == kJumpPointsFailed ? 500 : 0);
        // Posted only after the user has closed the box; without a text it is posted straight
        // away. The value 7 is also what the confirmed quit below ends the loop with.
        PostMessageW(m_hWnd, WM_DUI_MODAL_RESULT, 7, 0);
        return 1;
    }
    case kLoginDone:
        EndModalLoop(IDOK);
        return 1;
    case kShowConnectState: {
        std::unique_ptr<ConnectState> state(reinterpret_cast<ConnectState*>(lParam));
        if (!state)
            return 1;
        // The error text and the login button are looked up separately, so a skin lacking one
        // still gets the other updated.
        if (CControlBase* error = GetControl(L"Login.text.connErr")) {
            SetTitleOf(error, state->text);
            error->SetVisible(state->show);
        }
        if (CControlBase* login = GetControl(L"Login.btn.Login"))
            login->SetDisable(state->disabled);
        return 1;
    }
    case kGetCountHint: {
        // Deleting this pointer drops only the window's share of the string; the waiting caller
        // has its own. If the hint control is missing the string stays empty.
        std::unique_ptr<std::shared_ptr<CString>> held(reinterpret_cast<std::shared_ptr<CString>*>(lParam));
        if (held && *held)
            if (auto* hint = dynamic_cast<CControlBaseFont*>(GetControl(L"Login.text.count")))
                **held = hint->GetTitle();
        return 1;
    }
    case kClearCountHint:
        if (CControlBase* hint = GetControl(L"Login.text.count")) {
            // Hiding alone would not be enough: CountHintText reads the title whether or not the
            // control is visible.
            SetTitleOf(hint, CString());
            hint->SetVisible(FALSE);
        }
        return 1;
    case WM_TRADE_LOGIN_QUIT:
        if (DuiMessageBox(this, L"確認是否要離開程式", L"訊息通知", 17) == IDOK)
            EndModalLoop(7);
        return 1;
    default:
        return CQXDlg::DefWindowProc(msg, wParam, lParam);
    }
}
