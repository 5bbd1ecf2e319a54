#include "screens/QXDlg.h"

#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "net/TcpConnectionInfo.h"
#include "platform/gdi/Icon.h"
#include "screens/CompanionModules.h"
#include "screens/DuiMyView.h"

#include <memory>

CQXDlg::CQXDlg(UINT templateId, CWnd* parentWnd, int flag) : CDlgBase(templateId, parentWnd, flag) {}

BOOL CQXDlg::OnInitDialog() {
    const BOOL result = CDlgBase::OnInitDialog();
    if (HICON appIcon = ::LoadIconW(DuiSystem::Instance()->GetInstanceHandle(), MAKEINTRESOURCEW(128))) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));
    }
    return result;
}

BOOL CQXDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (msg) {
    case WM_SHOWWINDOW:
        // The framework's dialog leaves this to its application: here the window limit, the cascade and the
        // registration of shown dialogs apply.
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        *result = 0;
        return TRUE;
    case WM_ACTIVATE:
        if (!CDlgBase::OnWndMsg(msg, wParam, lParam, result))
            *result = DefWindowProc(msg, wParam, lParam);
        // A dialog in the background keeps no focused control, so its caret and keys do not linger.
        if (LOWORD(wParam) == WA_INACTIVE)
            SetFocusControl(nullptr);
        return TRUE;
    default:
        return CDlgBase::OnWndMsg(msg, wParam, lParam, result);
    }
}

void CQXDlg::GetPanelHandler(CControlBase* panel, const CString& handlerName) {
    CompanionModules& modules = GetCompanionModules();
    CDuiHandler* handler = modules.quote.GetPanelHandler ? modules.quote.GetPanelHandler(panel, handlerName) : nullptr;
    if (!handler && modules.TradeBound() && modules.trade.GetPanelHandler)
        handler = modules.trade.GetPanelHandler(panel, handlerName);
    if (!handler)
        return;
    DuiSystem::Instance()->AddDuiHandler(handler);
    if (panel)
        panel->SetDuiHandler(handler);
    handler->OnInit();
}

LRESULT CQXDlg::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_QXDLG_FOCUS_VIEW: {
        const auto& windows = CDuiMyView::HostedWindows();
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i] && windows[i] == reinterpret_cast<CWnd*>(wParam) && i < CDuiMyView::HostingControls().size()) {
                SetFocusControl(CDuiMyView::HostingControls()[i]);
                break;
            }
        return 1;
    }
    case WM_QXDLG_MESSAGE_BOX: {
        std::unique_ptr<CString> text(reinterpret_cast<CString*>(wParam));
        if (text)
            DuiMessageBox(nullptr, *text, L"訊息通知", MB_ICONERROR);
        return 1;
    }
    case WM_QXDLG_TCP_CONNECTION_INFO:
        if (wParam && lParam)
            GetTcpConnectionInfo(*reinterpret_cast<BYTE*>(wParam), *reinterpret_cast<VXPServerEntry*>(lParam));
        return 1;
    default:
        break;
    }
    CompanionModules& modules = GetCompanionModules();
    if (modules.TradeBound() && modules.trade.DefWindowProc && modules.trade.DefWindowProc(msg, wParam, lParam))
        return 1;
    if (modules.quoteModule && modules.quote.CreateDialog && modules.quote.CreateDialog(msg, wParam, lParam))
        return 1;
    return CDlgBase::DefWindowProc(msg, wParam, lParam);
}
