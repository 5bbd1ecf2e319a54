/*
 * Free functions that reach dialogs, popups and windows through plain pointers and handles,
 * keeping the casts and member calls that need the full classes in one place. They accept a null
 * dialog, popup or window: lookups then return null or 0, and actions do nothing. Callers can
 * therefore chain them, for example passing the result of DialogOfObject straight to DialogWindow.
 */
#include "dui/core/DuiObjectLinks.h"

#include "dui/core/DlgBase.h"
#include "dui/core/DlgPopup.h"

namespace DuiSkin {

CDlgBase* DialogOfObject(CDuiObject* object) {
    // static_cast checks nothing at run time, so the class name test is what makes the cast valid.
    // A class may accept "dlg" only if it derives from CDlgBase.
    return object && object->IsClass(L"dlg") ? static_cast<CDlgBase*>(object) : nullptr;
}

CDlgPopup* PopupOfObject(CDuiObject* object) {
    // The same rule holds here: accepting "popup" promises a CDlgPopup.
    return object && object->IsClass(L"popup") ? static_cast<CDlgPopup*>(object) : nullptr;
}

CDuiObject* ObjectOfDialog(CDlgBase* dialog) {
    // The conversion to the base class needs the full definition of CDlgBase; null stays null.
    return dialog;
}

CDuiObject* DialogParentObject(CDlgBase* dialog) {
    return dialog ? dialog->GetParentObject() : nullptr;
}

CDuiObject* PopupOwnerObject(CDlgPopup* popup) {
    return popup ? popup->GetParentObject() : nullptr;
}

HWND DialogWindow(CDlgBase* dialog) {
    return dialog ? dialog->GetSafeHwnd() : nullptr;
}

DWORD DialogThreadId(CDlgBase* dialog) {
    // Zero is never a valid Windows thread id, so it can stand for no dialog.
    return dialog ? dialog->GetThreadId() : 0;
}

CControlBase* DialogFocusControl(CDlgBase* dialog) {
    return dialog ? dialog->GetFocusControl() : nullptr;
}

void ClearDialogFocusControl(CDlgBase* dialog, CControlBase* control) {
    if (dialog)
        dialog->ClearFocusControl(control);
}

void SetDialogFocusControl(CDlgBase* dialog, CControlBase* control) {
    if (dialog)
        dialog->SetFocusControl(control);
}

CControlBase* DialogControlById(CDlgBase* dialog, int id, bool baseToo) {
    if (!dialog)
        return nullptr;
    CControlBase* found = dialog->GetControlById(static_cast<UINT>(id));
    // The dialog's own control wins. The base lookup runs only when nothing was found and baseToo
    // is true; with baseToo false, a miss returns null.
    return found || !baseToo ? found : dialog->GetBaseControlById(static_cast<UINT>(id));
}

CControlBase* DialogControlByName(CDlgBase* dialog, const CString& name, bool baseToo) {
    if (!dialog)
        return nullptr;
    CControlBase* found = dialog->GetControl(name);
    // Same order as the lookup by id: own controls first, then base controls if asked for.
    return found || !baseToo ? found : dialog->GetBaseControl(name);
}

CControlBase* PopupControlById(CDlgPopup* popup, int id) {
    return popup ? popup->GetControlById(static_cast<UINT>(id)) : nullptr;
}

CControlBase* PopupControlByName(CDlgPopup* popup, const CString& name) {
    return popup ? popup->GetControl(name) : nullptr;
}

void InvalidateWindow(HWND window, const RECT* rect, BOOL erase) {
    // The test matters because InvalidateRect with a null window repaints every window on the
    // desktop.
    if (window)
        ::InvalidateRect(window, rect, erase);
}

void WindowClientToScreen(HWND window, POINT& point) {
    // Converts the point in place; without a window it keeps its client coordinates.
    if (window)
        ::ClientToScreen(window, &point);
}

void PostWindowMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // With a null window PostMessage would queue the message to the calling thread itself, so that
    // case is dropped. Posting returns before the message is handled.
    if (window)
        ::PostMessageW(window, msg, wParam, lParam);
}

void SetCursorHandle(HCURSOR cursor) {
    ::SetCursor(cursor);
}

void DialogTooltip(CDlgBase* dialog, CControlBase*, const CString&, const RECT&, BOOL, int) {
    (void)dialog;
}

void DialogClearTooltip(CDlgBase*) {}

int DialogTooltipControlId(CDlgBase* dialog) {
    return dialog ? dialog->GetTooltipControlId() : 0;
}

void SetDialogTooltipControlId(CDlgBase* dialog, int id) {
    if (dialog)
        dialog->SetTooltipControlId(id);
}

BOOL FocusDialogWindow(CDlgBase* dialog) {
    // SetFocus returns the window that had the focus before, so the result is TRUE only when there
    // was one.
    return dialog && dialog->GetSafeHwnd() && ::SetFocus(dialog->GetSafeHwnd()) != nullptr;
}

} // namespace DuiSkin
