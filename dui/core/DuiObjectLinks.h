#pragma once
// How a control reaches the window objects around it: the dialog or popup behind an object part, and
// what those windows offer a control (their window, their owner object). Answers null where there is none.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

class CDuiObject;
class CDlgBase;
class CDlgPopup;
class CControlBase;

namespace DuiSkin {

// The dialog whose object part this is ("dlg"), or null.
CDlgBase* DialogOfObject(CDuiObject* object);
// The popup whose object part this is ("popup"), or null.
CDlgPopup* PopupOfObject(CDuiObject* object);
CDuiObject* ObjectOfDialog(CDlgBase* dialog);

// The object that opened the dialog or popup; null when none.
CDuiObject* DialogParentObject(CDlgBase* dialog);
CDuiObject* PopupOwnerObject(CDlgPopup* popup);

HWND DialogWindow(CDlgBase* dialog);
DWORD DialogThreadId(CDlgBase* dialog);
CControlBase* DialogFocusControl(CDlgBase* dialog);
void ClearDialogFocusControl(CDlgBase* dialog, CControlBase* control);
void SetDialogFocusControl(CDlgBase* dialog, CControlBase* control);

// Searches of the dialog's and popup's own lists.
CControlBase* DialogControlById(CDlgBase* dialog, int id, bool baseToo);
CControlBase* DialogControlByName(CDlgBase* dialog, const CString& name, bool baseToo);
CControlBase* PopupControlById(CDlgPopup* popup, int id);
CControlBase* PopupControlByName(CDlgPopup* popup, const CString& name);

// Window services a control uses.
void InvalidateWindow(HWND window, const RECT* rect, BOOL erase);
void WindowClientToScreen(HWND window, POINT& point);
void PostWindowMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void SetCursorHandle(HCURSOR cursor);
void DialogTooltip(CDlgBase* dialog, CControlBase* control, const CString& text, const RECT& rect, BOOL fit, int width);
void DialogClearTooltip(CDlgBase* dialog);
int DialogTooltipControlId(CDlgBase* dialog);
void SetDialogTooltipControlId(CDlgBase* dialog, int id);
BOOL FocusDialogWindow(CDlgBase* dialog);

} // namespace DuiSkin
