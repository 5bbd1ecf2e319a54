#include "screens/QXDlg.h"

#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "net/TcpConnectionInfo.h"
#include "platform/gdi/Icon.h"
#include "screens/CompanionModules.h"
#include "screens/DuiMyView.h"

#include <memory>

namespace {

// The function a dragged control stands for, by its title, and the cursor that shows it.
struct DragCursorEntry {
    const wchar_t* title;
    UINT cursor;
};
constexpr DragCursorEntry kDragCursors[] = {
    {L"報價列表", 150}, {L"即時明細", 159}, {L"零股報價", 153}, {L"大盤走勢", 148}, {L"最佳五檔", 151},
    {L"趨勢分析", 160}, {L"即時走勢", 147}, {L"分價統計", 142}, {L"相關商品", 152}, {L"選股專家", 154},
    {L"技術分析", 145}, {L"支撐壓力", 144}, {L"個股新聞", 143}, {L"個股診斷", 146}, {L"個股籌碼", 155},
    {L"個股資料", 157}, {L"個股財務", 156}, {L"AI智選", 161},   {L"下單", 149},     {L"大盤動態", 162},
    {L"大單流向", 163}, {L"帳務", 158},     {L"證券帳務", 158},
};

} // namespace

CQXDlg::CQXDlg(UINT templateId, CWnd* parentWnd, int flag) : CDlgBase(templateId, parentWnd, flag) {}

CQXDlg::~CQXDlg() {
    for (HCURSOR cursor : m_dragCursors)
        if (cursor)
            ::DestroyCursor(cursor);
}

UINT CQXDlg::DragCursorId(const CString& title) {
    for (const DragCursorEntry& entry : kDragCursors)
        if (title == entry.title)
            return entry.cursor;
    return 0;
}

void CQXDlg::ShowDragCursor() {
    if (!dragState.dragging || !DragSource())
        return;
    auto* font = dynamic_cast<CControlBaseFont*>(DragSource());
    const UINT id = font ? DragCursorId(font->GetTitle()) : 0;
    if (!id)
        return;
    // Loaded at the first drag that needs it: decoding all of them large for every dialog made each dialog
    // slow to open, and most dialogs never see a drag.
    HCURSOR& cursor = m_dragCursors[id - kFirstDragCursor];
    if (!cursor) {
        HINSTANCE instance = DuiSystem::GetInstancePtr() ? DuiSystem::GetInstancePtr()->GetInstanceHandle() : nullptr;
        cursor = static_cast<HCURSOR>(
            ::LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_CURSOR, 256, 256, LR_DEFAULTCOLOR));
    }
    if (cursor)
        ::SetCursor(cursor);
}

void CQXDlg::OnEndDrag() {
    DuiSystem* system = DuiSystem::Instance();
    system->BroadcastDuiMessage(0, L"visibleRect", 0, 0, 1);
    // Only a press that never became a drag over the dialog opens the function by itself.
    // The drag is over before the drop: the page it loads may remove the source or end this dialog.
    const DragState drag = dragState;
    dragState.dragging = FALSE;
    dragState.pending = FALSE;
    dragState.source = nullptr;
    dragState.sourceAlive.reset();
    dragState.dialogXml.Empty();
    dragState.xml.Empty();
    dragState.mode.Empty();
    const std::weak_ptr<const void> alive = GetLifeHandle();
    const int taken = DispatchDropToControl(drag.dropPoint, drag.xml, drag.mode);
    if (alive.expired())
        return;
    if (taken == 0 && !drag.dragging) {
        OpenFloatingWindow(drag.xml, drag.dialogXml);
        if (alive.expired())
            return;
    }
    if (!drag.sourceAlive.expired()) {
        const CRect own = drag.source->GetRect();
        drag.source->SetRect(own.left, own.top, own.right, own.bottom);
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls[i]->ShowNativeWnd();
        controls[i]->UpdateControl(TRUE, FALSE);
    }
}

void CQXDlg::OpenFloatingWindow(const CString& itemName, const CString& dialogXml) {
    DuiSystem* system = DuiSystem::Instance();
    if (itemName == L"view_main_order") {
        system->ShowDuiDialog(dialogXml, nullptr, L"Win_Stock_order", FALSE, 0);
        return;
    }
    if (itemName == L"view_stock_trade_query" || itemName == L"view_fo_trade_query") {
        // One query window of each kind: a second drop brings the open one forward.
        const CString name = itemName == L"view_stock_trade_query" ? L"Win_stock_trade_query" : L"Win_fo_trade_query";
        if (CDlgBase* open = system->GetDuiDialogByName(name)) {
            open->ShowWindow(SW_SHOWNORMAL);
            open->SetFocus();
        } else {
            system->ShowDuiDialog(dialogXml, nullptr, name, FALSE, 999);
        }
        return;
    }
    system->ShowDuiDialog(dialogXml, nullptr, L"", FALSE, 0);
}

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
    case WM_MOUSEMOVE:
        ShowDragCursor();
        return CDlgBase::OnWndMsg(msg, wParam, lParam, result);
    case WM_SHOWWINDOW:
        // The framework's dialog leaves this to its application: here the window limit, the cascade and the
        // registration of shown dialogs apply.
        OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        *result = 0;
        return TRUE;
    case WM_ACTIVATE: {
        // The control given the keyboard back reports its focus to a handler, which may end this dialog.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        if (!CDlgBase::OnWndMsg(msg, wParam, lParam, result))
            *result = DefWindowProc(msg, wParam, lParam);
        if (alive.expired())
            return TRUE;
        // A dialog in the background keeps no focused control, so its caret and keys do not linger.
        if (LOWORD(wParam) == WA_INACTIVE)
            SetFocusControl(nullptr);
        else
            FocusFirstEdit();
        return TRUE;
    }
    default:
        return CDlgBase::OnWndMsg(msg, wParam, lParam, result);
    }
}

// A dialog that asks for text is ready for typing when it opens or comes back: its first edit in tab order takes
// the keyboard.
void CQXDlg::FocusFirstEdit() {
    if (GetFocusControl())
        return;
    for (CControlBase* control : controls)
        if (control->IsVisible() && !control->disabled && control->tabStop && control->IsClass(L"edit")) {
            SetFocusControl(control);
            return;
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
