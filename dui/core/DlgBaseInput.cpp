// How a skinned dialog turns window input into control calls: the hot and focus controls, buttons, double
// clicks, the wheel, keys and Tab, activation, window and page drags, timers, the tray icon, skin pictures,
// dropped files, popups, tooltips and the control-state document.

#include "dui/core/DlgBase.h"

#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiEdit.h"
#include "dui/core/DlgPopup.h"
#include "dui/core/DlgSkin.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiMenu.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/sys/File.h"
#include "platform/sys/Profile.h"
#include "platform/web/FileDialog.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <utility>

namespace {

// The id OnNcActivate broadcasts when the dialog loses activation with no left press under way and
// the cursor is neither in the parent's client area nor in this dialog's own rect.
constexpr UINT kMsgMouseDownAnywhere = 22;
// The id OnNcActivate broadcasts on the same path when the cursor is outside the dialog's window
// rectangle.
constexpr UINT kMsgMouseLeftDialog = 24;
// A drag starts once the mouse is this far from the press on either axis.
constexpr int kPageDragThreshold = 3;
// Both limits are compared with a strict greater-than: a window drag of 5 pixels does nothing yet,
// one of 6 moves the window.
constexpr int kWindowDragThreshold = 5;
// Handed to controls in place of a real mouse point when the mouse has left or the dialog is
// deactivated, and kept as the drop point while no drag runs.
const CPoint kNowhere(-1, -1);

// The system's open-file dialog over the dialog, offering pictures only.
bool ChooseSkinPicture(CDlgBase* owner, CString& path) {
    platform::OpenFileDialogOptions options;
    options.owner = owner ? owner->GetSafeHwnd() : nullptr;
    options.title = L"Open";
    // One label and pattern pair, split by bars and closed by a double bar. The patterns are the
    // same three extensions that IsPictureFile accepts.
    options.filter = L"Skin picture(*.bmp;*.png;*.jpg)|*.bmp;*.png;*.jpg||";
    options.filterIndex = 1;
    std::wstring chosen;
    // On false, path keeps what the caller had in it.
    if (!platform::ShowOpenFileDialog(options, chosen))
        return false;
    path = chosen.c_str();
    return true;
}

// Holds the chooser in a function-local static, built on first use. It is returned by reference so
// that SetSkinFileChooser can assign to it.
std::function<bool(CDlgBase*, CString&)>& SkinFileChooser() {
    static std::function<bool(CDlgBase*, CString&)> chooser = &ChooseSkinPicture;
    return chooser;
}

// Judges by the last three characters, in any case: "a.JPG" gives "jpg" and passes, "a.jpeg" gives
// "peg" and does not. The file itself is not opened.
bool IsPictureFile(const CString& path) {
    CString extension = path.Right(3);
    extension.MakeLower();
    return extension == L"bmp" || extension == L"jpg" || extension == L"png";
}

// Whether Tab may stop here. Both tab searches use it, and it looks only at the control itself,
// not at stops nested inside it.
bool Tabbable(const CControlBase* control) {
    return control->IsVisible() && !control->disabled && control->tabStop;
}

// Whether a control may take button messages. Checked again at press and release, because
// hotControl was chosen at an earlier mouse move and may have been hidden since.
bool Responds(const CControlBase* control) {
    return control->IsVisible() && control->response;
}

} // namespace

// An empty chooser puts the standard file dialog back, so the holder is not left empty.
void CDlgBase::SetSkinFileChooser(FileChooser chooser) {
    SkinFileChooser() = chooser ? std::move(chooser) : FileChooser(&ChooseSkinPicture);
}

// GetKeyState is negative while a key is held. The values share bit 0x10, so compare the whole
// result instead of testing bits: Shift gives 0x10, Ctrl 0x11, Ctrl with Shift also 0x11, Alt
// 0x12, and Alt with Ctrl 0x13.
UINT CDlgBase::KeyModifiers() {
    UINT modifier = 0;
    if (::GetKeyState(VK_MENU) < 0)
        modifier |= 0x12;
    if (::GetKeyState(VK_CONTROL) < 0)
        modifier |= 0x11;
    if (::GetKeyState(VK_SHIFT) < 0)
        modifier |= 0x10;
    return modifier;
}

// ---- Mouse -------------------------------------------------------------------------------------------------

int CDlgBase::OnMouseActivate() {
    // MA_NOACTIVATE still lets the click through, so a dialog that must not be activated can be
    // used while another window keeps the activation.
    return activate ? static_cast<int>(Default()) : MA_NOACTIVATE;
}

// Takes the cases in order: a window drag swallows the move; otherwise the hot control hears it,
// then a page drag advances, and a held button ends the work there. Only with no button down are
// both control lists walked and a new hot control chosen.
void CDlgBase::OnMouseMove(UINT flags, CPoint point) {
    if (!mouseTracked) {
        // Windows reports a leave only after it was asked for, and the request ends with that
        // leave. OnMouseLeave and OnNcActivate therefore clear mouseTracked, and the next move
        // asks again.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, 1};
        mouseTracked = ::TrackMouseEvent(&track);
        // The mouse is back over the dialog, so a pending automatic close is called off.
        if (mouseTracked && autoCloseTimerId) {
            KillDuiTimer(autoCloseTimerId);
            autoCloseTimerId = 0;
        }
    }

    if (windowDrag.active) {
        // Screen coordinates are needed here: client coordinates shift with the window while it is
        // being moved.
        CPoint cursor = point;
        ClientToScreen(&cursor);
        if (std::abs(cursor.x - windowDrag.press.x) > kWindowDragThreshold ||
            std::abs(cursor.y - windowDrag.press.y) > kWindowDragThreshold) {
            CRect window;
            GetWindowRect(&window);
            // Worked out from the fixed press and origin, so rounding or skipped moves do not add
            // up. With the press at x 400, the origin at 300 and the cursor at 420, the left edge
            // goes to 320.
            MoveWindow(windowDrag.origin.x + cursor.x - windowDrag.press.x,
                       windowDrag.origin.y + cursor.y - windowDrag.press.y, window.Width(), window.Height(), TRUE);
        }
        Default();
        return;
    }

    // Each control's move may reach a handler that removes it or ends this dialog.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (hotControl) {
        // While the left button is held the hot control keeps hearing moves outside its own area,
        // so it can follow a drag that began on it.
        bool inside = hotControl->PtInControl(point) && hotControl->AcceptsMouse(flags, point);
        if (!inside)
            inside = leftButtonDown;
        if (inside && mouseTracked) {
            hotControl->OnMouseMove(flags, point);
            if (alive.expired())
                return;
        }
    }

    if (dragState.pending && (std::abs(point.x - dragState.pressPoint.x) > kPageDragThreshold ||
                              std::abs(point.y - dragState.pressPoint.y) > kPageDragThreshold)) {
        // With the press at (100, 100), a move to (103, 100) leaves the drag pending and one to
        // (104, 100) starts it. From then on pending is off, so this step runs once per drag.
        dragState.dragging = TRUE;
        dragState.pending = FALSE;
        dragState.firstMove = TRUE;
    }
    if (dragState.dragging) {
        // Renewed at each move of the drag. OnEndDrag has no mouse point of its own and drops at
        // this one.
        dragState.dropPoint = point;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            CControlBase* layout = controls[i];
            if (layout->name != L"layout_full")
                continue;
            // Happens once per drag, at the first move that lies over a layout_full control. Later
            // moves go straight to OnNativeWndMouse.
            if (dragState.firstMove && layout->PtInControl(point)) {
                dragState.firstMove = FALSE;
                layout->UpdateControl(TRUE, TRUE);
                DuiSystem::Instance()->BroadcastDuiMessage(0, L"visibleRect", 0, 0, 0);
                if (alive.expired())
                    return;
                // The broadcast may have changed the list. The pointer is used again only if the
                // same slot still holds it; otherwise this entry is skipped.
                if (i >= controls.size() || controls[i] != layout)
                    continue;
            }
            layout->OnNativeWndMouse(flags, point);
            if (alive.expired())
                return;
        }
    } else {
        dragState.dropPoint = kNowhere;
    }

    // During a press the hot control stays as it is, so the release goes to the control that was
    // pressed. A capture sink, if set, hears the moves as well.
    if (leftButtonDown) {
        if (captureSink)
            captureSink->OnMouseMove(flags, point);
        return;
    }

    // Without tracking no leave message would come to clear the hot control, so none is kept.
    if (!mouseTracked) {
        hotControl = nullptr;
        return;
    }
    CControlBase* found = nullptr;
    // Both lists hear the move, so a control the mouse has just left can notice it. Within a list
    // the last match wins: if the second and fourth entries both contain the point, the fourth
    // becomes hot.
    for (std::size_t i = 0; i < baseControls.size(); ++i) {
        CControlBase* control = baseControls[i];
        // Taken before the call, because the control's own handler may delete it. The hit test
        // after the call must then not touch it.
        const std::weak_ptr<const void> controlAlive = control->GetLifeHandle();
        control->OnMouseMove(flags, point);
        if (alive.expired())
            return;
        if (!controlAlive.expired() && control->PtInControl(point) && control->response)
            found = control;
    }
    // Fixed before the second walk. A base control beats the ordinary ones, yet among the ordinary
    // ones a later match can still replace an earlier one, which testing found itself would
    // prevent.
    const bool foundInBase = found != nullptr;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        CControlBase* control = controls[i];
        const std::weak_ptr<const void> controlAlive = control->GetLifeHandle();
        control->OnMouseMove(flags, point);
        if (alive.expired())
            return;
        if (!foundInBase && !controlAlive.expired() && control->PtInControl(point) && control->response)
            found = control;
    }
    // A found control that a later one's handler removed is forgotten.
    if (found && std::find(baseControls.begin(), baseControls.end(), found) == baseControls.end() &&
        std::find(controls.begin(), controls.end(), found) == controls.end())
        found = nullptr;
    hotControl = found;
}

void CDlgBase::OnMouseLeave() {
    mouseTracked = FALSE;
    // With the button held, the hot control is kept for the coming release.
    if (!leftButtonDown) {
        const std::weak_ptr<const void> alive = GetLifeHandle();
        // The member is cleared before the call, so code run by the control already sees no hot
        // control. The point (-1, -1) stands for a mouse that is elsewhere.
        if (CControlBase* hot = std::exchange(hotControl, nullptr))
            hot->OnMouseMove(0, kNowhere);
        if (alive.expired())
            return;
    }
    // Starts the countdown only if none is running. The first tracked move back over the dialog
    // cancels it; otherwise OnTimer hides or closes the dialog.
    if ((autoClose || hideOnAutoClose) && autoCloseDelay != 0 && !autoCloseTimerId)
        autoCloseTimerId = AddDuiTimer(static_cast<UINT>(autoCloseDelay), L"", FALSE);
}

void CDlgBase::OnLButtonDown(UINT flags, CPoint point) {
    // The press reaches handlers that may remove its control or end this dialog.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (activate)
        SetFocus();
    leftDoubleClick = FALSE;
    // A press away from the focus control, or on no control, takes the focus from it before the
    // new control hears the press.
    if (focusControl && focusControl != hotControl) {
        std::exchange(focusControl, nullptr)->SetControlFocus(FALSE);
        if (alive.expired())
            return;
    }
    // The point is tested again, as hotControl dates from the last move and the control may have
    // changed its place or state since.
    if (hotControl && Responds(hotControl) && hotControl->PtInControl(point) &&
        hotControl->AcceptsMouse(flags, point)) {
        // Set before the control is called, so whatever its handler runs already sees the press
        // and the new focus.
        leftButtonDown = TRUE;
        focusControl = hotControl;
        const BOOL handled = hotControl->OnLButtonDown(flags, point);
        if (alive.expired())
            return;
        // Capture keeps the moves and the release coming when the mouse leaves the window. If the
        // dialog already holds it, for instance because the control called StartDragControl, the
        // control's own result decides whether the press goes on to the window drag below.
        if (::GetCapture() != m_hWnd) {
            SetCapture();
            return;
        }
        if (handled) {
            Default();
            return;
        }
    }
    // Reached when no control accepted the press, or when one did but reported it unhandled while
    // the dialog already had the capture.
    if (wndDrag) {
        CPoint screen = point;
        ClientToScreen(&screen);
        if (activate) {
            // The window system moves an activating dialog itself.
            PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
        } else {
            // A dialog that must not take activation moves itself while it holds the mouse.
            SetCapture();
            CRect window;
            GetWindowRect(&window);
            // The drag lasts as long as the capture: OnLButtonUp releases it, and OnCaptureChanged
            // then resets this record. Both press and origin are in screen coordinates.
            windowDrag.active = TRUE;
            windowDrag.press = screen;
            windowDrag.origin = window.TopLeft();
        }
    }
    Default();
}

// Shared by the release and double-click handlers. It returns false only when the dialog ended
// during the call; the caller must then return without touching a member. A hot control that no
// longer responds is dropped without being called.
bool CDlgBase::ReleaseHotControl(CPoint point, const std::function<void(CControlBase*)>& call) {
    CControlBase* hot = hotControl;
    if (!hot)
        return true;
    if (!Responds(hot)) {
        hotControl = nullptr;
        return true;
    }
    const std::weak_ptr<const void> alive = GetLifeHandle();
    const std::weak_ptr<const void> hotAlive = hot->GetLifeHandle();
    call(hot);
    if (alive.expired())
        return false;
    // The call may have chosen another hot control or deleted this one, so both are checked before
    // the hit test. A control released outside its area stops being hot; the next move picks a new
    // one.
    if (hotControl == hot && !hotAlive.expired() && !hot->PtInControl(point))
        hotControl = nullptr;
    return true;
}

void CDlgBase::OnLButtonUp(UINT flags, CPoint point) {
    // Windows reports the lost capture before ReleaseCapture returns, so a window or page drag
    // ends in OnCaptureChanged before the control hears the release.
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    leftButtonDown = FALSE;
    leftDoubleClick = FALSE;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (!ReleaseHotControl(point, [&](CControlBase* hot) { hot->OnLButtonUp(flags, point); }))
        return;
    // A sink serves one press. It is cleared before its call, so a sink set from inside that call
    // is kept. The hot control has heard the release by then.
    if (CControlBase* sink = captureSink) {
        captureSink = nullptr;
        sink->OnLButtonUp(flags, point);
        if (alive.expired())
            return;
    }
    Default();
}

void CDlgBase::OnLButtonDblClk(UINT flags, CPoint point) {
    leftDoubleClick = TRUE;
    if (!ReleaseHotControl(point, [&](CControlBase* hot) { hot->OnLButtonDblClk(flags, point); }))
        return;
    // The caption is looked up by name first, then by id.
    CControlBase* caption = GetBaseControl(L"win.caption");
    if (!caption)
        caption = GetBaseControlById(906);
    if (caption && caption->rect.PtInRect(point)) {
        CPoint screen = point;
        ClientToScreen(&screen);
        // Passed on as a double click on a title bar, for which Windows maximises or restores a
        // window whose style allows it. It is posted, so it is handled after this message.
        PostMessage(WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    Default();
}

void CDlgBase::OnRButtonDown(UINT flags, CPoint point) {
    rightDoubleClick = FALSE;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    if (focusControl && focusControl != hotControl) {
        std::exchange(focusControl, nullptr)->SetControlFocus(FALSE);
        if (alive.expired())
            return;
    }
    // Same test as for the left button, but a right press neither takes the capture nor starts a
    // window drag.
    if (hotControl && Responds(hotControl) && hotControl->PtInControl(point) &&
        hotControl->AcceptsMouse(flags, point)) {
        rightButtonDown = TRUE;
        focusControl = hotControl;
        hotControl->OnRButtonDown(flags, point);
        if (alive.expired())
            return;
    }
    Default();
}

void CDlgBase::OnRButtonUp(UINT flags, CPoint point) {
    rightButtonDown = FALSE;
    rightDoubleClick = FALSE;
    if (!ReleaseHotControl(point, [&](CControlBase* hot) { hot->OnRButtonUp(flags, point); }))
        return;
    Default();
}

void CDlgBase::OnRButtonDblClk(UINT flags, CPoint point) {
    rightDoubleClick = TRUE;
    if (!ReleaseHotControl(point, [&](CControlBase* hot) { hot->OnRButtonDblClk(flags, point); }))
        return;
    Default();
}

BOOL CDlgBase::OnMouseWheel(UINT, short delta, CPoint screenPoint) {
    // Wheel messages carry a screen point, while the controls expect client coordinates.
    CPoint point = screenPoint;
    ScreenToClient(&point);
    // The direction comes from the delta itself: a high-resolution wheel reports less than a notch at a time,
    // and such a turn away from the user must not scroll down.
    const DuiWheelStep step = DuiWheelStepFromDelta(delta);
    const UINT down = step.down;
    const int count = step.notches;
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // The hot control has first claim on the wheel. If it declines, the base controls and then the
    // ordinary ones are asked, and the first to accept ends the search.
    if (hotControl && hotControl->OnScroll(TRUE, down, point, count))
        return TRUE;
    BOOL handled = FALSE;
    // The life handle is tested ahead of the list, since the list is a member and is gone once a
    // handler has ended the dialog.
    for (std::size_t i = 0; !alive.expired() && i < baseControls.size(); ++i) {
        if (baseControls[i]->OnScroll(TRUE, down, point, count)) {
            handled = TRUE;
            break;
        }
    }
    for (std::size_t i = 0; !alive.expired() && i < controls.size(); ++i) {
        if (controls[i]->OnScroll(TRUE, down, point, count)) {
            handled = TRUE;
            break;
        }
    }
    return handled;
}

void CDlgBase::OnCaptureChanged() {
    // The one place a window drag ends, whether by release, by deactivation or because another
    // window took the capture.
    windowDrag = WindowDrag{};
    // A drag whose source went meanwhile (its popup closed) still ends: its drop frame must not stay.
    if (dragState.pending || dragState.dragging) {
        const std::weak_ptr<const void> alive = GetLifeHandle();
        if (dragCursor)
            SetHostCursor(dragCursor);
        OnEndDrag();
        if (alive.expired())
            return;
    }
    Default();
}

// ---- Keyboard ----------------------------------------------------------------------------------------------

CControlBase* CDlgBase::GetNextTabControl() {
    // The first pass returns the next tabbable control after the focused one. The second wraps
    // round: with A, B and C tabbable, focus on B gives C, and focus on C finds nothing in the
    // first pass and gives A in the second. If only the focused control is tabbable, it is
    // returned itself, so callers compare the result with focusControl.
    bool found = false;
    for (CControlBase* control : controls) {
        if (found && Tabbable(control))
            return control;
        if (control == focusControl)
            found = true;
    }
    if (!focusControl)
        found = true;
    for (CControlBase* control : controls) {
        // When the focus is on a control nested in another, it is not found in this list. The hot
        // control, or without one each control in turn, is then asked for its next inner stop.
        CControlBase* hot = hotControl ? hotControl : control;
        if (Tabbable(control) && found)
            return control;
        if (control == hot)
            if (CControlBase* inner = control->GetNextTabStop(focusControl))
                return inner;
    }
    return nullptr;
}

void CDlgBase::FocusNextTabStop() {
    // If the search comes back to the focused control, null is passed on as the new focus.
    // OnKeyDown differs: there the focus stays.
    CControlBase* next = GetNextTabControl();
    MoveFocusControl(focusControl, next != focusControl ? next : nullptr);
}

CControlBase* CDlgBase::GetPrevTabControl() {
    // The mirror of GetNextTabControl, walking the list from its end: with A, B and C tabbable,
    // focus on A wraps to C.
    bool found = false;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (found && Tabbable(*it))
            return *it;
        if (*it == focusControl)
            found = true;
    }
    if (!focusControl)
        found = true;
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        CControlBase* hot = hotControl ? hotControl : *it;
        if (Tabbable(*it) && found)
            return *it;
        if (*it == hot)
            if (CControlBase* inner = (*it)->GetPrevTabStop(focusControl))
                return inner;
    }
    return nullptr;
}

void CDlgBase::OnKeyDown(UINT key, UINT, UINT) {
    // Keys are offered in a fixed order: Escape to an open popup, Tab to the focus search, Enter
    // to the focused button, and what is left to the hot control, the base controls and the
    // ordinary ones.
    const UINT modifier = KeyModifiers();
    // An open popup (a list, the skin picker) has no keyboard of its own: Escape closes it before anything else.
    if (key == VK_ESCAPE && openPopup && !openPopupAlive.expired() && ::IsWindow(openPopup->GetSafeHwnd())) {
        CloseDlgPopup();
        return;
    }
    // Exactly plain Tab or Shift+Tab. Ctrl+Tab gives 0x11 and goes on to the controls like other
    // keys.
    if (key == VK_TAB && (modifier == 0 || modifier == 0x10)) {
        // An edit's picture acts as a stop of its own, so the edit may use up the Tab before the
        // focus leaves it. The argument is true for Shift+Tab.
        if (auto* edit = dynamic_cast<CDuiEdit*>(focusControl); edit && edit->StepToPicture(modifier != 0))
            return;
        CControlBase* next = modifier == 0 ? GetNextTabControl() : GetPrevTabControl();
        // With nowhere to go, the focus stays where it is rather than being dropped.
        if (next && next != focusControl) {
            // If there is no other stop, the Tab is not swallowed but offered to the controls
            // below.
            MoveFocusControl(focusControl, next);
            return;
        }
    }
    // A key may run a handler (a shortcut's press) that ends the dialog: the walk stops once it is gone.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // True both when the control used the key and when the dialog has ended, so one test stops the
    // walk in either case. The handle is a local and can be read after the dialog is gone.
    const auto taken = [&](CControlBase* control) { return control->OnKeyDown(key, 1, modifier) || alive.expired(); };
    // Enter presses the focused button (or an edit's picture), ahead of the dialog's default one.
    const auto* focusEdit = dynamic_cast<CDuiEdit*>(focusControl);
    // A null focusControl makes both casts null, and taken comes last, so the key is sent only to
    // a control that qualifies. If it declines, Enter goes on to the walk.
    if (key == VK_RETURN && modifier == 0 &&
        (dynamic_cast<CDuiButton*>(focusControl) || (focusEdit && focusEdit->PictureHasKeyboard())) &&
        taken(focusControl))
        return;
    if (hotControl && taken(hotControl))
        return;
    // Walked by index with the size read anew each time, because a handler may add or remove
    // controls even when it does not take the key.
    for (std::size_t i = 0; i < baseControls.size(); ++i)
        if (taken(baseControls[i]))
            return;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (taken(controls[i]))
            return;
}

void CDlgBase::OnKeyUp(UINT key, UINT, UINT flags) {
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // Works like the one in OnKeyDown, but passes on the message's flags, not the modifier value.
    const auto taken = [&](CControlBase* control) { return control->OnKeyUp(key, 1, flags) || alive.expired(); };
    if (hotControl && taken(hotControl))
        return;
    for (std::size_t i = 0; i < baseControls.size(); ++i)
        if (taken(baseControls[i]))
            return;
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (taken(controls[i]))
            return;
}

// ---- Activation --------------------------------------------------------------------------------------------

void CDlgBase::OnActivateChange(bool nowActive, bool minimized) {
    if (!nowActive) {
        // The control is remembered with its life handle, since it may be deleted while the dialog
        // is inactive.
        keyboardControl = focusControl;
        keyboardControlAlive = focusControl ? focusControl->GetLifeHandle() : std::weak_ptr<const void>();
        return;
    }
    if (minimized)
        return;
    if (focusControl) {
        // The focus control kept its native window (an edit's): the keyboard goes back into it.
        const HWND native = focusControl->GetNativeHWnd();
        if (native && ::IsWindowVisible(native) && ::IsChild(m_hWnd, native))
            ::SetFocus(native);
        return;
    }
    // A dialog that gave up its focus control on leaving takes the one it had, while it is still there to type in.
    CControlBase* control = std::exchange(keyboardControl, nullptr);
    // The handle is tested before the pointer is followed. The remembered control was already
    // taken out of the member, so it is tried once per deactivation.
    if (control && !keyboardControlAlive.expired() && control->IsVisible() && !control->GetDisable())
        SetFocusControl(control);
}

BOOL CDlgBase::OnNcActivate(BOOL isActive) {
    active = isActive;
    // Posted rather than sent, so the dialog is still whole while Windows finishes the activation
    // change.
    if (!isActive && autoClose) {
        PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
        return TRUE;
    }
    if (!isActive) {
        mouseTracked = FALSE;
        if (::GetCapture() == m_hWnd)
            ::ReleaseCapture();
        leftDoubleClick = FALSE;
        // The release or leave each control hears may reach a handler that ends this dialog.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        // A press cut short by deactivation is ended here, as its release may go elsewhere. The
        // control gets it at (-1, -1), not at the place that was pressed.
        if (leftButtonDown) {
            leftButtonDown = FALSE;
            if (CControlBase* hot = std::exchange(hotControl, nullptr))
                hot->OnLButtonUp(0, kNowhere);
            if (alive.expired())
                return TRUE;
        } else {
            if (CControlBase* hot = std::exchange(hotControl, nullptr))
                hot->OnMouseMove(0, kNowhere);
            if (alive.expired())
                return TRUE;
            CPoint cursor;
            ::GetCursorPos(&cursor);
            // A cursor inside the parent's client area suppresses the first broadcast. With no
            // parent the flag stays false and only the dialog's own rect is checked.
            bool inParentClient = false;
            if (HWND parentWnd = ::GetParent(m_hWnd)) {
                CRect parentClient;
                ::GetClientRect(parentWnd, &parentClient);
                CPoint inParent = cursor;
                ::ScreenToClient(parentWnd, &inParent);
                inParentClient = parentClient.PtInRect(inParent);
            }
            DuiSystem* system = DuiSystem::Instance();
            if (!inParentClient) {
                CPoint inClient = cursor;
                ScreenToClient(&inClient);
                if (!rect.PtInRect(inClient))
                    system->BroadcastDuiMessage(static_cast<UINT>(id), name, kMsgMouseDownAnywhere, 0, 0);
                if (alive.expired())
                    return TRUE;
            }
            // A separate test against the whole window in screen coordinates, made whether or not
            // the first broadcast was sent.
            CRect window;
            GetWindowRect(&window);
            if (!window.PtInRect(cursor)) {
                system->BroadcastDuiMessage(static_cast<UINT>(id), name, kMsgMouseLeftDialog, 0, 0);
                if (alive.expired())
                    return TRUE;
                // The strip needs both the button in this dialog and the user setting at 1; a
                // missing setting reads as 0.
                if (GetBaseControl(L"button.max.lite") &&
                    ::GetPrivateProfileIntW(L"SYS", L"HIDE_LITE", 0, userSettingsPath) == 1)
                    EnterLiteStrip();
            }
        }
    }
    Invalidate();
    return TRUE;
}

// ---- Timers ------------------------------------------------------------------------------------------------

bool CDlgBase::ControlsWantTimer() const {
    // One control that wants the tick is enough to keep it running for the whole dialog.
    for (auto* list : {&baseControls, &controls})
        for (const CControlBase* control : *list)
            if (control->WantsTimer())
                return true;
    return false;
}

// May be called repeatedly: a running tick is left alone. Before the dialog is initialised or has
// a window, the call does nothing.
void CDlgBase::WakeTimer() {
    // Not judged by the control lists: a control that asks while it loads is not in them yet. A tick nobody
    // needs stops at its first beat.
    if (tickTimerId == 0 && initialised && m_hWnd)
        tickTimerId = AddDuiTimer(kTickMs, L"", FALSE);
}

void CDlgBase::OnTimer(UINT_PTR timerId) {
    if (timerId == tickTimerId && tickTimerId != 0) {
        // An animation's last step may reach a handler that ends this dialog.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        // One tick serves the controls of both lists. The index is checked against the current
        // size, as a step may change the list.
        for (auto* list : {&baseControls, &controls})
            for (std::size_t i = 0; i < list->size(); ++i) {
                (*list)[i]->OnTimer();
                if (alive.expired())
                    return;
            }
        // An idle dialog wakes its thread for nothing: the tick waits for the next control that animates.
        if (tickTimerId != 0 && !ControlsWantTimer()) {
            KillDuiTimer(tickTimerId);
            // Zero marks the tick as stopped; WakeTimer starts a new one only when it finds this
            // value.
            tickTimerId = 0;
        }
        return;
    }
    // Fires once: the timer is removed before anything else. If hiding is set it wins and the
    // dialog stays alive; otherwise the close is posted as a cancel.
    if (timerId == autoCloseTimerId && autoCloseTimerId != 0) {
        KillDuiTimer(autoCloseTimerId);
        autoCloseTimerId = 0;
        if (hideOnAutoClose)
            ShowWindow(SW_HIDE);
        else
            PostMessage(WM_DUI_MODAL_RESULT, IDCANCEL, 0);
    }
}

// Named timers are passed to the whole system with their name; the dialog itself does nothing with
// them.
void CDlgBase::OnTimer(UINT_PTR timerId, const CString& timerName) {
    DuiSystem::Instance()->BroadcastTimer(static_cast<UINT>(timerId), timerName);
}

// ---- Framework messages ------------------------------------------------------------------------------------

LRESULT CDlgBase::OnTrayNotify(WPARAM, LPARAM lParam) {
    DuiSystem* system = DuiSystem::Instance();
    // The tray icon's notification carries the mouse message in lParam.
    switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONDOWN:
        AddDuiActionTask(800, 2, 0, 0, L"tray.icon", L"", this);
        break;
    case WM_LBUTTONDBLCLK:
        // With this setting a double click is queued as an action, told apart from the single
        // click by 1 instead of 2. Otherwise it brings the dialog to the front, restoring it if it
        // was minimised.
        if (system->GetConfig(L"trayDbClickMsg") == L"1") {
            AddDuiActionTask(800, 1, 0, 0, L"tray.icon", L"", this);
        } else {
            SetForegroundWindow();
            ShowWindow(SW_SHOWNORMAL);
            ShowWindow(SW_SHOW);
            UpdateWindow();
            BringWindowToTop();
        }
        break;
    case WM_RBUTTONUP: {
        SetForegroundWindow();
        CPoint cursor;
        ::GetCursorPos(&cursor);
        auto* menu = new CDuiMenu(system->ResolveFontFace(L""), 14, 0);
        menu->SetParentObject(this);
        if (trayMenuHandler)
            menu->SetDuiHandler(trayMenuHandler);
        // The menu is deleted here only if loading fails. Once loaded and shown it is left to live
        // beyond this call.
        if (!menu->LoadXmlFile(trayMenuName.IsEmpty() ? CString(L"menu_tray") : trayMenuName, this, cursor.x, cursor.y,
                               0x414)) {
            delete menu;
            break;
        }
        // Above the cursor, and to its left near the screen's right edge.
        CRect menuRect;
        menu->GetWindowRect(&menuRect);
        menuRect.OffsetRect(0, -menuRect.Height());
        if (menuRect.right > ::GetSystemMetrics(SM_CXSCREEN))
            menuRect.OffsetRect(-menuRect.Width(), 0);
        // Keeps a menu taller than the space above it on the screen: a top of -30 is moved down by
        // 40 and ends at 10.
        if (menuRect.top < 0)
            menuRect.OffsetRect(0, 10 - menuRect.top);
        menu->MoveWindow(&menuRect);
        menu->ShowWindow(SW_SHOW);
        break;
    }
    default:
        break;
    }
    return 0;
}

void CDlgBase::ChangeSkinFromFile(const CString& path) {
    // This dialog takes the picture first, then the system is given the skin, and last the
    // backgrounds are rebuilt. The picture branch of OnSkinPicture keeps the same order.
    LoadBackgroundFile(path);
    DuiSystem::Instance()->SetWindowSkin(2, 0, 0, path);
    DuiSystem::Instance()->RebuildAllBackgrounds();
}

LRESULT CDlgBase::OnSkinPicture(WPARAM wParam, LPARAM lParam) {
    // The picker's choice: kind (0 picture, 1 colour), colour as 0x00RRGGBB, picture index.
    struct SkinChoice {
        // The message carries a bare pointer that is cast to this type, so the order and widths of
        // the fields must match what the sender fills in.
        std::int32_t kind;
        std::uint32_t colour;
        std::int32_t picture;
    };
    DuiSystem* system = DuiSystem::Instance();
    if (wParam == 1001 && lParam) {
        // The choice is only read during this call and no pointer to it is kept.
        const auto* choice = reinterpret_cast<const SkinChoice*>(lParam);
        if (choice->kind == 1) {
            const std::uint32_t rgb = choice->colour;
            // COLORREF has red in the low byte, so red and blue change places and green stays:
            // 0x00112233 becomes 0x00332211.
            const COLORREF colour = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
            backgroundColor = colour;
            backgroundReady = FALSE;
            ResetControls();
            system->SetWindowSkin(1, 0, colour, L"");
            system->RebuildAllBackgrounds();
        } else if (choice->kind == 0) {
            CString skinName;
            // The picture index becomes part of a skin name, 3 giving "SKIN_PIC_3", and the system
            // turns that name into a path.
            skinName.Format(L"SKIN_PIC_%d", choice->picture);
            CString path = system->GetSkin(skinName);
            LoadBackgroundFile(path);
            system->SetWindowSkin(2, 0, 0, path);
            system->RebuildAllBackgrounds();
        }
    } else if (wParam == 1002) {
        // The chooser waits in a loop of its own, where this dialog may be closed and deleted.
        const std::weak_ptr<const void> alive = GetLifeHandle();
        CString path;
        // A copy, so the function being run stays valid even if SetSkinFileChooser replaces the
        // shared one during the wait.
        const FileChooser chooser = SkinFileChooser();
        // The order matters: the life handle is tested after the chooser returns and before this
        // dialog is used again. The path is a local and outlives the dialog.
        if (chooser && chooser(this, path) && !alive.expired() && IsPictureFile(path))
            ChangeSkinFromFile(path);
    }
    return 0;
}

void CDlgBase::DropFiles(CPoint point, bool pointValid, const std::vector<CString>& paths) {
    DuiSystem* system = DuiSystem::Instance();
    const bool toControl = pointValid && hotControl;
    // A control's drop message may reach a handler that removes it or ends this dialog.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    for (const CString& path : paths) {
        if (alive.expired())
            return;
        // Folders are passed over; their contents are not searched.
        if (::PathIsDirectoryW(path))
            continue;
        // A setting of "2" keeps files from the controls and "1" keeps them from becoming the
        // skin. With other values the hot control is offered the file first, and a picture it
        // declines becomes the skin.
        const CString setting = system->GetConfig(L"enableDragFile");
        // hotControl is tested again for each file, because handling the one before may have
        // cleared it.
        if (setting != L"2" && toControl && hotControl && hotControl->OnDropFile(point, path))
            continue;
        if (alive.expired())
            return;
        if (setting != L"1" && IsPictureFile(path)) {
            ChangeSkinFromFile(path);
            // The first picture used as a skin ends the drop; the files after it are ignored.
            break;
        }
    }
}

void CDlgBase::OnDropFiles(HDROP drop) {
    CPoint point;
    // False when the files were dropped outside the client area. They are then not offered to a
    // control but can still set the skin.
    const bool pointValid = ::DragQueryPoint(drop, &point) != FALSE;
    std::vector<CString> paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        wchar_t path[MAX_PATH + 1]{};
        if (::DragQueryFileW(drop, i, path, MAX_PATH) > 0)
            paths.emplace_back(path);
    }
    // The names are already copied out. What follows uses only the drop handle, so it is released
    // even if a handler ended the dialog.
    DropFiles(point, pointValid, paths);
    ::DragFinish(drop);
}

// ---- Skin button and popups --------------------------------------------------------------------------------

int CDlgBase::OnSkinButton() {
    CControlBase* button = GetBaseControl(L"button.skin");
    if (!button)
        return 0;
    // The dialog's one open popup, so that Escape or another popup closes it; closing it can end the dialog.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CloseDlgPopup();
    if (alive.expired())
        return 0;
    auto* picker = new CDlgSkin;
    // Hangs the picker under the button, 95 pixels to the left: a button at left 300, top 4 and
    // height 20 gives left 205 and top 24, before conversion to screen coordinates.
    CRect where = button->rect;
    where.OffsetRect(-95, where.Height());
    ClientToScreen(&where);
    picker->LoadXmlFile(DuiSystem::Instance()->GetXmlFile(L"dlg_skin"));
    // After a failed creation the picker counts as gone, as in OpenDlgPopup, so it is neither
    // recorded nor touched.
    if (!CreatePopupWindow(*picker, this, where, 1025))
        return 0;
    openPopup = picker;
    openPopupAlive = picker->GetLifeHandle();
    return picker->ShowWindow(SW_SHOW);
}

BOOL CDlgBase::OpenDlgPopup(CDlgPopup* popup, CRect clientRect, UINT messageId, BOOL show) {
    // Takes over the popup whatever the outcome: after FALSE the caller must not use it again. A
    // null popup only closes the one that is open.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    CloseDlgPopup();
    if (!popup)
        return FALSE;
    if (alive.expired()) {
        // The dialog ended while its last popup closed: the new one is gone too, as after a failed creation.
        delete popup;
        return FALSE;
    }
    ClientToScreen(&clientRect);
    // Recorded before its window exists: the dialog already knows its popup while the window is made.
    openPopup = popup;
    openPopupAlive = popup->GetLifeHandle();
    if (!CreatePopupWindow(*popup, this, clientRect, messageId)) {
        // The failed popup no longer exists, so the record made above is taken back.
        openPopup = nullptr;
        openPopupAlive.reset();
        return FALSE;
    }
    if (show)
        popup->ShowWindow(SW_SHOW);
    return TRUE;
}

void CDlgBase::CloseDlgPopup() {
    // The focus report can reach a handler that ends the dialog.
    const std::weak_ptr<const void> alive = GetLifeHandle();
    // Focus is given up unless it is on the control under the mouse, which may be the very one
    // opening the next popup.
    if (focusControl && focusControl != hotControl)
        std::exchange(focusControl, nullptr)->SetControlFocus(FALSE);
    if (alive.expired())
        return;
    // A popup that closed has deleted itself; only a live one is asked to close.
    CDlgPopup* popup = std::exchange(openPopup, nullptr);
    // Both members are emptied before the popup is asked to close, so a call that comes back here
    // meanwhile finds nothing open.
    const std::weak_ptr<const void> popupAlive = std::exchange(openPopupAlive, {});
    if (popup && !popupAlive.expired() && ::IsWindow(popup->GetSafeHwnd()))
        popup->CloseWindow();
}

// ---- Tooltips ----------------------------------------------------------------------------------------------

void CDlgBase::SetTooltip(CControlBase* control, const CString& text, const CRect& tipRect, BOOL fit, int maxWidth) {
    // There is one tooltip at a time. The old one is removed first, so an empty text or a null
    // control simply hides it.
    ClearTooltip();
    if (tooltipCtrl.GetSafeHwnd())
        tooltipCtrl.Activate(FALSE);
    if (text.IsEmpty() || !control)
        return;
    // Fitting to the control's width wins over maxWidth. With neither, the stored width is left
    // alone and none is sent to the tooltip window.
    if (fit)
        tooltip.maxWidth = control->rect.Width();
    else if (maxWidth > 0)
        tooltip.maxWidth = maxWidth;
    // Recorded even when the tooltip window does not exist yet; only the part below needs that
    // window.
    tooltip.text = text;
    tooltip.rect = tipRect;
    tooltip.active = true;
    if (tooltipCtrl.GetSafeHwnd()) {
        if (fit || maxWidth > 0)
            tooltipCtrl.SetMaxTipWidth(tooltip.maxWidth);
        // Added under tool id 1, the same id that ClearTooltip deletes.
        tooltipCtrl.AddTool(this, text, &tipRect, 1);
        tooltipCtrl.Activate(TRUE);
    }
    tooltipControlId = control->id;
}

void CDlgBase::ClearTooltip() {
    tooltip.active = false;
    tooltip.text.Empty();
    tooltip.rect.SetRectEmpty();
    if (tooltipCtrl.GetSafeHwnd())
        tooltipCtrl.DelTool(this, 1);
}

// ---- Page drag ---------------------------------------------------------------------------------------------

void CDlgBase::StartDragControl(CControlBase* source, const CString& dialogXml, const CString& xml,
                                const CString& mode) {
    // Only arms the drag: OnMouseMove starts it once the mouse has gone far enough, and losing the
    // capture ends it. The life handle is kept because the source may be removed in between.
    dragState.source = source;
    dragState.sourceAlive = source ? source->GetLifeHandle() : std::weak_ptr<const void>();
    dragState.pending = TRUE;
    dragState.dialogXml = dialogXml;
    dragState.xml = xml;
    dragState.mode = mode;
    if (::GetCapture() != m_hWnd)
        SetCapture();
}

void CDlgBase::OnEndDrag() {
    // The drag is over before the drop: the page it loads may remove the source (a page dropped on the panel that
    // holds it) or end this dialog.
    const DragState drag = dragState;
    // Cleared before the drop, so a capture change during it finds no drag in OnCaptureChanged and
    // does not end it a second time.
    dragState.dragging = FALSE;
    dragState.pending = FALSE;
    dragState.source = nullptr;
    dragState.sourceAlive.reset();
    dragState.xml.Empty();
    dragState.mode.Empty();
    const std::weak_ptr<const void> alive = GetLifeHandle();
    const int result = DispatchDropToControl(drag.dropPoint, drag.xml, drag.mode);
    if (alive.expired())
        return;
    // Zero means that no control lay under the drop point or that its load returned 0. The page
    // then opens as a dialog of its own.
    if (result == 0) {
        DuiSystem::Instance()->ShowDuiDialog(drag.dialogXml, this, L"", FALSE, 999);
        if (alive.expired())
            return;
    }
    // The copied pointer alone does not tell whether the source survived the drop; its life handle
    // does.
    if (!drag.sourceAlive.expired()) {
        CRect own = drag.source->GetRect();
        drag.source->SetRect(own.left, own.top, own.right, own.bottom);
    }
    // By index, since these calls too may change the list.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        controls[i]->ShowNativeWnd();
        controls[i]->UpdateControl(TRUE, TRUE);
    }
}

int CDlgBase::DispatchDropToControl(CPoint point, const CString& xml, const CString& mode) {
    // The first control in list order that contains the point decides, and its result is returned
    // even if it is 0. Returning straight after the load also means the walk never goes on over a
    // list the load has changed.
    for (CControlBase* control : controls) {
        // Controls of class "rect" are looked through, so a control behind one can take the drop.
        LPCWSTR className = control->GetClassName();
        if (className && std::wcscmp(className, L"rect") == 0)
            continue;
        if (!control->PtInControl(point))
            continue;
        if (control->AcceptsDrop())
            return control->LoadXmlFile(xml, mode);
        return control->LoadXmlAtPoint(point, xml, mode);
    }
    return 0;
}

// ---- Control state -----------------------------------------------------------------------------------------

void CDlgBase::SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) {
    // The caller may pass a fresh value; anything but an object is replaced by an empty one.
    if (!state.IsObject())
        state.SetObject();
    CStringA xml = platform::ToNarrow(xmlName);
    // The allocator makes this constructor copy the text. Without the copy the document would
    // point into xml, which ends with this function.
    rapidjson::Value xmlValue(xml.GetString(), static_cast<rapidjson::SizeType>(xml.GetLength()), allocator);
    // AddMember does not look for an existing name, so saving twice into the same document would
    // otherwise leave two "xml" members.
    if (state.HasMember("xml"))
        state["xml"] = xmlValue;
    else
        state.AddMember("xml", xmlValue, allocator);
    // The controls write into the same object, not into one each. LoadState hands them that whole
    // object back.
    for (CControlBase* control : controls)
        control->SaveState(state, allocator);
    if (handler) {
        rapidjson::Value handlerState;
        handler->SaveState(handlerState, allocator);
        // The handler's value starts as null, and is stored only if the handler made an object of
        // it.
        if (handlerState.IsObject()) {
            if (state.HasMember("handler"))
                state["handler"] = handlerState;
            else
                state.AddMember("handler", handlerState, allocator);
        }
    }
}

void CDlgBase::LoadState(const rapidjson::Value& state) {
    // Anything but an object is ignored, leaving controls and handler as they are.
    if (!state.IsObject())
        return;
    for (CControlBase* control : controls)
        control->LoadState(state);
    if (!handler)
        return;
    // Searched for rather than indexed, since the member is missing when no handler state was
    // saved. The handler is then not called.
    auto member = state.FindMember("handler");
    if (member != state.MemberEnd() && member->value.IsObject())
        handler->LoadState(member->value);
}
