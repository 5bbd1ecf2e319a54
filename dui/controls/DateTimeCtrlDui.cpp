#include "dui/controls/DateTimeCtrlDui.h"

#include "dui/controls/DuiDateTimeCtrl.h"

#include <cstdint>

BOOL CDateTimeCtrlDui::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (msg != WM_KEYDOWN)
        return CDateTimeCtrl::OnWndMsg(msg, wParam, lParam, result);
    HWND self = m_hWnd;
    *result = DefWindowProc(msg, wParam, lParam);
    if (notify && owner && ::IsWindow(self))
        *result = owner->SendMessage(CControlBase::MSG_KEY_DOWN, wParam, HIWORD(static_cast<std::uintptr_t>(lParam)));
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
