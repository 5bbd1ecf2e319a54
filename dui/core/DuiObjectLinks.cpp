// Until dialogs and popups have windows, no object part belongs to one.

#include "dui/core/DuiObjectLinks.h"

namespace DuiSkin {

CDlgBase* DialogOfObject(CDuiObject*) {
    return nullptr;
}
CDlgPopup* PopupOfObject(CDuiObject*) {
    return nullptr;
}
CDuiObject* ObjectOfDialog(CDlgBase*) {
    return nullptr;
}
CDuiObject* DialogParentObject(CDlgBase*) {
    return nullptr;
}
CDuiObject* PopupOwnerObject(CDlgPopup*) {
    return nullptr;
}
HWND DialogWindow(CDlgBase*) {
    return nullptr;
}
DWORD DialogThreadId(CDlgBase*) {
    return 0;
}
CControlBase* DialogFocusControl(CDlgBase*) {
    return nullptr;
}
void ClearDialogFocusControl(CDlgBase*, CControlBase*) {}
void SetDialogFocusControl(CDlgBase*, CControlBase*) {}
CControlBase* DialogControlById(CDlgBase*, int, bool) {
    return nullptr;
}
CControlBase* DialogControlByName(CDlgBase*, const CString&, bool) {
    return nullptr;
}
CControlBase* PopupControlById(CDlgPopup*, int) {
    return nullptr;
}
CControlBase* PopupControlByName(CDlgPopup*, const CString&) {
    return nullptr;
}
void InvalidateWindow(HWND, const RECT*, BOOL) {}
void WindowClientToScreen(HWND, POINT&) {}
void PostWindowMessage(HWND, UINT, WPARAM, LPARAM) {}
void SetCursorHandle(HCURSOR) {}
void DialogTooltip(CDlgBase*, CControlBase*, const CString&, const RECT&, BOOL, int) {}
void DialogClearTooltip(CDlgBase*) {}
int DialogTooltipControlId(CDlgBase*) {
    return 0;
}
void SetDialogTooltipControlId(CDlgBase*, int) {}
BOOL FocusDialogWindow(CDlgBase*) {
    return FALSE;
}

} // namespace DuiSkin
