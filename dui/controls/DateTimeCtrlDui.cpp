#include "dui/controls/DateTimeCtrlDui.h"

#include "dui/controls/DuiDateTimeCtrl.h"

#include <cstdint>
#include <memory>

BOOL CDateTimeCtrlDui::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg != WM_KEYDOWN)
        return CDateTimeCtrl::OnWndMsg(msg, wParam, lParam, result);
    // The key's own handling may notify the dialog, whose handler may remove the control and this picker
    // with it: what the report needs is taken first, and the owner's life decides whether it is sent.
    HWND self = m_hWnd;
    CDuiDateTimeCtrl* ownerControl = notify ? owner : nullptr;
    const std::weak_ptr<const void> ownerAlive = ownerControl ? ownerControl->GetLifeHandle() : std::weak_ptr<const void>{};
    *result = DefWindowProc(msg, wParam, lParam);
    if (ownerControl && !ownerAlive.expired() && ::IsWindow(self))
        *result = ownerControl->SendMessage(CControlBase::MSG_KEY_DOWN, wParam,
                                            HIWORD(static_cast<std::uintptr_t>(lParam)));
    return TRUE;
}

BOOL CDateTimeCtrlDui::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg != WM_NOTIFY || !lParam || reinterpret_cast<const NMHDR*>(lParam)->code != DTN_DATETIMECHANGE)
        return CDateTimeCtrl::OnChildNotify(msg, wParam, lParam, result);
    if (blankFormatApplied) {
        blankFormatApplied = 0;
        SetFormat(nullptr);
    }
    return FALSE;
}

void CDateTimeCtrlDui::ApplyBlankFormat() {
    SetFormat(L" ");
    blankFormatApplied = 1;
}
