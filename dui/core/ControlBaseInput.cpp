// Mouse, wheel, key, drop and timer dispatch through the control tree.

#include "dui/core/ControlBase.h"
#include "platform/win/WinUser.h"

namespace {

// A panel's scroll bars (ids 1 and 2) get the point as it came in.
CPoint PointForChild(const CControlBase* child, CPoint original, CPoint translated) {
    return child->id == 1 || child->id == 2 ? original : translated;
}

bool Eligible(CControlBase* child, CPoint point) {
    return child->PtInControl(point) && child->IsVisible() && !child->disabled && child->response;
}

bool HotWindowExists(CControlBase* hot) {
    return hot && hot->ownerWnd && ::IsWindow(hot->ownerWnd);
}

} // namespace

BOOL CControlBase::OnMouseMove(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);

    if (HotWindowExists(hotControl)) {
        CPoint childPoint = PointForChild(hotControl, point, translated);
        if ((hotControl->PtInControl(childPoint) && hotControl->AcceptsMouse(flags, childPoint)) || leftDown)
            return hotControl->OnMouseMove(flags, childPoint);
    }
    CControlBase* oldHot = hotControl;
    hotControl = nullptr;

    if (!tip.IsEmpty() && PtInControl(translated) && AcceptsMouse(flags, translated) && GetTooltipControlId() != id) {
        CRect tipRect = rect;
        tipRect.OffsetRect(-scrollOffsetX, -scrollOffsetY);
        ShowTooltip(this, tip, tipRect, FALSE, tipWidth);
        SetTooltipControlId(id);
    }

    OnControlSetCursor(flags, point);
    BOOL result = OnControlMouseMove(flags, point);

    if (drag && leftDown && parent && parent->GetRect().PtInRect(point)) {
        CPoint step(point.x - lastMouseX, point.y - lastMouseY);
        CRect moved = rect;
        moved.OffsetRect(step);
        SetRect(moved.left, moved.top, moved.right, moved.bottom);
        lastMouseX = point.x;
        lastMouseY = point.y;
        if (evtControlDrag)
            SendMessage(MSG_CONTROL_DRAG, reinterpret_cast<WPARAM>(&step), reinterpret_cast<LPARAM>(&point));
        if (visible)
            parent->InvalidateRect(rect.left, rect.top, rect.right, rect.bottom, TRUE, this);
    }

    if (evtMouseMove) {
        if (PtInControl(translated)) {
            SendMessage(MSG_MOUSE_MOVE, flags, reinterpret_cast<LPARAM>(&translated));
            mouseOutside = FALSE;
        } else if (!mouseOutside) {
            SendMessage(MSG_MOUSE_LEAVE, flags, reinterpret_cast<LPARAM>(&translated));
            mouseOutside = TRUE;
        }
    }

    if (leftDown)
        return result;

    for (CControlBase* child : controls) {
        CPoint childPoint = PointForChild(child, point, translated);
        if (child->OnMouseMove(flags, childPoint)) {
            result = TRUE;
            if (child->PtInControl(childPoint))
                hotControl = child;
        }
    }
    return hotControl || oldHot ? TRUE : result;
}

BOOL CControlBase::OnLButtonDown(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = rect.PtInRect(translated);
    if (leftDown) {
        lastMouseX = translated.x;
        lastMouseY = translated.y;
    }
    for (auto child = controls.rbegin(); child != controls.rend(); ++child) {
        if (Eligible(*child, PointForChild(*child, point, translated))) {
            hotControl = *child;
            break;
        }
    }
    if (!hotControl) {
        if (IDuiHostWnd* host = GetDialogHost(FALSE))
            host->SetFocusControl(this);
        if (evtLButtonDown && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_LDOWN, flags, reinterpret_cast<LPARAM>(&translated));
        return OnControlLButtonDown(flags, point);
    }
    return hotControl->OnLButtonDown(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnLButtonUp(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        if (evtLButtonUp)
            SendMessage(MSG_MOUSE_LUP, flags, reinterpret_cast<LPARAM>(&translated));
        return OnControlLButtonUp(flags, point);
    }
    return hotControl->OnLButtonUp(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnLButtonDblClk(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        if (!dblClick)
            return OnControlLButtonDown(flags, point);
        if (evtLButtonDblClk && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_LDBLCLK, flags, reinterpret_cast<LPARAM>(&translated));
        return OnControlLButtonDblClk(flags, point);
    }
    CPoint childPoint = PointForChild(hotControl, point, translated);
    if (hotControl->OnLButtonDblClk(flags, childPoint))
        return TRUE;
    return !hotControl->dblClick ? hotControl->OnLButtonDown(flags, childPoint) : FALSE;
}

BOOL CControlBase::OnRButtonDown(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    for (auto child = controls.rbegin(); child != controls.rend(); ++child) {
        if (Eligible(*child, PointForChild(*child, point, translated))) {
            hotControl = *child;
            break;
        }
    }
    if (!hotControl) {
        if (evtRButtonDown && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_RDOWN, flags, reinterpret_cast<LPARAM>(&translated));
        return OnControlRButtonDown(flags, point);
    }
    return hotControl->OnRButtonDown(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnRButtonUp(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        if (evtRButtonUp)
            SendMessage(MSG_MOUSE_RUP, flags, reinterpret_cast<LPARAM>(&translated));
        return OnControlRButtonUp(flags, point);
    }
    return hotControl->OnRButtonUp(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnRButtonDblClk(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        if (evtRButtonDblClk && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_RDBLCLK, flags, reinterpret_cast<LPARAM>(&translated));
        return OnControlRButtonDblClk(flags, point);
    }
    return hotControl->OnRButtonDblClk(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->PtInControl(point) && hotControl->AcceptsMouse(down, point))
        return hotControl->OnScroll(vertical, down, point, notches);
    if (!rect.PtInRect(point))
        return FALSE;
    if (OnControlScroll(vertical, down, point, notches))
        return TRUE;
    for (CControlBase* child : controls)
        if (child->PtInControl(point) && child->OnScroll(vertical, down, point, notches))
            return TRUE;
    return FALSE;
}

BOOL CControlBase::OnScrollEx(BOOL vertical, UINT down, CPoint point) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->PtInControl(point) && hotControl->AcceptsMouse(down, point))
        return hotControl->OnScrollEx(vertical, down, point);
    if (!rect.PtInRect(point))
        return FALSE;
    if (OnControlScrollEx(vertical, down, point))
        return TRUE;
    for (CControlBase* child : controls)
        if (child->PtInControl(point) && child->OnScrollEx(vertical, down, point))
            return TRUE;
    return FALSE;
}

BOOL CControlBase::OnKeyDown(UINT key, UINT repeat, UINT modifier) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->OnKeyDown(key, repeat, modifier))
        return TRUE;
    std::weak_ptr<const void> alive = GetLifeHandle();
    bool taken = OnControlKeyDown(key, repeat, modifier);
    // A handler may have removed this control with the key.
    if (alive.expired())
        return TRUE;
    for (auto child = controls.begin(); !taken && child != controls.end(); ++child)
        taken = (*child)->OnKeyDown(key, repeat, modifier);
    if (evtKeyDown) {
        SendMessage(MSG_KEY_DOWN, key, static_cast<LPARAM>(modifier));
        return TRUE;
    }
    return taken;
}

BOOL CControlBase::OnKeyUp(UINT key, UINT repeat, UINT modifier) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->OnKeyUp(key, repeat, modifier))
        return TRUE;
    std::weak_ptr<const void> alive = GetLifeHandle();
    bool taken = OnControlKeyUp(key, repeat, modifier);
    // A handler may have removed this control with the key.
    if (alive.expired())
        return TRUE;
    for (auto child = controls.begin(); !taken && child != controls.end(); ++child)
        taken = (*child)->OnKeyUp(key, repeat, modifier);
    if (evtKeyUp)
        SendMessage(MSG_KEY_UP, key, static_cast<LPARAM>(modifier));
    return taken;
}

BOOL CControlBase::OnDropFile(CPoint point, const CString& fileName) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->PtInControl(point))
        return hotControl->OnDropFile(point, fileName);
    if (rect.PtInRect(point) && dropFile) {
        SendMessage(MSG_DROP_FILE, reinterpret_cast<WPARAM>(&point), reinterpret_cast<LPARAM>(&fileName));
        return TRUE;
    }
    return FALSE;
}

BOOL CControlBase::NeedsTimer() const {
    return FALSE;
}

BOOL CControlBase::WantsTimer() const {
    if (NeedsTimer())
        return TRUE;
    for (const CControlBase* child : controls)
        if (child->WantsTimer())
            return TRUE;
    return FALSE;
}

void CControlBase::RequestTimer() {
    if (IDuiHostWnd* host = GetNearestHost())
        host->WakeTimer();
}

BOOL CControlBase::OnTimer() {
    BOOL result = OnControlTimer();
    for (CControlBase* child : controls)
        if (child->OnTimer())
            result = TRUE;
    return result;
}

BOOL CControlBase::OnNativeWndMouse(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CControlBase* before = nativeHotControl;
    if (HotWindowExists(nativeHotControl)) {
        nativeHotControl->OnNativeWndMouse(flags, point);
        if (nativeHotControl->PtInControl(point))
            return TRUE;
    }
    nativeHotControl = nullptr;
    for (CControlBase* child : controls) {
        if (child->PtInControl(point)) {
            child->OnNativeWndMouse(flags, point);
            nativeHotControl = child;
        }
    }
    return nativeHotControl || before || !controls.empty();
}
