#pragma once
// What a window that hosts windowless controls offers them. The skinned dialog and the popup implement it;
// a control reaches the window around it only through this interface. Every call runs on the host's thread.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

class CControlBase;
class CDlgBase;
class CDlgPopup;
class CDuiObject;

class IDuiHostWnd {
public:
    // ---- Identity ----
    // The host's own object part (the root of its control tree).
    virtual CDuiObject* GetHostObject() = 0;
    // The object that opened the host; null when none.
    virtual CDuiObject* GetHostOwnerObject() = 0;
    // The dialog behind the host; null for a popup.
    virtual CDlgBase* GetHostDialog() = 0;
    virtual HWND GetPaintHWnd() = 0;
    // Logs when the caller is not on the host's thread.
    virtual void TestMainThread() = 0;

    // ---- Coordinates and repaint ----
    virtual void HostClientToScreen(POINT& point) = 0;
    // Marks part of the host window for repaint; null: all of it. Hosts that repaint themselves ignore it.
    virtual void InvalidateHostRect(const RECT* rect, BOOL erase) = 0;

    // ---- Focus ----
    virtual CControlBase* GetFocusControl() const = 0;
    // The old focus control loses the focus, the new one takes it.
    virtual void SetFocusControl(CControlBase* control) = 0;
    // Forgets a control that goes away, wherever the host keeps it (focus, hover, capture).
    virtual void ClearFocusControl(CControlBase* control) = 0;
    // Gives the keyboard focus to the host window.
    virtual BOOL FocusHostWindow() = 0;
    // The focus control (or the part of it that had the keyboard) was disabled: the keyboard goes on to the next
    // Tab stop, as Tab takes it, so that the keys typed next are not lost; with no Tab stop, no control keeps it.
    virtual void FocusNextTabStop() { SetFocusControl(nullptr); }

    // ---- Controls ----
    virtual CControlBase* GetControlById(UINT controlId) = 0;
    virtual CControlBase* GetControl(const CString& controlName) = 0;

    // ---- Mouse capture: the control that takes every move and the release until it lets go ----
    virtual void SetCaptureControl(CControlBase* control) = 0;
    virtual CControlBase* GetCaptureControl() const = 0;

    // ---- Pointer shape ----
    virtual void SetHostCursor(HCURSOR cursor) = 0;

    // ---- Tooltips ----
    // A true fit makes the tip as wide as the control; otherwise a width above 0 is its largest width.
    virtual void SetTooltip(CControlBase* control, const CString& text, const CRect& rect, BOOL fit, int width) = 0;
    virtual void ClearTooltip() = 0;
    virtual int GetTooltipControlId() const = 0;
    virtual void SetTooltipControlId(int controlId) = 0;

    // ---- Popups: the host keeps at most one open popup ----
    // FALSE when the popup's window could not be made: the popup is gone then, and nothing is open.
    virtual BOOL OpenDlgPopup(CDlgPopup* popup, CRect clientRect, UINT creationValue, BOOL show) = 0;
    virtual void CloseDlgPopup() = 0;

    // ---- The framework tick ----
    // A control began to animate: the host starts its tick if it is stopped. The tick stops by itself once no
    // control needs it (CControlBase::NeedsTimer).
    virtual void WakeTimer() {}

protected:
    ~IDuiHostWnd() = default;
};

// What both hosts do for SetFocusControl: the old control loses the focus, the new one takes it, and `focus`
// follows; nothing when the control has it already.
void MoveFocusControl(CControlBase*& focus, CControlBase* control);
// What both hosts do for ClearFocusControl: each of the slots (focus, hover, capture) holding `control` forgets it.
void ForgetHostControl(CControlBase* control, CControlBase*& focus, CControlBase*& hot, CControlBase*& capture);
