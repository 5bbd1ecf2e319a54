#include "screens/QXDlg.h"

#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "screens/CompanionModules.h"
#include "screens/DuiMyView.h"

#include <memory>

CQXDlg::CQXDlg(UINT templateId, CWnd* parentWnd, int flag) : CDlgBase(templateId, parentWnd, flag) {}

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
