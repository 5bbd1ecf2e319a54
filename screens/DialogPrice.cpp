/*
 * Shows a product's quote detail in a modal dialog placed next to the control that asked for it.
 * RunQuoteDetail works out the anchor's visible rectangle and its monitor's work area, gets the
 * popup's corner from QuoteDetailOrigin and hands the finished rectangle to a CDialogPrice
 * handler. That handler's OnInit moves the dialog window to the rectangle.
 */
#include "screens/DialogPrice.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "platform/win/WinUser.h"

namespace {
constexpr int kDetailHeight = 420;
} // namespace

void CDialogPrice::OnInit() {
    auto* dialog = dynamic_cast<CDlgBase*>(GetDuiObject());
    // An empty target leaves the dialog where it was created.
    if (!dialog || !dialog->GetSafeHwnd() || targetRect.IsRectEmpty())
        return;
    dialog->MoveWindow(targetRect.left, targetRect.top, targetRect.Width(), targetRect.Height(), TRUE);
}

LRESULT CDialogPrice::OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) {
    CDuiHandler::OnDuiMessage(id, name, msg, wParam, lParam);
    if (msg != 7)
        DuiSystem::LogEvent(1, L"%s::OnDuiMessage:uID=%d, name=%s, msg=%d, wParam=%d, lParam=%d", L"CDialogPrice",
                            static_cast<int>(id), name.GetString(), static_cast<int>(msg), static_cast<int>(wParam),
                            static_cast<int>(lParam));
    return 0;
}

// An anchor spanning x 100 to 180 in the right half, with width 404, gives x = 180 - 404 = -224:
// right edges align, and a negative client coordinate is valid here.
CPoint QuoteDetailOrigin(const CRect& anchor, const CPoint& anchorScreen, const CRect& work, int width) {
    // The halves are those of the monitor the window is on, not of the primary screen.
    const int x = anchorScreen.x < work.left + work.Width() / 2 ? anchor.left : anchor.right - width;
    const int y = anchorScreen.y < work.top + work.Height() / 2 ? anchor.bottom : anchor.top - kDetailHeight;
    return CPoint(x, y);
}

void RunQuoteDetail(const wchar_t* market, CControlBase* anchor, const CString& product, CDlgBase* owner) {
    DuiSystem* system = DuiSystem::Instance();
    const bool futures = CString(market) == L"F";
    const int width = futures ? 404 : 800;
    CDlgBase* dialog = system->CreateDuiDialog(futures ? L"dlg_fo_quotesdetail" : L"dlg_quotesdetail", anchor, L"", TRUE);
    if (!dialog)
        return;
    CRect anchorRect = anchor->GetRect();
    // Scrolling shifts what is seen but not the control's rectangle: at top 500 in a panel
    // scrolled by 200, the anchor appears at 300.
    if (auto* panel = dynamic_cast<CDuiPanel*>(anchor->GetParent())) {
        if (const int top = panel->GetVirtualTop(); top > 0)
            anchorRect.OffsetRect(0, -top);
        if (const int left = panel->GetVirtualLeft(); left > 0)
            anchorRect.OffsetRect(-left, 0);
    }
    CDlgBase* anchorDialog = anchor->GetParentDialog();
    // A separate screen copy picks the side; anchorRect stays in client coordinates for the
    // result.
    CPoint screen(anchorRect.left, anchorRect.top);
    CRect work(0, 0, ::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN));
    if (anchorDialog && anchorDialog->GetSafeHwnd()) {
        anchorDialog->ClientToScreen(&screen);
        MONITORINFO info{};
        // GetMonitorInfoW fails unless the size is set; the primary screen's area then stays in
        // use.
        info.cbSize = sizeof(info);
        if (::GetMonitorInfoW(::MonitorFromWindow(anchorDialog->GetSafeHwnd(), MONITOR_DEFAULTTONEAREST), &info))
            work = info.rcWork;
    }
    CPoint origin = QuoteDetailOrigin(anchorRect, screen, work, width);
    if (anchorDialog && anchorDialog->GetSafeHwnd())
        anchorDialog->ClientToScreen(&origin);
    CString text;
    text.Format(L"%s", product.GetString());
    dialog->parameterText = text;
    auto* handler = new CDialogPrice(owner, CRect(origin.x, origin.y, origin.x + width, origin.y + kDetailHeight));
    system->RegisterHandler(dialog, handler, L"", FALSE);
    handler->product = text;
    handler->SetFirstText(text);
    dialog->SetControlAttribute(L"view_adstkref_stkID", L"title", text);
    // Blocks until the dialog closes, so text and handler are set before it and removed after.
    dialog->DoModal();
    system->RemoveDuiDialog(dialog);
    system->RemoveDuiHandler(handler);
}
